// Scheme "Marvell Multiple Partition style" (unique id 283): the clone family
// on the features "MMP Partition 1 Start" to "MMP Partition 16 Length", with
// a fixed 225-entry mark array.

#include "schemes/partition/MPFCloneFamily.h"

#include "dbg.h"

namespace {

// Marks at spare positions 0 and 90 (x8) or 0 and 45 (x16).
constexpr MPFFixedMarks kMarks{
    225, {224, BadBlockMgr::BBMARK_CODE_LOW_AND, 2, {0, 90}}, {112, BadBlockMgr::BBMARK_CODE_WORD_AND, 2, {0, 45}}};

constexpr MPFCloneStyle kStyle{
    .file = "..\\BBMgr_MarvellMPF.cpp",
    .prefix = "MMP Partition",
    .shortfall_on_dut = false,
    .line_feature = {242, 243, 244},
    .line_end_past_device = 249,
    .line_width = 345,
    .line_assert_end = 539,
    .line_assert_start = 540,
    .gaps = MPFCloneStyle::GAPS_STANDARD,
    .marks = MPFCloneStyle::MARKS_FIXED,
    .fixed = &kMarks,
};

class MarvellMPF : public BBMgr_MPFClone {
public:
    explicit MarvellMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPFClone(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<MarvellMPF>(params); }
    ~MarvellMPF() override { dbgprintf("MarvellMPF: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Marvell Multiple Partition style", kStyle.file, 283, MarvellMPF::Construct);
