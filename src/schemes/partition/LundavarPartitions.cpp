// The work of the 256-partition schemes (BBMgr_LundavarPartitions); each
// scheme's file holds its style record and its registration.

#include "schemes/partition/LundavarPartitions.h"

#include "LM_Phapi.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {
const char* const kPrefix = "QMP Partition";
}  // namespace

BBMgr_LundavarPartitions::BBMgr_LundavarPartitions(const Style& style, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_style(style),
      m_part_start(LUN_MAX_PARTITIONS, LUN_NO_BLOCK),
      m_part_end(LUN_MAX_PARTITIONS, LUN_NO_BLOCK),
      m_part_length(LUN_MAX_PARTITIONS, 0),
      m_part_size(LUN_MAX_PARTITIONS, 0),
      m_block_map_p{},
      m_special_bbmark_p(nullptr),
      m_shortfall_end(0xFFFFFFFFu) {
    for (auto& counts : m_part_bad_count) counts.assign(LUN_MAX_PARTITIONS, 0);
}

BBMgr_LundavarPartitions::~BBMgr_LundavarPartitions() {
    partmap::MapsFree(m_flashapi_p, m_block_map_p);
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

bool BBMgr_LundavarPartitions::IsPartitionUsed(u32 n) const {
    return n < LUN_MAX_PARTITIONS && m_part_start[n] != LUN_NO_BLOCK;
}

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_LundavarPartitions::Initialize() {
    BadBlockMgr::Initialize();
    // Until the new layout has passed its checks, no partition is in use.
    std::fill(m_part_start.begin(), m_part_start.end(), LUN_NO_BLOCK);

    Layout layout;
    PartitionsRead(layout);
    PartitionsCheck(layout);
    for (u32 n = 0; n < LUN_MAX_PARTITIONS; ++n) {
        m_part_start[n] = layout.start[n];
        m_part_end[n] = layout.end[n];
        m_part_length[n] = layout.length[n];
        m_part_size[n] = layout.end[n] - layout.start[n] + 1;
    }
    DeselectBlocksWithoutData();
    if (!partmap::MapsAllocate(m_flashapi_p, m_block_map_p, m_dev_blocks))
        Raise(ERR_ALG_SETUP, m_style.line_no_memory, m_style.file, "No enough memory for block map");
    if (!m_special_bbmark_p) SpecialBBMarkBuild();
}

void BBMgr_LundavarPartitions::PartitionsRead(Layout& layout) {
    layout.start.assign(LUN_MAX_PARTITIONS, LUN_NO_BLOCK);
    layout.end.assign(LUN_MAX_PARTITIONS, LUN_NO_BLOCK);
    layout.length.assign(LUN_MAX_PARTITIONS, 0);
    for (u32 n = 0; n < LUN_MAX_PARTITIONS; ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "%s %u Start", kPrefix, n + 1);
        SFValueGetPrivate(name, &layout.start[n], m_style.line_start, m_style.file);
        std::snprintf(name, sizeof name, "%s %u End", kPrefix, n + 1);
        SFValueGetPrivate(name, &layout.end[n], m_style.line_end, m_style.file);
        std::snprintf(name, sizeof name, "%s %u Length", kPrefix, n + 1);
        SFValueGetPrivate(name, &layout.length[n], m_style.line_length, m_style.file);
        if (layout.end[n] != LUN_NO_BLOCK && layout.end[n] >= m_dev_blocks)
            Raise(ERR_ALG_SETUP, m_style.line_end_past_device, m_style.file,
                  "Partition End Address exceeds device size.");
    }
}

void BBMgr_LundavarPartitions::PartitionsCheck(const Layout& layout) {
    // The deselection and the mapping are defined for partitions 1 to k in
    // ascending order, with disjoint ranges inside the device and data that
    // fit their range; any other layout would wrap the block counts.
    auto refuse = [this](const std::string& msg) {
        Raise(ERR_ALG_SETUP, m_style.line_layout, m_style.file, msg.c_str());
    };
    bool ended = false;
    const u32* prevStart = nullptr;
    const u32* prevEnd = nullptr;
    for (u32 n = 0; n < LUN_MAX_PARTITIONS; ++n) {
        const std::string name = partmap::PartitionName(kPrefix, n + 1);
        if (layout.start[n] == LUN_NO_BLOCK) {
            if (n == 0) refuse(name + " is not used; at least partition 1 must be defined.");
            ended = true;
            continue;
        }
        if (ended) refuse(name + " is used after an unused partition.");
        const std::string err = partmap::LayoutError(name, layout.start[n], layout.end[n], layout.length[n], 0,
                                                     m_dev_blocks, prevStart, prevEnd);
        if (!err.empty()) refuse(err);
        prevStart = &layout.start[n];
        prevEnd = &layout.end[n];
    }
}

void BBMgr_LundavarPartitions::DeselectBlocksWithoutData() {
    // From the last partition down to the first: the blocks between the
    // previous partition's data and this partition's Start, or, for the first
    // partition not in use, the tail after the last partition's data. The
    // checked layout keeps every count below the device size.
    const u32 last = LUN_MAX_PARTITIONS - 1;
    auto dataEnd = [this](u32 n) { return m_part_start[n] + m_part_length[n]; };
    auto deselect = [this](u32 upper, u32 count) {
        for (u32 j = 1; j <= count; ++j) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, upper - j, false);
    };
    for (u32 n = LUN_MAX_PARTITIONS; n-- > 0;) {
        u32 gap = 0;
        u32 upper = 0;
        if (!IsPartitionUsed(n)) {
            if (n > 0 && IsPartitionUsed(n - 1)) {
                gap = m_dev_blocks - dataEnd(n - 1);
                upper = m_dev_blocks;
                if (m_style.trace) dbgprintf("m_dwPad[%d]=%x\n", int(n), unsigned(gap));
            }
        } else {
            if (n == last) deselect(m_dev_blocks, m_dev_blocks - dataEnd(n));
            gap = n > 0 ? m_part_start[n] - dataEnd(n - 1) : m_part_start[0];
            upper = m_part_start[n];
            if (m_style.trace && n < last) dbgprintf("PassCCCCC\n");
            if (m_style.trace && n == 0) dbgprintf("m_dwPad[%d]=%x\n", int(n), unsigned(gap));
        }
        deselect(upper, gap);
        m_flashapi_p->BlockEnableCommit();
    }
}

