// Scheme "Datalight FlashFX Pro 4.1" (unique id 210): the FlashFX 3.0 layout
// whose block-map pages carry a block status byte and two copies of a 3-byte
// software ECC per 512 main bytes in their spare area (or only the status
// byte when the target computes the ECC in hardware).
//
// Also built through the registry as the inner FlashFX scheme of composite
// schemes, over a record whose block counts cover only the FlashFX area: all
// its block numbers are then relative to that area.
#pragma once

#include "schemes/formats/BBMgr_Datalight_v3.h"

class BBMgrDatalight_v41 : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    ~BBMgrDatalight_v41() override;

protected:
    u16 m_ECC1Pos = 12;
    u16 m_ECC2Pos = 8;
    u16 m_StatusPos = 7;
    uchar m_HardwareECC = 0;
    uchar m_HeaderECC = 1;

private:
    // Status byte and software ECC of one block-map page.
    void HeaderSpareWrite(uchar* page);
};
