// Scheme "MTK QPN/JX4/VB8 Style" (178): code-area placements of the three
// formats, the FMD 4 regions and the FMD 5 region maps, and the set-up checks.
#include "schemes/skip_map_fixture.h"

#include <string>

namespace {

using maptest::BbmTest;
using maptest::expect_raise;
using maptest::Geometry;
using maptest::phys_of;

constexpr u32 kNone = 0xFFFFFFFF;
constexpr u32 kPage = 2112;

struct Part {
    u32 start, size, attribute, max;
};

class MtkQpn : public BbmTest {
protected:
    MtkQpn() { geo.pages_per_block = 4; }
    void set_parts(const std::vector<Part>& parts) {
        host.set_feature("Max Partitions", u32(parts.size()));
        for (u32 i = 0; i < parts.size(); ++i) {
            const std::string b = "MTK Partition " + std::to_string(i + 1) + " ";
            host.set_feature(b + "Start", parts[i].start);
            host.set_feature(b + "Size", parts[i].size);
            host.set_feature(b + "Attribute", parts[i].attribute);
            host.set_feature(b + "Max Blks", parts[i].max);
        }
    }
    // An image of blocks of this geometry, all 0xA5 but the words put in.
    void image(u32 blocks, const std::vector<std::pair<u32, u32>>& le32At) {
        std::vector<u8> img(std::size_t(blocks) * geo.pages_per_block * kPage, 0xA5);
        for (auto [at, v] : le32At)
            for (u32 i = 0; i < 4; ++i) img[at + i] = u8(v >> (8 * i));
        host.set_image(std::move(img));
    }
    std::vector<std::vector<u32>> map_of(BadBlockMgr& s, u32 from, u32 to) {
        std::vector<std::vector<u32>> m;
        for (u32 l = from; l < to; ++l) m.push_back(phys_of(s, l));
        return m;
    }
    Geometry geo;
};

// Format 3, FMD 4: code blocks by skip placement past the header block; FS
// blocks placed by the image's capacity values into regions of 256 blocks
// from the physical FS start, each region headed by its first good block.
TEST_F(MtkQpn, Format3Fmd4RegionsAndPatternBlocks) {
    set_parts({{1, 3, 1, 0}, {4, 4, 0, 0}});
    host.set_feature("Feature set", 3);
    host.set_feature("Map Table Offset", kPage);
    host.set_feature("FielSystem Start Block", 8);
    host.set_feature("FielSystem Start Physical Block", 16);
    host.set_feature("FileSystem Physical number of Blocks", 512);
    // Three FS blocks; the third (230) fits region 0 unless it lost 20 blocks.
    image(1, {{kPage, 3}, {kPage + 4, 0}, {kPage + 8, 1}, {kPage + 12, 230}});
    BadBlockMgr* s = build(178, geo);
    std::vector<u32> region0Bad;
    for (u32 b = 16; b < 36; ++b) region0Bad.push_back(b);
    report(*s, {{}, {2, 17}, region0Bad});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());

    using V = std::vector<u32>;
    EXPECT_EQ(map_of(*s, 1, 8), (std::vector<V>{{0, 0, 0, 0},
                                                {1, 1, 1, 1},
                                                {2, 3, 2, 2},
                                                {3, 4, 3, 3},
                                                {4, 5, 4, 4},
                                                {5, 6, 5, 5},
                                                {6, 7, 6, 6}}));
    // FS blocks 8 to 10, pattern blocks 11 and 12.
    EXPECT_EQ(map_of(*s, 8, 13), (std::vector<V>{{17, 18, 37, 17},
                                                 {18, 19, 38, 18},
                                                 {19, 20, 273, 19},
                                                 {16, 16, 36, 16},
                                                 {272, 272, 272, 272}}));
    // The header block and everything past the pattern blocks stay unprogrammed.
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 0));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 1));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 12));
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 13));
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 2047));
    s->DeleteObj();
}

