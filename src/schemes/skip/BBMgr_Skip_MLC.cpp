// Scheme "Skip Bad Blocks for MLC" (unique id 98): the skip translation, with
// pages 2 to 5 of logical block 0 (and 126, 127 of 128-page blocks) left
// erased: the image's data for them is never written.

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_Skip_MLC";

constexpr u8 kSkipMlcBlankPages[] = {2, 3, 4, 5, 126, 127};
constexpr SkipMlcBlankPages kSkipMlcBlank{kSkipMlcBlankPages, sizeof(kSkipMlcBlankPages)};

class BBMgr_Skip_MLC : public BBMgr_SkipMlcBase {
public:
    explicit BBMgr_Skip_MLC(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipMlcBase(kSkipMlcBlank, kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MLC>(params); }
    ~BBMgr_Skip_MLC() override { dbgprintf("BBMgr_Skip_MLC: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip Bad Blocks for MLC", kFile, 98, BBMgr_Skip_MLC::Construct);
