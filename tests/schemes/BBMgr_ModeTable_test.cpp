// The Vornadel Mode4 (53) and Mode5 (72) table-page skip schemes: the image
// one block in, the table block on the first good block, the table page of
// each socket byte for byte, the offset, and the block maps.
#include "skip_variants_fixture.h"

namespace {

using namespace skiptest;

constexpr u32 kPageBytes = 2112;

// The table page as the platforms define it: signature, 0x00, FF FF, the
// count, zero bytes, 16-bit little-endian entries, 0xFF to the page end.
std::vector<uchar> mode4_page(const std::vector<u32>& bad) {
    std::vector<uchar> p(kPageBytes, 0xFF);
    const std::string sig = "NAND128MMODE4";
    std::copy(sig.begin(), sig.end(), p.begin());
    p[13] = 0x00;
    p[16] = uchar(bad.size() + 1);
    p[17] = 0x00;
    p[18] = 0x00;
    for (std::size_t k = 0; k < bad.size(); ++k) {
        p[19 + 2 * k] = uchar(bad[k] & 0xFF);
        p[20 + 2 * k] = uchar(bad[k] >> 8);
    }
    return p;
}
std::vector<uchar> mode5_page(const std::vector<u32>& bad) {
    std::vector<uchar> p(kPageBytes, 0xFF);
    const std::string sig = "NAND002GMODE5";
    std::copy(sig.begin(), sig.end(), p.begin());
    p[13] = 0x00;
    p[16] = uchar((bad.size() + 1) & 0xFF);
    p[17] = uchar((bad.size() + 1) >> 8);
    p[18] = 0x00;
    p[19] = 0x00;
    for (std::size_t k = 0; k < bad.size(); ++k) {
        p[20 + 2 * k] = uchar(bad[k] & 0xFF);
        p[21 + 2 * k] = uchar(bad[k] >> 8);
    }
    return p;
}

struct Variant {
    u32 id;
    const char* file;
    std::vector<uchar> (*page)(const std::vector<u32>&);
    u16 range_line;
    u16 setup_line;
    const char* dtor;
};
const Variant kVariants[] = {
    {53, "BBMgr_MODE4", mode4_page, 132, 110, "BBMgr_MODE4: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    {72, "BBMgr_MODE5", mode5_page, 189, 167, "BBMgr_MODE5: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
};

class ModeTableScheme : public SkipSchemeTest {
protected:
    Geometry g100() {
        Geometry g;
        g.img_blocks = 100;
        return g;
    }
};

// No offset, 100 image blocks: image blocks 0-99 on physical 1-100, the
// extra logical block 100 on physical 0, carrying the table on every page.
TEST_F(ModeTableScheme, TableBlockGoesFirstAndTheImageOneBlockIn) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.file);
        BadBlockMgr* s = build(v.id, g100());
        report(*s, {});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(s->NumBlocksReadGet(), 100u);
        EXPECT_EQ(s->NumBlocksProgGet(), 101u);
        for (u32 k = 0; k < 100; ++k) EXPECT_EQ(phys_of(*s, k), std::vector<u32>(4, k + 1)) << k;
        EXPECT_EQ(phys_of(*s, 100), std::vector<u32>(4, 0));

        Image img(Geometry{}, 100);
        for (u32 p : {0u, 1u, 63u}) {
            PageData d = page_data(*s, 100, p, img);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            for (u32 i = 0; i < 4; ++i) EXPECT_EQ(bytes_at(d.data[i], kPageBytes), v.page({})) << i << "/" << p;
        }
        PageData d = page_data(*s, 7, 3, img);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
        EXPECT_EQ(d.data[2], img.page(7, 3));
        s->DeleteObj();
    }
}

