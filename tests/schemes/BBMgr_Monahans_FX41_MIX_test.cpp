// "Monahans_FX41_MIX" (236): the two inner schemes built by id over their
// areas, the program selection, the routing of reports, translations and
// pages to the inner scheme of each area, the block-map spare mark, and the
// refused settings.
#include "monahans_fixture.h"

#include <cstring>

namespace {

using namespace montest;

const char* const kFile = "..\\BBMgr_Monahans_FX41_MIX";
constexpr u32 kNone = 0xFFFFFFFFu;

// 2048 blocks, M = 6, R = 16: the FlashFX scheme sees 2026 blocks, reserve
// 47 (its 1979 to 2025 = device 1985 to 2031), data blocks 0 to 1978; its
// block-map blocks 1979 and 1980 are the composite's 1985 and 1986, the last
// two programmed. The Monahans pool is 2032 to 2047.
constexpr u32 kBmp = 1985;
constexpr u32 kPool = 2032;

class MonahansFxTest : public MonahansTest {
protected:
    void SetUp() override {
        MonahansTest::SetUp();
        base_blocks = LM_Phapi::AlignedBufCountGet();
        host.set_feature("MON: Number of Reserved blocks", 16);
    }
    void TearDown() override {
        if (s) s->DeleteObj();
        s = nullptr;
        MonahansTest::TearDown();
    }
    // Constructed, then initialised: a set-up that raises leaves the scheme
    // to TearDown.
    void make(const Geometry& g = {}) {
        if (s) s->DeleteObj();
        s = construct(236, g);
        ASSERT_NE(s, nullptr);
        s->Initialize();
    }
    u32 log_index(const std::string& l) {
        const auto& log = host.event_log();
        return u32(std::find(log.begin(), log.end(), l) - log.begin());
    }
    u32 console_index(const std::string& l) {
        const auto lines = sim::console::lines();
        return u32(std::find(lines.begin(), lines.end(), l) - lines.begin());
    }
    bool selected(u32 b) { return host.block_enable(BLK_MAP_PROGRAM, b); }

    u32 base_blocks = 0;
    BadBlockMgr* s = nullptr;
};

std::string area_line(u32 m, u32 r) {
    return "Monahans Managed Area takes #" + std::to_string(m) +
           " blocks(in the front of the chip) and reserved #" + std::to_string(r) +
           " blocks for BB(at the end of the chip)\n";
}

// Both inner schemes are built once and released in reverse order; the
// FlashFX scheme's selection of its own block numbers (device 1979, 1980)
// is undone, the block-map blocks in this scheme's numbering are selected
// and the Monahans pool stays out of the program.
TEST_F(MonahansFxTest, BuildsInnerSchemesOnceAndSelectsTheBlockMapBlocks) {
    for (u32 b : {1979u, 1980u, kBmp, kBmp + 1}) host.set_block_enable(BLK_MAP_PROGRAM, b, false);
    make();
    const u32 own = log_index("Bad blocking scheme = Monahans_FX41_MIX");
    const u32 area = log_index(area_line(6, 16));
    const u32 mon = log_index("Bad blocking scheme = Monahans BBM");
    const u32 fx = log_index("Bad blocking scheme = Datalight FlashFX Pro 4.1");
    EXPECT_LT(own, area);
    EXPECT_LT(area, mon);
    EXPECT_LT(mon, fx);
    EXPECT_LT(fx, host.event_log().size());
    EXPECT_EQ(s->NumBlocksProgGet(), kBmp + 2);
    EXPECT_EQ(s->NumBlocksReadGet(), kBmp + 2);
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), base_blocks + 3);
    auto check_maps = [&] {
        EXPECT_FALSE(selected(1979));
        EXPECT_FALSE(selected(1980));
        EXPECT_TRUE(selected(kBmp));
        EXPECT_TRUE(selected(kBmp + 1));
        EXPECT_TRUE(selected(kPool - 1));
        for (u32 b = kPool; b < 2048; ++b) EXPECT_FALSE(selected(b)) << b;
    };
    check_maps();

    // A later job set-up: no new inner schemes, both set up again.
    host.clear_records();
    sim::console::clear();
    s->Initialize();
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), base_blocks + 3);
    EXPECT_EQ(log_index("Bad blocking scheme = Monahans BBM"), host.event_log().size());
    EXPECT_TRUE(console_has("BBMgrDatalight_v41 Initialize()"));
    check_maps();

    sim::console::clear();
    s->DeleteObj();
    s = nullptr;
    const u32 fxDtor = console_index("BBMgrDatalight_v41 Destruct()");
    const u32 monDtor = console_index("BBMgr_Monahans: dtor");
    EXPECT_LT(console_index("BBMgr_Monahans_FX41_MIX: dtor"), fxDtor);
    EXPECT_LT(fxDtor, monDtor);
    EXPECT_LT(monDtor, sim::console::lines().size());
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), base_blocks);
}

