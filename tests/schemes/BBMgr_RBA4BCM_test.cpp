// "BCM Rererved Style" (193): the table page with BCH over GF(2^13), the table
// copies that bound the table area, and the walk above the RBA start.
#include "schemes/rba_fixture.h"

namespace {

using namespace rbatest;

// The 52 parity bits are stored in seven bytes, which leaves four bits over; LfsrRemainder gets
// that 4 as its last argument.
constexpr u64 kG13 = 0x14523043AB86ABULL;  // degree 52

// Builds the wanted table page without the scheme's code: big-endian words for mark, count and
// next replacement block, then pairs of bad block and replacement from byte 12. The parity comes
// last because it covers these words.
Bytes Expected(u32 count, u32 redirect, const std::vector<std::pair<u32, u32>>& entries) {
    Bytes p(2112, 0x00);
    auto put = [&](u32 at, u32 v) {
        const Bytes b = BigEndian(v, 4);
        std::memcpy(&p[at], b.data(), 4);
    };
    put(0, 0x8192A5A7);
    put(4, count);
    put(8, redirect);
    u32 at = 12;
    for (auto [b, r] : entries) {
        put(at, b);
        put(at + 4, r);
        at += 8;
    }
    for (u32 i = 0; i < 4; ++i) {
        Bytes msg(p.begin() + 512 * i, p.begin() + 512 * i + 512);
        // The code covers 521 bytes, the sector and its nine FF spare bytes, so leaving these out
        // would give another parity.
        msg.insert(msg.end(), 9, 0xFF);
        const Bytes par = BigEndian(LfsrRemainder(kG13, 52, msg, 4), 7);
        std::memset(&p[2048 + 16 * i], 0xFF, 9);
        std::memcpy(&p[2048 + 16 * i + 9], par.data(), 7);
    }
    return p;
}

class RbaBcmTest : public RbaTest {};

// The fixed bytes tie both the scheme's routine and the test's long division to one answer; the
// patterned sector then compares the two with each other.
TEST_F(RbaBcmTest, KnownAnswerOfTheSectorCode) {
    Bytes msg(521, 0x00);
    std::memset(msg.data() + 512, 0xFF, 9);
    uchar par[7];
    rba::CalculateECC_Bch13(msg.data(), par);
    EXPECT_EQ(Hex(par, 7), "09 2F 23 D9 17 CE F6");
    EXPECT_EQ(Hex(BigEndian(LfsrRemainder(kG13, 52, msg, 4), 7)), "09 2F 23 D9 17 CE F6");
    for (u32 i = 0; i < 512; ++i) msg[i] = uchar(i * 13 + 1);
    rba::CalculateECC_Bch13(msg.data(), par);
    EXPECT_EQ(Hex(par, 7), Hex(BigEndian(LfsrRemainder(kG13, 52, msg, 4), 7)));
}

TEST_F(RbaBcmTest, NoBadBlocks) {
    make(193);
    EXPECT_TRUE(log_has("Device Total Blocks=2048, Reserved Area Blocks"));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 1952));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 1983));
    // Selection stops at 1983, the upper end of the table area; the blocks above it are the
    // replacements.
    for (u32 b : {1984u, 1985u, 2047u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b));
    ASSERT_FALSE(scan({}));
    EXPECT_EQ(s->NumBlocksProgGet(), 1986u);
    const Page p0 = page(1983, 0);
    EXPECT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 d = 0; d < 4; ++d) EXPECT_TRUE(SamePage(p0.data[d], Expected(0, 2047, {})));
    EXPECT_EQ(page(1952, 2).data[0], window.data());
    EXPECT_EQ(translate(1952), (std::vector<u32>{1952, 1952, 1952, 1952}));
    EXPECT_EQ(translate(1983), (std::vector<u32>{1983, 1983, 1983, 1983}));
    EXPECT_EQ(translate(1960), (std::vector<u32>{1960, 1960, 1960, 1960}));
}

TEST_F(RbaBcmTest, ReplacementsAndCopies) {
    make(193);
    ASSERT_FALSE(scan({{20, 2047}, {1952}, {1960}, {}}));
    // Block 2047 is bad itself, so 20 gets 2046 and the next candidate is 2045. The count of 2
    // includes 2047, which has no entry of its own.
    EXPECT_TRUE(SamePage(s->TablePage(0), Expected(2, 2045, {{20, 2046}})));
    EXPECT_EQ(translate(20)[0], 2046u);
    // The first table block is bad: the copy moves up, the block is listed.
    EXPECT_EQ(translate(1952)[1], 1953u);
    EXPECT_EQ(translate(1953)[1], rba::RBA_NO_BLOCK);  // no image data on the copy
    EXPECT_TRUE(SamePage(s->TablePage(1), Expected(1, 2046, {{1952, 2047}})));
    // Inside the table area: no replacement, no entry, never programmed.
    EXPECT_TRUE(SamePage(s->TablePage(2), Expected(0, 2047, {})));
    EXPECT_EQ(translate(1960)[2], rba::RBA_NO_BLOCK);
}

TEST_F(RbaBcmTest, NoSecondCopyFailsTheSocket) {
    make(193);
    std::vector<u32> bad;
    // Only 1952 is left good in the table area. It takes the first copy, so the second has no
    // block and its page is null, yet the scan goes on.
    for (u32 b = 1953; b <= 1983; ++b) bad.push_back(b);
    ASSERT_FALSE(scan({{}, {}, {}, bad}));
    EXPECT_TRUE(log_has("Not enough blocks for bad block table area 1983 on DUT1 \n"));
    EXPECT_EQ(translate(1952)[3], 1952u);
    EXPECT_EQ(translate(1983)[3], rba::RBA_NO_BLOCK);
    EXPECT_EQ(page(1983, 0).data[3], nullptr);
}

}  // namespace
