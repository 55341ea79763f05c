// Scheme "Skip with Partition style" (unique id 66), and the work of the
// whole family (BBMgr_SkipPartitionSet).

#include "schemes/skip/BBMgr_Skip_Partition.h"

#include "LM_Phapi.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lines the host shows for the raises of the family, in every member's file.
enum : u16 {
    LINE_SPECIAL_RANGE = 112,
    LINE_PARTITION_COUNT = 118,
    LINE_FEATURE = 120,
    LINE_GEOMETRY = 122,
    LINE_END_PAST_DEVICE = 131,
    LINE_LAYOUT = 135,
    LINE_MAP_ALLOC = 190,
    LINE_MARK_ARRAY = 215,
    LINE_MARK_WIDTH = 230,
    LINE_WORK_SPACE = 250,
    LINE_TRANSLATE = 270,
    LINE_PAGE_RANGE = 290,
    LINE_ASSERT_END = 320,
    LINE_ASSERT_START = 321,
};

const char* const kPartitionNumber = "SMP Partition Number";
const char* const kRangeStart = "SWP: Special Range Start Block";
const char* const kRangeEnd = "SWP: Special Range End Block";

constexpr u32 kDefaultRangeStart = 509;
constexpr u32 kDefaultRangeEnd = 3708;
constexpr u32 kMarkEntries = 64;

const BBMgr_SkipPartitionSet::Style kStyle66{"BBMgr_Skip_Partition", 28,
                                             BBMgr_SkipPartitionSet::Style::SELECT_DATA_ONLY, true, false};

}  // namespace

BB_SCHEME_REGISTRATION("Skip with Partition style", "BBMgr_Skip_Partition", 66, BBMgr_SkipMPF::Construct);

// ---------------------------------------------------------------------------
// The family

BBMgr_SkipPartitionSet::BBMgr_SkipPartitionSet(const Style& style, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS),
      m_style(style),
      m_num_partitions(0),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_part_bad_count{},
      m_block_map_p{},
      m_special_bbmark_p(nullptr),
      m_workspace_p(nullptr),
      m_main_bytes(m_page_size * m_dev_word_size),
      m_spare_bytes(m_spare_size * m_dev_word_size),
      m_raw_bytes(m_main_bytes + m_spare_bytes),
      m_swp_start(kDefaultRangeStart),
      m_swp_end(kDefaultRangeEnd) {}

BBMgr_SkipPartitionSet::~BBMgr_SkipPartitionSet() {
    partmap::MapsFree(m_flashapi_p, m_block_map_p);
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
    // The work space is the host's.
    m_workspace_p = nullptr;
}

bool BBMgr_SkipPartitionSet::IsPartitionUsed(u32 n) const {
    return n < m_num_partitions && m_part_start[n] != 0xFFFFFFFFu;
}

void BBMgr_SkipPartitionSet::Initialize() {
    BadBlockMgr::Initialize();
    if (m_style.special_range) {
        m_swp_start = SFValueGetOr(kRangeStart, kDefaultRangeStart);
        m_swp_end = SFValueGetOr(kRangeEnd, kDefaultRangeEnd);
        if ((m_swp_end - m_swp_start + 1) & 1)
            Raise(ERR_ALG_SETUP, LINE_SPECIAL_RANGE, m_style.file,
                  "The special Range must have even number of blocks!");
    }
    SmpPartitionsRead();
    switch (m_style.selection) {
        case Style::SELECT_DATA_ONLY:
            SmpSelectDataOnly();
            break;
        case Style::SELECT_OMAP_BOOT:
            SmpSelectOmapBoot();
            break;
        case Style::SELECT_RESERVES_AFTER_1:
            SmpSelectReservesAfterFirst();
            break;
    }
    if (!partmap::MapsAllocate(m_flashapi_p, m_block_map_p, m_dev_blocks))
        Raise(ERR_ALG_SETUP, LINE_MAP_ALLOC, m_style.file, "No enough memory for block map");
    if (m_style.mark_array && !m_special_bbmark_p) SmpSpecialBBMarkBuild();
    if (m_style.selection == Style::SELECT_OMAP_BOOT) SmpBootBlockCopy();
}

