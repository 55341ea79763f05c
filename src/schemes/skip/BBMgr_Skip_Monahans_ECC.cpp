// Scheme "Skip With Monahans ECC" (unique id 192): the skip translation and
// the image's own page data; the image already carries the boot ROM's spare
// area code, so the scheme adds none.

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_Skip_Monahans_ECC";

class BBMgr_Skip_Monahans_ECC : public BBMgr_SkipOwn {
public:
    explicit BBMgr_Skip_Monahans_ECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipOwn(kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_Monahans_ECC>(params);
    }
    ~BBMgr_Skip_Monahans_ECC() override { dbgprintf("BBMgr_Skip_Monahans_ECC: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip With Monahans ECC", kFile, 192, BBMgr_Skip_Monahans_ECC::Construct);
