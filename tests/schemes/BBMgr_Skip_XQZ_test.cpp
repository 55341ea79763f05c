// Scheme 269 "Skip XQZ": skip bad blocks, and in up to eight update areas
// every page that is not blank gets a 21-byte BCH code per 1056-byte sector.
#include "schemes/skip_page_schemes_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

namespace {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using bbmtest::Geometry;
using skippagetest::Image;
using skippagetest::page_data;

constexpr u32 kId = 269;
constexpr u32 kW = 2048;       // main-area words of a page
constexpr u32 kBlockW = kW * 64;
const char* const kFile = "BBMgr_Skip_XQZ";

// The generator of the code from its definition: the product of (x + a^r)
// over the cyclotomic cosets of 1, 3, ..., 23 in GF(2^14) with
// x^14 + x^10 + x^6 + x + 1; binary coefficients, x^0 first.
std::vector<u8> Generator() {
    const BinaryGaloisField f(14, 0x4443);
    const u32 order = f.Order();
    std::set<u32> roots;
    for (u32 i = 1; i <= 23; i += 2)
        for (u32 r = i; roots.insert(r).second; r = (2 * r) % order) {
        }
    std::vector<u32> g = {1};
    for (u32 r : roots) {
        std::vector<u32> next(g.size() + 1, 0);
        const u32 a = f.AlphaFromIndex(r);
        for (std::size_t k = 0; k < g.size(); ++k) {
            next[k + 1] ^= g[k];
            next[k] ^= f.Multiply(g[k], a);
        }
        g = next;
    }
    std::vector<u8> bits;
    for (u32 c : g) bits.push_back(u8(c));
    return bits;
}

// The code of a sector by long division: the 1024 data bytes and spare
// bytes 0-8, each from bit 0 up; the remainder highest degree first, each
// byte filled from bit 0 up.
std::vector<uchar> ReferenceCode(const uchar* data, const uchar* spare9) {
    static const std::vector<u8> g = Generator();
    const std::size_t r = g.size() - 1;
    std::vector<u8> word;
    auto take = [&](const uchar* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            for (int b = 0; b < 8; ++b) word.push_back(u8((p[i] >> b) & 1));
    };
    take(data, 1024);
    take(spare9, 9);
    const std::size_t bits = word.size();
    word.resize(bits + r, 0);
    for (std::size_t i = 0; i < bits; ++i)
        if (word[i])
            for (std::size_t j = 0; j <= r; ++j) word[i + j] ^= g[r - j];
    std::vector<uchar> code(21, 0);
    for (std::size_t k = 0; k < r; ++k) code[k / 8] |= uchar(word[bits + k] << (k % 8));
    return code;
}

// The page with its sectors recomputed, from the layout.
std::vector<uchar> ExpectedPage(const uchar* image) {
    std::vector<uchar> p(image, image + 2112);
    for (std::size_t s = 0; s < 2; ++s) {
        uchar* sector = &p[1056 * s];
        std::fill(sector + 1024, sector + 1056, uchar(0xFF));
        const std::vector<uchar> code = ReferenceCode(sector, sector + 1024);
        std::copy(code.begin(), code.end(), sector + 1024 + 9);
    }
    return p;
}

std::vector<uchar> Hex(const char* text) {
    std::vector<uchar> v;
    for (std::size_t i = 0; i + 1 < std::strlen(text); i += 3)
        v.push_back(uchar(std::stoul(std::string(text + i, 2), nullptr, 16)));
    return v;
}

class SkipXqz : public BbmTest {
protected:
    // Area n (1 to 8) from Start and Size in words; the others off.
    void areas(const std::vector<std::pair<u32, u32>>& on) {
        for (u32 n = 0; n < 8; ++n) {
            const auto a = n < on.size() ? on[n] : std::pair<u32, u32>{0xFFFFFFFFu, 0};
            char name[32];
            std::snprintf(name, sizeof name, "XQZ Partition %u Start", n + 1);
            host.set_feature(name, a.first);
            std::snprintf(name, sizeof name, "XQZ Partition %u Size", n + 1);
            host.set_feature(name, a.second);
        }
    }
    // True when the page is handed out recomputed (one work page for all
    // sockets), false when it is the image's page.
    bool recomputed(BadBlockMgr& s, Image& image, u32 block, u32 page) {
        const skippagetest::PageOut o = page_data(s, block, page, image);
        EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_SAME);
        for (uchar* d : o.data) EXPECT_EQ(d, o.data[0]);
        return o.data[0] != image.page(block, page);
    }
};

