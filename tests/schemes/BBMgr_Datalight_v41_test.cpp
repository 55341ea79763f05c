// "Datalight FlashFX Pro 4.1" (210): the spare area of its block-map pages
// and what a composite relies on when it builds the scheme by id.
#include "bbm/bbm_fixture.h"
#include "schemes/formats/BBMgr_Datalight_v41.h"
#include "schemes/formats/FlashFxBmp.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The three stored bytes of a 512-byte chunk, from the line and column
// parities counted directly: LP15..LP08, LP07..LP00, CP5..CP0 1 1 (all
// inverted parities; LP(2k)/LP(2k+1) over the bytes whose index has bit k
// clear/set).
std::vector<uchar> ReferenceChunkEcc(const uchar* d) {
    u32 lp[16] = {}, cp[6] = {};
    for (u32 i = 0; i < 512; ++i) {
        for (u32 b = 0; b < 8; ++b) {
            if (!((d[i] >> b) & 1)) continue;
            for (u32 k = 0; k < 8; ++k) lp[2 * k + ((i >> k) & 1)] ^= 1;
            for (u32 k = 0; k < 3; ++k) cp[2 * k + ((b >> k) & 1)] ^= 1;
        }
    }
    uchar b0 = 0, b1 = 0, b2 = 3;
    for (u32 k = 0; k < 8; ++k) {
        b1 |= uchar((lp[k] ^ 1) << k);
        b0 |= uchar((lp[8 + k] ^ 1) << k);
    }
    for (u32 k = 0; k < 6; ++k) b2 |= uchar((cp[k] ^ 1) << (k + 2));
    return {b0, b1, b2};
}

class FlashFxV41Test : public bbmtest::BbmTest {
protected:
    void TearDown() override {
        if (s) s->DeleteObj();
        s = nullptr;
        BbmTest::TearDown();
    }
    void make(const bbmtest::Geometry& g = {}) {
        s = build(210, g);
        report(*s, {{}, {}, {}, {}});
        ASSERT_FALSE(s->BadBlocksReadNotify());
    }
    // Page 0 of the first block-map block on DUT dut.
    std::vector<uchar> bmp(u32 d, u32 dut = 0, u32 bytes = 2112) {
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SAME;
        uchar* data[4] = {};
        ImagePageInfo info{};
        s->PageDataGet(d, 0, mode, data, info);
        EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
        return std::vector<uchar>(data[dut], data[dut] + bytes);
    }
    bool log_has(const std::string& l) {
        for (const auto& e : host.event_log())
            if (e == l) return true;
        return false;
    }
    BadBlockMgr* s = nullptr;
};

TEST(FlashFxV41Code, StoredBytes) {
    std::vector<uchar> z(512, 0);
    uchar out[3];
    flashfx::DclEccBytes(flashfx::DclEccGenerate(z.data(), 512), out);
    EXPECT_EQ(std::vector<uchar>(out, out + 3), (std::vector<uchar>{0xFF, 0xFF, 0xFF}));
    for (u32 pos : {0u, 1u, 200u, 255u, 300u, 511u}) {
        for (u32 bit : {0u, 5u, 7u}) {
            std::fill(z.begin(), z.end(), 0);
            z[pos] = uchar(1u << bit);
            flashfx::DclEccBytes(flashfx::DclEccGenerate(z.data(), 512), out);
            std::vector<uchar> want = ReferenceChunkEcc(z.data());
            EXPECT_EQ(std::vector<uchar>(out, out + 3), want) << pos << " " << bit;
        }
    }
    // 0x01 at index 0: every line parity of a clear index bit and CP0, CP2, CP4 flip.
    std::fill(z.begin(), z.end(), 0);
    z[0] = 1;
    flashfx::DclEccBytes(flashfx::DclEccGenerate(z.data(), 512), out);
    EXPECT_EQ(std::vector<uchar>(out, out + 3), (std::vector<uchar>{0xAA, 0xAA, 0xAB}));
}

