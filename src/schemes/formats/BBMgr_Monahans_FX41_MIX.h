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

#include "BadBlockMgr.h"

class BBMgr_Monahans_FX41_MIX : public BadBlockMgr {
public:
    explicit BBMgr_Monahans_FX41_MIX(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    // Builds the registered scheme id from params, reporting through params'
    // host; an id nobody registered, or a scheme the registry cannot name or
    // build, raises.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    void PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) override;
    int ReportBadBlock(u16 dutMask, u32 block) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    // Off in the Monahans area, on for all four DUTs elsewhere.
    int QueryExpOnChipECCState(int block) override;
    ~BBMgr_Monahans_FX41_MIX() override;

protected:
    BadBlockMgr* m_monahans_p;
    BadBlockMgr* m_fx41_p;
    u32 m_monahans_blocks;  // M
    u32 m_reserved_blocks;  // R

private:
    // First of the two FlashFX block-map blocks in this scheme's numbering.
    u32 FxBmpFirstBlock();
    // The record of this scheme's own words with the block counts reduced
    // by skip (0 for the whole device).
    BB_SCHEME_PARAMS InnerParams(u32 skip);
    // The FlashFX scheme's Initialize; the block-map selection it makes in
    // its own numbering is undone.
    void FxInitialize();
};
