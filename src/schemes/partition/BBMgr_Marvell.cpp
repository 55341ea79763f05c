// Scheme "Marvell File System" (unique id 105): the clone family with a
// fixed 9-entry mark array (spare positions 0 and 5); the blocks without data
// are deselected without a commit, and the tail after partition 16's data
// keeps the host's selection.

#include "schemes/partition/MPFCloneFamily.h"

#include "dbg.h"

namespace {

// Marks at spare positions 0 and 5, the end code at 6.
constexpr MPFFixedMarks kMarks{
    9, {6, BadBlockMgr::BBMARK_CODE_LOW_AND, 2, {0, 5}}, {6, BadBlockMgr::BBMARK_CODE_WORD_AND, 2, {0, 5}}};

constexpr MPFCloneStyle kStyle{
    .file = "..\\BBMgr_Marvell.cpp",
    .prefix = "QMP Partition",
    .shortfall_on_dut = true,
    .line_feature = {234, 235, 236},
    .line_end_past_device = 241,
    .line_width = 320,
    .line_assert_end = 479,
    .line_assert_start = 480,
    .gaps = MPFCloneStyle::GAPS_NO_TAIL_NO_COMMIT,
    .marks = MPFCloneStyle::MARKS_FIXED,
    .fixed = &kMarks,
};

class BBMgr_Marvell : public BBMgr_MPFClone {
public:
    explicit BBMgr_Marvell(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPFClone(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Marvell>(params); }
    ~BBMgr_Marvell() override { dbgprintf("BBMgr_Marvell: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Marvell File System", kStyle.file, 105, BBMgr_Marvell::Construct);
