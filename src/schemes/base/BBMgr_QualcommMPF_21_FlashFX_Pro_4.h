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

#include "schemes/shared/FxAreaComposite.h"

class BBMgr_QualcommMPF_21_FX4 : public FxAreaComposite {
public:
    explicit BBMgr_QualcommMPF_21_FX4(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    int ReportBadBlock(u16 dutMask, u32 block) override;
    int QueryExpOnChipECCState(int block) override;  // 0

protected:
    u32 m_data_offset;
    u32 m_data_offset_blocks;  // d
};
