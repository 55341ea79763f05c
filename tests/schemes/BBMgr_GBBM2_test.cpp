// "Samsung GBBM2" (33) and the GBBM/XSR frame it is built on: registration,
// layout checks, control-block choice and replacement, control page bytes,
// their placement by page size and bus width, and the per-DUT limits.
#include "schemes/gbbm/BBMgr_GBBM2.h"
#include "schemes/gbbm_fixture.h"

#include <optional>

namespace {

using namespace gbbmtest;
using bbmtest::raised;

constexpr u32 kData = 220;  // data blocks of the default areas
const bbmtest::Geometry kSmall8 = geometry(512, 16, 8);

class GbbmFrameTest : public GbbmTest {
protected:
    GbbmFrame* make33(const bbmtest::Geometry& g = kSmall8, const Areas& a = {}) {
        set_areas(a);
        return make(33, g);
    }
};

TEST(GbbmRegistration, NamesIdsAndFiles) {
    struct Case {
        int id;
        const char* name;
        const char* file;
    };
    for (const Case& c :
         {Case{33, "Samsung GBBM2", "BBMgr_GBBM2"}, Case{28, "Samsung GBBM2_UPCB", "BBMgr_GBBM2_UPCB"}}) {
        BadBlockMgr::BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(c.id, &q)) << c.id;
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
        EXPECT_STREQ(name, c.name);
        BadBlockMgr::BB_QUERY_OUT out{};
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(out.text, c.file);
    }
}

// Each layout fault raises 553 with its message; the first failing check
// wins. The last three guard the list size and the data block count.
TEST_F(GbbmFrameTest, LayoutChecks) {
    struct Case {
        Areas a;
        u32 img_blocks;
        const char* message;
    };
    const Case cases[] = {
        {{4, 224, 32, 40}, 257, "Image blks exceed device blks"},
        {{256, 224, 32, 40}, 256, "UBA area exceeds device size."},
        {{4, 230, 32, 40}, 256, "RBA area exceeds device size."},
        {{4, 200, 32, 40}, 256, "RBA area is not at the end of the device"},
        {{224, 224, 32, 230}, 256, "UBA start block is in RBA area."},
        {{4, 224, 32, 3}, 256, "Start of second partition is below UBA start"},
        {{4, 224, 32, 224}, 256, "Start of second partition overlaps with RBA area"},
        {{4, 254, 2, 40}, 256, "RBA area is too small for the control blocks"},
        {{4, 224, 300, 40}, 256, "RBA area exceeds device size."},
        {{4, 224, 32, 10}, 30, "Image blks do not cover the UBA and RBA area"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_areas(c.a);
        bbmtest::Geometry g = kSmall8;
        g.img_blocks = c.img_blocks;
        host.set_feature("Bad block handling type", 33);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(s, nullptr);
        std::optional<HostException> e = raised([&] { s->Initialize(); });
        s->DeleteObj();
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, ERR_ALG_SETUP);
        EXPECT_EQ(e->file, "BBMgr_GBBM2");
        EXPECT_EQ(e->message, c.message);
    }
}

TEST_F(GbbmFrameTest, MissingFeatureIsASetupError) {
    set_areas({});
    host.clear_feature("OS: Number of blocks");
    host.set_feature("Bad block handling type", 33);
    BadBlockMgr::BB_SCHEME_PARAMS p = params(kSmall8);
    BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
    std::optional<HostException> e = raised([&] { s->Initialize(); });
    s->DeleteObj();
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, ERR_ALG_SETUP);
    EXPECT_EQ(e->message, "Missing parameter: OS: Number of blocks");
}

// Initialize logs the areas, counts the blocks and selects the three
// logical control blocks in both maps; a second Initialize is harmless.
TEST_F(GbbmFrameTest, InitializeCountsAndSelectsControlBlocks) {
    for (u32 map : {BLK_MAP_ERASE, BLK_MAP_PROGRAM})
        for (u32 b = 215; b < 226; ++b) host.set_block_enable(map, b, false);
    const u32 commits = host.commits();
    make33();
    for (const char* line :
         {"m_usRBAStartNo=224, m_usRBABlkAmount=32", "m_usUBAStartNo=4", "m_UnlockedAreaStartBlk=40"})
        EXPECT_NE(std::find(host.event_log().begin(), host.event_log().end(), line), host.event_log().end()) << line;
    EXPECT_EQ(scheme->NumBlocksProgGet(), kData + 3);
    EXPECT_EQ(scheme->NumBlocksReadGet(), kData);
    for (u32 map : {BLK_MAP_ERASE, BLK_MAP_PROGRAM}) {
        EXPECT_FALSE(host.block_enable(map, kData - 1));
        for (u32 b = kData; b < kData + 3; ++b) EXPECT_TRUE(host.block_enable(map, b)) << b;
        EXPECT_FALSE(host.block_enable(map, kData + 3));
    }
    EXPECT_EQ(host.commits(), commits + 1);
    // Words per page: control blocks always carry their spare area.
    EXPECT_EQ(scheme->NumWordsProgPerPageGet(kData, 0), 528u);

    scheme->Initialize();
    EXPECT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_EQ(translate(kData), (std::vector<u32>{224, 224, 224, 224}));
}

