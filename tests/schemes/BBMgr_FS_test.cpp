// Scheme "File System style" (id 11): reserve replacements and the map table
// in block 0 page 0.

#include "skip_boot_fixture.h"

#include <cstring>

namespace {

using namespace boottest;
using bbmtest::expect_raise;

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kRaw = 2112;
constexpr u32 kRbaStart = 2048 - 40;

class FsMapTest : public SkipBootTest {
protected:
    BadBlockMgr* make(const Geometry& g = {}) {
        BadBlockMgr* s = build(11, g);
        return s;
    }
    // Block 0 page 0 as the Part lays it out: the image's first 8 bytes, the
    // pairs (low byte first unless highFirst), 0xFF to the end.
    static std::vector<u8> expected_page0(const uchar* image, const std::vector<std::pair<u32, u32>>& pairs,
                                          bool highFirst = false) {
        std::vector<u8> p(kRaw, 0xFF);
        std::memcpy(p.data(), image, 8);
        auto put = [&](u32 at, u32 v) {
            p[at + (highFirst ? 1 : 0)] = u8(v);
            p[at + (highFirst ? 0 : 1)] = u8(v >> 8);
        };
        for (std::size_t j = 0; j < pairs.size(); ++j) {
            put(u32(8 + 4 * j), pairs[j].first);
            put(u32(10 + 4 * j), pairs[j].second);
        }
        return p;
    }
};

TEST_F(FsMapTest, ReplacementsStepOverBadReserveBlocksAndFillTheMap) {
    SchemeRef s(make());
    TestImage image(Geometry{}, 0, 1, 0x00);
    for (u32 k = 0; k < kRaw; ++k) image.page(0, 0)[k] = u8(k * 3 + 1);
    report(*s, {{5, 9}, {7, kRbaStart, kRbaStart + 1}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());

    // DUT1: entry 0 meets the bad reserve blocks 2008 and 2009, so it takes
    // 2010; entry 1 (2008) then 2011, entry 2 (2009) 2012.
    EXPECT_EQ(translate(*s, 5), (std::vector<u32>{kRbaStart, 5, 5, 5}));
    EXPECT_EQ(translate(*s, 9), (std::vector<u32>{kRbaStart + 1, 9, 9, 9}));
    EXPECT_EQ(translate(*s, 7), (std::vector<u32>{7, kRbaStart + 2, 7, 7}));
    EXPECT_EQ(translate(*s, 100), (std::vector<u32>{100, 100, 100, 100}));
    EXPECT_EQ(s->NumBlocksProgGet(), kRbaStart);

    PageData d = page_data(*s, 0, 0, image);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    const std::vector<std::vector<u8>> want = {
        expected_page0(image.page(0, 0), {{5, 2008}, {9, 2009}}),
        expected_page0(image.page(0, 0), {{7, 2010}, {2008, 2011}, {2009, 2012}}),
        expected_page0(image.page(0, 0), {}),
        expected_page0(image.page(0, 0), {}),
    };
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(page_diff(d.data[i], want[i].data(), kRaw), "") << "DUT" << i;
    // Other pages are the image's, one buffer for all.
    d = page_data(*s, 0, 1, image);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(d.data[0], image.page(0, 1));
}

TEST_F(FsMapTest, ReserveLimits) {
    // Exactly m_blk_bad_max bad blocks fit; one more fails the socket and it
    // keeps an empty map.
    for (u32 count : {40u, 41u}) {
        host.clear_records();
        SchemeRef s(make());
        std::vector<u32> bad;
        for (u32 b = 0; b < count; ++b) bad.push_back(100 + 2 * b);
        report(*s, {{}, bad, {}, {}});
        s->BadBlocksReadNotify();
        TestImage image(Geometry{}, 0, 1);
        PageData d = page_data(*s, 0, 0, image);
        const bool fails = count > 40;
        const std::string line = "Reserved block array too small, too many bad blocks, need:41 blocks on DUT2 \n";
        EXPECT_EQ(std::count(host.event_log().begin(), host.event_log().end(), line), fails ? 1 : 0);
        EXPECT_EQ(d.data[1][8] == 0xFF, fails) << count;
        EXPECT_EQ(translate(*s, 100)[1], fails ? kNone : kRbaStart) << count;
    }
}

TEST_F(FsMapTest, BadReserveBlocksThatExhaustTheReserveFailTheSocket) {
    SchemeRef s(make());
    std::vector<u32> bad;
    for (u32 b = 0; b < 38; ++b) bad.push_back(10 + b);
    bad.push_back(2046);
    bad.push_back(2047);
    report(*s, {bad, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_FALSE(host.dut_fails().empty());
    EXPECT_EQ(host.dut_fails().back().mask, 1);
    // No replacement lies past the device: the socket gets nothing.
    EXPECT_EQ(translate(*s, 10)[0], kNone);
    TestImage image(Geometry{}, 10, 1);
    EXPECT_EQ(page_data(*s, 10, 0, image).data[0], nullptr);
}

TEST_F(FsMapTest, BadBlock0FailsTheSocketButKeepsItsMap) {
    SchemeRef s(make());
    report(*s, {{0, 3}, {}, {}, {}});
    s->BadBlocksReadNotify();
    const auto& fails = host.dut_fails();
    ASSERT_FALSE(fails.empty());
    EXPECT_EQ(fails.back().mask, 1);
    EXPECT_EQ(fails.back().data, 0);
    EXPECT_NE(std::find(host.event_log().begin(), host.event_log().end(), "Block 0 for map table is bad on DUT1."),
              host.event_log().end());
    TestImage image(Geometry{}, 0, 1);
    const std::vector<u8> want = expected_page0(image.page(0, 0), {{0, 2008}, {3, 2009}});
    EXPECT_EQ(page_diff(page_data(*s, 0, 0, image).data[0], want.data(), kRaw), "");
}

TEST_F(FsMapTest, SixteenBitBusByteOrderFollowsOptionFlag8) {
    const Geometry g{2048, 2048, 64, 40, 1024, 32, 16};
    for (bool flag : {false, true}) {
        host.set_option(OPTION_X16_BYTE_ORDER, flag);
        SchemeRef s(make(g));
        report(*s, {{300}, {}, {}, {}});
        s->BadBlocksReadNotify();
        TestImage image(g, 0, 1);
        const std::vector<u8> want = expected_page0(image.page(0, 0), {{300, 2008}}, !flag);
        EXPECT_EQ(page_diff(page_data(*s, 0, 0, image).data[0], want.data(), kRaw), "") << flag;
    }
}

TEST_F(FsMapTest, SetupErrors) {
    struct Case {
        Geometry g;
        u16 line;
        const char* message;
    };
    const Case cases[] = {
        {{2048, 2049, 64, 40, 2048, 64, 8}, 141, "Image blks exceed device blks"},
        {{2048, 2048, 64, 2049, 2048, 64, 8}, 147, "RBA area exceeds device size."},
        {{2048, 2048, 64, 2048, 2048, 64, 8}, 150, "UBA start block is in RBA area."},
        {{2048, 2048, 64, 600, 2048, 64, 8}, 153, "FS map table cannot hold the reserved block area."},
    };
    for (const Case& c : cases) {
        host.set_feature("Bad block handling type", 11);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(c.g);
        SchemeRef s(BadBlockMgr::Construct(&p, nullptr));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, "BBMgr_FS", c.message);
    }
}

}  // namespace
