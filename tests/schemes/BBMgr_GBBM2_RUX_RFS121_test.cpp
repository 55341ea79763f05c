// "Samsung GBBM2.2 For RUX File" (77): registration, the partition list that
// ends at the first missing feature, start and length in bytes, the 4-byte
// control page code, the five page kinds byte for byte, their placement by
// page size and bus width and the 127-entry map limit.
#include "schemes/gbbm/BBMgr_GBBM2_RUX_RFS121.h"
#include "schemes/gbbm_fixture.h"

#include <algorithm>
#include <optional>

namespace {

using namespace gbbmtest;
using bbmtest::raised;

constexpr u32 kData = 220;  // data blocks of the default areas
const char* const kFile = "BBMgr_GBBM2_RUX_RFS121";

class RuxTest : public GbbmTest {
protected:
    void set_job(const std::vector<Part>& p, u32 format = 0, const Areas& a = {}) {
        set_areas(a);
        set_parts(p);
        host.set_feature("Partition Table Format start size", format);
    }
    BBMgr_GBBM2_RUX_RFS121* rux() { return dynamic_cast<BBMgr_GBBM2_RUX_RFS121*>(scheme); }
    BBMgr_GBBM2_RUX_RFS121* make77(const bbmtest::Geometry& g, const std::vector<Part>& p = kParts, u32 format = 0,
                                   const Areas& a = {}) {
        set_job(p, format, a);
        make(77, g);
        return rux();
    }

    // "XSRPARTI", version 0x00011000, count, then the entries.
    Bytes partition(u32 count, const std::vector<Part>& entries) const {
        return partition_page("XSRPARTI", 0x00011000, count, entries);
    }
    // Large-page spare: FF FF FF FF FF FE FF FF, the code of the first 512
    // main bytes, FF FF FF FF.
    void rux_spare(Bytes& b) const {
        large_spare(b);
        BBMgr_GBBM2_RUX_RFS121::GetECC(b.data(), b.data() + main_bytes() + 8);
    }

