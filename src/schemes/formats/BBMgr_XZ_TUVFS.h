// Scheme "MTK_MTD_MP" (unique id 214): the TuvFS reserved pool at the device
// end with two map blocks.
//
// The pool is the last m_blk_bad_max + 2 blocks of the device. A bad data
// block is replaced, per socket, by a good pool block counted down from the
// device end; the first two good pool blocks carry the map: page 0 of each
// holds one map sector (copy 2 in the first good block with sequence 1, copy
// 1 in the second with sequence 0), no ECC, spare bytes 0xFF. The map blocks
// are the logical blocks just below the top m_blk_bad_max blocks of the
// programmed range; those top blocks stand for the pool and are not
// programmed from the image.
//
// Kept true: after BadBlocksReadNotify every listed block of a socket holds
// its replacement (a pool block holds itself) and both map pages describe
// the last scan.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_XZ_TUVFS : public BadBlockMgr {
public:
    BBMgr_XZ_TUVFS(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgr_XZ_TUVFS() override;

protected:
    u32 m_map_blk_1 = 0;
    u32 m_map_blk_2 = 0;
    u32 m_pool_start_blk = 0;
    u32 m_Map_PhyBlk_1[BB_NUM_DUTS] = {};
    u32 m_Map_PhyBlk_2[BB_NUM_DUTS] = {};
    uchar* m_map_page0_p[BB_NUM_DUTS] = {};
    uchar* m_map_page1_p[BB_NUM_DUTS] = {};
};
