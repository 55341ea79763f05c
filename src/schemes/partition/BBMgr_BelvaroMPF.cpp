// Scheme "Belvaro Multiple Partition style" (unique id 190): the clone family
// with a 64-entry mark array.

#include "schemes/partition/MPFCloneFamily.h"

#include "dbg.h"

namespace {

constexpr MPFCloneStyle kStyle{
    .file = "..\\BBMgr_BelvaroMPF.cpp",
    .prefix = "QMP Partition",
    .shortfall_on_dut = true,
    .line_feature = {305, 306, 307},
    .line_end_past_device = 312,
    .line_width = 440,
    .line_assert_end = 635,
    .line_assert_start = 636,
    .gaps = MPFCloneStyle::GAPS_STANDARD,
    .marks = MPFCloneStyle::MARKS_64,
};

class BBMgr_BelvaroMPF : public BBMgr_MPFClone {
public:
    explicit BBMgr_BelvaroMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPFClone(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_BelvaroMPF>(params); }
    ~BBMgr_BelvaroMPF() override { dbgprintf("BBMgr_BelvaroMPF: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Belvaro Multiple Partition style", kStyle.file, 190, BBMgr_BelvaroMPF::Construct);
