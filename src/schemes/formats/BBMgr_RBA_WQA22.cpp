// Scheme "RBAWQA22" (unique id 280): the layout of "RBAWQA25" on a device of
// 4096 blocks: blocks 0-3951 hold the image, 3952-3967 the two table copies,
// 3968 to the device end the reserve. On a smaller device Initialize refuses
// the reserve.

#include "schemes/formats/BBMgr_RBA_WQA25.h"

namespace {

constexpr rba::RbaSchemeDesc kDesc22 = BBMgrRBAWQA25::DescOf("BBMgr_RBA_WQA22", &BBMgrRBAWQA25::LayoutOf<3952, 3968>,
                                                             {261, 264, 267, 270, 285, 273, 0, 615});

}  // namespace

class BBMgrRBAWQA22 : public BBMgrRBAWQA25 {
public:
    explicit BBMgrRBAWQA22(BB_SCHEME_CTOR_PARAMS) : BBMgrRBAWQA25(BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrRBAWQA22>(params); }

    void Initialize() override {
        DescSet(kDesc22);
        BBMgrRBAWQA25::Initialize();
    }
};

BB_SCHEME_REGISTRATION("RBAWQA22", "BBMgr_RBA_WQA22", 280, BBMgrRBAWQA22::Construct);
