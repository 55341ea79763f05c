// Scheme "MTK QPN/JX4/VB8 Style": a MediaTek image of code partitions
// followed by file-system partitions, in one of three layouts ("Feature set"
// bits 0-1):
//   format 3  every code block by skip placement from physical block 0
//   format 2  skip placement up to the first partition from index 2 with a
//             reserved extent ("Max Blks"), then each partition from its
//             origin (the previous one's physical start + its extent, or
//             right after its last block)
//   format 1  as format 2 from index 4, five good blocks left free before
//             partition 3; the file system begins at the first partition
//             with attribute 0x04
// The file system is mapped FMD 4 style (regions of 256 blocks, a pattern
// block each, a capacity table in the image) or, with "FMD Version" 0x500,
// FMD 5 style (region headers in the image, data entries naming physical
// blocks by group, bad ones replaced from the group's reserve and recorded
// in 10-byte remap records).
//
// Invariants: every map entry is a physical block below the device end or
// QPN_UNMAPPED; no two logical blocks of one socket share a physical block;
// everything read from the image is range-checked before it indexes a table;
// the per-socket tables are host memory, taken at Initialize and released at
// destruction (or by the next Initialize).
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"
#include "schemes/mtk/MtkRegions.h"
#include "schemes/mtk/MtkSpare.h"

#include <vector>

class BBMgr_MTK_QPN : public BBMgr_Qualcomm {
public:
    static constexpr u32 QPN_PARTITIONS = 16;
    static constexpr u32 QPN_REGION_BLOCKS = mtk::kRegionBlocks;
    static constexpr u32 QPN_REGION_CAPACITY = mtk::kRegionCapacity;
    static constexpr u32 QPN_UNMAPPED = mtk::kUnmapped;
    static constexpr u32 QPN_FMD5 = 0x500;
    static constexpr u32 QPN_REMAP_RECORD = 10;

    // Partition attribute bits.
    static constexpr u32 ATTR_LIST = 0x01;
    static constexpr u32 ATTR_RESB = 0x02;
    static constexpr u32 ATTR_FS = 0x04;
    static constexpr u32 ATTR_BOOT = 0x08;
    static constexpr u32 ATTR_UIMAGE = 0x10;
    static constexpr u32 ATTR_LIST_PAGE1 = 0x20;
    static constexpr u32 ATTR_ROTATE = 0x40;  // V306: FMD 5 list rotated, listed in format 1
    static constexpr u32 ATTR_BIMAGE = 0x80;  // V306
    static constexpr u32 QPN_EX_HEADER = 128;

    struct RemapBlk {
        u32 log_blk_num;
        u32 mapping_table_size;
    };

    BBMgr_MTK_QPN(BB_SCHEME_CTOR_PARAMS, const char* file = "BBMgr_MTK_QPN");
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_QPN>(params); }

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 block, u32* phys) override;
    u32 NumBlocksProgGet() override;  // device blocks - m_blk_bad_max
    bool BadBlocksReadNotify() override;
    // Boot records, FOTA control pages, block lists, ex-header, pattern and
    // mapping-table pages per socket; everything else is the image page.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                     ImagePageInfo& info) override;
    ~BBMgr_MTK_QPN() override;

    bool IsFmd5() const { return m_fmd_version == QPN_FMD5; }

