// Scheme "Generic MPF IMX27 BBT" (unique id 270): the i.MX Hamming table
// scheme (id 173) for targets that keep a main table and its mirror. The
// table pages are built from nothing: "Bbt0" on logical block m_dev_blocks - 1,
// "1tbB" on m_dev_blocks - 2, each on page 0 and mapped onto the two highest
// good blocks of the device's last four, which no partition may use. Every
// partition skips its bad blocks; the other pages of the table blocks carry
// nothing.

#include "schemes/table/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include "dbg.h"

#include <cstring>

namespace {
const char* const kFile = "BBMgr_GMPF_NFC_IMX27_BBT";
}  // namespace

class BBMgr_GMPF_NFC_IMX27_BBT : public BBMgr_GMPF_NFC_IMX_ECC_BBT {
public:
    explicit BBMgr_GMPF_NFC_IMX27_BBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_GMPF_NFC_IMX_ECC_BBT(kFile, true, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GMPF_NFC_IMX27_BBT>(params); }
    ~BBMgr_GMPF_NFC_IMX27_BBT() override = default;

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    // The base operation; no table found in the new devices yet.
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;

    void MapBlocks();
};

BB_SCHEME_REGISTRATION("Generic MPF IMX27 BBT", kFile, 270, BBMgr_GMPF_NFC_IMX27_BBT::Construct);

void BBMgr_GMPF_NFC_IMX27_BBT::MapBlocks() {
    constexpr u32 kSearched = 4;  // the table blocks are taken among the last four
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!m_block_map_p[s]) continue;
        MapPartitions(s, m_max_partitions);
        u32* map = m_block_map_p[s];
        u32 found = 0;
        if (m_dev_blocks > kSearched) {
            for (u32 j = m_dev_blocks - 1; j >= m_dev_blocks - kSearched && found < 2; --j)
                if (!Listed(s, j)) map[m_dev_blocks - 1 - found++] = j;
        }
        if (found == 2) {
            LogF("SKT:%d BBT[0] mapped %d --> %d, BBT[1] mapped %d --> %d\n", int(4 - s), int(m_dev_blocks - 1),
                 int(map[m_dev_blocks - 1]), int(m_dev_blocks - 2), int(map[m_dev_blocks - 2]));
            continue;
        }
        LogF("Too many bad (%d) blocks in BBTs reserved blocks on DUT%d", int(kSearched - found),
             int(SocketNumChange(s + 1)));
        m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), kSearched - found, 0x5555);
        // A table copy without a good block is not written anywhere.
        for (u32 k = found; k < 2 && k < m_dev_blocks; ++k) map[m_dev_blocks - 1 - k] = NO_BLOCK;
    }
}

bool BBMgr_GMPF_NFC_IMX27_BBT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    DebugTablesPrint(false);
    return false;
}

void BBMgr_GMPF_NFC_IMX27_BBT::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (u32& b : m_found_block) b = 0;
}

void BBMgr_GMPF_NFC_IMX27_BBT::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SAME;
    if (block + 2 >= m_dev_blocks) {
        if (page != 0) {
            // Only page 0 of a table block is written.
            for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = nullptr;
            return;
        }
        mode = DATA_MODE_PER_DUT;
        const FlashBbtPage::Copy copy = block == m_dev_blocks - 1 ? FlashBbtPage::BBT_MAIN : FlashBbtPage::BBT_MIRROR;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            uchar* buf = m_page_buf_p[s];
            std::memset(buf, 0xFF, m_page_sz_bytes);
            FlashBbtPage::SignatureWrite(buf, TableLayout(), copy);
            TablePageFinish(s);
            data[s] = buf;
        }
    }
    DropUnwritableSockets(block, mode, data);
}