// Control blocks and replacement per DUT, with the map entries they give.
TEST_F(GbbmFrameTest, ReplacementAndControlBlocks) {
    make33();
    ASSERT_FALSE(scan({
        {},            // no bad blocks
        {50, 224},     // RBA start bad: UPCB moves up, the replacement after it
        {10, 255},     // last block bad: LPCB below it, locked replacements below that
        {4, 40, 230},  // UBA start (locked), unlocked start (unlocked), an RBA block
    }));
    struct Ctl {
        u32 upcb, upcb2, lpcb;
    };
    const Ctl ctl[4] = {{224, 225, 255}, {225, 226, 255}, {224, 225, 254}, {224, 225, 255}};
    for (u32 d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(translate(kData)[d], ctl[d].upcb);
        EXPECT_EQ(translate(kData + 1)[d], ctl[d].upcb2);
        EXPECT_EQ(translate(kData + 2)[d], ctl[d].lpcb);
    }
    EXPECT_EQ(translate(0), (std::vector<u32>{4, 4, 4, 254}));
    EXPECT_EQ(translate(6), (std::vector<u32>{10, 10, 253, 10}));
    EXPECT_EQ(translate(36), (std::vector<u32>{40, 40, 40, 226}));
    EXPECT_EQ(translate(46), (std::vector<u32>{50, 227, 50, 50}));
    EXPECT_EQ(translate(kData - 1), (std::vector<u32>{223, 223, 223, 223}));

    // DUT 3: 40 -> 226 in the unlocked map, 4 -> 254 in the locked map, the
    // RBA block in neither; DUT 0 maps hold their headers alone.
    EXPECT_EQ(std::memcmp(map({{40, 226}}).data(), scheme->PcbPage(3, 3), 512), 0);
    EXPECT_EQ(std::memcmp(map({{4, 254}}).data(), scheme->PcbPage(4, 3), 512), 0);
    EXPECT_EQ(std::memcmp(map({}).data(), scheme->PcbPage(3, 0), 512), 0);
    EXPECT_EQ(std::memcmp(map({}).data(), scheme->PcbPage(4, 0), 512), 0);

    // A new scan computes everything again.
    ASSERT_FALSE(scan({{224}, {}, {}, {}}));
    EXPECT_EQ(translate(kData), (std::vector<u32>{225, 224, 224, 224}));
    EXPECT_EQ(translate(0), (std::vector<u32>{4, 4, 4, 4}));
}

// 512-word pages on an 8-bit bus: whole control pages with the small-page
// spare row, byte for byte, and where each lands.
TEST_F(GbbmFrameTest, SmallPagesBytesAndPlacement) {
    make33();
    ASSERT_FALSE(scan({{}, {}, {}, {4, 40, 230}}));
    Bytes upcb = pcb("ULOCKPCH", 225);
    small_spare(upcb, 224 * 8);
    Bytes lpcb = pcb("LOCKPCHD", 255);
    small_spare(lpcb, 255 * 8);
    Bytes umap = map({{40, 226}});
    small_spare(umap, 224 * 8 + 2);
    Bytes lmap = map({{4, 254}});
    small_spare(lmap, -1);

    struct Where {
        u32 k, page;
        const Bytes* want;  // null: the image page of the block
    };
    const Bytes b = blank();
    const Where where[] = {{0, 0, &upcb},   {0, 1, &upcb},   {0, 2, &b},    {0, 3, &b},    {0, 4, &umap},
                           {0, 7, &umap},   {1, 0, &b},      {1, 5, &b},    {2, 0, &lpcb}, {2, 1, &lpcb},
                           {2, 2, nullptr}, {2, 3, nullptr}, {2, 4, &lmap}, {2, 7, &lmap}};
    for (const Where& w : where) {
        SCOPED_TRACE(std::to_string(w.k) + "/" + std::to_string(w.page));
        Page p = get(kData + w.k, w.page);
        if (!w.want) {
            EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
            for (u32 d = 0; d < 4; ++d) EXPECT_EQ(p.data[d], image_page(kData + 2, w.page));
            continue;
        }
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        EXPECT_TRUE(equals(p.data[3], *w.want)) << diff(p.data[3], *w.want);
    }
    // Other DUTs name their own blocks.
    Bytes upcb0 = pcb("ULOCKPCH", 225);
    small_spare(upcb0, 224 * 8);
    EXPECT_TRUE(equals(get(kData, 0).data[0], upcb0));
    // Image blocks come through the base paging.
    Page img = get(5, 3);
    EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(img.data[0], image_page(5, 3));
}

