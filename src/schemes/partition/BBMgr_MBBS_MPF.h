// Scheme "Multi bad block scheme multi partition style" (unique id 243): up
// to 16 partitions ("ALG_MBBS: Partition n Start", "... Length", "... Size",
// n = 0 to 15, in blocks) in three consecutive groups that treat bad blocks
// each their own way:
//   group 1 (partitions 0 .. BBS 0)         in place: a bad block is a hole;
//   group 2 (partitions BBS 0 + 1 .. BBS 1) in place by block pairs (Start,
//                                           Start + 1), ...: a pair with a bad
//                                           block is a hole; a last odd block
//                                           stands alone;
//   group 3 (the partitions after)          skip: a partition's data go, in
//                                           order, to its good blocks.
// Logical blocks are device blocks; blocks outside the partitions' data are
// taken out of the host's program selection.
//
// Invariants: a partition in use lies inside the device, holds its data
// (Length <= Size) and lies after the previous partition in use (Initialize
// refuses anything else); a map entry is a good block of its partition's
// range on that socket, or unmapped, and an unmapped socket is never
// written; maps, flags and the mark array live in host memory from the first
// Initialize to the destructor.
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"

class BBMgr_MBBS_MPF : public BBMgr_Qualcomm {
public:
    static constexpr u32 MBBS_MAX_PARTITIONS = 16;
    static constexpr u32 MBBS_UNUSED = 0xFFFFFFFFu;

    explicit BBMgr_MBBS_MPF(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Every StdNand::Initialize: the partitions and group bounds (re-read and
    // checked), the program selection, the maps and flags (taken once), the
    // mark array (taken once, refilled from the features).
    void Initialize() override;
    // The base checks; when they pass, the maps are rebuilt. True when the
    // host refused a socket failure report.
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;  // m_dev_blocks
    // The image page; a socket without a block for it gets nothing.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    int HasSpecialBBmark() override;  // 1
    u16* GetSpecialBBmark() override;
    int BBMDisturbBlankCheck() override;  // 1
    ~BBMgr_MBBS_MPF() override;

    // The three groups on every socket. True when the host refused a
    // failure report.
    bool MapBlocks();
    bool IsPartitionUsed(u32 p) const;

protected:
    // The steps of Initialize, for the schemes built on these partitions.
    // Reads and checks the 16 partitions; the file names the raises.
    void MbbsPartitionsRead(const char* file);
    // Deselects every block outside the data of the partitions in use, then commits.
    void MbbsDeselectBlocksWithoutData();
    void MbbsTablesAllocate(const char* file);
    // Marks the socket's listed bad blocks in its flag array.
    void MbbsFlagsSet(u32 s);

    // In place, partitions first .. last (inclusive, unused ones skipped). A
    // partition without a good block fails the socket and ends the group.
    bool MapBlocks_Branch1(u32 s, u32 first, u32 last);
    // In place by pairs, partitions first .. last; a partition without a good
    // pair fails the socket and ends the group.
    bool MapBlocks_Branch2(u32 s, u32 first, u32 last);
    // Skip, partitions first .. 15; a partition short of good blocks fails the
    // socket and is mapped all the same. file names the assertions.
    bool MapBlocks_Branch3(u32 s, u32 first, const char* file);
    // The shortfall line and socket failure; false when the host refused.
    bool PartitionShort(u32 s, u32 p);

    u32 m_part_start[MBBS_MAX_PARTITIONS];   // MBBS_UNUSED: not in use
    u32 m_part_end[MBBS_MAX_PARTITIONS];     // Start + Size - 1
    u32 m_part_length[MBBS_MAX_PARTITIONS];
    u32 m_part_size[MBBS_MAX_PARTITIONS];
    u32 m_bbs[2];                            // last partition of group 1 and of group 2
    u32 m_gap[MBBS_MAX_PARTITIONS];          // blocks deselected after each partition's data
    uchar* m_bad_flag_p[BB_NUM_DUTS];        // m_dev_blocks bytes each, 1 = listed bad
    u32* m_block_map_p[BB_NUM_DUTS];         // m_dev_blocks entries each
    u16* m_special_bbmark_p;                 // SpecialBBMarkArray, one entry per spare word + end code

private:
    void MbbsSpecialBBMarkBuild();
};
