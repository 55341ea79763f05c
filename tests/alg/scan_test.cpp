// The factory-mark scan: how a mark is read, the scheme-driven read-back
// styles, and the check that the image carries no marks of its own.
#include "setup_fixture.h"

namespace algtest {
namespace {

class Scan : public AlgTest {
protected:
    // A page whose first spare byte (the factory mark position) reads value.
    static std::vector<u8> marked_page(u8 value) {
        std::vector<u8> p(2112, 0xFF);
        p[2048] = value;
        return p;
    }
    // The marks found by a scan of every block, as block -> DUT mask.
    std::map<u32, u8> scan() {
        std::vector<u8> table(2048, 0xEE);
        EXPECT_EQ(alg().BadBlockMemUpdate(table.data()), 0);
        std::map<u32, u8> found;
        for (u32 b = 0; b < 2048; ++b)
            if (table[b]) found[b] = table[b];
        return found;
    }
};

struct DevParmsChange {
    DEVPARMS saved = MTI_MT29F2G08ABAEA_VFBGA63::DevParms;
    ~DevParmsChange() { MTI_MT29F2G08ABAEA_VFBGA63::DevParms = saved; }
};

TEST_F(Scan, AMarkIsAnyValueButErasedOrOnlyZeroWhenTheDieFlagsSaySo) {
    for (const u32 dieFlags : {0x00u, 0x80u}) {
        SCOPED_TRACE(dieFlags);
        SetUp();
        DevParmsChange restore;
        MTI_MT29F2G08ABAEA_VFBGA63::DevParms.die_flags = dieFlags;
        load();
        alg().Initialize();
        dev(1).set_page(10, 0, marked_page(0x00));
        dev(1).set_page(11, 1, marked_page(0x55));  // a mark in the second page only
        dev(2).set_page(12, 0, marked_page(0xFE));
        dev(3).set_page(13, 2, marked_page(0x00));  // page 2 holds no mark
        sim::console::clear();
        const std::map<u32, u8> expected =
            dieFlags ? std::map<u32, u8>{{10, 0x2}} : std::map<u32, u8>{{10, 0x2}, {11, 0x2}, {12, 0x4}};
        EXPECT_EQ(scan(), expected);
        EXPECT_EQ(console_has("read 0x55 on blk 11, page 1 on DUT2\n"), dieFlags == 0);
        EXPECT_TRUE(console_has("read 0x0 on blk 10, page 0 on DUT2\n"));
        TearDown();
    }
}

TEST_F(Scan, TheMarkPagesAreTheFirstTwoUnlessTheDeviceNamesOthers) {
    load();
    alg().Initialize();
    EXPECT_EQ(alg().GetBBMarkPages(0), 2u);
    EXPECT_EQ(alg().GetRealBBMarkPage(0, 0), 0u);
    EXPECT_EQ(alg().GetRealBBMarkPage(0, 1), 1u);
    sim::console::clear();
    EXPECT_EQ(alg().GetRealBBMarkPage(0, 4), 4u);
    EXPECT_TRUE(console_has("GetRealBBMarkPage non right condition met!\n"));
}

// Page-check style: the scheme names the pages, the compare data and mask;
// the blocks are the physical ones whatever the scheme's map says.
TEST_F(Scan, ThePageCheckStyleComparesTheSchemesPagesOfPhysicalBlocks) {
    TestSchemeConfig& cfg = TestScheme::config();
    cfg.style = BadBlockMgr::BBMARK_PAGECHECK;
    cfg.shift = 1;  // a translation would read block 10 for block 9
    std::vector<u16> seen;
    cfg.mark_pages = [](int block) { return block == 9 ? 1 : 0; };
    cfg.mark_query = [](int, int, int& page, u16* data, u16* mask) {
        page = 3;
        for (int w = 0; w < 16; ++w) {
            data[w] = u16(0xA0 + w);
            mask[w] = 0xFF00;
        }
        return 1;
    };
    cfg.mark_analyze = [&seen](int, int, u16* results) {
        seen.assign(results, results + 17);
        return 0x0001;  // a marked page, no DUT to drop
    };
    cfg.bad_block_info = [&seen](uchar* table) {
        table[9] = u8(~seen[0] & 0x0F);  // the DUTs whose page held the pattern
        return true;
    };
    insert(0, with_bad_blocks({5}));  // not read: the scheme's table replaces the scan
    host().set_feature("bad block detection", 1);
    load();
    alg().Initialize();
    std::vector<u8> pattern(2112, 0xFF);
    for (int w = 0; w < 16; ++w) pattern[w] = u8(0xA0 + w);
    dev(1).set_page(9, 3, pattern);
    sim::console::clear();
    alg().PowerUp();
    ASSERT_EQ(seen.size(), 17u);
    for (int w = 0; w < 16; ++w) EXPECT_EQ(seen[w], 0b1101) << w;  // DUT 1 matches
    EXPECT_EQ(seen[16], 0);  // erased everywhere, no data compared
    EXPECT_TRUE(console_has("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n"));
    EXPECT_EQ(TestScheme::reports(), (std::vector<std::pair<u16, u32>>{{0x2, 9}}));
}

// Table style: each word of the scheme's table page lands in four per-DUT buffers.
TEST_F(Scan, TheTableStyleReadsTheSchemesTablePageOfEveryDut) {
    TestSchemeConfig& cfg = TestScheme::config();
    cfg.style = BadBlockMgr::BBMARK_TABLE;
    cfg.shift = 1;
    cfg.table_pages = 1;
    cfg.table_query = [](int, int& block, int& page) {
        block = 4;
        page = 2;
        return 1;
    };
    std::vector<std::vector<u16>> seen;
    cfg.table_analyze = [&seen](int, u16** data) {
        for (int d = 0; d < 4; ++d) seen.emplace_back(data[d], data[d] + 8);
        return 1;
    };
    cfg.bad_block_info = [&seen](uchar* table) {
        table[20] = u8(seen[1][3] & 0x0F);  // 0x13: DUTs 0 and 1
        return true;
    };
    host().set_feature("bad block detection", 1);
    load();
    alg().Initialize();
    for (int d = 0; d < 4; ++d) {
        std::vector<u8> page(2112, 0xFF);
        for (int w = 0; w < 8; ++w) page[w] = u8(d * 16 + w);
        dev(d).set_page(4, 2, page);
    }
    alg().PowerUp();
    ASSERT_EQ(seen.size(), 4u);
    for (int d = 0; d < 4; ++d)
        for (int w = 0; w < 8; ++w) EXPECT_EQ(seen[d][w] & 0xFF, d * 16 + w) << d << "/" << w;
    EXPECT_EQ(TestScheme::reports(), (std::vector<std::pair<u16, u32>>{{0x3, 20}}));
}

TEST_F(Scan, WithoutTheSchemesTableDetectionOneFailsEverySocketAndTwoFallsBackToTheOwnScan) {
    for (const u32 detection : {1u, 2u}) {
        SCOPED_TRACE(detection);
        SetUp();
        TestScheme::config().style = BadBlockMgr::BBMARK_PAGECHECK;  // checks nothing, finds no table
        insert(0, with_bad_blocks({5}));
        host().set_feature("bad block detection", detection);
        load();
        alg().Initialize();
        const std::optional<HostException> e = raised([&] { alg().PowerUp(); });
        if (detection == 1) {
            ASSERT_TRUE(e.has_value());
            EXPECT_EQ(e->message, "Unknown error calling BadBlockMemUpdate");
            EXPECT_TRUE(contains(log(), "BB mark style As error met\n"));
            ASSERT_EQ(host().dut_fails().size(), 1u);
            EXPECT_EQ(host().dut_fails()[0].op, AlgorithmTypes::BB_MARK_READ);
            EXPECT_EQ(host().dut_fails()[0].mask, 0xF);
        } else {
            EXPECT_FALSE(e.has_value()) << e->what();
            EXPECT_TRUE(contains(log(), "Use BBMARK_DEFAULT BB mark style As error met\n"));
            EXPECT_EQ(TestScheme::reports(), (std::vector<std::pair<u16, u32>>{{0x1, 5}}));
        }
        alg().PowerDown();
        TearDown();
    }
}

// The image must not carry a bad-block mark where the devices keep theirs.
TEST_F(Scan, AnImagePageWithAMarkIsRefused) {
    struct Case {
        u32 words;         // page data length
        u8 mark;           // image byte 2048
        u32 check;         // "Check BB Marker In DataFile"
        bool per_dut;      // one buffer per DUT, the marked one for DUT 2
        bool with_codes;   // special codes: a low-byte OR mark at position 0
        const char* message;  // null: accepted
    };
    const Case cases[] = {
        {2112, 0xFF, 1, false, false, nullptr},
        {2112, 0x00, 1, false, false, "Datafile has invalid bad block mark: blk=3, page=1\n"},
        {2048, 0x00, 1, false, false, nullptr},  // the main area only
        {2112, 0x00, 0, false, false, nullptr},  // the user switched the check off
        {2112, 0x7F, 1, false, true, "Datafile has invalid bad block mark: blk=3, page=1 BBmark != NULL i =  0\n"},
        {2112, 0x7F, 1, true, true,
         "Datafile has invalid bad block mark: blk=3, page=1 skt=2 BBmark != NULL i =  0\n"},
    };
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message ? c.message : "accepted");
        host().set_feature("Check BB Marker In DataFile", c.check);
        alg().Initialize();
        host().clear_records();
        std::vector<uchar> good(2112, 0xFF), marked(2112, 0xFF);
        marked[2048] = c.mark;
        uchar* buffers[4] = {marked.data(), marked.data(), marked.data(), marked.data()};
        if (c.per_dut) buffers[0] = buffers[1] = buffers[3] = good.data();
        u16 codes[] = {BadBlockMgr::BBMARK_CODE_LOW_OR, BadBlockMgr::BBMARK_CODE_END};
        const std::optional<HostException> e = raised([&] {
            alg().CheckImageBadBlkmark(c.words, buffers,
                                       c.per_dut ? BadBlockMgr::DATA_MODE_PER_DUT : BadBlockMgr::DATA_MODE_SAME, 3, 1,
                                       c.with_codes ? codes : nullptr);
        });
        ASSERT_EQ(e.has_value(), c.message != nullptr);
        if (c.message) {
            EXPECT_EQ(e->code, u32(ERR_ALG_SETUP));
            EXPECT_EQ(e->message, c.message);
            EXPECT_TRUE(contains(log(), c.message));
        }
    }
}

}  // namespace
}  // namespace algtest
