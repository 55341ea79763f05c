// "Multi bad block scheme multi partition style" (243): the three partition
// groups (in place, in place by pairs, skip) per socket, their bounds, the
// program selection, the refused settings and the mark array.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

constexpr const char* kFile = "BBMgr_MBBS_MPF";

class MultiBbMpf : public PartitionSchemeTest {
protected:
    struct Part {
        u32 start, size, length;
    };
    void set_mbbs(const std::vector<Part>& parts) {
        for (u32 p = 0; p < 16; ++p) {
            std::string base = "ALG_MBBS: Partition ";
            base.append(std::to_string(p));
            if (p >= parts.size()) {
                for (const char* f : {" Start", " Length", " Size"}) host.clear_feature(base + f);
                continue;
            }
            host.set_feature(base + " Start", parts[p].start);
            host.set_feature(base + " Length", parts[p].length);
            host.set_feature(base + " Size", parts[p].size);
        }
    }
    // P0 2-5, P1 6-10 (an odd last block), P2 12-17, P3 20-23.
    void four_partitions() { set_mbbs({{2, 4, 4}, {6, 5, 4}, {12, 6, 4}, {20, 4, 2}}); }
};

const std::vector<u32> kUnmapped{kNone, kNone, kNone, kNone};

// Default bounds: P0 in place, P1 in place by pairs, P2 and P3 skip. A
// partition without a good block (pair) fails the socket; a skip partition
// short of blocks fails it and is mapped as far as its blocks go.
TEST_F(MultiBbMpf, DefaultGroups) {
    four_partitions();
    BadBlockMgr* s = build(243);
    EXPECT_EQ(selected(), (Ranges{{2, 9}, {12, 15}, {20, 21}}));
    EXPECT_EQ(host.commits(), 1u);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);

    report(*s, {{}, {3, 9, 13}, {2, 3, 4, 5}, {6, 8, 10, 20, 21, 22}});
    host.clear_records();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Not enough blocks in partition 0 on SKT 2 \n",
                                                          "Not enough blocks in partition 1 on SKT 1 \n",
                                                          "Not enough blocks in partition 3 on SKT 1 \n"}));
    ASSERT_EQ(host.dut_fails().size(), 3u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    EXPECT_EQ(host.dut_fails()[1].mask, 0x8);
    EXPECT_EQ(host.dut_fails()[2].mask, 0x8);
    EXPECT_EQ(host.dut_fails()[2].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.dut_fails()[2].data, 1);

    expect_translations(*s, {
        {0, kUnmapped},              {2, {2, 2, kNone, 2}},      {3, {3, kNone, kNone, 3}},
        {5, {5, 5, kNone, 5}},       {6, {6, 6, 6, kNone}},      {7, {7, 7, 7, kNone}},
        {8, {8, kNone, 8, kNone}},   {9, {9, kNone, 9, kNone}},  {10, {10, 10, 10, kNone}},
        {11, kUnmapped},             {12, {12, 12, 12, 12}},     {13, {13, 14, 13, 13}},
        {16, {16, 17, 16, 16}},      {17, {17, kNone, 17, 17}},  {20, {20, 20, 20, 23}},
        {21, {21, 21, 21, kNone}},   {23, {23, 23, 23, kNone}},  {2047, kUnmapped},
    });

    // Nothing is written where a socket has no block.
    make_image(16);
    Pages hole = page_data(*s, 3, 0);
    EXPECT_EQ(hole.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(hole.data[0], image_page(3, 0));
    EXPECT_EQ(hole.data[1], nullptr);
    EXPECT_EQ(hole.data[2], nullptr);
    EXPECT_EQ(hole.data[3], image_page(3, 0));

    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

// The group bounds move partitions between the ways; socket 1 (DUT 1) has
// bad blocks 3, 9 and 13.
TEST_F(MultiBbMpf, GroupBounds) {
    struct Case {
        u32 bbs0, bbs1;
        std::vector<std::pair<u32, u32>> dut1;  // logical, physical on DUT 1
    } cases[] = {
        {1, 2, {{8, 8}, {9, kNone}, {10, 10}, {12, kNone}, {13, kNone}, {14, 14}}},
        {15, 15, {{8, 8}, {9, kNone}, {12, 12}, {13, kNone}, {14, 14}}},
        // Bounds out of order: group 2 is empty, the rest skip.
        {1, 0, {{9, kNone}, {12, 12}, {13, 14}}},
    };
    four_partitions();
    for (const Case& c : cases) {
        host.set_feature("ALG_MBBS: BBS 0 partition", c.bbs0);
        host.set_feature("ALG_MBBS: BBS 1 partition", c.bbs1);
        BadBlockMgr* s = build(243);
        report(*s, {{}, {3, 9, 13}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        for (auto [logical, phys] : c.dut1) EXPECT_EQ(translate(*s, logical)[1], phys) << c.bbs0 << " " << logical;
        s->DeleteObj();
    }
}

// Partitions 0 and 1 may overlap (the overlap check starts at the third):
// both map in place, each block once.
TEST_F(MultiBbMpf, FirstTwoPartitionsMayOverlap) {
    set_mbbs({{2, 4, 4}, {4, 4, 4}});
    BadBlockMgr* s = build(243);
    EXPECT_EQ(selected(), (Ranges{{2, 7}}));
    report(*s, {{}, {3}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    expect_translations(*s, {{2, {2, 2, 2, 2}}, {3, {3, kNone, 3, 3}}, {5, {5, 5, 5, 5}}, {7, {7, 7, 7, 7}}});
    s->DeleteObj();
}

TEST_F(MultiBbMpf, SettingsAndUnusedPartitions) {
    struct Case {
        std::vector<Part> parts;
        u16 line;
        const char* message;
    } cases[] = {
        {{{2, 3, 4}}, 118, "Partition size too small for data."},
        {{{2, 4, 4}, {10, 4, 1}, {12, 4, 1}}, 123, "Partition overlap."},
        {{{2040, 9, 1}}, 126, "Partition End Address exceeds device size."},
        {{{0xFFFFFFF0u, 0x20, 1}}, 126, "Partition End Address exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_mbbs(c.parts);
        expect_init_raise(243, ERR_ALG_SETUP, c.line, kFile, c.message);
    }
    // A partition with a setting missing, or Start -1, is not used.
    set_mbbs({{2, 4, 4}, {10, 4, 2}, {20, 4, 2}});
    host.clear_feature("ALG_MBBS: Partition 1 Size");
    host.set_feature("ALG_MBBS: Partition 2 Start", kNone);
    BadBlockMgr* s = build(243);
    EXPECT_EQ(selected(), (Ranges{{2, 5}}));
    report(*s, {});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    for (u32 b : {10u, 20u}) EXPECT_EQ(translate(*s, b), kUnmapped) << b;
    EXPECT_EQ(host.live_allocations(), 9u);  // four maps, four flag arrays, the mark array
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), 9u);
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
}

// One code per spare word, then the end code.
TEST_F(MultiBbMpf, MarkArray) {
    struct Case {
        Geometry g;
        u32 valid, offset, masks;
        std::vector<u16> expected;
    } cases[] = {
        {Geometry{}, 0, 0, 0, mark_array(65, {{0, 3}})},
        {Geometry{}, 1, 5, 0, mark_array(65, {{0, 3}, {5, 3}})},
        {Geometry{2048, 2048, 32, 40, 512, 16, 8}, 0, 0, 0, mark_array(17, {{0, 3}, {5, 3}})},
        {Geometry{2048, 2048, 64, 40, 1024, 32, 16}, 0, 0, 0, mark_array(33, {{0, 1}})},
        {Geometry{2048, 2048, 64, 40, 1024, 32, 16}, 1, 3, 2, mark_array(33, {{0, 5}, {3, 5}})},
    };
    four_partitions();
    for (const Case& c : cases) {
        host.set_feature("Special BB Mark Valid", c.valid);
        host.set_feature("Bad Block Marker Offset", c.offset);
        host.set_feature("Bad Block Mark Masks", c.masks);
        BadBlockMgr* s = build(243, c.g);
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        EXPECT_EQ(marks(*s), c.expected) << c.offset;
        s->DeleteObj();
    }
    host.set_feature("Special BB Mark Valid", 1);
    host.set_feature("Bad Block Marker Offset", 64);
    expect_init_raise(243, ERR_ALG_SETUP, 185, kFile, "Invalid setting for \"Bad Block Marker Offset\"");
    expect_init_raise(243, ERR_ALG_SETUP, 199, kFile, "device data width specified niether 16 nor 8!?",
                      Geometry{2048, 2048, 64, 40, 512, 16, 32});
}

}  // namespace
