// "RBAWQA22" (280): the layout of "RBAWQA25" for 4096 blocks, refused on the
// 2048 blocks of this device.
#include "schemes/rba_fixture.h"

namespace {

using namespace rbatest;
using bbmtest::expect_raise;

// The tests depend on the geometry passed to make: the default 2048 blocks must be refused, and
// 4096 must work.
class RbaWqa22Test : public RbaTest {};

TEST_F(RbaWqa22Test, ReserveDoesNotFitThisDevice) {
    expect_raise([&] { make(280); }, ERR_ALG_SETUP, 267, "BBMgr_RBA_WQA22", "RBA area exceeds device size.");
    EXPECT_TRUE(log_has("User Block Start=0"));
    bbmtest::Geometry g;
    g.img_blocks = 2049;
    // The image size is checked before the reserve, so this error comes first although the reserve
    // does not fit either.
    expect_raise([&] { make(280, g); }, ERR_ALG_SETUP, 261, "BBMgr_RBA_WQA22", "Image blks exceed device blks");
}

TEST_F(RbaWqa22Test, GeometryOfAFourThousandBlockDevice) {
    bbmtest::Geometry g;
    g.dev_blocks = 4096;
    g.img_blocks = 4096;
    make(280, g);
    EXPECT_TRUE(log_has("Device Total Blocks=4096, Reserved Area Blocks = 128"));
    ASSERT_FALSE(scan({{3952, 100}}));
    EXPECT_EQ(s->NumBlocksProgGet(), 3954u);
    EXPECT_EQ(translate(3952), (std::vector<u32>{3953, 3952, 3952, 3952}));
    EXPECT_EQ(translate(3953), (std::vector<u32>{3967, 3967, 3967, 3967}));
    EXPECT_EQ(translate(100)[0], 4095u);
    EXPECT_EQ(s->BadBlkInfo(0).dwBadBlkCnt, 1u);
    // Block 100 takes 4095 and the bad table block 3952 takes 4094, leaving 4093. The count is 1
    // because 3952 lies in the table area and is not counted.
    EXPECT_EQ(s->BadBlkInfo(0).dwReDirectBlkIdx, 4093u);
}

}  // namespace
