// Scheme "Qualcomm MSM6100 EFS style" (unique id 9), and the EFS region
// placement that the EFS schemes share.

#include "schemes/skip/BBMgr_QualcommEFS.h"

#include "dbg.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr BBMgr_EfsRegion::Layout kLayout =
    BBMgr_QualcommEFS::QualcommEfsLayout(BBMgr_EfsRegion::EFS_CHECK_START_AND_PADDING);

// Defaults of the three features.
constexpr u32 kDefaultFsStart = 1023;
constexpr u32 kDefaultBootCodeSize = 900;

// The first block at or after p that is not listed bad, with the cursor c
// of the ascending list moved past the listed blocks below it; a run of
// listed blocks is passed only while below limit.
u32 NextGood(const BadBlockMgr::BB_LIST_ENTRY* list, u32 n, u32& c, u32 p, u32 limit = 0xFFFFFFFFu) {
    while (c < n && list[c].block < p) ++c;
    while (c < n && list[c].block == p && p < limit) {
        ++p;
        ++c;
    }
    return p;
}

}  // namespace

BB_SCHEME_REGISTRATION("Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS", 9, BBMgr_QualcommEFS::Construct);

// ---------------------------------------------------------------------------
// The shared placement

BBMgr_EfsRegion::BBMgr_EfsRegion(const Layout& layout, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_image_fs_start(kDefaultFsStart),
      m_device_fs_start(kDefaultFsStart),
      m_fs_padding(0),
      m_boot_code_size(kDefaultBootCodeSize),
      m_spec_func_fs_device_start("EFS: Device Start block"),
      m_spec_func_fs_image_start("EFS: Image Start block"),
      m_spec_func_boot_code_size("EFS: Boot/Code Partition Size"),
      m_block_map_p{},
      m_layout(layout) {}

BBMgr_EfsRegion::~BBMgr_EfsRegion() {
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (m_block_map_p[d] && m_flashapi_p) m_flashapi_p->MemFree(m_block_map_p[d]);
        m_block_map_p[d] = nullptr;
    }
}

void BBMgr_EfsRegion::Initialize() {
    BadBlockMgr::Initialize();
    auto read = [this](const char* name, u32& member) {
        u32 value = 0;
        if (m_flashapi_p->SFValueGet(name, &value)) member = value;
    };
    read(m_spec_func_fs_device_start, m_device_fs_start);
    read(m_spec_func_fs_image_start, m_image_fs_start);
    read(m_spec_func_boot_code_size, m_boot_code_size);
    if (m_image_fs_start > m_device_fs_start)
        Raise(ERR_ALG_SETUP, m_layout.line_fs_order, m_layout.file, "Device FS start is less than the Image FS start.");
    // The EFS region must start inside the device, and the boot/code region
    // must end before it: a larger B would wrap the padding and let the two
    // regions share blocks.
    auto refuse = [this](const char* feature) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "Invalid setting for \"%s\"", feature);
        Raise(ERR_ALG_SETUP, m_layout.line_setting, m_layout.file, msg);
    };
    if (m_device_fs_start >= m_dev_blocks) refuse(m_spec_func_fs_device_start);
    if (m_boot_code_size > m_device_fs_start) refuse(m_spec_func_boot_code_size);
    m_fs_padding = m_device_fs_start - m_boot_code_size;

    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (m_block_map_p[d]) continue;
        m_block_map_p[d] = static_cast<u32*>(m_flashapi_p->MemAlloc(4 * m_dev_blocks));
        if (!m_block_map_p[d])
            Raise(ERR_ALG_SETUP, m_layout.line_map_alloc, m_layout.file, "No enough memory for block map");
        // Nothing is mapped before the first bad block scan.
        std::fill(m_block_map_p[d], m_block_map_p[d] + m_dev_blocks, EFS_NO_BLOCK);
    }

    for (u32 k = m_boot_code_size; k < m_image_fs_start; ++k) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, k, false);
}