// M and R set the FlashFX area, and with it the blocks programmed.
TEST_F(MonahansFxTest, AreaSizesFollowTheFeatures) {
    struct Row {
        u32 m;  // 0: feature absent
        u32 r;
        u32 m_used;
        u32 blocks;  // (2048 - m - r) - (2048 - m - r) * 24 / 1024 + 2 + m
    } rows[] = {
        {0, 16, 6, 1987},
        {10, 16, 10, 1987},  // 2022 FlashFX blocks, reserve 47
        {6, 40, 6, 1964},    // 2002 FlashFX blocks, reserve 46
    };
    for (const Row& r : rows) {
        if (r.m) host.set_feature("MONFX41_MIX: Monahans blocks", r.m);
        host.set_feature("MON: Number of Reserved blocks", r.r);
        host.clear_records();
        make();
        EXPECT_LT(log_index(area_line(r.m_used, r.r)), host.event_log().size()) << r.m;
        EXPECT_EQ(s->NumBlocksProgGet(), r.blocks) << r.m;
        // The first FlashFX block is the FlashFX scheme's block 0.
        EXPECT_EQ(translate(*s, r.m_used), std::vector<u32>(4, r.m_used)) << r.m;
        EXPECT_EQ(s->QueryExpOnChipECCState(int(r.m_used) - 1), 0) << r.m;
        EXPECT_EQ(s->QueryExpOnChipECCState(int(r.m_used)), 15) << r.m;
        s->DeleteObj();
        s = nullptr;
    }
}

