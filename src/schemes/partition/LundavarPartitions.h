// The 256-partition schemes "BBM_Lundavar" and "BBM_Lundavar_UBI": the image
// laid out in up to 256 partitions that the user places by block number
// ("QMP Partition N Start", "... End", "... Length", N = 1 to 256). On every
// socket the data of a partition go, in order, to the good blocks of its
// range; the blocks without data (before partition 1, between a partition's
// data and the next partition, after the last partition's data) are taken out
// of the host's program selection, partition by partition from the last down,
// with one commit per partition.
//
// A socket whose partition holds more bad blocks than the partition's
// reserve is failed, except for the partitions that start at or above a
// boundary block (the UBI scheme's "MTD1 Start block"): those hold a flash
// file system that copes with bad blocks itself, so the data that no longer
// fit are simply not written on that socket.
//
// One class does the work; each scheme hands it a constant record of its
// file, lines and the few things that differ.
//
// Invariants: the partitions in use are partitions 1 to k (k at least 1),
// ascending and disjoint, inside the device, each with Length not above its
// size (Initialize refuses anything else, and until a layout has passed no
// partition is in use), so no block count of the deselection wraps; a map
// entry is a good block of its partition's range on that socket, or
// LUN_NO_BLOCK, and a socket without a block gets no page data; the tables of
// the partitions live on the heap, maps and the mark array in host memory,
// from the first Initialize to the destructor.
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"

#include <vector>

class BBMgr_LundavarPartitions : public BBMgr_Qualcomm {
public:
    static constexpr u32 LUN_MAX_PARTITIONS = 256;
    static constexpr u32 LUN_NO_BLOCK = 0xFFFFFFFFu;

    // What sets a scheme apart.
    struct Style {
        const char* file;  // the scheme's source file name, in its raises
        u16 line_start, line_end, line_length;  // the three partition feature reads
        u16 line_end_past_device;
        u16 line_layout;
        u16 line_no_memory;
        u16 line_page_size;
        u16 line_mark_setting;
        u16 line_width;
        u16 line_translate;
        u16 line_assert_end, line_assert_start;
        bool mark_8192;  // an 8192-byte main area takes a mark array too
        bool trace;      // debug-console lines of the deselection and of data left unmapped
    };

    BBMgr_LundavarPartitions(const Style& style, BB_SCHEME_CTOR_PARAMS);

    // Every StdNand::Initialize: the partitions (re-read and checked), the
    // deselection of blocks without data, the maps (taken once) and, at the
    // first call, the mark array of one entry per spare byte.
    void Initialize() override;
    // phys[s] = socket s's map entry of the logical block.
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;  // m_dev_blocks
    // The image page, one buffer for all sockets; a socket without a block
    // for the logical block gets nothing.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    // The base checks; when they pass, the maps are rebuilt. The base's result.
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override;  // 1 once the array exists
    u16* GetSpecialBBmark() override;
    ~BBMgr_LundavarPartitions() override;

    // Builds the four maps and bad counts from the bad block lists.
    void MapBlocks();
    bool IsPartitionUsed(u32 n) const;

protected:
    const Style& m_style;
    std::vector<u32> m_part_start;  // LUN_NO_BLOCK: not in use
    std::vector<u32> m_part_end;
    std::vector<u32> m_part_length;  // image blocks of data
    std::vector<u32> m_part_size;    // End - Start + 1
    std::vector<u32> m_part_bad_count[BB_NUM_DUTS];
    u32* m_block_map_p[BB_NUM_DUTS];  // m_dev_blocks entries each
    u16* m_special_bbmark_p;
    // Partitions that start at or above this block never fail a socket.
    u32 m_shortfall_end;

private:
    struct Layout {
        std::vector<u32> start, end, length;
    };
    void PartitionsRead(Layout& layout);
    void PartitionsCheck(const Layout& layout);
    void DeselectBlocksWithoutData();
    void SpecialBBMarkBuild();
    void TraceUnmapped(u32 s, u32 n, u32 mapped);
};