// 512-word pages on a 16-bit bus: no spare bytes are written; the page is
// byte-swapped unless the host keeps x16 byte order.
TEST_F(GbbmFrameTest, SmallPagesOn16BitBus) {
    for (bool keepOrder : {false, true}) {
        SCOPED_TRACE(keepOrder);
        host.set_option(OPTION_X16_BYTE_ORDER, keepOrder);
        make33(geometry(512, 16, 16));
        ASSERT_FALSE(scan({{41}, {}, {}, {}}));
        Bytes upcb = pcb("ULOCKPCH", 225);
        Bytes umap = map({{41, 226}});
        if (!keepOrder) {
            swap16(upcb);
            swap16(umap);
        }
        EXPECT_TRUE(equals(get(kData, 0).data[0], upcb)) << diff(get(kData, 0).data[0], upcb);
        EXPECT_TRUE(equals(get(kData, 4).data[0], umap)) << diff(get(kData, 4).data[0], umap);
        if (!keepOrder) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(get(kData, 0).data[0]), 8), "LUCOPKHC");
            const uchar header[4] = {0xFC, 0xFE, 0x00, 0x01};
            EXPECT_EQ(std::memcmp(get(kData, 4).data[0], header, 4), 0);
        }
        scheme->DeleteObj();
        scheme = nullptr;
    }
}

// 1024-word pages on a 16-bit bus: the sector layout, with the large-page
// spare row and the image under the LPCB sectors.
TEST_F(GbbmFrameTest, SectorLayout) {
    host.set_option(OPTION_X16_BYTE_ORDER, true);
    make33(geometry(1024, 32, 16));
    ASSERT_FALSE(scan({{}, {}, {4, 41}, {}}));
    Bytes upcb = pcb("ULOCKPCH", 225);
    large_spare(upcb);
    Bytes lpcb = pcb("LOCKPCHD", 255);
    large_spare(lpcb);
    Bytes umap = map({{41, 226}});
    large_spare(umap);
    Bytes lmap = map({{4, 254}});
    large_spare(lmap);
    const Bytes b = blank();

    const Bytes* const u0[4] = {&upcb, &upcb, &b, &b};
    const Bytes page0 = sectors(b, u0, u0);
    const Bytes* const um[4] = {&umap, &umap, &b, &b};
    const Bytes* const ums[4] = {&umap, &umap, &umap, &umap};
    Bytes page1 = sectors(b, um, ums);
    std::memcpy(page1.data() + 1024, umap.data(), 4);
    std::memcpy(page1.data() + 1536, umap.data(), 4);
    const Bytes* const l0[4] = {&lpcb, &lpcb, nullptr, nullptr};
    const Bytes lpage0 = sectors(Bytes(image_page(kData + 2, 0), image_page(kData + 2, 0) + page_bytes), l0, l0);
    const Bytes* const lm[4] = {&lmap, &lmap, &b, &b};
    const Bytes* const lms[4] = {&lmap, &lmap, &lmap, &lmap};
    Bytes lpage1 = sectors(b, lm, lms);
    std::memcpy(lpage1.data() + 1024, lmap.data(), 4);
    std::memcpy(lpage1.data() + 1536, lmap.data(), 4);

    struct Where {
        u32 k, page;
        const Bytes* want;
    };
    const Where where[] = {{0, 0, &page0},  {0, 1, &page1},  {0, 2, &b}, {1, 0, &b},
                           {2, 0, &lpage0}, {2, 1, &lpage1}, {2, 2, &b}, {2, 7, &b}};
    for (const Where& w : where) {
        SCOPED_TRACE(std::to_string(w.k) + "/" + std::to_string(w.page));
        Page p = get(kData + w.k, w.page);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        EXPECT_TRUE(equals(p.data[2], *w.want)) << diff(p.data[2], *w.want);
    }
}

