// "Generic Multiple Partition" (116) and "X-Loader Skip" (114), which adds
// nothing: the program selection cleared and set to the data blocks, the
// checks of Start and Length, the per-socket maps, sockets short of good
// blocks, and the fixed mark array of small pages.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class GenericMpf : public PartitionSchemeTest {};

constexpr u32 kGenericIds[] = {116, 114};

// Every block leaves the program selection and the data blocks are selected,
// whatever the host had selected; no commit; the erase map is not touched.
TEST_F(GenericMpf, SelectionIsTheDataBlocksOnly) {
    struct Case {
        std::vector<Partition> parts;
        Ranges selected;
    } cases[] = {
        {{{10, 109, 50}}, {{10, 59}}},
        {{{0, 99, 90}, {100, 2047, 1000}}, {{0, 89}, {100, 1099}}},
        // An unused partition between two used ones covers nothing.
        {{{0, 9, 5}, {kNone, kNone, 0}, {20, 29, 10}}, {{0, 4}, {20, 29}}},
        // Start = device size with no data is accepted and selects nothing.
        {{{0, 9, 5}, {2048, 2047, 0}}, {{0, 4}}},
    };
    for (u32 id : kGenericIds) {
        for (const Case& c : cases) {
            select_all(false);
            host.set_block_enable(BLK_MAP_PROGRAM, 2000, true);
            host.clear_records();
            set_partitions(c.parts);
            BadBlockMgr* s = build(id);
            EXPECT_EQ(selected(), c.selected) << id;
            EXPECT_EQ(selected(BLK_MAP_ERASE), (Ranges{{0, 2047}}));
            EXPECT_EQ(host.commits(), 0u);
            EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
            EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
            s->DeleteObj();
        }
    }
}

