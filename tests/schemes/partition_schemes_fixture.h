// Helpers for the tests of the partition schemes (generic multiple-partition,
// v2.1, skip with partition style, skip in partitions with table): the
// program selection as block ranges, translations, mark arrays, an image of
// recognisable pages and the page data a scheme hands out.
#pragma once

#include "bbm/bbm_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace parttest {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using bbmtest::Geometry;
using bbmtest::raised;

constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kPageBytes = 2112;
constexpr u32 kPages = 64;

using Ranges = std::vector<std::pair<u32, u32>>;

// The page data of one PageDataGet call.
struct Pages {
    BadBlockMgr::DATA_MODE_E mode;
    uchar* data[4];
};

class PartitionSchemeTest : public BbmTest {
protected:
    // Blocks selected in a host map, as inclusive ranges.
    Ranges selected(u32 map = BLK_MAP_PROGRAM, u32 blocks = 2048) {
        Ranges r;
        for (u32 b = 0; b < blocks; ++b) {
            if (!host.block_enable(map, b)) continue;
            if (!r.empty() && r.back().second + 1 == b)
                r.back().second = b;
            else
                r.push_back({b, b});
        }
        return r;
    }
    void select_all(bool on = true) {
        for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, on);
    }

    static std::vector<u32> translate(BadBlockMgr& s, u32 logical) {
        u32 phys[4];
        s.BlockNumTranslate(logical, phys);
        return std::vector<u32>(phys, phys + 4);
    }
    // A logical block and the physical block it has on each socket.
    struct Translation {
        u32 logical;
        std::vector<u32> phys;
    };
    static void expect_translations(BadBlockMgr& s, const std::vector<Translation>& rows) {
        for (const Translation& r : rows) EXPECT_EQ(translate(s, r.logical), r.phys) << r.logical;
    }
    // The mark array up to and including its end code.
    static std::vector<u16> marks(BadBlockMgr& s) {
        std::vector<u16> v;
        const u16* p = s.GetSpecialBBmark();
        for (; p && *p != 15; ++p) v.push_back(*p);
        if (p) v.push_back(*p);
        return v;
    }
    // entries codes, all 0 but those given, the last the end code 15.
    static std::vector<u16> mark_array(u32 entries, std::vector<std::pair<u32, u16>> codes) {
        std::vector<u16> v(entries, 0);
        v.back() = 15;
        for (auto [pos, code] : codes) v[pos] = code;
        return v;
    }

    // A "BB Mark position" setting (cleared unless given) and the mark array
    // the scheme builds for it on geometry g.
    struct MarkCase {
        Geometry g;
        bool given;
        u32 position;
        std::vector<u16> expected;
    };
    // Each case's mark array, built at the first Initialize and kept when a
    // later one sees another position.
    void expect_mark_arrays(u32 id, const std::vector<MarkCase>& cases) {
        for (const MarkCase& c : cases) {
            if (c.given)
                host.set_feature("BB Mark position", c.position);
            else
                host.clear_feature("BB Mark position");
            BadBlockMgr* s = build(id, c.g);
            EXPECT_EQ(s->HasSpecialBBmark(), 1);
            EXPECT_EQ(marks(*s), c.expected) << c.position;
            host.set_feature("BB Mark position", 20);
            s->Initialize();
            EXPECT_EQ(marks(*s), c.expected);
            s->DeleteObj();
        }
    }

    // The scheme of unique id, constructed but not yet initialised.
    BadBlockMgr* construct(u32 id, const Geometry& g = {}) {
        host.set_feature("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        return BadBlockMgr::Construct(&p);
    }
    // Expects the scheme's Initialize to raise, then destroys it.
    void expect_init_raise(u32 id, u32 code, u16 line, const char* file, const char* message, const Geometry& g = {}) {
        BadBlockMgr* s = construct(id, g);
        ASSERT_NE(s, nullptr);
        expect_raise([&] { s->Initialize(); }, code, line, file, message);
        s->DeleteObj();
    }

    // "QMP Partition n Start" ... numbered from 0, for partitions 0 to P - 1.
    void set_qmp21(u32 maxPartitions, u32 dataOffset, const std::vector<Partition>& parts) {
        host.set_feature("QMP Max Partitions", maxPartitions);
        host.set_feature("QMP Data Offset", dataOffset);
        for (u32 n = 0; n < parts.size(); ++n) {
            const std::string base = "QMP Partition " + std::to_string(n);
            host.set_feature(base + " Start", parts[n].start);
            host.set_feature(base + " End", parts[n].end);
            host.set_feature(base + " Length", parts[n].length);
        }
    }
    // QMP v2.1 settings that the scheme's Initialize refuses, and how.
    struct Qmp21Refusal {
        u32 count, offset;
        std::vector<Partition> parts;
        u16 line;
        const char* message;
    };
    void expect_qmp21_refusals(u32 id, const char* file, const std::vector<Qmp21Refusal>& cases) {
        for (const Qmp21Refusal& c : cases) {
            SCOPED_TRACE(c.message);
            set_qmp21(c.count, c.offset, c.parts);
            expect_init_raise(id, ERR_ALG_SETUP, c.line, file, c.message);
        }
    }
    // "SMP Partition N Start" ... numbered from 1, in pages.
    void set_smp(const std::vector<Partition>& pagesParts) {
        host.set_feature("SMP Partition Number", u32(pagesParts.size()));
        for (u32 n = 0; n < pagesParts.size(); ++n) {
            const std::string base = "SMP Partition " + std::to_string(n + 1);
            host.set_feature(base + " Start", pagesParts[n].start);
            host.set_feature(base + " End", pagesParts[n].end);
            host.set_feature(base + " Length", pagesParts[n].length);
        }
    }
    // A partition of whole blocks, given in pages.
    static Partition blocks_in_pages(u32 start, u32 end, u32 lengthBlocks) {
        return Partition{start * kPages, end * kPages + kPages - 1, lengthBlocks * kPages};
    }

    // An image of blocks whose every byte tells its block and page.
    void make_image(u32 blocks) {
        image.assign(std::size_t(blocks) * kPages * kPageBytes, 0);
        for (std::size_t i = 0; i < image.size(); ++i) {
            const std::size_t page = i / kPageBytes;
            image[i] = u8(page * 7 + i % 251);
        }
        info = ImagePageInfo{};
        info.beg_data_p = image.data();
        info.end_data_p = image.data() + image.size() - 1;
    }
    const u8* image_page(u32 block, u32 page) const {
        return image.data() + (std::size_t(block) * kPages + page) * kPageBytes;
    }
    Pages page_data(BadBlockMgr& s, u32 block, u32 page) {
        Pages p{};
        s.PageDataGet(block, page, p.mode, p.data, info);
        return p;
    }

    std::vector<u8> image;
    ImagePageInfo info{};
};

}  // namespace parttest
