// The work of the multiple-partition clone family (BBMgr_MPFClone); each
// member's file holds its style record and its registration.

#include "schemes/partition/MPFCloneFamily.h"

#include "LM_Phapi.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Lines the host shows for the raises that every member makes alike, in
// that member's file; the member's record holds the lines of its own.
enum : u16 {
    LINE_LAYOUT = 1010,
    LINE_NO_MEMORY = 1020,
    LINE_PAGE_SIZE = 1030,
    LINE_MARK_SETTING = 1040,
    LINE_TRANSLATE = 1050,
    LINE_WINDOW = 1060,
};


constexpr u32 kFirstCountedPartition = 4;  // valid page counts from partition 5 on

// The exclusive-or window. Every product and difference wraps modulo 2^32,
// as the target's addresses do.
constexpr u32 kWindowXor = 0x1FC00000u;
constexpr u32 kWindowBytes = 0x20000000u;

u32 WindowStartOffset(u32 deviceBytes) {
    if (deviceBytes <= 0x8000000u) return 0x18000000u;
    if (deviceBytes - 0x8000001u <= 0x7FFFFFFu) return 0x10000000u;
    return 0;
}
u32 WindowFromDevice(u32 block, u32 blockBytes, u32 startOffset) {
    return ((block * blockBytes ^ kWindowXor) - startOffset) / blockBytes;
}
u32 DeviceFromWindow(u32 block, u32 blockBytes, u32 startOffset) {
    return ((block * blockBytes + startOffset) ^ kWindowXor) / blockBytes;
}

// Entries of the mark array sized by the main area in bytes, 0 for a page
// size the member does not know.
u32 MarkEntriesByPage(u32 mainBytes) {
    switch (mainBytes) {
        case 512:
            return 16;
        case 2048:
            return 64;
        case 4096:
            return 224;
        default:
            return 0;
    }
}

}  // namespace

