// "Skip with Partition style" without OMAP boot (149): only the reserves of
// partitions 2 on leave the program selection; no mark array.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class SkipMpfNoOmap : public PartitionSchemeTest {};

TEST_F(SkipMpfNoOmap, OnlyLaterReservesAreDeselected) {
    select_all();
    host.set_block_enable(BLK_MAP_PROGRAM, 2, false);
    set_smp({blocks_in_pages(0, 9, 5), blocks_in_pages(20, 29, 5), blocks_in_pages(40, 49, 8)});
    BadBlockMgr* s = build(149);
    EXPECT_EQ(selected(), (Ranges{{0, 1}, {3, 24}, {30, 47}, {50, 2047}}));
    EXPECT_EQ(host.commits(), 1u);
    EXPECT_EQ(s->HasSpecialBBmark(), 0);

    report(*s, {{}, {21}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 21), (std::vector<u32>{21, 22, 21, 21}));
    // Blocks between partitions stay selected but have no physical block:
    // nothing is written there.
    make_image(16);
    for (uchar* d : page_data(*s, 15, 0).data) EXPECT_EQ(d, nullptr);
    Pages data = page_data(*s, 7, 0);
    EXPECT_EQ(data.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(data.data[3], image_page(7, 0));

    // Partition 1's reserve is selected, so all of its blocks need a place:
    // a bad block there pushes its last block past End onto the free block
    // after it.
    report(*s, {{3}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(translate(*s, 9), (std::vector<u32>{10, 9, 9, 9}));
    EXPECT_EQ(translate(*s, 2), (std::vector<u32>{2, 2, 2, 2}));

    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_SkipMPF_No_OMAP: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.live_allocations(), 0u);
}

// With partition 2 right after partition 1, partition 1's last block has no
// place on a socket with a bad block in partition 1: that socket fails.
TEST_F(SkipMpfNoOmap, FirstPartitionShortOfBlocksFailsTheSocket) {
    select_all();
    set_smp({blocks_in_pages(0, 9, 5), blocks_in_pages(10, 29, 5)});
    BadBlockMgr* s = build(149);
    report(*s, {{}, {}, {4}, {}});
    host.clear_records();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Not enough blocks in partition 0 on DUT2 \n"}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    EXPECT_EQ(translate(*s, 9), (std::vector<u32>{9, 9, kNone, 9}));
    EXPECT_EQ(translate(*s, 10), (std::vector<u32>{10, 10, 10, 10}));
    s->DeleteObj();
}

}  // namespace
