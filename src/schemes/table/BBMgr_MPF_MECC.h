// Scheme "MPF MECC" (unique id 234): the GMPF NFC BBT family with the table
// in the i.MX page layout (FlashBbtPage::IMX_LAYOUT) and an ECC of its own,
// a 4-byte single-error-correcting Hamming code over the 512 data bytes of
// sectors 0 and 1, in the first four bytes of each sector's nine-byte ECC
// field (519-522, 1047-1050; the other five stay 0xFF). On x16 devices the
// page is byte-swapped before its ECC is computed. Tables in the devices are
// read back.
#pragma once

#include "schemes/table/BBMgr_GMPF_NFC_BBT.h"

class BBMgr_MPF_MECC : public BBMgr_GMPF_NFC_BBT {
public:
    static constexpr u32 ECC_BYTES = 4;

    explicit BBMgr_MPF_MECC(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_MPF_MECC() override;

    // The four ECC bytes of the 512 data bytes at offset of page. Every data
    // bit has the 12-bit address 8n + k (byte n, bit k); O_j is the parity of
    // the bits whose address has bit j set, E_j of those with it clear. The
    // bytes are ~O and ~E as big-endian 16-bit values (upper four bits 1).
    static void ComputeECC_V1(const uchar* page, uchar* ecc, u32 offset);
    static void PageEcc(uchar* page, u32 pageBytes, u32 devBlocks);

    static const FlashBbtPage::Placement PLACEMENT;
    static const Member MEMBER;

protected:
    void TablePagesBegin(u32 block, u32 page) override;
    // ComputeECC_V1 on a fixed block (only bit 0 of byte 0 set) against the
    // code stored with the scheme; a difference is error 552.
    void EccSelfTest(u32 s, u32 block, FlashBbtPage::Copy copy) override;
    void TablePageLog(u32 s, u32 block, const uchar* page) override;
    void TablePagesEnd(u32 block, u32 page, uchar* const data[BB_NUM_DUTS]) override;
};
