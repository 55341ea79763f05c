// Scheme "Qualcomm MSM EFS Skip" (unique id 43): the EFS regions with the gap
// blocks placed on after the boot/code region, each on the next good block,
// as long as that block lies below D; from the first gap block that would
// reach D, the gap is unmapped and left out of the erase selection. A bad
// block D is accepted; more bad blocks up to D than the padding fail the
// socket after the scan.

#include "schemes/skip/BBMgr_QualcommEFS.h"

#include "dbg.h"

namespace {
constexpr BBMgr_EfsRegion::Layout kLayout{
    "BBMgr_QualcommSkipEFS", 101, 107, 115, 195, BBMgr_EfsRegion::EFS_CHECK_PADDING, true};
}  // namespace

class BBMgr_QualcommSkipEFS : public BBMgr_EfsRegion {
public:
    explicit BBMgr_QualcommSkipEFS(BB_SCHEME_CTOR_PARAMS) : BBMgr_EfsRegion(kLayout, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_QualcommSkipEFS>(params); }
    ~BBMgr_QualcommSkipEFS() override { dbgprintf("BBMgr_QualcommSkipEFS: dtor\n"); }
};

BB_SCHEME_REGISTRATION("Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS", 43, BBMgr_QualcommSkipEFS::Construct);
