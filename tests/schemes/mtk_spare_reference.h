// Bit-level reference of the MTK spare codes, straight from their definition
// (XOR of the bit addresses of the one bits, and of the complemented
// addresses), and the expected spare bytes of the layouts, for the tests of
// the MTK schemes.
#pragma once

#include "NandTypes.h"
#include "codec/bytes.h"

#include <cstddef>
#include <vector>

namespace mtkref {

struct Halves {
    u32 odd = 0, even = 0;
};

inline Halves Xor(const uchar* d, std::size_t bytes, u32 mask) {
    Halves h;
    for (std::size_t i = 0; i < bytes; ++i)
        for (u32 j = 0; j < 8; ++j)
            if ((d[i] >> j) & 1) {
                const u32 a = u32(8 * i + j);
                h.odd ^= a;
                h.even ^= a ^ mask;
            }
    return h;
}

inline std::vector<uchar> Ecc512(const uchar* d) {
    const Halves h = Xor(d, 512, 0xFFF);
    return {uchar(h.even), uchar(h.even >> 8), uchar(h.odd), uchar(h.odd >> 8)};
}

inline std::vector<uchar> Ecc256(const uchar* d) {
    const Halves h = Xor(d, 256, 0x7FF);
    u32 w = (h.even << 12) | h.odd;
    w ^= 0xFFFFFF & ~((1u << 11) | (1u << 23));
    return {uchar(w >> 16), uchar(w >> 8), uchar(w)};
}

inline std::vector<uchar> Ecc8(const uchar* d) {
    const Halves h = Xor(d, 8, 0x7F);
    return {uchar(~h.even & 0x7F), uchar(~h.odd & 0x7F)};
}

// Puts bytes at offset of v.
inline void Put(std::vector<uchar>& v, std::size_t offset, const std::vector<uchar>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) v[offset + i] = bytes[i];
}

inline void PutLE32(std::vector<uchar>& v, std::size_t offset, u32 x) { codec::PutLe32(v.data() + offset, x); }

// The 16-bit little-endian sum of all spare words but the last, in the last.
inline void PutSum(std::vector<uchar>& spare) {
    u32 sum = 0;
    for (std::size_t i = 0; i + 2 < spare.size(); i += 2) sum += spare[i] | (spare[i + 1] << 8);
    spare[spare.size() - 2] = uchar(sum);
    spare[spare.size() - 1] = uchar(sum >> 8);
}

// The spare of a 2 KB page as version 1 writes it over the given spare.
inline std::vector<uchar> V1TwoKB(const uchar* main, std::vector<uchar> spare, bool fs, u32 sectors, u32 value,
                                  bool word = true) {
    for (u32 k = 0; k < sectors; ++k) Put(spare, fs ? 16 * k + 8 : 44 + 4 * k, Ecc512(main + 512 * k));
    if (fs && word) PutLE32(spare, 4, value);
    if (!fs) PutSum(spare);
    return spare;
}

// The spare of a 2 KB page as version 2 writes it.
inline std::vector<uchar> V2TwoKB(const uchar* main, std::vector<uchar> spare, bool fs, u32 sectors) {
    for (u32 k = 0; k < sectors; ++k) {
        Put(spare, 16 * k + 8, Ecc256(main + 512 * k));
        Put(spare, 16 * k + 11, Ecc256(main + 512 * k + 256));
        if (fs) Put(spare, 16 * k + 14, Ecc8(spare.data() + 16 * k));
    }
    return spare;
}

}  // namespace mtkref