BBMgr_MPFClone::BBMgr_MPFClone(const MPFCloneStyle& style, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_style(style),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_part_bad_count{},
      m_special_bbmark_p(nullptr),
      m_block_map_p{},
      m_valid_page_count{},
      m_used_run(0),
      m_window_bad_p{},
      m_window_bad_entries(0),
      m_window_bad_listed{},
      m_dwStartOffset(0) {
    for (u32& start : m_part_start) start = MPF_NO_BLOCK;
}

BBMgr_MPFClone::~BBMgr_MPFClone() {
    partmap::MapsFree(m_flashapi_p, m_block_map_p);
    for (u32*& list : m_window_bad_p) {
        if (list) m_flashapi_p->MemFree(list);
        list = nullptr;
    }
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

bool BBMgr_MPFClone::IsPartitionUsed(u32 n) const { return n < MPF_MAX_PARTITIONS && m_part_start[n] != MPF_NO_BLOCK; }

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_MPFClone::Initialize() {
    BadBlockMgr::Initialize();
    // Until the new layout has passed its checks, no partition is in use.
    for (u32& start : m_part_start) start = MPF_NO_BLOCK;
    m_used_run = 0;

    Layout layout;
    PartitionsRead(layout);
    PartitionsCheck(layout);
    if (m_style.valid_page_counts) ValidPageCountsRead(layout);
    if (m_style.numbering == MPFCloneStyle::NUMBER_XOR_WINDOW) WindowSet(layout);
    for (u32 n = 0; n < MPF_MAX_PARTITIONS; ++n) {
        m_part_start[n] = layout.start[n];
        m_part_end[n] = layout.end[n];
        m_part_length[n] = layout.length[n];
        m_part_size[n] = layout.end[n] - layout.start[n] + 1;
    }
    while (m_used_run < MPF_MAX_PARTITIONS && IsPartitionUsed(m_used_run)) ++m_used_run;

    DeselectBlocksWithoutData();
    TablesAllocate();
    if (m_style.marks != MPFCloneStyle::MARKS_NONE && !m_special_bbmark_p) SpecialBBMarkBuild();
}

void BBMgr_MPFClone::PartitionsRead(Layout& layout) {
    for (u32 n = 0; n < MPF_MAX_PARTITIONS; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%s %u Start", m_style.prefix, n + 1);
        SFValueGetPrivate(name, &layout.start[n], m_style.line_feature.start, m_style.file);
        std::snprintf(name, sizeof name, "%s %u End", m_style.prefix, n + 1);
        SFValueGetPrivate(name, &layout.end[n], m_style.line_feature.end, m_style.file);
        std::snprintf(name, sizeof name, "%s %u Length", m_style.prefix, n + 1);
        SFValueGetPrivate(name, &layout.length[n], m_style.line_feature.length, m_style.file);
        // An End equal to the device's block count passes: the mapping stops
        // at its End assertion.
        if (layout.end[n] != MPF_NO_BLOCK && layout.end[n] > m_dev_blocks)
            Raise(ERR_ALG_SETUP, m_style.line_end_past_device, m_style.file,
                  "Partition End Address exceeds device size.");
    }
}

void BBMgr_MPFClone::PartitionsCheck(const Layout& layout) {
    // The deselection is defined for partitions 1 to k without holes whose
    // data (Start to Start + Length - 1) lie inside the device, each after
    // the previous one's data: otherwise its gap counts wrap and blocks
    // outside the device would be deselected. Within that, a Length above
    // the Size (the data past End get no block) and a Start above the End
    // (nothing mapped) are taken as they are, and so is an End at the device
    // end or -1 (the mapping stops at its assertion). Ranges that share
    // blocks are refused: two logical blocks would land on one device block.
    auto refuse = [this](const std::string& msg) { Raise(ERR_ALG_SETUP, LINE_LAYOUT, m_style.file, msg.c_str()); };
    bool ended = false;
    u64 prevStart = 0, prevDataEnd = 0;
    bool anyRange = false;
    u32 lastRangeEnd = 0;  // highest End of the mapped ranges so far
    for (u32 n = 0; n < MPF_MAX_PARTITIONS; ++n) {
        const std::string name = partmap::PartitionName(m_style.prefix, n + 1);
        if (layout.start[n] == MPF_NO_BLOCK) {
            if (n == 0) refuse(name + " is not used; at least partition 1 must be defined.");
            ended = true;
            continue;
        }
        if (ended) refuse(name + " is used after an unused partition.");
        const u32 start = layout.start[n], end = layout.end[n];
        if (u64(start) + layout.length[n] > m_dev_blocks) refuse(name + " lies beyond the device.");
        if (n > 0 && start < prevStart) refuse(name + " lies before the previous partition.");
        const bool range = start <= end && end < m_dev_blocks;
        if (n > 0 && (start < prevDataEnd || (range && anyRange && start <= lastRangeEnd)))
            refuse(name + " overlaps the previous partition.");
        prevStart = start;
        prevDataEnd = u64(start) + layout.length[n];
        if (range) {
            anyRange = true;
            lastRangeEnd = std::max(lastRangeEnd, end);
        }
    }
}

void BBMgr_MPFClone::ValidPageCountsRead(const Layout& layout) {
    u32 run = 0;
    while (run < MPF_MAX_PARTITIONS && layout.start[run] != MPF_NO_BLOCK) ++run;
    for (u32 n = kFirstCountedPartition; n < run; ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "QMP Partition %u validpagecnt", n + 1);
        SFValueGetPrivate(name, &m_valid_page_count[n], m_style.line_valid_page_count, m_style.file);
    }
}

void BBMgr_MPFClone::WindowSet(const Layout& layout) {
    const u32 blockBytes = BlockBytes();
    if (blockBytes == 0) Raise(ERR_ALG_SETUP, LINE_WINDOW, m_style.file, "Block size is not supported");
    const u32 offset = WindowStartOffset(blockBytes * m_dev_blocks);
    dbgprintf("m_dev_blocks = %d, m_dwStartOffset = 0x%4X\n", int(m_dev_blocks), unsigned(offset));
    // The window must hold each device block once, below the device size:
    // otherwise mapped blocks would land outside the device or on each other.
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        const u32 w = WindowFromDevice(b, blockBytes, offset);
        if (w >= m_dev_blocks || DeviceFromWindow(w, blockBytes, offset) != b)
            Raise(ERR_ALG_SETUP, LINE_WINDOW, m_style.file, "Device size is not supported by the XOR remapping");
    }
    const u32 windowBlocks = kWindowBytes / blockBytes;
    for (u32 n = 0; n < MPF_MAX_PARTITIONS; ++n) {
        if (layout.start[n] != MPF_NO_BLOCK && layout.start[n] >= windowBlocks) {
            const std::string msg =
                partmap::PartitionName(m_style.prefix, n + 1) + " starts beyond the XOR remapping window.";
            Raise(ERR_ALG_SETUP, LINE_WINDOW, m_style.file, msg.c_str());
        }
    }
    m_dwStartOffset = offset;
}