// A socket with more bad blocks in the FS area than the regions can spare is
// failed; the others are still mapped on the next scan.
TEST_F(MtkQpn, TooManyBadBlocksInFsAreaFailsTheSocket) {
    set_parts({{1, 3, 0, 0}});
    host.set_feature("Feature set", 2);
    host.set_feature("Map Table Offset", kPage);
    host.set_feature("FielSystem Start Block", 4);
    host.set_feature("FielSystem Start Physical Block", 8);
    host.set_feature("FileSystem Physical number of Blocks", 256);
    image(1, {{kPage, 240}});  // 244 - 240: four bad blocks allowed
    std::vector<u8> img = host.image();
    for (u32 k = 0; k < 240; ++k)
        for (u32 i = 0; i < 4; ++i) img[kPage + 4 + 4 * k + i] = u8(k >> (8 * i));
    host.set_image(img);
    BadBlockMgr* s = build(178, geo);
    report(*s, {{}, {}, {9, 10, 11, 12, 13}, {9, 10, 11, 12}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 1u << 2);
    EXPECT_EQ(host.event_log().back(), "Found too many bad blocks in FS area: 5, on DUT2, max allowed is 4 \n");
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

// Format 2: a partition with 8 reserved blocks starting at physical 0x33 puts
// the next one at 0x3B whatever the bad blocks inside the extent; one that
// outgrows its extent fails the socket.
TEST_F(MtkQpn, Format2ReservedExtents) {
    set_parts({{0, 0x30, 0, 0}, {0x30, 3, 0, 0}, {0x33, 3, 0, 8}, {0x36, 2, 0, 0}});
    host.set_feature("Feature set", 2);
    BadBlockMgr* s = build(178, geo);
    std::vector<u32> full;
    for (u32 b = 0x34; b < 0x3B; ++b) full.push_back(b);
    report(*s, {{}, {0x34}, {0x10}, full});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    using V = std::vector<u32>;
    EXPECT_EQ(map_of(*s, 0x32, 0x38), (std::vector<V>{{0x32, 0x32, 0x33, 0x32},
                                                      {0x33, 0x33, 0x34, 0x33},
                                                      {0x34, 0x35, 0x35, 0x3B},
                                                      {0x35, 0x36, 0x36, 0x3C},
                                                      {0x3B, 0x3B, 0x3C, 2047},
                                                      {0x3C, 0x3C, 0x3D, 2047}}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 1u << 3);
    EXPECT_EQ(host.event_log().back(), "Partition 3 exceeds its reserved blocks, on DUT1 \n");
    s->DeleteObj();
}

// Format 1 leaves five good blocks free before partition 3.
TEST_F(MtkQpn, Format1LeavesFiveBlocksBeforePartition3) {
    set_parts({{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {4, 2, 0x10, 0}});
    host.set_feature("Feature set", 1);
    BadBlockMgr* s = build(178, geo);
    report(*s, {{}, {5}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 3), (std::vector<u32>{2, 2, 2, 2}));
    EXPECT_EQ(phys_of(*s, 4), (std::vector<u32>{8, 9, 8, 8}));
    EXPECT_EQ(phys_of(*s, 5), (std::vector<u32>{9, 10, 9, 9}));
    s->DeleteObj();
}

// FMD 5, format 1: code partitions through the block table, one region whose
// bad data blocks take good reserve blocks of their own group, the mapping-
// table block on the last good group-0 entry.
TEST_F(MtkQpn, Fmd5RegionWithGroupReserves) {
    set_parts({{1, 2, 0, 0}, {3, 2, 0, 0}, {5, 6, 0x04, 0}});
    host.set_feature("Feature set", 1);
    host.set_feature("FMD Version", 0x500);
    host.set_feature("Map Table Offset", kPage);
    std::vector<std::pair<u32, u32>> words;
    for (u32 r = 0; r < 16; ++r) words.push_back({kPage + 4 + 4 * r, r});  // identity block table
    const u32 hdr = 5 * 4 * kPage;
    const u32 header[8] = {1, 2, 10, 4, 0, 6, 0, 64};
    for (u32 w = 0; w < 8; ++w) words.push_back({hdr + 4 * w, header[w]});
    const u32 entries[10] = {100 << 8, 101 << 8 | 1, 102 << 8, 103 << 8 | 1, 0, 0,
                             110 << 8, 111 << 8 | 1, 112 << 8, 113 << 8 | 1};
    for (u32 j = 0; j < 10; ++j) words.push_back({hdr + 48 + 4 * j, entries[j]});
    image(6, words);
    BadBlockMgr* s = build(178, geo);
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 5));  // the region's leading block
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 6));   // its mapping-table block
    report(*s, {{}, {1, 101, 111}, {100, 110, 112}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    using V = std::vector<u32>;
    EXPECT_EQ(map_of(*s, 1, 11), (std::vector<V>{{0, 0, 0, 0},
                                                 {1, 2, 1, 1},
                                                 {2, 3, 2, 2},
                                                 {3, 4, 3, 3},
                                                 {2047, 2047, 2047, 2047},  // the leading block: not programmed
                                                 {112, 112, 2047, 112},
                                                 {100, 100, 2047, 100},
                                                 {101, 113, 2047, 101},
                                                 {102, 102, 2047, 102},
                                                 {103, 103, 2047, 103}}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 1u << 2);
    EXPECT_EQ(host.event_log().back(), "Found too many bad blocks on DUT2, Can not allocate FS remap block \n");
    s->DeleteObj();
}

// Set-up errors, raised with the scheme's file name.
TEST_F(MtkQpn, SetupErrors) {
    struct Case {
        std::vector<Part> parts;
        u32 feature, fmd;
        u16 line;
        const char* message;
    };
    const Case cases[] = {
        {{}, 3, 0, 410, "Image Error: Number of Partitions set to 0."},
        {{{1, 2, 0, 0}, {2048, 1, 0, 0}}, 3, 0, 431, "Partition Address exceeds device size."},
        {{{1, 2, 0x10, 0}, {3, 1, 0, 0}}, 1, 0x500, 520, "U-Image is not the last code image"},
        {{{1, 2, 0, 0}, {3, 1, 0x04, 0}}, 1, 0, 458, "Format 3 does not use FMD4x \n"},
        {{{1, 2, 0, 0}}, 0, 0, 402, "Feature set: format must be 1, 2 or 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        host.set_feature("Max Partitions", 0);
        set_parts(c.parts);
        host.set_feature("Feature set", c.feature);
        host.set_feature("FMD Version", c.fmd);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(geo);
        host.set_feature("Bad block handling type", 178);
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(s, nullptr);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, "BBMgr_MTK_QPN", c.message);
        s->DeleteObj();
    }
}

// A second Initialize takes its tables anew; the destructor returns them.
TEST_F(MtkQpn, SecondInitializeAndRelease) {
    set_parts({{1, 3, 0, 0}, {4, 2, 0, 0}});
    host.set_feature("Feature set", 3);
    const std::size_t before = host.live_allocations();
    BadBlockMgr* s = build(178, geo);
    s->Initialize();
    report(*s, {{}, {1}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 2), (std::vector<u32>{1, 2, 1, 1}));
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), before);
    EXPECT_EQ(host.bad_frees(), 0u);
}

}  // namespace
