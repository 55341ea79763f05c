// The members of the multiple-partition clone family side by side: their
// registrations, feature names, shortfall lines, reporting lines, mark
// arrays and the deselection of the Marvell file system.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

struct Member {
    u32 id;
    const char* name;
    const char* file;
    const char* cls;
    const char* prefix;
    const char* socket_word;  // shortfall line: "on DUT3" or "on SKT 3"
    u16 line_start, line_end, line_length, line_end_past, line_width;
    bool xor_window;
    u16 line_assert_end;
};

const Member kMembers[] = {
    {217, "Qualcomm Multiple Partition style", "..\\BBMgr_Skip_MPF_OMAP.cpp", "BBMgr_Skip_MPF_OMAP", "QMP Partition",
     "SKT ", 308, 309, 310, 315, 450, false, 696},
    {105, "Marvell File System", "..\\BBMgr_Marvell.cpp", "BBMgr_Marvell", "QMP Partition", "DUT", 234, 235, 236, 241,
     320, false, 479},
    {136, "Infinion Multiple Partitions style", "..\\BBMgr_InfinionMPF.cpp", "BBMgr_InfinionMPF", "IMP Partition",
     "DUT", 189, 192, 195, 200, 294, false, 453},
    {153, "Multiple Parition Skip for MLC", "..\\BBMgr_SkipMPF_MLC.cpp", "BBMgr_SkipMPF_MLC", "QMP Partition", "DUT",
     276, 277, 278, 283, 411, false, 606},
    {190, "Belvaro Multiple Partition style", "..\\BBMgr_BelvaroMPF.cpp", "BBMgr_BelvaroMPF", "QMP Partition", "DUT",
     305, 306, 307, 312, 440, false, 635},
    {221, "Belvaro Multiple Partition V2 style", "..\\BBMgr_BelvaroMPF_V2.cpp", "BBMgr_BelvaroMPF_V2", "QMP Partition",
     "DUT", 262, 263, 264, 269, 415, false, 703},
    {283, "Marvell Multiple Partition style", "..\\BBMgr_MarvellMPF.cpp", "MarvellMPF", "MMP Partition", "SKT ", 242,
     243, 244, 249, 345, false, 539},
    {154, "Trevano Multiple Partition style", "..\\BBMgr_TrevanoHDRMPF.cpp", "BBMgr_TrevanoHDRMPF", "QMP Partition",
     "SKT ", 244, 245, 246, 251, 377, false, 572},
    {86, "BroadCom XOR Remapping", "..\\BBMgr_QX470_Broadcom.cpp", "BBMgr_QX470_Broadcom", "QMP Partition", "DUT", 227,
     228, 229, 234, 0, true, 492},
};

class CloneMembers : public PartitionSchemeTest {
protected:
    void set_partitions_named(const char* prefix, const std::vector<Partition>& parts) {
        for (u32 n = 0; n < 16; ++n) {
            const Partition p = n < parts.size() ? parts[n] : Partition{kNone, kNone, 0};
            const std::string base = std::string(prefix) + " " + std::to_string(n + 1);
            host.set_feature(base + " Start", p.start);
            host.set_feature(base + " End", p.end);
            host.set_feature(base + " Length", p.length);
        }
    }
};

TEST_F(CloneMembers, Registrations) {
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        BadBlockMgr::BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(m.id), &q));
        BadBlockMgr::BB_QUERY_OUT out{};
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(out.text, m.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(out.text, m.file);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_CONSTRUCTOR, &out));
        EXPECT_NE(out.ctor, nullptr);
    }
}