// Front and pool blocks go to the Monahans scheme only, FlashFX-area blocks
// to both: all three are in the relocation table, only the FlashFX-area one
// is replaced inside the FlashFX reserve.
TEST_F(MonahansFxTest, RoutesReportsAndTranslatesIntoEachArea) {
    make();
    report(*s, {{3, 100, 2040}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());

    const std::vector<u32> front = translate(*s, 3);
    EXPECT_GE(front[0], kPool);
    EXPECT_EQ(std::vector<u32>(front.begin() + 1, front.end()), std::vector<u32>(3, 3));
    const std::vector<u32> fx = translate(*s, 100);
    EXPECT_GE(fx[0], kBmp);
    EXPECT_LT(fx[0], kPool);
    EXPECT_EQ(fx[1], 100u);
    // Neither 3 nor 2040 reached the FlashFX scheme (as its block 3 or 2034).
    EXPECT_EQ(translate(*s, 9), std::vector<u32>(4, 9));
    EXPECT_EQ(translate(*s, kBmp - 1), std::vector<u32>(4, kBmp - 1));
    // Past the blocks programmed: the block itself.
    EXPECT_EQ(translate(*s, 2000), std::vector<u32>(4, 2000));
    expect_raise([&] { translate(*s, kPool); }, ERR_ALG_SETUP, 486, kFile, "BlockNumTranslate() blk over range!");
    expect_raise([&] { translate(*s, 2048); }, ERR_ALG_SETUP, 486, kFile, "BlockNumTranslate() blk over range!");

    TestImage image(small(), 0, 1);
    fill_block0(image);
    const auto table = page_data(*s, 0, 63, image);
    ASSERT_EQ(table.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    ASSERT_NE(table.data[0], nullptr);
    const uchar* t = table.data[0];
    EXPECT_EQ(t[0], 'N');
    EXPECT_EQ(t[1], 'R');
    EXPECT_EQ(t[2] | t[3] << 8, 3);
    EXPECT_EQ(t[4] | t[5] << 8, 3);
    EXPECT_EQ(t[8] | t[9] << 8, 100);
    EXPECT_EQ(t[12] | t[13] << 8, 2040);
    EXPECT_EQ(t[6] | t[7] << 8, int(front[0]));
}

// FlashFX-area bad blocks count against the Monahans pool as well.
TEST_F(MonahansFxTest, FlashFxBadBlocksCountAgainstThePool) {
    make();
    std::vector<u32> bad;
    for (u32 b = 200; b < 217; ++b) bad.push_back(b);
    report(*s, {{}, {}, {}, bad});
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    EXPECT_LT(log_index("Found too many bad blocks: 17, on DUT1, max allowed is 16 \n"), host.event_log().size());
}

// Page 0 of both block-map blocks is each socket's FlashFX block-map page
// with the spare mark; every other page is the image's, and the host's image
// is left as it is.
TEST_F(MonahansFxTest, BlockMapPagesCarryTheSpareMark) {
    make();
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    TestImage image(Geometry{}, kBmp - 1, 3, 0x5A);
    const std::vector<u8> before = image.bytes();

    const uchar mark[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
    for (u32 blk : {kBmp, kBmp + 1}) {
        const auto p = page_data(*s, blk, 0, image);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 dut = 0; dut < 4; ++dut) {
            ASSERT_NE(p.data[dut], nullptr) << blk << " " << dut;
            EXPECT_NE(p.data[dut], image.page(blk, 0));
            EXPECT_EQ(std::memcmp(p.data[dut] + 2048, mark, 8), 0) << blk << " " << dut;
        }
    }
    for (auto [blk, page] : {std::pair{kBmp + 1, 1u}, std::pair{kBmp, 63u}, std::pair{kBmp - 1, 0u}}) {
        const auto p = page_data(*s, blk, page, image);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
        for (u32 dut = 0; dut < 4; ++dut) EXPECT_EQ(p.data[dut], image.page(blk, page)) << blk << " " << page;
        uchar* dst = nullptr;
        ImagePageInfo info = image.info();
        s->PageDataGetRead(blk, page, dst, info);
        EXPECT_EQ(dst, image.page(blk, page));
    }
    EXPECT_EQ(image.bytes(), before);
    expect_raise([&] { page_data(*s, kBmp + 2, 0, image); }, ERR_RANGE, 398, kFile, nullptr);
    expect_raise([&] { page_data(*s, kBmp, 64, image); }, ERR_RANGE, 398, kFile, nullptr);
}

// On a device of 40 blocks the FlashFX scheme keeps no reserve, so its
// block-map blocks (24, 25) fall into the Monahans pool (24 to 39).
TEST_F(MonahansFxTest, BlockMapPagesInThePoolAreRefused) {
    Geometry g;
    g.dev_blocks = g.img_blocks = 40;
    make(g);
    EXPECT_EQ(s->NumBlocksProgGet(), 26u);
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    TestImage image(g, 23, 3);
    expect_raise([&] { page_data(*s, 24, 0, image); }, ERR_ALG_SETUP, 423, kFile,
                 "PageDataGet() block_num over range!");
    // Its other pages go to the Monahans scheme, which refuses its pool.
    expect_raise([&] { page_data(*s, 24, 1, image); }, ERR_RANGE, 421, "..\\BBMgr_Monahans", nullptr);
    EXPECT_EQ(page_data(*s, 23, 0, image).data[0], image.page(23, 0));
}

TEST_F(MonahansFxTest, RefusesSettingsItCannotServe) {
    Geometry smallPage;
    smallPage.page_words = 512;
    smallPage.spare_words = 16;
    expect_raise([&] { make(smallPage); }, ERR_ALG_SETUP, 185, kFile,
                 "Only 2048 page devices supportted by this BBM now");

    // The areas outside the FlashFX one take the whole device.
    host.set_feature("MONFX41_MIX: Monahans blocks", 2040);
    expect_raise([&] { make(); }, ERR_ALG_SETUP, 190, kFile, "Monahans and reserved blocks exceed device size.");
    host.set_feature("MONFX41_MIX: Monahans blocks", 6);

    // Errors of an inner scheme reach the host as that scheme raised them.
    host.set_feature("MON: Number of Reserved blocks", 600);
    expect_raise([&] { make(); }, ERR_ALG_SETUP, 175, "..\\BBMgr_Monahans", "No Enough space for the BB table\n");
}

// The inner schemes come from the registry: a missing or broken entry for
// id 210 stops the set-up.
bool QueryNoName(BadBlockMgr::BB_SUPPORT_QUERY_E q, BadBlockMgr::BB_QUERY_OUT* out) {
    if (q != BadBlockMgr::BB_QUERY_UNIQUE_ID) return false;
    out->id = 210;
    return true;
}
bool QueryNoCtor(BadBlockMgr::BB_SUPPORT_QUERY_E q, BadBlockMgr::BB_QUERY_OUT* out) {
    if (q == BadBlockMgr::BB_QUERY_NAME) out->text = "no factory";
    return q == BadBlockMgr::BB_QUERY_NAME || QueryNoName(q, out);
}
BadBlockMgr* NullCtor(BadBlockMgr::BB_SCHEME_PARAMS*) { return nullptr; }
bool QueryNullCtor(BadBlockMgr::BB_SUPPORT_QUERY_E q, BadBlockMgr::BB_QUERY_OUT* out) {
    if (q == BadBlockMgr::BB_QUERY_CONSTRUCTOR) {
        out->ctor = NullCtor;
        return true;
    }
    return QueryNoCtor(q, out);
}

TEST_F(MonahansFxTest, RefusesAMissingOrBrokenFlashFxScheme) {
    BadBlockMgr::BB_REGISTRY_SNAPSHOT saved;
    BadBlockMgr::RegistrySnapshotGet(saved);
    struct Row {
        BadBlockMgr::BB_QUERY_FUNC replacement;  // null: 210 removed
        u16 line;
        const char* message;
    } rows[] = {
        {nullptr, 148, "Unsupported  ID=0xD2"},
        {QueryNoName, 153, "Error, BBM not contructed"},
        {QueryNoCtor, 161, "Error, BBM not contructed"},
        {QueryNullCtor, 256, "FX41 not contructed"},
    };
    for (const Row& r : rows) {
        BadBlockMgr::BB_REGISTRY_SNAPSHOT reg = saved;
        int n = 0;
        for (int i = 0; i < saved.count; ++i) {
            BadBlockMgr::BB_QUERY_OUT out{};
            if (saved.entries[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &out) && out.id == 210) {
                if (r.replacement) reg.entries[n++] = r.replacement;
                continue;
            }
            reg.entries[n++] = saved.entries[i];
        }
        reg.count = n;
        BadBlockMgr::RegistrySnapshotSet(reg);
        expect_raise([&] { make(); }, ERR_ALG_SETUP, r.line, kFile, r.message);
        BadBlockMgr::RegistrySnapshotSet(saved);
        // The Monahans scheme built before the failure goes with the composite.
        s->DeleteObj();
        s = nullptr;
        EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), base_blocks) << r.line;
    }
}

}  // namespace
