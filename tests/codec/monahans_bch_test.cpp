/*
 * Checks the boot ROM's BCH parity of 2080-byte blocks, starting from what it rests on: the field
 * tables, the arithmetic on exponents and the generator polynomial. These checks read one shared
 * BCH object, while the parity itself comes from CalBootRomEcc, which takes no object. The parity
 * is then compared with fixed answers, with a bit-serial division and with its own linearity.
 */
#include "Monahans_BCH.h"
#include "codec/bch.h"
#include "sim/kernel/console.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using codec_test::Block;
using codec_test::Hex;
using codec_test::RandomBytes;

namespace {

// The buffer starts at 0xA5, so a parity byte left unwritten shows as a mismatch instead of
// passing for zero. Only the pointer of data is handed on, so the vector must hold the full 2080
// bytes.
std::vector<u8> BootRomParity(const std::vector<u8>& data) {
    std::vector<u8> parity(30, 0xA5);
    CalBootRomEcc(data.data(), parity.data());
    return parity;
}

// The object is 130 KB; keep it off the stack.
const BCH& Codec() {
    static const auto bch = std::make_unique<BCH>();
    return *bch;
}

}  // namespace

TEST(BootRomBch, FieldTables) {
    // The highest power comes first: entries 0, 14 and 15 give x^15 + x + 1, which is why alpha^15
    // is 3 below.
    EXPECT_EQ(BCH::pp, (std::array<int, 16>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1}));
    const auto& exp = BCH::exp2IntConversionTable;
    EXPECT_EQ(exp[0], 1);
    EXPECT_EQ(exp[15], 3);  // alpha^15 = alpha + 1
    EXPECT_EQ(exp[32767], 0);
    // Every nonzero element once, and the log table inverts the exponent table.
    std::vector<bool> seen(32768, false);
    for (int e = 0; e < BCH::N; ++e) {
        // These are assertions because exp[e] indexes seen next; a value out of range has to end
        // the test first.
        ASSERT_GT(exp[e], 0);
        ASSERT_LT(exp[e], 32768);
        ASSERT_FALSE(seen[exp[e]]) << e;
        seen[exp[e]] = true;
        ASSERT_EQ(Codec().logTable()[exp[e]], e);
    }
    // Zero is no power of alpha, so its logarithm is the marker ZERO; exponent 0 stands for the
    // element 1.
    EXPECT_EQ(Codec().logTable()[0], BCH::ZERO);
}

TEST(BootRomBch, ArithmeticInExponentForm) {
    const BCH& bch = Codec();
    EXPECT_EQ(BCH::multiply(BCH::ZERO, 5), BCH::ZERO);
    EXPECT_EQ(BCH::multiply(7, BCH::ZERO), BCH::ZERO);
    // Exponents wrap at 32767: 32766 + 2 = 32768 becomes 1.
    EXPECT_EQ(BCH::multiply(32766, 2), 1);
    EXPECT_EQ(bch.add(0, 1), 15);  // 1 + alpha = alpha^15
    EXPECT_EQ(bch.add(9, 9), BCH::ZERO);
    EXPECT_EQ(bch.add(BCH::ZERO, 9), 9);
    // (x + alpha)(x + alpha^2) = x^2 + alpha^5 x + alpha^3, with alpha^5 = alpha + alpha^2.
    const int a[2] = {1, 0};
    // Coefficients are exponents with the constant term first, so {2, 0} is alpha^2 + x, the 0
    // meaning a factor of 1.
    const int b[2] = {2, 0};
    int product[3];
    bch.polyMult(a, 1, b, 1, product);
    EXPECT_EQ(product[0], 3);
    EXPECT_EQ(product[1], bch.add(1, 2));
    EXPECT_EQ(product[2], 0);
}

