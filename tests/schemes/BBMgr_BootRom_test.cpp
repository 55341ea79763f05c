// "Boot Rom" (225): the relocation table with the reserved area of the "RBA
// area" features, replacements counted downward or upward, and the boot
// ROM's BCH parity always on the table page.
#include "monahans_fixture.h"

#include "Monahans_BCH.h"

namespace {

using namespace montest;

const char* const kFile = "..\\BBMgr_BootRom";

class MonahansBootRom : public MonahansTest {
protected:
    BadBlockMgr* make(u32 count, std::initializer_list<std::pair<const char*, u32>> features = {},
                      const Geometry& g = small()) {
        host.set_feature("RBA area: Number of blocks", count);
        for (auto [name, v] : features) host.set_feature(name, v);
        return build(225, g);
    }
    // The expected table page: table over the image page, then the parity
    // of its first 2080 bytes reversed at spare 32 to 61 (x16: pairs
    // exchanged).
    std::vector<u8> expected(TestImage& image, u32 n, const std::vector<Entry>& entries, bool x16) {
        std::vector<u8> p = expected_table(image.page(0, 63), n, entries, x16);
        u8 parity[30];
        CalBootRomEcc(p.data(), parity);
        for (u32 i = 0; i < 30; ++i) p[2048 + 32 + i] = parity[29 - (x16 ? i ^ 1 : i)];
        return p;
    }
    std::vector<u8> table_page(BadBlockMgr& s, TestImage& image, u32 dut = 0) {
        boottest::PageData d = page_data(s, 0, 63, image);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        return d.data[dut] ? std::vector<u8>(d.data[dut], d.data[dut] + 2112) : std::vector<u8>{};
    }
};

TEST_F(MonahansBootRom, RegistrationAndPool) {
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(225, &q));
    BadBlockMgr::BB_QUERY_OUT out{};
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
    EXPECT_STREQ(out.text, "Boot Rom");
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
    EXPECT_STREQ(out.text, kFile);

    Geometry g = small();
    g.img_blocks = 2048;
    SchemeRef s(make(40, {}, g));
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_TRUE(host.block_enable(1, 2007));
    EXPECT_FALSE(host.block_enable(1, 2008));
    EXPECT_EQ(s->QueryExpOnChipECCState(0), 0);
}

