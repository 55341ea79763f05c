/*
 * Checks the finite field arithmetic and the Reed-Solomon encoder that works over it. Log recovers
 * exponents by stepping through the powers of alpha, Syndrome evaluates a message with its parity
 * at a root of the generator, and NfcSpareCode wraps the encoder in the bit order, symbol packing
 * and inversion of a nine-byte spare code. The tests go from the field to the generator, then to
 * code words that must vanish at the roots, and last to fixed byte strings.
 */
#include "codec/galois.h"
#include "codec/reed_solomon.h"
#include "test_data.h"

#include <gtest/gtest.h>

using namespace codec;
using codec_test::Hex;
using codec_test::RandomBytes;

namespace {

constexpr u32 kGf9 = 0x211;  // x^9 + x^4 + 1

// Zero is no power of alpha, so it yields Order(), one more than the largest real exponent. With
// kGf9 the value 17 yields 9.
u32 Log(const GaloisField& f, u32 value) {
    u32 x = 1;
    for (u32 e = 0; e < f.Order(); ++e, x = f.Mul(x, 2)) {
        if (x == value) {
            return e;
        }
    }
    return f.Order();
}

// Value at x = alpha^j of the code word: message (highest degree first) then parity.
u32 Syndrome(const GaloisField& f, const std::vector<u32>& message, const std::vector<u32>& parity, u32 j) {
    const u32 x = f.Alpha(j);
    u32 acc = 0;
    for (u32 s : message) {
        acc = f.Mul(acc, x) ^ s;
    }
    // Horner's rule needs the highest degree first. parity[0] belongs to x^0, so the parity is
    // walked from its end.
    for (std::size_t i = parity.size(); i-- > 0;) {
        acc = f.Mul(acc, x) ^ parity[i];
    }
    return acc;
}

// The i.MX NAND controller's spare code of a 528-byte sector: the first 519
// bytes as inverted little-endian 32-bit words, one bit stream from bit 0,
// cut into 9-bit symbols (symbol 0 of highest degree); the parities p7 .. p0
// packed from bit 0 of a 72-bit value, and the nine bytes inverted.
std::vector<u8> NfcSpareCode(const ReedSolomonCode& rs, std::vector<u8> sector) {
    // The byte added completes the last 32-bit word; its eight bits are cut off again once the
    // words are unpacked.
    sector.resize(520, 0);
    std::vector<u8> bits;
    for (std::size_t w = 0; w < 520; w += 4) {
        const u32 word = ~(sector[w] | sector[w + 1] << 8 | sector[w + 2] << 16 | static_cast<u32>(sector[w + 3]) << 24);
        for (int b = 0; b < 32; ++b) {
            bits.push_back(static_cast<u8>((word >> b) & 1));
        }
    }
    bits.resize(519 * 8);
    std::vector<u32> symbols;
    for (std::size_t m = 0; m * 9 < bits.size(); ++m) {
        u32 s = 0;
        // 4152 bits make 461 full symbols and a last one of 3 bits, whose upper six bits stay 0.
        for (std::size_t b = 0; b < 9 && 9 * m + b < bits.size(); ++b) {
            s |= static_cast<u32>(bits[9 * m + b]) << b;
        }
        symbols.push_back(s);
    }
    std::vector<u32> p(8);
    rs.Encode(symbols, p);
    std::vector<u8> packed(72, 0);  // bit i of the 72-bit value
    for (int i = 0; i < 8; ++i) {
        for (int b = 0; b < 9; ++b) {
            // p[7] takes bits 0 to 8 and p[0] bits 63 to 71, so symbols straddle the byte borders
            // cut below.
            packed[static_cast<std::size_t>(9 * (7 - i) + b)] = static_cast<u8>((p[i] >> b) & 1);
        }
    }
    std::vector<u8> out(9, 0);
    for (int k = 0; k < 9; ++k) {
        for (int b = 0; b < 8; ++b) {
            out[k] = static_cast<u8>(out[k] | packed[static_cast<std::size_t>(8 * k + b)] << b);
        }
        out[k] = static_cast<u8>(~out[k]);
    }
    return out;
}

}  // namespace

TEST(GaloisField, OnlyPrimitivePolynomialsMakeAField) {
    for (u32 poly : {0x7u, 0x13u, 0x211u, 0x201Bu, 0x4443u, 0x5803u, 0x8003u}) {
        const std::optional<GaloisField> f = GaloisField::Create(poly);
        ASSERT_TRUE(f) << std::hex << poly;
        EXPECT_EQ(f->Alpha(0), 1u);
        EXPECT_EQ(f->Alpha(f->Order()), 1u);
        // The exponents add up to Order() + 3, which must wrap to 3. For 0x7 the order is 3, so
        // even Alpha(5) has to reduce its exponent, to 2.
        EXPECT_EQ(f->Mul(f->Alpha(5), f->Alpha(f->Order() - 2)), f->Alpha(3));
    }
    EXPECT_FALSE(GaloisField::Create(0x1F));   // x^4+x^3+x^2+x+1: alpha has order 5
    EXPECT_FALSE(GaloisField::Create(0x15));   // (x^2+x+1)^2
    EXPECT_FALSE(GaloisField::Create(0x12));   // no constant term
    EXPECT_FALSE(GaloisField::Create(0x3));    // degree 1
    EXPECT_FALSE(GaloisField::Create(0x20001));  // degree 17
}

