// Scheme "Multi bad block scheme multi partition style" (unique id 243).

#include "schemes/partition/BBMgr_MBBS_MPF.h"

#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Maps the partitions of a device onto its blocks, socket by socket, treating bad blocks in one of
// three ways that the partition's index selects. Initialize reads and checks the layout, narrows
// the program selection to blocks with data and takes host memory for maps, flags and marks. Once
// the bad block lists are in, BadBlocksReadNotify runs MapBlocks, which rebuilds flags and maps
// from nothing. BlockNumTranslate and PageDataGet then read those maps. Initialize has to come
// first, because MapBlocks passes over a socket that has no tables yet.
const char* const kFile = "BBMgr_MBBS_MPF";

// Lines the host shows for the raises of these partitions.
enum : u16 {
    LINE_SIZE_SMALL = 118,
    LINE_OVERLAP = 123,
    LINE_PAST_DEVICE = 126,
    LINE_ALLOC = 160,
    LINE_MARK_ARRAY = 185,
    LINE_MARK_WIDTH = 199,
    LINE_ASSERT_END = 312,
    LINE_ASSERT_START = 313,
};


}  // namespace

BB_SCHEME_REGISTRATION("Multi bad block scheme multi partition style", kFile, 243, BBMgr_MBBS_MPF::Construct);

BBMgr_MBBS_MPF::BBMgr_MBBS_MPF(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_bbs{0, 1},
      m_gap{},
      m_bad_flag_p{},
      m_block_map_p{},
      m_special_bbmark_p(nullptr) {
    // Zero is a valid Start, so the zero fill of the initializer list would make all partitions
    // look used; all ones marks them unused until Initialize has read a layout.
    for (u32 p = 0; p < MBBS_MAX_PARTITIONS; ++p)
        m_part_start[p] = m_part_end[p] = m_part_length[p] = m_part_size[p] = MBBS_UNUSED;
}

BadBlockMgr* BBMgr_MBBS_MPF::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MBBS_MPF>(params); }

