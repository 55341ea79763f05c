// "Qualcomm Multiple Partition v2.1" (115) and its registration "QMP v2.1
// Enhance" (266): the partition count, partitions numbered from 0, the header
// of whole blocks before the data, the selection, the maps, the configurable
// mark position and the refused settings.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class Qmp21 : public PartitionSchemeTest {};

// 64 pages of 2048 + 64 bytes on an 8-bit bus: one block of header.
constexpr u32 kOneBlock = 64 * 2112;
const char* const kFile = "BBMgr_QualcommMPF_21";

// With one header block, only the image blocks of the data keep the host's
// selection; they land on the good blocks from the partition's Start, and
// the entries of the header point one block lower.
TEST_F(Qmp21, HeaderBlocksShiftTheData) {
    for (u32 id : {115u, 266u}) {
        select_all();
        host.set_block_enable(BLK_MAP_PROGRAM, 5, false);
        host.clear_records();
        set_qmp21(1, kOneBlock, {{0, 99, 10}});
        BadBlockMgr* s = build(id);
        EXPECT_EQ(host.event_log()[0], id == 115 ? "Bad blocking scheme = Qualcomm Multiple Partition v2.1"
                                                 : "Bad blocking scheme = QMP v2.1 Enhance");
        EXPECT_EQ(selected(), (Ranges{{1, 4}, {6, 10}}));
        EXPECT_EQ(selected(BLK_MAP_ERASE), (Ranges{{0, 2047}}));
        EXPECT_EQ(host.commits(), 1u);

        report(*s, {{3}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        expect_translations(*s, {
            {0, {kNone, kNone, kNone, kNone}},
            {1, {0, 0, 0, 0}},
            {3, {2, 2, 2, 2}},
            {4, {4, 3, 3, 3}},
            {10, {10, 9, 9, 9}},
            {99, {99, 98, 98, 98}},
            {100, {kNone, kNone, kNone, kNone}},
        });
        s->DeleteObj();
    }
}

// Partitions numbered from 0: only the ones up to "QMP Max Partitions" are
// read; a partition not in use covers nothing, whatever its Length.
TEST_F(Qmp21, PartitionCountAndUnusedPartitions) {
    set_qmp21(3, 0, {{0, 9, 5}, {kNone, kNone, 15}, {20, 29, 8}});
    host.clear_feature("QMP Partition 3 Start");
    BadBlockMgr* s = build(115);
    EXPECT_EQ(selected(), (Ranges{{0, 4}, {20, 27}}));
    report(*s, {{}, {22}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 22), (std::vector<u32>{22, 23, 22, 22}));
    EXPECT_EQ(translate(*s, 12), std::vector<u32>(4, kNone));
    s->DeleteObj();
}

TEST_F(Qmp21, SocketShortOfGoodBlocks) {
    set_qmp21(2, 0, {{0, 9, 8}, {10, 19, 5}});
    BadBlockMgr* s = build(115);
    report(*s, {{}, {12, 13, 14, 15, 16, 17}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
    EXPECT_EQ(host.event_log().back(), "Not enough blocks in partition 1 on DUT3 \n");
    EXPECT_EQ(translate(*s, 12), (std::vector<u32>{12, 18, 12, 12}));
    EXPECT_EQ(translate(*s, 13), (std::vector<u32>{13, 19, 13, 13}));
    EXPECT_EQ(translate(*s, 14), (std::vector<u32>{14, kNone, 14, 14}));
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

TEST_F(Qmp21, RefusedSettings) {
    expect_qmp21_refusals(115, kFile, {
        {0, 0, {}, 153, "Image Error: Number of Partitions set to 0."},
        {2049, 0, {}, 155, "Image Error: Number of Partitions exceeds device size."},
        {1, 1000, {{0, 9, 5}}, 166, "This algorithm only supports data beginning at a block offset."},
        {1, 0, {{0, 2048, 5}}, 181, "Partition End Address exceeds device size."},
        {1, kOneBlock, {{0, 9, 10}}, 185, "QMP Partition 0 Length and data offset exceed the partition size."},
        {1, 0, {{0, 9, 11}}, 185, "QMP Partition 0 Length exceeds the partition size."},
        {2, 0, {{0, 9, 5}, {9, 19, 5}}, 185, "QMP Partition 1 overlaps the previous partition."},
        {1, 0, {{3, kNone, 0}}, 185, "QMP Partition 0 lies beyond the device."},
    });
    set_qmp21(2, 0, {{0, 9, 5}, {10, 19, 5}});
    host.clear_feature("QMP Partition 1 Length");
    expect_init_raise(115, ERR_ALG_SETUP, 150, kFile, "Missing parameter: QMP Partition 1 Length");
    for (const char* feature : {"QMP Max Partitions", "QMP Data Offset"}) {
        set_qmp21(1, 0, {{0, 9, 5}});
        host.clear_feature(feature);
        expect_init_raise(115, ERR_ALG_SETUP, 150, kFile, (std::string("Missing parameter: ") + feature).c_str());
    }
}

// One configurable mark position beside the default one; the position is a
// byte position, halved on a 16-bit bus.
TEST_F(Qmp21, MarkPosition) {
    set_qmp21(1, 0, {{0, 9, 5}});
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    const Geometry small{2048, 2048, 32, 40, 512, 16, 8};
    expect_mark_arrays(115, {
        {Geometry{}, false, 0, mark_array(64, {{0, 3}})}, {Geometry{}, true, 10, mark_array(64, {{0, 3}, {10, 3}})},
        {small, false, 0, mark_array(64, {{5, 3}})},      {x16, true, 6, mark_array(64, {{0, 1}, {3, 1}})},
        {x16, false, 0, mark_array(64, {{0, 1}})},
    });
    // A position past the spare area or on the end code.
    for (auto [g, position] : {std::pair{Geometry{}, 63u}, std::pair{x16, 64u}, std::pair{Geometry{}, 100000u}}) {
        host.set_feature("BB Mark position", position);
        expect_init_raise(115, ERR_ALG_SETUP, 240, kFile, "Invalid setting for \"BB Mark position\"", g);
    }
    expect_init_raise(115, ERR_ALG_SETUP, 255, kFile, "device data width specified niether 16 nor 8!?",
                      Geometry{2048, 2048, 64, 40, 512, 16, 32});
}

// Maps and mark array are taken once; a changed partition count takes effect
// at the next Initialize; the destructor releases everything.
TEST_F(Qmp21, LifeCycle) {
    set_qmp21(1, 0, {{0, 9, 5}});
    BadBlockMgr* s = build(115);
    EXPECT_EQ(host.live_allocations(), 5u);
    set_qmp21(2, 0, {{0, 9, 5}, {10, 19, 5}});
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), 5u);
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 12), std::vector<u32>(4, 12));
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
    EXPECT_EQ(sim::console::text(),
              "BBMgr_QualcommMPF_21: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
