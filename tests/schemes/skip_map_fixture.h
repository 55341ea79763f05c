// What the tests of the boot-area, partition, read-back and MTK skip schemes
// share: an image whose pages all differ, the host's window over it, and short
// forms of the translation and paging calls StdNand makes.
#pragma once

#include "bbm/bbm_fixture.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace maptest {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using bbmtest::Geometry;

// Whole blocks of this geometry; byte k of page p of image block b is
// (b * 31 + p * 7 + k) mod 251, so no page is all 0xFF and every page differs.
// The window covers them all, from image offset 0 unless moved.
struct Image {
    Image(const Geometry& g, u32 blocks)
        : page_bytes((g.width_bits / 8) * (g.page_words + g.spare_words)),
          pages(g.pages_per_block),
          bytes(std::size_t(blocks) * g.pages_per_block * page_bytes) {
        // One run of the 251-periodic sequence, copied into each page from
        // the page's own starting point.
        std::vector<uchar> run(page_bytes + 251);
        for (std::size_t k = 0; k < run.size(); ++k) run[k] = uchar(k % 251);
        for (std::size_t page = 0; page * page_bytes < bytes.size(); ++page) {
            const std::size_t b = page / pages, p = page % pages;
            std::copy_n(run.begin() + std::ptrdiff_t((b * 31 + p * 7) % 251), page_bytes,
                        bytes.begin() + std::ptrdiff_t(page * page_bytes));
        }
        info.beg_data_p = bytes.data();
        info.end_data_p = bytes.data() + bytes.size() - 1;
        info.num_blocks = blocks;
        info.ms_image_offset = ~u64(0);
    }
    // Page p of block b of the window.
    uchar* page(u32 b, u32 p) { return bytes.data() + (std::size_t(b) * pages + p) * page_bytes; }

    u32 page_bytes;
    u32 pages;
    std::vector<uchar> bytes;
    ImagePageInfo info{};
};

// What PageDataGet hands out for one page.
struct PageData {
    BadBlockMgr::DATA_MODE_E mode;
    uchar* data[4];
};

inline PageData page_data(BadBlockMgr& s, u32 block, u32 page, Image& img) {
    PageData d{};
    d.mode = BadBlockMgr::DATA_MODE_PER_DUT;
    s.PageDataGet(block, page, d.mode, d.data, img.info);
    return d;
}

inline std::vector<u32> phys_of(BadBlockMgr& s, u32 logical) {
    u32 phys[4] = {};
    s.BlockNumTranslate(logical, phys);
    return std::vector<u32>(phys, phys + 4);
}

inline std::vector<uchar> bytes_at(const uchar* p, std::size_t n) { return std::vector<uchar>(p, p + n); }

}  // namespace maptest
