// Scheme "QMP with BRCM ECC" (unique id 231): the multiple-partition base
// scheme with trace lines of its own. It computes no ECC and writes no spare
// data of its own: every page is the image's.

#include "schemes/base/BBMgr_QualcommMPF.h"

#include "dbg.h"

namespace {

class BBMgr_QMP_BRCM_ECC : public BBMgr_QualcommMPF {
public:
    explicit BBMgr_QMP_BRCM_ECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS) {
        dbgprintf("BBMgr_QMP_BRCM_ECC construct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_QMP_BRCM_ECC>(params); }

    void Initialize() override {
        dbgprintf("BBMgr_QMP_BRCM_ECC Initialize()\n");
        BBMgr_QualcommMPF::Initialize();
    }
    ~BBMgr_QMP_BRCM_ECC() override { dbgprintf("BBMgr_QMP_BRCM_ECC Destruct()\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("QMP with BRCM ECC", "BBMgr_QMPBRCMECC", 231, BBMgr_QMP_BRCM_ECC::Construct);
