// Scheme "Block 0 Only" (unique id 209): only logical block 0 is programmed;
// it goes to the first good block of each socket (the skip translation).
// Blocks 1 to the second-last are taken out of the programming selection.
//
// The program and read counts are those of the skip scheme, which leave the
// last m_blk_bad_max blocks as a reserve: a read covers every block up to the
// count whatever the selection, and a skip translation of a block beyond it
// would end past the device on a socket with bad blocks and stop the job.

#include "schemes/base/BBMgr_Skip.h"

#include "dbg.h"

namespace {

class BBMgr_Block0OnlyType : public BBMgr_Skip {
public:
    explicit BBMgr_Block0OnlyType(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {
        dbgprintf("BBMgr_Block0OnlyType: construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Block0OnlyType>(params); }
    ~BBMgr_Block0OnlyType() override { dbgprintf("BBMgr_Block0OnlyType: dtor\n"); }

    void Initialize() override {
        dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
        BadBlockMgr::Initialize();
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, 0, true);
        for (u32 b = 1; b + 1 < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
        m_flashapi_p->BlockEnableCommit();
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("Block 0 Only", "BBMgr_Block0OnlyType", 209, BBMgr_Block0OnlyType::Construct);
