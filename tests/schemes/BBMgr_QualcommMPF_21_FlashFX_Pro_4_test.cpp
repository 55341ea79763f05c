// "Qualcomm V2.1 FlashFXPro 4" (279): the two inner schemes built by id over
// their areas, the program selection, block routing and translation, the
// block-map pages with their spare mark, and the refused settings.
#include "partition_schemes_fixture.h"

#include <cstring>

namespace {

using namespace parttest;

const char* const kFile = "BBMgr_QualcommMPF_21_FlashFX_Pro_4";
constexpr u32 kOneBlock = 64 * 2112;  // d = 1

// F = 1100: the FlashFX scheme covers 948 blocks, reserve 22 (its blocks 926
// to 947 = device 2026 to 2047), data blocks 0 to 925; its block-map blocks
// 926 and 927 are the composite's 2026 and 2027, the last two programmed.
constexpr u32 kF = 1100;
constexpr u32 kBmp = 2026;

class QmpFx4Test : public PartitionSchemeTest {
protected:
    void SetUp() override {
        PartitionSchemeTest::SetUp();
        base_blocks = LM_Phapi::AlignedBufCountGet();
        set_qmp21(3, kOneBlock, {{0, 499, 400}, {500, kF - 1, 400}, {kF, 2047, 900}});
        select_all();
    }
    void TearDown() override {
        if (s) s->DeleteObj();
        s = nullptr;
        PartitionSchemeTest::TearDown();
    }
    void make() {
        s = build(279);
        ASSERT_NE(s, nullptr);
    }
    u32 log_index(const std::string& l) {
        const auto& log = host.event_log();
        return u32(std::find(log.begin(), log.end(), l) - log.begin());
    }
    u32 console_index(const std::string& l) {
        const auto lines = sim::console::lines();
        return u32(std::find(lines.begin(), lines.end(), l) - lines.begin());
    }

    u32 base_blocks = 0;
    BadBlockMgr* s = nullptr;
};

// Both inner schemes are built once, the FlashFX one over the area from the
// last partition's Start; the composite selects the FlashFX block-map blocks
// in its own numbering and undoes the FlashFX scheme's selection of its own
// block numbers (926, 927, outside every partition's data).
TEST_F(QmpFx4Test, BuildsInnerSchemesOnceAndSelectsTheBlockMapBlocks) {
    make();
    const u32 own = log_index("Bad blocking scheme = Qualcomm V2.1 FlashFXPro 4");
    const u32 start = log_index("m_FXstartBlock= #1100 \n");
    const u32 qmp = log_index("Bad blocking scheme = Qualcomm Multiple Partition v2.1");
    const u32 fx = log_index("Bad blocking scheme = Datalight FlashFX Pro 4.1");
    EXPECT_LT(own, start);
    EXPECT_LT(start, qmp);
    EXPECT_LT(qmp, fx);
    EXPECT_LT(fx, host.event_log().size());
    EXPECT_TRUE(console_has("BBMgr_QualcommMPF_21_FX4::Initialize () m_dev_word_size = #1Byte"));
    EXPECT_TRUE(console_has("m_dev_blocks= 2048"));
    EXPECT_EQ(s->NumBlocksProgGet(), kBmp + 2);
    EXPECT_EQ(s->NumBlocksReadGet(), kBmp + 2);
    const Ranges want{{1, 400}, {501, 900}, {kF + 1, 2000}, {kBmp, kBmp + 1}};
    EXPECT_EQ(selected(), want);
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), base_blocks + 3);

    // A later job set-up: no new inner schemes, both set up again.
    select_all();
    host.clear_records();
    sim::console::clear();
    s->Initialize();
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), base_blocks + 3);
    EXPECT_EQ(log_index("Bad blocking scheme = Datalight FlashFX Pro 4.1"), host.event_log().size());
    EXPECT_TRUE(console_has("BBMgrDatalight_v41 Initialize()"));
    EXPECT_EQ(selected(), want);

    // Released in reverse order of construction, all three.
    sim::console::clear();
    s->DeleteObj();
    s = nullptr;
    const u32 fxDtor = console_index("BBMgrDatalight_v41 Destruct()");
    const u32 qmpDtor = console_index("BBMgr_QualcommMPF_21: dtor");
    EXPECT_LT(console_index("BBMgr_QualcommMPF_21_FX4: dtor"), fxDtor);
    EXPECT_LT(fxDtor, qmpDtor);
    EXPECT_LT(qmpDtor, sim::console::lines().size());
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), base_blocks);
}

