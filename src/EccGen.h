// Spare-area ECC generators shared by the schemes.
//
// The 3-byte code is the 1-bit-correcting Hamming code of a 512-byte sector
// (line parities LP0-LP17 over the byte address, column parities CP0-CP5 over
// the bit index):
//
//   byte 0: LP7  LP6  LP5  LP4  LP3  LP2  LP1  LP0    (bit 7 .. bit 0)
//   byte 1: LP15 LP14 LP13 LP12 LP11 LP10 LP9  LP8
//   byte 2: CP5  CP4  CP3  CP2  CP1  CP0  LP17 LP16
//
// EccGen3 and make_ecc_512 leave their result in ecc_gen, which the next call
// overwrites: callers copy it into the spare area straight away.
#pragma once

#include "NandTypes.h"

#include <array>

extern uchar ecc_gen[3];

// Entry v: bit 7 = parity of v & 0xF0, 6 = v & 0x0F, 5 = v & 0xCC, 4 = v & 0x33,
// 3 = v & 0xAA, 2 = v & 0x55, bit 1 = 0, bit 0 = parity of v (1 = odd).
extern const std::array<uchar, 256> column_parity_table;

// The code of data[0..511] into ecc_gen, every byte complemented when invert.
void EccGen3(const uchar* data, bool invert);
// The same code of data[0..511], always complemented, into ecc[0..2].
void EccGen_S(const uchar* data, uchar* ecc);
// The code of data[0..511] read with each 4-byte group reversed (bytes 3, 2, 1,
// 0, 7, 6, 5, 4, ...), not complemented, into ecc_gen.
void make_ecc_512(const uchar* data);

// Splits 256 16-bit words into two 256-byte streams: with s the word with its
// bytes exchanged, odd[w] bit i = bit 2i + 1 of s, even[w] bit i = bit 2i of s.
void stream_split(const ushort* words, uchar* odd, uchar* even);
// The 22-bit parities of two 256-byte streams, interleaved bit pair by bit
// pair (stream a the higher bit) into bytes 8-13 of a 16-byte spare image
// whose other bytes are 0xFF.
void yaffs_ECCCalculate(const uchar* a, const uchar* b, uchar* spare16);
// The 6-byte code of a 512-byte page of 16-bit words into spare16.
void EccGen_XOV6B(const ushort* words, uchar* spare16);