// Each member on its own feature names: the same layout, the same mapping,
// its own shortfall line and its own reporting lines and destructor line.
TEST_F(CloneMembers, FeatureNamesShortfallLinesAndReportingLines) {
    // Window numbers are device numbers exclusive-or 0x7E0 on this device.
    auto device = [](const Member& m, u32 b) { return m.xor_window ? b ^ 0x7E0u : b; };
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        // No partition under the QMP names: a member that read them would find none.
        set_partitions(std::vector<Partition>{});
        set_partitions_named(m.prefix, {{0, 99, 90}, {100, 199, 99}});
        select_all();
        host.clear_records();
        BadBlockMgr* s = build(m.id);
        EXPECT_EQ(selected(), (Ranges{{0, 89}, {100, 198}}));
        report(*s, {{}, {device(m, 150), device(m, 160)}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        ASSERT_EQ(host.dut_fails().size(), 1u);
        EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
        EXPECT_EQ(host.event_log().back(),
                  std::string("Not enough blocks in partition 1 on ") + m.socket_word + "3 \n");
        EXPECT_EQ(translate(*s, 155),
                  (std::vector<u32>{device(m, 155), device(m, 156), device(m, 155), device(m, 155)}));
        sim::console::clear();
        s->DeleteObj();
        EXPECT_EQ(sim::console::text(),
                  std::string(m.cls) + ": dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");

        const u16 lines[] = {m.line_start, m.line_end, m.line_length};
        const char* suffixes[] = {"Start", "End", "Length"};
        for (u32 k = 0; k < 3; ++k) {
            set_partitions_named(m.prefix, {{0, 99, 90}, {100, 199, 99}});
            const std::string name = std::string(m.prefix) + " 2 " + suffixes[k];
            host.clear_feature(name);
            expect_init_raise(m.id, ERR_ALG_SETUP, lines[k], m.file, ("Missing parameter: " + name).c_str());
        }
        set_partitions_named(m.prefix, {{0, 99, 90}, {100, 2049, 99}});
        expect_init_raise(m.id, ERR_ALG_SETUP, m.line_end_past, m.file, "Partition End Address exceeds device size.");
        // An End at the device end passes Initialize and stops the mapping.
        set_partitions_named(m.prefix, {{0, 99, 90}, {100, 2048, 99}});
        s = build(m.id);
        report(*s, {{}, {}, {}, {}});
        expect_raise([&] { s->BadBlocksReadNotify(); }, ERR_ASSERT, m.line_assert_end, m.file,
                     "assert failed: endPart<m_dev_blocks");
        s->DeleteObj();
        set_partitions_named(m.prefix, {{0, 99, 90}});
        if (m.line_width)
            expect_init_raise(m.id, ERR_ALG_SETUP, m.line_width, m.file,
                              "device data width specified niether 16 nor 8!?",
                              Geometry{2048, 2048, 64, 40, 512, 16, 32});
    }
}

// Each member's mark array up to its end code, on the device of this module
// and on a x16 device of 1024-word pages, with the mark features set: the
// fixed arrays do not read them.
TEST_F(CloneMembers, MarkArrays) {
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    const std::vector<u16> fromFeatures8 = mark_array(64, {{0, 3}, {10, 3}});
    const std::vector<u16> fromFeatures16 = mark_array(64, {{0, 1}, {10, 1}});
    struct Case {
        u32 id;
        std::vector<u16> x8, x16;
    } cases[] = {
        {217, fromFeatures8, fromFeatures16},
        {105, {3, 0, 0, 0, 0, 3, 15}, {1, 0, 0, 0, 0, 1, 15}},
        {136, mark_array(55, {{0, 3}, {52, 3}, {53, 3}}), mark_array(29, {{0, 1}, {26, 1}, {27, 1}})},
        {153, fromFeatures8, fromFeatures16},
        {190, fromFeatures8, fromFeatures16},
        {221, fromFeatures8, fromFeatures16},
        {283, mark_array(225, {{0, 3}, {90, 3}}), mark_array(113, {{0, 1}, {45, 1}})},
        {154, fromFeatures8, fromFeatures16},
        {86, {}, {}},
    };
    host.set_feature("Special BB Mark Valid", 1);
    host.set_feature("Bad Block Marker Offset", 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        for (auto [g, expected] : {std::pair{Geometry{}, c.x8}, std::pair{x16, c.x16}}) {
            set_partitions_named(c.id == 136   ? "IMP Partition"
                                 : c.id == 283 ? "MMP Partition"
                                               : "QMP Partition",
                                 {{0, 9, 5}});
            BadBlockMgr* s = build(c.id, g);
            EXPECT_EQ(marks(*s), expected);
            EXPECT_EQ(s->HasSpecialBBmark(), c.id == 86 ? 0 : 1);
            s->DeleteObj();
        }
    }

    // One entry per spare byte (154) is not the standard spare area (217):
    // a 4096-byte page with 128 spare bytes.
    set_partitions({{0, 9, 5}});
    const Geometry page4k{2048, 2048, 64, 40, 4096, 128, 8};
    for (auto [id, entries] : {std::pair{154u, 128u}, std::pair{217u, 224u}}) {
        BadBlockMgr* s = build(id, page4k);
        EXPECT_EQ(marks(*s), mark_array(entries, {{0, 3}, {10, 3}})) << id;
        s->DeleteObj();
    }
    expect_init_raise(154, ERR_ALG_SETUP, 1030, "..\\BBMgr_TrevanoHDRMPF.cpp", "Page Size is not supported",
                      Geometry{2048, 2048, 64, 40, 1024, 32, 8});
    // A 64-entry array on a 512-byte page has the second mark at 5.
    BadBlockMgr* s = build(190, Geometry{2048, 2048, 64, 40, 512, 16, 8});
    EXPECT_EQ(marks(*s), mark_array(64, {{0, 3}, {5, 3}, {10, 3}}));
    s->DeleteObj();

    // The Infinion array is offered only for pages above 512 words.
    set_partitions_named("IMP Partition", {{0, 9, 5}});
    for (auto [g, has] : {std::pair{Geometry{2048, 2048, 64, 40, 512, 16, 8}, 0},
                          std::pair{Geometry{2048, 2048, 64, 40, 512, 16, 16}, 0}, std::pair{x16, 1}}) {
        BadBlockMgr* inf = build(136, g);
        EXPECT_EQ(inf->HasSpecialBBmark(), has);
        EXPECT_NE(inf->GetSpecialBBmark(), nullptr);
        inf->DeleteObj();
    }
}

// The Marvell file system leaves the tail after partition 16's data selected
// and commits nothing; the others deselect it, with a commit per slot.
TEST_F(CloneMembers, MarvellDeselectsWithoutTailOrCommit) {
    std::vector<Partition> sixteen;
    Ranges data;
    for (u32 n = 0; n < 16; ++n) {
        sixteen.push_back({n * 100, n * 100 + 99, 10});
        data.push_back({n * 100, n * 100 + 9});
    }
    Ranges withTail = data;
    withTail.back().second = 2047;
    struct Case {
        u32 id;
        std::vector<Partition> parts;
        Ranges selected;
        u32 commits;
    } cases[] = {
        {105, sixteen, withTail, 0},
        {217, sixteen, data, 16},
        {105, {{0, 99, 90}, {100, 2047, 1000}}, {{0, 89}, {100, 1099}}, 0},
    };
    for (const Case& c : cases) {
        select_all();
        host.clear_records();
        set_partitions(c.parts);
        build(c.id)->DeleteObj();
        EXPECT_EQ(selected(), c.selected) << c.id;
        EXPECT_EQ(host.commits(), c.commits) << c.id;
    }
}

}  // namespace
