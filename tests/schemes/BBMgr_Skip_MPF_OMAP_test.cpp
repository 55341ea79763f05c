// "Qualcomm Multiple Partition style" (217), and what the clone family shares:
// the blocks taken out of the program selection, the per-socket maps, sockets
// short of good blocks, refused settings, the mark array sized by the page,
// and the host memory the scheme keeps.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

const char* const kFile = "..\\BBMgr_Skip_MPF_OMAP.cpp";
constexpr u32 kId = 217;

class CloneFamily : public PartitionSchemeTest {};

// Blocks before the first partition, after each partition's data and after
// the last one's data leave the program selection; the erase selection and
// the blocks of data keep what the host gave them; one commit per slot.
TEST_F(CloneFamily, BlocksWithoutDataLeaveTheProgramSelection) {
    std::vector<Partition> sixteen, sixteenToTheEnd;
    Ranges sixteenSelected, toTheEndSelected;
    for (u32 n = 0; n < 16; ++n) {
        sixteen.push_back({n * 100, n * 100 + 99, 10});
        sixteenSelected.push_back({n * 100, n * 100 + 9});
        const u32 length = n == 15 ? 128 : 100;
        sixteenToTheEnd.push_back({n * 128, n * 128 + 127, length});
        toTheEndSelected.push_back({n * 128, n * 128 + length - 1});
    }
    struct Case {
        std::vector<Partition> parts;
        Ranges selected;
    } cases[] = {
        {{{0, 99, 90}, {100, 2047, 1000}}, {{0, 89}, {100, 1099}}},
        {{{10, 99, 50}, {100, 199, 100}, {300, 400, 20}}, {{10, 59}, {100, 199}, {300, 319}}},
        {{{0, 2047, 2048}}, {{0, 2047}}},
        {{{7, 6, 0}, {7, 9, 1}}, {{7, 7}}},
        {sixteen, sixteenSelected},
        {sixteenToTheEnd, toTheEndSelected},
    };
    for (const Case& c : cases) {
        select_all();
        host.clear_records();
        set_partitions(c.parts);
        BadBlockMgr* s = build(kId);
        EXPECT_EQ(selected(), c.selected);
        EXPECT_EQ(selected(BLK_MAP_ERASE), (Ranges{{0, 2047}}));
        EXPECT_EQ(host.commits(), 16u);
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
        s->DeleteObj();
    }

    // A block of data that the host left out stays out.
    select_all();
    host.set_block_enable(BLK_MAP_PROGRAM, 5, false);
    set_partitions({{0, 99, 90}, {100, 2047, 1000}});
    build(kId)->DeleteObj();
    EXPECT_EQ(selected(), (Ranges{{0, 4}, {6, 89}, {100, 1099}}));
}

