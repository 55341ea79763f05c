// Scheme "MPF IECC" (unique id 257), and the base of "MPF - Davinci": up to
// 16 partitions ("QMP Partition N Start", "... End", "... Length", N = 1 to
// 16) whose data blocks alone are selected for programming, laid on every
// socket onto the good blocks of each partition's range, with every block
// outside the partitions translated to itself.
//
// "MPF IECC" also tells the algorithm, block by block, whether the devices'
// on-die ECC engine is to run: off below "Internal ECC Starting Block #", on
// from there up (every block when the feature is absent).
//
// The mark scan is the algorithm's own: the schemes have no bad block table
// to read back, so they do not ask for the table style (a table style
// without a table would fail every socket at each power-up).
//
// Invariants: the partitions in use are partitions 1 to k, ascending and
// disjoint, inside the device, each with Length not above its size
// (Initialize refuses anything else, and until a layout has passed no
// partition is in use); outside the partitions a map entry is the block
// itself, inside it is a good block of the partition's range on that socket
// (or, for the partitions that keep their bad blocks in place, the block
// itself) or NO_BLOCK, and a socket without a block gets no page data; maps
// and the mark array live in host memory from the first Initialize to the
// destructor.
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"

class BBMgr_MPF_IECC : public BBMgr_Qualcomm {
public:
    static constexpr u32 IECC_MAX_PARTITIONS = 16;
    static constexpr u32 NO_BLOCK = 0xFFFFFFFFu;

    // What sets a scheme of this layout apart.
    struct Style {
        const char* file;               // the scheme's source file name, in its raises
        const char* built_on;           // event-log format: date, time, boundary, debug level
        const char* boundary_feature;   // the block boundary of the scheme (default 0)
        u32 in_place_partitions;        // leading partitions that keep their bad blocks in place
        bool mapped_to_itself_not_used;  // PrintMappedBlocks: "Not used" for a block mapped to itself
    };

    explicit BBMgr_MPF_IECC(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Every StdNand::Initialize: the boundary and debug level, the partitions
    // (re-read and checked), the program selection, the maps (taken once)
    // and, at the first call, the 64-entry mark array.
    void Initialize() override;
    // Block past the device: ERR_ALG_STATE "Wrong Block # Passed In".
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;  // m_dev_blocks
    // The image page, one buffer for all sockets; a socket without a block
    // for the logical block gets nothing.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    // The base checks; when they pass, the maps are rebuilt and the partition
    // table and the moved bad blocks are posted to the event log. The base's
    // result.
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override;  // 1
    u16* GetSpecialBBmark() override;
    // The last four blocks, page 0, for table indexes 0 to 3.
    int BB_TableQueryPage(int i, int& block, int& page) override;
    // 0 (all off) below the boundary, 15 (all on) from it up.
    int QueryExpOnChipECCState(int block) override;
    ~BBMgr_MPF_IECC() override;

    void MapBlocks();
    // Socket s's rows of the partition table: the header with partition 0,
    // then partition n if it is in use.
    void PrintPartitionTable(u32 s, u32 n);
    // Where socket s's listed bad blocks, as logical blocks, went.
    void PrintMappedBlocks(u32 s);
    bool IsPartitionUsed(u32 n) const;

protected:
    BBMgr_MPF_IECC(const Style& style, BB_SCHEME_CTOR_PARAMS);
    // Whether block is in socket s's bad block list.
    bool ListedBad(u32 s, u32 block) const;

    const Style& m_style;
    u32 m_part_start[IECC_MAX_PARTITIONS];  // NO_BLOCK: not in use
    u32 m_part_end[IECC_MAX_PARTITIONS];
    u32 m_part_length[IECC_MAX_PARTITIONS];  // image blocks of data
    u32 m_part_size[IECC_MAX_PARTITIONS];    // End - Start + 1
    s32 m_last_used_partition;               // 1 + the last partition in use, 0 when none
    u32 m_boundary;                          // "Internal ECC Starting Block #" or "Kernel Block #"
    u32 m_debug_level;                       // "Debug Messages in Eventlog"
    u32 m_part_bad_count[BB_NUM_DUTS][IECC_MAX_PARTITIONS];
    u32* m_block_map_p[BB_NUM_DUTS];  // m_dev_blocks entries each
    u16* m_special_bbmark_p;

private:
    struct Layout {
        u32 start[IECC_MAX_PARTITIONS];
        u32 end[IECC_MAX_PARTITIONS];
        u32 length[IECC_MAX_PARTITIONS];
    };
    void PartitionsRead(Layout& layout);
    void ProgramSelectionSet();
    void SpecialBBMarkBuild();
};
