/*
 * Checks the line and column parities of a block and the three-byte and spare-area codes that
 * consist of them. ParityByDefinition recomputes the parities bit by bit as the reference for
 * LineColumnParityOf, and the other tests compare packed codes with fixed values, with each other
 * or with layouts built here through PackParity. EccGen3 and make_ecc_512 leave their result in
 * the global ecc_gen, which the next call overwrites, so a result has to be used or copied before
 * another call.
 */
#include "EccGen.h"
#include "codec/hamming.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

using namespace codec;
using codec_test::Block;
using codec_test::Hex;
using codec_test::RandomBytes;

namespace {

// The parities straight from their definition, one data bit at a time.
LineColumnParity ParityByDefinition(const std::vector<u8>& data, int unit_bits) {
    LineColumnParity p;
    const std::size_t unit_bytes = static_cast<std::size_t>(unit_bits) / 8;
    for (std::size_t byte = 0; byte < data.size(); ++byte) {
        for (int j = 0; j < 8; ++j) {
            if (!((data[byte] >> j) & 1)) {
                continue;
            }
            // Adds up to 8 * byte + j for each unit size, for example byte 5 in 16-bit units: 2 *
            // 16 + 8 = 40 for j = 0. The unit therefore does not change the expected parities.
            const u32 a = static_cast<u32>(byte / unit_bytes * unit_bits + byte % unit_bytes * 8 + j);
            // A set bit toggles one parity of each pair: set where its address bit is 1, clear
            // where it is 0. An odd number of set bits thus leaves set equal to ~clear, an even
            // number leaves the two equal.
            for (int k = 0; k < 32; ++k) {
                ((a >> k) & 1 ? p.set : p.clear) ^= 1u << k;
            }
            p.total = !p.total;
        }
    }
    return p;
}

std::vector<u8> Ecc3(const std::vector<u8>& data, bool invert) {
    EccGen3(data.data(), invert);
    return {ecc_gen, ecc_gen + 3};
}

std::vector<u8> Reverse4(std::vector<u8> v) {
    for (std::size_t i = 0; i + 4 <= v.size(); i += 4) {
        std::reverse(v.begin() + static_cast<long>(i), v.begin() + static_cast<long>(i) + 4);
    }
    return v;
}

std::vector<u8> Xor(std::vector<u8> a, const std::vector<u8>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] ^= b[i];
    }
    return a;
}

}  // namespace

TEST(LineColumnParity, MatchesTheBitByBitDefinition) {
    struct Case {
        HammingUnit unit;
        std::size_t bytes;
    };
    // 511 and 6 bytes end in a partial unit, whose bytes still count at their ordinary addresses.
    const Case cases[] = {{HammingUnit::Byte, 512}, {HammingUnit::Byte, 256}, {HammingUnit::Byte, 1},
                          {HammingUnit::Word16, 512}, {HammingUnit::Word16, 511}, {HammingUnit::Word32, 2048},
                          {HammingUnit::Word32, 6}};
    unsigned seed = 1;
    for (const Case& c : cases) {
        for (int round = 0; round < 3; ++round) {
            const std::vector<u8> data = RandomBytes(c.bytes, seed++);
            const LineColumnParity got = LineColumnParityOf(data, c.unit);
            const LineColumnParity want = ParityByDefinition(data, static_cast<int>(c.unit));
            EXPECT_EQ(got.set, want.set) << static_cast<int>(c.unit) << " x " << c.bytes;
            EXPECT_EQ(got.clear, want.clear) << static_cast<int>(c.unit) << " x " << c.bytes;
            EXPECT_EQ(got.total, want.total);
        }
    }
}

