/*
 * Checks BCH encoding against results reached by other means. Generators are compared with literal
 * coefficient lists and evaluated at their designed roots; parities are compared with long
 * division and with fixed byte strings. StreamOf turns message bytes into bits, ReferenceParity
 * divides those bits by the generator and packs the remainder, and Parity runs the encoder under
 * test. The division takes its generator from the code it checks, so a generator with a false
 * coefficient shows up in the generator tests and not in that comparison.
 */
#include "codec/bch.h"
#include "codec/galois.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace codec;
using codec_test::Block;
using codec_test::Hex;
using codec_test::RandomBytes;

namespace {

constexpr u32 kGf13 = 0x201B;  // x^13 + x^4 + x^3 + x + 1
constexpr u32 kGf14 = 0x4443;  // x^14 + x^10 + x^6 + x + 1
constexpr u32 kGf14b = 0x5803;  // x^14 + x^12 + x^11 + x + 1
constexpr u32 kGf15 = 0x8003;  // x^15 + x + 1

const BchFormat kMsbFirst{};
// 16-bit little-endian words from bit 15 down, every bit inverted, fill ones.
const BchFormat kWordsInverted{.message = {.order = BitOrder::MsbFirst, .word16 = true, .invert = true},
                               .parity = {.order = BitOrder::MsbFirst, .word16 = true, .invert = true},
                               .fill_ones = true};
const BchFormat kLsbFirst{.message = {.order = BitOrder::LsbFirst}, .parity = {.order = BitOrder::LsbFirst}};
const BchFormat kLowestFirst{.message = {.order = BitOrder::LsbFirst},
                             .parity = {.order = BitOrder::MsbFirst},
                             .parity_highest_first = false};

// The message as a bit stream, first bit first, read unit by unit.
std::vector<u8> StreamOf(const std::vector<u8>& data, const BitPacking& p) {
    // A trailing byte that does not fill a 16-bit unit is dropped: 3 bytes give 24 / 16 = 1 unit.
    // The cases with word16 therefore use even byte counts.
    const std::size_t unit = p.word16 ? 16 : 8;
    std::vector<u8> bits;
    for (std::size_t u = 0; u < data.size() * 8 / unit; ++u) {
        // Bytes 34 12 form 0x1234, so with MSB first the bits of the second byte enter the stream
        // before those of the first.
        const u32 value = p.word16 ? data[2 * u] | data[2 * u + 1] << 8 : data[u];
        for (std::size_t s = 0; s < unit; ++s) {
            const std::size_t bit = p.order == BitOrder::MsbFirst ? unit - 1 - s : s;
            bits.push_back(static_cast<u8>(((value >> bit) & 1) ^ (p.invert ? 1 : 0)));
        }
    }
    return bits;
}

// Parity by long division of the code word x^r m(x), laid out as the format says.
std::vector<u8> ReferenceParity(const std::vector<u8>& g, const std::vector<u8>& data, const BchFormat& f) {
    const std::size_t r = g.size() - 1;
    std::vector<u8> word = StreamOf(data, f.message);
    const std::size_t n = word.size();
    // Appending r zeros multiplies the message by x^r and leaves room for the remainder. Index 0
    // holds the highest degree.
    word.resize(n + r, 0);
    for (std::size_t i = 0; i < n; ++i) {
        // g is monic, so the step for j = 0 clears word[i] itself. After the loop the first n
        // entries are zero and the last r hold the remainder.
        if (word[i]) {
            for (std::size_t j = 0; j <= r; ++j) {
                word[i + j] ^= g[r - j];
            }
        }
    }
    std::vector<u8> stream(word.begin() + static_cast<long>(n), word.end());  // x^(r-1) first
    if (!f.parity_highest_first) {
        std::reverse(stream.begin(), stream.end());
    }
    for (u8& b : stream) {
        // Inversion comes before the fill, so fill bits go out exactly as fill_ones says.
        b ^= f.parity.invert ? 1 : 0;
    }
    const std::size_t unit = f.parity.word16 ? 16 : 8;
    // Fill up to a whole unit: 52 parity bits gain 4 bits in bytes and 12 bits in 16-bit words;
    // 240 bits gain none in bytes.
    while (stream.size() % unit) {
        stream.push_back(f.fill_ones ? 1 : 0);
    }
    std::vector<u8> out(stream.size() / 8, 0);
    for (std::size_t s = 0; s < stream.size(); ++s) {
        const std::size_t pos = f.parity.order == BitOrder::MsbFirst ? unit - 1 - s % unit : s % unit;
        // The byte within the unit follows from the bit position, low byte first. With MSB first
        // words, stream bit 0 has pos 15 and goes to byte 1, bit 7.
        const std::size_t byte = s / unit * (unit / 8) + pos / 8;
        out[byte] = static_cast<u8>(out[byte] | stream[s] << (pos % 8));
    }
    return out;
}

std::vector<u8> Parity(const BchCode& code, const std::vector<u8>& data, const BchFormat& f) {
    // A non-zero start value exposes parity bytes that Encode leaves unwritten or merely ORs into.
    std::vector<u8> out(code.ParityBytes(f), 0xA5);
    code.Encode(data, out, f);
    return out;
}

// g(x) from a number, bit i = coefficient of x^i.
std::vector<u8> GeneratorOfBits(u64 bits) {
    std::vector<u8> g;
    for (; bits != 0; bits >>= 1) {
        g.push_back(static_cast<u8>(bits & 1));
    }
    return g;
}

// The top set bit is bit 52, so the degree equals that of the narrow-sense code for kGf13 with t =
// 4, yet the polynomial is another one: from x^0 up it starts 1111, the other 1101.
const std::vector<u8> kGenerator13t4Explicit = GeneratorOfBits(0x1381A10BDA2D8FULL);

}  // namespace

