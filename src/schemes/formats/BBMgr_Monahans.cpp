// Scheme "Monahans BBM" (unique id 108): the relocation table of the
// Monahans platform in the last page of block 0, optionally protected by the
// 6-byte ECC of each sector ("Spare area" nonzero).

#include "schemes/formats/MonahansFamily.h"

#include "dbg.h"

namespace {

constexpr MonahansRecord kRecord{"..\\BBMgr_Monahans", {168, 171, 173, 175, 177, 210, 215, 421, 548}};

class BBMgr_Monahans : public BBMgr_MonahansFamily {
public:
    explicit BBMgr_Monahans(BB_SCHEME_CTOR_PARAMS) : BBMgr_MonahansFamily(kRecord, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Monahans>(params); }
    ~BBMgr_Monahans() override { dbgprintf("BBMgr_Monahans: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Monahans BBM", kRecord.file, 108, BBMgr_Monahans::Construct);
