// The TuvFS map sector, shared by the two TuvFS schemes, and the 3-byte code
// that protects it on the devices that carry one.
//
// A map sector is 512 bytes, every field little-endian:
//    0  magic 0E C7 B3 5D
//    4  sequence number
//    8  page index of the sector within its map block
//   12  120 entries of 4 bytes; entry i describes reserved block start + i
//  492  16 zero bytes
//  508  checksum: the sum, modulo 2^32, of the 127 words at 0 to 507
// The rest of a map page is 0xFF.
#pragma once

#include "NandTypes.h"

namespace tuvfs {

constexpr u32 MAP_SECTOR_BYTES = 512;
constexpr u32 MAP_ENTRIES = 120;      // entries per map sector
constexpr u32 MAP_ENTRY_OFFSET = 12;  // first entry
constexpr u32 MAP_CHECKSUM_OFFSET = 508;

// Entry values.
constexpr u32 ENTRY_FREE = 0x00FFFFFFu;          // good reserved block, not in use
constexpr u32 ENTRY_MAP = 0x00FFFFFCu;           // map block
constexpr u32 ENTRY_BAD = 0x00FFFFF9u;           // bad block inside the reserved area
constexpr u32 ENTRY_NONE = 0xFFFFFFFFu;          // no block: past the reserved area
constexpr u32 ENTRY_REPLACES_MAX = 0x00FFFFF8u;  // a value up to this: the bad data block replaced

// The checksum of the sector at p: the sum of its 127 little-endian words
// before the checksum field.
u32 MapChecksum(const uchar* sector);

// Writes a whole map sector at p: magic, sequence, page index, the 120
// entries, the zero bytes and the checksum. Bytes past 512 are not touched.
void MapSectorWrite(uchar* sector, u32 sequence, u32 pageIndex, const u32* entries);

// The 3-byte Hamming code of a 512-byte sector read as 128 little-endian
// 32-bit words. The bit address of bit j of word w is the pair (w, j); the
// twelve address bits give the code pairs in the order w0..w6, b0..b4 on an
// 8-bit bus and w1..w6, b0..b4, w0 on a 16-bit bus. Pair k: code bit 2k + 1 is
// the parity of the one bits whose address bit is 1, bit 2k that of those
// whose address bit is 0. The code is complemented and stored low byte first.
void MakeEcc(const uchar* sector, uchar* ecc, u32 wordSize);

// The check of six spare bytes: two complemented Hamming bytes (the column
// pairs of the bit index, then the line pairs of the byte index) and the
// number of zero bits. Six 0xFF bytes give FF FF 00.
void SpareCheck(const uchar* spare6, uchar* out);

// Number of zero bits in len bytes.
u32 CountZeroBits(const uchar* data, u32 len);

}  // namespace tuvfs
