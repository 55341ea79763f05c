// The multiple-partition clone family: schemes that lay the image out in at
// most 16 partitions given by block number ("<prefix> 1 Start", "... End",
// "... Length" up to partition 16), map each partition's data on every socket
// to the good blocks of its range, take the blocks without data out of the
// host's program selection and fail a socket whose partition holds more bad
// blocks than its reserve.
//
// One class, BBMgr_MPFClone, does the work; each registered scheme is a thin
// class that hands it a constant MPFCloneStyle record of how it differs:
//   217 BBMgr_Skip_MPF_OMAP    mark array sized by the page (16, 64, 224 entries)
//   105 BBMgr_Marvell          fixed 9-entry mark array; no tail rule, no commits
//   136 BBMgr_InfinionMPF      "IMP Partition" features; fixed 55-entry array,
//                              offered for pages above 512 words only
//   153 BBMgr_SkipMPF_MLC      64-entry array; erased pages not programmed
//   190 BBMgr_BelvaroMPF       64-entry array
//   221 BBMgr_BelvaroMPF_V2    64-entry array; a valid page count ends the last
//                              data block of partitions 5 on
//   283 MarvellMPF             "MMP Partition" features; fixed 225-entry array
//   154 BBMgr_TrevanoHDRMPF    one mark entry per spare byte
//   86  BBMgr_QX470_Broadcom   partitions in the exclusive-or window; no array
//
// The exclusive-or window (86): a device byte address d lies in the window at
// (d ^ 0x1FC00000) - m_dwStartOffset, so partitions, logical blocks and the
// blocks taken out of the program selection are window block numbers; each
// socket's bad blocks are turned into window numbers (and sorted) before the
// mapping, and each mapped window block back into a device block. On this
// device (blocks of 128 KiB, 256 MiB) both directions are block ^ 0x7E0.
//
// Invariants: the partitions in use are partitions 1 to k (k at least 1),
// ascending, their data inside the device and each after the previous one's,
// their ranges disjoint (Initialize refuses anything else, and until a layout
// has passed no partition is in use); a Length may exceed the Size and a
// Start the End, and an End at the device end or -1 stops the mapping at its
// assertion; a map entry is a good block of its partition's range
// on that socket (through the window for 86), or MPF_NO_BLOCK, and a socket
// without a block for a logical block gets no page data; maps, window lists
// and the mark array live in host memory from the first Initialize to the
// destructor.
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"

// The fixed special mark array of a member: entries in all, and per bus width
// the positions that hold a mark code and the position of the end code.
struct MPFFixedMarks {
    struct Width {
        u32 end;    // position of the end code
        u16 code;   // the code at every listed position
        u32 count;  // positions listed
        u32 positions[3];
    };
    u32 entries;
    Width x8;
    Width x16;
};

// What sets a member of the clone family apart.
struct MPFCloneStyle {
    enum Gaps : u8 {
        GAPS_STANDARD,  // the tail after partition 16's data too; one commit per partition slot
        GAPS_NO_TAIL_NO_COMMIT,
    };
    enum Marks : u8 {
        MARKS_NONE,
        MARKS_BY_PAGE,      // 16, 64 or 224 entries for 512, 2048, 4096-byte pages
        MARKS_SPARE_BYTES,  // one per spare byte, for 512, 2048, 4096-byte pages
        MARKS_64,           // 64 entries whatever the page
        MARKS_FIXED,        // the member's fixed array, no feature read
    };
    enum Numbering : u8 {
        NUMBER_DEVICE,      // partitions in device block numbers
        NUMBER_XOR_WINDOW,  // partitions in exclusive-or window block numbers
    };
    struct FeatureLines {
        u16 start, end, length;
    };

