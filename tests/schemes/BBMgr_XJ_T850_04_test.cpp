// "Halverin T850 0.4" (182): header blocks before the data, partition 0 with
// its bad blocks in place, the later partitions skipping theirs, block 7,
// the refused settings and the mark array.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class Part4xT850 : public PartitionSchemeTest {};

const char* const kFile = "BBMgr_XJ_T850_04";
constexpr u32 kOneBlock = 64 * 2112;  // one raw block in bytes

// One header block: image block p + 1 lands on device block p. Partition 0
// keeps bad blocks in place (nothing written there on that socket), partition
// 1 skips them within its range.
TEST_F(Part4xT850, HeaderBlockAndInPlacePartition) {
    select_all();
    host.clear_records();
    set_qmp21(2, kOneBlock, {{0, 9, 5}, {10, 99, 50}});
    BadBlockMgr* s = build(182);
    EXPECT_EQ(host.event_log()[0], "Bad blocking scheme = Halverin T850 0.4");
    EXPECT_EQ(selected(), (Ranges{{1, 5}, {11, 60}}));
    EXPECT_EQ(host.commits(), 1u);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);

    report(*s, {{3}, {12}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    expect_translations(*s, {
        {0, {kNone, kNone, kNone, kNone}}, {1, {0, 0, 0, 0}},    {4, {kNone, 3, 3, 3}},
        {9, {8, 8, 8, 8}},                 {10, {9, 9, 9, 9}},   {11, {10, 10, 10, 10}},
        {12, {11, 11, 11, 11}},            {13, {12, 13, 12, 12}}, {99, {98, 99, 98, 98}},
        {100, {kNone, kNone, kNone, kNone}},
    });
    expect_raise([&] { translate(*s, 2048); }, ERR_RANGE, 270, kFile, nullptr);

    make_image(16);
    const Pages p = page_data(*s, 4, 2);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(p.data[0], nullptr);
    for (u32 d = 1; d < 4; ++d) EXPECT_EQ(p.data[d], image_page(4, 2));
    EXPECT_EQ(page_data(*s, 13, 2).mode, BadBlockMgr::DATA_MODE_SAME);
    s->DeleteObj();
}

// Block 7 bad fails the socket once for each partition after partition 0;
// a socket short of good blocks in such a partition is failed too.
TEST_F(Part4xT850, Block7AndShortSockets) {
    set_qmp21(3, 0, {{0, 9, 5}, {10, 49, 20}, {50, 99, 20}});
    BadBlockMgr* s = build(182);
    std::vector<u32> many;
    for (u32 b = 10; b <= 30; ++b) many.push_back(b);
    report(*s, {{}, {}, {7}, many});
    const std::size_t before = host.event_log().size();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    const std::vector<std::string> log(host.event_log().begin() + long(before), host.event_log().end());
    EXPECT_EQ(log, (std::vector<std::string>{"Block#7 is bad on DUT2 \n", "Block#7 is bad on DUT2 \n",
                                             "Not enough blocks in partition 1 on DUT1 \n"}));
    ASSERT_EQ(host.dut_fails().size(), 3u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    EXPECT_EQ(host.dut_fails()[1].mask, 0x4);
    EXPECT_EQ(host.dut_fails()[2].mask, 0x8);
    EXPECT_EQ(host.dut_fails()[2].op, AlgorithmTypes::READ);
    EXPECT_EQ(translate(*s, 7), (std::vector<u32>{7, 7, kNone, 7}));
    EXPECT_EQ(translate(*s, 28), (std::vector<u32>{28, 28, 28, 49}));
    EXPECT_EQ(translate(*s, 29), (std::vector<u32>{29, 29, 29, kNone}));
    s->DeleteObj();
}

// Partitions in descending order: each maps its own range, the in-place
// partition 0 above the skipping partition 1.
TEST_F(Part4xT850, DescendingPartitions) {
    select_all();
    set_qmp21(2, 0, {{100, 199, 50}, {0, 99, 10}});
    BadBlockMgr* s = build(182);
    EXPECT_EQ(selected(), (Ranges{{0, 9}, {100, 149}}));
    report(*s, {{3}, {120}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    expect_translations(*s, {
        {3, {4, 3, 3, 3}}, {9, {10, 9, 9, 9}}, {100, {100, 100, 100, 100}}, {120, {120, kNone, 120, 120}},
    });
    s->DeleteObj();
}

TEST_F(Part4xT850, RefusedSettings) {
    expect_qmp21_refusals(182, kFile, {
        {0, 0, {}, 143, "Image Error: Number of Partitions set to 0."},
        {2049, 0, {}, 145, "Image Error: Number of Partitions exceeds device size."},
        {1, 1000, {{0, 9, 5}}, 150, "This algorithm only supports data beginning at a block offset."},
        {1, 0, {{0, 2048, 5}}, 160, "Partition End Address exceeds device size."},
        {1, kOneBlock, {{0, 9, 10}}, 163, "QMP Partition 0 Length and data offset exceed the partition size."},
        {2, 0, {{0, 9, 5}, {9, 19, 5}}, 163, "QMP Partition 1 overlaps the previous partition."},
        {3, 0, {{100, 199, 50}, {0, 99, 10}, {150, 160, 5}}, 163, "QMP Partition 2 overlaps QMP Partition 0."},
        {1, 0, {{3, kNone, 0}}, 163, "QMP Partition 0 lies beyond the device."},
    });
    for (const char* feature : {"QMP Max Partitions", "QMP Data Offset", "QMP Partition 1 Length"}) {
        set_qmp21(2, 0, {{0, 9, 5}, {10, 19, 5}});
        host.clear_feature(feature);
        expect_init_raise(182, ERR_ALG_SETUP, 140, kFile, (std::string("Missing parameter: ") + feature).c_str());
    }
}

// The default mark position and a second one from "BB Mark position", taken
// as given on a 16-bit bus too; built at the first Initialize only.
TEST_F(Part4xT850, MarkArray) {
    set_qmp21(1, 0, {{0, 9, 5}});
    const Geometry small{2048, 2048, 32, 40, 512, 16, 8};
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    expect_mark_arrays(182, {
        {Geometry{}, false, 0, mark_array(64, {{0, 3}})},
        {Geometry{}, true, 10, mark_array(64, {{0, 3}, {10, 3}})},
        {small, false, 0, mark_array(64, {{5, 3}})},
        {x16, true, 6, mark_array(64, {{0, 1}, {6, 1}})},
    });
    host.set_feature("BB Mark position", 63);
    expect_init_raise(182, ERR_ALG_SETUP, 230, kFile, "Invalid setting for \"BB Mark position\"");
    expect_init_raise(182, ERR_ALG_SETUP, 245, kFile, "device data width specified niether 16 nor 8!?",
                      Geometry{2048, 2048, 64, 40, 512, 16, 32});
}

}  // namespace
