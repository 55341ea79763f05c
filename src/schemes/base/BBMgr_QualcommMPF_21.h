// Scheme "Qualcomm Multiple Partition v2.1": the partition set of the
// multiple-partition base with a partition count of its own ("QMP Max
// Partitions"), partitions numbered from 0 in their feature names ("QMP
// Partition 0 Start", ...), and an image that may begin with a header of d
// whole blocks ("QMP Data Offset", in bus words with spare areas) that is
// never programmed.
//
// Logical block L carries image block L, header blocks included, so the data
// of partition j are the image blocks Start + d to Start + d + Length - 1;
// on every socket they land on the good blocks of the partition's range from
// Start upward. The first d entries of a range carry no data and point d
// blocks lower.
//
// Invariants: the partitions in use lie inside the device, ascending and
// disjoint, each holding Length + d blocks (Initialize refuses anything
// else); only blocks of a partition's data keep the host's program
// selection; maps and the mark array live in host memory from the first
// Initialize to the destructor.
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"

#include <vector>

class BBMgr_QualcommMPF_21 : public BBMgr_Qualcomm {
public:
    explicit BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Every StdNand::Initialize: the partition count, the data offset and the
    // partitions (re-read and checked), the program selection, the maps
    // (taken once) and, at the first call, the mark array.
    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;  // m_dev_blocks
    // The image page; a socket that has no block for the logical block gets
    // nothing written.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override;  // 1
    u16* GetSpecialBBmark() override;
    ~BBMgr_QualcommMPF_21() override;

    // Builds the four maps and bad counts from the bad block lists; a socket
    // whose good blocks in a partition do not hold its data is failed. True
    // when the host refused such a failure report.
    bool MapBlocks();
    bool IsPartitionUsed(u32 n) const;

protected:
    u32 m_num_partitions;           // P
    u32 m_data_offset;              // bus words, spare areas included
    u32 m_data_offset_blocks;       // d
    std::vector<s32> m_part_start;  // -1: not in use
    std::vector<s32> m_part_end;
    std::vector<u32> m_part_length;
    std::vector<u32> m_part_size;
    std::vector<u32> m_part_bad_count[BB_NUM_DUTS];
    u32* m_block_map_p[BB_NUM_DUTS];
    u16* m_special_bbmark_p;

private:
    void Qmp21ProgramSelectionSet();
    void Qmp21SpecialBBMarkBuild();
};