    static inline const std::vector<Part> kParts = {{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}, {3, 0, 0x300, 0x80}};
};

TEST(RuxRegistration, NameIdAndFile) { expect_registration(77, "Samsung GBBM2.2 For RUX File", kFile); }

// Known answers of the code, and a single bit anywhere flips exactly the
// pair of its address bits plus the total parity.
TEST(RuxGetECC, KnownAnswers) {
    struct Case {
        int byte;  // -1: all zero, -2: all 0xFF
        int bit;
        uchar want[4];
    };
    const Case cases[] = {
        {-1, 0, {0xFF, 0xFF, 0xFF, 0xF0}}, {-2, 0, {0xFF, 0xFF, 0xFF, 0xF0}}, {0, 0, {0xAA, 0xAA, 0xAA, 0xA0}},
        {511, 7, {0x55, 0x55, 0x55, 0xA0}}, {1, 0, {0xA9, 0xAA, 0xAA, 0xA0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.byte) + "/" + std::to_string(c.bit));
        uchar data[512];
        std::memset(data, c.byte == -2 ? 0xFF : 0x00, sizeof data);
        if (c.byte >= 0) data[c.byte] = uchar(1u << c.bit);
        uchar ecc[4] = {};
        BBMgr_GBBM2_RUX_RFS121::GetECC(data, ecc);
        EXPECT_EQ(std::vector<uchar>(ecc, ecc + 4), std::vector<uchar>(c.want, c.want + 4));
    }
    // Two set bits: the total parity is even again, each address bit pair
    // is the XOR of the two single-bit patterns.
    uchar data[512] = {};
    data[0] = 0x01;
    data[1] = 0x01;
    uchar ecc[4] = {};
    BBMgr_GBBM2_RUX_RFS121::GetECC(data, ecc);
    EXPECT_EQ(ecc[0], 0xFC);  // address 8: bit 3 is 1 for one of them
    EXPECT_EQ(ecc[1], 0xFF);
    EXPECT_EQ(ecc[2], 0xFF);
    EXPECT_EQ(ecc[3], 0xF0);
}

// The partition list ends at the first missing feature; the count is 1 +
// the partitions read with a nonzero start.
TEST_F(RuxTest, PartitionListEndsAtFirstMissingFeature) {
    struct Case {
        std::vector<Part> parts;
        std::function<void()> extra;
        u32 read;
        u32 num;
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {{}, [] {}, 0, 1, {"Partition info number is 0 \n"}},
        {{{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}, {3, 0, 0x200, 0x40}},
         [] {},
         3,
         3,
         {"Partition info number is 3 \n",
          "Last partition info = 3, ID =    3, Attribute =    0, Start =  200, m_Length =   40, \n"}},
        // Partition 3 lacks its length: its ID and attribute are not kept.
        {{{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}, {3, 0, 0x200, 0x40}},
         [this] { host.clear_feature("Partition 3 Length"); },
         2,
         2,
         {"Partition info number is 2 \n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        host.clear_records();
        set_job(c.parts);
        c.extra();
        make(77, geometry(2048, 64, 8));
        EXPECT_EQ(rux()->PartitionsRead(), c.read);
        EXPECT_EQ(rux()->PartitionNum(), c.num);
        EXPECT_TRUE(console_has("m_partition_num = " + std::to_string(c.num)));
        for (const std::string& l : c.log) EXPECT_TRUE(logged(l)) << l;
        ASSERT_FALSE(scan({{}, {}, {}, {}}));
        std::vector<Part> entries(c.parts.begin(), c.parts.begin() + std::min<std::size_t>(c.num, c.parts.size()));
        // Entries of partitions never read are zero.
        while (entries.size() < c.num) entries.push_back({0, 0, 0, 0});
        if (c.read < c.parts.size() && c.num > c.read) entries[c.read] = {0, 0, 0, 0};
        Bytes want = partition(c.num, entries);
        rux_spare(want);
        EXPECT_TRUE(equals(scheme->PcbPage(1, 0), want)) << diff(scheme->PcbPage(1, 0), want);
        scheme->DeleteObj();
        scheme = nullptr;
    }
    // All 31 present: nothing posted about the list; the count stays
    // within the 31 entries of the page.
    host.clear_records();
    std::vector<Part> all;
    for (u32 j = 0; j < 31; ++j) all.push_back({j + 1, 0, 0x100 * (j + 1), 0x100});
    make77(geometry(2048, 64, 8), all);
    EXPECT_EQ(rux()->PartitionsRead(), 31u);
    EXPECT_EQ(rux()->PartitionNum(), 31u);
    for (const std::string& l : host.event_log()) EXPECT_EQ(l.find("Partition info"), std::string::npos) << l;
}

// "Partition Table Format start size" nonzero: start and length in bytes,
// written as blocks rounded down; a missing one fails the generation.
TEST_F(RuxTest, StartAndLengthInBytes) {
    bbmtest::Geometry g = geometry(2048, 64, 8);
    g.pages_per_block = 64;  // 128 KiB blocks
    make77(g, {{1, 0, 0, 0x20000}, {2, 1, 0x40000, 0x3FFFF}}, 1);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_EQ(rux()->PartEntry(1).start, 2u);
    EXPECT_EQ(rux()->PartEntry(1).length, 1u);
    Bytes want = partition(2, {{1, 0, 0, 1}, {2, 1, 2, 1}});
    rux_spare(want);
    EXPECT_TRUE(equals(scheme->PcbPage(1, 2), want)) << diff(scheme->PcbPage(1, 2), want);

    host.clear_feature("Partition Table Format start size");
    expect_raise([&] { scan({{}, {}, {}, {}}); }, ERR_ALG_SETUP, 330, kFile,
                 "Missing parameter: Partition Table Format start size");
}

TEST_F(RuxTest, SetupErrors) {
    for (const char* missing : {"Unlocked area: Start block", "RBA area: Number of blocks", "RBA area: Start block",
                                "UBA area: Start block"}) {
        SCOPED_TRACE(missing);
        set_job(kParts);
        host.clear_feature(missing);
        std::optional<HostException> e = setup_error(77, geometry(2048, 64, 8));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, ERR_ALG_SETUP);
        EXPECT_EQ(e->file, kFile);
        EXPECT_EQ(e->message, std::string("Missing parameter: ") + missing);
    }
}

// The device of this build (2048-word pages, 8-bit bus): the six control
// blocks, the kind buffers and every control page byte for byte.
TEST_F(RuxTest, LargePagesBytesAndPlacement) {
    for (u32 map : {BLK_MAP_ERASE, BLK_MAP_PROGRAM})
        for (u32 b = 215; b < 230; ++b) host.set_block_enable(map, b, false);
    make77(geometry(2048, 64, 8));
    EXPECT_TRUE(console_has("BBMgr_GBBM2_RUX_RFS121::ctor"));
    EXPECT_EQ(scheme->NumBlocksProgGet(), kData + 6);
    EXPECT_EQ(scheme->NumBlocksReadGet(), kData);
    for (u32 map : {BLK_MAP_ERASE, BLK_MAP_PROGRAM})
        for (u32 b = kData; b < kData + 6; ++b) EXPECT_TRUE(host.block_enable(map, b)) << b;

    ASSERT_FALSE(scan({{}, {50, 225}, {}, {4, 40, 230}}));
    expect_ctl_blocks({{224, 225, 226, 227, 255, 254},
                       {224, 226, 227, 228, 255, 254},
                       {224, 225, 226, 227, 255, 254},
                       {224, 225, 226, 227, 255, 254}});
    EXPECT_EQ(translate(0)[3], 253u);
    EXPECT_EQ(translate(36)[3], 228u);
    EXPECT_TRUE(console_has(" m_first_UPCB_blk[3] = 226 m_first_LPCB_blk[3] = 255"));

    const u32 d = 3;
    Bytes u = pcb("ULOCKPCH", 227);
    Bytes l = pcb("LOCKPCHD", 255);  // names the first LPCB block
    Bytes umap = map({{40, 228}});
    Bytes lmap = map({{4, 253}});
    Bytes part = partition(3, kParts);
    for (Bytes* p : {&u, &l, &umap, &lmap, &part}) rux_spare(*p);
    const Bytes* const kinds[5] = {&u, &part, &l, &umap, &lmap};
    for (u32 k = 0; k < 5; ++k) EXPECT_TRUE(equals(scheme->PcbPage(k, d), *kinds[k])) << "kind " << k;
    // The code sits at spare bytes 8-11 of every kind.
    EXPECT_EQ(scheme->PcbPage(3, d)[2048 + 11] & 0x0F, 0);

    using M = BadBlockMgr::DATA_MODE_E;
    const M same = BadBlockMgr::DATA_MODE_SAME, per = BadBlockMgr::DATA_MODE_PER_DUT;
    const Bytes b = blank();
    {
        const Bytes* const sec[4] = {&u, &u, &b, &b};
        expect_ctl_page(2, 0, d, sectors(b, sec, sec), per);
    }
    {
        const Bytes* const sec[4] = {&l, &l, &part, &part};
        expect_ctl_page(4, 0, d, sectors(b, sec, sec), per);
    }
    // Page 1: the map in sectors 0 and 1, its 4-byte header alone in
    // sectors 2 and 3, all four spare pieces (code included) from the map.
    for (auto [k, m] : {std::pair<u32, const Bytes*>{2, &umap}, {4, &lmap}}) {
        Bytes header = blank();
        std::memcpy(header.data(), m->data(), 4);
        const Bytes* const sec[4] = {m, m, &header, &header};
        const Bytes* const spare[4] = {m, m, m, m};
        expect_ctl_page(k, 1, d, sectors(b, sec, spare), per);
    }
    for (u32 k : {2u, 4u})
        for (u32 page : {2u, 7u}) expect_ctl_page(k, page, d, b, per);
    for (u32 page : {0u, 1u, 7u}) {
        expect_ctl_page(0, page, d, b, same);
        expect_ctl_page(1, page, d, b, same);
        expect_ctl_page(3, page, d, b, per);
        expect_ctl_page(5, page, d, b, per);
    }
    Page img = get(5, 3);
    EXPECT_EQ(img.data[0], image_page(5, 3));
    // No rebuild at block 0 page 0: new lists without a notification keep
    // the pages of the last scan.
    report(*scheme, {{226}, {}, {}, {}});
    get(0, 0);
    EXPECT_EQ(translate(kData + 2)[0], 226u);
}

// One map sector: 127 listed bad blocks pass, the 128th fails the DUT,
// which gets nothing written to its control blocks.
TEST_F(RuxTest, MapLimitOf127) {
    bbmtest::Geometry g = geometry(2048, 64, 8);
    g.dev_blocks = g.img_blocks = 400;
    make77(g, kParts, 0, {2, 200, 200, 2});
    ASSERT_FALSE(scan({blocks(2, 127), blocks(2, 128), {}, {}}));
    expect_one_dut_failed(2, "Map table is too small for 128 blocks on DUT2 \n");
    std::vector<std::pair<u32, u32>> pairs;
    for (u32 i = 0; i < 127; ++i) pairs.push_back({2 + i, 204 + i});
    Bytes umap = map(pairs);
    rux_spare(umap);
    EXPECT_TRUE(equals(scheme->PcbPage(3, 0), umap)) << diff(scheme->PcbPage(3, 0), umap);
    const u32 data = 400 - 202;
    Page p = get(data + 2, 0);
    EXPECT_NE(p.data[0], nullptr);
    EXPECT_EQ(p.data[1], nullptr);
}

// 512-word pages on an 8-bit bus: whole pages with the small-page spare rows.
TEST_F(RuxTest, SmallPages8Bit) {
    make77(geometry(512, 16, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {4, 40, 230}}));
    const u32 d = 3;
    Bytes u = pcb("ULOCKPCH", 227);
    small_spare(u, 224 * 8);
    Bytes l = pcb("LOCKPCHD", 255);
    small_spare(l, 255 * 8);
    Bytes umap = map({{40, 228}});
    small_spare(umap, 224 * 8 + 2);
    Bytes lmap = map({{4, 253}});
    small_spare(lmap, -1);
    Bytes part = partition(3, kParts);  // no spare bytes
    const Bytes b = blank();
    expect_ctl_pages(d, {{2, 0, &u}, {2, 1, &u}, {2, 2, &b}, {2, 3, &b}, {2, 4, &umap}, {2, 7, &umap}, {3, 0, &b},
                         {4, 0, &l}, {4, 1, &l}, {4, 2, &part}, {4, 3, &part}, {4, 4, &lmap}, {4, 7, &lmap},
                         {5, 0, &b}});
}

// 512-word pages on a 16-bit bus: spare bytes 5 and 21 FE, the page with
// its first 512 bytes again at byte 512, byte-swapped unless the host keeps
// x16 byte order.
TEST_F(RuxTest, SmallPages16Bit) {
    for (bool keepOrder : {false, true}) {
        SCOPED_TRACE(keepOrder);
        host.set_option(OPTION_X16_BYTE_ORDER, keepOrder);
        make77(geometry(512, 16, 16));
        ASSERT_FALSE(scan({{41}, {}, {}, {}}));
        Bytes u = pcb("ULOCKPCH", 227);
        Bytes l = pcb("LOCKPCHD", 255);
        Bytes umap = map({{41, 228}});
        Bytes lmap = map({});
        Bytes part = partition(3, kParts);
        for (Bytes* p : {&u, &l, &umap, &lmap, &part}) {
            x16_spare(*p);
            if (!keepOrder) swap16(*p);
            std::memcpy(p->data() + 512, p->data(), 512);
        }
        const Bytes b = blank();
        const auto same = BadBlockMgr::DATA_MODE_SAME;
        expect_ctl_pages(0, {{2, 0, &u}, {2, 1, &b}, {2, 2, &umap}, {2, 3, &umap}, {2, 4, &b, same}, {4, 0, &l},
                             {4, 1, &part}, {4, 2, &lmap}, {4, 5, &b, same}, {3, 0, &b}});
        scheme->DeleteObj();
        scheme = nullptr;
    }
}

TEST_F(RuxTest, UnservedPageSizes) {
    struct Case {
        u32 words;
        const char* message;
    };
    for (const Case& c : {Case{256, "Under development."}, Case{4096, "Not defined spare area."}}) {
        SCOPED_TRACE(c.words);
        make77(geometry(c.words, 64, 8));
        std::optional<HostException> e = raised([&] { scan({{}, {}, {}, {}}); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, ERR_ALG_STATE);
        EXPECT_EQ(e->message, c.message);
        scheme->DeleteObj();
        scheme = nullptr;
    }
}

}  // namespace
