// Scheme "Drovelin NAND" (id 174): reserve replacements, the BBT and BBM
// pages with their markers and codes, and the table blocks at the top.

#include "skip_boot_fixture.h"

#include <cstring>

namespace {

using namespace boottest;
using bbmtest::expect_raise;

constexpr u32 kRaw = 2112;
constexpr u32 kT = 2048 - 40 - 5;  // first logical table block, 2003
constexpr u32 kNone = 0xFFFFFFFFu;

// The 3-byte code of 512 bytes from its definition: line parity LP(2j) over
// the bytes whose index has bit j clear, LP(2j + 1) over those with it set;
// CP0..CP5 the column parities; bytes LP7..LP0, LP15..LP8, CP5..CP0 LP17
// LP16; every bit inverted.
std::vector<u8> ref_code(const uchar* d) {
    u32 lp[18] = {};
    u32 cp[6] = {};
    for (u32 i = 0; i < 512; ++i) {
        u32 b[8], p = 0;
        for (u32 k = 0; k < 8; ++k) p ^= b[k] = (d[i] >> k) & 1;
        for (u32 j = 0; j < 9; ++j) lp[2 * j + ((i >> j) & 1)] ^= p;
        cp[0] ^= b[0] ^ b[2] ^ b[4] ^ b[6];
        cp[1] ^= b[1] ^ b[3] ^ b[5] ^ b[7];
        cp[2] ^= b[0] ^ b[1] ^ b[4] ^ b[5];
        cp[3] ^= b[2] ^ b[3] ^ b[6] ^ b[7];
        cp[4] ^= b[0] ^ b[1] ^ b[2] ^ b[3];
        cp[5] ^= b[4] ^ b[5] ^ b[6] ^ b[7];
    }
    u32 v = 0;
    for (u32 k = 0; k < 18; ++k) v |= lp[k] << k;
    for (u32 k = 0; k < 6; ++k) v |= cp[k] << (18 + k);
    v = ~v;
    return {u8(v), u8(v >> 8), u8(v >> 16)};
}

class DrovelinTest : public SkipBootTest {
protected:
    // A table page: main bytes given, the codes at spare 40 + 3k, and on
    // page 0 spare byte 1 = 0 and the marker in the last four bytes.
    static std::vector<u8> table_page(const std::vector<u8>& main, const char* marker) {
        std::vector<u8> p(kRaw, 0xFF);
        std::copy(main.begin(), main.end(), p.begin());
        for (u32 k = 0; k < 4; ++k) {
            const std::vector<u8> c = ref_code(&p[512 * k]);
            std::copy(c.begin(), c.end(), p.begin() + 2048 + 40 + 3 * k);
        }
        if (marker) {
            p[2049] = 0;
            std::memcpy(&p[kRaw - 4], marker, 4);
        }
        return p;
    }
    TestImage image{Geometry{}, kT, 5};
};

TEST_F(DrovelinTest, AdjacentBadBlocksTakeConsecutiveGoodReserveBlocks) {
    SchemeRef s(build(174));
    report(*s, {{5, 6}, {7, kT}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 5), (std::vector<u32>{kT, 5, 5, 5}));
    EXPECT_EQ(translate(*s, 6), (std::vector<u32>{kT + 1, 6, 6, 6}));
    // DUT1's reserve starts with a bad block: block 7 takes the next one.
    EXPECT_EQ(translate(*s, 7), (std::vector<u32>{7, kT + 1, 7, 7}));
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);

