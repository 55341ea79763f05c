// Scheme "Monahans with InternalECC V2" (unique id 233): the Monahans
// relocation table; the first "OMAP ECC Block Cnt" blocks (1 by default) are
// read by the target without on-die ECC, so there the table page carries the
// 6-byte software ECC; the other blocks use the device's on-die ECC.

#include "schemes/formats/MonahansFamily.h"

namespace {

constexpr MonahansRecord kRecord{"BBMgr_Monahans_InternalECC_V2", {179, 182, 184, 186, 188, 221, 226, 432, 579}};

class BBMgr_Monahans_InternalECC_V2 : public BBMgr_MonahansFamily {
public:
    explicit BBMgr_Monahans_InternalECC_V2(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_MonahansFamily(kRecord, BB_SCHEME_CTOR_ARGS), m_omap_ecc_blocks(1) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Monahans_InternalECC_V2>(params);
    }
    void Initialize() override {
        m_omap_ecc_blocks = int(SFValueGetOr("OMAP ECC Block Cnt", 1));
        BBMgr_MonahansFamily::Initialize();
    }
    int QueryExpOnChipECCState(int block) override { return block < m_omap_ecc_blocks ? 0 : 15; }

protected:
    // Block 0 is below the count exactly when it is positive: software ECC
    // exactly where on-die ECC is off.
    void TablePageProtect(uchar* page) override {
        if (!m_update_ecc) return;
        if (m_omap_ecc_blocks > 0)
            PlaceEcc6(page);
        else
            EraseInternalEccBytes(page);
    }

private:
    int m_omap_ecc_blocks;
};

}  // namespace

BB_SCHEME_REGISTRATION("Monahans with InternalECC V2", kRecord.file, 233, BBMgr_Monahans_InternalECC_V2::Construct);