    const char* file;       // the scheme's source file name, in its raises
    const char* prefix;     // "QMP Partition", "MMP Partition", "IMP Partition"
    bool shortfall_on_dut;  // the shortfall line names "DUT<n>" rather than "SKT <n>"
    FeatureLines line_feature;
    u16 line_end_past_device;
    u16 line_width = 0;  // the bus-width error of the mark array
    u16 line_assert_end;
    u16 line_assert_start;
    Gaps gaps;
    Marks marks;
    const MPFFixedMarks* fixed = nullptr;  // MARKS_FIXED only
    u32 mark_min_page_words = 0;           // the array is offered only for pages above this many words
    Numbering numbering = NUMBER_DEVICE;
    bool valid_page_counts = false;  // "QMP Partition %d validpagecnt" ends partitions 5 on early
    u16 line_valid_page_count = 0;
    u16 line_page_range = 0;  // range errors of the member's own paging (valid_page_counts)
    u16 line_page_window = 0;
    bool skip_erased_pages = false;  // all-0xFF pages are not programmed during a program operation
};

class BBMgr_MPFClone : public BBMgr_Qualcomm {
public:
    static constexpr u32 MPF_MAX_PARTITIONS = 16;
    static constexpr u32 MPF_NO_BLOCK = 0xFFFFFFFFu;

    BBMgr_MPFClone(const MPFCloneStyle& style, BB_SCHEME_CTOR_PARAMS);

    // Every StdNand::Initialize: the partitions (re-read and checked), the
    // valid page counts (221), the window (86), the deselection of blocks
    // without data, the maps and window lists (taken once) and, at the first
    // call, the mark array.
    void Initialize() override;
    // phys[s] = socket s's map entry of the logical block.
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;  // m_dev_blocks
    // The image page of the logical block, one buffer for all sockets; 221
    // drops the pages past a partition's valid page count, 153 the erased
    // pages of a program operation; a socket without a block gets nothing.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    // The base checks; when they pass, the bad blocks in window numbers (86)
    // and the maps are rebuilt. The base's result.
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override;
    ~BBMgr_MPFClone() override;

    // Builds the four maps and bad counts from the bad block lists; a socket
    // with more bad blocks in a partition than its reserve is failed. A
    // partition's last logical blocks run on past its End onto blocks that no
    // partition holds, inside the device; those that would meet another
    // partition stay unmapped.
    void MapBlocks();
    bool IsPartitionUsed(u32 n) const;

protected:
    // Told, for every logical block of a partition in use, the device block
    // the partition rule gives it on socket s (the k-th good block from
    // Start, wherever it lies, even where the map leaves the block unmapped).
    virtual void PartRuleNote(u32 s, u32 logical, u32 block) {}

    const MPFCloneStyle& m_style;

    u32 m_part_start[MPF_MAX_PARTITIONS];  // 0xFFFFFFFF: not in use
    u32 m_part_end[MPF_MAX_PARTITIONS];
    u32 m_part_length[MPF_MAX_PARTITIONS];  // image blocks of data
    u32 m_part_size[MPF_MAX_PARTITIONS];    // End - Start + 1
    u32 m_part_bad_count[BB_NUM_DUTS][MPF_MAX_PARTITIONS];
    u16* m_special_bbmark_p;
    u32* m_block_map_p[BB_NUM_DUTS];  // m_dev_blocks entries each
    // 221: pages of data in the whole partition, and how many partitions
    // from partition 1 on are in use.
    u32 m_valid_page_count[MPF_MAX_PARTITIONS];
    u32 m_used_run;
    // 86: each socket's bad blocks in window numbers, ascending.
    u32* m_window_bad_p[BB_NUM_DUTS];
    u32 m_window_bad_entries;  // entries taken for each list
    u32 m_window_bad_listed[BB_NUM_DUTS];
    u32 m_dwStartOffset;

private:
    struct Layout {
        u32 start[MPF_MAX_PARTITIONS];
        u32 end[MPF_MAX_PARTITIONS];
        u32 length[MPF_MAX_PARTITIONS];
    };
    // True when a partition in use holds the block (partition numbering).
    bool InPartition(u32 block) const;
    void PartitionsRead(Layout& layout);
    void PartitionsCheck(const Layout& layout);
    void ValidPageCountsRead(const Layout& layout);
    void WindowSet(const Layout& layout);
    void DeselectBlocksWithoutData();
    void Deselect(u32 upper, u32 count);
    void TablesAllocate();
    void SpecialBBMarkBuild();
    void WindowListsBuild();
    bool PastValidPageCount(u32 block, u32 page) const;
    bool ErasedPage(const uchar* page) const;
    u32 BlockBytes() const { return m_page_size * m_dev_word_size * m_pages_per_block; }
};
