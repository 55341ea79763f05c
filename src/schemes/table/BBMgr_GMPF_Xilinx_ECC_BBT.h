// Scheme "Generic MPF NFC BBT ECC" (unique id 289) for the Xilinx NAND
// controller: the GMPF NFC BBT family with the table map from byte 0, the
// signature at spare byte 8 (page bytes 2056-2059, version at 2060), and a
// 3-byte Hamming code per 512 bytes of the main area at page bytes 2100 + 3i.
// On x16 devices the page is byte-swapped before its ECC is computed. Tables
// in the devices are not read back.
#pragma once

#include "schemes/table/GmpfHammingEccBbt.h"

class BBMgr_GMPF_Xilinx_ECC_BBT : public GmpfHammingEccBbt {
public:
    static constexpr u32 ECC_OFFSET = 2100;  // chunk i at 2100 + 3i

    explicit BBMgr_GMPF_Xilinx_ECC_BBT(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_GMPF_Xilinx_ECC_BBT() override;

    // The three ECC bytes of the 512 bytes at offset of page, bit 7 first:
    //   byte 0: Pr16' Pr8' Pr4' Pr2' Pr1' CP4' CP2' CP1'
    //   byte 1: Pr1 CP4 CP2 CP1 Pr256' Pr128' Pr64' Pr32'
    //   byte 2: Pr256 Pr128 Pr64 Pr32 Pr16 Pr8 Pr4 Pr2
    // stored inverted when the chunk holds an even number of 1 bits.
    static void Compute512_Xil(const uchar* page, uchar* ecc, u32 offset);
    static void PageEcc(uchar* page, u32 pageBytes, u32 devBlocks);

    static const ChunkCodes CODES;
    static const FlashBbtPage::Placement PLACEMENT;
    static const Member MEMBER;
};
