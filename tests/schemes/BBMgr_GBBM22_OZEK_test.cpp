// The GBBM 2.2 pair "OZEK GBBM v2.2" (112) and "GBBM v2.2 for QJT Image
// Format" (95): registration, set-up, the six control blocks and the
// replacement, the seven control page kinds byte for byte, their placement
// by page size and bus width, the 254-entry limit and the rebuild of 112 at
// block 0 page 0.
#include "schemes/gbbm/BBMgr_GBBM22_OZEK.h"
#include "schemes/gbbm_fixture.h"

#include <optional>

namespace {

using namespace gbbmtest;
using bbmtest::raised;

constexpr u32 kData = 220;  // data blocks of the default areas
constexpr u32 kWoltId = 0x11223344;
constexpr u32 kWoltSize = 0x00001000;
const char* const kWoltText = "QJT-IMAGE";

class Gbbm22Test : public GbbmTest {
protected:
    void set_job(const Areas& a = {}, const std::vector<Part>& parts = {{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}}) {
        set_areas(a);
        host.set_feature("NumOfPartEntry", u32(parts.size()));
        set_parts(parts);
        host.set_feature("WOLTID", kWoltId);
        host.set_feature("WOLTSize", kWoltSize);
        host.set_feature_text("WOLTInf1", kWoltText);  // shorter than its field
        host.clear_feature("WOLTInf2");                 // absent: its field stays 0xFF
    }

    BBMgr_GBBM22_OZEK* make22(u32 id, const bbmtest::Geometry& g, const Areas& a = {}) {
        set_job(a, parts_or_default());
        return dynamic_cast<BBMgr_GBBM22_OZEK*>(make(id, g));
    }
    std::vector<Part> parts_or_default() const {
        return parts.empty() ? std::vector<Part>{{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}} : parts;
    }

    // ---- expected pages, from the format's text ----
    // Four sectors, each with header FE FC 01 00; 127 pairs to a sector.
    Bytes map4(const std::vector<std::pair<u32, u32>>& pairs) const {
        Bytes b = blank();
        const uchar h[4] = {0xFE, 0xFC, 0x01, 0x00};
        const u32 sectors = main_bytes() / 512 < 4 ? main_bytes() / 512 : 4;
        for (u32 s = 0; s < sectors; ++s) std::memcpy(b.data() + 512 * s, h, 4);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            const std::size_t at = 512 * (i / 127) + 4 + 4 * (i % 127);
            put16(b, at, pairs[i].first);
            put16(b, at + 2, pairs[i].second - areas.rba_start);
        }
        return b;
    }
    // "XSRPARTI", version 0x00011000, the entries of the job.
    Bytes partition() const { return partition_page("XSRPARTI", 0x00011000, u32(parts.size()), parts); }
    Bytes wolt() const {
        Bytes b = blank();
        put32(b, 0, kWoltId);
        put32(b, 4, kWoltSize);
        std::memcpy(b.data() + 8, kWoltText, std::strlen(kWoltText) + 1);  // the text and its zero, then 0xFF
        return b;
    }
    // A page of four sectors with the complemented code of sector i at
    // bytes 8-10 of spare piece i for the first eccPieces pieces.
    Bytes ecc_sectors(const Bytes* const sec[4], const Bytes* const spare[4], u32 eccPieces = 4) const {
        Bytes out = sectors(blank(), sec, spare);
        for (u32 i = 0; i < eccPieces; ++i) {
            EccGen3(out.data() + 512 * i, true);
            std::memcpy(out.data() + main_bytes() + 16 * i + 8, ecc_gen, 3);
        }
        return out;
    }
    // The map sectors s0, s0, s1, s1 of a map page, its spare in all pieces.
    Bytes map_sectors(const Bytes& map) const {
        Bytes upper = blank();
        std::memcpy(upper.data(), map.data() + 512, 512);
        const Bytes* const sec[4] = {&map, &map, &upper, &upper};
        const Bytes* const spare[4] = {&map, &map, &map, &map};
        return ecc_sectors(sec, spare);
    }
};