// On every socket the partition's logical blocks go, in order, to the good
// blocks of its range; a bad block just below a partition does not move it;
// blocks outside every partition, and data past the good blocks, have none.
TEST_F(CloneFamily, EachSocketMapsToItsGoodBlocks) {
    set_partitions({{0, 99, 90}, {100, 2047, 1000}});
    BadBlockMgr* s = build(kId);
    // Before the first scan nothing is mapped and nothing is written.
    EXPECT_EQ(translate(*s, 5), std::vector<u32>(4, kNone));
    make_image(100);
    Pages before = page_data(*s, 5, 0);
    EXPECT_EQ(std::vector<uchar*>(before.data, before.data + 4), std::vector<uchar*>(4, nullptr));

    report(*s, {{5, 6}, {99}, {}, {100, 101, 2047}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    expect_translations(*s, {
        {0, {0, 0, 0, 0}},
        {4, {4, 4, 4, 4}},
        {5, {7, 5, 5, 5}},
        {6, {8, 6, 6, 6}},
        {97, {99, 97, 97, 97}},
        {98, {kNone, 98, 98, 98}},
        {99, {kNone, kNone, 99, 99}},
        {100, {100, 100, 100, 102}},
        {2044, {2044, 2044, 2044, 2046}},
        {2045, {2045, 2045, 2045, kNone}},
        {2047, {2047, 2047, 2047, kNone}},
    });
    expect_raise([&] { translate(*s, 2048); }, ERR_RANGE, 1050, kFile, nullptr);

    // The image page of the logical block, for the sockets that have a block.
    Pages mapped = page_data(*s, 5, 3);
    EXPECT_EQ(mapped.mode, BadBlockMgr::DATA_MODE_SAME);
    for (uchar* d : mapped.data) EXPECT_EQ(d, image_page(5, 3));
    Pages partly = page_data(*s, 99, 1);
    EXPECT_EQ(partly.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(std::vector<const uchar*>(partly.data, partly.data + 4),
              (std::vector<const uchar*>{nullptr, nullptr, image_page(99, 1), image_page(99, 1)}));
    s->DeleteObj();
}

// More bad blocks in a partition than its reserve fails that socket with the
// partition's index counted from 0; the host's answer changes nothing.
TEST_F(CloneFamily, SocketShortOfGoodBlocksIsFailed) {
    set_partitions({{1, 10, 8}, {11, 20, 10}});
    BadBlockMgr* s = build(kId);
    report(*s, {{3, 4}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty()) << "a reserve of two holds two bad blocks";

    host.set_dut_fail_answer(false);
    report(*s, {{3, 4, 5}, {}, {12}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    EXPECT_EQ(host.dut_fails()[0].address, 0u);
    EXPECT_EQ(host.dut_fails()[0].data, 1);
    EXPECT_EQ(host.dut_fails()[1].mask, 0x4);
    const std::vector<std::string>& log = host.event_log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "Not enough blocks in partition 0 on SKT 4 \n");
    EXPECT_EQ(log[log.size() - 1], "Not enough blocks in partition 1 on SKT 2 \n");
    // The blocks that no longer fit run on past End onto blocks of no
    // partition, never into the next partition.
    EXPECT_EQ(translate(*s, 7), (std::vector<u32>{10, 7, 7, 7}));
    EXPECT_EQ(translate(*s, 8), (std::vector<u32>{kNone, 8, 8, 8}));
    EXPECT_EQ(translate(*s, 11), (std::vector<u32>{11, 11, 11, 11}));
    EXPECT_EQ(translate(*s, 12), (std::vector<u32>{12, 12, 13, 12}));
    EXPECT_EQ(translate(*s, 20), (std::vector<u32>{20, 20, 21, 20}));
    s->DeleteObj();
}

// Layouts taken as they are: a Length above the Size (no shortfall is ever
// reported, the data past End get no block), a Start above the End (nothing
// mapped), and an End at the device end or -1, which pass Initialize and stop
// the mapping at its assertion.
TEST_F(CloneFamily, LayoutsTakenAsTheyAre) {
    select_all();
    host.clear_records();
    set_partitions({{0, 9, 20}, {50, 40, 5}, {60, 99, 10}});
    BadBlockMgr* s = build(kId);
    EXPECT_EQ(selected(), (Ranges{{0, 19}, {50, 54}, {60, 69}}));
    report(*s, {{3, 4, 5, 6, 7, 8, 9}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    expect_translations(*s, {
        // Data longer than the partition run on past End onto blocks of no
        // partition; a partition whose Start lies above its End takes its
        // data from Start on all the same: no selected block is lost.
        {2, {2, 2, 2, 2}},
        {3, {10, 3, 3, 3}},
        {9, {16, 9, 9, 9}},
        {10, {17, 10, 10, 10}},
        {19, {26, 19, 19, 19}},
        {50, {50, 50, 50, 50}},
        {60, {60, 60, 60, 60}},
    });
    s->DeleteObj();

    // Data past End that meet the next partition find no block: that socket
    // fails with the shortfall line, the others keep their maps.
    set_partitions({{0, 9, 12}, {12, 99, 10}});
    s = build(kId);
    host.clear_records();
    report(*s, {{3}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    expect_translations(*s, {{10, {11, 10, 10, 10}}, {11, {kNone, 11, 11, 11}}});
    s->DeleteObj();

    for (u32 end : {2048u, kNone}) {
        SCOPED_TRACE(end);
        set_partitions({{0, 99, 10}, {100, end, 10}});
        s = build(kId);
        report(*s, {{}, {}, {}, {}});
        expect_raise([&] { s->BadBlocksReadNotify(); }, ERR_ASSERT, 696, kFile, "assert failed: endPart<m_dev_blocks");
        s->DeleteObj();
    }
}

TEST_F(CloneFamily, RefusedSettings) {
    struct Case {
        std::vector<Partition> parts;
        u16 line;
        const char* message;
    } cases[] = {
        {{{0, 2049, 10}}, 315, "Partition End Address exceeds device size."},
        {{{0, 99, 90}, {100, 5000, 10}}, 315, "Partition End Address exceeds device size."},
        {{}, 1010, "QMP Partition 1 is not used; at least partition 1 must be defined."},
        {{{0, 9, 5}, {kNone, kNone, 0}, {20, 29, 5}}, 1010, "QMP Partition 3 is used after an unused partition."},
        {{{0, 9, 5}, {9, 19, 5}}, 1010, "QMP Partition 2 overlaps the previous partition."},
        {{{0, 99, 5}, {50, 40, 0}, {60, 69, 5}}, 1010, "QMP Partition 3 overlaps the previous partition."},
        {{{20, 29, 5}, {0, 9, 5}}, 1010, "QMP Partition 2 lies before the previous partition."},
        // Data that run past the next Start or the device end would wrap the
        // counts of blocks to take out of the selection.
        {{{0, 9, 30}, {20, 29, 5}}, 1010, "QMP Partition 2 overlaps the previous partition."},
        {{{2040, 2047, 10}}, 1010, "QMP Partition 1 lies beyond the device."},
        {{{2049, 10, 0}}, 1010, "QMP Partition 1 lies beyond the device."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_partitions(c.parts);
        expect_init_raise(kId, ERR_ALG_SETUP, c.line, kFile, c.message);
    }
    const char* suffixes[] = {"Start", "End", "Length"};
    for (u16 k = 0; k < 3; ++k) {
        set_partitions({{0, 9, 5}, {10, 19, 5}});
        const std::string name = std::string("QMP Partition 2 ") + suffixes[k];
        host.clear_feature(name);
        expect_init_raise(kId, ERR_ALG_SETUP, u16(308 + k), kFile, ("Missing parameter: " + name).c_str());
    }

    // A layout refused at a later Initialize leaves nothing mapped.
    set_partitions({{0, 9, 5}});
    BadBlockMgr* s = build(kId);
    report(*s, {{}, {}, {}, {}});
    s->BadBlocksReadNotify();
    EXPECT_EQ(translate(*s, 3), std::vector<u32>(4, 3));
    set_partitions({{0, 2049, 5}});
    EXPECT_TRUE(raised([&] { s->Initialize(); }).has_value());
    report(*s, {{}, {}, {}, {}});
    s->BadBlocksReadNotify();
    EXPECT_EQ(translate(*s, 3), std::vector<u32>(4, kNone));
    s->DeleteObj();
}

// One entry per spare byte of the standard spare areas: 16, 64 or 224 for
// 512-, 2048- and 4096-byte pages; built at the first Initialize only.
TEST_F(CloneFamily, MarkArraySizedByThePage) {
    set_partitions({{0, 9, 5}});
    const Geometry small{2048, 2048, 64, 40, 512, 16, 8};
    const Geometry large{2048, 2048, 64, 40, 4096, 224, 8};
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    const Geometry x16small{2048, 2048, 64, 40, 256, 8, 16};
    struct Case {
        Geometry g;
        u32 valid, offset, masks;
        std::vector<u16> expected;
    } cases[] = {
        {Geometry{}, 0, 10, 0, mark_array(64, {{0, 3}})},
        {Geometry{}, 1, 10, 0, mark_array(64, {{0, 3}, {10, 3}})},
        {Geometry{}, 1, 62, 2, mark_array(64, {{0, 3}, {62, 3}})},
        {small, 0, 0, 0, mark_array(16, {{0, 3}, {5, 3}})},
        {small, 1, 10, 0, mark_array(16, {{0, 3}, {5, 3}, {10, 3}})},
        {large, 1, 200, 0, mark_array(224, {{0, 3}, {200, 3}})},
        {x16, 0, 10, 2, mark_array(64, {{0, 1}})},
        {x16, 1, 10, 0, mark_array(64, {{0, 1}, {10, 1}})},
        {x16, 1, 10, 1, mark_array(64, {{0, 3}, {10, 3}})},
        {x16, 1, 10, 2, mark_array(64, {{0, 5}, {10, 5}})},
        {x16small, 0, 0, 0, mark_array(16, {{0, 1}, {5, 1}})},
        {x16small, 1, 3, 2, mark_array(16, {{0, 5}, {3, 5}, {5, 5}})},
    };
    for (const Case& c : cases) {
        host.set_feature("Special BB Mark Valid", c.valid);
        host.set_feature("Bad Block Marker Offset", c.offset);
        host.set_feature("Bad Block Mark Masks", c.masks);
        BadBlockMgr* s = build(kId, c.g);
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        EXPECT_EQ(marks(*s), c.expected);
        host.set_feature("Special BB Mark Valid", 1);
        host.set_feature("Bad Block Marker Offset", 7);
        s->Initialize();
        EXPECT_EQ(marks(*s), c.expected);
        s->DeleteObj();
    }

    host.set_feature("Special BB Mark Valid", 1);
    for (auto [g, offset] : {std::pair{Geometry{}, 63u}, std::pair{x16, 32u}, std::pair{small, 15u}}) {
        host.set_feature("Bad Block Marker Offset", offset);
        expect_init_raise(kId, ERR_ALG_SETUP, 1040, kFile, "Invalid setting for \"Bad Block Marker Offset\"", g);
    }
    host.set_feature("Bad Block Marker Offset", 0);
    expect_init_raise(kId, ERR_ALG_SETUP, 1030, kFile, "Page Size is not supported",
                      Geometry{2048, 2048, 64, 40, 1024, 32, 8});
    expect_init_raise(kId, ERR_ALG_SETUP, 450, kFile, "device data width specified niether 16 nor 8!?",
                      Geometry{2048, 2048, 64, 40, 512, 16, 32});
}

TEST_F(CloneFamily, HostMemoryTakenOnceAndReleased) {
    set_partitions({{0, 9, 5}});
    BadBlockMgr* s = build(kId);
    EXPECT_EQ(host.live_allocations(), 5u);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), 5u);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
    EXPECT_EQ(sim::console::text(),
              "BBMgr_Skip_MPF_OMAP: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");

    // Host memory refused for a map or for the mark array stops the set-up.
    host.fail_alloc_on_call(2);
    expect_init_raise(kId, ERR_ALG_SETUP, 1020, kFile, "No enough memory for block map");
    host.fail_alloc_on_call(5);
    expect_init_raise(kId, ERR_ALG_SETUP, 1020, kFile, "No enough memory for special bad block mark array");
    EXPECT_EQ(host.live_allocations(), 0u);
}

}  // namespace