void BBMgr_SkipPartitionSet::SmpPartitionsRead() {
    // Until the new layout has passed its checks, no partition is mapped.
    m_num_partitions = 0;
    u32 count = 0;
    SFValueGetPrivate(kPartitionNumber, &count, LINE_FEATURE, m_style.file);
    const bool needsFirst = m_style.selection == Style::SELECT_OMAP_BOOT;
    if (count > m_style.max_partitions || (needsFirst && count == 0)) {
        Raise(ERR_ALG_SETUP, LINE_PARTITION_COUNT, m_style.file, "Invalid setting for \"SMP Partition Number\"");
    }
    const u32 ppb = m_pages_per_block;
    if (ppb == 0) Raise(ERR_ALG_SETUP, LINE_GEOMETRY, m_style.file, "Pages per block must not be 0");
    for (u32 i = 0; i < count; ++i) {
        u32 start = 0, end = 0, length = 0;
        partmap::FeaturesRead(*this, "SMP Partition", i + 1, start, end, length, LINE_FEATURE, m_style.file);
        m_part_start[i] = start / ppb;
        m_part_end[i] = end / ppb;
        m_part_length[i] = u32((u64(length) + ppb - 1) / ppb);
        m_part_size[i] = m_part_end[i] - m_part_start[i] + 1;
        if (m_part_end[i] >= m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_END_PAST_DEVICE, m_style.file, "Partition End Address exceeds device size.");
    }
    if (needsFirst) {
        // Partition 1 holds the boot block in every block but its last.
        if (m_part_end[0] < m_part_start[0]) {
            Raise(ERR_ALG_SETUP, LINE_LAYOUT, m_style.file, "SMP Partition 1 holds no block.");
        }
        m_part_length[0] = m_part_size[0] - 1;
    }
    for (u32 i = 0; i < count; ++i) {
        const std::string err = partmap::LayoutError(
            partmap::PartitionName("SMP Partition", i + 1), m_part_start[i], m_part_end[i], m_part_length[i], 0,
            m_dev_blocks, i ? &m_part_start[i - 1] : nullptr, i ? &m_part_end[i - 1] : nullptr);
        if (!err.empty()) Raise(ERR_ALG_SETUP, LINE_LAYOUT, m_style.file, err.c_str());
    }
    m_num_partitions = count;
}

void BBMgr_SkipPartitionSet::SmpDeselect(u64 high, u64 low) {
    for (u64 b = high + 1; b-- > low;) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, u32(b), false);
}

void BBMgr_SkipPartitionSet::SmpSelectDataOnly() {
    const u32 p = m_num_partitions;
    for (u32 i = p; i-- > 0;) SmpDeselect(m_part_end[i], u64(m_part_start[i]) + m_part_length[i]);
    // Before the first partition, between partitions and after the last one.
    u32 k = 0;
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        if (k == p || b < m_part_start[k]) {
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
            continue;
        }
        b = m_part_end[k++];
    }
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_SkipPartitionSet::SmpSelectOmapBoot() {
    for (u32 b = m_part_start[0]; b < m_part_end[0]; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_part_end[0], false);
    for (u32 i = m_num_partitions; i-- > 1;) SmpDeselect(m_part_end[i], u64(m_part_start[i]) + m_part_length[i]);
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_SkipPartitionSet::SmpSelectReservesAfterFirst() {
    for (u32 i = m_num_partitions; i-- > 1;) SmpDeselect(m_part_end[i], u64(m_part_start[i]) + m_part_length[i]);
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_SkipPartitionSet::SmpSpecialBBMarkBuild() {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(ERR_ALG_SETUP, LINE_MARK_WIDTH, m_style.file, "device data width specified niether 16 nor 8!?");
    // 64 entries whatever the spare size; a mark must lie in the spare area
    // and before the end code. The array is built completely before it is
    // kept: a refused setting leaves no array behind.
    const SpecialMarkLayout layout{kMarkEntries, std::min(kMarkEntries, m_spare_size + 1), true};
    const std::vector<u16> codes = SpecialBBMarkCodes(layout, LINE_MARK_ARRAY, m_style.file);
    m_special_bbmark_p = SpecialBBMarkKeep(codes, LINE_MARK_ARRAY, m_style.file);
}

void BBMgr_SkipPartitionSet::SmpBootBlockCopy() {
    // The image's first block, pages with their spare areas, is kept in the
    // host work space; what the image does not hold is blank.
    void* space = nullptr;
    const u32 size = m_flashapi_p->WorkSpaceGet(&space);
    const u64 blockBytes = u64(m_raw_bytes) * m_pages_per_block;
    if (!space || blockBytes == 0 || size < blockBytes)
        Raise(ERR_WORK_SPACE, LINE_WORK_SPACE, m_style.file, "Work space too small for the boot block");
    m_workspace_p = static_cast<uchar*>(space);
    ImagePageInfo dest{};
    dest.beg_data_p = m_workspace_p;
    dest.end_data_p = m_workspace_p + blockBytes - 1;
    const u32 copied = std::min<u32>(m_flashapi_p->ImageBufGet(0, dest, u32(blockBytes)), u32(blockBytes));
    std::memset(m_workspace_p + copied, 0xFF, std::size_t(blockBytes - copied));
}

void BBMgr_SkipPartitionSet::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE, m_style.file, nullptr);
    partmap::Translate(m_block_map_p, logical, phys);
}