void BBMgr_MPFClone::Deselect(u32 upper, u32 count) {
    for (u32 j = 1; j <= count; ++j) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, upper - j, false);
}

void BBMgr_MPFClone::DeselectBlocksWithoutData() {
    // From partition slot 16 down to 1: the blocks between the previous
    // partition's data and this partition's Start, or, for the first slot not
    // in use, the tail after the last partition's data. The checked layout
    // keeps every count below the device size.
    const bool standard = m_style.gaps == MPFCloneStyle::GAPS_STANDARD;
    auto dataEnd = [this](u32 n) { return m_part_start[n] + m_part_length[n]; };
    for (u32 n = MPF_MAX_PARTITIONS; n-- > 0;) {
        u32 gap = 0;
        u32 upper = 0;
        if (!IsPartitionUsed(n)) {
            if (n > 0 && IsPartitionUsed(n - 1)) {
                gap = m_dev_blocks - dataEnd(n - 1);
                upper = m_dev_blocks;
            }
        } else {
            if (n == MPF_MAX_PARTITIONS - 1 && standard) Deselect(m_dev_blocks, m_dev_blocks - dataEnd(n));
            gap = n > 0 ? m_part_start[n] - dataEnd(n - 1) : m_part_start[0];
            upper = m_part_start[n];
        }
        Deselect(upper, gap);
        if (standard) m_flashapi_p->BlockEnableCommit();
    }
}

void BBMgr_MPFClone::TablesAllocate() {
    if (!partmap::MapsAllocate(m_flashapi_p, m_block_map_p, m_dev_blocks))
        Raise(ERR_ALG_SETUP, LINE_NO_MEMORY, m_style.file, "No enough memory for block map");
    if (m_style.numbering != MPFCloneStyle::NUMBER_XOR_WINDOW) return;
    // One entry more than the lists may keep after the base checks.
    const u32 entries = m_blk_bad_max + 1;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (m_window_bad_p[s]) continue;
        m_window_bad_p[s] = static_cast<u32*>(m_flashapi_p->MemAlloc(entries * 4));
        if (!m_window_bad_p[s]) Raise(ERR_ALG_SETUP, LINE_NO_MEMORY, m_style.file, "No enough memory for block list");
        m_window_bad_listed[s] = 0;
    }
    if (m_window_bad_entries == 0) m_window_bad_entries = entries;
}

void BBMgr_MPFClone::SpecialBBMarkBuild() {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(ERR_ALG_SETUP, m_style.line_width, m_style.file, "device data width specified niether 16 nor 8!?");
    const bool x8 = m_dev_word_size == 1;
    const u32 mainBytes = m_page_size * m_dev_word_size;

    // The array is built completely before it is kept: a refused setting
    // leaves no array behind, so the next Initialize reads the features again.
    std::vector<u16> mark;
    if (m_style.marks == MPFCloneStyle::MARKS_FIXED) {
        const MPFFixedMarks& fixed = *m_style.fixed;
        const MPFFixedMarks::Width& w = x8 ? fixed.x8 : fixed.x16;
        mark.assign(fixed.entries, BBMARK_CODE_NONE);
        for (u32 k = 0; k < w.count; ++k) mark[w.positions[k]] = w.code;
        mark[w.end] = BBMARK_CODE_END;
    } else {
        u32 entries = 64;
        if (m_style.marks == MPFCloneStyle::MARKS_BY_PAGE || m_style.marks == MPFCloneStyle::MARKS_SPARE_BYTES) {
            if (MarkEntriesByPage(mainBytes) == 0)
                Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, m_style.file, "Page Size is not supported");
            entries = m_style.marks == MPFCloneStyle::MARKS_BY_PAGE ? MarkEntriesByPage(mainBytes)
                                                                    : m_spare_size * m_dev_word_size;
        }
        if (entries < 2) Raise(ERR_ALG_SETUP, LINE_MARK_SETTING, m_style.file, "Spare area too small for marks");
        // A mark lies in the spare area and before the end code.
        const SpecialMarkLayout layout{entries, std::min(entries, m_spare_size + 1), true};
        mark = SpecialBBMarkCodes(layout, LINE_MARK_SETTING, m_style.file);
    }
    m_special_bbmark_p = SpecialBBMarkKeep(mark, LINE_NO_MEMORY, m_style.file);
}

