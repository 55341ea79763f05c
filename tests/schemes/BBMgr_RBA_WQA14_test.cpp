// "RBAWQA14" (277): the table in block 0 in interleaved sectors with their
// Reed-Solomon parity, the shifted user area, the own bad-block checks.
#include "schemes/rba_fixture.h"

namespace {

using namespace rbatest;
using bbmtest::expect_raise;

// GF(2^10), x^10 + x^3 + 1.
u32 GfMul(u32 a, u32 b) {
    // Carry-less multiplication: the product of two 10-bit values can reach bit 18 and is reduced
    // afterwards.
    u32 r = 0;
    for (int i = 0; i < 10; ++i)
        if ((b >> i) & 1) r ^= a << i;
    // The reduction must run from the top bit down, since clearing one bit can set lower ones.
    // Example: 0x200 times 2 gives 0x400, and xor with 0x409 leaves 0x009.
    for (int i = 19; i >= 10; --i)
        if ((r >> i) & 1) r ^= 0x409u << (i - 10);
    return r;
}

// The sector's spare bytes 6-15 from the generator coefficients, by the shift
// register: message bytes in the order 1, 0, 3, 2, ...
Bytes RsSpare(const uchar* sector, const uchar* spare6) {
    // Coefficients are stored lowest power first; g[8] is the leading 1 and is not used in the
    // loop.
    static const u32 g[9] = {0x344, 0x24B, 0x03A, 0x3A0, 0x297, 0x143, 0x033, 0x1FE, 0x001};
    Bytes msg(sector, sector + 512);
    msg.insert(msg.end(), spare6, spare6 + 6);
    u32 r[8] = {};
    for (u32 k = 0; k < 518; ++k) {
        // k ^ 1 swaps the bytes of each pair. The length of 518 is even, so the index never passes
        // 517.
        const u32 sym = msg[k ^ 1];
        const u32 fb = sym ^ r[7];
        // The feedback is taken before the shift, and j counts down so that r[j - 1] still holds
        // its old value.
        for (int j = 7; j >= 1; --j) r[j] = r[j - 1] ^ GfMul(g[j], fb);
        r[0] = GfMul(g[0], fb);
    }
    std::vector<int> bits;
    // Eight symbols of ten bits, highest first, make 80 bits. They are cut into five 16-bit words,
    // each stored low byte first.
    for (int i = 7; i >= 0; --i)
        for (int b = 9; b >= 0; --b) bits.push_back((r[i] >> b) & 1);
    Bytes out;
    for (int w = 0; w < 5; ++w) {
        u32 v = 0;
        for (int b = 0; b < 16; ++b) v = v << 1 | u32(bits[16 * w + b]);
        out.push_back(uchar(v));
        out.push_back(uchar(v >> 8));
    }
    return out;
}

// Table bytes laid into the data parts of the four 528-byte sectors.
Bytes ExpectedPage(const Bytes& table) {
    Bytes p(2112, 0x00);
    // Skips the 16 spare bytes after every 512 table bytes: byte 600 goes to 528 + 88 = 616. An
    // empty table leaves zero sectors that still get their parity.
    for (u32 k = 0; k < table.size(); ++k) p[k / 512 * 528 + k % 512] = table[k];
    for (u32 i = 0; i < 4; ++i) {
        uchar* spare = &p[528 * i + 512];
        std::memset(spare, 0xFF, 6);
        const Bytes par = RsSpare(&p[528 * i], spare);
        std::memcpy(spare + 6, par.data(), 10);
    }
    return p;
}

// This table is little-endian, low byte first, so 2047 is stored as FF 07 00 00.
Bytes Table(u32 count, u32 redirect, const std::vector<std::pair<u32, u32>>& entries) {
    Bytes t;
    auto put = [&](u32 v) {
        for (int i = 0; i < 4; ++i) t.push_back(uchar(v >> (8 * i)));
    };
    put(0x8192A5A6);
    put(count);
    put(redirect);
    for (auto [b, r] : entries) {
        put(b);
        put(r);
    }
    return t;
}

class RbaWqa14Test : public RbaTest {};

TEST_F(RbaWqa14Test, KnownAnswerOfTheSectorCode) {
    uchar sector[528] = {};
    // The six FF bytes are input to the code and must be set before the call, which writes the
    // parity behind them at 518.
    std::memset(sector + 512, 0xFF, 6);
    rba::Calculate_ECC_Rs10(sector, sector + 512);
    EXPECT_EQ(Hex(sector + 518, 10), "83 5D 1B FB F9 E3 C5 0A D1 CA");
    EXPECT_EQ(Hex(RsSpare(sector, sector + 512)), "83 5D 1B FB F9 E3 C5 0A D1 CA");
    for (u32 k = 0; k < 512; ++k) sector[k] = uchar(k * 7 + 3);
    rba::Calculate_ECC_Rs10(sector, sector + 512);
    EXPECT_EQ(Hex(sector + 518, 10), Hex(RsSpare(sector, sector + 512)));
}

TEST_F(RbaWqa14Test, NoBadBlocks) {
    make(277);
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 0));
    for (u32 b : {960u, 1500u, 2047u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b));
    ASSERT_FALSE(scan({}));
    EXPECT_EQ(s->NumBlocksProgGet(), 960u);
    const Bytes want = ExpectedPage(Table(0, 2047, {}));
    EXPECT_EQ(Hex(want.data(), 12), "A6 A5 92 81 00 00 00 00 FF 07 00 00");
    const Page p0 = page(0, 0);
    EXPECT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 d = 0; d < 4; ++d) EXPECT_TRUE(SamePage(p0.data[d], want));
    const Page p5 = page(0, 5);
    EXPECT_EQ(p5.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_TRUE(SamePage(p5.data[0], ExpectedPage({})));
    EXPECT_EQ(translate(0), (std::vector<u32>{0, 0, 0, 0}));
    // Block 0 holds the table and physical block 1 is passed over, so from logical 1 on each block
    // lies one higher, up to 959 on 960.
    EXPECT_EQ(translate(1), (std::vector<u32>{2, 2, 2, 2}));
    EXPECT_EQ(translate(959), (std::vector<u32>{960, 960, 960, 960}));
}

