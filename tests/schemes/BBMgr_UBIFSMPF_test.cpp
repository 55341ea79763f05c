// "UBIFS Multiple Partition Style" (282): erase-counter pages from the image,
// every blank-area block given the page whatever the image holds, and a
// blank area past the image blocks cut, logical block 0 then carrying the
// cut area's page on the device's last block.
#include "ubi_schemes_fixture.h"

namespace {

using namespace ubitest;
using coderef::Bytes;

class UbiUbifsMpf : public UbiSchemeTest {};

TEST_F(UbiUbifsMpf, BlankAreasTakeThePageWithoutCompare) {
    ubi_image(12, 2, {{0, 2, 10, 4, 1}, {2, 2, 20, 4, 1}});
    blank(1, 0);
    BadBlockMgr* s = build(282);
    report(*s, {});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    // Data blocks are written as the image has them, an empty page included.
    for (u32 page : {0u, 1u})
        for (uchar* d : page_data(*s, 1, page).data) EXPECT_EQ(d, page_of(1, page));
    // Blank area of P0 (logical 5-6) although the image holds data there.
    Pages ec = page_data(*s, 5, 0);
    ASSERT_NE(ec.data[0], nullptr);
    EXPECT_EQ(Bytes(ec.data[0], kPageBytes), Bytes(page_of(0, 1), kPageBytes));
    for (uchar* d : page_data(*s, 5, 1).data) EXPECT_EQ(d, nullptr);
    // Without a cut the header block stays out.
    for (uchar* d : page_data(*s, 0, 0).data) EXPECT_EQ(d, nullptr);
    EXPECT_EQ(translate(*s, 0), (std::vector<u32>{kNone, kNone, kNone, kNone}));
    s->DeleteObj();
}

TEST_F(UbiUbifsMpf, CutBlankAreaPutsLogicalZeroOnTheLastBlock) {
    // 64 blocks of 16 pages: P0 data 1-4 and blank 9-36 on 0-31, P1 data 5-8
    // and blank 37-64 on 32-63, the last blank block cut.
    const Geometry g{64, 64, 16, 40, 2048, 64, 8};
    ubi_image(64, 2, {{0, 4, 0, 32, 1}, {4, 4, 32, 32, 1}}, 16);
    select_all(false);
    BadBlockMgr* s = build(282, g);
    EXPECT_EQ(selected(BLK_MAP_PROGRAM, 64), (Ranges{{0, 63}}));
    EXPECT_EQ(s->NumBlocksProgGet(), 64u);
    report(*s, {{}, {10}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());

    expect_translations(*s, {
        {0, {63, kNone, 63, 63}}, {1, {0, 0, 0, 0}},     {8, {35, 35, 35, 35}},  {9, {4, 4, 4, 4}},
        {14, {9, 9, 9, 9}},       {15, {10, 11, 10, 10}}, {36, {31, kNone, 31, 31}}, {37, {36, 36, 36, 36}},
        {63, {62, 62, 62, 62}},
    });

    Pages header = page_data(*s, 0, 0);
    EXPECT_EQ(header.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(header.data[1], nullptr);
    for (u32 d : {0u, 2u, 3u}) {
        ASSERT_NE(header.data[d], nullptr);
        EXPECT_EQ(Bytes(header.data[d], kPageBytes), Bytes(page_of(0, 2), kPageBytes));
    }
    for (uchar* d : page_data(*s, 0, 1).data) EXPECT_EQ(d, nullptr);
    s->DeleteObj();

    // A data block on the last block keeps it: logical 0 gets nothing.
    ubi_image(64, 2, {{0, 4, 0, 32, 1}, {4, 32, 32, 32, 0}}, 16);
    s = build(282, g);
    report(*s, {});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 36), (std::vector<u32>{63, 63, 63, 63}));
    EXPECT_EQ(translate(*s, 0), (std::vector<u32>{kNone, kNone, kNone, kNone}));
    s->DeleteObj();
}

}  // namespace
