// Scheme "None": no bad block handling. Every logical block is its own
// physical block on every socket, and no socket fails for its bad blocks (the
// lists are still kept and reported).
#pragma once

#include "BadBlockMgr.h"

class BBMgr_None : public BadBlockMgr {
public:
    // Reads "Bad Block Marker Offset": 1 moves the algorithm's mark offset to
    // 48 on 2048-word pages and is refused on any other page size.
    explicit BBMgr_None(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;      // min(m_dev_blocks, m_img_blocks)
    u32 NumBlocksReadGet() override;      // m_img_blocks
    bool BadBlocksReadNotify() override;  // false, without checks
    ~BBMgr_None() override;
};
