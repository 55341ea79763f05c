// The MTK partitioned layout shared by "MTK File Trans format" and "MTK NAND
// FDM 4.5": up to 16 partitions, code partitions placed past bad blocks from
// physical block 0, and one file-system partition in regions of 256 blocks,
// each region headed by a pattern block.
//
// Generated pages (all others are the image's own):
//   logical block 0, page 0     eight 64-byte boot records; bytes 50 to 61
//                               of each: six LE16 physical blocks of
//                               logical blocks 1 to 6 (0 past partition 1)
//   partition 2's first block   the partition table on its last page, or
//                               (FDM 4.5 with "Feature set" bit 0 clear) the
//                               FOTA control pages 0 to 2
//   a listed partition's first  the LE32 physical blocks of the partition's
//   block                       blocks, a page's worth of entries per page
//   region j's pattern block,   LE32 (bad blocks of the region + 12) at main
//   page 0                      bytes 64 and 320, file-system spare
//
// The file-system table sits in the image behind the code area, the file-
// system blocks and the pattern blocks: one LE32 capacity value per logical
// file-system block, in ascending order; value v goes to the first region
// whose running capacity exceeds v.
//
// Invariants: every map entry is a physical block below the device end or
// MTK_UNMAPPED; no two logical blocks of one socket share a physical block;
// code blocks stay below the file-system area; the per-socket tables are host
// memory, taken at Initialize and released at destruction.
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"
#include "schemes/mtk/MtkRegions.h"
#include "schemes/mtk/MtkSpare.h"

class MtkFileTransScheme : public BBMgr_Qualcomm {
public:
    static constexpr u32 MTK_PARTITIONS = 16;
    static constexpr u32 MTK_REGION_BLOCKS = mtk::kRegionBlocks;
    static constexpr u32 MTK_REGION_CAPACITY = mtk::kRegionCapacity;
    static constexpr u32 MTK_UNMAPPED = mtk::kUnmapped;

    // Which of the two schemes: FDM 4.5 adds the reserved extents ("Max
    // blocks"), the "RESB" marker, spare version 2 and the FOTA control block.
    MtkFileTransScheme(BB_SCHEME_CTOR_PARAMS, const char* file, bool fdm45);

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 block, u32* phys) override;
    u32 NumBlocksProgGet() override;  // device blocks - m_blk_bad_max
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~MtkFileTransScheme() override;

    bool IsPartitionUsed(u32 i) const { return m_start[i] != MTK_UNMAPPED; }

protected:
    // Builds the map of every socket not in the failed mask (those stay
    // unmapped); false when a socket failed and the host would not go on.
    bool MapBlocks(u32 failed);
    // The spare of a generated page in the scheme's layout version.
    void SetSpareAreaValues(const uchar* main, uchar* spare, bool fs, u32 value);

private:
    bool CodeMap(u32 dut);
    bool FileSystemMap(u32 dut);
    void ReadFileSystemTable();
    u32 Phys(u32 dut, u64 logical) const;
    bool IsBad(u32 dut, u32 block) const { return ListedInRange(dut, block, block) != 0; }
    // The first good block at or after from and below end, or MTK_UNMAPPED.
    u32 NextGood(u32 dut, u64 from, u64 end) const;
    bool ListedPartition(u32 i) const;
    const char* Marker(u32 i) const;
    void ReleaseTables();
    void* Take(u32 bytes);

    // Page builders: each fills the socket's buffer (a copy of the image page).
    void BootRecords(u32 dut, uchar* p);
    void PartitionTable(u32 dut, uchar* p, u32 first, u32 countBias, u32 countBytes);
    bool BlockList(u32 dut, uchar* p, u32 block, u32 page);
    void FotaRanges(u32 dut, uchar* p);

    const char* m_file;
    bool m_fdm45;

    u32 m_start[MTK_PARTITIONS];
    u32 m_size[MTK_PARTITIONS];
    u32 m_codeflag[MTK_PARTITIONS];
    u32 m_flag[MTK_PARTITIONS];  // MFlag, or FDM 4.5's MRFlag
    u32 m_max[MTK_PARTITIONS];   // FDM 4.5's "Max blocks"
    u32 m_version;
    u32 m_feature_set;

    u32 m_Codepart_num;  // index of the file-system partition: the code partitions precede it
    u32 m_FS_Start;      // device blocks when there is no file system
    bool m_has_fs;
    u32 m_region_num;
    u32 m_logical_blk_num;

    u32* m_map[BB_NUM_DUTS];
    uchar* m_page[BB_NUM_DUTS];
    u32* m_BadBlksInRegion[BB_NUM_DUTS];
    u32* m_fs_table;  // the image's file-system table, host order
};