TEST(Gbbm22Registration, NamesIdsAndFiles) {
    expect_registration(112, "OZEK GBBM v2.2", "BBMgr_GBBM22_OZEK");
    expect_registration(95, "GBBM v2.2 for QJT Image Format", "BBMgr_GBBM22_QJTImageFormat");
}

// Set-up faults raise 553 with the scheme's file name.
TEST_F(Gbbm22Test, SetupErrors) {
    struct Case {
        std::function<void()> prepare;
        const char* message;
    };
    const Case cases[] = {
        {[&] { host.clear_feature("NumOfPartEntry"); }, "Missing parameter: NumOfPartEntry"},
        {[&] { host.clear_feature("Partition 2 Start"); }, "Missing parameter: Partition 2 Start"},
        {[&] { host.set_feature("NumOfPartEntry", 32); }, "NumOfPartEntry exceeds 31 partitions"},
        {[&] { host.clear_feature("WOLTID"); }, "Missing parameter: WOLTID"},
        {[&] { host.clear_feature("WOLTSize"); }, "Missing parameter: WOLTSize"},
        {[&] { set_areas({4, 251, 5, 40}); }, "RBA area is too small for the control blocks"},
        {[&] { set_areas({4, 224, 32, 224}); }, "Start of second partition overlaps with RBA area"},
    };
    for (u32 id : {112u, 95u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(id) + ": " + c.message);
            set_job();
            c.prepare();
            std::optional<HostException> e = setup_error(id, geometry(2048, 64, 8));
            ASSERT_TRUE(e.has_value());
            EXPECT_EQ(e->code, ERR_ALG_SETUP);
            EXPECT_EQ(e->file, id == 112 ? "BBMgr_GBBM22_OZEK" : "BBMgr_GBBM22_QJTImageFormat");
            EXPECT_EQ(e->message, c.message);
        }
    }
}

// Initialize counts six control blocks and selects them, as logical blocks,
// in both maps; a second Initialize is harmless.
TEST_F(Gbbm22Test, InitializeSelectsTheSixControlBlocks) {
    for (u32 map : {BLK_MAP_ERASE, BLK_MAP_PROGRAM})
        for (u32 b = 215; b < 230; ++b) host.set_block_enable(map, b, false);
    make22(112, geometry(2048, 64, 8));
    EXPECT_TRUE(console_has("BBMgr_GBBM22_OZEK::ctor"));
    EXPECT_EQ(scheme->NumBlocksProgGet(), kData + 6);
    EXPECT_EQ(scheme->NumBlocksReadGet(), kData);
    for (u32 map : {BLK_MAP_ERASE, BLK_MAP_PROGRAM}) {
        EXPECT_FALSE(host.block_enable(map, kData - 1));
        for (u32 b = kData; b < kData + 6; ++b) EXPECT_TRUE(host.block_enable(map, b)) << b;
        EXPECT_FALSE(host.block_enable(map, kData + 6));
    }
    scheme->Initialize();
    EXPECT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_EQ(translate(kData + 2), (std::vector<u32>{226, 226, 226, 226}));
    expect_raise([&] { translate(kData + 6); }, ERR_RANGE, 357, "BBMgr_GBBM22_OZEK", nullptr);
}

// The four lowest good RBA blocks and the two highest good device blocks,
// then the replacement from both ends.
TEST_F(Gbbm22Test, ControlBlocksAndReplacement) {
    make22(112, geometry(2048, 64, 8));
    ASSERT_FALSE(scan({
        {},            // no bad blocks
        {50, 225},     // an RBA control block bad: the rest move up
        {10, 255},     // last block bad: both LPCBs and the locked run move down
        {4, 40, 230},  // locked, unlocked and an RBA block
    }));
    expect_ctl_blocks({{224, 225, 226, 227, 255, 254},
                       {224, 226, 227, 228, 255, 254},
                       {224, 225, 226, 227, 254, 253},
                       {224, 225, 226, 227, 255, 254}});
    EXPECT_EQ(translate(0), (std::vector<u32>{4, 4, 4, 253}));
    EXPECT_EQ(translate(6), (std::vector<u32>{10, 10, 252, 10}));
    EXPECT_EQ(translate(36), (std::vector<u32>{40, 40, 40, 228}));
    EXPECT_EQ(translate(46), (std::vector<u32>{50, 229, 50, 50}));
    EXPECT_TRUE(console_has(" m_first_UPCB_blk[1] = 227 m_first_LPCB_blk[1] = 255"));
    EXPECT_TRUE(equals(scheme->PcbPage(3, 3), [&] {
        Bytes m = map4({{40, 228}});
        large_spare(m);
        return m;
    }()));
}

