// Helpers for the tests of the skip schemes that patch boot structures and
// tables into pages: a scheme owned for one test, a whole test image with its
// window, page data and translations as StdNand asks for them, and
// little-endian fields.
#pragma once

#include "bbm/bbm_fixture.h"
#include "codec/bytes.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace boottest {

using bbmtest::Geometry;

// A scheme in the aligned-buffer stack, destroyed with the test.
class SchemeRef {
public:
    explicit SchemeRef(BadBlockMgr* p = nullptr) : m_p(p) {}
    ~SchemeRef() {
        if (m_p) m_p->DeleteObj();
    }
    SchemeRef(const SchemeRef&) = delete;
    SchemeRef& operator=(const SchemeRef&) = delete;
    BadBlockMgr* operator->() const { return m_p; }
    BadBlockMgr& operator*() const { return *m_p; }
    BadBlockMgr* get() const { return m_p; }

private:
    BadBlockMgr* m_p;
};

// The image of a geometry, every byte `fill` to begin with, or a window of
// it: `blocks` blocks from block `first` on.
class TestImage {
public:
    explicit TestImage(const Geometry& g, u8 fill = 0xFF) : TestImage(g, 0, g.img_blocks, fill) {}
    TestImage(const Geometry& g, u32 first, u32 blocks, u8 fill = 0xFF)
        : m_page_bytes(u32(g.width_bits / 8) * (g.page_words + g.spare_words)),
          m_ppb(g.pages_per_block),
          m_first(first),
          m_bytes(std::size_t(blocks) * g.pages_per_block * m_page_bytes, fill) {}

    uchar* page(u32 block, u32 page) {
        return m_bytes.data() + (std::size_t(block - m_first) * m_ppb + page) * m_page_bytes;
    }
    u32 page_bytes() const { return m_page_bytes; }
    const std::vector<u8>& bytes() const { return m_bytes; }
    // The window of a call that covers these blocks.
    ImagePageInfo info() {
        ImagePageInfo i{};
        i.beg_data_p = m_bytes.data();
        i.end_data_p = m_bytes.data() + m_bytes.size() - 1;
        i.beg_image_offset = m_first * m_ppb * m_page_bytes;
        return i;
    }

private:
    u32 m_page_bytes;
    u32 m_ppb;
    u32 m_first;
    std::vector<u8> m_bytes;
};

struct PageData {
    BadBlockMgr::DATA_MODE_E mode;
    uchar* data[4];
};

inline PageData page_data(BadBlockMgr& s, u32 block, u32 page, TestImage& image) {
    PageData d{};
    ImagePageInfo info = image.info();
    s.PageDataGet(block, page, d.mode, d.data, info);
    return d;
}

inline std::vector<u32> translate(BadBlockMgr& s, u32 logical) {
    u32 phys[4] = {};
    s.BlockNumTranslate(logical, phys);
    return std::vector<u32>(phys, phys + 4);
}


inline std::string hex(const uchar* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// Empty when got[0 .. n) equals want[0 .. n); else the first differing
// offset with the bytes from there.
inline std::string page_diff(const uchar* got, const uchar* want, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
        if (got[k] == want[k]) continue;
        const std::size_t m = std::min<std::size_t>(8, n - k);
        return "offset " + std::to_string(k) + ": got " + hex(got + k, m) + ", want " + hex(want + k, m);
    }
    return "";
}

// The special bad-block mark array of a scheme up to its end code.
inline std::vector<u16> mark_codes(BadBlockMgr& s, std::size_t entries) {
    const u16* a = s.GetSpecialBBmark();
    return a ? std::vector<u16>(a, a + entries) : std::vector<u16>{};
}

class SkipBootTest : public bbmtest::BbmTest {
protected:
    // The scheme of unique id, constructed through the special feature but
    // not initialised.
    BadBlockMgr* construct(u32 id, const Geometry& g = {}) {
        host.set_feature("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        return BadBlockMgr::Construct(&p, nullptr);
    }
    void use_image(const TestImage& image) { host.set_image(image.bytes()); }
};

}  // namespace boottest
