// Scheme "None" (unique id 0).

#include "schemes/base/BBMgr_None.h"

#include "dbg.h"

#include <algorithm>

namespace {
const char* const kFile = "BBMgr_None";
enum : u16 { LINE_MARKER_OFFSET = 108 };
}  // namespace

BB_SCHEME_REGISTRATION("None", "BBMgr_None", 0, BBMgr_None::Construct);

BBMgr_None::BBMgr_None(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
    u32 value = 0;
    if (m_flashapi_p && m_flashapi_p->SFValueGet("Bad Block Marker Offset", &value) && value == 1) {
        if (m_page_size != 2048)
            m_flashapi_p->ExceptionThrow(ERR_ALG_SETUP, LINE_MARKER_OFFSET, kFile,
                                         "Invalid setting for \"BB Marker Offset\"");
        m_bb_mark_offset = 48;
    }
}

BadBlockMgr* BBMgr_None::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_None>(params); }

BBMgr_None::~BBMgr_None() { dbgprintf("BBMgr_None: dtor\n"); }

void BBMgr_None::BlockNumTranslate(u32 logical, u32* phys) {
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) phys[i] = logical;
}

u32 BBMgr_None::NumBlocksProgGet() { return std::min(m_dev_blocks, m_img_blocks); }

u32 BBMgr_None::NumBlocksReadGet() { return m_img_blocks; }

bool BBMgr_None::BadBlocksReadNotify() { return false; }
