// The spare-area ECC of the i.MX NAND flash controller's 528-byte sector
// (512 data + 16 spare bytes), in the form the controller checks on reading:
// a Reed-Solomon code over GF(2^9) (x^9 + x^4 + 1) with eight parity symbols
// (roots alpha^1 .. alpha^8), stored in the nine spare bytes 519-527.
//
// The message is the first 519 bytes of the sector (data and spare bytes
// 512-518), read as little-endian 32-bit words, every word inverted, as one
// bit stream from bit 0 of the first word, cut into 9-bit symbols, bit 0
// first; symbol 0 is the highest-degree coefficient. The parities p7 .. p0
// fill a 72-bit value from bit 0 (p7 in bits 0-8, p0 in bits 63-71), and ECC
// byte k is the inverse of bits 8k .. 8k + 7. An erased sector therefore
// reads as consistent (nine bytes 0xFF).
#pragma once

#include "NandTypes.h"

namespace imxnfc {

constexpr u32 SECTOR_BYTES = 528;
constexpr u32 MESSAGE_BYTES = 519;  // the ECC covers bytes 0-518 of the sector
constexpr u32 ECC_OFFSET = 519;     // sector bytes 519-527
constexpr u32 ECC_BYTES = 9;

// Sector 0 of an empty table page (512 bytes 0xFF, signature, version, two
// bytes 0xFF) has these codes, main and mirror: the self-test of the table
// schemes' ECC.
inline constexpr uchar EMPTY_TABLE_SECTOR_ECC[2][ECC_BYTES] = {
    {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB},
    {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35}};

// The nine ECC bytes of the sector that starts at sector[0]; the sector
// is read only (bytes 519-527 are never part of the message).
void SectorRsEcc(const uchar* sector, uchar ecc[ECC_BYTES]);

}  // namespace imxnfc
