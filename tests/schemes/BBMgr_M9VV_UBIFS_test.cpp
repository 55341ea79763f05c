// "M9VV UBIFS Style" (260): the UBI image partition scheme that takes its
// erase-counter pages from the image (page i + 1 of image block 0 for UBI
// partition i) and otherwise works as 250.
#include "ubi_schemes_fixture.h"

namespace {

using namespace ubitest;
using coderef::Bytes;

class UbiM9vv : public UbiSchemeTest {};

TEST_F(UbiM9vv, EraseCounterPagesComeFromTheImage) {
    // P0 data 1-2 and blank 5-6 on 10-13, P1 data 3-4 and blank 7-8 on 20-23.
    ubi_image(12, 2, {{0, 2, 10, 4, 1}, {2, 2, 20, 4, 1}});
    for (u32 b : {1u, 3u, 5u}) blank(b, 0);
    BadBlockMgr* s = build(260);
    report(*s, {});
    ASSERT_FALSE(s->BadBlocksReadNotify());

    struct Case {
        u32 block;
        u32 imagePage;  // page of image block 0 the erase-counter page copies
    } cases[] = {{1, 1}, {3, 2}, {5, 1}};
    for (const Case& c : cases) {
        Pages p = page_data(*s, c.block, 0);
        ASSERT_NE(p.data[0], nullptr) << c.block;
        EXPECT_NE(p.data[0], page_of(0, c.imagePage));
        EXPECT_EQ(Bytes(p.data[0], kPageBytes), Bytes(page_of(0, c.imagePage), kPageBytes)) << c.block;
        for (uchar* d : p.data) EXPECT_EQ(d, p.data[0]);
    }
    // The image holds data in blank-area block 7: nothing is written there.
    for (uchar* d : page_data(*s, 7, 0).data) EXPECT_EQ(d, nullptr);
    EXPECT_EQ(translate(*s, 7), (std::vector<u32>{22, 22, 22, 22}));
    s->DeleteObj();

    // The second partition's page lies past a two-page image.
    ubi_image(1, 2, {{0, 2, 10, 4, 1}, {2, 2, 20, 4, 1}});
    image.resize(2 * kPageBytes);
    publish();
    expect_init_raise(260, ERR_ALG_SETUP, 168, "BBMgr_M9VV_UBIFS",
                      "Image Error: the image is too short for its partition header.");
}

}  // namespace
