// Scheme 166 "Skip HCC EFFS": skip bad blocks, with the last page of logical
// block 0 replaced per socket by a bad block page for the target's file
// system.
#include "schemes/skip_page_schemes_fixture.h"
#include "codec/bytes.h"

#include <numeric>

namespace {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using bbmtest::Geometry;
using skippagetest::Image;
using skippagetest::page_data;
using skippagetest::put_le16;
using skippagetest::put_le32;

constexpr u32 kId = 166;

// The check word as defined: register 1; per byte, bit 0 upward, shift
// right and XOR 0x84088000 when the register and the bit differ in parity.
u32 CheckWord(const uchar* p, std::size_t n) {
    u32 r = 1;
    for (std::size_t i = 0; i < n; ++i)
        for (int b = 0; b < 8; ++b) r = ((r ^ (p[i] >> b)) & 1) ? (r >> 1) ^ 0x84088000u : r >> 1;
    return r;
}

// The ECC word as defined: over the little-endian 32-bit words, the XOR of
// (k << 16) | (0xFFFF - k) for every set bit k = 32 w + i.
u32 EccWord(const uchar* p, std::size_t n) {
    u32 e = 0;
    for (u32 k = 0; k < n * 8; ++k) {
        const u32 w = k / 32, i = k % 32;
        if ((p[4 * w + i / 8] >> (i % 8)) & 1) e ^= (k << 16) | (0xFFFF - k);
    }
    return e;
}

// The page of a list, from the layout table; count: the listed count when
// the page holds only part of the list.
std::vector<uchar> ExpectedPage(const std::vector<u32>& list, u32 count = 0) {
    std::vector<uchar> p(2112, 0xFF);
    p[0] = 0x42, p[1] = 0x23, p[2] = 0x1A, p[3] = 0xBB;
    put_le16(p, 8, count ? count : u32(list.size()));
    for (std::size_t i = 0; i < list.size(); ++i) put_le16(p, 10 + 2 * i, list[i]);
    put_le32(p, 4, CheckWord(p.data() + 8, 2040));
    put_le32(p, 2052, EccWord(p.data(), 2048));
    p[2056] = 0x53, p[2057] = 0x74, p[2058] = 0x98, p[2059] = 0x78;
    return p;
}


class SkipHccEffs : public BbmTest {};

TEST_F(SkipHccEffs, Registered) { skippagetest::expect_registered(kId, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS"); }

TEST(SkipHccEffsReference, WordsOfTheDefinitions) {
    // Only bit 0 of byte 0 set: ECC word stored FF FF 00 00.
    std::vector<uchar> d(2048, 0);
    d[0] = 1;
    EXPECT_EQ(EccWord(d.data(), d.size()), 0x0000FFFFu);
    EXPECT_EQ(EccWord(std::vector<uchar>(2048, 0).data(), 2048), 0u);
}

// Each socket's page, byte for byte, from its own list; the socket that the
// base check fails (bad block 0) still gets its page.
TEST_F(SkipHccEffs, BadBlockPagePerSocket) {
    BadBlockMgr* s = build(kId);
    const std::vector<std::vector<u32>> lists = {{7, 300}, {}, {0}, {1, 2, 3, 2047}};
    host.clear_records();
    report(*s, lists);
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"Block 0 is bad on Skt2"});

    Image image(4);
    const skippagetest::PageOut out = page_data(*s, 0, 63, image);
    EXPECT_EQ(out.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 d = 0; d < 4; ++d) {
        ASSERT_NE(out.data[d], nullptr);
        EXPECT_EQ(std::vector<uchar>(out.data[d], out.data[d] + 2112), ExpectedPage(lists[d])) << "DUT " << d;
    }
    // Check and ECC words of two of the pages.
    EXPECT_EQ(codec::GetLe32(out.data[0] + 4), 0xBBDCA4B2u);
    EXPECT_EQ(codec::GetLe32(out.data[0] + 2052), 0x00180018u);
    EXPECT_EQ(codec::GetLe32(out.data[1] + 4), 0x81688C7Cu);
    EXPECT_EQ(codec::GetLe32(out.data[1] + 2052), 0x0026FFD9u);

    // Every other page comes from the image.
    for (auto [block, page] : {std::pair{0u, 62u}, {1u, 63u}, {1u, 0u}}) {
        const skippagetest::PageOut o = page_data(*s, block, page, image);
        EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_SAME);
        for (uchar* p : o.data) EXPECT_EQ(p, image.page(block, page));
    }

    // The next scan rebuilds the pages.
    report(*s, {{}, {9}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    const skippagetest::PageOut again = page_data(*s, 0, 63, image);
    EXPECT_EQ(std::vector<uchar>(again.data[0], again.data[0] + 2112), ExpectedPage({}));
    EXPECT_EQ(std::vector<uchar>(again.data[1], again.data[1] + 2112), ExpectedPage({9}));
    s->DeleteObj();
}

// The list area ends at byte 2047: a longer list gives the page the entries
// that fit, while its count field (and with it the check and ECC words)
// holds the listed count; the spare area is untouched by it.
TEST_F(SkipHccEffs, ListLongerThanThePage) {
    BadBlockMgr* s = build(kId, Geometry{2048, 2048, 64, 1100});
    std::vector<u32> many(1100);
    std::iota(many.begin(), many.end(), 1u);
    report(*s, {many, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    Image image(1);
    const skippagetest::PageOut out = page_data(*s, 0, 63, image);
    EXPECT_EQ(std::vector<uchar>(out.data[0], out.data[0] + 2112),
              ExpectedPage(std::vector<u32>(many.begin(), many.begin() + 1019), 1100));
    EXPECT_EQ(codec::GetLe16(out.data[0] + 8), 1100u);
    s->DeleteObj();
}

TEST_F(SkipHccEffs, LifeCycle) {
    // The layout is that of 2048-byte pages.
    host.set_feature("Bad block handling type", kId);
    BadBlockMgr::BB_SCHEME_PARAMS p = params(Geometry{2048, 2048, 32, 40, 512, 16});
    BadBlockMgr* small = BadBlockMgr::Construct(&p, nullptr);
    expect_raise([&] { small->Initialize(); }, ERR_ALG_SETUP, 90, "BBMgr_Skip_HCC_EFFS", "Page Size is not supported");
    small->DeleteObj();

    // A second Initialize keeps the pages; destruction returns them.
    BadBlockMgr* s = build(kId);
    const std::size_t taken = host.live_allocations();
    EXPECT_EQ(taken, 4u);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), taken);
    // Before any scan the page is erased.
    Image image(1);
    const skippagetest::PageOut out = page_data(*s, 0, 63, image);
    EXPECT_EQ(std::vector<uchar>(out.data[2], out.data[2] + 2112), std::vector<uchar>(2112, 0xFF));
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_Skip_HCC_EFFS: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

}  // namespace