TEST(BchCode, NarrowSenseGeneratorsAreThoseOfTheSchemes) {
    // Given coefficient of x^0 first.
    const char* t8 = "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";
    const char* t4 = "11010101011000011101010111000010000011000100101000101";
    EXPECT_EQ(BchCode::NarrowSense(kGf13, 8)->Generator(), BchCode::FromGeneratorText(t8)->Generator());
    EXPECT_EQ(BchCode::NarrowSense(kGf13, 4)->Generator(), BchCode::FromGeneratorText(t4)->Generator());

    // x^104 + the 13 bytes below, coefficient of x^103 first.
    const u8 g104[13] = {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23};
    std::vector<u8> want(105, 0);
    want[104] = 1;
    for (int k = 0; k < 104; ++k) {
        const int from_top = 103 - k;
        want[k] = (g104[from_top / 8] >> (7 - from_top % 8)) & 1;
    }
    EXPECT_EQ(BchCode::NarrowSense(kGf13, 8)->Generator(), want);

    EXPECT_EQ(BchCode::NarrowSense(kGf14b, 4)->Generator(), GeneratorOfBits(0x1B98B3A06375B75ULL));

    const std::optional<BchCode> gf14 = BchCode::NarrowSense(kGf14, 12);
    ASSERT_TRUE(gf14);
    EXPECT_EQ(gf14->ParityBits(), 168);
    const std::optional<BchCode> gf15 = BchCode::NarrowSense(kGf15, 16);
    ASSERT_TRUE(gf15);
    EXPECT_EQ(gf15->ParityBits(), 240);
    EXPECT_EQ(std::count(gf15->Generator().begin(), gf15->Generator().end(), 1), 139);
}

// A narrow-sense code for t errors has alpha^1 to alpha^(2t) among the roots of g, and its
// correcting power rests on them. The test evaluates g at each one.
TEST(BchCode, GeneratorVanishesAtTheDesignedRoots) {
    struct Case {
        u32 poly;
        int t;
    };
    for (const Case c : {Case{kGf13, 8}, Case{kGf13, 4}, Case{kGf14, 12}, Case{kGf14b, 4}, Case{kGf15, 16}}) {
        const std::optional<GaloisField> field = GaloisField::Create(c.poly);
        const std::vector<u8> g = BchCode::NarrowSense(c.poly, c.t)->Generator();
        for (u32 j = 1; j <= static_cast<u32>(2 * c.t); ++j) {
            u32 sum = 0;
            for (std::size_t k = 0; k < g.size(); ++k) {
                if (g[k]) {
                    // Coefficients are 0 or 1, so each term is either alpha^(jk) or absent, and
                    // addition is XOR. The largest exponent is 32 * 240 = 7680, below the order
                    // 32767 of that field.
                    sum ^= field->Alpha(j * static_cast<u32>(k));
                }
            }
            EXPECT_EQ(sum, 0u) << std::hex << c.poly << " t=" << c.t << " root " << j;
        }
    }
}

