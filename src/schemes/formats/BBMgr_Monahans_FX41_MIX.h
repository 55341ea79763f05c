// Scheme "Monahans_FX41_MIX": one device shared by two inner schemes, both
// built through the scheme registry at the first Initialize and owned by
// this one:
// - "Monahans BBM" (id 108) over the whole device: it manages the front M
//   blocks ("MONFX41_MIX: Monahans blocks", 6 by default) through the
//   relocation table of block 0, and its reserve pool is the last R blocks
//   of the device ("MON: Number of Reserved blocks");
// - "Datalight FlashFX Pro 4.1" (id 210) over the blocks M to D - R - 1 in
//   between; its block 0 is device block M.
//
// Page 0 of the FlashFX scheme's two block-map blocks is each socket's
// block-map page with the Monahans spare mark; every other page comes
// through the Monahans scheme. Bad blocks of the FlashFX area are reported
// to both inner schemes, the others to the Monahans scheme only.
// Only 2048-byte pages.
#pragma once

#include "schemes/shared/FxAreaComposite.h"

class BBMgr_Monahans_FX41_MIX : public FxAreaComposite {
public:
    explicit BBMgr_Monahans_FX41_MIX(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    int ReportBadBlock(u16 dutMask, u32 block) override;
    // Off in the Monahans area, on for all four DUTs elsewhere.
    int QueryExpOnChipECCState(int block) override;

protected:
    // Not in the Monahans area; raises for a block-map page in the reserve.
    bool FxBmpPage(u32 block, u32 page) override;

    u32 m_reserved_blocks;  // R; M is m_fx_start
};
