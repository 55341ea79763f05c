// Scheme "Sedrona Bad Block Management" (unique id 118): a handset layout of
// three fixed areas on a 2048-block device with 2048 + 64 byte pages, a skip
// mapping inside each area, and a ZUREQ file-system system block in pages 0-7
// of block 0.
//
//   area (drive) 0: blocks    0 -  383, boot and DMSS code, first B used
//   area (drive) 1: blocks  384 - 1023, data 1, first D1 used
//   area (drive) 2: blocks 1024 - 2046, data 2, first D2 programmed
//
// The system block (16384 bytes, 8 pages) names the file system, describes
// the three drives and lists, per drive, the bad blocks the skip mapping
// passed over. Each 512-byte part of a page is written as a 528-byte sector:
// the part, 8 spare bytes (0xFF) and 8 parity bytes of a Reed-Solomon code
// over GF(2^10), with the first 520 bytes reversed in groups of four.
//
// Kept true:
// - a logical block maps to a physical block of its own area, or to padding
//   (0xFFFFFFFF), which translation refuses;
// - a drive record never holds more than kRecordEntries entries, so it never
//   reaches its end marker.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_SedronaVQ_Skip : public BadBlockMgr {
public:
    BBMgr_SedronaVQ_Skip(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_SedronaVQ_Skip() override;

    void BMPBufferGenerate();
    void MapBlocks(int dut);
    void init_system_block(int dut);
    void fill_h9_system_parameters(int dut);
    void gen_nand_system_block_image(int dut);
    void add_bad_block(int drive, int block);
    int getLogicalPartion(int block) const;
    // Parity bytes 520-527 of a 520-byte input (dst 0-519: the input with
    // each group of four bytes reversed).
    static void ecc_gen_ecc(const uchar* src, uchar* dst);
    // A 528-byte sector (512 data, 8 spare, 8 parity places) to its raw form.
    static void shm_gen_ecc520(const uchar* src, uchar* dst);
    static u32 SwapEndian(u32 v);

    static constexpr const char* m_sBootDMSSSize = "Sedrona_Skip: Boot and DMSS Size (in blocks)";
    static constexpr const char* m_sData1Size = "Sedrona_Skip: Data 1 Size (in blocks)";
    static constexpr const char* m_sData2Size = "Sedrona_Skip: Data 2 Size (in blocks)";
    static constexpr const char* m_nand_nfs_id = "ZUREQ1S0";
    static constexpr const char* m_ZUREQ_SYS_VER = "ZUREQ_SYS_FAT_100S";

    static constexpr u32 kNoBlock = 0xFFFFFFFFu;
    static constexpr u32 kSysBlockBytes = 0x4000;
    static constexpr u32 kRawPageBytes = 2112;
    static constexpr u32 kSysPages = 8;
    static constexpr u32 kSysImageBytes = kSysPages * kRawPageBytes;
    static constexpr u32 kRecordEntries = 507;

    // For tests and diagnostics.
    const uchar* SysBlock(u32 dut) const { return m_sys_block_p[dut]; }
    const uchar* SysImage(u32 dut) const { return m_sys_image_p[dut]; }
    u32 MapEntry(u32 dut, u32 logical) const {
        return m_blk_map_p[dut] && logical < m_dev_blocks ? m_blk_map_p[dut][logical] : kNoBlock;
    }

private:
    // Maps logical blocks [start, logicalEnd) to the good blocks of the area
    // [start, end) in order, adding each bad block passed over to its drive's
    // record. A logical block below mustFit that finds no block left raises
    // msg; one at or above it gets padding.
    void MapArea(u32 dut, u32 start, u32 end, u32 logicalEnd, u32 mustFit, u16 line, const char* msg);
    bool Listed(u32 dut, u32 block) const;

    u32 m_area_start[3];
    u32 m_boot_dmss_blocks;
    u32 m_data1_blocks;
    u32 m_data2_blocks;
    u32* m_blk_map_p[BB_NUM_DUTS];
    uchar* m_sys_block_p[BB_NUM_DUTS];
    uchar* m_sys_image_p[BB_NUM_DUTS];
    uchar* m_cur_sys_block_p;
    u32 m_record_count[3];
};
