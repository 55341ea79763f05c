// The multiple-partition base scheme: partition layouts and the blocks taken
// out of the program selection, the per-socket maps, the sockets short of
// good blocks, the refused layouts and the special mark arrays.
#include "schemes/partition_schemes_fixture.h"

#include "schemes/base/BBMgr_QualcommMPF.h"

namespace {

using bbmtest::expect_raise;
using bbmtest::Geometry;
using bbmtest::raised;

constexpr u32 kNone = 0xFFFFFFFFu;

// The selection ranges, translations and mark arrays of the partition
// scheme tests.
class Qmp : public parttest::PartitionSchemeTest {};

// Blocks without data leave the program selection (never the erase
// selection), one commit per partition slot.
TEST_F(Qmp, LayoutsDeselectTheBlocksWithoutData) {
    using R = std::vector<std::pair<u32, u32>>;
    struct Case {
        std::vector<Partition> parts;
        R selected;
    } cases[] = {
        {{{0, 99, 90}, {100, 2047, 1000}}, {{0, 89}, {100, 1099}}},
        {{{10, 99, 50}, {100, 199, 100}, {300, 400, 20}}, {{10, 59}, {100, 199}, {300, 319}}},
        {{{0, 2047, 2048}}, {{0, 2047}}},
        {{{5, 5, 1}}, {{5, 5}}},
    };
    for (const Case& c : cases) {
        for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
        host.clear_records();
        set_partitions(c.parts);
        BadBlockMgr* s = build(26);
        EXPECT_EQ(selected(), c.selected);
        EXPECT_EQ(selected(BLK_MAP_ERASE), (R{{0, 2047}}));
        EXPECT_EQ(host.commits(), 16u);
        s->DeleteObj();
    }

    // All 16 partitions in use: the tail after the last one's data goes too.
    std::vector<Partition> sixteen;
    for (u32 n = 0; n < 16; ++n) sixteen.push_back({n * 100, n * 100 + 99, 10});
    set_partitions(sixteen);
    for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
    host.clear_records();
    BadBlockMgr* s = build(26);
    EXPECT_EQ(host.commits(), 16u);
    R expected;
    for (u32 n = 0; n < 16; ++n) expected.push_back({n * 100, n * 100 + 9});
    EXPECT_EQ(selected(), expected);
    s->DeleteObj();
}

// Each socket's data go to the good blocks of the partition, in order; a bad
// block below a partition's Start does not move it; blocks outside every
// partition have no physical block.
TEST_F(Qmp, MapsFollowEachSocketsBadBlocks) {
    set_partitions({{0, 99, 90}, {100, 2047, 1000}});
    BadBlockMgr* s = build(26);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
    // Before the first scan nothing is mapped.
    EXPECT_EQ(translate(*s, 5), std::vector<u32>(4, kNone));

    report(*s, {{5, 6}, {99}, {}, {100, 101, 2047}});
    s->PostBadBlockInfo();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    expect_translations(*s, {
        {4, {4, 4, 4, 4}},
        {5, {7, 5, 5, 5}},
        {6, {8, 6, 6, 6}},
        {89, {91, 89, 89, 89}},
        {97, {99, 97, 97, 97}},
        {98, {kNone, 98, 98, 98}},
        {99, {kNone, kNone, 99, 99}},
        {100, {100, 100, 100, 102}},
        {101, {101, 101, 101, 103}},
        {1099, {1099, 1099, 1099, 1101}},
        {2046, {2046, 2046, 2046, kNone}},
    });
    expect_raise([&] { translate(*s, 2048); }, ERR_RANGE, 300, "BBMgr_QualcommMPF", nullptr);
    s->DeleteObj();
}

// A partition with more bad blocks than its reserve fails that socket; its
// data that no longer fit stay unmapped rather than reach into the next
// partition; the other sockets and partitions map as usual; a refusal by
// the host is reported as a failure.
TEST_F(Qmp, SocketShortOfGoodBlocks) {
    set_partitions({{0, 9, 8}, {10, 2047, 100}});
    BadBlockMgr* s = build(26);
    report(*s, {{2, 4, 6}, {2, 4}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.event_log().size(), 2u);
    EXPECT_EQ(host.event_log()[1], "Not enough blocks in partition 0 on SKT 4 \n");
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    EXPECT_EQ(host.dut_fails()[0].address, 0u);
    EXPECT_EQ(host.dut_fails()[0].data, 1);
    const std::vector<u32> dut0 = {0, 1, 3, 5, 7, 8, 9, kNone, kNone, kNone, 10, 11};
    for (u32 l = 0; l < dut0.size(); ++l) EXPECT_EQ(translate(*s, l)[0], dut0[l]) << l;
    // Socket 3 has exactly its reserve of bad blocks: fully mapped.
    EXPECT_EQ(translate(*s, 7)[1], 9u);

    host.clear_records();
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

// A failure of the base checks that the host refuses stops the mapping.
TEST_F(Qmp, RefusedBaseFailureStopsTheMapping) {
    set_partitions({{0, 2047, 1000}});
    BadBlockMgr* s = build(26);
    report(*s, {{0}});
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 1)[1], kNone);
    host.set_dut_fail_answer(true);
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 1), (std::vector<u32>{2, 1, 1, 1}));
    s->DeleteObj();
}

