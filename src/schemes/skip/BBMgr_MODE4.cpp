// Scheme "Vornadel Mode4 style" (unique id 53): the table-page skip layout
// with the signature "NAND128MMODE4" and an 8-bit count; the scheme leaves
// the selection of the table block to the host's block maps.

#include "schemes/skip/BBMgr_ModeTable.h"

#include "dbg.h"

namespace {

constexpr const char* kFile = "BBMgr_MODE4";
constexpr ModeTableLayout kLayout{"NAND128MMODE4", 1, 19, kFile, 132, 110};

class BBMgr_MODE4 : public BBMgr_ModeTable {
public:
    explicit BBMgr_MODE4(BB_SCHEME_CTOR_PARAMS) : BBMgr_ModeTable(kLayout, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MODE4>(params); }
    ~BBMgr_MODE4() override { dbgprintf("BBMgr_MODE4: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Vornadel Mode4 style", kFile, 53, BBMgr_MODE4::Construct);
