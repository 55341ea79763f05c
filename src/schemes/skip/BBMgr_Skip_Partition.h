// The "Skip with Partition style" family: partitions that the user gives in
// pages ("SMP Partition Number", "SMP Partition 1 Start", "... End",
// "... Length"), converted to blocks (Start and End rounded down, Length up),
// and laid out on every socket as in the multiple-partition base: the data of
// a partition go, in order, to the good blocks of its range, never into the
// next partition.
//
// One class, BBMgr_SkipPartitionSet, does the work; each registered scheme is
// a thin class that hands it a constant record of how it differs:
//   66  BBMgr_SkipMPF          28 partitions, mark array, only data blocks selected
//   120 BBMgr_SkipMPF_OMAP     16 partitions, every block of partition 1 but its
//                              last carries the image's block 0 (the boot block)
//   149 BBMgr_SkipMPF_No_OMAP  16 partitions, only the reserves after partition 1
//                              deselected
//   215 BBMgr_SkipMPF_V21      as 66, and partitions inside a special range are
//                              laid out in pairs of good blocks
//
// Invariants: every partition up to "SMP Partition Number" is in use; the
// partitions lie inside the device, ascending and disjoint, each holding its
// Length (Initialize refuses anything else); a map entry is a good block of
// its partition's range on that socket, or unmapped, and an unmapped socket
// is never written; maps and the mark array live in host memory from the
// first Initialize to the destructor.
#pragma once

#include "schemes/base/BBMgr_Skip.h"

class BBMgr_SkipPartitionSet : public BBMgr_Skip {
public:
    static constexpr u32 SMP_MAX_PARTITIONS = 28;

    // What sets a member of the family apart.
    struct Style {
        enum Selection : u8 {
            SELECT_DATA_ONLY,         // every block outside a partition's data deselected
            SELECT_OMAP_BOOT,         // partition 1 selected but its last block; reserves after it deselected
            SELECT_RESERVES_AFTER_1,  // only the reserves of partitions 2 on deselected
        };
        const char* file;    // the scheme's source file, for its raises
        u32 max_partitions;  // 28 or 16
        Selection selection;
        bool mark_array;     // a 64-entry SpecialBBMarkArray from the mark features
        bool special_range;  // pairs inside "SWP: Special Range Start/End Block"
    };

    BBMgr_SkipPartitionSet(const Style& style, BB_SCHEME_CTOR_PARAMS);

    // Every StdNand::Initialize: the special range (215), the partitions
    // (re-read, converted and checked), the program selection, the maps
    // (taken once), the mark array (66, 215: first call only) and the copy of
    // the boot block (120).
    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;  // m_dev_blocks
    // The image page (for 120 the boot block's page up to partition 1's End);
    // a socket that has no block for the logical block gets nothing written.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override;
    ~BBMgr_SkipPartitionSet() override;

    // Builds the four maps and bad counts from the bad block lists; a socket
    // whose good blocks (or good pairs) in a partition do not hold its data is
    // failed. True when the host refused such a failure report.
    bool MapBlocks();
    bool IsPartitionUsed(u32 n) const;

protected:
    const Style& m_style;
    u32 m_num_partitions;  // P
    // In blocks after the conversion.
    u32 m_part_start[SMP_MAX_PARTITIONS];
    u32 m_part_end[SMP_MAX_PARTITIONS];
    u32 m_part_length[SMP_MAX_PARTITIONS];
    u32 m_part_size[SMP_MAX_PARTITIONS];
    u32 m_part_bad_count[BB_NUM_DUTS][SMP_MAX_PARTITIONS];
    u32* m_block_map_p[BB_NUM_DUTS];
    u16* m_special_bbmark_p;
    // The boot block copy of 120: the host work space, and the page sizes in
    // bytes (main, spare, raw).
    uchar* m_workspace_p;
    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_raw_bytes;
    // The special range of 215, in blocks.
    u32 m_swp_start;
    u32 m_swp_end;

private:
    void SmpPartitionsRead();
    void SmpSelectDataOnly();
    void SmpSelectOmapBoot();
    void SmpSelectReservesAfterFirst();
    // Deselects blocks high down to low (inclusive); nothing when high < low.
    void SmpDeselect(u64 high, u64 low);
    void SmpSpecialBBMarkBuild();
    void SmpBootBlockCopy();
};

// "Skip with Partition style" (unique id 66).
class BBMgr_SkipMPF : public BBMgr_SkipPartitionSet {
public:
    explicit BBMgr_SkipMPF(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_SkipMPF() override;
};
