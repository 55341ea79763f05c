// Scheme "MTK Android Nand Writer 6516" (238): the skip rule plus a marker
// block on the device's last block, its pages carrying the re-mark text and,
// on the last page, each socket's bad block list.
#include "schemes/skip_map_fixture.h"

#include <algorithm>
#include <cstring>

namespace {

using maptest::BbmTest;
using maptest::bytes_at;
using maptest::expect_raise;
using maptest::Geometry;
using maptest::Image;
using maptest::page_data;
using maptest::phys_of;

const char* const kFile = "BBMgr_MTK_Android_NAND_6516";
constexpr u32 kMarker = 2008;  // logical block of the marker with 40 as maximum

// A marker page as the platform reads it: 0xFF, the text and its zero byte
// from byte 0, 0x00 at byte zero_at.
std::vector<uchar> marker_page(u32 bytes, u32 zero_at) {
    std::vector<uchar> p(bytes, 0xFF);
    const char text[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    std::memcpy(p.data(), text, sizeof text);
    p[zero_at] = 0x00;
    return p;
}

class Mtk6516 : public BbmTest {
protected:
    // A window over the marker block alone.
    Image marker_window(const Geometry& g = {}) {
        Image w(g, 1);
        w.info.beg_image_offset = kMarker * g.pages_per_block * w.page_bytes;
        return w;
    }
    Image img{Geometry{}, 2};
};

TEST_F(Mtk6516, OneBlockMoreThanTheSkipAndTheMarkerOnTheLastDeviceBlock) {
    host.set_block_enable(BLK_MAP_PROGRAM, kMarker, false);
    BadBlockMgr* s = build(238);
    EXPECT_EQ(s->NumBlocksProgGet(), 2009u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2009u);
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, kMarker));
    EXPECT_EQ(host.commits(), 1u);
    EXPECT_EQ(s->NeedBBMStyleErase(), 1);
    EXPECT_TRUE(console_has("BBMgr_MTK6516::Initialize"));

    // The marker goes to block 2047 on every socket, bad or not.
    report(*s, {{2047}, {3}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, kMarker), (std::vector<u32>(4, 2047)));
    EXPECT_EQ(phys_of(*s, 3), (std::vector<u32>{3, 4, 3, 3}));
    EXPECT_TRUE(console_has("MARK = RE-MARK BAD BLOCK MECHANISM IS ENABLED!!"));
    EXPECT_TRUE(console_has("m_bSetBBTable = 1"));
    s->DeleteObj();
    EXPECT_TRUE(console_has("BBMgr_MTK6516: dtor"));
}

// No data block may reach the marker's block: with 40 bad blocks below it the
// last data block would land there. That socket alone is failed and gets no
// block for it; the others keep theirs.
TEST_F(Mtk6516, DataBlocksStayBelowTheMarkerBlock) {
    BadBlockMgr* s = build(238);
    std::vector<u32> bad;
    for (u32 b = 100; b < 139; ++b) bad.push_back(b);
    report(*s, {{}, {}, bad});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(phys_of(*s, 2007)[2], 2046u);
    bad.push_back(139);
    report(*s, {{}, {}, bad});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 1 << 2);
    const std::string line = "Too many bad blocks on Skt2: no block for the image below the marker block";
    EXPECT_EQ(std::count(host.event_log().begin(), host.event_log().end(), line), 1);
    EXPECT_EQ(phys_of(*s, 2007), (std::vector<u32>{2007, 2007, 0xFFFFFFFFu, 2007}));
    EXPECT_EQ(phys_of(*s, 2006)[2], 2046u);
    Image last(Geometry{}, 1);
    last.info.beg_image_offset = 2007u * last.pages * last.page_bytes;
    const maptest::PageData d = page_data(*s, 2007, 0, last);
    EXPECT_NE(d.data[0], nullptr);
    EXPECT_EQ(d.data[2], nullptr);
    EXPECT_EQ(phys_of(*s, kMarker), (std::vector<u32>(4, 2047)));
    s->DeleteObj();
}

