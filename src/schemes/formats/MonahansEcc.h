// Spare-area codes of the Monahans platform family, computed over one
// 512-byte sector of a page:
// - ECC_Monahans_6BYTE: two interleaved Hamming codes over the sector taken
//   as 256 16-bit words, one over the even bits of every word and one over
//   the odd bits; 44 parity bits, not inverted;
// - ECC_Monahans_2_3BByte: the 3-byte Hamming code of each 256-byte half
//   (Compute256), taken over the half with the bytes of each pair exchanged.
#pragma once

#include "NandTypes.h"

// ecc[0..5] of data[0..511]. word_size is the bus word in bytes: 1 takes each
// byte pair little-endian, 2 big-endian (the 16-bit bus word as the image
// holds it). Other word sizes are taken as 2.
void ECC_Monahans_6BYTE(const unsigned char* data, unsigned char* ecc, unsigned char word_size);

// code[0..2] of data[0..255]: the line parities (byte index) and the column
// parities (bit index) of the block in odd/even pairs, complemented; an
// erased block gives FF FF FF.
void Compute256(const unsigned char* data, unsigned char* code);

// ecc[0..5] of data[0..511]: Compute256 of each half, each half's byte pairs
// exchanged first.
void ECC_Monahans_2_3BByte(const unsigned char* data, unsigned char* ecc);
