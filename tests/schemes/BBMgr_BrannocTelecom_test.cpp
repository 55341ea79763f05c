// "BRANNOC" (218): the 16-bit table on 0xFF with its Hamming code, the walk
// below the table blocks, the fixed table blocks.
#include "EccGen.h"
#include "schemes/rba_fixture.h"

namespace {

using namespace rbatest;

// The 3-byte code of 512 bytes from the definition of its parities.
Bytes Hamming512(const uchar* d) {
    u32 rp[18] = {};
    u32 all = 0;
    for (u32 i = 0; i < 512; ++i) {
        const u32 par = u32(__builtin_popcount(d[i]) & 1);
        for (u32 j = 0; j < 9; ++j) rp[2 * j + ((i >> j) & 1)] ^= par;
        all ^= d[i];
    }
    auto par = [&](u32 mask) { return u32(__builtin_popcount(all & mask) & 1); };
    const u32 cp[6] = {par(0x55), par(0xAA), par(0x33), par(0xCC), par(0x0F), par(0xF0)};
    u32 b0 = 0, b1 = 0;
    for (int k = 7; k >= 0; --k) {
        b0 = b0 << 1 | rp[k];
        b1 = b1 << 1 | rp[8 + k];
    }
    const u32 b2 = cp[5] << 7 | cp[4] << 6 | cp[3] << 5 | cp[2] << 4 | cp[1] << 3 | cp[0] << 2 | rp[17] << 1 | rp[16];
    return {uchar(~b0), uchar(~b1), uchar(~b2)};
}

Bytes Expected(u16 count, const std::vector<std::pair<u16, u16>>& entries) {
    Bytes p(2112, 0xFF);
    p[0] = 0x81;
    p[1] = 0x7E;
    p[2] = uchar(count);
    p[3] = uchar(count >> 8);
    u32 at = 4;
    for (auto [b, r] : entries) {
        p[at++] = uchar(b);
        p[at++] = uchar(b >> 8);
        p[at++] = uchar(r);
        p[at++] = uchar(r >> 8);
    }
    const Bytes ecc = Hamming512(p.data());
    std::memcpy(&p[2048 + 6], ecc.data(), 3);
    return p;
}

class RbaBrannocTest : public RbaTest {};

TEST_F(RbaBrannocTest, KnownAnswersOfTheCode) {
    Bytes d(512, 0x00);
    EXPECT_EQ(Hex(Hamming512(d.data())), "FF FF FF");
    d[0] = 0x01;
    EXPECT_EQ(Hex(Hamming512(d.data())), "AA AA AA");
    uchar ecc[3];
    EccGen_S(d.data(), ecc);
    EXPECT_EQ(Hex(ecc, 3), "AA AA AA");
}

TEST_F(RbaBrannocTest, NoBadBlocks) {
    make(218);
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 2046));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 2047));
    for (u32 b : {2006u, 2045u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b));
    ASSERT_FALSE(scan({}));
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->Geometry().rba_start, 2006u);
    EXPECT_EQ(s->Geometry().rba_size, 40u);
    const Page p0 = page(2046, 0);
    EXPECT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 d = 0; d < 4; ++d) EXPECT_TRUE(SamePage(p0.data[d], Expected(0, {})));
    EXPECT_EQ(page(2047, 1).data[0], window.data());  // image data
    EXPECT_EQ(translate(2046), (std::vector<u32>{2046, 2046, 2046, 2046}));
    EXPECT_EQ(translate(2047), (std::vector<u32>{2047, 2047, 2047, 2047}));
    EXPECT_EQ(translate(17), (std::vector<u32>{17, 17, 17, 17}));
}

TEST_F(RbaBrannocTest, Replacements) {
    make(218);
    ASSERT_FALSE(scan({{100, 2045}, {2006}, {}, {}}));
    const Bytes want = Expected(2, {{100, 2044}, {2045, 0}});
    EXPECT_EQ(Hex(&want[2], 10), "02 00 64 00 FC 07 FD 07 00 00");
    EXPECT_TRUE(SamePage(s->TablePage(0), want));
    EXPECT_EQ(translate(100)[0], 2044u);
    // A bad reserve block has no replacement and is never a target.
    EXPECT_EQ(translate(2045)[0], rba::RBA_NO_BLOCK);
    // The reserve start is a user block.
    EXPECT_EQ(translate(2006)[1], 2045u);
}

TEST_F(RbaBrannocTest, ExhaustedReserveFailsTheSocket) {
    // 40 bad user blocks against 39 blocks handed out (2007-2045).
    make(218);
    std::vector<u32> bad;
    for (u32 b = 1; b <= 40; ++b) bad.push_back(b);
    ASSERT_FALSE(scan({bad}));
    EXPECT_EQ(translate(1)[0], 2045u);
    EXPECT_EQ(translate(39)[0], 2007u);
    EXPECT_EQ(translate(40)[0], rba::RBA_NO_BLOCK);  // not block 0
    EXPECT_TRUE(log_has("Not enough blocks in reserved block area for block 40 on DUT4 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
}

TEST_F(RbaBrannocTest, BadTableBlockFailsTheSocket) {
    make(218);
    ASSERT_FALSE(scan({{}, {}, {2046}, {}}));
    EXPECT_TRUE(log_has("Not enough blocks for bad block table area 2046 on DUT2 \n"));
    EXPECT_EQ(translate(2046), (std::vector<u32>{2046, 2046, rba::RBA_NO_BLOCK, 2046}));
    EXPECT_EQ(page(2046, 0).data[2], nullptr);
    EXPECT_NE(page(2047, 0).data[2], nullptr);
}

}  // namespace
