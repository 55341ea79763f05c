// Scheme "Skip with Partition style" (unique id 149) without OMAP boot: only
// the reserves of partitions 2 on leave the program selection; partition 1
// keeps its reserve selected and blocks between partitions keep the host's
// selection. No special mark array.

#include "schemes/skip/BBMgr_Skip_Partition.h"

#include "dbg.h"

namespace {

const BBMgr_SkipPartitionSet::Style kStyle{"BBMgr_Skip_Partition_NO_OMAP_boot", 16,
                                           BBMgr_SkipPartitionSet::Style::SELECT_RESERVES_AFTER_1, false, false};

class BBMgr_SkipMPF_No_OMAP : public BBMgr_SkipPartitionSet {
public:
    explicit BBMgr_SkipMPF_No_OMAP(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipPartitionSet(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF_No_OMAP>(params); }
    ~BBMgr_SkipMPF_No_OMAP() override { dbgprintf("BBMgr_SkipMPF_No_OMAP: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip with Partition style", "BBMgr_Skip_Partition_NO_OMAP_boot", 149,
                       BBMgr_SkipMPF_No_OMAP::Construct);
