// Reference codes for the tests of the partition schemes that protect their
// pages: bit-serial CRCs and BCH parity by long division, written from the
// codes' definitions and independent of the module's codec library, plus
// byte helpers for expected page images.
#pragma once

#include "NandTypes.h"
#include "codec/bytes.h"

#include <cstddef>
#include <string>
#include <vector>

namespace coderef {

// CRC register bit by bit, most significant bit first, no reflection.
inline u32 CrcMsbFirst(int width, u32 poly, u32 init, const u8* data, std::size_t n) {
    const u32 top = 1u << (width - 1);
    const u32 mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    u32 reg = init & mask;
    for (std::size_t i = 0; i < n; ++i) {
        for (int b = 7; b >= 0; --b) {
            const bool in = (data[i] >> b) & 1;
            const bool out = reg & top;
            reg = (reg << 1) & mask;
            if (in != out) reg ^= poly;
        }
    }
    return reg;
}

// The reflected CRC-32 register (polynomial 0xEDB88320) bit by bit, no
// final inversion: the CRC of UBI headers with init 0xFFFFFFFF.
inline u32 Crc32Reflected(u32 init, const u8* data, std::size_t n) {
    u32 reg = init;
    for (std::size_t i = 0; i < n; ++i) {
        reg ^= data[i];
        for (int b = 0; b < 8; ++b) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg;
}

// Generator coefficients, x^0 first, from a number whose bit i is the
// coefficient of x^i.
inline std::vector<u8> GeneratorFromBits(u64 bits) {
    std::vector<u8> g;
    for (; bits; bits >>= 1) g.push_back(u8(bits & 1));
    return g;
}

// x^r plus r coefficient bits given as bytes, coefficient of x^(r-1) first.
inline std::vector<u8> GeneratorFromBytes(const std::vector<u8>& bytes) {
    const std::size_t r = bytes.size() * 8;
    std::vector<u8> g(r + 1, 0);
    g[r] = 1;
    for (std::size_t k = 0; k < r; ++k) {
        const std::size_t fromTop = r - 1 - k;
        g[k] = (bytes[fromTop / 8] >> (7 - fromTop % 8)) & 1;
    }
    return g;
}

// Remainder of x^r m(x) by g(x): message bits most significant first, the
// r remainder bits highest degree first, packed most significant bit first
// into whole bytes (fill bits 0).
inline std::vector<u8> BchParity(const std::vector<u8>& g, const std::vector<u8>& message) {
    const std::size_t r = g.size() - 1;
    std::vector<u8> word;
    for (u8 byte : message)
        for (int b = 7; b >= 0; --b) word.push_back((byte >> b) & 1);
    const std::size_t n = word.size();
    word.resize(n + r, 0);
    for (std::size_t i = 0; i < n; ++i)
        if (word[i])
            for (std::size_t j = 0; j <= r; ++j) word[i + j] ^= g[r - j];
    std::vector<u8> out((r + 7) / 8, 0);
    for (std::size_t k = 0; k < r; ++k)
        if (word[n + k]) out[k / 8] = u8(out[k / 8] | 0x80 >> (k % 8));
    return out;
}

inline void PutLe32(std::vector<u8>& v, std::size_t at, u32 x) { codec::PutLe32(v.data() + at, x); }

inline void PutBe32(std::vector<u8>& v, std::size_t at, u32 x) { codec::PutBe32(v.data() + at, x); }

inline std::vector<u8> Bytes(const u8* p, std::size_t n) { return std::vector<u8>(p, p + n); }

// Offsets where two byte strings differ, for readable failures.
inline std::string Diff(const std::vector<u8>& got, const std::vector<u8>& want) {
    std::string out;
    int shown = 0;
    for (std::size_t i = 0; i < got.size() || i < want.size(); ++i) {
        const int a = i < got.size() ? got[i] : -1;
        const int b = i < want.size() ? want[i] : -1;
        if (a == b) continue;
        if (shown++ == 8) return out + " ...";
        out.append(" [").append(std::to_string(i)).append("] ").append(std::to_string(a));
        out.append(" != ").append(std::to_string(b));
    }
    return out;
}

}  // namespace coderef