TEST(BootRomBch, RootsAndGenerator) {
    EXPECT_TRUE(std::is_sorted(BCH::root.begin(), BCH::root.end()));
    EXPECT_EQ(std::adjacent_find(BCH::root.begin(), BCH::root.end()), BCH::root.end());
    // A code that corrects t = 16 errors needs 2t = 32 consecutive roots. The binary search relies
    // on the order checked above.
    for (int r = 1; r <= 32; ++r) {
        EXPECT_TRUE(std::binary_search(BCH::root.begin(), BCH::root.end(), r)) << r;
    }
    const auto& g = Codec().generator();
    EXPECT_EQ(g[0], 1);
    EXPECT_EQ(g[240], 1);
    // 139 ones and 102 zeros account for all 241 coefficients, so g holds plain bits and not
    // exponents.
    EXPECT_EQ(std::count(g.begin(), g.end(), 1), 139);
    EXPECT_EQ(std::count(g.begin(), g.end(), 0), 241 - 139);
    // The same generator as the general construction from the field and t.
    const std::optional<codec::BchCode> general = codec::BchCode::NarrowSense(0x8003, 16);
    ASSERT_TRUE(general);
    EXPECT_TRUE(std::equal(g.begin(), g.end(), general->Generator().begin(), general->Generator().end()));
}

TEST(BootRomBch, KnownAnswers) {
    struct Case {
        const char* name;
        std::vector<u8> data;
        const char* parity;
    };
    std::vector<u8> top(2080, 0);
    top[2079] = 0x80;  // x^240: the parity is g without its top term
    const Case cases[] = {
        {"zero", Block(2080, {}), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
        {"x^240", top, "82 EE 77 97 CF 6D C8 54 4C 7D 37 CF D4 0F 47 56 FC E6 FD 5F 88 D7 6F F6 DA C2 11 FA 52 62"},
        {"abc", Block(2080, {'a', 'b', 'c'}),
         "09 DB 07 89 4A 62 8D 34 47 F6 C2 4D CA 7B C3 3D ED C0 16 F7 30 46 FC 31 4F 67 7F 02 41 9B"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(BootRomParity(c.data)), c.parity) << c.name;
    }
    // The g vector in the output order: byte k / 8, bit 7 - k % 8 is g[k].
    const std::vector<u8> p = BootRomParity(top);
    // For example, the first byte 0x82 has bits 7 and 1 set, so g[0] and g[6] are 1.
    for (int k = 0; k < 240; ++k) {
        EXPECT_EQ((p[k / 8] >> (7 - k % 8)) & 1, Codec().generator()[k]) << k;
    }
}

TEST(BootRomBch, TableDrivenParityEqualsTheBitSerialDivision) {
    std::vector<std::vector<u8>> blocks = {Block(2080, {}, 0xFF), Block(2080, {0x01})};
    for (unsigned seed = 1; seed <= 3; ++seed) {
        blocks.push_back(RandomBytes(2080, seed));
    }
    for (const std::vector<u8>& data : blocks) {
        std::vector<u8> serial(30);
        BootRomEccBitSerial(Codec(), data.data(), serial.data());
        EXPECT_EQ(Hex(BootRomParity(data)), Hex(serial));
    }
}

TEST(BootRomBch, IsLinearAndLeavesTheConsoleQuiet) {
    sim::console::clear();
    const std::vector<u8> a = RandomBytes(2080, 11);
    const std::vector<u8> b = RandomBytes(2080, 12);
    std::vector<u8> sum(2080);
    std::transform(a.begin(), a.end(), b.begin(), sum.begin(), [](u8 x, u8 y) { return static_cast<u8>(x ^ y); });
    std::vector<u8> want = BootRomParity(a);
    const std::vector<u8> pb = BootRomParity(b);
    std::transform(want.begin(), want.end(), pb.begin(), want.begin(), [](u8 x, u8 y) { return static_cast<u8>(x ^ y); });
    // The parity of a XOR b must be the XOR of both parities, which a constant added to the result
    // would break.
    EXPECT_EQ(BootRomParity(sum), want);
    // Codec() may have been built before the console was cleared, so only a new object proves that
    // construction prints nothing.
    const auto fresh = std::make_unique<BCH>();  // a construction reports nothing
    EXPECT_EQ(sim::console::text(), "");
}
