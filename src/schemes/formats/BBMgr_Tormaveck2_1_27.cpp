// Scheme "Tormaveck2" (unique id 65): "Tormaveck2 - language cnt" (4 or 5)
// language groups at the device end, ten dynamic placements, blocks 80 and 84
// re-pointed with their codes in blocks 81 and 85.

#include "schemes/formats/Tormaveck2Family.h"

namespace {

const char* const kFile = "BBMgr_Tormaveck2_1_27";

class BBMgr_Tormaveck2_1 : public Tormaveck2Family {
public:
    explicit BBMgr_Tormaveck2_1(BB_SCHEME_CTOR_PARAMS) : Tormaveck2Family(true, kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Tormaveck2_1>(params); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Tormaveck2", kFile, 65, BBMgr_Tormaveck2_1::Construct);