// Layouts the deselection and the mapping are not defined for are refused
// before anything is deselected.
TEST_F(Qmp, RefusedLayouts) {
    struct Case {
        std::vector<Partition> parts;
        u16 line;
        const char* message;
    } cases[] = {
        {{{0, 2048, 10}}, 157, "Partition End Address exceeds device size."},
        {{{0, 99, 10}, {100, 5000, 10}}, 157, "Partition End Address exceeds device size."},
        {{}, 171, "QMP Partition 1 is not used; at least partition 1 must be defined."},
        {{{0, 99, 50}, {99, 200, 10}}, 171, "QMP Partition 2 overlaps the previous partition."},
        {{{0, 99, 50}, {60, 200, 10}}, 171, "QMP Partition 2 overlaps the previous partition."},
        {{{200, 299, 50}, {0, 99, 10}}, 171, "QMP Partition 2 lies before the previous partition."},
        {{{0, 9, 11}}, 171, "QMP Partition 1 Length exceeds the partition size."},
        {{{50, 10, 0}}, 171, "QMP Partition 1 ends before its Start."},
        {{{3000, kNone, 0}}, 171, "QMP Partition 1 lies beyond the device."},
        {{{0, 99, 50}, {kNone, kNone, 0}, {200, 299, 10}}, 171, "QMP Partition 3 is used after an unused partition."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_partitions(c.parts);
        host.set_feature("Bad block handling type", 26);
        BadBlockMgr::BB_SCHEME_PARAMS p = params();
        BadBlockMgr* s = BadBlockMgr::Construct(&p);
        const u32 commits = host.commits();
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, "BBMgr_QualcommMPF", c.message);
        EXPECT_EQ(host.commits(), commits);
        EXPECT_EQ(selected(), (std::vector<std::pair<u32, u32>>{{0, 2047}}));
        s->DeleteObj();
    }

    // A partition feature that is missing.
    set_partitions({{0, 99, 50}});
    host.clear_feature("QMP Partition 3 Length");
    host.set_feature("Bad block handling type", 26);
    BadBlockMgr::BB_SCHEME_PARAMS p = params();
    BadBlockMgr* s = BadBlockMgr::Construct(&p);
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 152, "BBMgr_QualcommMPF",
                 "Missing parameter: QMP Partition 3 Length");
    s->DeleteObj();
}

TEST_F(Qmp, GeometryChecks) {
    set_partitions({{0, 99, 50}});
    struct Case {
        Geometry g;
        u16 line;
        const char* message;
    } cases[] = {
        {Geometry{2048, 2048, 64, 40, 1024, 32, 8}, 215, "Page Size is not supported"},
        {Geometry{2048, 2048, 64, 40, 512, 16, 32}, 262, "device data width specified niether 16 nor 8!?"},
    };
    for (const Case& c : cases) {
        host.set_feature("Bad block handling type", 26);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(c.g);
        BadBlockMgr* s = BadBlockMgr::Construct(&p);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, "BBMgr_QualcommMPF", c.message);
        s->DeleteObj();
    }
    for (u32 words : {512u, 2048u, 4096u, 8192u}) {
        BadBlockMgr* s = build(26, Geometry{2048, 2048, 64, 40, words, words / 32, 8});
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        s->DeleteObj();
    }
    // Host memory refused for a map.
    host.fail_alloc_on_call(2);
    host.set_feature("Bad block handling type", 26);
    BadBlockMgr::BB_SCHEME_PARAMS p = params();
    BadBlockMgr* s = BadBlockMgr::Construct(&p);
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 205, "BBMgr_QualcommMPF", "No enough memory for block map");
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
}

