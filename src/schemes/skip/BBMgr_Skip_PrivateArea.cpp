// Scheme "Skip Bad Blocks within PrivateArea" (unique id 107): the skip
// translation over a private area, the first "Blocks of Private Area" logical
// blocks of the image; nothing beyond it is programmed or read. The area's
// blocks move past its nominal end when bad blocks lie before them.
// Large-page devices only.

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

#include <algorithm>

namespace {

const char* const kFile = "BBMgr_Skip_PrivateArea";
enum : u16 { LINE_MISSING_BLOCKS = 68, LINE_BLOCKS_RANGE = 72 };

class BBMgr_Skip_PRA : public BBMgr_SkipOwn {
public:
    explicit BBMgr_Skip_PRA(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipOwn(kFile, BB_SCHEME_CTOR_ARGS), m_private_blocks(0) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_PRA>(params); }
    ~BBMgr_Skip_PRA() override { dbgprintf("BBMgr_Skip_PRA: dtor\n"); }

    // Read at every run, so a changed setting takes effect with the next job.
    void Initialize() override {
        BadBlockMgr::Initialize();
        LargePageCheck();
        u32 blocks = 0;
        if (!m_flashapi_p->SFValueGet("Blocks of Private Area", &blocks))
            Raise(ERR_ALG_SETUP, LINE_MISSING_BLOCKS, kFile, "Missed Special Feature 'Blocks of Private Area'");
        // The area must still find its blocks with m_blk_bad_max bad blocks.
        const u32 usable = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        if (blocks > usable)
            Raise(ERR_ALG_SETUP, LINE_BLOCKS_RANGE, kFile, "the value of 'Blocks of Private Area' is over range!");
        m_private_blocks = blocks;
        dbgprintf("Blocks of Private Area=#%u\n", m_private_blocks);
    }

    u32 NumBlocksProgGet() override { return std::min(m_img_blocks, m_private_blocks); }

private:
    u32 m_private_blocks;
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip Bad Blocks within PrivateArea", kFile, 107, BBMgr_Skip_PRA::Construct);
