// The Monahans spare-area codes: the 6-byte code of two interleaved Hamming
// codes and the 3-byte code of 256 bytes, against their known answers and
// against bit-by-bit readings of their definitions.
#include "schemes/formats/MonahansEcc.h"

#include "codec/test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace {

using codec_test::Block;
using codec_test::Hex;

// Bit 2k + c of word i sits at position 8i + k of code c; P(c, n, v) is the
// parity of code c's bits whose position has bit n equal to v; the 44 bits
// go out from ecc[0] bit 0 in the order v, n, c.
std::array<u8, 6> reference_ecc6(const u8* d, u8 wordSize) {
    u32 parity[2][11][2] = {};
    for (u32 i = 0; i < 256; ++i) {
        const u32 w = wordSize == 1 ? d[2 * i] | d[2 * i + 1] << 8 : d[2 * i] << 8 | d[2 * i + 1];
        for (u32 bit = 0; bit < 16; ++bit) {
            if (!((w >> bit) & 1)) continue;
            const u32 c = bit & 1, pos = 8 * i + bit / 2;
            for (u32 n = 0; n < 11; ++n) parity[c][n][(pos >> n) & 1] ^= 1;
        }
    }
    std::array<u8, 6> e{};
    u32 at = 0;
    for (u32 v = 0; v < 2; ++v)
        for (u32 n = 0; n < 11; ++n)
            for (u32 c = 0; c < 2; ++c, ++at) e[at / 8] |= u8(parity[c][n][v] << (at % 8));
    return e;
}

// Odd-parity bytes XOR their index into the odd line and 255 - index into
// the even line; the set bits of the XOR of all bytes likewise give the
// columns. Pairs from bits 7/6 down, odd bit high; then all complemented.
std::array<u8, 3> reference_compute256(const u8* d) {
    u32 s = 0, oddLine = 0, evenLine = 0, oddCol = 0, evenCol = 0;
    for (u32 i = 0; i < 256; ++i) {
        s ^= d[i];
        if (__builtin_popcount(d[i]) & 1) {
            oddLine ^= i;
            evenLine ^= 255 - i;
        }
    }
    for (u32 k = 0; k < 8; ++k)
        if ((s >> k) & 1) {
            oddCol ^= k;
            evenCol ^= 7 - k;
        }
    auto pairs = [](u32 odd, u32 even, int from) {
        u8 b = 0;
        for (int m = 0; m < 4 && from - m >= 0; ++m)
            b |= u8((((odd >> (from - m)) & 1) << (7 - 2 * m)) | (((even >> (from - m)) & 1) << (6 - 2 * m)));
        return b;
    };
    return {u8(~pairs(oddLine, evenLine, 7)), u8(~pairs(oddLine, evenLine, 3)),
            u8(~(pairs(oddCol, evenCol, 2) & 0xFC))};
}

std::string ecc6(const std::vector<u8>& d, u8 ws) {
    u8 e[6];
    ECC_Monahans_6BYTE(d.data(), e, ws);
    return Hex(e, 6);
}

TEST(MonahansEcc6, KnownAnswers) {
    std::vector<u8> ramp(512);
    for (u32 i = 0; i < 512; ++i) ramp[i] = u8(i);
    std::vector<u8> last(512, 0);
    last[511] = 0x80;
    const struct {
        std::vector<u8> data;
        const char* x8;
        const char* x16;
    } cases[] = {
        {Block(512, {}), "00 00 00 00 00 00", "00 00 00 00 00 00"},
        {Block(512, {}, 0xFF), "00 00 00 00 00 00", "00 00 00 00 00 00"},
        {ramp, "00 00 00 00 00 00", "00 00 00 00 00 00"},
        {Block(512, {0x01}), "55 55 15 00 00 00", "45 55 15 04 00 00"},
        {last, "00 00 80 AA AA 0A", "20 00 80 A2 AA 0A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ecc6(c.data, 1), c.x8);
        EXPECT_EQ(ecc6(c.data, 2), c.x16);
    }
}

TEST(MonahansEcc6, MatchesTheBitwiseDefinition) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const std::vector<u8> d = codec_test::RandomBytes(512, seed);
        for (u8 ws : {1, 2}) {
            const std::array<u8, 6> want = reference_ecc6(d.data(), ws);
            EXPECT_EQ(ecc6(d, ws), Hex(want.data(), 6)) << "seed " << seed << " word size " << int(ws);
        }
    }
    // Every single-bit sector gives a distinct code (the code locates it).
    std::vector<std::string> seen;
    for (u32 bit = 0; bit < 4096; bit += 37) {
        std::vector<u8> d(512, 0);
        d[bit / 8] = u8(1u << (bit % 8));
        const std::string e = ecc6(d, 1);
        EXPECT_EQ(std::find(seen.begin(), seen.end(), e), seen.end()) << bit;
        seen.push_back(e);
    }
}

TEST(MonahansCompute256, KnownAnswersAndDefinition) {
    u8 code[3];
    Compute256(Block(256, {}, 0xFF).data(), code);
    EXPECT_EQ(Hex(code, 3), "FF FF FF");
    Compute256(Block(256, {}).data(), code);
    EXPECT_EQ(Hex(code, 3), "FF FF FF");
    for (unsigned seed = 1; seed <= 6; ++seed) {
        const std::vector<u8> d = codec_test::RandomBytes(256, seed);
        Compute256(d.data(), code);
        const std::array<u8, 3> want = reference_compute256(d.data());
        EXPECT_EQ(Hex(code, 3), Hex(want.data(), 3)) << seed;
        EXPECT_EQ(code[2] & 3, 3) << seed;
    }
}

TEST(MonahansCompute256, SixByteCodeTakesEachHalfPairExchanged) {
    const std::vector<u8> d = codec_test::RandomBytes(512, 9);
    u8 ecc[6];
    ECC_Monahans_2_3BByte(d.data(), ecc);
    for (u32 h = 0; h < 2; ++h) {
        std::vector<u8> half(256);
        for (u32 i = 0; i < 256; i += 2) {
            half[i] = d[256 * h + i + 1];
            half[i + 1] = d[256 * h + i];
        }
        const std::array<u8, 3> want = reference_compute256(half.data());
        EXPECT_EQ(Hex(ecc + 3 * h, 3), Hex(want.data(), 3)) << h;
    }
}

}  // namespace
