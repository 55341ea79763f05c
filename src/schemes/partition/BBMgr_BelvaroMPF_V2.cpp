// Scheme "Belvaro Multiple Partition V2 style" (unique id 221): the clone
// family with a 64-entry mark array; partitions 5 on carry a valid page count
// ("QMP Partition %d validpagecnt", pages of data over the whole partition),
// and the pages after it in the partition's last data block are not
// programmed. Reading returns every page.

#include "schemes/partition/MPFCloneFamily.h"

#include "dbg.h"

namespace {

constexpr MPFCloneStyle kStyle{
    .file = "..\\BBMgr_BelvaroMPF_V2.cpp",
    .prefix = "QMP Partition",
    .shortfall_on_dut = true,
    .line_feature = {262, 263, 264},
    .line_end_past_device = 269,
    .line_width = 415,
    .line_assert_end = 703,
    .line_assert_start = 704,
    .gaps = MPFCloneStyle::GAPS_STANDARD,
    .marks = MPFCloneStyle::MARKS_64,
    .valid_page_counts = true,
    .line_valid_page_count = 286,
    .line_page_range = 501,
    .line_page_window = 511,
};

class BBMgr_BelvaroMPF_V2 : public BBMgr_MPFClone {
public:
    explicit BBMgr_BelvaroMPF_V2(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPFClone(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_BelvaroMPF_V2>(params); }
    ~BBMgr_BelvaroMPF_V2() override { dbgprintf("BBMgr_BelvaroMPF_V2: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Belvaro Multiple Partition V2 style", kStyle.file, 221, BBMgr_BelvaroMPF_V2::Construct);
