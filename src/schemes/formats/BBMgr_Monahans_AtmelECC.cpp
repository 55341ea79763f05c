// Scheme "Monahans with AtmelECC" (unique id 201): the Monahans relocation
// table page protected by two 3-byte Hamming codes per 512-byte sector, as
// the controller of this target computes them.

#include "schemes/formats/MonahansEcc.h"
#include "schemes/formats/MonahansFamily.h"

namespace {

constexpr MonahansRecord kRecord{"BBMgr_Monahans_AtmelECC", {170, 173, 175, 177, 179, 219, 224, 430, 566}};

class BBMgr_Monahans_AtmelECC : public BBMgr_MonahansFamily {
public:
    explicit BBMgr_Monahans_AtmelECC(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_MonahansFamily(kRecord, BB_SCHEME_CTOR_ARGS), m_ecc_byte_swap(0) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Monahans_AtmelECC>(params); }
    void Initialize() override {
        BBMgr_MonahansFamily::Initialize();
        m_ecc_byte_swap = SFValueGetOr("ECC Byte Swap Enable", 0) != 0;
    }

protected:
    // Spare 40 + 6j; on an x16 device as bus words (pairs exchanged) unless
    // "ECC Byte Swap Enable" asks for the plain order.
    void TablePageProtect(uchar* page) override {
        if (!m_update_ecc) return;
        uchar* spare = Spare(page);
        const u32 x = m_dev_word_size == 2 && !m_ecc_byte_swap ? 1 : 0;
        for (u32 j = 0; j < m_mainarea_sz_bytes / SECTOR_BYTES; ++j) {
            uchar ecc[6];
            ECC_Monahans_2_3BByte(page + SECTOR_BYTES * j, ecc);
            for (u32 k = 0; k < 6; ++k) spare[40 + 6 * j + k] = ecc[k ^ x];
        }
    }

private:
    uchar m_ecc_byte_swap;
};

}  // namespace

BB_SCHEME_REGISTRATION("Monahans with AtmelECC", kRecord.file, 201, BBMgr_Monahans_AtmelECC::Construct);
