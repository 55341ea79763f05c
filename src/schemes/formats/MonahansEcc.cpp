#include "schemes/formats/MonahansEcc.h"

#include "codec/hamming.h"

#include <array>

void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char word_size) {
    // Split the sector into the two codes' planes: byte i of plane c holds
    // bits c, c + 2, ..., c + 14 of word i as bits 0 to 7, so that bit 2k + c
    // of word i has the address 8i + k of a plain byte-wise line/column code.
    std::array<u8, 256> plane[2] = {};
    for (u32 i = 0; i < 256; ++i) {
        const u32 w = word_size == 1 ? u32(data[2 * i]) | u32(data[2 * i + 1]) << 8
                                     : u32(data[2 * i]) << 8 | u32(data[2 * i + 1]);
        for (u32 c = 0; c < 2; ++c) {
            u8 b = 0;
            for (u32 k = 0; k < 8; ++k) b |= u8(((w >> (2 * k + c)) & 1) << k);
            plane[c][i] = b;
        }
    }
    const codec::LineColumnParity p[2] = {codec::LineColumnParityOf(plane[0]), codec::LineColumnParityOf(plane[1])};

    // Bit 22v + 2n + c (from ecc[0] bit 0 up): the parity of code c over the
    // positions whose bit n is clear (v = 0) or set (v = 1).
    for (u32 k = 0; k < 6; ++k) ecc[k] = 0;
    for (u32 v = 0; v < 2; ++v)
        for (u32 n = 0; n < 11; ++n)
            for (u32 c = 0; c < 2; ++c) {
                const u32 bit = ((v ? p[c].set : p[c].clear) >> n) & 1;
                const u32 at = 22 * v + 2 * n + c;
                ecc[at / 8] |= u8(bit << (at % 8));
            }
}

namespace {

using codec::AddrClear;
using codec::AddrSet;
using codec::kZeroBit;

// Byte addresses 8i + bit: address bits 0-2 are the column, 3-10 the line.
// Each pair is (even, odd) from the low bit up; the most significant pair
// sits in bits 7/6 of each byte.
constexpr codec::ParityBit kCompute256Layout[24] = {
    // code[0]: line bits 4 to 7
    AddrClear(7), AddrSet(7), AddrClear(8), AddrSet(8), AddrClear(9), AddrSet(9), AddrClear(10), AddrSet(10),
    // code[1]: line bits 0 to 3
    AddrClear(3), AddrSet(3), AddrClear(4), AddrSet(4), AddrClear(5), AddrSet(5), AddrClear(6), AddrSet(6),
    // code[2]: two zero bits, then column bits 0 to 2
    kZeroBit, kZeroBit, AddrClear(0), AddrSet(0), AddrClear(1), AddrSet(1), AddrClear(2), AddrSet(2)};

}  // namespace

void Compute256(const unsigned char* data, unsigned char* code) {
    const codec::LineColumnParity p = codec::LineColumnParityOf(std::span<const u8>(data, 256));
    const u32 packed = ~codec::PackParity(p, kCompute256Layout);
    for (u32 k = 0; k < 3; ++k) code[k] = u8(packed >> (8 * k));
}

void ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc) {
    std::array<u8, 256> half;
    for (u32 h = 0; h < 2; ++h) {
        for (u32 i = 0; i < 256; ++i) half[i] = data[256 * h + (i ^ 1)];
        Compute256(half.data(), ecc + 3 * h);
    }
}