// The device of this build (2048-word pages, 8-bit bus): every control page
// byte for byte.
TEST_F(Gbbm22Test, LargePagesBytesAndPlacement) {
    make22(112, geometry(2048, 64, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {4, 40, 230}}));
    const u32 d = 3;
    Bytes a = pcb("ULOCKPCH", 227);
    Bytes bpage = pcb("ULOCKPCH", 226);
    Bytes l = pcb("LOCKPCHD", 254);
    Bytes umap = map4({{40, 228}});
    Bytes lmap = map4({{4, 253}});
    Bytes part = partition();
    Bytes w = wolt();
    for (Bytes* p : {&a, &bpage, &l, &umap, &lmap, &part, &w}) large_spare(*p);
    // The kind buffers themselves.
    const Bytes* const kinds[7] = {&a, &part, &l, &umap, &lmap, &bpage, &w};
    for (u32 k = 0; k < 7; ++k) EXPECT_TRUE(equals(scheme->PcbPage(k, d), *kinds[k])) << "kind " << k;

    using M = BadBlockMgr::DATA_MODE_E;
    const M same = BadBlockMgr::DATA_MODE_SAME, per = BadBlockMgr::DATA_MODE_PER_DUT;
    const Bytes b = blank();
    {
        const Bytes* const sec[4] = {&a, &a, &w, &w};
        const Bytes* const spare[4] = {&a, &a, &a, &a};
        expect_ctl_page(2, 0, d, ecc_sectors(sec, spare), per);
    }
    {
        const Bytes* const sec[4] = {&bpage, &bpage, &w, &w};
        const Bytes* const spare[4] = {&a, &a, &a, &a};
        expect_ctl_page(3, 0, d, ecc_sectors(sec, spare), per);
    }
    {
        const Bytes* const sec[4] = {&l, &l, &part, &part};
        expect_ctl_page(4, 0, d, ecc_sectors(sec, sec), per);
    }
    expect_ctl_page(2, 1, d, map_sectors(umap), per);
    expect_ctl_page(3, 1, d, map_sectors(umap), per);
    expect_ctl_page(4, 1, d, map_sectors(lmap), per);
    for (u32 k : {2u, 3u, 4u})
        for (u32 page : {2u, 7u}) expect_ctl_page(k, page, d, b, per);
    for (u32 page : {0u, 1u, 7u}) {
        expect_ctl_page(0, page, d, b, same);
        expect_ctl_page(1, page, d, b, same);
        expect_ctl_page(5, page, d, b, per);
    }
    // The upper byte of the spare piece ECC is that of the sector, not of
    // the source page: sector 2 of control block 2 holds the WOLT sector.
    Page p = get(kData + 2, 0);
    EccGen3(w.data(), true);
    EXPECT_EQ(std::memcmp(p.data[d] + 2048 + 32 + 8, ecc_gen, 3), 0);
    // Image blocks through the base paging.
    Page img = get(5, 3);
    EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(img.data[0], image_page(5, 3));
}

// Partition page counts and the WOLT field of a longer text.
TEST_F(Gbbm22Test, PartitionAndWoltPages) {
    parts = {};
    set_job({}, {});
    host.set_feature_text("WOLTInf2", std::string(300, 'x'));  // only 252 bytes go in
    scheme = dynamic_cast<GbbmFrame*>(make(95, geometry(2048, 64, 8)));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    Bytes part = partition();  // the 16-byte header with count 0
    large_spare(part);
    EXPECT_TRUE(equals(scheme->PcbPage(1, 0), part)) << diff(scheme->PcbPage(1, 0), part);
    Bytes w = wolt();
    std::memset(w.data() + 260, 'x', 252);
    large_spare(w);
    EXPECT_TRUE(equals(scheme->PcbPage(6, 0), w)) << diff(scheme->PcbPage(6, 0), w);
    EXPECT_TRUE(console_has("BBMgr_GBBM22_QJTImageFormat::ctor"));
}

