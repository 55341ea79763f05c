// "Datalight FlashFX Pro 3.0" (76): the reserve, the block-map page bytes,
// the map walk and replacements, translation, paging and the socket limits.
#include "schemes/flashfx_fixture.h"
#include "schemes/formats/BBMgr_Datalight_v3.h"
#include "schemes/formats/FlashFxBmp.h"
#include "sim/kernel/console.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using bbmtest::expect_raise;

// The code as its table-driven definition computes it.
u32 ReferenceDclEcc(const uchar* data, u32 count) {
    uchar table[256];
    for (u32 v = 0; v < 256; ++v) {
        auto bit = [v](int b) { return (v >> b) & 1; };
        const u32 cp0 = bit(0) ^ bit(2) ^ bit(4) ^ bit(6), cp1 = bit(1) ^ bit(3) ^ bit(5) ^ bit(7);
        const u32 cp2 = bit(0) ^ bit(1) ^ bit(4) ^ bit(5), cp3 = bit(2) ^ bit(3) ^ bit(6) ^ bit(7);
        const u32 cp4 = bit(0) ^ bit(1) ^ bit(2) ^ bit(3), cp5 = bit(4) ^ bit(5) ^ bit(6) ^ bit(7);
        table[v] = uchar(cp0 | cp1 << 1 | cp2 << 2 | cp3 << 3 | cp4 << 4 | cp5 << 5 | (cp4 ^ cp5) << 6);
    }
    u32 a = 0xFF, lo = 0xFFFFFFFF, hi = 0xFFFFFFFF;
    for (u32 i = 0; i < count; ++i) {
        a ^= table[data[i]];
        if (table[data[i]] & 0x40) {
            hi ^= i;
            lo ^= ~i;
        }
    }
    u32 r = a & 0x3F;
    for (u32 k = 0; k < 13; ++k) r |= ((lo >> k) & 1) << (6 + 2 * k) | ((hi >> k) & 1) << (7 + 2 * k);
    return r;
}

using fxtest::ExpectedBmp;

class FlashFxV3Test : public fxtest::FlashFxTest {
protected:
    BBMgrDatalight_v3* make(u32 id = 76, const bbmtest::Geometry& g = {}) {
        return static_cast<BBMgrDatalight_v3*>(make_scheme(id, g));
    }
};

TEST(FlashFxRegistration, NamesIdsAndFiles) {
    schemetest::expect_registration(76, "Datalight FlashFX Pro 3.0", "BBMgr_Datalight_v3");
    schemetest::expect_registration(210, "Datalight FlashFX Pro 4.1", "BBMgr_Datalight_v41");
}

TEST(FlashFxEcc, KnownAnswers) {
    const uchar abc[3] = {'a', 'b', 'c'};
    EXPECT_EQ(flashfx::DclEccGenerate(abc, 3), 0xFFFFFF30u);
    std::vector<uchar> buf(512, 0x00);
    EXPECT_EQ(flashfx::DclEccGenerate(buf.data(), 512), 0xFFFFFFFFu);
    std::fill(buf.begin(), buf.end(), 0xFF);
    EXPECT_EQ(flashfx::DclEccGenerate(buf.data(), 512), 0xFFFFFFFFu);
    // Single bits and a pseudo-random block against the table definition.
    for (u32 pos : {0u, 1u, 255u, 256u, 511u}) {
        for (int b : {0, 3, 7}) {
            std::fill(buf.begin(), buf.end(), 0x00);
            buf[pos] = uchar(1 << b);
            EXPECT_EQ(flashfx::DclEccGenerate(buf.data(), 512), ReferenceDclEcc(buf.data(), 512)) << pos << " " << b;
        }
    }
    u32 x = 12345;
    for (auto& c : buf) c = uchar((x = x * 1103515245 + 12345) >> 16);
    EXPECT_EQ(flashfx::DclEccGenerate(buf.data(), 512), ReferenceDclEcc(buf.data(), 512));
}

