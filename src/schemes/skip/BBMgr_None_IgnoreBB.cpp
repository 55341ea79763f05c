// Scheme "None_IgnoreBB" (unique id 273): no translation; a socket's bad
// blocks are simply not programmed there. A per-socket keep map holds, per
// block, the block itself or 0 for a listed bad block; the page data of a
// dropped block is withheld from that socket. Block 0 is always programmed
// (its entry is 0 either way). No socket fails for its bad blocks.

#include "BadBlockMgr.h"

#include "dbg.h"

#include <algorithm>

namespace {

const char* const kFile = "BBMgr_None_IgnoreBB";
enum : u16 { LINE_MARKER_OFFSET = 140, LINE_MAP_ALLOC = 160, LINE_TRANSLATE_RANGE = 175 };

class BBMgr_None_IgnoreBB : public BadBlockMgr {
public:
    // "Bad Block Marker Offset" 1 moves the algorithm's mark offset to 48 on
    // 2048-word pages and is refused on any other page size.
    explicit BBMgr_None_IgnoreBB(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_keep_map_p{} {
        u32 value = 0;
        if (m_flashapi_p && m_flashapi_p->SFValueGet("Bad Block Marker Offset", &value) && value == 1) {
            if (m_page_size != 2048)
                m_flashapi_p->ExceptionThrow(ERR_ALG_SETUP, LINE_MARKER_OFFSET, kFile,
                                             "Invalid setting for \"BB Marker Offset\"");
            m_bb_mark_offset = 48;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_None_IgnoreBB>(params); }
    ~BBMgr_None_IgnoreBB() override {
        dbgprintf("BBMgr_None: dtor\n");
        for (u32*& map : m_keep_map_p) {
            if (map) m_flashapi_p->MemFree(map);
            map = nullptr;
        }
    }

    // The maps are taken once and start as "keep every block".
    void Initialize() override {
        BadBlockMgr::Initialize();
        for (u32*& map : m_keep_map_p) {
            if (map) continue;
            map = static_cast<u32*>(m_flashapi_p->MemAlloc(std::max<u32>(m_dev_blocks, 1) * 4));
            if (!map) Raise(ERR_ALG_SETUP, LINE_MAP_ALLOC, kFile, "No enough memory for block map");
            for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = b;
        }
    }

    bool BadBlocksReadNotify() override {
        MapBlocks();
        return false;
    }

    // A dropped block translates to 0; its pages go to no socket that
    // dropped it.
    void BlockNumTranslate(u32 logical, u32* phys) override {
        if (logical >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE_RANGE, kFile, nullptr);
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) phys[i] = m_keep_map_p[i] ? m_keep_map_p[i][logical] : logical;
    }

    u32 NumBlocksProgGet() override { return std::min(m_dev_blocks, m_img_blocks); }
    u32 NumBlocksReadGet() override { return m_img_blocks; }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block == 0 || block >= m_dev_blocks) return;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            if (!m_keep_map_p[i] || m_keep_map_p[i][block] != 0) continue;
            data[i] = nullptr;
            mode = DATA_MODE_PER_DUT;
            if (page == 0) dbgprintf("   Drop Block %u, Skt %u\n", block, SocketNumChange(i + 1));
        }
    }

    // Every block kept, then each DUT's listed bad blocks dropped.
    void MapBlocks() {
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            u32* map = m_keep_map_p[i];
            if (!map) continue;
            for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = b;
            for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
                const u32 b = m_bad_blk_list_p[i][k].block;
                if (b < m_dev_blocks) map[b] = 0;
            }
        }
    }

private:
    u32* m_keep_map_p[BB_NUM_DUTS];  // per DUT, m_dev_blocks entries in host memory
};

}  // namespace

BB_SCHEME_REGISTRATION("None_IgnoreBB", kFile, 273, BBMgr_None_IgnoreBB::Construct);
