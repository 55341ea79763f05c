// "Skip BBT" (247): block 0 of every socket carries its logical-to-physical
// map, 16-bit big-endian entries, main area only; blocks from "Special
// partition end block" on are taken out of the programming selection.
#include "skip_variants_fixture.h"

#include <set>

namespace {

using namespace skiptest;

// Logical block k of a socket with these bad blocks: its (k + 1)-th good block.
u32 good_block(const std::set<u32>& bad, u32 k) {
    for (u32 b = 0, n = 0;; ++b)
        if (!bad.count(b) && n++ == k) return b;
}

// Page p of the map page of a socket: E entries per page from page 0 on,
// the entries from N - listed on blank, 0xFF in the spare area and beyond.
std::vector<uchar> map_page(const Geometry& g, const std::set<u32>& bad, u32 p) {
    const u32 mainBytes = g.page_words * g.width_bits / 8;
    const u32 pageBytes = (g.width_bits / 8) * (g.page_words + g.spare_words);
    const u32 n = g.dev_blocks - g.blk_bad_max, e = mainBytes / 2;
    std::vector<uchar> out(pageBytes, 0xFF);
    for (u32 k = 0; k < e; ++k) {
        const u32 entry = p * e + k;
        if (entry >= n - u32(bad.size())) break;
        const u32 v = good_block(bad, entry);
        out[2 * k] = uchar(v >> 8);
        out[2 * k + 1] = uchar(v & 0xFF);
    }
    return out;
}

class SkipBBTScheme : public BbmTest {
protected:
    Geometry small() {
        Geometry g;
        g.img_blocks = 4;
        return g;
    }
};

// 2048 blocks, at most 40 bad: N 2008, E 1024. Page 0 holds entries 0-1023,
// page 1 entries 1024 to 2007 - listed, pages 2 on are blank; a socket with
// bad block 1 maps 0, 2, 3, ...
TEST_F(SkipBBTScheme, BlockZeroCarriesEachSocketsMap) {
    const Geometry g = small();
    BadBlockMgr* s = build(247, g);
    const std::set<u32> bad[4] = {{}, {1}, {7, 300, 1500}, {2040, 2041}};
    report(*s, {{}, {1}, {7, 300, 1500}, {2040, 2041}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    Image img(g, 4);
    for (u32 p : {0u, 1u, 2u, 63u}) {
        PageData d = page_data(*s, 0, p, img);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(bytes_at(d.data[i], 2112), map_page(g, bad[i], p)) << i << "/" << p;
    }
    // Spot values the map must hold: DUT 1 entry 1 is block 2.
    PageData d = page_data(*s, 0, 0, img);
    EXPECT_EQ((std::vector<uchar>{d.data[1][0], d.data[1][1], d.data[1][2], d.data[1][3]}),
              (std::vector<uchar>{0x00, 0x00, 0x00, 0x02}));
    EXPECT_EQ(phys_of(*s, 1), (std::vector<u32>{1, 2, 1, 1}));

    // Other blocks keep the image.
    d = page_data(*s, 2, 5, img);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(d.data[3], img.page(2, 5));
    s->DeleteObj();
}

// A socket whose listed count reaches the entries of the last map page: the
// last page is blank and the blanked entries reach into the full page before.
TEST_F(SkipBBTScheme, ManyBadBlocksBlankTheMapsTail) {
    Geometry g;
    g.dev_blocks = 100;
    g.img_blocks = 2;
    g.blk_bad_max = 40;
    g.page_words = 64;
    g.spare_words = 16;
    // N 60, E 32, F 1, R 28; 30 listed blocks.
    std::set<u32> bad;
    for (u32 b = 50; b < 80; ++b) bad.insert(b);
    BadBlockMgr* s = build(247, g);
    report(*s, {std::vector<u32>(bad.begin(), bad.end()), {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    Image img(g, 2);
    PageData d0 = page_data(*s, 0, 0, img);
    std::vector<uchar> page0 = bytes_at(d0.data[0], 80);
    EXPECT_EQ(page0, map_page(g, bad, 0));
    EXPECT_EQ((std::vector<uchar>{page0[58], page0[59], page0[60]}), (std::vector<uchar>{0x00, 29, 0xFF}));
    PageData d1 = page_data(*s, 0, 1, img);
    EXPECT_EQ(bytes_at(d1.data[0], 80), std::vector<uchar>(80, 0xFF));
    EXPECT_EQ(bytes_at(d1.data[1], 80), map_page(g, {}, 1));
    s->DeleteObj();
}

// Without "Special partition end block" only block 0 is selected; with 1000,
// blocks 1000-2047 leave the programming selection; past the device it is
// refused. One commit per run.
TEST_F(SkipBBTScheme, PartitionEndAndSelection) {
    host.set_block_enable(BLK_MAP_PROGRAM, 0, false);
    host.set_block_enable(BLK_MAP_PROGRAM, 500, false);
    BadBlockMgr* s = build(247, small());
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 0));
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 500));
    for (u32 b : {1u, 999u, 1000u, 2047u}) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    EXPECT_EQ(host.commits(), 1u);

    host.set_feature("Special partition end block", 1000);
    s->Initialize();
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 999));
    for (u32 b : {1000u, 1500u, 2047u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    for (u32 b : {1000u, 2047u}) EXPECT_TRUE(host.block_enable(BLK_MAP_ERASE, b)) << b;
    EXPECT_EQ(host.commits(), 2u);

    for (u32 end : {2049u, 0x10000u + 100}) {
        host.set_feature("Special partition end block", end);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 85, "BBMgr_Skip_BBT",
                     "Invalid setting for \"Special partition end block\"");
    }
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 150));
    s->DeleteObj();
}

// The buffers are taken once, kept over later runs and returned at the end.
TEST_F(SkipBBTScheme, BuffersLiveAsLongAsTheScheme) {
    BadBlockMgr* s = build(247, small());
    EXPECT_EQ(host.live_allocations(), 8u);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), 8u);
    EXPECT_EQ(s->NumBlocksProgGet(), 4u);
    EXPECT_EQ(s->NumBlocksReadGet(), 4u);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_Skip: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);

    // A failed allocation is a set-up error; what was taken is returned.
    BadBlockMgr::BB_SCHEME_PARAMS p = params(small());
    s = BadBlockMgr::Construct(&p);
    host.fail_alloc_on_call(3);
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 95, "BBMgr_Skip_BBT", "No enough memory for block map");
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
}

}  // namespace
