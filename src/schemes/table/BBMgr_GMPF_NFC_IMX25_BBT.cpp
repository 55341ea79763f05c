// Scheme "Generic MPF NFC IMX25 BBT" (unique id 252): the GMPF NFC BBT family
// for the i.MX25 NAND flash controller. The table stands where the i.MX35
// member has it (FlashBbtPage::IMX_LAYOUT, four 528-byte sectors); only the
// sectors that hold the table get the controller's Reed-Solomon code: sector
// 0 always, sector 1 when the map reaches into it (parts of more than 2048
// blocks). On a 16-bit bus the page is byte-swapped before its code is
// computed.

#include "schemes/table/BBMgr_GMPF_NFC_BBT.h"

#include "dbg.h"
#include "schemes/table/ImxNfcRsEcc.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_GMPF_NFC_IMX25_BBT";

enum : u16 {
    LINE_ASSERT = 1031,
    LINE_SELF_TEST = 1104,
};

}  // namespace

class BBMgr_GMPF_NFC_IMX25_BBT : public BBMgr_GMPF_NFC_BBT {
public:
    explicit BBMgr_GMPF_NFC_IMX25_BBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_GMPF_NFC_BBT(BB_SCHEME_CTOR_ARGS, MEMBER) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GMPF_NFC_IMX25_BBT>(params); }
    ~BBMgr_GMPF_NFC_IMX25_BBT() override = default;

    // The nine code bytes of the 528-byte sector at offset of page, shown on
    // the debug console.
    static void ComputeNFC_ECC_IMX25(const uchar* page, uchar* ecc, u32 offset);
    // Sector 0's code, and sector 1's when the map of devBlocks reaches it.
    static void PageEcc(uchar* page, u32 pageBytes, u32 devBlocks);

    static const FlashBbtPage::Placement PLACEMENT;
    static const Member MEMBER;

protected:
    void TablePagesBegin(u32 block, u32 page) override;
    // The code of the empty table's signature sector against the one stored
    // with the scheme; a difference is error 552.
    void EccSelfTest(u32 s, u32 block, FlashBbtPage::Copy copy) override;
    void TablePageLog(u32 s, u32 block, const uchar* page) override;
    void TablePagesEnd(u32 block, u32 page, uchar* const data[BB_NUM_DUTS]) override;

private:
    static bool SecondSector(u32 devBlocks) { return devBlocks / 4 > 512; }
};

const FlashBbtPage::Placement BBMgr_GMPF_NFC_IMX25_BBT::PLACEMENT{FlashBbtPage::IMX_LAYOUT,
                                                                  &BBMgr_GMPF_NFC_IMX25_BBT::PageEcc,
                                                                  FlashBbtPage::SWAP_BEFORE_ECC};

const BBMgr_GMPF_NFC_BBT::Member BBMgr_GMPF_NFC_IMX25_BBT::MEMBER{
    kFile,
    "BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d",
    "GMPF_NFC_BBT_ECC- ",
    &BBMgr_GMPF_NFC_IMX25_BBT::PLACEMENT,
    LINE_ASSERT,
    true,   // debug level 0 is 1
    false,  // x16 swap whatever the host's byte-order option
    true,   // reads tables back
    true,   // level 1 keeps a found table block
    true,   // "Not used" lines
};

BB_SCHEME_REGISTRATION("Generic MPF NFC IMX25 BBT", kFile, 252, BBMgr_GMPF_NFC_IMX25_BBT::Construct);

void BBMgr_GMPF_NFC_IMX25_BBT::ComputeNFC_ECC_IMX25(const uchar* page, uchar* ecc, u32 offset) {
    imxnfc::SectorRsEcc(page + offset, ecc);
    char line[48];
    int n = std::snprintf(line, sizeof line, "ECC : ");
    for (u32 k = 0; k < imxnfc::ECC_BYTES; ++k) n += std::snprintf(line + n, sizeof line - std::size_t(n), "%2X ", ecc[k]);
    dbgprintf("%s\n", line);
}

void BBMgr_GMPF_NFC_IMX25_BBT::PageEcc(uchar* page, u32 pageBytes, u32 devBlocks) {
    const u32 sectors = SecondSector(devBlocks) ? 2 : 1;
    for (u32 k = 0; k < sectors && (k + 1) * imxnfc::SECTOR_BYTES <= pageBytes; ++k)
        ComputeNFC_ECC_IMX25(page, page + k * imxnfc::SECTOR_BYTES + imxnfc::ECC_OFFSET, k * imxnfc::SECTOR_BYTES);
}

void BBMgr_GMPF_NFC_IMX25_BBT::TablePagesBegin(u32 block, u32 page) {
    LogF("PageDataGet Blk:%d P:%d S:%d\n", int(block), int(page), int(m_page_sz_bytes));
}

void BBMgr_GMPF_NFC_IMX25_BBT::EccSelfTest(u32, u32 block, FlashBbtPage::Copy copy) {
    uchar sector[imxnfc::SECTOR_BYTES];
    std::memset(sector, 0xFF, sizeof sector);
    FlashBbtPage::SignatureWrite(sector, FlashBbtPage::IMX_LAYOUT, copy);
    const uchar* stored = imxnfc::EMPTY_TABLE_SECTOR_ECC[copy == FlashBbtPage::BBT_MIRROR ? 1 : 0];
    uchar ecc[imxnfc::ECC_BYTES];
    ComputeNFC_ECC_IMX25(sector, ecc, 0);
    char label[40];
    std::snprintf(label, sizeof label, "ecc-SanityChk blk:%d ", int(block));
    if (m_debug >= 1) LogNine(label, ecc);
    EccSelfTestCheck(ecc, stored, LINE_SELF_TEST, kFile);
}

void BBMgr_GMPF_NFC_IMX25_BBT::TablePageLog(u32 s, u32 block, const uchar* page) {
    if (m_debug >= 2) {
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const FlashBbtPage::Layout& l = PLACEMENT.layout;
        u32 offset = 0xFFFFFFFFu;
        uchar value = 0xFF;
        for (u32 k = 0; list && k < m_bad_blk_listed[s]; ++k) {
            const u32 b = list[k].block;
            const u32 at = FlashBbtPage::MapByteOffset(l, b >> 2);
            if (at != offset) value = 0xFF;
            offset = at;
            value = uchar(value & ~(3u << (2 * (b & 3))));
            LogF("skt: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x\n", unsigned(4 - s),
                 unsigned(m_dev_blocks - block), int(b), unsigned(at), unsigned(value), unsigned(b & 3));
        }
    }
    const u32 sectors = SecondSector(m_dev_blocks) ? 2 : 1;
    for (u32 k = 0; k < sectors && (k + 1) * imxnfc::SECTOR_BYTES <= m_page_sz_bytes; ++k) {
        if (m_debug < k + 1) continue;
        char label[40];
        std::snprintf(label, sizeof label, "ecc-tbl%uCheck blk:%d ", unsigned(k), int(block));
        LogNine(label, page + k * imxnfc::SECTOR_BYTES + imxnfc::ECC_OFFSET);
    }
}

void BBMgr_GMPF_NFC_IMX25_BBT::TablePagesEnd(u32 block, u32 page, uchar* const data[BB_NUM_DUTS]) {
    if (m_debug < 1) return;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!data[s]) continue;
        LogF("Added BB-TABLE in image.bin %d %d %x %x\n", int(block), int(page), unsigned(data[s][512]),
             unsigned(data[s][513]));
        return;
    }
}
