// Scheme "Skip bad blocks MLC2" (unique id 138): the skip translation, with
// pages 4 to 9 of logical block 0 (and 126, 127 of 128-page blocks) left
// erased: the image's data for them is never written.

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_Skip_MLC2";

class BBMgr_Skip_MLC2 : public BBMgr_SkipMlcBase {
public:
    explicit BBMgr_Skip_MLC2(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipMlcBase(kSkipMlc2Blank, kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MLC2>(params); }
    ~BBMgr_Skip_MLC2() override { dbgprintf("BBMgr_Skip_MLC2: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip bad blocks MLC2", kFile, 138, BBMgr_Skip_MLC2::Construct);
