// The FlashFX Pro 3.0 block-map page (BMP), shared by the FlashFX 3.0 and 4.1
// schemes, and the two codes that go with it.
//
// A BMP page describes the reserved block area (RBA) at the top of the
// device: a 32-byte header, then one 32-bit map entry per reserve block
// counted from the last device block down (entry k stands for block N - 1 - k).
// Header fields carry an odd parity bit so that each field, as a whole, has
// an odd number of one bits. Every field is little-endian; on a 16-bit bus the
// two bytes of each 16-bit unit of the main area are exchanged. The spare area
// of the page is left 0xFF.
#pragma once

#include "NandTypes.h"

namespace flashfx {

// Map entry values.
constexpr u32 MAP_FREE = 0xFFFFFFFFu;      // good reserve block not in use
constexpr u32 MAP_BAD = 0x7FFFFFFEu;       // bad reserve block
constexpr u32 MAP_BMP = 0x7FFFFFFFu;       // reserve block holding a BMP copy
constexpr u32 MAP_REPLACES = 0x80000000u;  // + b: replaces the bad data block b

// Offset of the first map entry in the page.
constexpr u32 BMP_HEADER_BYTES = 32;

// Map entries a page of mainBytes main bytes holds.
constexpr u32 BmpMapEntries(u32 mainBytes) { return mainBytes > BMP_HEADER_BYTES ? (mainBytes - BMP_HEADER_BYTES) / 4 : 0; }

// Value with bit (0 to 31) set or cleared so that value has an odd number of
// one bits.
u32 OddParity(u32 value, int bit);

// The header fields that differ between the schemes, parity bits included.
struct BmpHeader {
    u32 block_count;  // offsets 8 and 16
    u16 block_size;   // offsets 12 and 20
    u16 reserve;      // offsets 26 and 28
};

// Writes one BMP copy (0 or 1) into page (pageBytes bytes, mainBytes of them
// main area): header, the first BmpMapEntries(mainBytes) entries of map, and a
// 0xFF spare area.
void BmpPageWrite(uchar* page, u32 pageBytes, u32 mainBytes, u32 wordSize, const BmpHeader& header, u32 copy,
                  const u32* map);

// SmartMedia-style Hamming code of count bytes: bits 0-5 the inverted column
// parities CP0-CP5, bits 6 + 2k and 7 + 2k the inverted line parities of the
// bytes whose index has bit k clear and set (k = 0 to 12).
u32 DclEccGenerate(const uchar* data, u32 count);

// The three bytes FlashFX 4.1 stores for a 512-byte chunk with code E:
// LP15-LP08, LP07-LP00, CP5-CP0 followed by two one bits.
void DclEccBytes(u32 ecc, uchar out[3]);

}  // namespace flashfx