TEST(LineColumnParity, ASingleFlippedBitChangesOneParityOfEachPairAndSpellsItsAddress) {
    const std::vector<u8> data = RandomBytes(512, 7);
    EccGen3(data.data(), false);
    const std::array<u8, 3> base = {ecc_gen[0], ecc_gen[1], ecc_gen[2]};
    for (u32 a = 0; a < 4096; ++a) {
        std::vector<u8> flipped = data;
        flipped[a / 8] ^= static_cast<u8>(1u << (a % 8));
        EccGen3(flipped.data(), false);
        // The code without inversion is linear, so the difference depends on the flipped bit alone
        // and not on the random data.
        const u32 diff = static_cast<u32>((ecc_gen[0] ^ base[0]) | (ecc_gen[1] ^ base[1]) << 8 |
                                          (ecc_gen[2] ^ base[2]) << 16);
        // Pairs, address bit 0 first: CP0/CP1 .. CP4/CP5 in bits 18-23, LP0/LP1 .. LP16/LP17 in bits 0-17.
        const u32 pairs = diff >> 18 | (diff & 0x3FFFF) << 6;
        u32 address = 0;
        for (int k = 0; k < 12; ++k) {
            // In each pair the low bit stands for address bit k being 0 and the high bit for 1.
            // Flipping bit 5 gives 2, 1, 2 for k = 0, 1, 2 and 1 for the rest, which spells 101.
            const u32 pair = (pairs >> (2 * k)) & 3;
            ASSERT_TRUE(pair == 1 || pair == 2) << "bit " << a << " pair " << k;
            address |= (pair == 2 ? 1u : 0u) << k;
        }
        ASSERT_EQ(address, a);
    }
}

// For 'a', 'b', 'c' the bytes 0x61 and 0x62 have odd parity and 0x63 even. Bytes 0 and 1 differ in
// address bit 0, which leaves LP0 and LP1, hence 03. The XOR of the three is 0x60, bits 5 and 6,
// which leaves CP0 to CP3, hence 3C.
TEST(EccGen3, KnownAnswers) {
    struct Case {
        std::vector<u8> data;
        bool invert;
        const char* code;
    };
    const Case cases[] = {
        {Block(512, {}), false, "00 00 00"},
        {Block(512, {}), true, "FF FF FF"},
        {Block(512, {'a', 'b', 'c'}), false, "03 00 3C"},
        {Block(512, {'a', 'b', 'c'}), true, "FC FF C3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(Ecc3(c.data, c.invert)), c.code);
        if (c.invert) {
            u8 ecc[3];
            EccGen_S(c.data.data(), ecc);
            EXPECT_EQ(Hex(ecc, 3), c.code);
        }
    }
}

TEST(EccGen3, InvertedFormIsTheComplementAndEqualsEccGenS) {
    for (unsigned seed = 10; seed < 20; ++seed) {
        const std::vector<u8> data = RandomBytes(512, seed);
        const std::vector<u8> plain = Ecc3(data, false);
        const std::vector<u8> inverted = Ecc3(data, true);
        u8 s[3];
        EccGen_S(data.data(), s);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(inverted[i], static_cast<u8>(~plain[i]));
            EXPECT_EQ(s[i], inverted[i]);
        }
    }
}

// The plain form is needed here: in the XOR of two inverted codes the inversions cancel, so the
// result would be the complement of the inverted code of the XOR.
TEST(EccGen3, IsLinear) {
    const std::vector<u8> a = RandomBytes(512, 21);
    const std::vector<u8> b = RandomBytes(512, 22);
    EXPECT_EQ(Ecc3(Xor(a, b), false), Xor(Ecc3(a, false), Ecc3(b, false)));
}

TEST(MakeEcc512, IsTheCodeOfTheBlockWithEachFourByteGroupReversed) {
    std::vector<std::vector<u8>> blocks = {Block(512, {}), Block(512, {'a', 'b', 'c'}), Block(512, {0x01}),
                                           Block(512, {0, 0, 0, 0x80})};
    for (unsigned seed = 30; seed < 36; ++seed) {
        blocks.push_back(RandomBytes(512, seed));
    }
    for (const std::vector<u8>& data : blocks) {
        make_ecc_512(data.data());
        const std::vector<u8> got(ecc_gen, ecc_gen + 3);
        EXPECT_EQ(got, Ecc3(Reverse4(data), false)) << Hex(data.data(), 4);
    }
    // Byte 0 bit 0 sets the even line parities, read in the order
    // LP7 LP6 LP5 LP4 LP2 LP3 LP0 LP1 in byte 0.
    make_ecc_512(Block(512, {0x01}).data());
    // Byte 0 stands at place 3 once its group is reversed, so LP1 and LP3 are set with LP4 and
    // LP6: 0x02 + 0x08 + 0x10 + 0x40 = 0x5A.
    EXPECT_EQ(Hex(ecc_gen, 3), "5A 55 55");
}

