// Scheme "Skip with KVW" (unique id 84): the skip layout for targets whose
// boot ROM reads a boot configuration table from page 0 of the last four
// blocks of the image. Those four logical blocks lie on the last four good
// blocks of each socket, counted back from the device end, and their page 0
// is patched per socket: the block numbers in the table become physical
// blocks of that socket, the socket's bad block count is filled in, and the
// 3-byte ECC of each 512-byte section is recomputed.
//
// Raw page (2112 bytes): four sections of 512 data and 16 spare bytes; spare
// bytes 6-8 of a section hold its ECC. Table words (little-endian, raw page
// offsets):
//   52                  a logical block, moved past the socket's bad blocks
//   68                  the socket's bad block count
//   104 + 48i (i 0-8),  block words of the entries; the increasing run from
//   120 + 48i (i 9-14)  entry 0 (at most 14 entries) is moved past bad blocks
//   840                 entry 15, a block counted from the device end: moved
//                       back past the bad blocks at or above it
#pragma once

#include "schemes/skip/BBMgr_SkipOwn.h"

class BBMgr_Skip_KVW : public BBMgr_SkipOwn {
public:
    explicit BBMgr_Skip_KVW(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_KVW() override;

    void Initialize() override;
    // Reading leaves the four table blocks out.
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_special_bbmark_p; }
    // The data blocks skipped from start; the last four programmed logical
    // blocks on the last four good blocks, the last on the last.
    void BlockNumTranslate(u32 logical, u32* phys, u32 start) override;
    using BBMgr_SkipOwn::BlockNumTranslate;

    // The 24-bit ECC of 512 bytes taken as 256 little-endian 16-bit words:
    // bits 2k and 2k + 1 (k 0-7) the parities of the data bits whose word
    // index has bit k clear and set, bits 16 + 2k and 17 + 2k (k 0-3) those
    // of the bits whose bit index has bit k clear and set; every bit inverted.
    static u32 make_ecc_256word(const uchar* data);

    static constexpr u32 TABLE_BLOCKS = 4;

private:
    // First logical block of the four table blocks.
    u32 TableBlockStart();
    void TablePatch(u32 s, uchar* page);

    uchar* m_page_buf_p[BB_NUM_DUTS];  // m_page_sz_bytes each, host memory
    u16* m_special_bbmark_p;           // 56 codes, host memory
};
