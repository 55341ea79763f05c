// Scheme "Skip with Partition V21 style" (unique id 215): "Skip with
// Partition style" with a special range of blocks ("SWP: Special Range Start
// Block", "SWP: Special Range End Block", an even number of blocks) in which
// a target keeps its data in pairs of blocks: a partition that lies wholly
// inside the range takes pairs of good blocks, so one bad block costs its
// pair.

#include "schemes/skip/BBMgr_Skip_Partition.h"

#include "dbg.h"

namespace {

const BBMgr_SkipPartitionSet::Style kStyle{"BBMgr_Skip_Partition_V21", 28,
                                           BBMgr_SkipPartitionSet::Style::SELECT_DATA_ONLY, true, true};

class BBMgr_SkipMPF_V21 : public BBMgr_SkipPartitionSet {
public:
    explicit BBMgr_SkipMPF_V21(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipPartitionSet(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SkipMPF_V21>(params); }
    ~BBMgr_SkipMPF_V21() override { dbgprintf("BBMgr_SkipMPF_V21: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip with Partition V21 style", "BBMgr_Skip_Partition_V21", 215, BBMgr_SkipMPF_V21::Construct);