TEST(BchCode, RefusesWhatIsNotACode) {
    EXPECT_FALSE(BchCode::NarrowSense(0x1F, 1));       // irreducible but not primitive
    EXPECT_FALSE(BchCode::NarrowSense(0x15, 1));       // reducible
    EXPECT_FALSE(BchCode::NarrowSense(kGf13, 0));
    EXPECT_FALSE(BchCode::NarrowSense(0x13, 8));       // 2t beyond GF(2^4)
    EXPECT_FALSE(BchCode::NarrowSense(kGf15, 40));     // 600 parity bits
    EXPECT_FALSE(BchCode::FromGenerator(std::vector<u8>{1, 1, 0, 1}));  // degree below 8
    // The x^8 coefficient is 1, but the list goes on to x^9 with a 0, and the last entry has to be
    // 1.
    EXPECT_FALSE(BchCode::FromGenerator(std::vector<u8>{1, 0, 0, 0, 0, 0, 0, 0, 1, 0}));  // not monic
    EXPECT_FALSE(BchCode::FromGenerator(std::vector<u8>{1, 0, 0, 0, 2, 0, 0, 0, 1}));
    EXPECT_FALSE(BchCode::FromGeneratorText("110101x011"));
}

TEST(BchCode, EncoderMatchesLongDivisionInEveryFormat) {
    struct Case {
        const char* name;
        std::optional<BchCode> code;
        BchFormat format;
        std::size_t bytes;
    };
    // Lengths respect the field: 1033 bytes and 168 parity bits make 8432 bits, beyond the 8191 of
    // GF(2^13) but within the 16383 of GF(2^14). The 3-byte message has 24 bits, fewer than its 52
    // parity bits, which covers a message shorter than the generator.
    const Case cases[] = {
        {"GF(2^13) t=8 MSB first", BchCode::NarrowSense(kGf13, 8), kMsbFirst, 512},
        {"GF(2^13) t=8 words inverted", BchCode::NarrowSense(kGf13, 8), kWordsInverted, 524},
        {"GF(2^13) t=4 words inverted", BchCode::NarrowSense(kGf13, 4), kWordsInverted, 520},
        {"GF(2^13) t=8 LSB first", BchCode::NarrowSense(kGf13, 8), kLsbFirst, 522},
        {"GF(2^14) t=12 LSB first", BchCode::NarrowSense(kGf14, 12), kLsbFirst, 1033},
        {"GF(2^14) t=4 MSB first", BchCode::NarrowSense(kGf14b, 4), kMsbFirst, 521},
        {"GF(2^15) t=16 lowest first", BchCode::NarrowSense(kGf15, 16), kLowestFirst, 2080},
        {"explicit degree 52", BchCode::FromGenerator(kGenerator13t4Explicit), kMsbFirst, 512},
        {"short message", BchCode::NarrowSense(kGf13, 4), kLsbFirst, 3},
    };
    unsigned seed = 100;
    for (const Case& c : cases) {
        ASSERT_TRUE(c.code) << c.name;
        for (int round = 0; round < 3; ++round) {
            const std::vector<u8> data = RandomBytes(c.bytes, seed++);
            EXPECT_EQ(Hex(Parity(*c.code, data, c.format)), Hex(ReferenceParity(c.code->Generator(), data, c.format)))
                << c.name;
        }
    }
}