BBMgr_MBBS_MPF::~BBMgr_MBBS_MPF() {
    dbgprintf("BBMgr_MBBS_MPF: dtor\n");
    partmap::MapsFree(m_flashapi_p, m_block_map_p);
    // An array is still null where Initialize has not run or did not get its memory, hence the
    // test before each MemFree.
    for (uchar*& f : m_bad_flag_p) {
        if (f) m_flashapi_p->MemFree(f);
        f = nullptr;
    }
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

// The range test comes first so that a larger p does not index past the array. Start alone
// decides, since MbbsPartitionsRead fills or clears all four fields together.
bool BBMgr_MBBS_MPF::IsPartitionUsed(u32 p) const { return p < MBBS_MAX_PARTITIONS && m_part_start[p] != MBBS_UNUSED; }

void BBMgr_MBBS_MPF::Initialize() {
    // The call names BadBlockMgr, so an Initialize of a class in between is not run.
    BadBlockMgr::Initialize();
    MbbsPartitionsRead(kFile);
    for (u32 k = 0; k < 2; ++k) {
        char name[40];
        std::snprintf(name, sizeof name, "ALG_MBBS: BBS %u partition", k);
        // The default is k itself: without these features group 1 is partition 0, group 2 is
        // partition 1 and group 3 starts at partition 2.
        m_bbs[k] = SFValueGetOr(name, k);
    }
    MbbsDeselectBlocksWithoutData();
    MbbsTablesAllocate(kFile);
    MbbsSpecialBBMarkBuild();
}

void BBMgr_MBBS_MPF::MbbsPartitionsRead(const char* file) {
    // Until the new layout has passed its checks, no partition is used.
    for (u32 p = 0; p < MBBS_MAX_PARTITIONS; ++p)
        m_part_start[p] = m_part_end[p] = m_part_length[p] = m_part_size[p] = MBBS_UNUSED;
    u32 start[MBBS_MAX_PARTITIONS], length[MBBS_MAX_PARTITIONS], size[MBBS_MAX_PARTITIONS];
    bool used[MBBS_MAX_PARTITIONS];
    for (u32 p = 0; p < MBBS_MAX_PARTITIONS; ++p) {
        char name[48];
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Start", p);
        bool present = m_flashapi_p->SFValueGet(name, &start[p]);
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Length", p);
        // The call stands left of && so that the value is fetched even when an earlier one was
        // absent. A partition counts as used only when all three values are present and Start is
        // not all ones.
        present = m_flashapi_p->SFValueGet(name, &length[p]) && present;
        std::snprintf(name, sizeof name, "ALG_MBBS: Partition %u Size", p);
        present = m_flashapi_p->SFValueGet(name, &size[p]) && present;
        used[p] = present && start[p] != MBBS_UNUSED;
    }
    bool havePrev = false;
    u64 prevEnd = 0;  // previous partition in use: Start + Size
    for (u32 p = 0; p < MBBS_MAX_PARTITIONS; ++p) {
        if (!used[p]) continue;
        if (size[p] < length[p]) Raise(ERR_ALG_SETUP, LINE_SIZE_SMALL, file, "Partition size too small for data.");
        // From the third partition on. Partitions 0 and 1 may share blocks:
        // the first is mapped in place and the second in place or from its
        // Start upward, so no two logical blocks meet on one device block.
        if (p >= 2 && havePrev && start[p] < prevEnd) Raise(ERR_ALG_SETUP, LINE_OVERLAP, file, "Partition overlap.");
        // Summed in 64 bits so that large values cannot wrap past the device check: Start
        // 0xFFFFFFF0 with Size 0x20 gives 0x100000010 and is refused, where 32 bits would give
        // 0x10.
        prevEnd = u64(start[p]) + size[p];
        if (prevEnd > m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_PAST_DEVICE, file, "Partition End Address exceeds device size.");
        havePrev = true;
    }
    for (u32 p = 0; p < MBBS_MAX_PARTITIONS; ++p) {
        if (!used[p]) continue;
        m_part_start[p] = start[p];
        m_part_length[p] = length[p];
        m_part_size[p] = size[p];
        // End is inclusive: Start 100 with Size 20 gives 119. A Size of 0 puts it one below Start,
        // which is why MapBlocks_Branch3 tests the Size before it counts bad blocks.
        m_part_end[p] = start[p] + size[p] - 1;
    }
}

void BBMgr_MBBS_MPF::MbbsDeselectBlocksWithoutData() {
    // From the device end down: the blocks after each partition's data up to
    // the next partition's Start, and those before the first partition.
    u32 high = m_dev_blocks;  // exclusive
    auto deselect = [this](u32 from, u32 to) {
        // The test compares before it decrements, so the loop covers to - 1 down to from, stops
        // correctly at block 0 and does nothing for an empty range.
        for (u32 b = to; b-- > from;) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    };
    // With 1024 blocks, partition 0 at Start 0 with Length 8 and partition 1 at Start 10 with
    // Length 100, blocks 110 to 1023 go first (gap 914), then 8 and 9 (gap 2). An unused partition
    // leaves high alone, so its space counts towards the next lower partition in use.
    for (u32 p = MBBS_MAX_PARTITIONS; p-- > 0;) {
        m_gap[p] = 0;
        if (!IsPartitionUsed(p)) continue;
        const u32 dataEnd = m_part_start[p] + m_part_length[p];
        m_gap[p] = high - dataEnd;
        deselect(dataEnd, high);
        high = m_part_start[p];
    }
    deselect(0, high);
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_MBBS_MPF::MbbsTablesAllocate(const char* file) {
    if (!partmap::MapsAllocate(m_flashapi_p, m_block_map_p, m_dev_blocks))
        Raise(ERR_ALG_SETUP, LINE_ALLOC, file, "No enough memory for block map");
    for (uchar*& f : m_bad_flag_p) {
        // An array from an earlier Initialize is kept. Old flags in it do no harm, as MbbsFlagsSet
        // clears it before every fill.
        if (f) continue;
        f = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_dev_blocks));
        if (!f) Raise(ERR_ALG_SETUP, LINE_ALLOC, file, "No enough memory for bad block flags");
        std::memset(f, 0, m_dev_blocks);
    }
}

