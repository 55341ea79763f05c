/*
 * Lays out one block-map page in memory and computes the Hamming code and its three-byte form that
 * go with such pages. The functions share no state, and the caller supplies the finished map and
 * header values.
 */
#include "schemes/formats/FlashFxBmp.h"

#include "codec/bytes.h"
#include "codec/hamming.h"

#include <bit>
#include <cstring>
#include <span>

namespace flashfx {

namespace {

const uchar kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};

// Bits 0-5 column parities; then, per index bit k, the "clear" parity before
// the "set" one. The whole code is inverted afterwards.
constexpr codec::ParityBit kDclLayout[32] = {
    codec::CP(0),  codec::CP(1),  codec::CP(2),  codec::CP(3),  codec::CP(4),  codec::CP(5),  codec::LP(0),
    codec::LP(1),  codec::LP(2),  codec::LP(3),  codec::LP(4),  codec::LP(5),  codec::LP(6),  codec::LP(7),
    codec::LP(8),  codec::LP(9),  codec::LP(10), codec::LP(11), codec::LP(12), codec::LP(13), codec::LP(14),
    codec::LP(15), codec::LP(16), codec::LP(17), codec::LP(18), codec::LP(19), codec::LP(20), codec::LP(21),
    codec::LP(22), codec::LP(23), codec::LP(24), codec::LP(25),
};

}  // namespace

// The old value of the chosen bit is discarded first. For example, value 3 with bit 15 has two one
// bits and becomes 0x8003, while 0x0400 stays as it is.
u32 OddParity(u32 value, int bit) {
    const u32 mask = 1u << bit;
    value &= ~mask;
    if ((std::popcount(value) & 1) == 0) value |= mask;
    return value;
}

void BmpPageWrite(uchar* page, u32 pageBytes, u32 mainBytes, u32 wordSize, const BmpHeader& header, u32 copy,
                  const u32* map) {
    std::memset(page, 0xFF, pageBytes);
    std::memcpy(page, kSignature, sizeof kSignature);
    codec::PutLe32(page + 8, header.block_count);
    codec::PutLe16(page + 12, header.block_size);
    codec::PutLe16(page + 14, copy == 0 ? 0x0000 : 0xFFFF);
    codec::PutLe32(page + 16, header.block_count);
    codec::PutLe16(page + 20, header.block_size);
    codec::PutLe16(page + 22, mainBytes <= 512 ? 512 : 2048);
    codec::PutLe16(page + 26, header.reserve);
    codec::PutLe16(page + 28, header.reserve);
    const u32 entries = BmpMapEntries(mainBytes);
    for (u32 k = 0; k < entries; ++k) codec::PutLe32(page + BMP_HEADER_BYTES + 4 * k, map[k]);
    // The exchange comes last so that it covers signature, header and map alike; the fields above
    // are written as if for an 8-bit bus.
    if (wordSize == 2) {
        for (u32 i = 0; i + 1 < mainBytes; i += 2) {
            const uchar t = page[i];
            page[i] = page[i + 1];
            page[i + 1] = t;
        }
    }
}

u32 DclEccGenerate(const uchar* data, u32 count) {
    const codec::LineColumnParity p = codec::LineColumnParityOf(std::span<const u8>(data, count));
    // Data of all 0xFF has only even parities, so its inverted code is all ones, the same as
    // erased flash.
    return ~codec::PackParity(p, kDclLayout);
}

void DclEccBytes(u32 ecc, uchar out[3]) {
    // In this layout LPn sits at bit 6 + n, so the shifts by 14 and 6 pick LP8 and LP0 as lowest
    // bits. The left shift in the third byte clears two bits, so adding 3 cannot carry into the
    // column parities.
    out[0] = uchar(ecc >> 14);
    out[1] = uchar(ecc >> 6);
    out[2] = uchar((ecc << 2) + 3);
}

}  // namespace flashfx