TEST_F(SkipXqz, Registered) { skippagetest::expect_registered(kId, "Skip XQZ", kFile); }

TEST(SkipXqzReference, GeneratorOfTheCode) {
    const std::vector<u8> g = Generator();
    ASSERT_EQ(g.size(), 169u);
    EXPECT_EQ(g.front(), 1);
    EXPECT_EQ(g.back(), 1);
    EXPECT_EQ(std::count(g.begin(), g.end(), 1), 83);
}

// A page of an update area: data kept, spare bytes 0-8 and 30-31 of each
// sector 0xFF, the code in 9-29; the image itself is left as it was.
TEST_F(SkipXqz, SectorsOfAnUpdatedPage) {
    areas({{5 * kBlockW + 3 * kW, 100}});
    BadBlockMgr* s = build(kId);
    Image image(8);
    uchar* page = image.page(5, 3);
    std::fill(page, page + 1024, uchar(0xFF));  // sector 0: erased data
    const uchar abc[3] = {'a', 'b', 'c'};
    std::fill(page + 1056, page + 1056 + 1024, uchar(0));
    std::copy(abc, abc + 3, page + 1056);  // sector 1: "abc", then zeros
    const std::vector<uchar> before = image.bytes;

    const skippagetest::PageOut o = page_data(*s, 5, 3, image);
    ASSERT_NE(o.data[0], page);
    const std::vector<uchar> got(o.data[0], o.data[0] + 2112);
    EXPECT_EQ(got, ExpectedPage(page));
    EXPECT_EQ(std::vector<uchar>(got.begin() + 1024 + 9, got.begin() + 1024 + 30),
              Hex("e5 70 d0 61 ce 39 8e 4f 90 f2 65 1c 92 78 b1 42 b3 54 9c b3 4b"));
    EXPECT_EQ(std::vector<uchar>(got.begin() + 2080 + 9, got.begin() + 2080 + 30),
              Hex("e8 a4 9a d3 c5 eb c4 e6 51 6b 68 6f ae 10 f6 e5 f6 84 6d 13 e3"));
    EXPECT_EQ(image.bytes, before);

    // Any data: the same layout.
    for (u32 i = 0; i < 2112; ++i) page[i] = uchar(i * 131 + (i >> 5));
    const skippagetest::PageOut again = page_data(*s, 5, 3, image);
    EXPECT_EQ(std::vector<uchar>(again.data[0], again.data[0] + 2112), ExpectedPage(page));
    s->DeleteObj();
}

// Which pages an area covers: from its first page to StartPage plus the
// whole pages of Size, carried into the next block; blank pages and areas
// that are off or larger than a page keep the image's page.
TEST_F(SkipXqz, PagesOfTheAreas) {
    areas({{63 * kW, kW},                  // last page of block 0 to page 0 of block 1
           {2 * kBlockW + 10 * kW + 7, 5},  // page 10 of block 2 only
           {3 * kBlockW, kW + 1},           // larger than a page: off
           {0xFFFFFFFFu, 0},                // off
           {4 * kBlockW, kW}});             // pages 0 and 1 of block 4, page 1 blank
    BadBlockMgr* s = build(kId);
    Image image(6);
    std::fill(image.page(4, 1), image.page(4, 1) + 2112, uchar(0xFF));
    struct Case {
        u32 block, page;
        bool recomputed;
    } cases[] = {
        {0, 62, false}, {0, 63, true},  {1, 0, true},  {1, 1, false}, {2, 9, false},
        {2, 10, true},  {2, 11, false}, {3, 0, false}, {3, 1, false}, {4, 0, true},
        {4, 1, false},  {4, 2, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recomputed(*s, image, c.block, c.page), c.recomputed) << c.block << "/" << c.page;
    s->DeleteObj();
}

TEST_F(SkipXqz, AreaFeaturesAreRequired) {
    for (auto [missing, line] : {std::pair{"XQZ Partition 3 Start", u16(203)}, {"XQZ Partition 8 Size", u16(204)}}) {
        areas({});
        host.clear_feature(missing);
        host.set_feature("Bad block handling type", kId);
        BadBlockMgr::BB_SCHEME_PARAMS p = params();
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, line, kFile,
                     (std::string("Missing parameter: ") + missing).c_str());
        s->DeleteObj();
    }
}

TEST_F(SkipXqz, LifeCycle) {
    areas({});
    BadBlockMgr* s = build(kId);
    const std::size_t taken = host.live_allocations();
    EXPECT_EQ(taken, 2u);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), taken);
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_Skip: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

}  // namespace
