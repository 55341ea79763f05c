// Scheme "FlashFX Pro 3.0 with MarvelECC" (unique id 142): the FlashFX Pro
// 3.0 reserve and block-map pages for a controller that reads the block-map
// pages with its own 6-byte code per 512 bytes.
//
// The layout is that of "Datalight FlashFX Pro 3.0" (reserve of
// floor(N x 24 / 1024) blocks at the device end, per-socket replacement of bad
// data blocks, two block-map copies per socket) with the map built by the
// walk from the top. Each 512-byte chunk c of a block-map page has its
// ECC_Monahans_6BYTE code at spare bytes 40 + 6c to 45 + 6c; on a 16-bit bus
// the two bytes of each pair are exchanged. Pages whose spare area cannot hold
// the codes are refused at set-up.

#include "schemes/formats/FlashFx3TopDown.h"
#include "schemes/formats/MonahansEcc.h"

namespace {

const char* const kFile = "BBMgr_Datalight_v3_MVECC";

enum : u16 {
    LINE_SPARE_TOO_SMALL = 266,
};

// First spare byte of the codes.
constexpr u32 kEccSpareOffset = 40;

class BBMgrDatalight_v3MVECC : public BBMgrFlashFx3TopDown {
public:
    BBMgrDatalight_v3MVECC(BB_SCHEME_CTOR_PARAMS)
        : BBMgrFlashFx3TopDown(BB_SCHEME_CTOR_ARGS,
                               ErrorSites{kFile, 251, 254, 257, 260, 263, 305, 316, 1029, 1147, 1190}) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrDatalight_v3MVECC>(params); }

    void Initialize() override {
        if (m_spare_sz_bytes < kEccSpareOffset + 6 * (m_mainarea_sz_bytes / 512))
            Raise(ERR_ALG_SETUP, LINE_SPARE_TOO_SMALL, kFile, "Spare area too small for the block map ECC");
        BBMgrDatalight_v3::Initialize();
    }

    void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char word_size) {
        ::ECC_Monahans_6BYTE(data, ecc, word_size);
    }

protected:
    void BmpSpareFill(uchar* page) override {
        uchar* spare = page + m_mainarea_sz_bytes + kEccSpareOffset;
        for (u32 c = 0; c < m_mainarea_sz_bytes / 512; ++c, spare += 6) {
            uchar ecc[6];
            ECC_Monahans_6BYTE(page + 512 * c, ecc, uchar(m_dev_word_size));
            for (u32 i = 0; i < 6; ++i) spare[i] = m_dev_word_size == 2 ? ecc[i ^ 1] : ecc[i];
        }
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("FlashFX Pro 3.0 with MarvelECC", kFile, 142, BBMgrDatalight_v3MVECC::Construct);