TEST_F(Mtk6516, MarkerPages) {
    BadBlockMgr* s = build(238);
    const std::vector<uchar> marker = marker_page(2112, 2096);
    const std::vector<uchar> blank(2112, 0xFF);
    for (u32 page = 0; page < 63; ++page) {
        const maptest::PageData d = page_data(*s, kMarker, page, img);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
        for (uchar* p : d.data) ASSERT_EQ(p, d.data[0]);
        const bool text = page == 0 || page == 1 || page == 60 || page == 62;
        EXPECT_EQ(bytes_at(d.data[0], 2112), text ? marker : blank) << "page " << page;
    }
    // Other blocks keep the image's pages.
    const maptest::PageData d = page_data(*s, 1, 63, img);
    EXPECT_EQ(d.data[2], img.page(1, 63));
    s->DeleteObj();
}

// Before the first scan the last page is the image's; after it every socket
// gets its list, 32-bit words most significant byte first, then zeros.
TEST_F(Mtk6516, LastMarkerPageCarriesEachSocketsList) {
    BadBlockMgr* s = build(238);
    Image w = marker_window();
    const maptest::PageData before = page_data(*s, kMarker, 63, w);
    EXPECT_EQ(before.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(before.data[0], w.page(0, 63));

    report(*s, {{17, 1022}, {}, {}, {0x123}});
    s->BadBlocksReadNotify();
    const maptest::PageData d = page_data(*s, kMarker, 63, w);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    std::vector<uchar> dut0(2112, 0), dut3(2112, 0);
    const uchar list0[] = {0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x03, 0xFE};
    std::memcpy(dut0.data(), list0, sizeof list0);
    dut3[2] = 0x01;
    dut3[3] = 0x23;
    EXPECT_EQ(bytes_at(d.data[0], 2112), dut0);
    EXPECT_EQ(bytes_at(d.data[1], 2112), std::vector<uchar>(2112, 0));
    EXPECT_EQ(bytes_at(d.data[2], 2112), std::vector<uchar>(2112, 0));
    EXPECT_EQ(bytes_at(d.data[3], 2112), dut3);
    EXPECT_NE(d.data[0], d.data[1]);
    EXPECT_NE(d.data[1], d.data[2]);
    // The host's image is never written.
    for (u32 p = 0; p < 64; ++p) ASSERT_EQ(w.page(0, p)[0], uchar((p * 7) % 251));
    s->DeleteObj();
}

TEST_F(Mtk6516, MarkPositionSetting) {
    struct Case {
        u32 position;
        u32 zero_at;
    };
    const Case cases[] = {{0x0FFFFFFF, 2096}, {0, 2048}, {24, 2096}, {5, 2058}, {31, 2110}};
    for (const Case& c : cases) {
        host.set_feature("BB: mark position", c.position);
        BadBlockMgr* s = build(238);
        const maptest::PageData d = page_data(*s, kMarker, 0, img);
        EXPECT_EQ(bytes_at(d.data[0], 2112), marker_page(2112, c.zero_at)) << c.position;
        s->DeleteObj();
    }
    // Past the page.
    host.set_feature("BB: mark position", 32);
    host.set_feature("Bad block handling type", 238);
    BadBlockMgr::BB_SCHEME_PARAMS p = params();
    BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 97, kFile, "Invalid setting for \"BB: mark position\"");
    s->DeleteObj();
}

// On a 16-bit bus the first 42 bytes go out swapped in pairs.
TEST_F(Mtk6516, SixteenBitBusSwapsTheText) {
    Geometry g;
    g.width_bits = 16;
    BadBlockMgr* s = build(238, g);
    const maptest::PageData d = page_data(*s, kMarker, 1, img);
    std::vector<uchar> want = marker_page(4224, 4144);
    for (u32 k = 0; k < 42; k += 2) std::swap(want[k], want[k + 1]);
    EXPECT_EQ(want[0], 'E');
    EXPECT_EQ(want[41], 0x00);
    EXPECT_EQ(bytes_at(d.data[0], 4224), want);
    s->DeleteObj();
}

TEST_F(Mtk6516, PageBuffersAreTakenOnceAndReturned) {
    BadBlockMgr* s = build(238);
    const std::size_t live = host.live_allocations();
    EXPECT_GT(live, 0u);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), live);
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);

    host.fail_alloc_on_call(1);
    host.set_feature("Bad block handling type", 238);
    BadBlockMgr::BB_SCHEME_PARAMS p = params();
    s = BadBlockMgr::Construct(&p, nullptr);
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 108, kFile, "No enough memory for marker block pages");
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
}

}  // namespace