// Reports reach the owning inner scheme in its own numbering: 1099 (F - 1)
// only the partition scheme (in the FlashFX scheme's list it would break the
// ascending order of 1105), 1105 (F + 5) the FlashFX scheme as its block 5.
TEST_F(QmpFx4Test, RoutesReportsAndTranslatesIntoEachArea) {
    make();
    report(*s, {{kF - 1, kF + 5}, {600}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    expect_translations(*s, {
        {0, {kNone, kNone, kNone, kNone}},  // header entry of partition 0
        {601, {600, 601, 600, 600}},        // partition 1 skips DUT 1's bad 600
        {kF, {kF - 1, kF - 1, kF - 1, kF - 1}},  // still the partition scheme
        {kF + 1, {kF, kF, kF, kF}},              // FlashFX block 0
        {kF + 6, {2045, kF + 5, kF + 5, kF + 5}},  // FlashFX block 5, replaced on DUT 0
        {kBmp - 1, {2024, 2024, 2024, 2024}},      // last FlashFX data block, 924
        {kBmp, {2046, 2046, 2046, 2046}},          // block-map copies, without the shift by d
        {kBmp + 1, {2047, 2047, 2047, 2047}},
        {2040, {2040, 2040, 2040, 2040}},  // past the blocks programmed
    });
    EXPECT_TRUE(console_has("BlockNumTranslate blk = 2027 translated_block_nums[0] = 2047"));
    expect_raise([&] { translate(*s, 2048); }, ERR_ALG_SETUP, 240, kFile, "BlockNumTranslate() blk over range!");
}

// Page 0 of both block-map blocks is each socket's FlashFX block-map page
// with the spare mark; the host's image is left as it is. A socket whose
// reserve is all bad gets no page and no block, and a refused failure report
// reaches the algorithm.
TEST_F(QmpFx4Test, BlockMapPagesCarryTheSpareMark) {
    make();
    // An image window over blocks 2024 to 2027 only.
    constexpr u32 kWin = 2024;
    std::vector<u8> window(std::size_t(4) * kPages * kPageBytes);
    for (std::size_t i = 0; i < window.size(); ++i) window[i] = u8(i / kPageBytes * 7 + i % 251);
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    info.beg_image_offset = kWin * kPages * kPageBytes;
    auto image_at = [&](u32 blk, u32 page) {
        return window.data() + (std::size_t(blk - kWin) * kPages + page) * kPageBytes;
    };
    const std::vector<u8> before = window;
    std::vector<u32> dut3;
    for (u32 b = 2026; b < 2048; ++b) dut3.push_back(b);
    report(*s, {{}, {}, {}, dut3});
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());

    const uchar mark[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};
    for (u32 blk : {kBmp, kBmp + 1}) {
        Pages p = page_data(*s, blk, 0);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 dut = 0; dut < 3; ++dut) {
            ASSERT_NE(p.data[dut], nullptr) << blk << " " << dut;
            EXPECT_NE(p.data[dut], image_at(blk, 0));
            EXPECT_EQ(std::memcmp(p.data[dut] + 2048, mark, 8), 0) << blk << " " << dut;
        }
        EXPECT_EQ(p.data[3], nullptr);
        EXPECT_EQ(translate(*s, blk)[3], kNone);
    }
    EXPECT_EQ(window, before);

    // Other pages of those blocks and the blocks below are the image's.
    for (auto [blk, page] : {std::pair{kBmp + 1, 1u}, std::pair{kBmp - 1, 0u}, std::pair{kWin, 5u}}) {
        Pages p = page_data(*s, blk, page);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME) << blk;
        EXPECT_EQ(p.data[0], image_at(blk, page)) << blk;
        EXPECT_EQ(p.data[3], image_at(blk, page)) << blk;
    }
    uchar* dst = nullptr;
    s->PageDataGetRead(kBmp, 0, dst, info);
    EXPECT_EQ(dst, image_at(kBmp, 0));

    for (auto [blk, page] : {std::pair{kBmp + 2, 0u}, std::pair{0u, 64u}})
        expect_raise([&] { page_data(*s, blk, page); }, ERR_RANGE, 270, kFile, nullptr);
}