// Bad blocks 1 and 5 on DUT 0: the table on block 0, image block 0 on block 2
// of DUT 0 and block 1 elsewhere; DUT 0's table lists both, the others none.
TEST_F(ModeTableScheme, EachSocketsTableListsItsBadBlocks) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.file);
        BadBlockMgr* s = build(v.id, g100());
        report(*s, {{1, 5}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(phys_of(*s, 100), std::vector<u32>(4, 0));
        EXPECT_EQ(phys_of(*s, 0), (std::vector<u32>{2, 1, 1, 1}));
        EXPECT_EQ(phys_of(*s, 3), (std::vector<u32>{6, 4, 4, 4}));
        Image img(Geometry{}, 100);
        PageData d = page_data(*s, 100, 0, img);
        EXPECT_EQ(bytes_at(d.data[0], kPageBytes), v.page({1, 5}));
        for (u32 i = 1; i < 4; ++i) EXPECT_EQ(bytes_at(d.data[i], kPageBytes), v.page({})) << i;

        // The next power-up rebuilds the tables from the new lists.
        report(*s, {{}, {}, {700}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        d = page_data(*s, 100, 0, img);
        EXPECT_EQ(bytes_at(d.data[0], kPageBytes), v.page({}));
        EXPECT_EQ(bytes_at(d.data[2], kPageBytes), v.page({700}));
        s->DeleteObj();
    }
}

// 300 listed blocks: Mode4's 8-bit count holds 301 as 45, Mode5's 16-bit
// count as 0x012D.
TEST_F(ModeTableScheme, CountWidthOfEachPlatform) {
    Geometry g = g100();
    g.blk_bad_max = 300;
    std::vector<u32> bad;
    for (u32 b = 0; b < 300; ++b) bad.push_back(1000 + b);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.file);
        BadBlockMgr* s = build(v.id, g);
        report(*s, {{}, bad, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        Image img(Geometry{}, 100);
        PageData d = page_data(*s, 100, 5, img);
        const std::vector<uchar> page = bytes_at(d.data[1], kPageBytes);
        EXPECT_EQ(page, v.page(bad));
        if (v.id == 53) {
            EXPECT_EQ(page[16], 45);
        } else {
            EXPECT_EQ((std::vector<uchar>{page[16], page[17]}), (std::vector<uchar>{0x2D, 0x01}));
        }
        s->DeleteObj();
    }
}

// With an offset there is no table block: the image starts one block after
// it and both counts are L = min(image, device - offset - maximum).
TEST_F(ModeTableScheme, OffsetMovesTheImageAndDropsTheTable) {
    host.set_feature("device blocks offset", 3);
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.file);
        BadBlockMgr* s = build(v.id);
        EXPECT_EQ(s->NumBlocksReadGet(), 2048u - 3 - 40);
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u - 3 - 40);
        s->DeleteObj();

        s = build(v.id, g100());
        report(*s, {{2, 4}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(s->NumBlocksReadGet(), 100u);
        EXPECT_EQ(s->NumBlocksProgGet(), 100u);
        EXPECT_EQ(phys_of(*s, 0), (std::vector<u32>{6, 4, 4, 4}));
        Image img(Geometry{}, 100);
        PageData d = page_data(*s, 99, 0, img);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
        EXPECT_EQ(d.data[0], img.page(99, 0));
        s->DeleteObj();
    }
}

// Blocks and pages outside the scheme's range, and an offset that leaves no
// block for the image, are refused with the scheme's lines.
TEST_F(ModeTableScheme, RangeAndSetupErrors) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.file);
        host.clear_feature("device blocks offset");
        BadBlockMgr* s = build(v.id, g100());
        report(*s, {});
        s->BadBlocksReadNotify();
        Image img(Geometry{}, 100);
        expect_raise([&] { page_data(*s, 101, 0, img); }, ERR_RANGE, v.range_line, v.file, nullptr);
        expect_raise([&] { page_data(*s, 100, 64, img); }, ERR_RANGE, v.range_line, v.file, nullptr);
        expect_raise([&] { page_data(*s, 5, 64, img); }, ERR_RANGE, v.range_line, v.file, nullptr);
        for (u32 offset : {2008u, 5000u, 0xFFFFFFF0u}) {
            host.set_feature("device blocks offset", offset);
            expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, v.setup_line, v.file,
                         "Invalid setting for \"device blocks offset\"");
        }
        host.set_feature("device blocks offset", 2007);
        s->Initialize();
        EXPECT_EQ(s->NumBlocksProgGet(), 1u);
        s->DeleteObj();

        // The page must hold the entries of the most bad blocks a socket
        // may list: 1045 fit both layouts, 1046 neither.
        host.clear_feature("device blocks offset");
        Geometry g = g100();
        g.blk_bad_max = 1045;
        s = build(v.id, g);
        s->DeleteObj();
        g.blk_bad_max = 1046;
        expect_init_raise(v.id, g, ERR_ALG_SETUP, v.setup_line, v.file, "Bad block table does not fit in a page");
    }
}

// A socket the base checks fail with the host stopping: the result is true
// and the tables are left as they were.
TEST_F(ModeTableScheme, RefusedSocketLeavesTheTablesAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.file);
        host.set_dut_fail_answer(true);
        BadBlockMgr* s = build(v.id, g100());
        report(*s, {{}, {9}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        host.set_dut_fail_answer(false);
        report(*s, {{}, {0, 9, 12}, {}, {}});
        EXPECT_TRUE(s->BadBlocksReadNotify());
        Image img(Geometry{}, 100);
        PageData d = page_data(*s, 100, 0, img);
        EXPECT_EQ(bytes_at(d.data[1], kPageBytes), v.page({9}));
        s->DeleteObj();
    }
}

// Mode5 selects the table block for erase and programming at every run;
// Mode4 leaves the host's maps alone. Buffers are taken once and returned.
TEST_F(ModeTableScheme, BlockMapsAndLifetime) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.file);
        for (u32 map : {BLK_MAP_ERASE, BLK_MAP_PROGRAM}) host.set_block_enable(map, 100, false);
        const u32 commits = host.commits();
        BadBlockMgr* s = build(v.id, g100());
        const bool selects = v.id == 72;
        EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, 100), selects);
        EXPECT_EQ(host.block_enable(BLK_MAP_ERASE, 100), selects);
        EXPECT_EQ(host.commits(), commits + (selects ? 1 : 0));
        EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 99));

        const std::size_t live = host.live_allocations();
        EXPECT_EQ(live, 4u);
        s->Initialize();
        EXPECT_EQ(host.live_allocations(), live);
        sim::console::clear();
        s->DeleteObj();
        EXPECT_EQ(sim::console::text(), v.dtor);
        EXPECT_EQ(host.live_allocations(), 0u);
        EXPECT_EQ(host.bad_frees(), 0u);
    }
}

}  // namespace
