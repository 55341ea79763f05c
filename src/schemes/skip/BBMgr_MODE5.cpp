// Scheme "Vornadel Mode5 style" (unique id 72): the table-page skip layout
// with the signature "NAND002GMODE5" and a 16-bit count; the scheme selects
// the last logical block (with no offset, the table block) for erase and
// programming at every run.

#include "schemes/skip/BBMgr_ModeTable.h"

#include "dbg.h"

namespace {

constexpr const char* kFile = "BBMgr_MODE5";
constexpr ModeTableLayout kLayout{"NAND002GMODE5", 2, 20, kFile, 189, 167};

class BBMgr_MODE5 : public BBMgr_ModeTable {
public:
    explicit BBMgr_MODE5(BB_SCHEME_CTOR_PARAMS) : BBMgr_ModeTable(kLayout, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MODE5>(params); }
    ~BBMgr_MODE5() override { dbgprintf("BBMgr_MODE5: dtor\n"); }

    void Initialize() override {
        BBMgr_ModeTable::Initialize();
        const u32 table = NumBlocksProgGet() - 1;
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, table, true);
        m_flashapi_p->BlockEnableSet(BLK_MAP_ERASE, table, true);
        m_flashapi_p->BlockEnableCommit();
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("Vornadel Mode5 style", kFile, 72, BBMgr_MODE5::Construct);