struct SpareCase {
    const char* name;
    std::vector<std::pair<const char*, u32>> features;
    u32 status;                // 0xFFFF: none
    std::vector<u32> ecc1, ecc2;  // chunk code offsets, in chunk order
};

TEST_F(FlashFxV41Test, SpareAreaOfTheBlockMapPages) {
    const SpareCase cases[] = {
        {"defaults", {}, 7, {12}, {8}},
        {"positions 20 and 40", {{"ECC1 store from", 20}, {"ECC2 store from", 40}}, 39, {20, 23, 26, 29}, {40, 43, 46, 49}},
        {"out-of-range positions ignored", {{"ECC1 store from", 62}, {"ECC2 store from", 70}}, 7, {12}, {8}},
        {"hardware ECC", {{"Hardware ECC", 1}}, 3, {}, {}},
        {"status position past the spare", {{"Block Status Position", 64}}, 0xFFFF, {12}, {8}},
        {"no header ECC", {{"FlashFX: Header ECC", 0}}, 0xFFFF, {}, {}},
    };
    for (const SpareCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* f : {"ECC1 store from", "ECC2 store from", "Hardware ECC", "Block Status Position",
                              "FlashFX: Header ECC"})
            host.clear_feature(f);
        for (auto [f, v] : c.features) host.set_feature(f, v);
        if (!s) {
            make();
        } else {
            s->Initialize();  // a later job set-up reads the settings again
            report(*s, {{}, {}, {}, {}});
            ASSERT_FALSE(s->BadBlocksReadNotify());
        }
        for (u32 dut = 0; dut < 4; ++dut) {
            for (u32 copy = 0; copy < 2; ++copy) {
                const std::vector<uchar> p = bmp(2000 + copy, dut);
                std::vector<uchar> spare(64, 0xFF);
                if (c.status != 0xFFFF) spare[c.status] = 0x0F;
                for (std::size_t i = 0; i < c.ecc1.size(); ++i) {
                    const std::vector<uchar> e = ReferenceChunkEcc(p.data() + 512 * i);
                    std::copy(e.begin(), e.end(), spare.begin() + c.ecc1[i]);
                    std::copy(e.begin(), e.end(), spare.begin() + c.ecc2[i]);
                }
                EXPECT_EQ(std::vector<uchar>(p.begin() + 2048, p.end()), spare) << dut << " " << copy;
                // The main area is the FlashFX 3.0 page.
                EXPECT_EQ(p[0], 0xDB);
                EXPECT_EQ(p[14], copy ? 0xFF : 0x00);
            }
        }
        // Asking again gives the same page.
        EXPECT_EQ(bmp(2000), bmp(2000));
    }
    EXPECT_TRUE(log_has("HW ECC will be used for the header."));
    EXPECT_TRUE(log_has("Block Status is stored at #3th byte of spare area, 0 based. will be updated"));
    EXPECT_TRUE(log_has("Two copies of ECC result stored from #20 and #40 of spare area, 0 based."));
}

TEST_F(FlashFxV41Test, SixteenBitBusComputesOverTheSwappedPage) {
    bbmtest::Geometry g;
    g.page_words = 1024;
    g.spare_words = 32;
    g.width_bits = 16;
    make(g);
    std::vector<uchar> p = bmp(2000);
    // The page as the bus delivers it: units swapped back.
    for (u32 i = 0; i < 2112; i += 2) std::swap(p[i], p[i + 1]);
    // The status byte goes into the page buffer at spare 7 before the
    // exchange, so on the bus it is the other byte of its pair.
    std::vector<uchar> spare(64, 0xFF);
    spare[6] = 0x0F;
    const std::vector<uchar> e = ReferenceChunkEcc(p.data());
    std::copy(e.begin(), e.end(), spare.begin() + 12);
    std::copy(e.begin(), e.end(), spare.begin() + 8);
    EXPECT_EQ(std::vector<uchar>(p.begin() + 2048, p.end()), spare);
    EXPECT_EQ(p[0], 0xDB);
}