protected:
    // Each returns false when a socket failed and the host would not go on.
    bool FMD4MapBlocks();
    bool FMD5MapBlocks();
    void MakeFSData();
    // FMD 4 table entry index, the table starting at image byte offset.
    u32 GetPhyBlkForFS(u64 offset, u32 index);
    // FMD 5 block-table entry.
    u32 GetBlkDataInFile(u32 index);

    // The physical block of a logical block on a socket, or QPN_UNMAPPED.
    u32 Phys(u32 dut, u64 logical) const;
    // What the generated pages name for a logical block: the physical block,
    // or with FMD 5 its remap index.
    u32 Field(u32 dut, u64 logical) const;

    // Page builders; the buffer holds the image page, bytes as on the device.
    void MakeBootRecords(uchar* page, int socket);
    void MakeListHeaderPage(uchar* page, int socket);
    void MakeSpacePage(uchar* page, int socket);
    void MakeListPage(uchar* page, int socket);
    void MakeMappingTablePage(uchar* page, int socket, int page_num, uchar region);
    // Fills the per-socket ex-header buffers (format 1).
    void MakeExHeaderPage();
    // Patches a socket's physical blocks into 128 ex-header bytes.
    void PatchExHeader(uchar* header, u32 dut);
    // The 128 ex-header bytes of the image.
    void GetExtBlkData(uchar* buffer);
    // A socket's ex-header: the prepared buffer, or (V306) built now.
    const uchar* ExHeaderOf(u32 dut);
    // Block-list page of a code partition from index first on: false when
    // the page is not one.
    bool BlockList(u32 dut, uchar* p, u32 first, u32 block, u32 page);
    // Bus-word byte order of a page buffer (16-bit bus only).
    void SwapBuff(uchar* buffer, u32 bytes) const;
    void SetSpare(uchar* page, bool fs, u32 value);
    // Format 1: the last code partition carries the U-image (178) / the
    // B-image (V306); the U-image's index (V306), QPN_UNMAPPED when none.
    bool LastIsUImage() const;
    bool LastIsBImage() const;
    u32 UImageIndex() const;
    u32 ListLimit() const;

    // Set by the V306 scheme: the differences of that version.
    bool m_v306 = false;
    u16 m_line_partition_count;
    u16 m_line_start_range;
    u32 m_uimage_index = QPN_UNMAPPED;
    uchar m_ex_scratch[QPN_EX_HEADER] = {};

    const char* m_file;
    u32 m_fmd_version;
    u32 m_ecc_version;
    u32 m_Feature;
    u32 m_format;
    u32 m_map_table_offset;
    u32 m_ex_header0, m_ex_header1, m_ex_addr;
    u32 m_num_partitions;
    u32 m_num_code_partitions;
    u32 m_num_fs_partitions;
    u32 m_start[QPN_PARTITIONS];
    u32 m_size[QPN_PARTITIONS];
    u32 m_attribute[QPN_PARTITIONS];
    u32 m_dwPartitionMaxblocks[QPN_PARTITIONS];
    bool m_has_fs;
    u32 m_FS_Start;
    u32 m_FS_Start_P;
    u32 m_fs_phys_blocks;
    u32 m_region_num;  // FMD 4: physical blocks >> 8; FMD 5: region headers found
    u32 m_logical_blk_num;

    u32* m_map[BB_NUM_DUTS];
    u32* m_remap_idx[BB_NUM_DUTS];     // FMD 5
    uchar* m_remap_rec[BB_NUM_DUTS];   // FMD 5, m_blk_bad_max records
    u32 m_remap_count[BB_NUM_DUTS];    // records in use
    u32* m_BadBlksInRegion[BB_NUM_DUTS];  // FMD 4
    uchar* m_page[BB_NUM_DUTS];
    uchar* m_ex_header[BB_NUM_DUTS];   // format 1, 128 bytes
    uchar* m_pattern_data;             // FMD 4
    RemapBlk* m_logical_remap_blk;     // FMD 5

    // FMD 5 region header, as read from the image.
    struct RegionHeader {
        u32 start;  // first logical block of the region (its header block)
        u32 lead, groups, phys_entries, data_entries, reserve_start, table_size;
    };
    std::vector<RegionHeader> m_regions;

private:
    void ReleaseTables();
    void* Take(u32 bytes, uchar fill);
    uchar ImageByte(u64 offset);
    u32 ImageLE32(u64 offset);
    // Image offset of byte pos of a table held in the main data of
    // consecutive pages from image offset base.
    u64 MainStreamOffset(u64 base, u64 pos) const;
    u32 MainStreamLE32(u64 base, u64 pos);
    bool IsBad(u32 dut, u32 block) const { return ListedInRange(dut, block, block) != 0; }
    u32 NextGood(u32 dut, u64 from, u64 end) const;
    // Per-socket map steps answer one of these.
    enum { MAP_OK = 0, MAP_FAILED = 1, MAP_STOP = 2 };  // failed: socket failed, host goes on
    int Fail(u32 dut, const char* line);
    int CodeMapSkipAndExtents(u32 dut);
    int CodeMapFmd5(u32 dut);
    int FsStartCheck(u32 dut, u32 firstFs);
    int Fmd4FileSystem(u32 dut);
    int Fmd5FileSystem(u32 dut);
    std::vector<u32> m_fs_values;  // FMD 4 table of the image
    u32 CodeEnd() const;
};
