// "FlashFX Pro 3.0 with MarvelECC" (142) and "TI X-Loader and FFX3.0" (141):
// the map walk from the top, the block-map page spare codes, the boot-image
// placement with its padding limits, the changed header fields, and the
// set-up errors of both.
#include "schemes/flashfx_fixture.h"
#include "schemes/formats/MonahansEcc.h"

#include <string>
#include <vector>

namespace {

using bbmtest::expect_raise;
using fxtest::ExpectedBmp;

constexpr u32 BAD = 0x7FFFFFFE, BMP = 0x7FFFFFFF;
constexpr u32 NONE = 0xFFFFFFFFu;

using Entries = std::vector<std::pair<u32, u32>>;
std::vector<uchar> PageBytes(const uchar* p, u32 bytes = 2112) { return std::vector<uchar>(p, p + bytes); }

TEST(FlashFx3TopDownRegistration, NamesIdsAndFiles) {
    schemetest::expect_registration(142, "FlashFX Pro 3.0 with MarvelECC", "BBMgr_Datalight_v3_MVECC");
    schemetest::expect_registration(141, "TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3");
}

// ---------------------------------------------------------------- 142 ----

class MarvellEccTest : public fxtest::FlashFxTest {
protected:
    // The page with the 6-byte code of each 512-byte chunk at spare 40 + 6c
    // (byte pairs exchanged on a 16-bit bus).
    static std::vector<uchar> WithEcc(std::vector<uchar> p, u32 wordSize = 1) {
        for (u32 c = 0; c < 4; ++c) {
            uchar ecc[6];
            ECC_Monahans_6BYTE(p.data() + 512 * c, ecc, uchar(wordSize));
            for (u32 i = 0; i < 6; ++i) p[2048 + 40 + 6 * c + i] = ecc[wordSize == 2 ? i ^ 1 : i];
        }
        return p;
    }
    static std::vector<uchar> Expected(u32 copy, const Entries& e) {
        return WithEcc(ExpectedBmp(copy, 0x800007D0, 0x8011, 0x8030, e));
    }
};

TEST_F(MarvellEccTest, NoBadBlocksGiveTheTopPairAndTheCodes) {
    make_scheme(142);
    EXPECT_EQ(s->NumBlocksProgGet(), 2002u);
    EXPECT_TRUE(log_has("Max user data size = " + std::to_string(2112ull * 2000 * 64) + " bytes"));
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    for (u32 c = 0; c < 2; ++c)
        for (uchar* p : bmp(2000 + c)) {
            ASSERT_NE(p, nullptr);
            const std::vector<uchar> got = PageBytes(p);
            EXPECT_EQ(got, Expected(c, {{0, BMP}, {1, BMP}})) << "copy " << c;
            // Chunks 1 to 3 are erased: their codes are zero; spare 0-39 stays 0xFF.
            EXPECT_EQ(std::vector<uchar>(got.begin() + 2048 + 46, got.end()), std::vector<uchar>(18, 0x00));
            EXPECT_EQ(std::vector<uchar>(got.begin() + 2048, got.begin() + 2088), std::vector<uchar>(40, 0xFF));
        }
    EXPECT_EQ(translate(2000), (std::vector<u32>{2046, 2046, 2046, 2046}));
    EXPECT_EQ(translate(2001), (std::vector<u32>{2047, 2047, 2047, 2047}));
}

TEST_F(MarvellEccTest, WalkFromTheTopPerSocket) {
    make_scheme(142);
    // DUT 0: 2046 bad below a good 2047, which is given up with it.
    // DUT 1: the last block bad. DUT 2: a bad reserve block met by the
    // replacements. DUT 3: a bad top block, then a bad neighbour pair.
    report(*s, {{100, 2046}, {2047}, {5, 7, 2044}, {9, 2045, 2047}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(translate(2000), (std::vector<u32>{2044, 2045, 2046, 2043}));
    EXPECT_EQ(translate(2001), (std::vector<u32>{2045, 2046, 2047, 2044}));
    EXPECT_EQ(translate(100), (std::vector<u32>{2043, 100, 100, 100}));
    EXPECT_EQ(translate(5), (std::vector<u32>{5, 5, 2045, 5}));
    EXPECT_EQ(translate(7), (std::vector<u32>{7, 7, 2043, 7}));
    EXPECT_EQ(translate(9), (std::vector<u32>{9, 9, 9, 2042}));
    const auto p = bmp(2000);
    EXPECT_EQ(PageBytes(p[0]), Expected(0, {{0, BAD}, {1, BAD}, {2, BMP}, {3, BMP}, {4, 0x80000064}}));
    EXPECT_EQ(PageBytes(p[1]), Expected(0, {{0, BAD}, {1, BMP}, {2, BMP}}));
    EXPECT_EQ(PageBytes(p[2]), Expected(0, {{0, BMP}, {1, BMP}, {2, 0x80000005}, {3, BAD}, {4, 0x80000007}}));
    EXPECT_EQ(PageBytes(p[3]), Expected(0, {{0, BAD}, {1, BAD}, {2, BAD}, {3, BMP}, {4, BMP}, {5, 0x80000009}}));
    // No "RBA area bad blocks" lines in this scheme.
    for (const auto& l : host.event_log()) EXPECT_EQ(l.find("RBA area bad blocks"), std::string::npos) << l;
}

TEST_F(MarvellEccTest, ReplacementsNeverLeaveTheReserve) {
    make_scheme(142);
    // 20 bad blocks 2046, 2044, ..., 2008 each cost two reserve blocks; with
    // ten bad data blocks the layout needs 52 of the 48 blocks, although the
    // 30 listed blocks pass the count check.
    std::vector<u32> many;
    for (u32 b = 10; b < 20; ++b) many.push_back(b);
    for (u32 b = 2008; b <= 2046; b += 2) many.push_back(b);
    report(*s, {{}, many, {3}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(log_has("Reserved block array too small, need:52 blocks on DUT2 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
    EXPECT_EQ(bmp(2000)[1], nullptr);
    EXPECT_EQ(translate(2000)[1], NONE);
    for (u32 b = 10; b < 20; ++b) EXPECT_EQ(translate(b)[1], NONE) << b;
    EXPECT_EQ(translate(3), (std::vector<u32>{3, 3, 2045, 3}));

    // The count checks still apply; a "stop" answer is the result.
    std::vector<u32> over;
    for (u32 b = 10; b < 57; ++b) over.push_back(b);
    report(*s, {over, {}, {}, {}});
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    EXPECT_TRUE(log_has("Reserved block array too small, need:47 blocks on DUT1 \n"));
}

TEST_F(MarvellEccTest, SixteenBitBusExchangesTheCodeBytes) {
    bbmtest::Geometry g;
    g.page_words = 1024;
    g.spare_words = 32;
    g.width_bits = 16;
    make_scheme(142, g);
    ASSERT_NE(s->GetSpecialBBmark(), nullptr);
    report(*s, {{}, {}, {}, {}});
    s->BadBlocksReadNotify();
    auto want = ExpectedBmp(0, 0x800007D0, 0x8011, 0x8030, {{0, BMP}, {1, BMP}});
    for (u32 i = 0; i < 2048; i += 2) std::swap(want[i], want[i + 1]);
    want = WithEcc(want, 2);
    const std::vector<uchar> got = PageBytes(bmp(2000)[0]);
    EXPECT_EQ(got, want);
    uchar ecc[6];
    ECC_Monahans_6BYTE(got.data(), ecc, 2);
    EXPECT_EQ(got[2088], ecc[1]);
    EXPECT_EQ(got[2089], ecc[0]);
}

TEST_F(MarvellEccTest, SetupErrors) {
    struct Case {
        bbmtest::Geometry g;
        u16 line;
        const char* message;
    };
    bbmtest::Geometry tooBig, tooSmall, smallPage;
    tooBig.img_blocks = 2049;
    tooSmall.img_blocks = 40;
    smallPage.pages_per_block = 32;
    smallPage.page_words = 512;
    smallPage.spare_words = 16;  // no room for a code at spare 40
    for (const Case& c : {Case{tooBig, 251, "Image blks exceed device blks"},
                          Case{tooSmall, 263, "Image blks fewer than RBA blks"},
                          Case{smallPage, 266, "Spare area too small for the block map ECC"}}) {
        host.set_feature("Bad block handling type", 142);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(c.g);
        BadBlockMgr* t = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(t, nullptr);
        expect_raise([&] { t->Initialize(); }, ERR_ALG_SETUP, c.line, "BBMgr_Datalight_v3_MVECC", c.message);
        t->DeleteObj();
    }
    make_scheme(142);
    report(*s, {{}, {}, {}, {}});
    s->BadBlocksReadNotify();
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SAME;
    uchar* data[4] = {};
    ImagePageInfo info{};
    expect_raise([&] { s->PageDataGet(2002, 0, mode, data, info); }, ERR_ASSERT, 1029, "BBMgr_Datalight_v3_MVECC",
                 "assert failed: bmp_copy<2 && bmp_copy>=0");
}

// ---------------------------------------------------------------- 141 ----

class TiXLoaderTest : public fxtest::FlashFxTest {
protected:
    // Defaults: image 1 at 0 (52 blocks), image 2 at 53 (56), FS from 165;
    // reserve 40 (the job's maximum of bad blocks): D = 2008.
    // Block count 1883 - 44 = 1839 (eight one bits), block size 0 and 44.
    static std::vector<uchar> Expected(u32 copy, const Entries& e) {
        return ExpectedBmp(copy, 0x8000072F, 0x8000, 0x002C, e);
    }
    void set_layout(u32 s1, u32 z1, u32 s2, u32 z2, u32 f) {
        host.set_feature("TI Parition: 1st Image Start Block", s1);
        host.set_feature("TI Partition: 1st Image Code Size (blocks)", z1);
        host.set_feature("TI Partition: 2nd Image Start Block", s2);
        host.set_feature("TI Partition: 2nd Image Code Size (blocks)", z2);
        host.set_feature("TI Partition: FS Image Start Block", f);
    }
};

TEST_F(TiXLoaderTest, DefaultLayoutWithoutBadBlocks) {
    make_scheme(141);
    EXPECT_TRUE(log_has("1st ptn, start at blk #0, total #52 blks\n"));
    EXPECT_TRUE(log_has("2nd ptn, start at blk #53, total #56 blks\n"));
    EXPECT_TRUE(log_has("FFX ptn, start at blk #165\n"));
    EXPECT_EQ(s->NumBlocksProgGet(), 2010u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    for (u32 b : {52u, 109u, 164u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    for (u32 b : {2008u, 2009u}) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    struct Case {
        u32 logical, physical;
    };
    for (const Case& c : {Case{0, 0}, Case{51, 51}, Case{52, 0}, Case{53, 53}, Case{108, 108}, Case{109, 0},
                          Case{164, 0}, Case{165, 165}, Case{2007, 2007}, Case{2008, 2046}, Case{2009, 2047}})
        EXPECT_EQ(translate(c.logical), std::vector<u32>(4, c.physical)) << c.logical;
    for (u32 c = 0; c < 2; ++c)
        for (uchar* p : bmp(2008 + c)) {
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(PageBytes(p), Expected(c, {{0, BMP}, {1, BMP}})) << "copy " << c;
        }
}

TEST_F(TiXLoaderTest, BootImagesSkipTheirBadBlocksAndFsBlocksTakeReserveBlocks) {
    make_scheme(141);
    // DUT 0: one bad block in image 1 uses its single padding block.
    // DUT 1: two in image 1's range: failed, nothing of its layout remains.
    // DUT 2: a bad padding block does not move image 2, which skips its own.
    // DUT 3: a bad last block and a bad file-system block F + 3.
    report(*s, {{10}, {10, 20}, {52, 60}, {168, 2047}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(log_has(
        "There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT3 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);

    EXPECT_EQ(translate(9), (std::vector<u32>{9, NONE, 9, 9}));
    EXPECT_EQ(translate(10), (std::vector<u32>{11, NONE, 10, 10}));
    EXPECT_EQ(translate(51), (std::vector<u32>{52, NONE, 51, 51}));
    EXPECT_EQ(translate(59), (std::vector<u32>{59, NONE, 59, 59}));
    EXPECT_EQ(translate(60), (std::vector<u32>{60, NONE, 61, 60}));
    EXPECT_EQ(translate(108), (std::vector<u32>{108, NONE, 109, 108}));
    EXPECT_EQ(translate(168), (std::vector<u32>{168, 168, 168, 2044}));
    EXPECT_EQ(translate(2008), (std::vector<u32>{2046, NONE, 2046, 2045}));
    const auto p = bmp(2008);
    EXPECT_EQ(p[1], nullptr);
    // 168 - 165 = 3 has two one bits: the entry carries the parity bit.
    EXPECT_EQ(PageBytes(p[3]), Expected(0, {{0, BAD}, {1, BMP}, {2, BMP}, {3, 0x80000003}}));
    // Bad blocks of the boot area take no reserve block.
    EXPECT_EQ(PageBytes(p[0]), Expected(0, {{0, BMP}, {1, BMP}}));
    EXPECT_EQ(PageBytes(p[2]), Expected(0, {{0, BMP}, {1, BMP}}));

    // A refused failure stops the job before any map is built.
    host.set_dut_fail_answer(false);
    report(*s, {{10, 20}, {}, {}, {}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
}

TEST_F(TiXLoaderTest, PaddingLimitsOfImage2AndOfTheBlocksBeforeImage1) {
    // Image 1 from 4: blocks 0-3 come first and have no padding.
    // Image 2 has a padding of 2 (111 - 53 - 56).
    set_layout(4, 48, 53, 56, 111);
    make_scheme(141);
    report(*s, {{2}, {60, 61, 62}, {60, 61}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(log_has(
        "There are too many bad blocks before Image 1 on the device need:1 blocks of padding on DUT4 \n"));
    EXPECT_TRUE(log_has(
        "There are too many bad blocks in Image 2 on the device need:3 blocks of padding on DUT3 \n"));
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(translate(0), (std::vector<u32>{NONE, NONE, 0, 0}));
    EXPECT_EQ(translate(4), (std::vector<u32>{NONE, NONE, 4, 4}));
    EXPECT_EQ(translate(108), (std::vector<u32>{NONE, NONE, 110, 108}));
    EXPECT_EQ(translate(110), (std::vector<u32>{NONE, NONE, 0, 0}));  // padding
}

TEST_F(TiXLoaderTest, SetupErrors) {
    struct Case {
        u32 s1, z1, s2, z2, f;
        u32 img_blocks;
        u16 line;
        const char* message;
    };
    for (const Case& c : {Case{0, 52, 200, 56, 165, 2048, 277, "Image 1 followed by 2 then File System"},
                          Case{0, 54, 53, 56, 165, 2048, 280, "Image 1 overlaps Image 2"},
                          Case{0, 52, 53, 113, 165, 2048, 283, "Image 2 overlaps File System"},
                          Case{0, 52, 53, 56, 165, 2049, 343, "Image blks exceed device blks"},
                          Case{0, 52, 53, 56, 2009, 2048, 358, "FS start block exceeds data blocks"}}) {
        set_layout(c.s1, c.z1, c.s2, c.z2, c.f);
        host.set_feature("Bad block handling type", 141);
        bbmtest::Geometry g;
        g.img_blocks = c.img_blocks;
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        BadBlockMgr* t = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(t, nullptr);
        expect_raise([&] { t->Initialize(); }, ERR_ALG_SETUP, c.line, "BBMgr_TI_XL_FFX3", c.message);
        t->DeleteObj();
    }
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

TEST_F(TiXLoaderTest, BootMapsAreTakenOnceAndReturned) {
    make_scheme(141);
    const std::size_t live = host.live_allocations();
    EXPECT_GE(live, 4u);
    s->Initialize();
    report(*s, {{10}, {}, {}, {}});
    s->BadBlocksReadNotify();
    EXPECT_EQ(host.live_allocations(), live);
    s->DeleteObj();
    s = nullptr;
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();

    // A host without memory for the boot maps is a set-up error.
    host.set_feature("Bad block handling type", 141);
    BadBlockMgr::BB_SCHEME_PARAMS p = params();
    BadBlockMgr* t = BadBlockMgr::Construct(&p, nullptr);
    ASSERT_NE(t, nullptr);
    host.fail_alloc_on_call(2);
    expect_raise([&] { t->Initialize(); }, ERR_ALG_SETUP, 330, "BBMgr_TI_XL_FFX3", "Malloc is not successful.");
    t->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

}  // namespace
