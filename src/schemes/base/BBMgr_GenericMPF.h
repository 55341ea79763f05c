// Scheme "Generic Multiple Partition": the 16 partitions of the
// multiple-partition base ("QMP Partition 1 Start" to "QMP Partition 16
// Length", by block number), with a program selection of its own: every block
// is cleared from it and the data blocks of each partition are selected,
// whatever the host had selected. Base of "X-Loader Skip" and "NFC MPF".
//
// Partition n (0 to 15) is the user's partition N = n + 1; it is in use when
// its Start is not -1. Logical block L carries image block L; on every socket
// the data of a partition go, in order, to the good blocks of its range.
//
// Invariants: the partitions in use lie inside the device, ascending and
// disjoint, with Length not above their size (Initialize refuses anything
// else); a map entry is a good block of its partition's range on that socket,
// or unmapped; maps and the mark array live in host memory from the first
// Initialize to the destructor.
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"

class BBMgr_GenericMPF : public BBMgr_Qualcomm {
public:
    static constexpr u32 GMP_MAX_PARTITIONS = 16;

    explicit BBMgr_GenericMPF(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Every StdNand::Initialize: the partitions (re-read and checked), the
    // program selection, the maps (taken once) and, at the first call, the
    // fixed mark array.
    void Initialize() override;
    // phys[s] = socket s's map entry of the logical block.
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;  // m_dev_blocks
    // The image page; a socket that has no block for the logical block gets
    // nothing written.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    // The base checks; when they pass, the maps are rebuilt. True when the
    // host refused a socket failure report.
    bool BadBlocksReadNotify() override;
    // The marks at spare positions 0 and 5, for pages of at most 512 words;
    // larger pages keep the algorithm's own mark check.
    int HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override;
    ~BBMgr_GenericMPF() override;

    // Builds the four maps and bad counts from the bad block lists. A socket
    // whose good blocks in a partition do not hold its data is failed; the
    // data that do not fit stay unmapped. True when the host refused such a
    // failure report.
    bool MapBlocks();
    bool IsPartitionUsed(u32 n) const;

protected:
    s32 m_part_start[GMP_MAX_PARTITIONS];   // -1: not in use
    s32 m_part_end[GMP_MAX_PARTITIONS];     // -1: not in use
    u32 m_part_length[GMP_MAX_PARTITIONS];  // image blocks of data
    u32 m_part_size[GMP_MAX_PARTITIONS];    // End - Start + 1
    u32 m_part_bad_count[BB_NUM_DUTS][GMP_MAX_PARTITIONS];
    u32* m_block_map_p[BB_NUM_DUTS];  // m_dev_blocks entries each
    u16* m_special_bbmark_p;          // SpecialBBMarkArray

private:
    void GmpPartitionsRead();
    void GmpProgramSelectionSet();
    void GmpSpecialBBMarkBuild();
};
