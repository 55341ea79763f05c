// The two "Tormaveck2" schemes (51 and 65): region and placement translation,
// the management page with its codes, the per-socket block copies and their
// re-pointed addresses, and the set-up errors.
#include <bit>
#include <map>
#include <string>
#include <vector>

#include "schemes/scheme_fixture.h"
#include "codec/bytes.h"
#include "schemes/formats/Tormaveck2Family.h"

namespace {

using bbmtest::expect_raise;
using Bytes = std::vector<uchar>;

// Small pages keep the image of a whole device small: 2 pages of 512 + 16
// bytes, W = 1024 main bytes and 1056 raw bytes per block.
constexpr u32 kN = 2048, kPage = 528, kRawBlock = 1056, kW = 1024;

bbmtest::Geometry Small(u32 blocks = kN, u32 max = 40) {
    bbmtest::Geometry g;
    g.dev_blocks = g.img_blocks = blocks;
    g.pages_per_block = 2;
    g.page_words = 512;
    g.spare_words = 16;
    g.blk_bad_max = max;
    return g;
}

// The code by its description: column parities of the XOR of all bytes,
// even/odd parities over the byte index bits (only bits 0 and 1 up to 4 bytes).
u32 RefEcc(const uchar* d, u32 len) {
    u32 x = 0, e[7] = {}, o[7] = {};
    const int bits = len <= 4 ? 2 : 7;
    for (u32 i = 0; i < len; ++i) {
        x ^= d[i];
        const u32 par = std::popcount(unsigned(d[i])) & 1;
        for (int k = 0; k < bits; ++k) ((i >> k) & 1 ? o : e)[k] ^= par;
    }
    auto b = [x](int n) { return (x >> n) & 1; };
    const u32 col = (b(0) ^ b(2) ^ b(4) ^ b(6)) | (b(1) ^ b(3) ^ b(5) ^ b(7)) << 1 | (b(0) ^ b(1) ^ b(4) ^ b(5)) << 2 |
                    (b(2) ^ b(3) ^ b(6) ^ b(7)) << 3 | (b(0) ^ b(1) ^ b(2) ^ b(3)) << 4 |
                    (b(4) ^ b(5) ^ b(6) ^ b(7)) << 5;
    const u32 mid = e[4] | o[4] << 1 | e[5] << 2 | o[5] << 3 | e[6] << 4 | o[6] << 5;
    u32 low = 0;
    for (int k = 0; k < 4; ++k) low |= e[k] << (2 * k) | o[k] << (2 * k + 1);
    return col << 16 | mid << 8 | low;
}


// The expected management page: slots by block, the codes, the bad block list.
Bytes MgmtPage(const std::map<u32, u32>& slots, const std::vector<u32>& bad) {
    Bytes p(kPage, 0xFF);
    const char* name = "Tormaveck2";
    for (int i = 0; i < 10; ++i) p[i] = uchar(name[i]);
    for (auto [s, block] : slots) codec::PutBe32(p.data() + (s < 100 ? 10 + 4 * s : 128 + 4 * (s - 100)), block * kW);
    codec::PutBe32(p.data() + 124, RefEcc(p.data(), 128));
    codec::PutBe32(p.data() + 252, RefEcc(p.data() + 128, 128));
    for (std::size_t j = 0; j < bad.size(); ++j) codec::PutBe32(p.data() + 256 + 4 * j, bad[j] * kW);
    return p;
}

class Tormaveck2Test : public schemetest::SchemeTest<> {
protected:
    // An erased device image (with words poked in by the test) and a work
    // space of the blocks the scheme keeps.
    void image(u32 blocks = kN) { img.assign(std::size_t(blocks) * kRawBlock, 0xFF); }
    void word(u32 block, u32 pos, u32 v) { codec::PutBe32(img.data() + std::size_t(block) * kRawBlock + pos, v); }
    void make(u32 id, const bbmtest::Geometry& g, u32 wsUnits) {
        host.set_image(img);
        host.set_work_space(wsUnits * kRawBlock);
        ASSERT_NE(make_scheme(id, g), nullptr);
    }
    Bytes bytes(const uchar* p, u32 n = kPage) { return Bytes(p, p + n); }
    Bytes img;
};

TEST(Tormaveck2Registration, NamesIdsAndFiles) {
    schemetest::expect_registration(51, "Tormaveck2", "BBMgr_Tormaveck2");
    schemetest::expect_registration(65, "Tormaveck2", "BBMgr_Tormaveck2_1_27");
}

TEST(Tormaveck2Code, KnownAnswersAndTheDefinition) {
    const uchar abc[3] = {'a', 'b', 'c'};
    EXPECT_EQ(Tormaveck2Family::tools_calculate_ecc(abc, 3), 0x000F0003u);
    Bytes d(128, 0);
    EXPECT_EQ(Tormaveck2Family::tools_calculate_ecc(d.data(), 128), 0u);
    u32 x = 7;
    for (auto& c : d) c = uchar((x = x * 1103515245 + 12345) >> 16);
    EXPECT_EQ(Tormaveck2Family::tools_calculate_ecc(d.data(), 128), RefEcc(d.data(), 128));
    EXPECT_EQ(Tormaveck2Family::tools_calculate_ecc(d.data(), 4), RefEcc(d.data(), 4));
    d[0] = 0x80;
    d[1] = d[2] = d[3] = 0;
    EXPECT_EQ(Tormaveck2Family::tools_calculate_ecc(d.data(), 4), RefEcc(d.data(), 4));
}

// Scheme 51 on a 2048-block device: groups at 524, 922 and 1320.
constexpr u32 Q0 = 524, Q1 = 922, Q2 = 1320;

std::map<u32, u32> Slots51(const std::vector<u32>& p, const std::vector<std::vector<u32>>& groups, u32 svb1 = 1) {
    std::map<u32, u32> m{{0, svb1}, {1, 65},   {19, 193},      {20, 193}, {21, 449},
                         {22, 449}, {23, 513}, {24, kN - 330}, {25, kN}};
    for (u32 k = 0; k <= 6; ++k) m[2 + 2 * k] = p[k], m[3 + 2 * k] = p[k] + 2;
    m[16] = p[7];
    m[17] = m[18] = p[7] + 3;
    for (u32 g = 0; g < groups.size(); ++g)
        for (u32 i = 0; i < 6; ++i) m[100 + 6 * g + i] = groups[g][i];
    return m;
}
std::vector<u32> Group(u32 q) { return {q, q + 2, q + 68, q + 68, q + 69, q + 398}; }

TEST_F(Tormaveck2Test, Scheme51RegionsPlacementsAndPages) {
    image();
    make(51, Small(), 100);
    EXPECT_EQ(s->NumBlocksProgGet(), kN);
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 65));
    // DUT 1: a boot block, the second of block pair 65/66, a group block pair
    // and a block of group 0's second area; DUT 2: one of the last region.
    EXPECT_FALSE(scan({{}, {10, 66, Q0 + 1, Q0 + 70}, {kN - 5}, {}}));

    const std::vector<std::pair<u32, std::vector<u32>>> cases = {
        {0, {0, 0, 0, 0}},
        {9, {9, 9, 9, 9}},
        {10, {10, 11, 10, 10}},
        {64, {64, 64, 64, 64}},
        {65, {65, 67, 65, 65}},
        {66, {66, 68, 66, 66}},
        {78, {78, 80, 78, 78}},
        {79, {79, 81, 79, 79}},
        {81, {81, 83, 81, 81}},
        {82, {192, 192, 192, 192}},
        {192, {192, 192, 192, 192}},
        {300, {300, 300, 300, 300}},
        {Q0, {Q0, Q0 + 2, Q0, Q0}},
        {Q0 + 3, {Q0 + 3, Q0 + 5, Q0 + 3, Q0 + 3}},
        {Q0 + 4, {Q0 + 4, Q0 + 6, Q0 + 4, Q0 + 4}},
        {Q0 + 70, {Q0 + 70, Q0 + 71, Q0 + 70, Q0 + 70}},
        {Q0 + 397, {Q0 + 397, Q0 + 397, Q0 + 397, Q0 + 397}},
        {Q1 + 1, {Q1 + 1, Q1 + 1, Q1 + 1, Q1 + 1}},
        {kN - 331, {kN - 331, kN - 331, kN - 331, kN - 331}},
        {kN - 4, {kN - 4, kN - 4, kN - 3, kN - 4}},
        {kN - 1, {kN - 1, kN - 1, kN - 1, kN - 1}},
    };
    for (const auto& [logical, want] : cases) EXPECT_EQ(translate(logical), want) << "logical " << logical;

    std::vector<u32> p0, p1;
    for (u32 k = 0; k < 8; ++k) p0.push_back(65 + 2 * k), p1.push_back(67 + 2 * k);
    const std::vector<u32> g1 = {Q0 + 2, Q0 + 4, Q0 + 68, Q0 + 68, Q0 + 69, Q0 + 398};
    const Bytes want[4] = {
        MgmtPage(Slots51(p0, {Group(Q0), Group(Q1), Group(Q2)}), {}),
        MgmtPage(Slots51(p1, {g1, Group(Q1), Group(Q2)}), {10, 66, Q0 + 1, Q0 + 70}),
        MgmtPage(Slots51(p0, {Group(Q0), Group(Q1), Group(Q2)}), {kN - 5}),
        MgmtPage(Slots51(p0, {Group(Q0), Group(Q1), Group(Q2)}), {}),
    };
    for (u32 b : {0u, 65u}) {
        const Page pg = get(b, 0);
        ASSERT_EQ(pg.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(bytes(pg.data[i]), want[i]) << "block " << b << " DUT " << i;
    }
    // Other pages of those blocks are the image's.
    EXPECT_EQ(get(0, 1).data[0], host.image_buffer().data() + kPage);
    EXPECT_EQ(get(65, 1).mode, BadBlockMgr::DATA_MODE_SAME);

    // New devices: the pages start over.
    EXPECT_FALSE(scan({{}, {}, {}, {1}}));
    EXPECT_EQ(bytes(get(0, 0).data[1]), want[0]);
    EXPECT_EQ(codec::GetBe32(get(0, 0).data[3] + 10), 2 * kW);
}

