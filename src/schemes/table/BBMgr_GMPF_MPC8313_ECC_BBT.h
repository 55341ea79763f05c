// Scheme "Generic MPF NFC BBT ECC" (unique id 291) for the MPC8313 local bus
// NAND controller: the GMPF NFC BBT family with the table map from byte 0
// and the controller's large-page spare layout: the signature at spare bytes
// 11-14 (page bytes 2059-2062), the version at spare byte 15 (2063), and the
// 3-byte Hamming code of main-area chunk i (512 bytes) at spare bytes
// 16i + 8 .. 16i + 10 (page bytes 2056 + 16i). Signature, version and ECC
// thus never overlap, and every chunk is pure main-area data. On x16 devices
// the page is byte-swapped before its ECC is computed. Tables in the devices
// are not read back.
#pragma once

#include "schemes/table/GmpfHammingEccBbt.h"

class BBMgr_GMPF_MPC8313_ECC_BBT : public GmpfHammingEccBbt {
public:
    static constexpr u32 ECC_OFFSET = 2056;  // chunk i at 2056 + 16i
    static constexpr u32 ECC_STRIDE = 16;

    explicit BBMgr_GMPF_MPC8313_ECC_BBT(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_GMPF_MPC8313_ECC_BBT() override;

    // The three ECC bytes of the 512 bytes at offset of page, bit 7 first,
    // always inverted:
    //   byte 0: Pr8 Pr8' Pr4 Pr4' Pr2 Pr2' Pr1 Pr1'
    //   byte 1: Pr128 Pr128' Pr64 Pr64' Pr32 Pr32' Pr16 Pr16'
    //   byte 2: CP4 CP4' CP2 CP2' CP1 CP1' Pr256 Pr256'
    static void Compute512_MPC8313(const uchar* page, uchar* ecc, u32 offset);
    static void PageEcc(uchar* page, u32 pageBytes, u32 devBlocks);

    static const ChunkCodes CODES;
    static const FlashBbtPage::Placement PLACEMENT;
    static const Member MEMBER;
};
