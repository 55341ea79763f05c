// Set-up the scheme tests share: a scheme of a given id built on the stand-in
// host and held for the test, the power-up scan, its pages from the host image
// or from a one-page window, its translation, the read-back of table pages,
// the registration check and byte comparisons that show the first difference.
#pragma once

#include "bbm/bbm_fixture.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace schemetest {

using Bytes = std::vector<uchar>;

// The scheme of id is registered under name with the file name file.
inline void expect_registration(int id, const char* name, const char* file) {
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(id, &q)) << id;
    const char* got = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &got));
    EXPECT_STREQ(got, name) << id;
    BadBlockMgr::BB_QUERY_OUT out{};
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
    EXPECT_STREQ(out.text, file) << id;
}

// An image of the given size whose 32-bit words hold their own offset / 4 + 1:
// no page of it is blank, and a copied page shows where it came from.
inline Bytes counting_image(std::size_t bytes) {
    Bytes image(bytes);
    for (std::size_t i = 0; i + 3 < image.size(); i += 4) {
        const u32 v = u32(i / 4 + 1);
        std::memcpy(&image[i], &v, 4);
    }
    return image;
}

inline std::string Hex(const uchar* p, std::size_t n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

// p[from, from + want.size()) equals want; the first difference is shown.
inline ::testing::AssertionResult SameBytes(const uchar* p, std::size_t from, const Bytes& want) {
    if (!p) return ::testing::AssertionFailure() << "no page";
    for (std::size_t i = 0; i < want.size(); ++i)
        if (p[from + i] != want[i]) {
            const std::size_t at = i < 4 ? 0 : i - 4;
            const std::size_t n = std::min<std::size_t>(12, want.size() - at);
            return ::testing::AssertionFailure() << "first difference at byte " << from + i << ": "
                                                 << Hex(p + from + at, n) << " against " << Hex(want.data() + at, n);
        }
    return ::testing::AssertionSuccess();
}

// A scheme of type S (the class the id builds) driven as StdNand drives it.
template <class S = BadBlockMgr>
class SchemeTest : public bbmtest::BbmTest {
protected:
    void TearDown() override {
        destroy();
        bbmtest::BbmTest::TearDown();
    }
    void destroy() {
        if (s) s->DeleteObj();
        s = nullptr;
    }

    // Builds the scheme of id on a device of geometry g, not yet initialised;
    // null (and nothing kept) when the id builds no S.
    S* construct_scheme(u32 id, const bbmtest::Geometry& g = {}) {
        destroy();
        geo = g;
        host.set_feature("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        BadBlockMgr* built = BadBlockMgr::Construct(&p, nullptr);
        s = dynamic_cast<S*>(built);
        if (built && !s) built->DeleteObj();
        return s;
    }
    // Builds and initialises the scheme; the object is held (and destroyed
    // with the test) even when Initialize raises.
    S* make_scheme(u32 id, const bbmtest::Geometry& g = {}) {
        if (construct_scheme(id, g)) s->Initialize();
        return s;
    }
    // The raise of Initialize of a scheme of id built on its own (none: it
    // initialised); the scheme under test is left alone.
    std::optional<HostException> init_error(u32 id, const bbmtest::Geometry& g = {}) {
        host.set_feature("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        BadBlockMgr* built = BadBlockMgr::Construct(&p, nullptr);
        EXPECT_NE(built, nullptr);
        if (!built) return std::nullopt;
        std::optional<HostException> e = bbmtest::raised([&] { built->Initialize(); });
        built->DeleteObj();
        return e;
    }

    // A power-up: the reports of each DUT's bad blocks, then the notification.
    bool scan(const std::vector<std::vector<u32>>& perDut) {
        report(*s, perDut);
        return s->BadBlocksReadNotify();
    }

    // The physical block of logical on each DUT; entries the scheme leaves
    // alone keep fill.
    std::vector<u32> translate(u32 logical, u32 fill = 0) {
        u32 phys[4] = {fill, fill, fill, fill};
        s->BlockNumTranslate(logical, phys);
        return {phys[0], phys[1], phys[2], phys[3]};
    }

    bool log_has(const std::string& line) const {
        return std::find(host.event_log().begin(), host.event_log().end(), line) != host.event_log().end();
    }

    u32 page_bytes() const { return u32(geo.width_bits / 8) * (geo.page_words + geo.spare_words); }
    u32 main_bytes() const { return u32(geo.width_bits / 8) * geo.page_words; }

    struct Page {
        BadBlockMgr::DATA_MODE_E mode;
        uchar* data[4];
    };
    // Page data of a logical page with the whole host image as the window;
    // the mode starts as preset (the scheme must set it where it matters).
    Page get(u32 block, u32 page, BadBlockMgr::DATA_MODE_E preset = BadBlockMgr::DATA_MODE_SAME) {
        ImagePageInfo info{};
        info.beg_data_p = host.image_buffer().data();
        info.end_data_p = info.beg_data_p + host.image_buffer().size() - 1;
        info.num_blocks = geo.img_blocks;
        Page p{preset, {}};
        s->PageDataGet(block, page, p.mode, p.data, info);
        return p;
    }
    // Page data of a logical page from a window holding just that page, with
    // the bytes content (kept in window for the test to compare with; the
    // buffer is reused, so window.data() taken before stays valid).
    Page window_page(u32 block, u32 page, const Bytes& content) {
        window.assign(content.begin(), content.end());
        ImagePageInfo info{};
        info.beg_data_p = window.data();
        info.end_data_p = window.data() + window.size() - 1;
        info.beg_image_offset = u32((u64(block) * geo.pages_per_block + page) * window.size());
        Page p{BadBlockMgr::DATA_MODE_SAME, {}};
        s->PageDataGet(block, page, p.mode, p.data, info);
        return p;
    }
    // Page page of block of the host image.
    Bytes image_page(u32 block, u32 page) const {
        const uchar* p = host.image().data() + (std::size_t(block) * geo.pages_per_block + page) * page_bytes();
        return Bytes(p, p + page_bytes());
    }
    Bytes bytes(const uchar* p) const { return Bytes(p, p + page_bytes()); }

    // Hands the scheme table page i as read back: each DUT's page as the
    // algorithm reads it on an 8-bit bus (one word per byte, the byte in the
    // low half); a DUT without a page reads erased words.
    int analyze(int i, const std::vector<Bytes>& perDut) {
        words.assign(4, std::vector<u16>(page_bytes(), 0xFFFF));
        u16* data[4];
        for (u32 d = 0; d < 4; ++d) {
            if (d < perDut.size()) {
                if (words[d].size() < perDut[d].size()) words[d].resize(perDut[d].size(), 0xFFFF);
                for (std::size_t k = 0; k < perDut[d].size(); ++k) words[d][k] = u16(0xFF00 | perDut[d][k]);
            }
            data[d] = words[d].data();
        }
        return s->BB_TableAnalyzeResult(i, data);
    }

    S* s = nullptr;
    bbmtest::Geometry geo;
    Bytes window;
    std::vector<std::vector<u16>> words;
};

}  // namespace schemetest