// ---------------------------------------------------------------------------
// Translation and paging

void BBMgr_MPFClone::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE, m_style.file, nullptr);
    partmap::Translate(m_block_map_p, logical, phys);
}

u32 BBMgr_MPFClone::NumBlocksProgGet() { return m_dev_blocks; }

bool BBMgr_MPFClone::PastValidPageCount(u32 block, u32 page) const {
    // The count covers the partition's whole data; in its last data block
    // the pages after the count (v) get no data. An empty partition has no
    // last data block.
    for (u32 n = kFirstCountedPartition; n < m_used_run; ++n) {
        if (m_part_length[n] == 0 || block != m_part_start[n] + m_part_length[n] - 1) continue;
        const u32 v = m_valid_page_count[n] - (m_part_length[n] - 1) * m_pages_per_block;
        if (v < page && page < m_pages_per_block) return true;
    }
    return false;
}

bool BBMgr_MPFClone::ErasedPage(const uchar* page) const {
    return std::all_of(page, page + m_page_sz_bytes, [](uchar b) { return b == 0xFF; });
}

void BBMgr_MPFClone::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                 ImagePageInfo& info) {
    mode = DATA_MODE_SAME;
    if (m_style.valid_page_counts) {
        if (PastValidPageCount(block, page)) {
            for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = nullptr;
            return;
        }
        // The base's range checks, reported with this member's lines.
        const u64 offset = (u64(block) * m_pages_per_block + page) * m_page_sz_bytes;
        const u64 imageBytes = u64(m_img_blocks) * m_pages_per_block * m_page_sz_bytes;
        if (offset >= imageBytes || page >= m_pages_per_block ||
            (block > NumBlocksProgGet() && block > NumBlocksReadGet()))
            Raise(ERR_RANGE, m_style.line_page_range, m_style.file, nullptr);
        const std::uintptr_t beg = reinterpret_cast<std::uintptr_t>(info.beg_data_p);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(info.end_data_p);
        if (!info.beg_data_p || end < beg || offset < info.beg_image_offset ||
            offset - info.beg_image_offset + m_page_sz_bytes > u64(end - beg) + 1)
            Raise(ERR_RANGE, m_style.line_page_window, m_style.file, nullptr);
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (m_style.skip_erased_pages && data[0]) {
        const u32* op = m_flashapi_p->CurOperationGet();
        if (op && *op == HOST_OP_PROGRAM && ErasedPage(data[0])) {
            for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = nullptr;
            dbgprintf("Page Skip on Blk = %d, Page = %d\n", int(block), int(page));
            return;
        }
    }
    partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
}

// ---------------------------------------------------------------------------
// Mapping

bool BBMgr_MPFClone::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (m_style.numbering == MPFCloneStyle::NUMBER_XOR_WINDOW) WindowListsBuild();
    MapBlocks();
    return false;
}

void BBMgr_MPFClone::WindowListsBuild() {
    const u32 blockBytes = BlockBytes();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        m_window_bad_listed[s] = 0;
        u32* window = m_window_bad_p[s];
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        if (!window || !list || blockBytes == 0) continue;
        const u32 n = std::min(m_bad_blk_listed[s], m_window_bad_entries);
        for (u32 k = 0; k < n; ++k) window[k] = WindowFromDevice(list[k].block, blockBytes, m_dwStartOffset);
        // Ascending device order is not ascending window order.
        std::sort(window, window + n);
        m_window_bad_listed[s] = n;
    }
}