TEST_F(MonahansBootRom, ReplacementDirectionAndArea) {
    const struct {
        const char* what;
        u32 count;
        std::vector<std::pair<const char*, u32>> features;
        std::vector<Entry> table;  // bad blocks 5, 9 and one more, as the table lists them
        std::vector<u32> translated;
    } cases[] = {
        {"downward from the device end", 40, {}, {{5, 2047}, {9, 2046}, {2020, 0xFFFF}}, {2047, 2046, 2045}},
        {"upward from the constructor's start", 16, {{"Reserved block direction", 0}},
         {{5, 2008}, {9, 2009}, {2020, 2010}}, {2008, 2009, 2010}},
        {"upward from a start block", 16,
         {{"Reserved block direction", 0}, {"RBA area: Start block", 100}},
         {{5, 100}, {9, 101}, {2020, 0xFFFF}}, {100, 101, 102}},
        {"downward below a start block", 16, {{"RBA area: Start block", 100}},
         {{5, 115}, {9, 114}, {2020, 0xFFFF}}, {115, 114, 113}},
        {"start block near the end keeps the device end", 16, {{"RBA area: Start block", 2040}},
         {{5, 2047}, {9, 2046}, {2020, 2045}}, {2047, 2046, 2045}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.clear_feature("Reserved block direction");
        host.clear_feature("RBA area: Start block");
        for (auto [name, v] : c.features) host.set_feature(name, v);
        SchemeRef s(make(c.count));
        TestImage image(small());
        fill_block0(image);
        report(*s, {{5, 9, 2020}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(translate(*s, 5)[0], c.translated[0]);
        EXPECT_EQ(translate(*s, 9)[0], c.translated[1]);
        EXPECT_EQ(translate(*s, 2020)[0], c.translated[2]);
        const std::vector<u8> want = expected(image, c.count, c.table, false);
        EXPECT_EQ(page_diff(table_page(*s, image).data(), want.data(), 2112), "");
    }
}

TEST_F(MonahansBootRom, StartBlockMarksItsAreaInTheTable) {
    // Upward from 100 with 16 blocks: bad blocks from 100 on are pool blocks.
    SchemeRef s(make(16, {{"Reserved block direction", 0}, {"RBA area: Start block", 100}}));
    TestImage image(small());
    report(*s, {{5, 99, 100, 130}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    const std::vector<u8> want = expected(image, 16, {{5, 101}, {99, 102}, {100, 0xFFFF}, {130, 0xFFFF}}, false);
    EXPECT_EQ(page_diff(table_page(*s, image).data(), want.data(), 2112), "");
}

TEST_F(MonahansBootRom, ParityAlwaysAndX16Order) {
    for (u32 spareArea : {0u, 1u}) {
        host.set_feature("Spare area", spareArea);
        SchemeRef s(make(40));
        TestImage image(small());
        fill_block0(image);
        report(*s, {{}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(page_diff(table_page(*s, image, 3).data(), expected(image, 40, {}, false).data(), 2112), "");
    }
    SchemeRef s(make(40, {}, small(16)));
    TestImage image(small(16));
    fill_block0(image);
    report(*s, {{5}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(page_diff(table_page(*s, image).data(), expected(image, 40, {{5, 2047}}, true).data(), 2112), "");
}

TEST_F(MonahansBootRom, TooManyBadBlocksFailTheDut) {
    SchemeRef s(make(2));
    TestImage image(small());
    report(*s, {{}, {}, {1, 2, 3}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log().back(), "Found too many bad blocks: 3, on DUT2, max allowed is 2 \n");
    EXPECT_TRUE(table_page(*s, image, 2).empty());
}

TEST_F(MonahansBootRom, Errors) {
    Geometry smallPage = small();
    smallPage.page_words = 512;
    smallPage.spare_words = 16;
    const struct {
        const char* what;
        Geometry g;
        std::vector<std::pair<const char*, u32>> features;  // 0xFFFFFFFF: absent
        u16 line;
        const char* message;
    } cases[] = {
        {"small page", smallPage, {}, 168, "Only Large page devices supportted by this BBM now"},
        {"no count", small(), {{"RBA area: Number of blocks", 0xFFFFFFFF}}, 170,
         "Missed Special Feature 'RBA area: Number of blocks'"},
        {"count past device", small(), {{"RBA area: Number of blocks", 2049}}, 172,
         "the value of 'RBA area: Number of blocks' is over range!"},
        {"table too big", small(), {{"RBA area: Number of blocks", 511}}, 174, "No Enough space for the BB table\n"},
        {"start past device", small(), {{"RBA area: Start block", 2048}}, 173,
         "the value of 'RBA area: Start block' is over range!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        host.set_feature("RBA area: Number of blocks", 40);
        host.clear_feature("RBA area: Start block");
        for (auto [name, v] : c.features) {
            if (v == 0xFFFFFFFF)
                host.clear_feature(name);
            else
                host.set_feature(name, v);
        }
        SchemeRef s(construct(225, c.g));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, kFile, c.message);
    }
    host.clear_feature("RBA area: Start block");
    for (u32 call : {1u, 2u}) {
        SchemeRef s(construct(225, small()));
        host.fail_alloc_on_call(call);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, call == 1 ? 209 : 214, kFile,
                     "No Enough memory allocated\n");
    }

    // Counting upward past the device end gives a block translation refuses.
    SchemeRef s(make(16, {{"Reserved block direction", 0}, {"RBA area: Start block", 2046}}));
    TestImage image(small());
    report(*s, {{5, 9, 2047}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 5)[0], 2046u);
    expect_raise([&] { translate(*s, 9); }, ERR_RANGE, 554, kFile, nullptr);
    expect_raise([&] { page_data(*s, 4, 0, image); }, ERR_RANGE, 433, kFile, nullptr);
}

}  // namespace
