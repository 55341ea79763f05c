// Scheme "Skip_Galdoris" (unique id 88): the skip translation, with blocks 0
// to 9 required good; a bad block there fails its socket. The algorithm
// recognises this scheme by its id and marks every bad block of every socket
// on its first program pass after power-up. Large-page devices only.

#include "schemes/skip/BBMgr_SkipRequiredGood.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_Skip_Galdoris";

class BBMgr_Skip_Galdoris : public BBMgr_SkipRequiredGood {
public:
    explicit BBMgr_Skip_Galdoris(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipRequiredGood("BBMgr_Skip_Galdoris", kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_Galdoris>(params); }
    ~BBMgr_Skip_Galdoris() override { dbgprintf("BBMgr_Skip_Galdoris: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        LargePageCheck();
        m_required_good_start = 0;
        m_required_good_count = 10;
        FirstRunChecks();
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip_Galdoris", kFile, 88, BBMgr_Skip_Galdoris::Construct);
