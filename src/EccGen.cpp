/*
 * Computes Hamming codes for the spare area of NAND pages. For a 512-byte sector, SectorCode takes
 * the line and column parities, packs them through a 24-entry layout table and writes three bytes;
 * its callers differ in layout, complement and destination. For a page of 16-bit words,
 * EccGen_XOV6B first splits the words into two 256-byte streams, then interleaves the parities of
 * both in a 16-byte spare image.
 */
#include "EccGen.h"

#include "codec/hamming.h"

#include <bit>
#include <span>

uchar ecc_gen[3];

namespace {

using codec::CP;
using codec::LP;
using codec::ParityBit;

constexpr std::size_t kSectorBytes = 512;
constexpr std::size_t kStreamBytes = 256;

// The 3-byte code as a 24-bit number, bit 0 first: byte 0 is bits 0-7.
constexpr ParityBit kEcc3Layout[24] = {
    LP(0),  LP(1),  LP(2),  LP(3),  LP(4),  LP(5),  LP(6),  LP(7),  LP(8),  LP(9),  LP(10), LP(11),
    LP(12), LP(13), LP(14), LP(15), LP(16), LP(17), CP(0),  CP(1),  CP(2),  CP(3),  CP(4),  CP(5),
};

// Reversing each 4-byte group flips the two low address bits, which swaps
// LP0 with LP1 and LP2 with LP3.
constexpr ParityBit kEcc512Layout[24] = {
    LP(1),  LP(0),  LP(3),  LP(2),  LP(4),  LP(5),  LP(6),  LP(7),  LP(8),  LP(9),  LP(10), LP(11),
    LP(12), LP(13), LP(14), LP(15), LP(16), LP(17), CP(0),  CP(1),  CP(2),  CP(3),  CP(4),  CP(5),
};

// Spare bytes 8-13 of the two-stream code: four bit pairs each, from bits 7-6
// down to bits 1-0; stream a gives the higher bit of a pair, stream b the lower.
constexpr ParityBit kYaffsPairs[6][4] = {
    {LP(8), LP(6), LP(4), LP(2)},
    {LP(0), CP(4), CP(2), CP(0)},
    {LP(3), LP(1), CP(5), CP(3)},
    {CP(1), LP(14), LP(12), LP(10)},
    {codec::kZeroBit, codec::kZeroBit, LP(15), LP(13)},
    {LP(11), LP(9), LP(7), LP(5)},
};

void SectorCode(const uchar* data, std::span<const ParityBit> layout, bool invert, uchar* out) {
    u32 code = codec::PackParity(codec::LineColumnParityOf({data, kSectorBytes}), layout);
    if (invert) {
        code = ~code;
    }
    // Lowest byte first: a code of 0x123456 is stored as 56, 34, 12. The complement also inverts
    // bits 24-31, which are not stored.
    out[0] = static_cast<uchar>(code);
    out[1] = static_cast<uchar>(code >> 8);
    out[2] = static_cast<uchar>(code >> 16);
}

constexpr std::array<uchar, 256> MakeColumnParityTable() {
    constexpr uchar kMasks[8] = {0xFF, 0x00, 0x55, 0xAA, 0x33, 0xCC, 0x0F, 0xF0};  // bit 0 .. bit 7
    std::array<uchar, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        for (int bit = 0; bit < 8; ++bit) {
            // The zero mask keeps bit 1 clear in every entry. Entry 0x01 is odd under 0xFF, 0x55,
            // 0x33 and 0x0F, which sets bits 0, 2, 4 and 6 and gives 0x55.
            if (kMasks[bit] != 0 && (std::popcount(v & kMasks[bit]) & 1)) {
                table[v] = static_cast<uchar>(table[v] | 1u << bit);
            }
        }
    }
    return table;
}

}  // namespace

constinit const std::array<uchar, 256> column_parity_table = MakeColumnParityTable();

void EccGen3(const uchar* data, bool invert) { SectorCode(data, kEcc3Layout, invert, ecc_gen); }

void EccGen_S(const uchar* data, uchar* ecc) { SectorCode(data, kEcc3Layout, true, ecc); }

void make_ecc_512(const uchar* data) { SectorCode(data, kEcc512Layout, false, ecc_gen); }

void stream_split(const ushort* words, uchar* odd, uchar* even) {
    for (std::size_t w = 0; w < kStreamBytes; ++w) {
        // Word 0x1234 becomes s = 0x3412, whose set bits are 1, 4, 10, 12 and 13; bits 1 and 13
        // give odd = 0x41, bits 4, 10 and 12 give even = 0x64.
        const unsigned s = ((words[w] >> 8) | (words[w] << 8)) & 0xFFFFu;
        uchar o = 0;
        uchar e = 0;
        for (int i = 0; i < 8; ++i) {
            o = static_cast<uchar>(o | ((s >> (2 * i + 1)) & 1u) << i);
            e = static_cast<uchar>(e | ((s >> (2 * i)) & 1u) << i);
        }
        odd[w] = o;
        even[w] = e;
    }
}

void yaffs_ECCCalculate(const uchar* a, const uchar* b, uchar* spare16) {
    const codec::LineColumnParity pa = codec::LineColumnParityOf({a, kStreamBytes});
    const codec::LineColumnParity pb = codec::LineColumnParityOf({b, kStreamBytes});
    // All 16 bytes are written, so the buffer must hold a full spare image.
    for (int i = 0; i < 16; ++i) {
        spare16[i] = 0xFF;
    }
    for (int j = 0; j < 6; ++j) {
        uchar byte = 0;
        for (int q = 0; q < 4; ++q) {
            const ParityBit bit = kYaffsPairs[j][q];
            const unsigned pair = (codec::ParityBitValue(pa, bit) ? 2u : 0u) | (codec::ParityBitValue(pb, bit) ? 1u : 0u);
            // q = 0 lands in bits 7-6 and q = 3 in bits 1-0; a pair of 2 at q = 1 adds 0x20.
            byte = static_cast<uchar>(byte | pair << (6 - 2 * q));
        }
        spare16[8 + j] = byte;
    }
}

void EccGen_XOV6B(const ushort* words, uchar* spare16) {
    uchar a[kStreamBytes];
    uchar b[kStreamBytes];
    // The odd bits must be stream a, since the code puts stream a in the higher bit of each pair.
    stream_split(words, a, b);
    yaffs_ECCCalculate(a, b, spare16);
}
