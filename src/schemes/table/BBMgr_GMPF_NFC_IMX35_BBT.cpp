// Scheme "Generic MPF NFC BBT ECC" (unique id 220), i.MX35 NAND flash controller.

#include "schemes/table/BBMgr_GMPF_NFC_IMX35_BBT.h"

#include "schemes/table/ImxNfcRsEcc.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_GMPF_NFC_IMX35_BBT";

enum : u16 {
    LINE_ASSERT = 1031,
    LINE_SELF_TEST = 1104,
};

}  // namespace

const FlashBbtPage::Placement BBMgr_GMPF_NFC_IMX35_BBT::PLACEMENT{FlashBbtPage::IMX_LAYOUT,
                                                                  &BBMgr_GMPF_NFC_IMX35_BBT::PageEcc,
                                                                  FlashBbtPage::SWAP_AFTER_ECC};

const BBMgr_GMPF_NFC_BBT::Member BBMgr_GMPF_NFC_IMX35_BBT::MEMBER{
    kFile,
    "BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d",
    "GMPF_NFC_BBT_ECC- ",
    &BBMgr_GMPF_NFC_IMX35_BBT::PLACEMENT,
    LINE_ASSERT,
    true,   // debug level 0 is 1
    true,   // x16 swap unless the host's byte-order option is set
    true,   // reads tables back
    true,   // level 1 keeps a found table block
    true,   // "Not used" lines
};

BB_SCHEME_REGISTRATION("Generic MPF NFC BBT ECC", kFile, 220, BBMgr_GMPF_NFC_IMX35_BBT::Construct);

BBMgr_GMPF_NFC_IMX35_BBT::BBMgr_GMPF_NFC_IMX35_BBT(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_GMPF_NFC_BBT(BB_SCHEME_CTOR_ARGS, MEMBER) {}

BBMgr_GMPF_NFC_IMX35_BBT::~BBMgr_GMPF_NFC_IMX35_BBT() {}

BadBlockMgr* BBMgr_GMPF_NFC_IMX35_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX35_BBT>(params);
}

void BBMgr_GMPF_NFC_IMX35_BBT::ComputeNFC_ECC_IMX35(const uchar* page, uchar* ecc, u32 offset) {
    imxnfc::SectorRsEcc(page + offset, ecc);
}

void BBMgr_GMPF_NFC_IMX35_BBT::PageEcc(uchar* page, u32 pageBytes, u32) {
    for (u32 at = 0; at + imxnfc::SECTOR_BYTES <= pageBytes; at += imxnfc::SECTOR_BYTES)
        ComputeNFC_ECC_IMX35(page, page + at + imxnfc::ECC_OFFSET, at);
}

void BBMgr_GMPF_NFC_IMX35_BBT::EccSelfTest(u32, u32 block, FlashBbtPage::Copy copy) {
    uchar sector[imxnfc::SECTOR_BYTES];
    std::memset(sector, 0xFF, sizeof sector);
    FlashBbtPage::SignatureWrite(sector, FlashBbtPage::IMX_LAYOUT, copy);
    const uchar* stored = imxnfc::EMPTY_TABLE_SECTOR_ECC[copy == FlashBbtPage::BBT_MIRROR ? 1 : 0];
    std::memcpy(sector + imxnfc::ECC_OFFSET, stored, imxnfc::ECC_BYTES);
    sector[imxnfc::ECC_OFFSET] = 0xFF;
    uchar ecc[imxnfc::ECC_BYTES];
    ComputeNFC_ECC_IMX35(sector, ecc, 0);
    char label[40];
    std::snprintf(label, sizeof label, "ecc-SanityChk blk:%d ", int(block));
    if (m_debug >= 1) LogNine(label, ecc);
    EccSelfTestCheck(ecc, stored, LINE_SELF_TEST, kFile);
}

void BBMgr_GMPF_NFC_IMX35_BBT::TablePageLog(u32 s, u32 block, const uchar* page) {
    if (m_debug >= 2) LogAddedBlocks(s, block);
    static const u32 kLevel[4] = {1, 2, 3, 3};
    for (u32 k = 0; k < 4 && (k + 1) * imxnfc::SECTOR_BYTES <= m_page_sz_bytes; ++k) {
        if (m_debug < kLevel[k]) continue;
        char label[40];
        std::snprintf(label, sizeof label, "ecc-tbl%uCheck blk:%d ", unsigned(k), int(block));
        LogNine(label, page + k * imxnfc::SECTOR_BYTES + imxnfc::ECC_OFFSET);
    }
}

void BBMgr_GMPF_NFC_IMX35_BBT::TablePagesEnd(u32 block, u32 page, uchar* const data[BB_NUM_DUTS]) {
    if (m_debug >= 1) LogTableAdded(block, page, data);
}
