// Helpers for the tests of the Monahans relocation-table schemes: a small
// image (block 0 random, so that every copied byte shows), the table page a
// DUT gets, and the expected NRRelocationTable built field by field.
#pragma once

#include "skip_boot_fixture.h"

#include "codec/test_data.h"

#include <vector>

namespace montest {

using bbmtest::expect_raise;
using bbmtest::Geometry;
using boottest::page_data;
using boottest::page_diff;
using boottest::SchemeRef;
using boottest::TestImage;
using boottest::translate;

inline Geometry small(uchar width = 8) {
    Geometry g;
    g.img_blocks = 4;
    if (width == 16) {
        g.width_bits = 16;
        g.page_words = 1024;
        g.spare_words = 32;
    }
    return g;
}

struct Entry {
    u32 bad, replacement;
};

// The raw page that holds the table: the image page, then the table area of
// pool size n (header, entries, 0xFF) over it; 16-bit fields little-endian
// (x8) or big-endian (x16).
inline std::vector<u8> expected_table(const uchar* image, u32 n, const std::vector<Entry>& entries, bool x16) {
    std::vector<u8> p(image, image + 2112);
    std::fill(p.begin(), p.begin() + 4 + 4 * n, 0xFF);
    auto put = [&](u32 at, u32 v) {
        p[at + (x16 ? 1 : 0)] = u8(v);
        p[at + (x16 ? 0 : 1)] = u8(v >> 8);
    };
    p[x16 ? 1 : 0] = 'N';
    p[x16 ? 0 : 1] = 'R';
    put(2, u32(entries.size()));
    for (std::size_t j = 0; j < entries.size(); ++j) {
        put(u32(4 + 4 * j), entries[j].bad);
        put(u32(6 + 4 * j), entries[j].replacement);
    }
    return p;
}

class MonahansTest : public boottest::SkipBootTest {
protected:
    // Block 0 of the image random, the other blocks 0xFF.
    void fill_block0(TestImage& image, unsigned seed = 7) {
        const std::vector<u8> r = codec_test::RandomBytes(std::size_t(64) * image.page_bytes(), seed);
        std::copy(r.begin(), r.end(), image.page(0, 0));
    }
};

}  // namespace montest
