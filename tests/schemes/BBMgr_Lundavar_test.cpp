// "BBM_Lundavar" (265) and what it shares with "BBM_Lundavar_UBI" (276): 256
// partitions read by formatted names, the deselection partition by partition
// with one commit each, the per-socket maps, the shortfall and the mark array.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class Part4xLundavar : public PartitionSchemeTest {
protected:
    // "QMP Partition 1 Start" to "QMP Partition 256 Length"; the partitions
    // not given are not in use.
    void set_256(const std::vector<Partition>& parts) {
        for (u32 n = 0; n < 256; ++n) {
            const Partition p = n < parts.size() ? parts[n] : Partition{kNone, kNone, 0};
            const std::string base = "QMP Partition " + std::to_string(n + 1);
            host.set_feature(base + " Start", p.start);
            host.set_feature(base + " End", p.end);
            host.set_feature(base + " Length", p.length);
        }
    }
};

struct Member {
    u32 id;
    const char* file;
    u16 start, end, length;  // feature read lines
    u16 end_past_device, layout, page_size, mark_setting, width;
};
const Member kMembers[] = {
    {265, "..\\BBMgr_Lundavar.cpp", 186, 189, 192, 197, 199, 270, 320, 331},
    {276, "..\\BBMgr_Lundavar_UBI.cpp", 191, 194, 197, 202, 204, 292, 335, 346},
};

// All 256 partitions in use, eight blocks each with six of data: the two
// reserve blocks of each are deselected (the last partition's through the
// device tail), 256 commits, and a bad block shifts only its own partition.
TEST_F(Part4xLundavar, AllPartitionsInUse) {
    std::vector<Partition> parts;
    Ranges expected;
    for (u32 n = 0; n < 256; ++n) {
        parts.push_back({8 * n, 8 * n + 7, 6});
        expected.push_back({8 * n, 8 * n + 5});
    }
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.id);
        select_all();
        host.clear_records();
        set_256(parts);
        host.clear_feature("MTD1 Start block");
        BadBlockMgr* s = build(m.id);
        EXPECT_EQ(selected(), expected);
        EXPECT_EQ(host.commits(), 256u);
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
        report(*s, {{}, {}, {1602}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_TRUE(host.dut_fails().empty());
        expect_translations(*s, {
            {1601, {1601, 1601, 1601, 1601}}, {1602, {1602, 1602, 1603, 1602}}, {1605, {1605, 1605, 1606, 1605}},
            {1606, {1606, 1606, 1607, 1606}}, {1607, {1607, 1607, kNone, 1607}}, {1608, {1608, 1608, 1608, 1608}},
            {2047, {2047, 2047, 2047, 2047}},
        });
        s->DeleteObj();
    }
}

// A socket short of good blocks is failed with the partition counted from 0;
// the data that no longer fit are not written on it.
TEST_F(Part4xLundavar, SocketShortOfGoodBlocks) {
    set_256({{0, 9, 8}, {10, 299, 100}, {300, 309, 10}});
    BadBlockMgr* s = build(265);
    report(*s, {{1, 2, 3}, {}, {}, {305}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.dut_fails()[1].mask, 0x8);
    const std::vector<std::string>& log = host.event_log();
    EXPECT_EQ(log[log.size() - 2], "Not enough blocks in partition 0 on SKT 4 \n");
    EXPECT_EQ(log.back(), "Not enough blocks in partition 2 on SKT 1 \n");
    EXPECT_EQ(translate(*s, 6), (std::vector<u32>{9, 6, 6, 6}));
    EXPECT_EQ(translate(*s, 7), (std::vector<u32>{kNone, 7, 7, 7}));
    EXPECT_EQ(translate(*s, 309), (std::vector<u32>{309, 309, 309, kNone}));
    EXPECT_EQ(translate(*s, 500), std::vector<u32>(4, kNone));
    expect_raise([&] { translate(*s, 2048); }, ERR_RANGE, 480, "..\\BBMgr_Lundavar.cpp", nullptr);
    make_image(8);
    const Pages p = page_data(*s, 7, 5);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(p.data[0], nullptr);
    for (u32 d = 1; d < 4; ++d) EXPECT_EQ(p.data[d], image_page(7, 5));
    EXPECT_EQ(page_data(*s, 6, 5).mode, BadBlockMgr::DATA_MODE_SAME);
    s->DeleteObj();
}

TEST_F(Part4xLundavar, RefusedSettings) {
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.id);
        struct Missing {
            const char* feature;
            u16 line;
        } missing[] = {{"QMP Partition 129 Start", m.start},
                       {"QMP Partition 7 End", m.end},
                       {"QMP Partition 256 Length", m.length}};
        for (const Missing& f : missing) {
            set_256({{0, 9, 8}});
            host.clear_feature(f.feature);
            expect_init_raise(m.id, ERR_ALG_SETUP, f.line, m.file,
                              (std::string("Missing parameter: ") + f.feature).c_str());
        }
        struct Case {
            std::vector<Partition> parts;
            u16 line;
            const char* message;
        } cases[] = {
            {{{0, 2048, 8}}, m.end_past_device, "Partition End Address exceeds device size."},
            {{}, m.layout, "QMP Partition 1 is not used; at least partition 1 must be defined."},
            {{{0, 9, 8}, {10, 19, 11}}, m.layout, "QMP Partition 2 Length exceeds the partition size."},
            {{{0, 9, 8}, {kNone, kNone, 0}, {20, 29, 5}},
             m.layout,
             "QMP Partition 3 is used after an unused partition."},
            {{{0, 9, 8}, {9, 19, 5}}, m.layout, "QMP Partition 2 overlaps the previous partition."},
            {{{100, 109, 8}, {0, 19, 5}}, m.layout, "QMP Partition 2 lies before the previous partition."},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.message);
            set_256(c.parts);
            expect_init_raise(m.id, ERR_ALG_SETUP, c.line, m.file, c.message);
        }
    }
}

