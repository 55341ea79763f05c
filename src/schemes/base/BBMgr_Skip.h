// Scheme "Skip Bad Blocks": each socket's bad blocks are skipped, so logical
// block k lands on the (k + 1)-th good block of that socket. Base of the skip
// families; its three-argument BlockNumTranslate skips within an area that
// begins at a start block.
//
// A subclass that overrides the two-argument BlockNumTranslate keeps the
// three-argument one visible with `using BBMgr_Skip::BlockNumTranslate;`.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_Skip : public BadBlockMgr {
public:
    explicit BBMgr_Skip(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The three-argument form from block 0.
    void BlockNumTranslate(u32 logical, u32* phys) override;
    // min(m_img_blocks, m_dev_blocks - m_blk_bad_max): the last logical block
    // still finds a physical block on a socket with m_blk_bad_max bad blocks.
    u32 NumBlocksProgGet() override;
    // The virtual NumBlocksProgGet, so a subclass's bound also bounds reads.
    u32 NumBlocksReadGet() override;
    ~BBMgr_Skip() override;

    // Every DUT: the logical block plus the listed bad blocks counted from
    // start; a result past the device on any DUT, active or not, is ERR_RANGE.
    /* 43 */ virtual void BlockNumTranslate(u32 logical, u32* phys, u32 start);
};
