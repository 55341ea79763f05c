// Helpers of the tests of the skip schemes that place blocks by rule and
// write pages of their own, on top of the bad block manager fixture: an image
// window as StdNand hands it to a scheme, translation and page data as plain
// values, the registry entry of a scheme, and little-endian fields.
#pragma once

#include "bbm/bbm_fixture.h"
#include "codec/bytes.h"

#include <string>
#include <vector>

namespace skippagetest {

// An image of whole blocks in memory (main and spare bytes of a page
// together) and the window that covers all of it. Byte i of page p holds a
// value that differs from page to page, so no page is an erased page.
struct Image {
    explicit Image(u32 blocks, u32 pageBytes = 2112, u32 pagesPerBlock = 64)
        : page_bytes(pageBytes), pages_per_block(pagesPerBlock), bytes(std::size_t(blocks) * pagesPerBlock * pageBytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = uchar(i * 7 + i / pageBytes + 1);
        info.beg_data_p = bytes.data();
        info.end_data_p = bytes.data() + bytes.size() - 1;
        info.num_blocks = blocks;
    }
    uchar* page(u32 block, u32 page) {
        return bytes.data() + (std::size_t(block) * pages_per_block + page) * page_bytes;
    }

    u32 page_bytes;
    u32 pages_per_block;
    std::vector<uchar> bytes;
    ImagePageInfo info{};
};

// What PageDataGet hands out for one page.
struct PageOut {
    BadBlockMgr::DATA_MODE_E mode;
    uchar* data[BadBlockMgr::BB_NUM_DUTS];
};

inline PageOut page_data(BadBlockMgr& s, u32 block, u32 page, Image& image) {
    PageOut out{BadBlockMgr::DATA_MODE_PER_DUT, {}};
    s.PageDataGet(block, page, out.mode, out.data, image.info);
    return out;
}

// The physical block of the logical block on each DUT.
inline std::vector<u32> translate(BadBlockMgr& s, u32 logical) {
    u32 phys[BadBlockMgr::BB_NUM_DUTS] = {};
    s.BlockNumTranslate(logical, phys);
    return std::vector<u32>(phys, phys + BadBlockMgr::BB_NUM_DUTS);
}

// The registry answers for the scheme of unique id: display name, file name
// and a factory.
inline void expect_registered(u32 id, const char* name, const char* file) {
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(id), &q)) << "id " << id;
    BadBlockMgr::BB_QUERY_OUT out{};
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
    EXPECT_STREQ(out.text, name) << "id " << id;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
    EXPECT_STREQ(out.text, file) << "id " << id;
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_CONSTRUCTOR, &out));
    EXPECT_NE(out.ctor, nullptr) << "id " << id;
}

// Little-endian fields of an expected page.
inline void put_le16(std::vector<uchar>& v, std::size_t at, u32 x) { codec::PutLe16(v.data() + at, x); }
inline void put_le32(std::vector<uchar>& v, std::size_t at, u32 x) { codec::PutLe32(v.data() + at, x); }

}  // namespace skippagetest