// Under kWordsInverted an erased block of FF reads as a zero message, whose zero parity is
// inverted back to FF, so the erased state is a valid code word. Zero data reads as all ones
// instead. Its 104 parity bits for t = 8 end in the word 0x1DFF: 0x1D is parity, and the low byte
// FF is fill, stored first.
TEST(BchCode, KnownAnswers) {
    struct Case {
        const char* name;
        std::optional<BchCode> code;
        BchFormat format;
        std::vector<u8> data;
        const char* parity;
    };
    const Case cases[] = {
        {"controller t=8, zero data", BchCode::NarrowSense(kGf13, 8), kWordsInverted, Block(524, {}),
         "34 C6 10 DA 92 29 EC 4C 8F FE A0 EC FF 1D"},
        {"controller t=4, zero data", BchCode::NarrowSense(kGf13, 4), kWordsInverted, Block(520, {}),
         "FB 9B 27 E6 89 1E FF CF"},
        {"controller t=8, erased", BchCode::NarrowSense(kGf13, 8), kWordsInverted, Block(524, {}, 0xFF),
         "FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
        {"controller t=4, erased", BchCode::NarrowSense(kGf13, 4), kWordsInverted, Block(520, {}, 0xFF),
         "FF FF FF FF FF FF FF FF"},
        {"t=8 MSB first, zero data", BchCode::NarrowSense(kGf13, 8), kMsbFirst, Block(512, {}),
         "00 00 00 00 00 00 00 00 00 00 00 00 00"},
        // Message 1: the parity is g without its top term, 52 bits then a 0 nibble.
        {"explicit generator, last bit", BchCode::FromGenerator(kGenerator13t4Explicit), kMsbFirst,
         [] { std::vector<u8> d(512, 0); d[511] = 0x01; return d; }(), "38 1A 10 BD A2 D8 F0"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.code) << c.name;
        EXPECT_EQ(Hex(Parity(*c.code, c.data, c.format)), c.parity) << c.name;
    }
}

TEST(BchCode, ParityTakesWholeUnits) {
    const BchCode t4 = *BchCode::NarrowSense(kGf13, 4);
    const BchCode t8 = *BchCode::NarrowSense(kGf13, 8);
    EXPECT_EQ(t4.ParityBytes(kMsbFirst), 7u);
    EXPECT_EQ(t4.ParityBytes(kWordsInverted), 8u);
    EXPECT_EQ(t8.ParityBytes(kWordsInverted), 14u);
    EXPECT_EQ(BchCode::NarrowSense(kGf15, 16)->ParityBytes(kLowestFirst), 30u);
}

// Finish must not disturb the running state: it is called after 10 bytes, and the later Updates
// still have to yield the parity of all 524.
TEST(BchEncoder, PiecesGiveTheParityOfTheWhole) {
    const BchCode code = *BchCode::NarrowSense(kGf13, 8);
    const std::vector<u8> data = RandomBytes(524, 200);
    for (const BchFormat& f : {kMsbFirst, kWordsInverted, kLsbFirst}) {
        const std::vector<u8> whole = Parity(code, data, f);
        BchEncoder encoder(code, f);
        // The cuts at 10 and 310 are even, so no 16-bit word of kWordsInverted is split between
        // two Updates.
        encoder.Update(std::span(data).first(10));
        std::vector<u8> part(whole.size());
        encoder.Finish(part);
        EXPECT_EQ(part, Parity(code, std::vector<u8>(data.begin(), data.begin() + 10), f));
        encoder.Update(std::span(data).subspan(10, 300));
        encoder.Update(std::span(data).subspan(310));
        std::vector<u8> joined(whole.size());
        encoder.Finish(joined);
        EXPECT_EQ(joined, whole);

        encoder.Reset();
        encoder.Update(data);
        encoder.Finish(joined);
        EXPECT_EQ(joined, whole);

        // A short buffer gets the first bytes and nothing beyond it.
        std::vector<u8> room(5, 0xA5);
        encoder.Finish(std::span(room).first(3));
        EXPECT_EQ(Hex(room), Hex(std::vector<u8>{whole[0], whole[1], whole[2], 0xA5, 0xA5}));
    }
}

// The property needs a format that inverts nothing. Under kWordsInverted zero data has a non-zero
// parity, so the XOR of two parities would differ from the parity of the XOR by that constant.
TEST(BchCode, IsLinear) {
    const BchCode code = *BchCode::NarrowSense(kGf14, 12);
    const std::vector<u8> a = RandomBytes(1033, 300);
    const std::vector<u8> b = RandomBytes(1033, 301);
    std::vector<u8> sum(a.size());
    std::transform(a.begin(), a.end(), b.begin(), sum.begin(), [](u8 x, u8 y) { return static_cast<u8>(x ^ y); });
    std::vector<u8> pa = Parity(code, a, kLsbFirst);
    const std::vector<u8> pb = Parity(code, b, kLsbFirst);
    std::transform(pa.begin(), pa.end(), pb.begin(), pa.begin(), [](u8 x, u8 y) { return static_cast<u8>(x ^ y); });
    EXPECT_EQ(Parity(code, sum, kLsbFirst), pa);
}
