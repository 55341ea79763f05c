// Scheme "RBAWQA22" (unique id 280): the layout of "RBAWQA25" on a device of
// 4096 blocks: blocks 0-3951 hold the image, 3952-3967 the two table copies,
// 3968 to the device end the reserve. On a smaller device Initialize refuses
// the reserve.

#include "schemes/formats/BBMgr_RBA_WQA25.h"

namespace {

rba::RbaGeometry Geometry22(u32 n, u32) {
    rba::RbaGeometry g{};
    g.uba_start = 0;
    g.uba_blocks = 3952;
    g.rba_start = 3968;
    g.rba_size = n - 3968;
    g.table_count = 2;
    g.table[0] = 3952;
    g.table[1] = 3953;
    g.prog_blocks = g.uba_blocks + 2;
    g.skip_from = g.rba_start;
    g.cand_top = n - 1;
    g.cand_bottom = g.rba_start;
    g.entry_below = g.rba_start;
    g.count_below = g.table[0];
    g.deselect_from = g.table[0];
    g.deselect_to = n;
    return g;
}

const rba::RbaSchemeDesc kDesc22 = {
    "BBMgr_RBA_WQA22",
    "BBMgr_RBA_WQA25",
    "BBMgrRBAWQA25: dtor\n",
    true,
    Geometry22,
    {261, 264, 267, 270, 285, 273, 0, 615},
    rba::CountRule::ListedBelow,
    rba::TableCopies::SearchRaise,
    true,
    true,
    false,
    {0x8192A5A7, 4, true, 4, true, true, 0x00, false, rba::SpareCode::Bch14},
};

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
