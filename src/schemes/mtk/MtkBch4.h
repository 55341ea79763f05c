// The 4-bit BCH code that the MTK V310 layout puts on each 528-byte sector
// (512 data + 16 spare bytes): binary BCH over GF(2^13), field polynomial
// x^13 + x^4 + x^3 + x + 1, t = 4, generator of degree 52.
//
// Message = sector bytes 0 to 519; bit j of byte i is the coefficient of
// x^(4211 - 8i - j), so byte 0 bit 0 is the highest degree. The 52 parity
// bits follow in the same order from byte 520 bit 0 (x^51) to byte 526 bit 3
// (x^0); the high four bits of byte 526 and byte 527 keep their values.
#pragma once

#include "NandTypes.h"

namespace mtk {

constexpr u32 kBchSectorBytes = 528;

// Writes the parity into bytes 520 to 526 of the sector.
void make_ecc_512_4bit_v31(uchar* sector);

}  // namespace mtk
