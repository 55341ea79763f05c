// Scheme "Infinion Multiple Partitions style" (unique id 136): the clone
// family on the features "IMP Partition 1 Start" to "IMP Partition 16
// Length", with a fixed 55-entry mark array that the scheme offers only for
// pages above 512 words (smaller pages keep the algorithm's own mark check).

#include "schemes/partition/MPFCloneFamily.h"

#include "dbg.h"

namespace {

// Marks at spare positions 0, 52 and 53 (x8) or 0, 26 and 27 (x16).
constexpr MPFFixedMarks kMarks{55,
                               {54, BadBlockMgr::BBMARK_CODE_LOW_AND, 3, {0, 52, 53}},
                               {28, BadBlockMgr::BBMARK_CODE_WORD_AND, 3, {0, 26, 27}}};

constexpr MPFCloneStyle kStyle{
    .file = "..\\BBMgr_InfinionMPF.cpp",
    .prefix = "IMP Partition",
    .shortfall_on_dut = true,
    .line_feature = {189, 192, 195},
    .line_end_past_device = 200,
    .line_width = 294,
    .line_assert_end = 453,
    .line_assert_start = 454,
    .gaps = MPFCloneStyle::GAPS_STANDARD,
    .marks = MPFCloneStyle::MARKS_FIXED,
    .fixed = &kMarks,
    .mark_min_page_words = 512,
};

class BBMgr_InfinionMPF : public BBMgr_MPFClone {
public:
    explicit BBMgr_InfinionMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPFClone(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_InfinionMPF>(params); }
    ~BBMgr_InfinionMPF() override { dbgprintf("BBMgr_InfinionMPF: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Infinion Multiple Partitions style", kStyle.file, 136, BBMgr_InfinionMPF::Construct);