// Settings the composite refuses, before any inner scheme is built.
TEST_F(QmpFx4Test, RefusedSettings) {
    struct Case {
        const char* name;
        std::function<void(Geometry&)> set;
        u16 line;
        const char* message;
    } cases[] = {
        {"512-byte pages",
         [](Geometry& g) {
             g.page_words = 512;
             g.spare_words = 16;
         },
         160, "Only 2048 page devices supportted by this BBM now"},
        {"no partitions", [this](Geometry&) { host.set_feature("QMP Max Partitions", 0); }, 167,
         "Image Error: Number of Partitions set to 0."},
        {"last Start missing", [this](Geometry&) { host.clear_feature("QMP Partition 2 Start"); }, 165,
         "Missing parameter: QMP Partition 2 Start"},
        {"offset missing", [this](Geometry&) { host.clear_feature("QMP Data Offset"); }, 165,
         "Missing parameter: QMP Data Offset"},
        {"last partition unused", [this](Geometry&) { host.set_feature("QMP Partition 2 Start", kNone); },
         172, "FlashFX area start exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Geometry g;
        c.set(g);
        expect_init_raise(279, ERR_ALG_SETUP, c.line, kFile, c.message, g);
        EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), base_blocks);
    }
}

// Inner schemes the registry cannot give.
BadBlockMgr* NoScheme(BadBlockMgr::BB_SCHEME_PARAMS*) { return nullptr; }
bool FxWithoutObject(BadBlockMgr::BB_SUPPORT_QUERY_E q, BadBlockMgr::BB_QUERY_OUT* out) {
    return BadBlockMgr::BBSchemeRecordQuery(q, out, "Datalight FlashFX Pro 4.1", "x", 210, NoScheme);
}
bool FxWithoutFactory(BadBlockMgr::BB_SUPPORT_QUERY_E q, BadBlockMgr::BB_QUERY_OUT* out) {
    return BadBlockMgr::BBSchemeRecordQuery(q, out, "Datalight FlashFX Pro 4.1", "x", 210, nullptr);
}
bool FxWithoutName(BadBlockMgr::BB_SUPPORT_QUERY_E q, BadBlockMgr::BB_QUERY_OUT* out) {
    if (q == BadBlockMgr::BB_QUERY_NAME) return false;
    return FxWithoutFactory(q, out);
}

TEST_F(QmpFx4Test, InnerSchemeTheRegistryCannotBuild) {
    BadBlockMgr::BB_REGISTRY_SNAPSHOT saved;
    BadBlockMgr::RegistrySnapshotGet(saved);
    struct Case {
        BadBlockMgr::BB_QUERY_FUNC fx;  // null: no scheme 210 at all
        u16 line;
        const char* message;
    } cases[] = {
        {nullptr, 120, "Unsupported  ID=0xD2"},
        {FxWithoutName, 125, "Error, BBM not contructed"},
        {FxWithoutFactory, 132, "Error, BBM not contructed"},
        {FxWithoutObject, 206, "FX41 not contructed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        BadBlockMgr::BB_REGISTRY_SNAPSHOT r = saved;
        for (int i = 0; i < r.count; ++i) {
            BadBlockMgr::BB_QUERY_OUT id{};
            if (r.entries[i](BadBlockMgr::BB_QUERY_UNIQUE_ID, &id) && id.id == 210)
                r.entries[i] = c.fx ? c.fx : r.entries[0];
        }
        BadBlockMgr::RegistrySnapshotSet(r);
        expect_init_raise(279, ERR_ALG_SETUP, c.line, kFile, c.message);
        BadBlockMgr::RegistrySnapshotSet(saved);
        EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), base_blocks);
    }
}

}  // namespace
