// Scheme "Monahans with BCH ECC" (unique id 248): the Monahans relocation
// table page protected by the boot ROM's 30-byte BCH parity of its first
// 2080 bytes instead of the sector ECC.

#include "schemes/formats/MonahansFamily.h"

namespace {

constexpr MonahansRecord kRecord{"BBMgr_Monahans_with_BCH_ECC", {183, 186, 188, 190, 192, 225, 230, 436, 568}};

class BBMgr_Monahans_with_BCH_ECC : public BBMgr_MonahansFamily {
public:
    explicit BBMgr_Monahans_with_BCH_ECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_MonahansFamily(kRecord, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Monahans_with_BCH_ECC>(params);
    }

protected:
    // On an x16 device the boot ROM takes the page in bus-word order.
    void TablePageProtect(uchar* page) override {
        if (m_update_ecc) PlaceBootRomBch(page, true);
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("Monahans with BCH ECC", kRecord.file, 248, BBMgr_Monahans_with_BCH_ECC::Construct);
