// Scheme "Skip Bad Blocks" (unique id 1).

#include "schemes/base/BBMgr_Skip.h"

#include "dbg.h"

#include <algorithm>

namespace {
const char* const kFile = "BBMgr_Skip";
enum : u16 { LINE_RANGE = 209 };
}  // namespace

BB_SCHEME_REGISTRATION("Skip Bad Blocks", "BBMgr_Skip", 1, BBMgr_Skip::Construct);

BBMgr_Skip::BBMgr_Skip(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}

BadBlockMgr* BBMgr_Skip::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip>(params); }

BBMgr_Skip::~BBMgr_Skip() { dbgprintf("BBMgr_Skip: dtor\n"); }

void BBMgr_Skip::BlockNumTranslate(u32 logical, u32* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgr_Skip::BlockNumTranslate(u32 logical, u32* phys, u32 start) {
    SkipWalk(logical, phys, start);
    for (u32 i = 0; i < BB_NUM_DUTS; ++i)
        if (phys[i] >= m_dev_blocks) Raise(ERR_RANGE, LINE_RANGE, kFile, nullptr);
}

u32 BBMgr_Skip::NumBlocksProgGet() {
    // A maximum at or above the device size leaves nothing to program rather
    // than wrapping to a huge count.
    const u32 usable = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
    return std::min(m_img_blocks, usable);
}

u32 BBMgr_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }
