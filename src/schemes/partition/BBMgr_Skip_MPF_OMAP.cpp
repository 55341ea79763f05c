// Scheme "Qualcomm Multiple Partition style" (unique id 217): the clone
// family as it stands, with a mark array of one entry per spare byte of the
// standard spare areas: 16, 64 or 224 entries for 512-, 2048- and 4096-byte
// pages, from the mark features.

#include "schemes/partition/MPFCloneFamily.h"

#include "dbg.h"

namespace {

constexpr MPFCloneStyle kStyle{
    .file = "..\\BBMgr_Skip_MPF_OMAP.cpp",
    .prefix = "QMP Partition",
    .shortfall_on_dut = false,
    .line_feature = {308, 309, 310},
    .line_end_past_device = 315,
    .line_width = 450,
    .line_assert_end = 696,
    .line_assert_start = 697,
    .gaps = MPFCloneStyle::GAPS_STANDARD,
    .marks = MPFCloneStyle::MARKS_BY_PAGE,
};

class BBMgr_Skip_MPF_OMAP : public BBMgr_MPFClone {
public:
    explicit BBMgr_Skip_MPF_OMAP(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPFClone(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MPF_OMAP>(params); }
    ~BBMgr_Skip_MPF_OMAP() override { dbgprintf("BBMgr_Skip_MPF_OMAP: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Qualcomm Multiple Partition style", kStyle.file, 217, BBMgr_Skip_MPF_OMAP::Construct);
