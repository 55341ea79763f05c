// Scheme "Trevano Multiple Partition style" (unique id 154): the clone family
// with a mark array of one entry per spare byte, for 512-, 2048- and
// 4096-byte pages, from the mark features.

#include "schemes/partition/MPFCloneFamily.h"

#include "dbg.h"

namespace {

constexpr MPFCloneStyle kStyle{
    .file = "..\\BBMgr_TrevanoHDRMPF.cpp",
    .prefix = "QMP Partition",
    .shortfall_on_dut = false,
    .line_feature = {244, 245, 246},
    .line_end_past_device = 251,
    .line_width = 377,
    .line_assert_end = 572,
    .line_assert_start = 573,
    .gaps = MPFCloneStyle::GAPS_STANDARD,
    .marks = MPFCloneStyle::MARKS_SPARE_BYTES,
};

class BBMgr_TrevanoHDRMPF : public BBMgr_MPFClone {
public:
    explicit BBMgr_TrevanoHDRMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPFClone(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_TrevanoHDRMPF>(params); }
    ~BBMgr_TrevanoHDRMPF() override { dbgprintf("BBMgr_TrevanoHDRMPF: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Trevano Multiple Partition style", kStyle.file, 154, BBMgr_TrevanoHDRMPF::Construct);
