// Scheme "Datalight FlashFX Pro 3.3" (unique id 206).

#include "schemes/formats/BBMgr_Datalight_v33.h"

namespace {

constexpr FlashFxV33Record kRecord{"BBMgr_Datalight_v33", "BBMgrDatalight_v33: dtor\n", 24, 2, false, 226, 569, 212};

}  // namespace

BB_SCHEME_REGISTRATION("Datalight FlashFX Pro 3.3", kRecord.file, 206, BBMgrDatalight_v33::Construct);

BBMgrDatalight_v33::BBMgrDatalight_v33(BB_SCHEME_CTOR_PARAMS) : BBMgr_FlashFxV33Family(kRecord, BB_SCHEME_CTOR_ARGS) {}

BBMgrDatalight_v33::~BBMgrDatalight_v33() = default;

BadBlockMgr* BBMgrDatalight_v33::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v33>(params);
}