TEST(ColumnParityTable, StartsAsGivenAndHoldsTheColumnParitiesOfEachByte) {
    EXPECT_EQ(Hex(column_parity_table.data(), 4), "00 55 59 0C");
    // Bit 0 is the overall parity, bit 1 stays 0 and the column parities follow from bit 2. Value
    // 1 sets the total, CP0, CP2 and CP4: 0x55. Value 3 is 0x55 ^ 0x59 = 0x0C.
    const ParityBit layout[] = {kTotalBit, kZeroBit, CP(0), CP(1), CP(2), CP(3), CP(4), CP(5)};
    for (unsigned v = 0; v < 256; ++v) {
        const u8 byte = static_cast<u8>(v);
        EXPECT_EQ(column_parity_table[v], PackParity(LineColumnParityOf({&byte, 1}), layout)) << v;
    }
}

TEST(StreamSplit, SplitsTheByteSwappedWordIntoOddAndEvenBits) {
    struct Case {
        ushort word;
        u8 odd;
        u8 even;
    };
    // 0x0100 swaps to 0x0001: bit 0, even bit 0. 0x0080 swaps to 0x8000: bit 15, odd bit 7.
    const Case cases[] = {{0x0100, 0x00, 0x01}, {0x0080, 0x80, 0x00}, {0x0200, 0x01, 0x00},
                          {0xFFFF, 0xFF, 0xFF}, {0x5500, 0x00, 0x0F}, {0x00AA, 0xF0, 0x00}};
    for (const Case& c : cases) {
        std::array<ushort, 256> words{};
        words[5] = c.word;
        std::array<u8, 256> odd{};
        std::array<u8, 256> even{};
        stream_split(words.data(), odd.data(), even.data());
        EXPECT_EQ(odd[5], c.odd) << std::hex << c.word;
        EXPECT_EQ(even[5], c.even) << std::hex << c.word;
        // Of the 512 output bytes, the 510 that do not belong to word 5 must be zero.
        EXPECT_EQ(std::count(odd.begin(), odd.end(), 0) + std::count(even.begin(), even.end(), 0),
                  510 + (c.odd == 0) + (c.even == 0));
    }
}

TEST(YaffsEcc, PacksTheTwoStreamsBitPairByBitPair) {
    struct Case {
        bool in_a;
        std::size_t byte;
        u8 value;
        const char* spare;
    };
    const Case cases[] = {
        // Byte 0 bit 0 sets every "clear" parity of its stream.
        {false, 0, 0x01, "FF FF FF FF FF FF FF FF 55 55 00 15 00 00 FF FF"},
        {true, 0, 0x01, "FF FF FF FF FF FF FF FF AA AA 00 2A 00 00 FF FF"},
        // Bit 1: CP1, CP2, CP4 and the even line parities.
        {false, 0, 0x02, "FF FF FF FF FF FF FF FF 55 54 00 55 00 00 FF FF"},
        // Byte 129 (address bits 0 and 7): LP1, LP2 .. LP12 even, LP15.
        {true, 129, 0x01, "FF FF FF FF FF FF FF FF AA 2A 20 0A 08 00 FF FF"},
        // Byte 4 (address bit 2): LP5 and the even line parities but LP4.
        {false, 4, 0x01, "FF FF FF FF FF FF FF FF 51 55 00 15 00 01 FF FF"},
    };
    for (const Case& c : cases) {
        // Parities of b land in the low bit of each pair and those of a in the high bit, so moving
        // the same data bit from b to a turns 55 into AA.
        std::vector<u8> a(256, 0);
        std::vector<u8> b(256, 0);
        (c.in_a ? a : b)[c.byte] = c.value;
        // Left unset, so the FF bytes around the code at offsets 8 to 13 have to come from the
        // call itself.
        u8 spare[16];
        yaffs_ECCCalculate(a.data(), b.data(), spare);
        EXPECT_EQ(Hex(spare, 16), c.spare) << c.byte << " " << int{c.value};
    }
    u8 spare[16];
    const std::vector<u8> zero(256, 0);
    yaffs_ECCCalculate(zero.data(), zero.data(), spare);
    EXPECT_EQ(Hex(spare, 16), "FF FF FF FF FF FF FF FF 00 00 00 00 00 00 FF FF");
}

