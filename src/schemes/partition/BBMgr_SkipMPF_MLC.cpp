// Scheme "Multiple Parition Skip for MLC" (unique id 153): the clone family
// with a 64-entry mark array, leaving unprogrammed every page whose image
// data (main and spare area) is all 0xFF while the host programs: an MLC page
// is better left erased than programmed with its erased value.

#include "schemes/partition/MPFCloneFamily.h"

#include "dbg.h"

namespace {

constexpr MPFCloneStyle kStyle{
    .file = "..\\BBMgr_SkipMPF_MLC.cpp",
    .prefix = "QMP Partition",
    .shortfall_on_dut = true,
    .line_feature = {276, 277, 278},
    .line_end_past_device = 283,
    .line_width = 411,
    .line_assert_end = 606,
    .line_assert_start = 607,
    .gaps = MPFCloneStyle::GAPS_STANDARD,
    .marks = MPFCloneStyle::MARKS_64,
    .skip_erased_pages = true,
};

class BBMgr_SkipMPF_MLC : public BBMgr_MPFClone {
public:
    explicit BBMgr_SkipMPF_MLC(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPFClone(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF_MLC>(params); }
    ~BBMgr_SkipMPF_MLC() override { dbgprintf("BBMgr_SkipMPF_MLC: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Multiple Parition Skip for MLC", kStyle.file, 153, BBMgr_SkipMPF_MLC::Construct);