TEST_F(FlashFxV3Test, DefaultDeviceWithoutBadBlocks) {
    make();
    EXPECT_EQ(s->NumBlocksProgGet(), 2002u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2000u);
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 2000));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 2001));
    EXPECT_TRUE(log_has("Max user data size = " + std::to_string(2112ull * 2000 * 64) + " bytes"));
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    // 2000 has six one bits: bit 31 set; code 17 and 48 have two.
    for (u32 c = 0; c < 2; ++c) {
        const auto want = ExpectedBmp(c, 0x800007D0, 0x8011, 0x8030, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}});
        for (uchar* p : bmp(2000 + c)) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(std::vector<uchar>(p, p + 2112), want) << "copy " << c;
        }
    }
    EXPECT_EQ(translate(2000), (std::vector<u32>{2046, 2046, 2046, 2046}));
    EXPECT_EQ(translate(2001), (std::vector<u32>{2047, 2047, 2047, 2047}));
    EXPECT_EQ(translate(1999), (std::vector<u32>{1999, 1999, 1999, 1999}));
    EXPECT_EQ(s->NumWordsProgPerPageGet(2001, 3), 2112u);
}

TEST_F(FlashFxV3Test, BadReserveBlocksMoveThePairAndReplacementsSkipThem) {
    make();
    // DUT 0: last block bad. DUT 1: data block 100 bad and reserve 2046 bad.
    // DUT 2: data blocks 5 and 7 bad.
    report(*s, {{2047}, {100, 2046}, {5, 7}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(log_has("RBA area bad blocks - Skt:0 Index:0"));
    EXPECT_TRUE(log_has("RBA area bad blocks - Skt:1 Index:1"));
    EXPECT_EQ(translate(2000), (std::vector<u32>{2045, 2044, 2046, 2046}));
    EXPECT_EQ(translate(100), (std::vector<u32>{100, 2047, 100, 100}));
    EXPECT_EQ(translate(5), (std::vector<u32>{5, 5, 2045, 5}));
    EXPECT_EQ(translate(7), (std::vector<u32>{7, 7, 2044, 7}));
    const auto p = bmp(2000);
    auto want = [](const std::vector<std::pair<u32, u32>>& e) { return ExpectedBmp(0, 0x800007D0, 0x8011, 0x8030, e); };
    EXPECT_EQ(std::vector<uchar>(p[0], p[0] + 2112), want({{0, 0x7FFFFFFE}, {1, 0x7FFFFFFF}, {2, 0x7FFFFFFF}}));
    // Block 2047 replaces 100; the pair skips the bad 2046.
    EXPECT_EQ(std::vector<uchar>(p[1], p[1] + 2112),
              want({{0, 0x80000064}, {1, 0x7FFFFFFE}, {2, 0x7FFFFFFF}, {3, 0x7FFFFFFF}}));
    EXPECT_EQ(std::vector<uchar>(p[2], p[2] + 2112),
              want({{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}, {2, 0x80000005}, {3, 0x80000007}}));
}

TEST_F(FlashFxV3Test, PagesOtherThanTheMapAndCopyIndexAssert) {
    make();
    report(*s, {{}, {}, {}, {}});
    s->BadBlocksReadNotify();
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
    uchar* data[4] = {};
    ImagePageInfo info{};
    s->PageDataGet(2001, 5, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SAME);
    ASSERT_NE(data[0], nullptr);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(data[i], data[0]);
    EXPECT_EQ(std::vector<uchar>(data[0], data[0] + 2112), std::vector<uchar>(2112, 0xFF));
    expect_raise([&] { s->PageDataGet(2002, 0, mode, data, info); }, ERR_ASSERT, 1199, "BBMgr_Datalight_v3",
                 "assert failed: bmp_copy<2 && bmp_copy>=0");
}

TEST_F(FlashFxV3Test, BlockSizeFieldAndSmallPages) {
    // 32 pages of 512 bytes: 0x4000 is no known size and is stored as it is
    // (one one bit: parity clear). 1024 blocks: R = 24.
    bbmtest::Geometry g;
    g.dev_blocks = g.img_blocks = 1024;
    g.pages_per_block = 32;
    g.page_words = 512;
    g.spare_words = 16;
    make(76, g);
    report(*s, {{}, {}, {}, {}});
    s->BadBlocksReadNotify();
    // 1000 has six one bits; 24 has two.
    const auto want = ExpectedBmp(0, 0x800003E8, 0x4000, 0x8018, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}}, 512, 16);
    uchar* p = bmp(1000)[0];
    EXPECT_EQ(std::vector<uchar>(p, p + 528), want);
}