// Each socket's data go to the good blocks of the partition; a socket whose
// reserve is exhausted is failed with the partition counted from 0 and the
// socket number, and the data that no longer fit stay unmapped and are not
// written on that socket.
TEST_F(GenericMpf, MapsAndSocketsShortOfGoodBlocks) {
    set_partitions({{0, 9, 8}, {10, 2047, 100}});
    BadBlockMgr* s = build(116);
    report(*s, {{2, 4, 6}, {2, 4}, {}, {11}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.event_log().size(), 2u);
    EXPECT_EQ(host.event_log()[1], "Not enough blocks in partition 0 on DUT4 \n");
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    EXPECT_EQ(host.dut_fails()[0].address, 0u);
    EXPECT_EQ(host.dut_fails()[0].data, 1);

    expect_translations(*s, {
        {0, {0, 0, 0, 0}},           {2, {3, 3, 2, 2}},
        {5, {8, 7, 5, 5}},           {6, {9, 8, 6, 6}},
        {7, {kNone, 9, 7, 7}},       {9, {kNone, kNone, 9, 9}},
        {10, {10, 10, 10, 10}},      {11, {11, 11, 11, 12}},
        {109, {109, 109, 109, 110}}, {2047, {2047, 2047, 2047, kNone}},
    });
    expect_raise([&] { translate(*s, 2048); }, ERR_RANGE, 260, "BBMgr_GenericMPF", nullptr);

    make_image(16);
    Pages mapped = page_data(*s, 6, 3);
    EXPECT_EQ(mapped.mode, BadBlockMgr::DATA_MODE_SAME);
    for (uchar* p : mapped.data) EXPECT_EQ(p, image_page(6, 3));
    Pages shortSocket = page_data(*s, 7, 3);
    EXPECT_EQ(shortSocket.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(shortSocket.data[0], nullptr);
    for (u32 i = 1; i < 4; ++i) EXPECT_EQ(shortSocket.data[i], image_page(7, 3));

    // A refusal by the host is reported.
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

// The checks of End, Start and Length in their order, and the layouts the
// mapping is not defined for.
TEST_F(GenericMpf, RefusedSettings) {
    struct Case {
        std::vector<Partition> parts;
        u16 line;
        const char* message;
    } cases[] = {
        {{{0, 2048, 10}}, 146, "Partition End Address exceeds device size."},
        {{{2049, kNone, 0}}, 175, "Partition Start Address is invalid value."},
        {{{0x80000000u, 10, 0}}, 175, "Partition Start Address is invalid value."},
        {{{2048, 2047, 1}}, 179, "Partition Length is invalid value."},
        {{{0, 9, 5}, {2048, kNone, 1}}, 179, "Partition Length is invalid value."},
        {{{2000, 2047, 100}}, 179, "Partition Length is invalid value."},
        {{{10, 99, 0xFFFFFFF0u}}, 179, "Partition Length is invalid value."},
        // The first failing partition stops Initialize (partition 3's Length
        // would be refused too).
        {{{0, 9, 5}, {3000, kNone, 0}, {20, 29, 11}}, 175, "Partition Start Address is invalid value."},
        {{{0, 9, 11}}, 183, "QMP Partition 1 Length exceeds the partition size."},
        {{{50, 10, 0}}, 183, "QMP Partition 1 ends before its Start."},
        {{{0, 99, 50}, {99, 200, 10}}, 183, "QMP Partition 2 overlaps the previous partition."},
        {{{200, 299, 50}, {0, 99, 10}}, 183, "QMP Partition 2 lies before the previous partition."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_partitions(c.parts);
        expect_init_raise(116, ERR_ALG_SETUP, c.line, "BBMgr_GenericMPF", c.message);
    }
    set_partitions({{0, 99, 50}});
    host.clear_feature("QMP Partition 3 Length");
    expect_init_raise(114, ERR_ALG_SETUP, 140, "BBMgr_GenericMPF", "Missing parameter: QMP Partition 3 Length");
}

// A partition in use with End -1 passes Initialize when its data lie inside
// the device (Start = device size with no data too); the mapping then stops
// at its End assertion.
TEST_F(GenericMpf, EndMinusOneStopsAtTheMapping) {
    for (const std::vector<Partition>& parts :
         {std::vector<Partition>{{0, 9, 5}, {2048, kNone, 0}}, std::vector<Partition>{{5, kNone, 0}}}) {
        set_partitions(parts);
        BadBlockMgr* s = build(116);
        report(*s, {{}, {}, {}, {}});
        expect_raise([&] { s->BadBlocksReadNotify(); }, ERR_ASSERT, 290, "BBMgr_GenericMPF",
                     "assert failed: endPart<m_dev_blocks");
        s->DeleteObj();
    }
}

// The fixed mark array is handed out only for pages of at most 512 words.
TEST_F(GenericMpf, MarkArrayOfSmallPages) {
    set_partitions({{0, 99, 50}});
    struct Case {
        Geometry g;
        bool handedOut;
        std::vector<u16> expected;
    } cases[] = {
        {Geometry{}, false, {3, 0, 0, 0, 0, 3, 15}},
        {Geometry{2048, 2048, 32, 40, 512, 16, 8}, true, {3, 0, 0, 0, 0, 3, 15}},
        {Geometry{2048, 2048, 32, 40, 256, 8, 16}, true, {1, 0, 0, 0, 0, 1, 15}},
        {Geometry{2048, 2048, 64, 40, 1024, 32, 16}, false, {1, 0, 0, 0, 0, 1, 15}},
    };
    for (u32 id : kGenericIds) {
        for (const Case& c : cases) {
            BadBlockMgr* s = build(id, c.g);
            EXPECT_EQ(s->HasSpecialBBmark(), c.handedOut ? 1 : 0);
            EXPECT_EQ(marks(*s), c.expected);
            const u16* array = s->GetSpecialBBmark();
            s->Initialize();
            EXPECT_EQ(s->GetSpecialBBmark(), array);
            s->DeleteObj();
        }
    }
    expect_init_raise(116, ERR_ALG_SETUP, 232, "BBMgr_GenericMPF", "device data width specified niether 16 nor 8!?",
                      Geometry{2048, 2048, 32, 40, 512, 16, 32});
    // Host memory refused: maps (4 calls), then the mark array.
    host.fail_alloc_on_call(5);
    expect_init_raise(116, ERR_ALG_SETUP, 226, "BBMgr_GenericMPF", "No enough memory for special bad block mark array");
    host.fail_alloc_on_call(1);
    expect_init_raise(116, ERR_ALG_SETUP, 200, "BBMgr_GenericMPF", "No enough memory for block map");
    EXPECT_EQ(host.live_allocations(), 0u);
}

// Maps and mark array are taken once and released by the destructor.
TEST_F(GenericMpf, HostMemoryTakenOnceAndReleased) {
    set_partitions({{0, 99, 50}});
    BadBlockMgr* s = build(114);
    EXPECT_EQ(host.live_allocations(), 5u);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), 5u);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
    EXPECT_EQ(sim::console::text(),
              "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