void BBMgr_MBBS_MPF::MbbsSpecialBBMarkBuild() {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(ERR_ALG_SETUP, LINE_MARK_WIDTH, kFile, "device data width specified niether 16 nor 8!?");
    // One code per spare word, then the end code. Built completely before it
    // is kept, so a refused setting leaves the array as it was.
    const u32 entries = m_spare_size + 1;
    const std::vector<u16> mark = SpecialBBMarkCodes({entries, entries, true}, LINE_MARK_ARRAY, kFile);
    // Taken once and refilled in place afterwards, so a pointer handed out by GetSpecialBBmark
    // keeps its address over a repeated Initialize.
    if (!m_special_bbmark_p) m_special_bbmark_p = SpecialBBMarkAlloc(entries, LINE_MARK_ARRAY, kFile);
    std::copy(mark.begin(), mark.end(), m_special_bbmark_p);
}

bool BBMgr_MBBS_MPF::BadBlocksReadNotify() {
    // When the base already reports true, the maps are left as they were.
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return MapBlocks();
}

// Turns the socket's list into one byte per block, so that the in-place mappings can test a block
// directly. A null list leaves all blocks flagged good, and entries beyond the device are dropped
// because they would write outside the array.
void BBMgr_MBBS_MPF::MbbsFlagsSet(u32 s) {
    uchar* flags = m_bad_flag_p[s];
    if (!flags) return;
    std::memset(flags, 0, m_dev_blocks);
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    for (u32 k = 0; list && k < m_bad_blk_listed[s]; ++k)
        if (list[k].block < m_dev_blocks) flags[list[k].block] = 1;
}

bool BBMgr_MBBS_MPF::MapBlocks() {
    // The groups as their bounds give them, whatever the bounds' values.
    const u32 last1 = std::min(m_bbs[0], MBBS_MAX_PARTITIONS - 1);
    // Keeps the groups in order when the bounds are not: BBS 0 = 5 with BBS 1 = 3 gives last1 =
    // last2 = 5, so group 2 (6 to 5) is empty and group 3 starts at 6. A BBS 0 of 15 or more puts
    // all partitions in group 1.
    const u32 last2 = std::max(last1, std::min(m_bbs[1], MBBS_MAX_PARTITIONS - 1));
    bool refused = false;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!m_block_map_p[s] || !m_bad_flag_p[s]) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) m_block_map_p[s][b] = partmap::PM_NO_BLOCK;
        MbbsFlagsSet(s);
        // The call stands left of || so that a refusal in one group or socket does not keep the
        // others from being mapped.
        refused = MapBlocks_Branch1(s, 0, last1) || refused;
        refused = MapBlocks_Branch2(s, last1 + 1, last2) || refused;
        refused = MapBlocks_Branch3(s, last2 + 1, kFile) || refused;
    }
    return refused;
}

// Hands on the result of SocketFail, where false means refused; the callers negate it, because
// their own true means refused.
bool BBMgr_MBBS_MPF::PartitionShort(u32 s, u32 p) {
    char msg[64];
    std::snprintf(msg, sizeof msg, "Not enough blocks in partition %u on SKT %u \n", p, SocketNumChange(s + 1));
    return SocketFail(s, msg);
}

