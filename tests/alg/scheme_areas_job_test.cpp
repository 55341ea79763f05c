// Jobs whose factory bad blocks sit inside the areas a scheme manages, on some
// sockets only: a socket that cannot hold the layout fails on its own with
// the scheme's line, the other sockets pass with every block in its place,
// and no image data goes into a factory-bad block.
#include "ops_fixture.h"

#include <algorithm>

namespace opstest {
namespace {

class SchemeAreasJob : public OpsTest {
protected:
    bool logged(const std::string& line) {
        const auto& log = host().event_log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    // The DUT masks of the failures reported so far.
    std::set<int> failed_masks() {
        std::set<int> masks;
        for (const auto& f : host().dut_fails()) masks.insert(f.mask);
        return masks;
    }
    bool mark_kept(int dut, u32 block) { return dev(dut).page(block, 0)[kMainBytes] != 0xFF; }
    // A job of this image over its own blocks that programs, verifies and
    // fails no socket.
    void run_clean_job(std::vector<u8> img) {
        set_image(std::move(img));
        select_image_blocks();
        start_job();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(program(), ALG_RESULT_OK);
        EXPECT_EQ(verify(), ALG_RESULT_OK);
        EXPECT_TRUE(host().dut_fails().empty());
    }
};

// "File System style" (11): bad block 0 on socket 4 and more bad blocks than
// the reserve on socket 3 fail those sockets at power-up, not the job;
// socket 4 still gets its map, in the block that replaces block 0.
TEST_F(SchemeAreasJob, FileSystemStyleFailsOnlyTheSocketsThatCannotHoldTheMap) {
    std::set<u32> many;
    for (u32 b = 100; b < 182; b += 2) many.insert(b);  // 41 blocks, the reserve holds 40
    set_bad_blocks({{{0}, many, {}, {2}}});
    host().set_feature("Bad block handling type", 11);
    set_image(make_image(4, 11));
    select_image_blocks();
    start_job();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(failed_masks(), (std::set<int>{0x1, 0x2}));
    EXPECT_TRUE(logged("Block 0 for map table is bad on DUT1."));
    EXPECT_TRUE(logged("Reserved block array too small, too many bad blocks, need:41 blocks on DUT2 \n"));
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_EQ(verify(), ALG_RESULT_OK);

    // Socket 1: block 2 in reserve block 2008; socket 2: everything in place.
    for (u32 p : {0u, 1u, 63u}) {
        EXPECT_EQ(dev(3).page(2008, p), image_page(2, p)) << p;
        EXPECT_EQ(dev(2).page(2, p), image_page(2, p)) << p;
    }
    // Socket 4's map table: the image's first 8 bytes, then block 0 -> 2008.
    const std::vector<u8> table = dev(0).page(2008, 0);
    const std::vector<u8> img = image_page(0, 0);
    EXPECT_TRUE(std::equal(img.begin(), img.begin() + 8, table.begin()));
    EXPECT_EQ(std::vector<u8>(table.begin() + 8, table.begin() + 12), (std::vector<u8>{0x00, 0x00, 0xD8, 0x07}));
    EXPECT_EQ(table[12], 0xFF);
    EXPECT_TRUE(mark_kept(0, 0));
}

// "MTK Android Nand Writer 6516" (238): 40 bad blocks on socket 2 push its
// last data block onto the marker block; that socket fails at power-up and
// the erase, which walks every logical block, goes on for all.
TEST_F(SchemeAreasJob, MtkMarkerSchemeFailsTheSocketWhoseImageReachesTheMarker) {
    std::set<u32> forty;
    for (u32 b = 500; b < 540; ++b) forty.insert(b);
    set_bad_blocks({{{}, {}, forty, {7}}});
    host().set_feature("Bad block handling type", 238);
    set_image(make_image(3, 12));
    for (u32 b = 0; b < kBlocks; ++b) host().set_block_enable(BLK_MAP_ERASE, b, true);
    select_image_blocks();
    start_job();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(failed_masks(), (std::set<int>{0x4}));
    EXPECT_TRUE(logged("Too many bad blocks on Skt2: no block for the image below the marker block"));
    EXPECT_EQ(vk().Erase(), ALG_RESULT_OK);
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    for (int d = 0; d < 4; ++d)
        for (u32 b = 0; b < 3; ++b) EXPECT_EQ(dev(d).page(b, 5), image_page(b, 5)) << d << " " << b;
    EXPECT_EQ(failed_masks(), (std::set<int>{0x4}));
}

// "Samsung PocketMory Filesystem" (111): a bad block in region 1's data has no
// other home: socket 4 fails with a line naming it, and nothing is written
// there; a bad VFS block on socket 2 is replaced and that socket passes.
TEST_F(SchemeAreasJob, PocketMoryNeverProgramsAFactoryBadBlock) {
    set_bad_blocks({{{1}, {}, {11}, {}}});
    host().set_feature("Bad block handling type", 111);
    const u32 regions[7][3] = {{1, 1, 1},   {2, 5, 2},   {6, 9, 2},  {10, 15, 6},
                               {16, 19, 1}, {20, 27, 0}, {28, 63, 30}};
    for (u32 n = 0; n < 7; ++n) {
        const std::string base = "PocketMory " + std::to_string(n + 1);
        host().set_feature(base + " Start", regions[n][0]);
        host().set_feature(base + " End", regions[n][1]);
        host().set_feature(base + " Length", regions[n][2]);
        host().set_feature(base + " Option", 0);
    }
    set_image(make_image(64, 13));
    select_image_blocks();
    start_job();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(failed_masks(), (std::set<int>{0x1}));
    EXPECT_TRUE(logged("Bad block 1 in the data of PocketMory 1 on DUT1 \n"));
    EXPECT_EQ(vk().BlankCheck(), ALG_RESULT_OK);
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    EXPECT_EQ(failed_masks(), (std::set<int>{0x1}));
    EXPECT_TRUE(mark_kept(0, 1));
    EXPECT_TRUE(mark_kept(2, 11));
    // Region 1's data where socket 4 has no bad block there.
    const std::vector<u8> img = image_page(1, 3);
    for (int d = 1; d < 4; ++d) {
        const std::vector<u8> held = dev(d).page(1, 3);
        EXPECT_TRUE(std::equal(img.begin(), img.begin() + kMainBytes, held.begin())) << d;
    }
}

// "MTK_MTD_MP" (214): a factory bad block inside the pool is stepped over;
// a good device's blank check passes.
TEST_F(SchemeAreasJob, TuvFsPoolBadBlockIsSteppedOver) {
    set_bad_blocks({{{}, {2040}, {}, {2006}}});
    host().set_feature("Bad block handling type", 214);
    set_image(make_image(2, 14));
    for (u32 b = 0; b < kBlocks; ++b) host().set_block_enable(BLK_MAP_PROGRAM, b, b >= 2000);
    start_job();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(vk().BlankCheck(), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());
}


// "Skip with Partition style" (149): partition 1 keeps its reserve selected,
// so a bad block there pushes its last block past End onto the free block
// before partition 2; the other sockets keep it in place.
TEST_F(SchemeAreasJob, SkipPartitionFirstPartitionRunsOnPastItsEnd) {
    set_bad_blocks({{{3}, {}, {}, {}}});
    host().set_feature("Bad block handling type", 149);
    host().set_feature("SMP Partition Number", 2);
    const u32 parts[2][3] = {{0, 9, 5}, {20, 29, 5}};  // blocks
    for (u32 n = 0; n < 2; ++n) {
        const std::string base = "SMP Partition " + std::to_string(n + 1);
        host().set_feature(base + " Start", parts[n][0] * kPages);
        host().set_feature(base + " End", parts[n][1] * kPages + kPages - 1);
        host().set_feature(base + " Length", parts[n][2] * kPages);
    }
    run_clean_job(make_image(10, 15));
    ASSERT_FALSE(HasFatalFailure());
    for (u32 p : {0u, 7u}) {
        EXPECT_EQ(dev(0).page(10, p), image_page(9, p)) << p;
        EXPECT_EQ(dev(0).page(4, p), image_page(3, p)) << p;
        EXPECT_EQ(dev(1).page(9, p), image_page(9, p)) << p;
    }
    EXPECT_TRUE(mark_kept(0, 3));
    EXPECT_TRUE(dev(1).page_erased(10, 0));
}

// "BBM Mixed TQ3048" (287): a bad block inside the 25-block RSC window pushes
// the window's last block onto the block after it, which the image leaves
// blank; that block in place then takes nothing.
TEST_F(SchemeAreasJob, MixedTq3048WindowRunsOnOntoABlankBlock) {
    set_bad_blocks({{{}, {21}, {}, {}}});
    host().set_feature("Bad block handling type", 287);
    struct Part {
        u32 attr, start, page, bytes;
    };
    const Part parts[] = {{0x20000000, 1, 0, 10000},      {0x30000000, 10, 0, 0},
                          {0x40ABCDEF, 20, 0, 3 * 64 * 2048}, {0x70000000, 7, 8, 9}};
    for (u32 n = 1; n <= 256; ++n) {
        const std::string base = "TQ3048 Partition " + std::to_string(n);
        host().set_feature(base + " Attribute", n <= 4 ? parts[n - 1].attr : 0xFFFFFFFFu);
        if (n > 4) continue;
        host().set_feature(base + " StartBlk", parts[n - 1].start);
        host().set_feature(base + " StartPage", parts[n - 1].page);
        host().set_feature(base + " SizeByte", parts[n - 1].bytes);
    }
    host().set_feature("MON: Number of Reserved blocks", 16);
    std::set<std::pair<u32, u32>> blank;
    for (u32 p = 0; p < kPages; ++p) blank.insert({45, p});
    run_clean_job(make_image(50, 17, blank));
    ASSERT_FALSE(HasFatalFailure());
    for (u32 p : {0u, 9u}) {
        EXPECT_EQ(dev(1).page(45, p), image_page(44, p)) << p;
        EXPECT_EQ(dev(1).page(23, p), image_page(22, p)) << p;
        EXPECT_EQ(dev(0).page(44, p), image_page(44, p)) << p;
        EXPECT_EQ(dev(1).page(46, p), image_page(46, p)) << p;
    }
    EXPECT_TRUE(dev(0).page_erased(45, 0));
    EXPECT_TRUE(mark_kept(1, 21));
}

}  // namespace
// "Skip MPF OMAP" (217), a partition whose data (12 blocks) are longer than
// the partition (0 to 9): through the core, a bad block inside it on one
// socket pushes the data on past End onto the free blocks behind it; every
// image block is on every socket, the bad block keeps its mark.
TEST_F(SchemeAreasJob, CloneFamilyDataLongerThanThePartitionRunOnPastEnd) {
    set_bad_blocks({{{}, {4}, {}, {}}});
    host().set_feature("Bad block handling type", 217);
    for (u32 n = 1; n <= 16; ++n) {
        const std::string base = "QMP Partition " + std::to_string(n);
        host().set_feature(base + " Start", n == 1 ? 0 : 0xFFFFFFFFu);
        host().set_feature(base + " End", n == 1 ? 9 : 0xFFFFFFFFu);
        host().set_feature(base + " Length", n == 1 ? 12 : 0);
    }
    run_clean_job(make_image(12, 19));
    ASSERT_FALSE(HasFatalFailure());
    for (u32 b = 0; b < 12; ++b)
        for (u32 p : {0u, 63u}) {
            EXPECT_EQ(dev(0).page(b, p), image_page(b, p)) << b << " " << p;
            EXPECT_EQ(dev(1).page(b < 4 ? b : b + 1, p), image_page(b, p)) << b << " " << p;
        }
    EXPECT_TRUE(mark_kept(1, 4));
}

}  // namespace opstest