TEST_F(FlashFxV3Test, SixteenBitBusSwapsEveryUnitAndSetsTheMarkArray) {
    bbmtest::Geometry g;
    g.page_words = 1024;
    g.spare_words = 32;
    g.width_bits = 16;
    make(76, g);
    ASSERT_NE(s->GetSpecialBBmark(), nullptr);
    const u16 marks[7] = {3, 0, 3, 0, 0, 0, 15};
    for (u32 i = 0; i < 7; ++i) EXPECT_EQ(s->GetSpecialBBmark()[i], marks[i]) << i;
    report(*s, {{}, {}, {}, {}});
    s->BadBlocksReadNotify();
    auto want = ExpectedBmp(1, 0x800007D0, 0x8011, 0x8030, {{0, 0x7FFFFFFF}, {1, 0x7FFFFFFF}});
    for (u32 i = 0; i < 2048; i += 2) std::swap(want[i], want[i + 1]);
    uchar* p = bmp(2001)[3];
    EXPECT_EQ(std::vector<uchar>(p, p + 2112), want);
    EXPECT_EQ(p[0], 0xC0);
    EXPECT_EQ(p[1], 0xDB);
}

TEST_F(FlashFxV3Test, SocketLimitsFailOnlyThatSocket) {
    make();
    // R = 48: 47 listed blocks leave no room for the pair on DUT 1.
    std::vector<u32> many;
    for (u32 b = 10; b < 57; ++b) many.push_back(b);
    report(*s, {{}, many, {3}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(log_has("Reserved block array too small, need:47 blocks on DUT2 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
    const auto p = bmp(2000);
    EXPECT_EQ(p[1], nullptr);
    EXPECT_NE(p[2], nullptr);
    EXPECT_EQ(translate(2000)[1], 0xFFFFFFFFu);
    EXPECT_EQ(translate(10)[1], 0xFFFFFFFFu);  // never programmed
    EXPECT_EQ(translate(3)[2], 2045u);
    // A "stop" answer is the notification's result.
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
}

TEST_F(FlashFxV3Test, MapTableTooSmallOnSmallPages) {
    // 8192 blocks of 512-byte pages: R = 192, but the page holds 120 entries.
    bbmtest::Geometry g;
    g.dev_blocks = g.img_blocks = 8192;
    g.pages_per_block = 32;
    g.page_words = 512;
    g.spare_words = 16;
    make(76, g);
    std::vector<u32> many;
    for (u32 b = 1; b <= 119; ++b) many.push_back(b * 10);
    report(*s, {{}, {}, {}, many});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(log_has("Map table is too small for 119 blocks on DUT4 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x8);
}

TEST_F(FlashFxV3Test, SetupErrorsAndRepeatedInitialize) {
    struct Case {
        u32 img_blocks;
        u16 line;
        const char* message;
    };
    for (const Case& c : {Case{2049, 452, "Image blks exceed device blks"},
                          Case{40, 464, "Image blks fewer than RBA blks"}}) {  // fewer than the 48 reserve blocks
        bbmtest::Geometry bad;
        bad.img_blocks = c.img_blocks;
        host.set_feature("Bad block handling type", 76);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(bad);
        BadBlockMgr* t = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(t, nullptr);
        expect_raise([&] { t->Initialize(); }, ERR_ALG_SETUP, c.line, "BBMgr_Datalight_v3", c.message);
        t->DeleteObj();
    }

    bbmtest::Geometry g;
    g.width_bits = 16;
    g.page_words = 1024;
    g.spare_words = 32;
    make(76, g);
    const std::size_t live = host.live_allocations();
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), live);
    report(*s, {{}, {}, {}, {}});
    s->BadBlocksReadNotify();
    EXPECT_EQ(host.live_allocations(), live);
    s->DeleteObj();
    s = nullptr;
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

}  // namespace
