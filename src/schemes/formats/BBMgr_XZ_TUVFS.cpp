// Scheme "MTK_MTD_MP" (unique id 214).

#include "schemes/formats/BBMgr_XZ_TUVFS.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "dbg.h"
#include "schemes/formats/TuvFsMap.h"

namespace {

const char* const kFile = "BBMgr_XZ_TUVFS";

enum : u16 {
    LINE_PAGE_ALLOC = 118,
    LINE_PAGE_SIZE = 121,
    LINE_TOO_MANY = 131,
    LINE_IMAGE_SMALL = 136,
    LINE_NOT_EMPTY = 262,
};

// Most blocks one map sector describes: the pool is m_blk_bad_max + 2 blocks.
constexpr u32 kMaxBad = tuvfs::MAP_ENTRIES;
// Pool entries worked on: up to two past the sector, whose bytes the zero
// field then covers.
constexpr u32 kPoolEntries = kMaxBad + 2;

bool Blank(const uchar* p, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

}  // namespace

BB_SCHEME_REGISTRATION("MTK_MTD_MP", kFile, 214, BBMgr_XZ_TUVFS::Construct);

BBMgr_XZ_TUVFS::BBMgr_XZ_TUVFS(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_XZ_TUVFS: ctor\n");
}

BBMgr_XZ_TUVFS::~BBMgr_XZ_TUVFS() {
    dbgprintf("BBMgr_XZ_TUVFS: dtor\n");
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        delete[] m_map_page0_p[i];
        delete[] m_map_page1_p[i];
        m_map_page0_p[i] = m_map_page1_p[i] = nullptr;
    }
}

BadBlockMgr* BBMgr_XZ_TUVFS::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_XZ_TUVFS>(params); }

void BBMgr_XZ_TUVFS::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_XZ_TUVFS::Initialize()\n");

    // The map sector fills the first 512 bytes of a raw page.
    if (m_raw_page_bytes < tuvfs::MAP_SECTOR_BYTES)
        Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "Page too small for the BBM map sector");
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (!m_map_page0_p[i]) m_map_page0_p[i] = new (std::nothrow) uchar[m_raw_page_bytes];
        if (!m_map_page1_p[i]) m_map_page1_p[i] = new (std::nothrow) uchar[m_raw_page_bytes];
        if (!m_map_page0_p[i] || !m_map_page1_p[i])
            Raise(ERR_ALG_SETUP, LINE_PAGE_ALLOC, kFile, "No enough memory for the BBM map pages");
        std::memset(m_map_page0_p[i], 0xFF, m_raw_page_bytes);
        std::memset(m_map_page1_p[i], 0xFF, m_raw_page_bytes);
    }

    char line[160];
    if (m_blk_bad_max > kMaxBad) {
        std::snprintf(line, sizeof line,
                      "ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #%u\n",
                      m_blk_bad_max);
        m_flashapi_p->EvtLogPost(line);
        Raise(ERR_ALG_SETUP, LINE_TOO_MANY, kFile, "Too many bad block allowed");
    }
    // The two map blocks and the pool lie inside the programmed range and
    // inside the device.
    if (NumBlocksProgGet() < m_blk_bad_max + 2)
        Raise(ERR_ALG_SETUP, LINE_IMAGE_SMALL, kFile, "Image blks fewer than the BBM map blocks and pool blks");

    m_map_blk_1 = NumBlocksProgGet() - m_blk_bad_max - 1;
    m_map_blk_2 = m_map_blk_1 - 1;
    std::snprintf(line, sizeof line,
                  "The two sectors(#%u, #%u) of sector table are reserved as 'BBM map blocks' and there should be "
                  "empty in your data file\n",
                  m_map_blk_1, m_map_blk_2);
    m_flashapi_p->EvtLogPost(line);

    m_pool_start_blk = m_dev_blocks - m_blk_bad_max - 2;
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_map_blk_1, true);
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_map_blk_2, true);
    m_flashapi_p->BlockEnableCommit();
}

u32 BBMgr_XZ_TUVFS::NumBlocksProgGet() { return std::min(m_dev_blocks, m_img_blocks); }