bool BBMgr_MBBS_MPF::MapBlocks_Branch1(u32 s, u32 first, u32 last) {
    u32* map = m_block_map_p[s];
    const uchar* bad = m_bad_flag_p[s];
    for (u32 p = first; p <= last && p < MBBS_MAX_PARTITIONS; ++p) {
        if (!IsPartitionUsed(p)) continue;
        u32 good = 0;
        // Runs over the whole Size, not just the Length, so good blocks behind the data are mapped
        // too.
        for (u64 b = m_part_start[p]; b < u64(m_part_start[p]) + m_part_size[p]; ++b) {
            if (bad[b]) continue;
            map[b] = u32(b);
            ++good;
        }
        if (good == 0) return !PartitionShort(s, p);
    }
    return false;
}

bool BBMgr_MBBS_MPF::MapBlocks_Branch2(u32 s, u32 first, u32 last) {
    u32* map = m_block_map_p[s];
    const uchar* bad = m_bad_flag_p[s];
    for (u32 p = first; p <= last && p < MBBS_MAX_PARTITIONS; ++p) {
        if (!IsPartitionUsed(p)) continue;
        const u64 end = u64(m_part_start[p]) + m_part_size[p];  // exclusive
        u32 good = 0;
        // Pairs count from Start, not from even block numbers. Start 10 with Size 5 gives (10,
        // 11), (12, 13) and 14 alone; if 13 is bad, 12 stays unmapped as well although it is good.
        for (u64 b = m_part_start[p]; b < end; b += 2) {
            // A last odd block is a pair of its own; the block after it
            // belongs to the next partition.
            const bool two = b + 1 < end;
            if (bad[b] || (two && bad[b + 1])) continue;
            map[b] = u32(b);
            if (two) map[b + 1] = u32(b + 1);
            ++good;
        }
        if (good == 0) return !PartitionShort(s, p);
    }
    return false;
}

bool BBMgr_MBBS_MPF::MapBlocks_Branch3(u32 s, u32 first, const char* file) {
    u32* map = m_block_map_p[s];
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const u32 listed = list ? m_bad_blk_listed[s] : 0;
    bool refused = false;
    for (u32 p = first; p < MBBS_MAX_PARTITIONS; ++p) {
        if (!IsPartitionUsed(p)) continue;
        const u32 start = m_part_start[p];
        const u32 end = m_part_end[p];
        const u32 bad = m_part_size[p] ? partmap::BadInRange(list, listed, start, end) : 0;
        // Size - Length is the number of bad blocks the partition can absorb; it cannot wrap,
        // since MbbsPartitionsRead refuses Size < Length. With Size 20 and Length 18, two bad
        // blocks pass and a third reports the socket.
        if (m_part_size[p] - m_part_length[p] < bad && !PartitionShort(s, p)) refused = true;
        if (end >= m_dev_blocks) Raise(ERR_ASSERT, LINE_ASSERT_END, file, "assert failed: endPart<m_dev_blocks");
        if (s32(start) < 0) Raise(ERR_ASSERT, LINE_ASSERT_START, file, "assert failed: logBlock>=0");
        // The k-th logical block to the k-th good block; what does not fit
        // in the partition stays unmapped.
        partmap::MapPartition(map, list, listed, {start, end, 0, false});
    }
    return refused;
}

void BBMgr_MBBS_MPF::BlockNumTranslate(u32 logical, u32* phys) {
    // A number beyond the device would index past the maps, so it is answered with no block on
    // each socket.
    if (logical >= m_dev_blocks) {
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = partmap::PM_NO_BLOCK;
        return;
    }
    partmap::Translate(m_block_map_p, logical, phys);
}

u32 BBMgr_MBBS_MPF::NumBlocksProgGet() { return m_dev_blocks; }

void BBMgr_MBBS_MPF::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                 ImagePageInfo& info) {
    // The base call comes first, because the drop works on the data pointers and mode it leaves
    // behind.
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
}

int BBMgr_MBBS_MPF::HasSpecialBBmark() { return 1; }

// Null before the first Initialize. The array still belongs to this object, whose destructor frees
// it.
u16* BBMgr_MBBS_MPF::GetSpecialBBmark() { return m_special_bbmark_p; }

int BBMgr_MBBS_MPF::BBMDisturbBlankCheck() { return 1; }