// 254 listed bad blocks fill two map sectors; 255 fail the DUT, which gets
// no control pages while the others go on.
TEST_F(Gbbm22Test, MapLimitOf254) {
    bbmtest::Geometry g = geometry(2048, 64, 8);
    g.dev_blocks = g.img_blocks = 600;
    const Areas a{2, 300, 300, 2};
    make22(112, g, a);
    ASSERT_FALSE(scan({blocks(2, 254), blocks(2, 255), {}, {}}));
    expect_one_dut_failed(2, "Map table is too small for 255 blocks on DUT2 \n");

    std::vector<std::pair<u32, u32>> pairs;
    for (u32 i = 0; i < 254; ++i) pairs.push_back({2 + i, 304 + i});  // above the four bottom control blocks
    Bytes umap = map4(pairs);
    large_spare(umap);
    EXPECT_TRUE(equals(scheme->PcbPage(3, 0), umap)) << diff(scheme->PcbPage(3, 0), umap);
    // The 128th entry opens sector 1.
    EXPECT_EQ(scheme->PcbPage(3, 0)[516], uchar(2 + 127));
    const u32 data = 600 - 302;
    Page p = get(data + 2, 1);
    EXPECT_TRUE(equals(p.data[0], map_sectors(umap)));
    EXPECT_EQ(p.data[1], nullptr);
    EXPECT_NE(p.data[2], nullptr);
    EXPECT_EQ(get(data, 0).data[1], nullptr);
}

// 512-word pages on an 8-bit bus: whole control pages with the small-page
// spare rows, and a one-sector map limit of 127.
TEST_F(Gbbm22Test, SmallPages8Bit) {
    make22(112, geometry(512, 16, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {4, 40, 230}}));
    const u32 d = 3;
    Bytes a = pcb("ULOCKPCH", 227);
    small_spare(a, 224 * 8);
    Bytes l = pcb("LOCKPCHD", 254);
    small_spare(l, 255 * 8);
    Bytes umap = map4({{40, 228}});
    small_spare(umap, 224 * 8 + 2);
    Bytes lmap = map4({{4, 253}});
    small_spare(lmap, -1);
    Bytes bpage = pcb("ULOCKPCH", 226);
    small_spare(bpage, -1);
    Bytes w = wolt();
    small_spare(w, -1);
    Bytes part = partition();  // no spare bytes
    EXPECT_TRUE(equals(scheme->PcbPage(5, d), bpage)) << diff(scheme->PcbPage(5, d), bpage);
    EXPECT_TRUE(equals(scheme->PcbPage(6, d), w)) << diff(scheme->PcbPage(6, d), w);

    const Bytes b = blank();
    expect_ctl_pages(d, {{2, 0, &a}, {2, 1, &a}, {2, 2, &b}, {2, 3, &b}, {2, 4, &umap}, {2, 7, &umap}, {3, 0, &b},
                         {3, 4, &b}, {4, 0, &l}, {4, 1, &l}, {4, 2, &part}, {4, 3, &part}, {4, 4, &lmap},
                         {4, 7, &lmap}, {5, 0, &b}});
}

// One sector of map: 127 listed bad blocks pass, 128 fail the DUT.
TEST_F(Gbbm22Test, SmallPages8BitMapLimitOf127) {
    bbmtest::Geometry g = geometry(512, 16, 8);
    g.dev_blocks = g.img_blocks = 400;
    make22(95, g, {2, 200, 200, 2});
    ASSERT_FALSE(scan({blocks(2, 127), blocks(2, 128), {}, {}}));
    EXPECT_TRUE(logged("Map table is too small for 128 blocks on DUT2 \n"));
    EXPECT_TRUE(scheme->PagesValid(0));
    EXPECT_FALSE(scheme->PagesValid(1));
    EXPECT_EQ(scheme->PcbPage(3, 0)[4 + 4 * 126], uchar(128));
}