u32 BBMgr_XZ_TUVFS::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_XZ_TUVFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;

    const u32 pool = m_pool_start_blk;
    const u32 n = m_dev_blocks;
    BlockNumTranslate_Skip(pool + 1, m_Map_PhyBlk_1, pool);
    BlockNumTranslate_Skip(pool, m_Map_PhyBlk_2, pool);
    dbgprintf("m_Map_PhyBlk_1[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_1[0], m_Map_PhyBlk_1[1],
              m_Map_PhyBlk_1[2], m_Map_PhyBlk_1[3]);
    dbgprintf("m_Map_PhyBlk_2[dut 0 ~ 3] = 0x%X, 0x%X, 0x%X, 0x%X\n", m_Map_PhyBlk_2[0], m_Map_PhyBlk_2[1],
              m_Map_PhyBlk_2[2], m_Map_PhyBlk_2[3]);

    bool stop = false;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        u32 entries[kPoolEntries];
        std::fill(entries, entries + kPoolEntries, tuvfs::ENTRY_NONE);
        const u32 poolBlocks = m_blk_bad_max + 2;
        std::fill(entries, entries + poolBlocks, tuvfs::ENTRY_FREE);
        // Blocks the sector must describe but whose entry lies past its 120.
        u32 beyond = 0xFFFFFFFFu;
        auto set = [&](u32 block, u32 value) {
            if (block < pool || block - pool >= poolBlocks) return;
            entries[block - pool] = value;
            if (block - pool >= tuvfs::MAP_ENTRIES && beyond == 0xFFFFFFFFu) beyond = block;
        };
        set(m_Map_PhyBlk_1[i], tuvfs::ENTRY_MAP);
        set(m_Map_PhyBlk_2[i], tuvfs::ENTRY_MAP);

        BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        const u32 listed = m_bad_blk_listed[i];
        for (u32 k = 0; k < listed; ++k) {
            const u32 b = list[k].block;
            if (b >= pool) {
                list[k].value = b;
                set(b, tuvfs::ENTRY_BAD);
                continue;
            }
            // Down from the previous replacement, past the listed blocks.
            u32 cand = (k == 0 ? n : list[k - 1].value) - 1;
            for (u32 j = listed; j-- > 0;)
                if (list[j].block == cand) --cand;
            list[k].value = cand;
            set(cand, b & 0x00FFFFFFu);
        }

        // With 119 or 120 allowed bad blocks the top pool blocks have no entry
        // the file system reads: a socket that needs one is not usable.
        if (beyond != 0xFFFFFFFFu) {
            char line[128];
            std::snprintf(line, sizeof line, "BBM map sector holds 120 entries, block %u on Skt%u lies beyond them\n",
                          beyond, SocketNumChange(i + 1));
            if (!SocketFail(i, line)) stop = true;
        }

        std::memset(m_map_page1_p[i], 0xFF, m_raw_page_bytes);
        std::memset(m_map_page0_p[i], 0xFF, m_raw_page_bytes);
        tuvfs::MapSectorWrite(m_map_page1_p[i], 1, 0, entries);
        // Copy 1 differs only in its sequence, so its checksum is one less.
        tuvfs::MapSectorWrite(m_map_page0_p[i], 0, 0, entries);
    }
    return stop;
}

void BBMgr_XZ_TUVFS::BlockNumTranslate(u32 logical, u32* phys) {
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        phys[i] = logical;
        for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
            if (m_bad_blk_list_p[i][k].block == logical) {
                // A bad block of the pool stands for itself in the sector and
                // has no other block: the socket steps over it.
                const u32 value = m_bad_blk_list_p[i][k].value;
                phys[i] = value == logical ? 0xFFFFFFFFu : value;
                break;
            }
        }
        if (logical == m_map_blk_1) phys[i] = m_Map_PhyBlk_1[i];
        if (logical == m_map_blk_2) phys[i] = m_Map_PhyBlk_2[i];
    }
}

void BBMgr_XZ_TUVFS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < m_map_blk_2) return;
    // The map blocks and the pool carry nothing of the image: data there
    // would be lost, so it is refused rather than dropped.
    if (!Blank(data[0], m_page_sz_bytes)) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "Block %u page %u of the data file is not empty, but it lies in the BBM map blocks or the pool",
                      block, page);
        Raise(ERR_ALG_SETUP, LINE_NOT_EMPTY, kFile, msg);
    }
    if (page == 0 && (block == m_map_blk_1 || block == m_map_blk_2)) {
        mode = DATA_MODE_PER_DUT;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) data[i] = block == m_map_blk_1 ? m_map_page0_p[i] : m_map_page1_p[i];
        return;
    }
    // The blocks above the map blocks stand for the pool, whose blocks hold
    // the replacements: they are neither programmed nor verified as image.
    if (block > m_map_blk_1)
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) data[i] = nullptr;
}
