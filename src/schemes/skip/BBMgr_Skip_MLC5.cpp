// Scheme "Skip bad blocks MLC5" (unique id 186): the same as MLC2 in every
// operation; pages 4 to 9 of logical block 0 (and 126, 127 of 128-page blocks)
// stay erased.

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_Skip_MLC5";

class BBMgr_Skip_MLC5 : public BBMgr_SkipMlcBase {
public:
    explicit BBMgr_Skip_MLC5(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipMlcBase(kSkipMlc2Blank, kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MLC5>(params); }
    ~BBMgr_Skip_MLC5() override { dbgprintf("BBMgr_Skip_MLC5: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip bad blocks MLC5", kFile, 186, BBMgr_Skip_MLC5::Construct);