// 512-word pages on a 16-bit bus: the page with its first 512 bytes again
// at byte 512, byte-swapped unless the host keeps x16 byte order.
TEST_F(Gbbm22Test, SmallPages16Bit) {
    for (bool keepOrder : {false, true}) {
        SCOPED_TRACE(keepOrder);
        host.set_option(OPTION_X16_BYTE_ORDER, keepOrder);
        make22(112, geometry(512, 16, 16));
        ASSERT_FALSE(scan({{41}, {}, {}, {}}));
        Bytes a = pcb("ULOCKPCH", 227);
        Bytes l = pcb("LOCKPCHD", 254);
        Bytes umap = map4({{41, 228}});
        Bytes lmap = map4({});
        Bytes part = partition();
        for (Bytes* p : {&a, &l, &umap, &lmap, &part}) {
            if (!keepOrder) swap16(*p);
            std::memcpy(p->data() + 512, p->data(), 512);
        }
        const Bytes b = blank();
        const auto same = BadBlockMgr::DATA_MODE_SAME;
        expect_ctl_pages(0, {{2, 0, &a}, {2, 1, &b}, {2, 2, &umap}, {2, 3, &umap}, {2, 4, &b, same}, {4, 0, &l},
                             {4, 1, &part}, {4, 3, &lmap}, {3, 0, &b}});
        scheme->DeleteObj();
        scheme = nullptr;
    }
}

// 1024-word pages on a 16-bit bus: the UPCB sectors alone on page 0 with
// code in pieces 0 and 1 only; the second UPCB block blank.
TEST_F(Gbbm22Test, SectorLayout1024Words) {
    host.set_option(OPTION_X16_BYTE_ORDER, true);
    make22(112, geometry(1024, 32, 16));
    ASSERT_FALSE(scan({{}, {}, {4, 41}, {}}));
    const u32 d = 2;
    Bytes a = pcb("ULOCKPCH", 227);
    Bytes l = pcb("LOCKPCHD", 254);
    Bytes umap = map4({{41, 228}});
    Bytes lmap = map4({{4, 253}});
    Bytes part = partition();
    for (Bytes* p : {&a, &l, &umap, &lmap, &part}) large_spare(*p);
    const Bytes b = blank();
    {
        const Bytes* const sec[4] = {&a, &a, &b, &b};
        expect_ctl_page(2, 0, d, ecc_sectors(sec, sec, 2), BadBlockMgr::DATA_MODE_PER_DUT);
    }
    {
        const Bytes* const sec[4] = {&l, &l, &part, &part};
        expect_ctl_page(4, 0, d, ecc_sectors(sec, sec), BadBlockMgr::DATA_MODE_PER_DUT);
    }
    expect_ctl_page(2, 1, d, map_sectors(umap), BadBlockMgr::DATA_MODE_PER_DUT);
    expect_ctl_page(4, 1, d, map_sectors(lmap), BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 page : {0u, 1u}) expect_ctl_page(3, page, d, b, BadBlockMgr::DATA_MODE_PER_DUT);
    expect_ctl_page(2, 2, d, b, BadBlockMgr::DATA_MODE_PER_DUT);
}

// Page sizes no layout serves.
TEST_F(Gbbm22Test, UnservedPageSizes) {
    make22(112, geometry(256, 16, 8));
    std::optional<HostException> e = raised([&] { scan({{}, {}, {}, {}}); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, ERR_ALG_STATE);
    EXPECT_EQ(e->message, "Under development.");
}

// 112 rebuilds the control pages from the current lists at block 0 page 0;
// 95 keeps the pages of the last scan.
TEST_F(Gbbm22Test, RebuildAtFirstPage) {
    for (u32 id : {112u, 95u}) {
        SCOPED_TRACE(id);
        make22(id, geometry(2048, 64, 8));
        ASSERT_FALSE(scan({{}, {}, {}, {}}));
        // New bad block lists without a new notification.
        report(*scheme, {{226}, {}, {}, {}});
        get(0, 0);
        EXPECT_EQ(translate(kData + 2)[0], id == 112 ? 227u : 226u);
        scheme->DeleteObj();
        scheme = nullptr;
    }
}

}  // namespace
