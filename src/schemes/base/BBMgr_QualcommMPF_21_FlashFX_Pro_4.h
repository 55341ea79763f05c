// Scheme "Qualcomm V2.1 FlashFXPro 4": one device shared by two inner
// schemes, both built through the scheme registry at the first Initialize and
// owned by this one:
// - "Qualcomm Multiple Partition v2.1" (id 115) over the whole device, for
//   every partition;
// - "Datalight FlashFX Pro 4.1" (id 210) over the FlashFX area, the device
//   blocks from F (the Start of the last partition) up; its block 0 is
//   device block F.
//
// Logical block L is image block L. Below F + d (d: the header blocks of
// "QMP Data Offset") the partition scheme translates L itself; from F + d on
// the FlashFX scheme sees L - d - F, except for its two block-map blocks,
// which it sees as L - F. Page 0 of those two blocks is the FlashFX block-map
// page of each socket; every other page is the image's.
//
// Bad block reports reach the inner scheme that owns the block, in its own
// numbering, so each maps its area from its own lists. Only 2048-byte pages.
#pragma once

#include "BadBlockMgr.h"

class BBMgr_QualcommMPF_21_FX4 : public BadBlockMgr {
public:
    explicit BBMgr_QualcommMPF_21_FX4(BB_SCHEME_CTOR_PARAMS);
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
    int QueryExpOnChipECCState(int block) override;  // 0
    ~BBMgr_QualcommMPF_21_FX4() override;

protected:
    BadBlockMgr* m_qmp_child_p;
    BadBlockMgr* m_fx_child_p;
    u32 m_FXstartBlock;  // F
    u32 m_data_offset;
    u32 m_data_offset_blocks;  // d

private:
    // First of the two FlashFX block-map blocks in this scheme's numbering.
    u32 FxBmpFirstBlock();
    // The record of this scheme's own words with the block counts reduced
    // by skip (0 for the whole device).
    BB_SCHEME_PARAMS ChildParams(u32 skip);
    // The FlashFX scheme's Initialize; its own block-map selection, made in
    // its own numbering, is undone.
    void FxChildInitialize();
};