TEST_F(RbaWqa14Test, ReplacementsAndTheirEntries) {
    make(277);
    std::vector<u32> forty;
    for (u32 b = 100; b < 140; ++b) forty.push_back(b);
    ASSERT_FALSE(scan({{5}, forty, {960, 2047}, {}}));
    // Logical 4 lies on physical 5, which is bad on the first socket. The table lists the physical
    // number, 5, not 4.
    EXPECT_EQ(translate(4), (std::vector<u32>{2047, 5, 5, 5}));
    EXPECT_TRUE(SamePage(s->TablePage(0), ExpectedPage(Table(1, 2046, {{5, 2047}}))));
    const Bytes e = Table(0, 0, {{5, 2047}});
    EXPECT_EQ(Hex(e.data() + 12, 8), "05 00 00 00 FF 07 00 00");
    // 40 entries (332 bytes) stay in sector 0; the others are zero sectors.
    std::vector<std::pair<u32, u32>> pairs;
    for (u32 i = 0; i < 40; ++i) pairs.push_back({100 + i, 2047 - i});
    // Forty replacements run from 2047 down to 2008, which leaves 2007 as the next candidate.
    EXPECT_TRUE(SamePage(s->TablePage(1), ExpectedPage(Table(40, 2007, pairs))));
    // Block 960 carries logical 959: when bad it is replaced from 961 up.
    EXPECT_EQ(translate(959)[2], 2046u);
    // Block 2047 is bad as well, so 960 gets 2046. The count stays 1, as 2047 has no entry.
    EXPECT_TRUE(SamePage(s->TablePage(2), ExpectedPage(Table(1, 2045, {{960, 2046}}))));
}

TEST_F(RbaWqa14Test, OwnChecks) {
    make(277);
    // A bad block 0 gives only the scheme's own message, and the table stays mapped to block 0 on
    // that socket.
    ASSERT_FALSE(scan({{}, {0}, {}, {}}));
    EXPECT_TRUE(log_has("0 block is bad block on DUT3 \n"));
    EXPECT_FALSE(log_has("Block 0 is bad on Skt3"));
    EXPECT_EQ(translate(0)[1], 0u);
    // The required area is blocks 10 to 14, so the bad block 12 falls inside it; the refusing host
    // then makes the scan return true.
    host.set_feature("Required good block area: Start block", 10);
    host.set_feature("Required good block area: Number of blocks", 5);
    s->Initialize();
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(scan({{12}}));
    EXPECT_TRUE(log_has("Bad block in Required good block area on Skt4"));
    EXPECT_EQ(translate(11)[0], 12u);  // the maps of the earlier scan are kept
}

TEST_F(RbaWqa14Test, BusWidthAndAllocation) {
    bbmtest::Geometry g;
    g.width_bits = 32;
    expect_raise([&] { make(277, g); }, ERR_ALG_SETUP, 419, "BBMgr_RBA_WQA14",
                 "device data width specified niether 16 nor 8!?");
    s->DeleteObj();
    s = nullptr;
    // The common page is the last buffer taken.
    const std::size_t before = host.live_allocations();
    make(277);
    // The difference in live buffers serves as the number of the last allocation, which works
    // because the buffers stay held after set-up.
    const std::size_t taken = host.live_allocations() - before;
    s->DeleteObj();
    s = nullptr;
    host.fail_alloc_on_call(taken);
    expect_raise([&] { make(277); }, ERR_ALG_SETUP, 372, "BBMgr_RBA_WQA14", "No enough space for malloc m_PBankpage.");
}

}  // namespace
