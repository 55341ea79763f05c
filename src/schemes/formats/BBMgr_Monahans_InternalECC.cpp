// Scheme "Monahans with InternalECC" (unique id 230): the Monahans relocation
// table with the device's on-die ECC on for every block; the table page
// leaves the sector ECC bytes of the spare area erased for the device.

#include "schemes/formats/MonahansFamily.h"

namespace {

constexpr MonahansRecord kRecord{"BBMgr_Monahans_InternalECC", {169, 172, 174, 176, 178, 211, 216, 422, 556}};

class BBMgr_Monahans_InternalECC : public BBMgr_MonahansFamily {
public:
    explicit BBMgr_Monahans_InternalECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_MonahansFamily(kRecord, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Monahans_InternalECC>(params);
    }
    int QueryExpOnChipECCState(int) override { return 15; }

protected:
    void TablePageProtect(uchar* page) override {
        if (m_update_ecc) EraseInternalEccBytes(page);
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("Monahans with InternalECC", kRecord.file, 230, BBMgr_Monahans_InternalECC::Construct);