TEST(GaloisField, PowersOfAlphaFollowTheFieldPolynomial) {
    const GaloisField f = *GaloisField::Create(kGf9);
    // alpha^9 = alpha^4 + 1.
    const u32 want[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 17, 34, 68, 136, 272, 49};
    // From 272 to 49: doubling gives 544 = 0x220, bit 9 is set, and XOR with 0x211 leaves 0x31 =
    // 49.
    for (u32 e = 0; e < 15; ++e) {
        EXPECT_EQ(f.Alpha(e), want[e]) << e;
    }
    const std::vector<u8> r = RandomBytes(64, 3);
    for (std::size_t i = 0; i + 1 < r.size(); i += 2) {
        const u32 a = r[i] | (r[i + 1] & 1u) << 8;
        const u32 b = r[i + 1] >> 1;
        EXPECT_EQ(f.Mul(a, b), f.Mul(b, a));
        if (a != 0 && b != 0) {
            EXPECT_EQ(Log(f, f.Mul(a, b)), (Log(f, a) + Log(f, b)) % f.Order());
        }
    }
}

TEST(ReedSolomon, GeneratorOfTheNfcSpareCode) {
    const ReedSolomonCode rs = *ReedSolomonCode::Create(kGf9, 8);
    const u32 logs[8] = {36, 427, 227, 130, 112, 121, 209, 400};
    ASSERT_EQ(rs.Generator().size(), 9u);
    EXPECT_EQ(rs.Generator()[8], 1u);
    for (int i = 0; i < 8; ++i) {
        // g0 is the product of the roots alpha^1 to alpha^8, and 1 + 2 + ... + 8 = 36 is its
        // logarithm.
        EXPECT_EQ(Log(rs.Field(), rs.Generator()[i]), logs[i]) << "g" << i;
    }
}

TEST(ReedSolomon, CodeWordsVanishAtTheGeneratorRoots) {
    struct Case {
        u32 poly;
        int parity;
        u32 first_root;
    };
    for (const Case c : {Case{kGf9, 8, 1}, Case{kGf9, 16, 1}, Case{0x409, 8, 0}}) {
        const ReedSolomonCode rs = *ReedSolomonCode::Create(c.poly, c.parity, c.first_root);
        const std::vector<u8> r = RandomBytes(2 * 462, c.poly + static_cast<u32>(c.parity));
        std::vector<u32> message;
        for (std::size_t i = 0; i < r.size(); i += 2) {
            // Order() is 2^m - 1, so it doubles as the mask for an m-bit symbol.
            message.push_back((r[i] | r[i + 1] << 8) & rs.Field().Order());
        }
        std::vector<u32> parity(static_cast<std::size_t>(c.parity));
        rs.Encode(message, parity);
        for (int j = 0; j < c.parity; ++j) {
            EXPECT_EQ(Syndrome(rs.Field(), message, parity, c.first_root + static_cast<u32>(j)), 0u)
                << std::hex << c.poly << " root " << j;
        }
    }
    EXPECT_FALSE(ReedSolomonCode::Create(0x1F, 4));
    // Code words over GF(2^4) have at most 15 symbols here, so 15 parities leave no room for a
    // message.
    EXPECT_FALSE(ReedSolomonCode::Create(0x13, 15));
    EXPECT_FALSE(ReedSolomonCode::Create(0x13, 0));
}

TEST(ReedSolomon, NfcSpareCodeKnownAnswers) {
    const ReedSolomonCode rs = *ReedSolomonCode::Create(kGf9, 8);
    auto sector = [](std::initializer_list<u8> spare) {
        std::vector<u8> s(519, 0xFF);
        std::copy(spare.begin(), spare.end(), s.begin() + 512);
        return s;
    };
    // Erased bytes invert to zero symbols, their parity is zero, and the final inversion gives FF
    // again.
    EXPECT_EQ(Hex(NfcSpareCode(rs, sector({}))), "FF FF FF FF FF FF FF FF FF");
    EXPECT_EQ(Hex(NfcSpareCode(rs, std::vector<u8>(519, 0))), "0F BD B0 78 C0 40 41 B5 28");
    EXPECT_EQ(Hex(NfcSpareCode(rs, sector({0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF}))), "C8 7C A1 AC F5 D9 62 B7 EB");
    EXPECT_EQ(Hex(NfcSpareCode(rs, sector({0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF}))), "C8 2B 8B C6 30 9A EB 9B 35");
}
