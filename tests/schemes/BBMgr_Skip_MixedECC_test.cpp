// "Skip with mixed ECC" (259): the on-die ECC state by block, and what the
// scheme's own record gives the clone family (file, lines, mark array).
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class Part4xMixedEcc : public PartitionSchemeTest {};

const char* const kFile = "..\\BBMgr_Skip_MixedECC.cpp";

// Off below partition 2's Start, on from it up, whether or not a block lies
// in a partition; off everywhere while partition 2 is not in use.
TEST_F(Part4xMixedEcc, OnDieEccFromPartition2Up) {
    struct Case {
        std::vector<Partition> parts;
        std::vector<std::pair<int, int>> states;  // block, expected state
    } cases[] = {
        {{{0, 19, 10}, {40, 99, 30}, {200, 299, 10}},
         {{0, 0}, {25, 0}, {39, 0}, {40, 15}, {41, 15}, {150, 15}, {250, 15}, {2047, 15}}},
        {{{0, 19, 10}}, {{0, 0}, {40, 0}, {2047, 0}}},
    };
    for (const Case& c : cases) {
        set_partitions(c.parts);
        BadBlockMgr* s = build(259);
        EXPECT_EQ(host.event_log()[0], "Bad blocking scheme = Skip with mixed ECC");
        for (auto [block, state] : c.states) EXPECT_EQ(s->QueryExpOnChipECCState(block), state) << block;
        s->DeleteObj();
    }
}

// The image page for all sockets; a socket short of good blocks gets
// nothing where its data would reach the next partition.
TEST_F(Part4xMixedEcc, PagesAndShortSockets) {
    set_partitions({{0, 9, 8}, {10, 99, 30}});
    BadBlockMgr* s = build(259);
    report(*s, {{}, {3, 4, 5}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log().back(), "Not enough blocks in partition 0 on SKT 3 \n");
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
    EXPECT_EQ(translate(*s, 3), (std::vector<u32>{3, 6, 3, 3}));
    make_image(8);
    const Pages same = page_data(*s, 6, 1);
    EXPECT_EQ(same.mode, BadBlockMgr::DATA_MODE_SAME);
    for (uchar* p : same.data) EXPECT_EQ(p, image_page(6, 1));
    const Pages dropped = page_data(*s, 7, 1);
    EXPECT_EQ(dropped.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(dropped.data[1], nullptr);
    EXPECT_EQ(dropped.data[0], image_page(7, 1));
    s->DeleteObj();
}

// One mark entry per spare byte; the scheme's own file and lines in its raises.
TEST_F(Part4xMixedEcc, MarkArrayAndRaises) {
    set_partitions({{0, 9, 8}});
    host.set_feature("Special BB Mark Valid", 1);
    host.set_feature("Bad Block Marker Offset", 10);
    BadBlockMgr* s = build(259);
    EXPECT_EQ(marks(*s), mark_array(64, {{0, 3}, {10, 3}}));
    s->DeleteObj();
    const Geometry small{2048, 2048, 32, 40, 512, 16, 8};
    s = build(259, small);
    EXPECT_EQ(marks(*s), mark_array(16, {{0, 3}, {5, 3}, {10, 3}}));
    s->DeleteObj();

    struct Missing {
        const char* feature;
        u16 line;
    } missing[] = {{"QMP Partition 2 Start", 284}, {"QMP Partition 2 End", 285}, {"QMP Partition 2 Length", 286}};
    for (const Missing& m : missing) {
        set_partitions({{0, 9, 8}});
        host.clear_feature(m.feature);
        expect_init_raise(259, ERR_ALG_SETUP, m.line, kFile, (std::string("Missing parameter: ") + m.feature).c_str());
    }
    set_partitions({{0, 2049, 8}});
    expect_init_raise(259, ERR_ALG_SETUP, 291, kFile, "Partition End Address exceeds device size.");
    set_partitions({{0, 9, 8}});
    expect_init_raise(259, ERR_ALG_SETUP, 417, kFile, "device data width specified niether 16 nor 8!?",
                      Geometry{2048, 2048, 64, 40, 512, 16, 32});
}

}  // namespace
