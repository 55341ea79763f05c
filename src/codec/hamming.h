// Line and column parities of a block: the single-error-correcting Hamming
// codes that NAND software ECC has used since SmartMedia.
//
// Every bit of the block has an address a = unit index x unit width + bit
// index within the unit (units are bytes, or 16- or 32-bit little-endian
// words). For each address bit k there is a pair of parities: that of the data
// bits whose address has bit k clear, and that of those whose address has it
// set. With bytes, address bits 0-2 give the column parities (CP0, CP1 for bit
// 0; CP2, CP3 for bit 1; CP4, CP5 for bit 2) and address bit 3 + j gives the
// line parities LP(2j), LP(2j + 1). A single flipped bit changes exactly one
// parity of each pair, and which one spells its address.
//
// A code is a choice and order of these parities (and constant bits): a
// ParityBit layout. The codes are linear, so the code of the XOR of two blocks
// is the XOR of their codes (inversion aside).
#pragma once

#include "NandTypes.h"

#include <span>

namespace codec {

enum class HammingUnit : u8 { Byte = 8, Word16 = 16, Word32 = 32 };

struct LineColumnParity {
    u32 clear = 0;  // bit k: parity of the data bits whose address has bit k clear
    u32 set = 0;    // bit k: parity of the data bits whose address has bit k set
    bool total = false;  // parity of all data bits
};

// The parities of a block; a trailing part of a word is taken as a word whose
// missing bytes are 0.
LineColumnParity LineColumnParityOf(std::span<const u8> data, HammingUnit unit = HammingUnit::Byte);

// One bit of a packed code.
struct ParityBit {
    enum Kind : u8 { kZero, kOne, kClear, kSet, kTotal };
    Kind kind;
    u8 address_bit;
};

inline constexpr ParityBit kZeroBit{ParityBit::kZero, 0};
inline constexpr ParityBit kOneBit{ParityBit::kOne, 0};
inline constexpr ParityBit kTotalBit{ParityBit::kTotal, 0};
constexpr ParityBit AddrClear(int k) { return {ParityBit::kClear, static_cast<u8>(k)}; }
constexpr ParityBit AddrSet(int k) { return {ParityBit::kSet, static_cast<u8>(k)}; }
// The classic names over byte units.
constexpr ParityBit LP(int n) { return n % 2 ? AddrSet(3 + n / 2) : AddrClear(3 + n / 2); }
constexpr ParityBit CP(int n) { return n % 2 ? AddrSet(n / 2) : AddrClear(n / 2); }

bool ParityBitValue(const LineColumnParity& p, ParityBit bit);

// The code as a number: bit i of the result is layout[i] (at most 32 bits).
u32 PackParity(const LineColumnParity& p, std::span<const ParityBit> layout);

}  // namespace codec