// The special mark array, per bus width and mark features.
TEST_F(Qmp, SpecialMarkArrays) {
    set_partitions({{0, 99, 50}});
    struct Case {
        Geometry g;
        u32 valid, offset, masks;
        std::vector<u16> expected;
    } cases[] = {
        {Geometry{}, 0, 10, 0, mark_array(64, {{0, 3}})},
        {Geometry{}, 1, 10, 0, mark_array(64, {{0, 3}, {10, 3}})},
        {Geometry{}, 1, 62, 2, mark_array(64, {{0, 3}, {62, 3}})},  // masks are not used on an 8-bit bus
        {Geometry{2048, 2048, 64, 40, 512, 16, 8}, 0, 0, 0, mark_array(16, {{0, 3}, {5, 3}})},
        {Geometry{2048, 2048, 64, 40, 1024, 32, 16}, 1, 10, 2, mark_array(64, {{0, 5}, {10, 5}})},
        {Geometry{2048, 2048, 64, 40, 1024, 32, 16}, 1, 10, 1, mark_array(64, {{0, 3}, {10, 3}})},
        {Geometry{2048, 2048, 64, 40, 1024, 32, 16}, 1, 10, 7, mark_array(64, {{0, 1}, {10, 1}})},
        {Geometry{2048, 2048, 64, 40, 1024, 32, 16}, 0, 10, 2, mark_array(64, {{0, 1}})},
        {Geometry{2048, 2048, 64, 40, 256, 8, 16}, 1, 3, 1, mark_array(16, {{0, 3}, {3, 3}, {5, 3}})},
    };
    for (const Case& c : cases) {
        host.set_feature("Special BB Mark Valid", c.valid);
        host.set_feature("Bad Block Marker Offset", c.offset);
        host.set_feature("Bad Block Mark Masks", c.masks);
        BadBlockMgr* s = build(26, c.g);
        EXPECT_EQ(marks(*s), c.expected) << c.valid << " " << c.offset << " " << c.masks;
        // Later initialisations keep the array as it is.
        host.set_feature("Bad Block Marker Offset", 20);
        s->Initialize();
        EXPECT_EQ(marks(*s), c.expected);
        s->DeleteObj();
    }
}

// A mark offset outside the array (the last entry is the end code) is a
// setup error naming the feature; no array is kept, so the corrected
// setting is taken at the next Initialize.
TEST_F(Qmp, MarkOffsetOutsideTheArray) {
    set_partitions({{0, 99, 50}});
    host.set_feature("Special BB Mark Valid", 1);
    host.set_feature("Bad Block Mark Masks", 0);
    host.set_feature("Bad block handling type", 26);
    BadBlockMgr::BB_SCHEME_PARAMS p = params();
    BadBlockMgr* s = BadBlockMgr::Construct(&p);
    for (u32 offset : {63u, 64u, 100000u}) {
        host.set_feature("Bad Block Marker Offset", offset);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 240, "BBMgr_QualcommMPF",
                     "Invalid setting for \"Bad Block Marker Offset\"");
        EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    }
    host.set_feature("Bad Block Marker Offset", 12);
    s->Initialize();
    std::vector<u16> expected(64, 0);
    expected[0] = expected[12] = 3;
    expected[63] = 15;
    EXPECT_EQ(marks(*s), expected);
    s->DeleteObj();
}

// Maps and mark array are taken once, kept across initialisations and
// released by the destructor.
TEST_F(Qmp, HostMemoryIsTakenOnceAndReleased) {
    set_partitions({{0, 99, 50}});
    BadBlockMgr* s = build(26);
    const std::size_t live = host.live_allocations();
    EXPECT_EQ(live, 5u);
    s->Initialize();
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), live);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
    EXPECT_EQ(sim::console::text(),
              "BBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