void BBMgr_LundavarPartitions::SpecialBBMarkBuild() {
    const u32 mainBytes = m_page_size * m_dev_word_size;
    if (mainBytes != 512 && mainBytes != 2048 && mainBytes != 4096 && !(m_style.mark_8192 && mainBytes == 8192))
        Raise(ERR_ALG_SETUP, m_style.line_page_size, m_style.file, "Page Size is not supported");
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(ERR_ALG_SETUP, m_style.line_width, m_style.file, "device data width specified niether 16 nor 8!?");
    const u32 entries = m_spare_size * m_dev_word_size;
    const SpecialMarkLayout layout{entries, std::min<u32>(entries, m_spare_size + 1), true};
    const std::vector<u16> codes = SpecialBBMarkCodes(layout, m_style.line_mark_setting, m_style.file);
    m_special_bbmark_p = SpecialBBMarkKeep(codes, m_style.line_no_memory, m_style.file);
}

// ---------------------------------------------------------------------------
// Translation and paging

void BBMgr_LundavarPartitions::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) Raise(ERR_RANGE, m_style.line_translate, m_style.file, nullptr);
    partmap::Translate(m_block_map_p, logical, phys);
}

u32 BBMgr_LundavarPartitions::NumBlocksProgGet() { return m_dev_blocks; }

void BBMgr_LundavarPartitions::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
}

int BBMgr_LundavarPartitions::HasSpecialBBmark() { return m_special_bbmark_p ? 1 : 0; }

u16* BBMgr_LundavarPartitions::GetSpecialBBmark() { return m_special_bbmark_p; }

// ---------------------------------------------------------------------------
// Mapping

bool BBMgr_LundavarPartitions::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    return false;
}

void BBMgr_LundavarPartitions::MapBlocks() {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        std::fill(m_part_bad_count[s].begin(), m_part_bad_count[s].end(), 0u);
        u32* map = m_block_map_p[s];
        if (!map) continue;
        std::fill(map, map + m_dev_blocks, LUN_NO_BLOCK);
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = list ? m_bad_blk_listed[s] : 0;
        for (u32 n = 0; n < LUN_MAX_PARTITIONS; ++n) {
            if (!IsPartitionUsed(n)) continue;
            const u32 start = m_part_start[n];
            const u32 end = m_part_end[n];
            const u32 bad = partmap::BadInRange(list, listed, start, end);
            m_part_bad_count[s][n] = bad;
            if (bad > m_part_size[n] - m_part_length[n] && start < m_shortfall_end) {
                char msg[64];
                std::snprintf(msg, sizeof msg, "Not enough blocks in partition %u on SKT %u \n", n,
                              SocketNumChange(s + 1));
                // The host's answer is not used: the other sockets are mapped all the same.
                SocketFail(s, msg);
            }
            if (end >= m_dev_blocks)
                ExcErrorMsg(ERR_ASSERT, m_style.line_assert_end, m_style.file, "assert failed: endPart<m_dev_blocks");
            if (s32(start) < 0)
                ExcErrorMsg(ERR_ASSERT, m_style.line_assert_start, m_style.file, "assert failed: logBlock>=0");
            const u32 mapped = partmap::MapPartition(map, list, listed, {start, end, 0, false});
            if (m_style.trace) TraceUnmapped(s, n, mapped);
        }
    }
}

void BBMgr_LundavarPartitions::TraceUnmapped(u32 s, u32 n, u32 mapped) {
    // The logical blocks after the mapped ones would have gone to the next
    // good blocks past End; those that would have reached the boundary are
    // traced.
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const u32 listed = list ? m_bad_blk_listed[s] : 0;
    const u64 end = m_part_end[n];
    u32 cursor = 0;
    while (cursor < listed && list[cursor].block <= end) ++cursor;
    u64 candidate = end + 1;
    for (u64 k = u64(m_part_start[n]) + mapped; k <= end; ++k) {
        while (cursor < listed && list[cursor].block == candidate) {
            ++candidate;
            ++cursor;
        }
        if (candidate >= m_shortfall_end) dbgprintf("m_dwBlockMap[3][%x]=%x\n", unsigned(k), LUN_NO_BLOCK);
        ++candidate;
    }
}
