// "Skip with Partition style" for OMAP boot (120): every block of partition 1
// but its last carries the image's block 0 from the host work space; the
// selection of the boot partition and of the reserves after it.
#include "partition_schemes_fixture.h"

#include <cstring>

namespace {

using namespace parttest;

class SkipMpfOmap : public PartitionSchemeTest {
protected:
    void SetUp() override {
        PartitionSchemeTest::SetUp();
        make_image(8);
        host.set_image(image);
        // Partition 1: blocks 0 to 3 (its Length is the scheme's own);
        // partition 2: blocks 6 to 99 with 2 blocks of data.
        set_smp({blocks_in_pages(0, 3, 1), blocks_in_pages(6, 99, 2)});
    }
    bool same_bytes(const uchar* a, const u8* b) { return std::memcmp(a, b, kPageBytes) == 0; }
};

TEST_F(SkipMpfOmap, BootBlockInEveryBlockOfPartitionOne) {
    select_all();
    host.set_block_enable(BLK_MAP_PROGRAM, 1, false);
    host.set_block_enable(BLK_MAP_PROGRAM, 200, false);
    BadBlockMgr* s = build(120);
    // Partition 1 selected but its last block; the reserve of partition 2
    // deselected; blocks between and after the partitions keep the host's
    // selection.
    EXPECT_EQ(selected(), (Ranges{{0, 2}, {4, 7}, {100, 199}, {201, 2047}}));
    EXPECT_EQ(host.commits(), 1u);
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);

    report(*s, {{1}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(translate(*s, 1), (std::vector<u32>{2, 1, 1, 1}));
    EXPECT_EQ(translate(*s, 2), (std::vector<u32>{3, 2, 2, 2}));

    for (u32 block : {0u, 2u}) {
        for (u32 page : {0u, 5u, 63u}) {
            Pages p = page_data(*s, block, page);
            EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            for (uchar* d : p.data) {
                ASSERT_NE(d, nullptr);
                EXPECT_EQ(d, p.data[0]);
            }
            EXPECT_TRUE(same_bytes(p.data[0], image_page(0, page))) << block << " " << page;
        }
    }
    Pages data = page_data(*s, 6, 5);
    EXPECT_EQ(data.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(data.data[0], image_page(6, 5));
    // A block between the partitions has no physical block: nothing is
    // written, on any socket.
    Pages outside = page_data(*s, 4, 0);
    for (uchar* d : outside.data) EXPECT_EQ(d, nullptr);
    expect_raise([&] { page_data(*s, 1, 64); }, ERR_RANGE, 290, "BBMgr_Skip_Partition_OMAP_boot", nullptr);

    // Two bad blocks leave partition 1 short of a block.
    report(*s, {{1, 2}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log().back(), "Not enough blocks in partition 0 on DUT4 \n");
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_SkipMPF_OMAP: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

// The boot block is taken again at every Initialize; what the image does not
// hold of it is blank; a work space smaller than a block is refused.
TEST_F(SkipMpfOmap, BootBlockCopy) {
    host.set_image(std::vector<u8>(image.begin(), image.begin() + 10 * kPageBytes + 100));
    BadBlockMgr* s = build(120);
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(same_bytes(page_data(*s, 1, 9).data[2], image_page(0, 9)));
    const uchar* partial = page_data(*s, 1, 10).data[2];
    EXPECT_EQ(std::memcmp(partial, image_page(0, 10), 100), 0);
    EXPECT_EQ(partial[100], 0xFF);
    EXPECT_EQ(partial[kPageBytes - 1], 0xFF);
    EXPECT_EQ(page_data(*s, 1, 63).data[2][0], 0xFF);

    host.set_image(image);
    s->Initialize();
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(same_bytes(page_data(*s, 1, 63).data[2], image_page(0, 63)));
    s->DeleteObj();

    host.set_work_space(kPages * kPageBytes - 1);
    expect_init_raise(120, ERR_WORK_SPACE, 250, "BBMgr_Skip_Partition_OMAP_boot",
                      "Work space too small for the boot block");
}

TEST_F(SkipMpfOmap, RefusedSettings) {
    set_smp({});
    expect_init_raise(120, ERR_ALG_SETUP, 118, "BBMgr_Skip_Partition_OMAP_boot",
                      "Invalid setting for \"SMP Partition Number\"");
    set_smp(std::vector<Partition>(17, blocks_in_pages(0, 0, 1)));
    expect_init_raise(120, ERR_ALG_SETUP, 118, "BBMgr_Skip_Partition_OMAP_boot",
                      "Invalid setting for \"SMP Partition Number\"");
    set_smp({{640, 63, 0}});
    expect_init_raise(120, ERR_ALG_SETUP, 135, "BBMgr_Skip_Partition_OMAP_boot", "SMP Partition 1 holds no block.");
}

}  // namespace