TEST_F(Tormaveck2Test, Scheme51RepointsAddressesPerSocket) {
    image();
    word(Q0, 0, (Q0 + 70) * kW + 8);     // into group 0's second area
    word(Q0, 8, 0xF0000000u);            // names no block of the device
    word(Q0, 1052, (Q0 + 1) * kW);       // last word of the block, in the spare bytes
    word(Q1 + 68, 16, (Q1 + 100) * kW);  // source offset 68
    word(79, 0, 81 * kW + 12);           // block 79 always points at p(7) + 2
    make(51, Small(), 100);
    EXPECT_FALSE(scan({{}, {66, Q0 + 1, Q0 + 70}, {Q1 + 90}, {}}));

    const Bytes original(img.begin() + std::size_t(Q0) * kRawBlock, img.begin() + std::size_t(Q0 + 1) * kRawBlock);
    auto block = [&](u32 b, u32 dut) {
        Bytes out = bytes(get(b, 0).data[dut]);
        const Bytes p1 = bytes(get(b, 1).data[dut]);
        out.insert(out.end(), p1.begin(), p1.end());
        return out;
    };
    auto code = [](u32 v) {
        uchar w[4];
        codec::PutBe32(w, v);
        return RefEcc(w, 4);
    };
    EXPECT_EQ(get(Q0, 0).mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 d : {0u, 2u, 3u}) EXPECT_EQ(block(Q0, d), original) << d;
    Bytes q0 = block(Q0, 1);
    EXPECT_EQ(codec::GetBe32(q0.data()), (Q0 + 71) * kW + 8);
    EXPECT_EQ(codec::GetBe32(q0.data() + 8), 0xF0000000u);
    EXPECT_EQ(codec::GetBe32(q0.data() + 1052), (Q0 + 3) * kW);
    Bytes c = block(Q0 + 2, 1);
    EXPECT_EQ(codec::GetBe32(c.data()), code((Q0 + 71) * kW + 8));
    EXPECT_EQ(codec::GetBe32(c.data() + 8), 0xFFFFFFFFu);
    EXPECT_EQ(codec::GetBe32(c.data() + 1052), code((Q0 + 3) * kW));
    EXPECT_EQ(codec::GetBe32(block(Q0 + 2, 0).data()), 0xFFFFFFFFu);

    EXPECT_EQ(codec::GetBe32(block(Q1 + 68, 2).data() + 16), (Q1 + 101) * kW);
    EXPECT_EQ(codec::GetBe32(block(Q1 + 69, 2).data() + 16), code((Q1 + 101) * kW));
    EXPECT_EQ(codec::GetBe32(block(Q1 + 68, 1).data() + 16), (Q1 + 100) * kW);

    // p(7) is 81 on DUT 1 (pairs from 67), so block 79's words go to 83.
    EXPECT_EQ(codec::GetBe32(block(79, 0).data()), 81 * kW + 12);
    EXPECT_EQ(codec::GetBe32(block(79, 1).data()), 83 * kW + 12);
    EXPECT_EQ(codec::GetBe32(block(80, 1).data()), code(83 * kW + 12));
    EXPECT_EQ(codec::GetBe32(block(80, 0).data()), 0xFFFFFFFFu);

    // The next devices start again from the image.
    EXPECT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_EQ(block(Q0, 1), original);
    EXPECT_EQ(codec::GetBe32(block(79, 1).data()), 81 * kW + 12);

    destroy();
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

TEST_F(Tormaveck2Test, Scheme65PlacementsAndCopies) {
    host.set_feature("Tormaveck2 - language cnt", 4);
    image();
    word(80, 0, 82 * kW);
    word(84, 4, 86 * kW + 4);
    make(65, Small(), 140);
    // DUT 3: block 81 bad moves the four-block runs up.
    EXPECT_FALSE(scan({{}, {}, {}, {81}}));
    const u32 q0 = kN - 4 * 398;  // 456
    for (const auto& [logical, want] :
         std::vector<std::pair<u32, std::vector<u32>>>{{65, {65, 65, 65, 65}},
                                                       {66, {66, 66, 66, 66}},
                                                       {79, {79, 79, 79, 79}},
                                                       {80, {80, 80, 80, 82}},
                                                       {83, {83, 83, 83, 85}},
                                                       {84, {84, 84, 84, 86}},
                                                       {87, {87, 87, 87, 89}},
                                                       {88, {128, 128, 128, 128}},
                                                       {129, {129, 129, 129, 129}},
                                                       {455, {455, 455, 455, 455}},
                                                       {q0, {q0, q0, q0, q0}},
                                                       {kN - 1, {kN - 1, kN - 1, kN - 1, kN - 1}}})
        EXPECT_EQ(translate(logical), want) << "logical " << logical;

    auto slots = [&](u32 p8, u32 p9) {
        std::map<u32, u32> m{{0, 1}, {1, 65}, {2, 65}, {22, 129}, {23, 129}, {24, 385}, {25, 385}, {26, 449}};
        for (u32 k = 1; k <= 7; ++k) m[2 * k + 1] = 64 + 2 * k, m[2 * k + 2] = 66 + 2 * k;
        m[17] = p8, m[18] = p8 + 4, m[19] = p9, m[20] = m[21] = p9 + 4;
        for (u32 g = 0; g < 4; ++g)
            for (u32 i = 0; i < 6; ++i) m[100 + 6 * g + i] = Group(q0 + 398 * g)[i];
        return m;
    };
    const Page mg = get(0, 0);
    EXPECT_EQ(bytes(mg.data[0]), MgmtPage(slots(80, 84), {}));
    EXPECT_EQ(bytes(mg.data[3]), MgmtPage(slots(82, 86), {81}));

    auto code = [](u32 v) {
        uchar w[4];
        codec::PutBe32(w, v);
        return RefEcc(w, 4);
    };
    EXPECT_EQ(codec::GetBe32(get(80, 0).data[0]), 82 * kW);  // T = 82 is where it points
    EXPECT_EQ(codec::GetBe32(get(80, 0).data[3]), 84 * kW);
    EXPECT_EQ(codec::GetBe32(get(81, 0).data[3]), code(84 * kW));
    EXPECT_EQ(codec::GetBe32(get(84, 0).data[0] + 4), 86 * kW + 4);
    EXPECT_EQ(codec::GetBe32(get(84, 0).data[3] + 4), 88 * kW + 4);
    EXPECT_EQ(codec::GetBe32(get(85, 0).data[3] + 4), code(88 * kW + 4));
    EXPECT_EQ(get(q0 + 3 * 398 + 69, 1).mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(get(q0 + 70, 0).mode, BadBlockMgr::DATA_MODE_SAME);
}

TEST_F(Tormaveck2Test, BadBlockListBeyondThePageFailsTheSocket) {
    image();
    make(51, Small(kN, 70), 100);
    std::vector<u32> many;
    for (u32 b = 200; b < 265; ++b) many.push_back(b);
    EXPECT_FALSE(scan({{}, many, {}, {}}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 2u);
    EXPECT_TRUE(log_has("Management page lists at most 64 bad blocks, Skt3 has 65"));
    const Page pg = get(0, 0);
    EXPECT_EQ(codec::GetBe32(pg.data[1] + 256 + 4 * 63), 263 * kW);
    EXPECT_EQ(codec::GetBe32(pg.data[1] + 256), 200 * kW);
}

TEST_F(Tormaveck2Test, SetUpErrors) {
    image();
    host.clear_feature("Tormaveck2 - language cnt");
    expect_raise([&] { make(65, Small(), 170); }, ERR_ALG_SETUP, 166, "BBMgr_Tormaveck2_1_27",
                 "Missing parameter: Tormaveck2 - language cnt");
    destroy();
    host.set_feature("Tormaveck2 - language cnt", 3);
    expect_raise([&] { make(65, Small(), 170); }, ERR_ALG_SETUP, 168, "BBMgr_Tormaveck2_1_27",
                 "Parameter out of range: Tormaveck2 - language cnt ");
    destroy();
    // Five groups need 449 + 5 x 398 blocks.
    host.set_feature("Tormaveck2 - language cnt", 5);
    expect_raise([&] { make(65, Small(), 170); }, ERR_ALG_SETUP, 171, "BBMgr_Tormaveck2_1_27",
                 "Device too small for the Tormaveck2 regions");
    destroy();
    expect_raise([&] { make(51, Small(), 99); }, ERR_WORK_SPACE, 180, "BBMgr_Tormaveck2",
                 "Work space too small for the block copies (105600 bytes needed)");
    destroy();
    image(500);
    expect_raise([&] { make(51, Small(), 100); }, ERR_IMAGE_SIZE, 189, "BBMgr_Tormaveck2",
                 "Image does not hold block 524");
    destroy();
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
    // Five groups on a device large enough.
    image(2500);
    make(65, Small(2500), 170);
    EXPECT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_EQ(translate(2500 - 5 * 398 + 4 * 398 + 397), (std::vector<u32>{2499, 2499, 2499, 2499}));
}

}  // namespace
