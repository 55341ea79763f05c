// Scheme "ADI With TuvFS System" (unique id 163): a boot area, the data area
// one to one, and the TuvFS reserved area at the device end with M map blocks.
//
// Device layout (N blocks, S = m_blk_bad_max + M reserved blocks):
//   0 to 7         boot area: the boot code in its first good blocks
//   8 to N - S - 1 data area: image block b in block b, bad blocks replaced
//   N - S to N - 1 reserved area: the M map blocks (its first M good blocks),
//                  above them the replacement blocks, taken from the top down
// Every map block holds the same map: P = ceil(S / 120) map pages, each a map
// sector over 120 reserved blocks with a 3-byte Hamming code and a spare
// check in its spare area; its pages past P are blank. The map blocks are the
// M logical blocks m_img_blocks - S onwards, the top of the programmed range.
//
// Kept true: after BadBlocksReadNotify, on every socket, every listed data
// block holds its replacement, every listed reserved block is marked bad in
// the reserved map, and the map blocks are good blocks.
#pragma once

#include <vector>

#include "BadBlockMgr.h"

class BBMgr_ADI_TuvFS : public BadBlockMgr {
public:
    BBMgr_ADI_TuvFS(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    u32 NumWordsProgPerPageGet(u32 block, u32 page) override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;
    ~BBMgr_ADI_TuvFS() override;

    // Builds every socket's reserved map and replacements; true when a socket
    // failure report was answered with "stop".
    /* 43 */ virtual bool BMPBufferGenerate();

    void BootLoaderBlockMapGenerate();
    void SetSpareAreaValues(uchar* main, uchar* spare);
    void MakeECC(const uchar* data, uchar* ecc);
    void ECC_SpareGen(uchar* spare6, uchar* out);
    void SwapEndianBuff(uchar* buf, u32 bytes, u32 unit);
    u32 FMD_CountBits(const uchar* data, u16 len);
    u32 calc_checksum(const uchar* words, int bytes);
    static u32 SwapEndian(u32 v);

protected:
    bool Listed(u32 dut, u32 block) const;

    u32 m_map_blk_count = 0;
    u32 m_boot_code_blocks = 0;
    u32 m_boot_area_blocks = 0;
    u32 m_rba_start_blk = 0;
    u32 m_rba_blocks = 0;
    u32 m_map_logical_start = 0;
    u32 m_raw_page_sz = 0;
    u32* m_rba_map_p[BB_NUM_DUTS] = {};
    u32* m_boot_map_p[BB_NUM_DUTS] = {};
    u32* m_map_blk_p[BB_NUM_DUTS] = {};
    uchar* m_map_page_p[BB_NUM_DUTS] = {};
    uchar* m_blank_page_p = nullptr;

private:
    // Storage of the tables above, sized at every Initialize.
    std::vector<u32> m_rba_map[BB_NUM_DUTS];
    std::vector<u32> m_boot_map[BB_NUM_DUTS];
    std::vector<u32> m_map_blk[BB_NUM_DUTS];
    std::vector<uchar> m_map_page[BB_NUM_DUTS];
    std::vector<uchar> m_blank_page;
};
