// Scheme "Qualcomm MSM6280 EFS style" (unique id 56): the regions of
// BBMgr_QualcommEFS; a bad block D is accepted (the EFS region starts on the
// next good block), but a socket with more bad blocks anywhere on the device
// than the padding fails after the scan.

#include "schemes/skip/BBMgr_QualcommEFS.h"

#include "dbg.h"

namespace {
constexpr BBMgr_EfsRegion::Layout kLayout = BBMgr_QualcommEFS::QualcommEfsLayout(BBMgr_EfsRegion::EFS_CHECK_RESERVE);
}  // namespace

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
public:
    explicit BBMgr_Qualcomm6280EFS(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommEFS(kLayout, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Qualcomm6280EFS>(params); }
    ~BBMgr_Qualcomm6280EFS() override { dbgprintf("BBMgr_Qualcomm6280EFS: dtor\n"); }
};

BB_SCHEME_REGISTRATION("Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS", 56, BBMgr_Qualcomm6280EFS::Construct);
