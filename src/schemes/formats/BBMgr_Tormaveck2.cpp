// Scheme "Tormaveck2" (unique id 51): three language groups at fixed places,
// eight dynamic placements, block 79 re-pointed with its codes in block 80.

#include "schemes/formats/Tormaveck2Family.h"

namespace {

const char* const kFile = "BBMgr_Tormaveck2";

class BBMgr_Tormaveck2 : public Tormaveck2Family {
public:
    explicit BBMgr_Tormaveck2(BB_SCHEME_CTOR_PARAMS) : Tormaveck2Family(false, kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Tormaveck2>(params); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Tormaveck2", kFile, 51, BBMgr_Tormaveck2::Construct);
