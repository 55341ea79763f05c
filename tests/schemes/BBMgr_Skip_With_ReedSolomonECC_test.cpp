// Scheme "Skip With ReedSolomonECC" (242): the block count of the MTK 6516
// writer without its marker: every logical block skips and carries the image.
#include "schemes/skip_map_fixture.h"

namespace {

using maptest::BbmTest;
using maptest::expect_raise;
using maptest::Geometry;
using maptest::Image;
using maptest::page_data;
using maptest::phys_of;

class SkipRsEcc : public BbmTest {};

TEST_F(SkipRsEcc, LastLogicalBlockIsAnOrdinaryBlock) {
    host.set_block_enable(BLK_MAP_PROGRAM, 2008, false);
    BadBlockMgr* s = build(242);
    EXPECT_EQ(s->NumBlocksProgGet(), 2009u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2009u);
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 2008));
    EXPECT_EQ(host.commits(), 0u);
    EXPECT_EQ(s->NeedBBMStyleErase(), 0);
    EXPECT_TRUE(console_has("BBMgr_Skip_With_Hamming_ECC::Initialize"));

    report(*s, {{5}, {}, {2047}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(console_has("m_bSetBBTable = 1"));
    EXPECT_EQ(phys_of(*s, 2008), (std::vector<u32>{2009, 2008, 2008, 2008}));
    EXPECT_EQ(phys_of(*s, 4), (std::vector<u32>{4, 4, 4, 4}));
    EXPECT_EQ(phys_of(*s, 5), (std::vector<u32>{6, 5, 5, 5}));

    // The last block's pages are the image's.
    Image w(Geometry{}, 1);
    w.info.beg_image_offset = 2008 * 64 * w.page_bytes;
    const maptest::PageData d = page_data(*s, 2008, 63, w);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
    for (uchar* p : d.data) EXPECT_EQ(p, w.page(0, 63));
    s->DeleteObj();
    EXPECT_TRUE(console_has("BBMgr_MTK6516: dtor"));
    EXPECT_EQ(host.live_allocations(), 0u);
}

// The extra block leaves no room for a socket with the maximum number of bad
// blocks before it: its translation runs past the device.
TEST_F(SkipRsEcc, MaximumBadBlocksBeforeTheLastBlockIsOutOfRange) {
    BadBlockMgr* s = build(242);
    std::vector<u32> bad;
    for (u32 b = 1000; b < 1040; ++b) bad.push_back(b);
    report(*s, {{}, bad});
    EXPECT_EQ(phys_of(*s, 2007)[1], 2047u);
    expect_raise([&] { phys_of(*s, 2008); }, ERR_RANGE, 131, "BBMgr_Skip_With_ReedSolomonECC", nullptr);
    s->DeleteObj();
}

}  // namespace