u32 BBMgr_SkipPartitionSet::NumBlocksProgGet() { return m_dev_blocks; }

void BBMgr_SkipPartitionSet::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                         ImagePageInfo& info) {
    if (m_style.selection == Style::SELECT_OMAP_BOOT && m_workspace_p && m_num_partitions > 0 &&
        block <= m_part_end[0]) {
        if (page >= m_pages_per_block) Raise(ERR_RANGE, LINE_PAGE_RANGE, m_style.file, nullptr);
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = m_workspace_p + std::size_t(page) * m_page_sz_bytes;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
}

bool BBMgr_SkipPartitionSet::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return MapBlocks();
}

bool BBMgr_SkipPartitionSet::MapBlocks() {
    bool refused = false;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        for (u32 n = 0; n < SMP_MAX_PARTITIONS; ++n) m_part_bad_count[s][n] = 0;
        u32* map = m_block_map_p[s];
        if (!map) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = partmap::PM_NO_BLOCK;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = list ? m_bad_blk_listed[s] : 0;
        for (u32 i = 0; i < m_num_partitions; ++i) {
            if (!IsPartitionUsed(i)) continue;
            const u32 start = m_part_start[i];
            const u32 end = m_part_end[i];
            if (end >= m_dev_blocks)
                ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_END, m_style.file, "assert failed: endPart<m_dev_blocks");
            if (s32(start) < 0) ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_START, m_style.file, "assert failed: logBlock>=0");
            m_part_bad_count[s][i] = partmap::BadInRange(list, listed, start, end);
            // A partition wholly inside the special range takes pairs of
            // good blocks; each bad block then costs its pair.
            const bool pairs = m_style.special_range && m_swp_start <= start && end <= m_swp_end;
            // Partition 1 of the style that keeps its reserve selected must
            // place every block of its range: its last ones run on past End
            // onto the blocks before the next partition (or the device end).
            const bool whole = i == 0 && m_style.selection == Style::SELECT_RESERVES_AFTER_1;
            const u32 reach = !whole ? end : i + 1 < m_num_partitions ? m_part_start[i + 1] - 1 : m_dev_blocks - 1;
            const u32 needed = whole ? m_part_size[i] : m_part_length[i];
            const u32 mapped = partmap::MapPartition(map, list, listed, {start, end, 0, pairs, reach});
            if (mapped < needed &&
                !SocketFail(s, partmap::ShortOfBlocksLine(i, SocketNumChange(s + 1)).c_str()))
                refused = true;
        }
    }
    return refused;
}

int BBMgr_SkipPartitionSet::HasSpecialBBmark() { return m_style.mark_array && m_special_bbmark_p ? 1 : 0; }

u16* BBMgr_SkipPartitionSet::GetSpecialBBmark() { return m_style.mark_array ? m_special_bbmark_p : nullptr; }

// ---------------------------------------------------------------------------
// "Skip with Partition style" (66)

BBMgr_SkipMPF::BBMgr_SkipMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipPartitionSet(kStyle66, BB_SCHEME_CTOR_ARGS) {}

BadBlockMgr* BBMgr_SkipMPF::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF>(params); }

BBMgr_SkipMPF::~BBMgr_SkipMPF() { dbgprintf("BBMgr_SkipMPF: dtor\n"); }
