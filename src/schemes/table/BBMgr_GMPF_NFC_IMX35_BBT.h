// Scheme "Generic MPF NFC BBT ECC" (unique id 220) for the i.MX35 NAND flash
// controller: the GMPF NFC BBT family with the table in the controller's
// page of four 528-byte sectors (FlashBbtPage::IMX_LAYOUT), each sector
// protected by the controller's Reed-Solomon code, and the read-back of
// tables already in the devices.
//
// On x16 devices the page is byte-swapped after its ECC is computed, unless
// the host's byte-order option says the words are already in device order.
#pragma once

#include "schemes/table/BBMgr_GMPF_NFC_BBT.h"

class BBMgr_GMPF_NFC_IMX35_BBT : public BBMgr_GMPF_NFC_BBT {
public:
    explicit BBMgr_GMPF_NFC_IMX35_BBT(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_GMPF_NFC_IMX35_BBT() override;

    // The nine ECC bytes of the 528-byte sector at offset of page.
    static void ComputeNFC_ECC_IMX35(const uchar* page, uchar* ecc, u32 offset);
    // The ECC of every whole sector of a table page, at sector bytes 519-527.
    static void PageEcc(uchar* page, u32 pageBytes, u32 devBlocks);

    static const FlashBbtPage::Placement PLACEMENT;
    static const Member MEMBER;

protected:
    // The ECC of the empty table's signature sector against the code stored
    // with the scheme; a difference is error 552.
    void EccSelfTest(u32 s, u32 block, FlashBbtPage::Copy copy) override;
    void TablePageLog(u32 s, u32 block, const uchar* page) override;
    void TablePagesEnd(u32 block, u32 page, uchar* const data[BB_NUM_DUTS]) override;
};