TEST(EccGenXov6b, SplitsThePageAndCodesBothStreams) {
    std::array<ushort, 256> words{};
    words[0] = 0x0100;
    u8 spare[16];
    EccGen_XOV6B(words.data(), spare);
    // The word swaps to 0x0001, so it puts bit 0 in byte 0 of the even stream, and the code is
    // that of the first case of YaffsEcc.
    EXPECT_EQ(Hex(spare + 8, 6), "55 55 00 15 00 00");

    // Any page: the same as splitting by hand and coding the streams.
    const std::vector<u8> raw = RandomBytes(512, 40);
    for (std::size_t w = 0; w < 256; ++w) {
        words[w] = static_cast<ushort>(raw[2 * w] | raw[2 * w + 1] << 8);
    }
    u8 odd[256];
    u8 even[256];
    stream_split(words.data(), odd, even);
    u8 want[16];
    // odd goes in as the first stream; exchanging the two would swap the bits of each pair.
    yaffs_ECCCalculate(odd, even, want);
    EccGen_XOV6B(words.data(), spare);
    EXPECT_EQ(Hex(spare, 16), Hex(want, 16));
}

// Codes of later schemes stated as layouts over the same parities.
TEST(HammingLayouts, WordAddressedCodes) {
    // 24-bit code over 256 little-endian 16-bit words: bits 0-15 the pairs of
    // the word index, bits 16-23 those of the bit index, all inverted.
    std::vector<ParityBit> words16;
    // The position in the list is the bit position in the code. Address bits 0 to 3 pick the bit
    // in a word and 4 to 11 one of 256 words.
    for (int k = 4; k < 12; ++k) {
        words16.push_back(AddrClear(k));
        words16.push_back(AddrSet(k));
    }
    for (int k = 0; k < 4; ++k) {
        words16.push_back(AddrClear(k));
        words16.push_back(AddrSet(k));
    }
    auto code16 = [&](const std::vector<u8>& data) {
        return ~PackParity(LineColumnParityOf(data, HammingUnit::Word16), words16) & 0xFFFFFF;
    };
    EXPECT_EQ(code16(Block(512, {})), 0xFFFFFFu);
    // The set bit has address 0, so all twelve clear parities are 1: 0x555555, inverted 0xAAAAAA.
    EXPECT_EQ(code16(Block(512, {0x01})), 0xAAAAAAu);

    // 32-bit word over 32-bit little-endian words: the XOR, over the set bits
    // k, of (k << 16) | (0xFFFF - k).
    auto word32 = [](const std::vector<u8>& data) {
        const LineColumnParity p = LineColumnParityOf(data, HammingUnit::Word32);
        return (p.set & 0xFFFF) << 16 | (p.clear & 0xFFFF);
    };
    EXPECT_EQ(word32(Block(2048, {0x01})), 0x0000FFFFu);  // stored FF FF 00 00
    EXPECT_EQ(word32(Block(2048, {})), 0u);
    const std::vector<u8> data = RandomBytes(2048, 41);
    u32 want = 0;
    for (u32 k = 0; k < 2048 * 8; ++k) {
        if ((data[k / 8] >> (k % 8)) & 1) {
            // 0xFFFF - k is the 16-bit complement of k, since k stays below 16384. The high half
            // thus collects the set parities and the low half the clear ones; k = 5 adds
            // 0x0005FFFA.
            want ^= (k << 16) | (0xFFFF - k);
        }
    }
    EXPECT_EQ(word32(data), want);
}