void BBMgr_MPFClone::MapBlocks() {
    const bool xorWindow = m_style.numbering == MPFCloneStyle::NUMBER_XOR_WINDOW;
    const u32 blockBytes = BlockBytes();
    std::vector<u32> deviceBad;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        for (u32& count : m_part_bad_count[s]) count = 0;
        u32* map = m_block_map_p[s];
        if (!map) continue;
        std::fill(map, map + m_dev_blocks, MPF_NO_BLOCK);

        // The socket's bad blocks, ascending, in the partitions' numbering.
        const u32* bad = nullptr;
        u32 listed = 0;
        if (xorWindow) {
            bad = m_window_bad_p[s];
            listed = bad ? m_window_bad_listed[s] : 0;
        } else {
            deviceBad.clear();
            const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
            for (u32 k = 0; list && k < m_bad_blk_listed[s]; ++k) deviceBad.push_back(list[k].block);
            bad = deviceBad.data();
            listed = u32(deviceBad.size());
        }

        for (u32 n = 0; n < MPF_MAX_PARTITIONS; ++n) {
            if (!IsPartitionUsed(n)) continue;
            const u32 start = m_part_start[n];
            const u32 end = m_part_end[n];
            u32 count = 0;
            for (u32 k = 0; k < listed; ++k)
                if (bad[k] >= start && bad[k] <= end) ++count;
            m_part_bad_count[s][n] = count;
            auto shortOfBlocks = [&] {
                char msg[64];
                if (m_style.shortfall_on_dut)
                    std::snprintf(msg, sizeof msg, "Not enough blocks in partition %u on DUT%u \n", n,
                                  SocketNumChange(s + 1));
                else
                    std::snprintf(msg, sizeof msg, "Not enough blocks in partition %u on SKT %u \n", n,
                                  SocketNumChange(s + 1));
                // The host's answer is not used: the other sockets are mapped all the same.
                SocketFail(s, msg);
            };
            const bool short_ = count > m_part_size[n] - m_part_length[n];
            if (short_) shortOfBlocks();
            if (end >= m_dev_blocks)
                ExcErrorMsg(ERR_ASSERT, m_style.line_assert_end, m_style.file, "assert failed: endPart<m_dev_blocks");
            if (s32(start) < 0)
                ExcErrorMsg(ERR_ASSERT, m_style.line_assert_start, m_style.file, "assert failed: logBlock>=0");

            // The k-th good block from Start, one cursor through the ascending
            // list. Past End a block is mapped only while it lies in no
            // partition and inside the device, so a partition short of good
            // blocks never reaches into the next one.
            u32 cursor = 0;
            while (cursor < listed && bad[cursor] < start) ++cursor;
            u64 candidate = start;
            bool blocked = false;
            // Data longer than the partition (Length above Size) run on past
            // End the same way; the count above cannot see that they find no
            // block (Size - Length wraps), so a data block left without one
            // fails the socket here: its image data would be lost.
            const u64 dataEnd = u64(start) + m_part_length[n];
            const u32 last = u32(std::min<u64>(std::max<u64>(end, dataEnd - 1), m_dev_blocks - 1));
            bool dataLost = dataEnd > u64(last) + 1;
            for (u32 logical = start; logical <= last; ++logical) {
                while (cursor < listed && bad[cursor] == candidate) {
                    ++candidate;
                    ++cursor;
                }
                const bool inside = candidate < m_dev_blocks;
                const u32 block = !inside    ? u32(std::min<u64>(candidate, 0xFFFFFFFEu))
                                  : xorWindow ? DeviceFromWindow(u32(candidate), blockBytes, m_dwStartOffset)
                                              : u32(candidate);
                PartRuleNote(s, logical, block);
                blocked = blocked || !inside || (candidate > end && InPartition(u32(candidate)));
                if (!blocked) map[logical] = block;
                dataLost = dataLost || (blocked && logical < dataEnd);
                ++candidate;
            }
            if (dataLost && !short_) shortOfBlocks();
        }
    }
}

bool BBMgr_MPFClone::InPartition(u32 block) const {
    for (u32 n = 0; n < MPF_MAX_PARTITIONS; ++n)
        if (IsPartitionUsed(n) && m_part_start[n] <= block && block <= m_part_end[n]) return true;
    return false;
}

int BBMgr_MPFClone::HasSpecialBBmark() {
    return m_special_bbmark_p && m_page_size > m_style.mark_min_page_words ? 1 : 0;
}

u16* BBMgr_MPFClone::GetSpecialBBmark() { return m_special_bbmark_p; }