// The device of this build (2048-word pages, 8-bit bus): pages are built
// with the large-page spare row, but serving a control page is refused.
TEST_F(GbbmFrameTest, LargePagesAreGeneratedButNotServed) {
    make33(geometry(2048, 64, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    Bytes upcb = pcb("ULOCKPCH", 225);
    large_spare(upcb);
    EXPECT_TRUE(equals(scheme->PcbPage(GbbmFrame::KIND_UPCB, 0), upcb));
    std::optional<HostException> e = raised([&] { get(kData, 0); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, ERR_ALG_STATE);
    EXPECT_EQ(e->message, "Under development.");
    EXPECT_EQ(get(0, 0).data[0], image_page(0, 0));
}

// A main area of 1024 bytes cannot hold four sectors: refused, not overrun.
TEST_F(GbbmFrameTest, SectorLayoutRefusesSmallGeometry) {
    make33(geometry(1024, 32, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    std::optional<HostException> e = raised([&] { get(kData, 0); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, ERR_ALG_SETUP);
    EXPECT_EQ(e->message, "Page geometry does not fit the sector layout");
}

// 127 listed bad blocks get control pages, 128 fail the DUT: no pages, null
// pointers on its control blocks; the host's stop answer ends the scan.
TEST_F(GbbmFrameTest, MapLimitFailsTheDut) {
    for (bool goOn : {true, false}) {
        SCOPED_TRACE(goOn);
        host.clear_records();
        host.set_dut_fail_answer(goOn);
        make33(kSmall8, {4, 116, 140, 40});
        std::vector<u32> l127, l128;
        for (u32 b = 120; b < 247; ++b) l127.push_back(b);
        l128 = l127;
        l128.push_back(247);
        EXPECT_EQ(scan({l127, l128, {}, {}}), !goOn);
        EXPECT_EQ(host.event_log().back(), "Map table is too small for 128 blocks on DUT2 \n");
        ASSERT_EQ(host.dut_fails().size(), 1u);
        EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(host.dut_fails()[0].mask, 2);
        if (goOn) {
            EXPECT_TRUE(scheme->PagesValid(0));
            EXPECT_FALSE(scheme->PagesValid(1));
            const u32 data = scheme->DataBlocks();
            for (u32 page : {0u, 2u, 4u}) {
                Page p = get(data + 2, page);
                EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
                EXPECT_NE(p.data[0], nullptr);
                EXPECT_EQ(p.data[1], nullptr);
            }
        }
        scheme->DeleteObj();
        scheme = nullptr;
    }
}

TEST_F(GbbmFrameTest, RangeErrors) {
    make33();
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    struct Case {
        u32 block, page;
    };
    for (Case c : {Case{kData + 3, 0}, Case{kData + 4, 0}, Case{kData, 8}, Case{0, 8}}) {
        SCOPED_TRACE(std::to_string(c.block) + "/" + std::to_string(c.page));
        std::optional<HostException> e = raised([&] { get(c.block, c.page); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, ERR_RANGE);
        EXPECT_FALSE(e->has_message);
    }
    for (u32 logical : {kData + 3, kData + 4}) {
        std::optional<HostException> e = raised([&] { translate(logical); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, ERR_RANGE);
    }
}

TEST_F(GbbmFrameTest, DestructorLine) {
    make33();
    sim::console::clear();
    scheme->DeleteObj();
    scheme = nullptr;
    EXPECT_EQ(sim::console::text().rfind("BBMgr_GBBM2: dtor\n", 0), 0u) << sim::console::text();
}

// The shared page writers: byte order of the partition page, the bound at
// 31 entries, and the 16-bit low part of block numbers.
TEST(GbbmPageWriters, PartitionAndPcbFields) {
    std::vector<uchar> page(1024, 0xFF);
    std::vector<GbbmFrame::PartitionEntry> entries(40);
    for (u32 j = 0; j < 40; ++j) entries[j] = {0x11223344u + j, 0x55667788u, 0x100u * j, 0x200u};
    const uchar sig[8] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};
    GbbmFrame::PartitionPageWrite(page.data(), sig, 0x00011000u, 40, entries.data());
    const uchar head[16] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I', 0x00, 0x10, 0x01, 0x00, 40, 0, 0, 0};
    EXPECT_EQ(std::memcmp(page.data(), head, 16), 0);
    const uchar e1[16] = {0x45, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x00, 0x01, 0, 0, 0x00, 0x02, 0, 0};
    EXPECT_EQ(std::memcmp(page.data() + 32, e1, 16), 0);
    EXPECT_EQ(page[511], 0x00);  // entry 30's last byte
    EXPECT_EQ(page[512], 0xFF);  // nothing past one sector

    std::vector<uchar> pcbPage(32, 0xFF);
    GbbmFrame::PcbPageWrite(pcbPage.data(), "LOCKPCHD", 0x12345u);
    const uchar want[21] = {'L', 'O', 'C', 'K', 'P', 'C', 'H', 'D', 1, 0, 0x45, 0x23, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    EXPECT_EQ(std::memcmp(pcbPage.data(), want, 21), 0);
    EXPECT_EQ(GbbmFrame::SwapEndian(0x11223344u), 0x44332211u);
}

}  // namespace