// The composite of the partition and FlashFX areas builds id 210 over its
// FlashFX area only and relies on the scheme's own numbering.
TEST_F(FlashFxV41Test, BuiltThroughTheRegistryForAnArea) {
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(210, &q));
    bbmtest::Geometry g;
    g.dev_blocks = 1000;  // R = 23
    g.img_blocks = 900;
    BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
    BadBlockMgr* fx = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &fx));
    ASSERT_NE(fx, nullptr);
    s = fx;
    EXPECT_TRUE(console_has("BBMgrDatalight_v41 construct"));
    fx->Initialize();
    EXPECT_TRUE(console_has("BBMgrDatalight_v41 Initialize()"));
    EXPECT_EQ(fx->NumBlocksProgGet(), 879u);
    EXPECT_EQ(fx->NumBlocksReadGet(), 877u);
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 877));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 878));
    EXPECT_GE(host.commits(), 1u);
    report(*fx, {{5}, {}, {}, {998}});
    EXPECT_FALSE(fx->BadBlocksReadNotify());
    u32 phys[4] = {};
    // Copies in 998/999 (997/996 past the bad 998 on DUT 3); 5 takes 997.
    fx->BlockNumTranslate(5, phys);
    EXPECT_EQ(phys[0], 997u);
    EXPECT_EQ(phys[1], 5u);
    fx->BlockNumTranslate(877, phys);
    EXPECT_EQ(phys[0], 998u);
    EXPECT_EQ(phys[3], 996u);
    std::vector<uchar> page = bmp(877, 3);
    // 977 (= 1000 - 23) has six one bits and 23 four: both parity bits set.
    EXPECT_EQ(std::vector<uchar>(page.begin() + 8, page.begin() + 12), (std::vector<uchar>{0xD1, 0x03, 0x00, 0x80}));
    EXPECT_EQ(std::vector<uchar>(page.begin() + 26, page.begin() + 28), (std::vector<uchar>{0x17, 0x80}));
    EXPECT_EQ(page[2048 + 7], 0x0F);
    s = nullptr;
    fx->DeleteObj();
    EXPECT_TRUE(console_has("BBMgrDatalight_v41 Destruct()"));
}

}  // namespace

namespace {

class FlashFxOmapTest : public bbmtest::BbmTest {
protected:
    void TearDown() override {
        if (s) s->DeleteObj();
        s = nullptr;
        BbmTest::TearDown();
    }
    BadBlockMgr* s = nullptr;
};

TEST_F(FlashFxOmapTest, SpareByteOnDieEccAndWarning) {
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(212, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "FlashFX Pro 4.1 with OMAP");
    host.set_feature("ECC store from", 60);  // limit 64 - 12 = 52
    s = build(212);
    bbmtest::BbmTest::report(*s, {{}, {}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    const auto& log = host.event_log();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "WARNNING! The value 60 of [ECC store from] is invalid, max #51 allowed\n"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "OMAP ECC result store from #2 byte of spare area, 0 based.\n"),
              log.end());
    for (int b : {0, 3}) EXPECT_EQ(s->QueryExpOnChipECCState(b), 0) << b;
    for (int b : {4, 2001}) EXPECT_EQ(s->QueryExpOnChipECCState(b), 15) << b;
    BadBlockMgr::DATA_MODE_E mode;
    uchar* data[4] = {};
    ImagePageInfo info{};
    s->PageDataGet(2001, 0, mode, data, info);
    ASSERT_EQ(mode, BadBlockMgr::DATA_MODE_PER_DUT);
    std::vector<uchar> spare(64, 0xFF);
    spare[3] = 0;
    for (uchar* p : data) EXPECT_EQ(std::vector<uchar>(p + 2048, p + 2112), spare);
}

}  // namespace