    std::vector<u8> bbt0(2048, 0xFF), bbt1(2048, 0xFF), bbm0(2048, 0xFF), bbm1(2048, 0xFF);
    bbt0[1] = 0xC3;                // blocks 5, 6
    bbt1[1] = 0x3F;                // block 7
    bbt1[kT / 4] = 0x3F;           // block 2003
    bbm0[10] = 0x00, bbm0[11] = 0x00;  // block 5 -> index 0 (2003)
    bbm0[12] = 0x01, bbm0[13] = 0x00;  // block 6 -> index 1
    bbm1[14] = 0x01, bbm1[15] = 0x00;  // block 7 -> index 1 (2004)
    const char* markers[5] = {"fN0i", "bB0t", "t1Bb", "bB0m", "m1Bb"};
    for (u32 k = 0; k < 5; ++k) {
        PageData d = page_data(*s, kT + k, 0, image);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        const bool map = k >= 3;
        const std::vector<u8> w0 = table_page(map ? bbm0 : bbt0, markers[k]);
        const std::vector<u8> w1 = table_page(map ? bbm1 : bbt1, markers[k]);
        EXPECT_EQ(page_diff(d.data[0], w0.data(), kRaw), "") << k;
        EXPECT_EQ(page_diff(d.data[1], w1.data(), kRaw), "") << k;
    }
    // The map has three pages, the table one; later pages are blank.
    const std::vector<u8> blankMap = table_page(std::vector<u8>(2048, 0xFF), nullptr);
    EXPECT_EQ(page_diff(page_data(*s, kT + 3, 2, image).data[0], blankMap.data(), kRaw), "");
    const std::vector<u8> blank(kRaw, 0xFF);
    EXPECT_EQ(page_diff(page_data(*s, kT + 3, 3, image).data[0], blank.data(), kRaw), "");
    EXPECT_EQ(page_diff(page_data(*s, kT + 1, 1, image).data[2], blank.data(), kRaw), "");
}

TEST_F(DrovelinTest, TableBlocksAreTheHighestGoodBlocks) {
    SchemeRef s(build(174));
    report(*s, {{}, {2047}, {2044, 2046}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, kT), (std::vector<u32>{2047, 2046, 2047, 2047}));
    EXPECT_EQ(translate(*s, kT + 2), (std::vector<u32>{2045, 2044, 2043, 2045}));
    EXPECT_EQ(translate(*s, kT + 4), (std::vector<u32>{2043, 2042, 2041, 2043}));
    // A block above the table blocks is left as it is.
    EXPECT_EQ(translate(*s, kT + 5), (std::vector<u32>{kT + 5, kT + 5, kT + 5, kT + 5}));
    // The table blocks are programmed, the reserve is erased but not programmed.
    for (u32 b = kT; b < kT + 5; ++b) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b));
    for (u32 b = 2008; b < 2048; ++b) {
        EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
        EXPECT_TRUE(host.block_enable(BLK_MAP_ERASE, b)) << b;
    }
    const u16* marks = s->GetSpecialBBmark();
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(marks[0], 3);
    EXPECT_EQ(marks[63], 15);
}

TEST_F(DrovelinTest, SetupLimits) {
    // More than 8192 blocks do not fit one map block.
    SchemeRef big(build(174, Geometry{8200, 8200, 64, 40, 2048, 64, 8}));
    report(*big, {{}, {}, {}, {}});
    expect_raise([&] { big->BadBlocksReadNotify(); }, ERR_ALG_SETUP, 288, "BBMgr_Drovelin_NAND",
                 "BBM table is larger than one block");

    host.set_feature("Bad block handling type", 174);
    BadBlockMgr::BB_SCHEME_PARAMS p = params(Geometry{2048, 2049, 64, 40, 2048, 64, 8});
    SchemeRef s(BadBlockMgr::Construct(&p, nullptr));
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 231, "BBMgr_Drovelin_NAND", "Image blks exceed device blks");
    p = params(Geometry{2048, 44, 64, 40, 2048, 64, 8});
    SchemeRef t(BadBlockMgr::Construct(&p, nullptr));
    expect_raise([&] { t->Initialize(); }, ERR_ALG_SETUP, 240, "BBMgr_Drovelin_NAND",
                 "No room for the Drovelin table blocks");
}

}  // namespace
