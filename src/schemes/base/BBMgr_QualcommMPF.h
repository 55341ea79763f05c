// Scheme "Qualcomm Multiple Partition style": the image laid out in at most 16
// partitions that the user places by block number, and the base of the
// multiple-partition families.
//
// The partition set (QmpPartitionSet): partition n (0 to 15, the user's
// partition N = n + 1, features "QMP Partition N Start", "... End",
// "... Length") reserves device blocks Start to End and carries Length image
// blocks of data; logical block L carries image block L. On every socket the
// data blocks of a partition go, in order, to the good blocks of its range, so
// a bad block pushes the rest of that partition's data one block on and never
// into the next partition. Blocks without data (before partition 1, between a
// partition's data and the next partition, after the last partition's data)
// are taken out of the host's program selection.
//
// Invariants: the used partitions are 1 to k (k at least 1), ascending, with
// disjoint ranges inside the device and Length not above Size (Initialize
// refuses anything else); a map entry is a block of its partition's range on
// that socket, or QMP_NO_BLOCK; maps and the mark array live in host memory
// from the first Initialize to the destructor.
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"

class BBMgr_QualcommMPF : public BBMgr_Qualcomm {
public:
    static constexpr u32 QMP_MAX_PARTITIONS = 16;
    static constexpr u32 QMP_NO_BLOCK = 0xFFFFFFFFu;

    explicit BBMgr_QualcommMPF(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Every StdNand::Initialize: the partitions (re-read and checked), the
    // deselection of blocks without data, the maps (taken once), the page
    // size check, and at the first call the special mark array.
    void Initialize() override;
    // phys[s] = socket s's map entry of the logical block.
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;  // m_dev_blocks
    // The base checks; when they pass, the maps are rebuilt. True when the
    // host refused a socket failure report.
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override;  // 1
    u16* GetSpecialBBmark() override;
    ~BBMgr_QualcommMPF() override;

    // Builds the four maps and bad counts from the bad block lists. A socket
    // with more bad blocks in a partition than its reserve is failed; the
    // data that no longer fit get QMP_NO_BLOCK. True when the host refused
    // such a failure report.
    bool MapBlocks();
    bool IsPartitionUsed(u32 n) const;

protected:
    // The steps of Initialize, for schemes that use the partition set.
    void QmpPartitionsRead();
    void QmpPartitionsCheck();
    void QmpDeselectBlocksWithoutData();
    void QmpMapsAllocate();
    void QmpPageSizeCheck();
    void QmpSpecialBBMarkBuild();
    // Deselects blocks high down to low (inclusive) from the program map.
    void QmpDeselect(u32 high, u32 low);
    // First block after partition n's data.
    u32 QmpDataEnd(u32 n) const { return u32(m_part_start[n]) + m_part_length[n]; }

    s32 m_part_start[QMP_MAX_PARTITIONS];   // -1: not in use
    s32 m_part_end[QMP_MAX_PARTITIONS];     // -1: not in use
    u32 m_part_length[QMP_MAX_PARTITIONS];  // image blocks of data
    u32 m_part_size[QMP_MAX_PARTITIONS];    // End - Start + 1
    u32 m_part_bad_count[BB_NUM_DUTS][QMP_MAX_PARTITIONS];
    u32* m_block_map_p[BB_NUM_DUTS];  // m_dev_blocks entries each
    u16* m_special_bbmark_p;          // SpecialBBMarkArray
};
