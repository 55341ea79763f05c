// The UBI image partition schemes: the image's first block is a partition
// header written by the image producer; each partition of the header is laid
// out on its own physical range, skipping bad blocks per socket, and the good
// blocks that a UBI partition's data leave free are given a page carrying a
// UBI erase-counter header, so that the target's UBI layer finds every block
// of its volume formatted.
//
// Image header (page 0 of image block 0), 32-bit little-endian numbers:
//   4    number of partitions (1 to 15)
//   512  15 records of 16 bytes: LStart, LSize, PStart, PSize
//   752  15 bytes, 1 = the partition is a UBI partition
// LStart counts image blocks from image block 1 (block 0 is the header and
// is never programmed to a block of its own), LSize is the partition's data
// in image blocks, PStart/PSize its physical range. On a 16-bit bus the 240
// record bytes come swapped in 16-bit pairs.
//
// Logical blocks: 0 the header, LStart + 1 .. LStart + LSize a partition's
// data, then from the end of the data on the blank areas of the UBI
// partitions in table order, PSize - LSize blocks each. On every socket a
// partition's good blocks are taken in order from PStart: the first LSize
// carry its data, the following ones its blank area; what does not fit in
// the partition stays unmapped.
//
// One class, BBMgr_UbiPartitionSet, does the work; each registered scheme
// hands it a constant record of how it differs:
//   250 BBMgr_TREVANOUBI   builds the erase-counter page (CRC, BCH spare ECC)
//   260 BBMgr_M9VV_UBIFS   takes the page from image page i + 1 (2112-byte stride)
//   282 BBMgr_UBIFSMPF     the same (raw page stride), no blank-page compare,
//                          a blank area past the image cut, logical block 0 on
//                          the device's last block
//
// Invariants: the partitions in use (the header's first ones up to one with
// LSize 0) have disjoint logical and physical ranges inside the image and
// the device, each holding its data (Initialize refuses anything else); a
// map entry is a good block of its partition's range on that socket, or
// unmapped, and an unmapped socket is never written; maps and pages live in
// host memory from the first Initialize to the destructor.
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"

class BBMgr_UbiPartitionSet : public BBMgr_Qualcomm {
public:
    static constexpr u32 UBI_MAX_PARTITIONS = 15;

    struct UBI_PARTITION {
        u32 LStart, LSize, PStart, PSize;
    };
    struct BLANK_INFO {
        u32 start, end;  // logical blocks, end exclusive
    };

    // What sets a member of the family apart.
    struct Style {
        enum EcSource : u8 {
            EC_BUILT,               // built with its CRC and spare ECC
            EC_IMAGE_FIXED_STRIDE,  // image page at 2112 x (i + 1)
            EC_IMAGE_PAGE_STRIDE,   // image page at raw page bytes x (i + 1)
        };
        const char* file;         // the scheme's source file, for its raises
        EcSource ec_source;
        bool blank_compare;       // pages are compared with the blank page
        bool cut_blank_area;      // a blank area past the image is cut; logical 0 on the last block
        bool translate_trace;     // debug line for the last translated blocks
        bool reset_blank_state;   // BadBlocksReadNotify resets the blank-data state
        const char* flags_title;  // printed before the UBI flags; null: each flag is numbered
        const char* flag_format;  // one UBI flag: "0x%X " (flag), or "Part[%d] : 0x%X " (index, flag)
        const char* loaded;       // end of Initialize
    };

    BBMgr_UbiPartitionSet(const Style& style, BB_SCHEME_CTOR_PARAMS);

    // Every StdNand::Initialize: the header (re-read and checked), the
    // program selection, the maps (taken once) and the pages (taken once,
    // refilled from the current image).
    void Initialize() override;
    // The base checks; when they pass, the maps are rebuilt.
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;  // m_img_blocks
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    ~BBMgr_UbiPartitionSet() override;

    // Builds the four maps from the bad block lists; a socket with more bad
    // blocks in a partition than its spare room is failed and still mapped.
    // True when the host refused such a failure report.
    bool MapBlocks();

    // The BCH parity of each 512-byte sector into the spare area.
    void CalculateSpareData(const uchar* page, uchar* spare) const;
    // CRC-32 of the UBI headers: reflected 0xEDB88320, no final inversion.
    static u32 crc32(u32 crc, const uchar* data, u32 len);
    // Reverses the bytes of each 32-bit group.
    static void SwapBuff(uchar* buf, u32 len);
    // Swaps bytes in 16-bit pairs.
    static void SwapEndianBuff(uchar* buf, u32 len);

protected:
    const Style& m_style;
    u32* m_dwBlockMap[BB_NUM_DUTS];                // m_img_blocks entries each
    uchar* m_ec_page_p[UBI_MAX_PARTITIONS];        // raw pages, UBI partitions only
    uchar* m_blank_page_p;                          // raw page of 0xFF
    UBI_PARTITION m_part[UBI_MAX_PARTITIONS];
    u32 m_num_partitions;
    u32 m_num_used;                                 // partitions before the first with LSize 0
    u32 m_tot_img_blks;
    u32 m_tot_real_img_blks;
    uchar m_is_ubifs[UBI_MAX_PARTITIONS];
    BLANK_INFO m_Blank_info[UBI_MAX_PARTITIONS];
    u32 blankdatacheck;
    u32 currentblocknum;
    u32 m_header_blocks;
    bool m_blank_cut;                               // 282: an area was cut, logical 0 goes on the last block

private:
    bool IsUbi(u32 i) const { return i < m_num_used && m_is_ubifs[i] == 1; }
    void HeaderRead();
    void LayoutCheck();
    void SelectionSet();
    void PagesBuild();
    void EcPageBuild(u32 i);
    // Image bytes at offset into dst; a short read is a setup error.
    void ImageRead(u32 offset, uchar* dst, u32 length);
    // The UBI partition whose blank area holds the logical block, or UBI_MAX_PARTITIONS.
    u32 BlankAreaOf(u32 block) const;
    void SetAll(uchar* data[BB_NUM_DUTS], uchar* p) const;
};
