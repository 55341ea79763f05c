// Spare areas of the pages the MTK schemes generate themselves (boot records,
// partition tables, block lists, control and pattern pages), in the layouts
// the targets' flash drivers check.
//
// Version 1: a 4-byte line/column parity code per 512-byte sector, then either
// a 16-bit sum of the spare words (ordinary pages) or a 32-bit file-system
// word (file-system pages). Version 2: two inverted 22-bit codes per sector
// (one per 256 bytes), and on file-system pages an inverted 14-bit code over
// the first 8 bytes of the sector's spare group. On a 2 KB page each sector
// owns one 16-byte spare group; every other page size is one sector.
//
//   version 1, 2 KB ordinary:    ECC k at spare 44 + 4k, sum at the last two bytes
//   version 1, 2 KB file system: ECC k at spare 16k + 8, word at spare 4 to 7
//   version 1, other ordinary:   ECC at spare 8 to 11, sum at the last two bytes
//   version 1, other file system: ECC at spare 0 to 3, word at spare 12 to 15
//   version 2:                   ECC at g + 8 to g + 13, file system g + 14, g + 15
//
// The schemes differ only in small points, each held in a SpareLayout record;
// one writer serves them all. The writers touch only the bytes listed above.
// Every multi-byte value is stored little-endian, whatever the host's order.
#pragma once

#include "NandTypes.h"

namespace mtk {

// Page geometry as the scheme's base holds it.
struct SpareGeometry {
    u32 page_words;   // main-area bus words per page
    u32 spare_words;  // spare-area bus words per page
    u32 word_size;    // bytes per bus word
};

// What tells the schemes' copies of the layouts apart.
struct SpareLayout {
    // The 2 KB test compares the page size in bytes (else in words).
    bool page_test_in_bytes;
    // File-system pages of a 2 KB page cover only the first two sectors.
    bool fs_two_sectors;
    // Version 1 file-system pages carry the file-system word.
    bool fs_word;
};

// "MTK File Trans format" and "MTK NAND FDM 4.5".
inline constexpr SpareLayout kFileTransLayout{false, true, true};
// The QPN styles with their FMD 4 file system, and with FMD 5.0 (no word).
inline constexpr SpareLayout kQpnLayout{true, false, true};
inline constexpr SpareLayout kQpnFmd5Layout{true, false, false};

enum class SpareVersion : u8 { V1 = 1, V2 = 2 };

constexpr u32 kSectorBytes = 512;
constexpr u32 kGroupBytes = 16;

// 4 bytes for 512 bytes: even parities (CP0 CP2 CP4 LP0 ... LP16) in bytes 0
// and 1, odd ones (CP1 CP3 CP5 LP1 ... LP17) in bytes 2 and 3, not inverted.
void GetECCVal(const uchar* sector, uchar* ecc);
// 3 bytes for 256 bytes, inverted (bits 7 of ecc[0] and 3 of ecc[1] stay 0).
void make_ecc_256_ECC2(uchar* ecc, const uchar* data);
// 2 bytes for 8 bytes, inverted, bit 7 of both 0.
void make_ecc_8_ECC2(uchar* ecc, const uchar* data);

// Number of sectors a page's spare carries codes for.
u32 SectorCount(const SpareGeometry& g, const SpareLayout& l, bool fs);
// Spare bytes the layouts need for this geometry; a scheme refuses a device
// whose spare area is smaller.
u32 SpareBytesNeeded(const SpareGeometry& g);

// Version 1 layout; value is the file-system word.
void SetSpareAreaValues(const SpareGeometry& g, const SpareLayout& l, const uchar* main, uchar* spare, bool fs,
                        u32 value);
// Version 2 layout; it has no file-system word.
void SetSpareAreaValues_Ver2(const SpareGeometry& g, const SpareLayout& l, const uchar* main, uchar* spare,
                             bool fs);
// The layout of the version given.
void SetSpare(SpareVersion v, const SpareGeometry& g, const SpareLayout& l, const uchar* main, uchar* spare,
              bool fs, u32 value);

// Byte reversal, whatever the host's order.
constexpr u16 SwapEndian(u16 v) { return u16((v >> 8) | (v << 8)); }
constexpr u32 SwapEndian(u32 v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Sum modulo 2^32 of the words little-endian 32-bit words from p.
u32 SumLE32(const uchar* p, u32 words);

}  // namespace mtk