// One entry per spare byte from the three mark features, built once; page
// sizes without an array are refused, 8192 bytes by the UBI scheme only.
TEST_F(Part4xLundavar, MarkArray) {
    const Geometry small{2048, 2048, 32, 40, 512, 16, 8};
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    const Geometry big{2048, 2048, 64, 40, 8192, 448, 8};
    struct Case {
        Geometry g;
        u32 valid, offset, masks;
        std::vector<u16> expected;
    } cases[] = {
        {Geometry{}, 0, 10, 0, mark_array(64, {{0, 3}})},
        {Geometry{}, 1, 10, 0, mark_array(64, {{0, 3}, {10, 3}})},
        {small, 0, 0, 0, mark_array(16, {{0, 3}, {5, 3}})},
        {x16, 0, 0, 1, mark_array(64, {{0, 1}})},
        {x16, 1, 10, 2, mark_array(64, {{0, 5}, {10, 5}})},
        {x16, 1, 10, 1, mark_array(64, {{0, 3}, {10, 3}})},
    };
    for (const Member& m : kMembers) {
        set_256({{0, 9, 8}});
        for (const Case& c : cases) {
            host.set_feature("Special BB Mark Valid", c.valid);
            host.set_feature("Bad Block Marker Offset", c.offset);
            host.set_feature("Bad Block Mark Masks", c.masks);
            BadBlockMgr* s = build(m.id, c.g);
            EXPECT_EQ(s->HasSpecialBBmark(), 1);
            EXPECT_EQ(marks(*s), c.expected) << m.id << " " << c.offset;
            host.set_feature("Bad Block Marker Offset", 3);
            s->Initialize();
            EXPECT_EQ(marks(*s), c.expected);
            s->DeleteObj();
        }
        host.set_feature("Special BB Mark Valid", 1);
        host.set_feature("Bad Block Marker Offset", 63);
        expect_init_raise(m.id, ERR_ALG_SETUP, m.mark_setting, m.file,
                          "Invalid setting for \"Bad Block Marker Offset\"");
        host.set_feature("Special BB Mark Valid", 0);
        expect_init_raise(m.id, ERR_ALG_SETUP, m.page_size, m.file, "Page Size is not supported",
                          Geometry{2048, 2048, 64, 40, 1024, 32, 8});
        expect_init_raise(m.id, ERR_ALG_SETUP, m.width, m.file, "device data width specified niether 16 nor 8!?",
                          Geometry{2048, 2048, 64, 40, 512, 16, 32});
    }
    expect_init_raise(265, ERR_ALG_SETUP, 270, "..\\BBMgr_Lundavar.cpp", "Page Size is not supported", big);
    BadBlockMgr* s = build(276, big);
    EXPECT_EQ(marks(*s), mark_array(448, {{0, 3}}));
    s->DeleteObj();
}

}  // namespace