void BBMgr_EfsRegion::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) Raise(ERR_RANGE, m_layout.line_range, m_layout.file, nullptr);
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        const u32* map = m_block_map_p[d];
        u32 e = map ? map[logical] : EFS_NO_BLOCK;
        if (e == EFS_NO_BLOCK && map && m_image_fs_start > 0) e = map[m_image_fs_start - 1];
        // An EFS region that bad blocks push past the device end has no
        // place for its last blocks on this socket.
        if (e != EFS_NO_BLOCK && e >= m_dev_blocks) Raise(ERR_RANGE, m_layout.line_range, m_layout.file, nullptr);
        phys[d] = e;
    }
}

bool BBMgr_EfsRegion::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool result = false;
    const u32 D = m_device_fs_start;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        const u32 socket = SocketNumChange(i + 1);
        const u32 upToD = ListedInRange(i, 0, D);
        char msg[160] = "";
        switch (m_layout.check) {
            case EFS_CHECK_START_AND_PADDING:
                if (ListedInRange(i, D, D) != 0) {
                    std::snprintf(msg, sizeof msg, "Device FS Start block is bad on DUT %u.", socket);
                    break;
                }
                [[fallthrough]];
            case EFS_CHECK_PADDING:
                if (upToD > m_fs_padding)
                    std::snprintf(msg, sizeof msg,
                                  "There are too many bad blocks before the FS start on the device need:%u blocks of "
                                  "padding on DUT%u \n",
                                  m_fs_padding, socket);
                break;
            case EFS_CHECK_RESERVE:
                if (m_bad_blk_listed[i] > m_fs_padding)
                    std::snprintf(msg, sizeof msg, "Reserved block array too small, need:%u blocks on DUT%u \n",
                                  m_bad_blk_listed[i], socket);
                break;
        }
        if (msg[0] && !SocketFail(i, msg)) result = true;
    }
    if (!result) MapBlocks();
    return result;
}

void BBMgr_EfsRegion::MapBlocks() {
    const u32 B = m_boot_code_size;
    const u32 I = m_image_fs_start;
    const u32 D = m_device_fs_start;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        u32* map = m_block_map_p[d];
        if (!map) continue;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
        const u32 n = m_bad_blk_listed[d];
        u32 c = 0;
        u32 p = 0;
        u32 k = 0;

        // Boot/code region from device block 0.
        for (; k < B; ++k) {
            map[k] = NextGood(list, n, c, p);
            p = map[k] + 1;
        }

        // Gap: unmapped, or (gap_skips) placed on after the boot/code region
        // while the blocks found stay below D; from the first that would not,
        // the gap is unmapped and left out of the erase selection too.
        bool belowD = m_layout.gap_skips;
        for (; k < I; ++k) {
            if (belowD) {
                const u32 q = NextGood(list, n, c, p, D);
                if (q < D) {
                    map[k] = q;
                    p = q + 1;
                    continue;
                }
                belowD = false;
            }
            map[k] = EFS_NO_BLOCK;
            if (m_layout.gap_skips) m_flashapi_p->BlockEnableSet(BLK_MAP_ERASE, k, false);
        }

        // EFS region from device block D.
        p = D;
        for (; k < NumBlocksProgGet() && k < m_dev_blocks; ++k) {
            map[k] = NextGood(list, n, c, p);
            p = map[k] + 1;
        }
    }
}

// ---------------------------------------------------------------------------
// Scheme 9

BBMgr_QualcommEFS::BBMgr_QualcommEFS(BB_SCHEME_CTOR_PARAMS) : BBMgr_EfsRegion(kLayout, BB_SCHEME_CTOR_ARGS) {}

BBMgr_QualcommEFS::BBMgr_QualcommEFS(const Layout& layout, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_EfsRegion(layout, BB_SCHEME_CTOR_ARGS) {}

BadBlockMgr* BBMgr_QualcommEFS::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_QualcommEFS>(params); }

BBMgr_QualcommEFS::~BBMgr_QualcommEFS() { dbgprintf("BBMgr_QualcommEFS: dtor\n"); }
