// Scheme "Skip bad blocks MLC4" (unique id 176): the same as MLC2 in every
// operation; pages 4 to 9 of logical block 0 (and 126, 127 of 128-page blocks)
// stay erased.

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_Skip_MLC4";

class BBMgr_Skip_MLC4 : public BBMgr_SkipMlcBase {
public:
    explicit BBMgr_Skip_MLC4(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipMlcBase(kSkipMlc2Blank, kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MLC4>(params); }
    ~BBMgr_Skip_MLC4() override { dbgprintf("BBMgr_Skip_MLC4: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip bad blocks MLC4", kFile, 176, BBMgr_Skip_MLC4::Construct);
