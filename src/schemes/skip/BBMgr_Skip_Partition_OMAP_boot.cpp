// Scheme "Skip with Partition style" (unique id 120) for OMAP boot: every
// block of partition 1 but its last is programmed with the image's block 0,
// so the boot ROM finds a good copy of its first-stage loader in whichever
// block it tries; the last block of partition 1 stays unprogrammed. Blocks
// between partitions keep the host's selection.

#include "schemes/skip/BBMgr_Skip_Partition.h"

#include "dbg.h"

namespace {

const BBMgr_SkipPartitionSet::Style kStyle{"BBMgr_Skip_Partition_OMAP_boot", 16,
                                           BBMgr_SkipPartitionSet::Style::SELECT_OMAP_BOOT, false, false};

class BBMgr_SkipMPF_OMAP : public BBMgr_SkipPartitionSet {
public:
    explicit BBMgr_SkipMPF_OMAP(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipPartitionSet(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF_OMAP>(params); }
    ~BBMgr_SkipMPF_OMAP() override { dbgprintf("BBMgr_SkipMPF_OMAP: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip with Partition style", "BBMgr_Skip_Partition_OMAP_boot", 120,
                       BBMgr_SkipMPF_OMAP::Construct);
