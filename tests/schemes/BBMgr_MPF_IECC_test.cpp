// "MPF IECC" (257): the on-die ECC boundary, the program selection of the
// data blocks alone, the identity map outside the partitions, the partition
// checks in their order, the event-log report and the 64-entry mark array.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class Part4xMpfIecc : public PartitionSchemeTest {};

const char* const kFile = "..\\BBMgr_MPF_IECC.cpp";

bool StartsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool EndsWith(const std::string& s, const std::string& e) {
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

TEST_F(Part4xMpfIecc, OnDieEccBoundary) {
    set_partitions({{0, 99, 50}});
    struct Case {
        bool given;
        u32 start;
        const char* logged;
        std::vector<std::pair<int, int>> states;
    } cases[] = {
        {false, 0, "  Int. ECC Block# :0 dbg:1", {{0, 15}, {5, 15}, {2047, 15}}},
        {true, 100, "  Int. ECC Block# :100 dbg:1", {{0, 0}, {99, 0}, {100, 15}, {2047, 15}}},
    };
    for (const Case& c : cases) {
        if (c.given)
            host.set_feature("Internal ECC Starting Block #", c.start);
        else
            host.clear_feature("Internal ECC Starting Block #");
        host.clear_records();
        BadBlockMgr* s = build(257);
        EXPECT_EQ(host.event_log()[0], "Bad blocking scheme = MPF IECC");
        EXPECT_TRUE(StartsWith(host.event_log()[1], "BBMgr_MPF_IECC was built on ")) << host.event_log()[1];
        EXPECT_TRUE(EndsWith(host.event_log()[1], c.logged)) << host.event_log()[1];
        for (auto [block, state] : c.states) EXPECT_EQ(s->QueryExpOnChipECCState(block), state) << block;
        s->DeleteObj();
    }
}

// Only the data blocks are selected, whatever the host had; outside the
// partitions every block translates to itself, bad or not; inside, each
// socket skips its bad blocks and a socket whose reserve is exhausted is
// failed and gets nothing where its data no longer fit. The partition
// table and the moved bad blocks follow in the event log.
TEST_F(Part4xMpfIecc, SelectionMapsAndReport) {
    select_all(false);
    host.set_block_enable(BLK_MAP_PROGRAM, 500, true);
    host.clear_records();
    set_partitions({{10, 99, 50}, {100, 199, 60}, {200, 209, 10}});
    BadBlockMgr* s = build(257);
    EXPECT_EQ(selected(), (Ranges{{10, 59}, {100, 159}, {200, 209}}));
    EXPECT_EQ(selected(BLK_MAP_ERASE), (Ranges{{0, 2047}}));
    EXPECT_EQ(host.commits(), 1u);

    report(*s, {{20}, {5, 100, 101}, {205}, {}});
    const std::size_t before = host.event_log().size();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
    const std::vector<std::string> log(host.event_log().begin() + long(before), host.event_log().end());
    const std::vector<std::string> expected = {
        "Not enough blocks in partition 2 on DUT2 \n",
        "Skt P StartB EndB Size BB",
        "  1 0   10   99   50    0",
        "  1 1  100  199   60    0",
        "  1 2  200  209   10    0",
        "Skt P StartB EndB Size BB",
        "  2 0   10   99   50    0",
        "  2 1  100  199   60    0",
        "  2 2  200  209   10    1",
        "Skt P StartB EndB Size BB",
        "  3 0   10   99   50    0",
        "  3 1  100  199   60    2",
        "  3 2  200  209   10    0",
        "Skt P StartB EndB Size BB",
        "  4 0   10   99   50    1",
        "  4 1  100  199   60    0",
        "  4 2  200  209   10    0",
        "SKT:2, Blocks mapped 205 --> 206",
        "SKT:3, Blocks mapped 5 --> 5",
        "SKT:3, Blocks mapped 100 --> 102",
        "SKT:3, Blocks mapped 101 --> 103",
        "SKT:4, Blocks mapped 20 --> 21",
    };
    EXPECT_EQ(log, expected);

    expect_translations(*s, {
        {0, {0, 0, 0, 0}},          {5, {5, 5, 5, 5}},          {20, {21, 20, 20, 20}},
        {99, {kNone, 99, 99, 99}},  {100, {100, 102, 100, 100}}, {197, {197, 199, 197, 197}},
        {198, {198, kNone, 198, 198}}, {209, {209, 209, kNone, 209}}, {2047, {2047, 2047, 2047, 2047}},
    });
    expect_raise([&] { translate(*s, 2048); }, ERR_ALG_STATE, 450, kFile, "Wrong Block # Passed In");

    make_image(210);
    const Pages p = page_data(*s, 209, 0);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(p.data[2], nullptr);
    EXPECT_EQ(p.data[3], image_page(209, 0));
    EXPECT_EQ(page_data(*s, 208, 0).mode, BadBlockMgr::DATA_MODE_SAME);
    s->DeleteObj();
}

TEST_F(Part4xMpfIecc, RefusedSettings) {
    struct Case {
        std::vector<Partition> parts;
        u16 line;
        const char* message;
    } cases[] = {
        {{{0, 2048, 10}}, 321, "Partition End Address exceeds device size."},
        {{{5, kNone, 0}}, 321, "Partition End Address exceeds device size."},
        {{{50, 10, 0}}, 324, "Partition Start address exceeds end address."},
        {{{kNone, 10, 0}}, 324, "Partition Start address exceeds end address."},
        {{{0, 9, 11}}, 327, "Partition length exceeds partition size."},
        {{{0, 99, 50}, {99, 200, 10}}, 331, "Partition overlap."},
        {{{200, 299, 50}, {0, 99, 10}}, 331, "Partition overlap."},
        {{{0, 99, 50}, {kNone, kNone, 0}, {200, 299, 10}}, 331, "Partition overlap."},
        {{{kNone, kNone, 0}, {0, 99, 50}}, 331, "Partition overlap."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_partitions(c.parts);
        expect_init_raise(257, ERR_ALG_SETUP, c.line, kFile, c.message);
    }
    for (auto [feature, line] : {std::pair{"QMP Partition 4 Start", 311}, std::pair{"QMP Partition 4 End", 312},
                                 std::pair{"QMP Partition 16 Length", 313}}) {
        set_partitions({{0, 99, 50}});
        host.clear_feature(feature);
        expect_init_raise(257, ERR_ALG_SETUP, u16(line), kFile, (std::string("Missing parameter: ") + feature).c_str());
    }
    set_partitions({{0, 99, 50}});
    host.fail_alloc_on_call(2);
    expect_init_raise(257, ERR_ALG_SETUP, 364, kFile, "Malloc is not successful.");
    expect_init_raise(257, ERR_ALG_SETUP, 407, kFile, "device data width specified nither 16 nor 8!?",
                      Geometry{2048, 2048, 64, 40, 512, 16, 32});
}

// 64 entries whatever the spare area; on 8-bit 512-byte pages the mark is
// at position 5 alone. Built at the first Initialize only.
TEST_F(Part4xMpfIecc, MarkArray) {
    set_partitions({{0, 99, 50}});
    const Geometry small{2048, 2048, 32, 40, 512, 16, 8};
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    const Geometry x16small{2048, 2048, 32, 40, 256, 8, 16};
    struct Case {
        Geometry g;
        u32 valid, offset, masks;
        std::vector<u16> expected;
    } cases[] = {
        {Geometry{}, 0, 0, 0, mark_array(64, {{0, 3}})},
        {Geometry{}, 1, 10, 0, mark_array(64, {{0, 3}, {10, 3}})},
        {small, 0, 0, 0, mark_array(64, {{5, 3}})},
        {small, 1, 2, 0, mark_array(64, {{2, 3}, {5, 3}})},
        {x16, 1, 10, 2, mark_array(64, {{0, 5}, {10, 5}})},
        {x16small, 1, 3, 1, mark_array(64, {{0, 3}, {3, 3}, {5, 3}})},
    };
    for (const Case& c : cases) {
        host.set_feature("Special BB Mark Valid", c.valid);
        host.set_feature("Bad Block Marker Offset", c.offset);
        host.set_feature("Bad Block Mark Masks", c.masks);
        BadBlockMgr* s = build(257, c.g);
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        EXPECT_EQ(marks(*s), c.expected) << c.offset;
        host.set_feature("Bad Block Marker Offset", 1);
        s->Initialize();
        EXPECT_EQ(marks(*s), c.expected);
        s->DeleteObj();
    }
    host.set_feature("Special BB Mark Valid", 1);
    host.set_feature("Bad Block Marker Offset", 16);
    expect_init_raise(257, ERR_ALG_SETUP, 400, kFile, "Invalid setting for \"Bad Block Marker Offset\"", small);
}

// The algorithm's own mark scan: no table style without a table to read.
TEST_F(Part4xMpfIecc, ScanQuestions) {
    set_partitions({{0, 99, 50}});
    BadBlockMgr* s = build(257);
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
    for (int i = 0; i < 4; ++i) {
        int block = -1, page = -1;
        EXPECT_EQ(s->BB_TableQueryPage(i, block, page), 1);
        EXPECT_EQ(block, 2044 + i);
        EXPECT_EQ(page, 0);
    }
    int block = -1, page = -1;
    EXPECT_EQ(s->BB_TableQueryPage(4, block, page), 0);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
    s->DeleteObj();
}

}  // namespace
