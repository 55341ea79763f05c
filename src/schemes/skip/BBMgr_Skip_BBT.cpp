// Scheme "Skip BBT" (unique id 247): the skip translation, with the data of
// the first good block (logical block 0) replaced per socket by a map of
// logical to physical blocks: N = m_dev_blocks - m_blk_bad_max entries of 16
// bits, big-endian, E = main bytes / 2 entries per page from page 0 on, main
// area only; the spare area and everything past the map stay 0xFF. A socket
// with `listed` bad blocks has the last `listed` entries of its map blanked
// to 0xFF, wherever in the pages they fall. Blocks from "Special partition end
// block" on are taken out of the programming selection.

#include "schemes/base/BBMgr_Skip.h"

#include "dbg.h"

#include <cstring>

namespace {

const char* const kFile = "BBMgr_Skip_BBT";
const char* const kPartEnd = "Special partition end block";
enum : u16 { LINE_PART_END = 85, LINE_ALLOC = 95 };
// Slack behind each page image.
constexpr u32 kPageSlack = 100;

class BBMgr_Skip_BBT : public BBMgr_Skip {
public:
    explicit BBMgr_Skip_BBT(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_part_end_block(0), m_block_map_p{}, m_map_page_p{}, m_map_entries(0) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_BBT>(params); }
    ~BBMgr_Skip_BBT() override {
        dbgprintf("BBMgr_Skip: dtor\n");
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            if (m_block_map_p[i]) m_flashapi_p->MemFree(m_block_map_p[i]);
            if (m_map_page_p[i]) m_flashapi_p->MemFree(m_map_page_p[i]);
            m_block_map_p[i] = nullptr;
            m_map_page_p[i] = nullptr;
        }
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        m_map_entries = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;

        const u32 end = SFValueGetOr(kPartEnd, m_dev_blocks);
        // The end is kept in 16 bits: a value past the device would wrap
        // onto a block inside it.
        if (end > m_dev_blocks || end > 0xFFFF)
            Raise(ERR_ALG_SETUP, LINE_PART_END, kFile, "Invalid setting for \"Special partition end block\"");
        m_part_end_block = u16(end);
        for (u32 b = m_part_end_block; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, 0, true);
        m_flashapi_p->BlockEnableCommit();

        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            if (!m_block_map_p[i]) m_block_map_p[i] = static_cast<u16*>(TakeFilled(2 * m_map_entries + 2));
            if (!m_map_page_p[i]) m_map_page_p[i] = static_cast<uchar*>(TakeFilled(m_raw_page_bytes + kPageSlack));
        }
    }

    // The maps are rebuilt after every power-up scan, whatever the checks say.
    bool BadBlocksReadNotify() override {
        const bool result = BadBlockMgr::BadBlocksReadNotify();
        u32 phys[BB_NUM_DUTS];
        for (u32 k = 0; k < m_map_entries; ++k) {
            BlockNumTranslate(k, phys);
            for (u32 i = 0; i < BB_NUM_DUTS; ++i)
                if (m_block_map_p[i]) m_block_map_p[i][k] = u16(phys[i]);
        }
        return result;
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block != 0) return;
        mode = DATA_MODE_PER_DUT;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            MapPageBuild(i, page);
            data[i] = m_map_page_p[i];
        }
    }

private:
    void* TakeFilled(u32 bytes) {
        void* p = m_flashapi_p->MemAlloc(bytes);
        if (!p) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for block map");
        std::memset(p, 0xFF, bytes);
        return p;
    }

    // Page `page` of the DUT's map: entries page x E on, those below
    // N - listed written big-endian, all else 0xFF.
    void MapPageBuild(u32 dut, u32 page) {
        uchar* out = m_map_page_p[dut];
        if (!out) return;
        std::memset(out, 0xFF, m_raw_page_bytes + kPageSlack);
        const u16* map = m_block_map_p[dut];
        const u32 perPage = m_mainarea_sz_bytes / 2;
        const u32 listed = m_bad_blk_listed[dut];
        const u32 written = m_map_entries > listed ? m_map_entries - listed : 0;
        if (!map || perPage == 0) return;
        const u64 first = u64(page) * perPage;
        for (u32 k = 0; k < perPage && first + k < written; ++k) {
            const u16 v = map[first + k];
            out[2 * k] = uchar(v >> 8);
            out[2 * k + 1] = uchar(v);
        }
    }

    u16 m_part_end_block;
    u16* m_block_map_p[BB_NUM_DUTS];    // per DUT, N entries (+1) in host memory
    uchar* m_map_page_p[BB_NUM_DUTS];   // per DUT, one page image in host memory
    u32 m_map_entries;                  // N
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip BBT", kFile, 247, BBMgr_Skip_BBT::Construct);
