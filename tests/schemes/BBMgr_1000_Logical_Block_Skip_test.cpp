// The zone skip schemes: ids 21 ("1000 Logical Block Skip") and 54 ("1000
// Logical Block Skip 2.0"), zones of 1024 blocks with 1000 logical blocks.
#include "schemes/skip_page_schemes_fixture.h"

#include <numeric>

namespace {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using bbmtest::Geometry;
using skippagetest::translate;

constexpr u32 k21 = 21;
constexpr u32 k54 = 54;

class ZoneSkip : public BbmTest {};

std::vector<u32> range(u32 first, u32 count) {
    std::vector<u32> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST_F(ZoneSkip, Registered) {
    skippagetest::expect_registered(k21, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip");
    skippagetest::expect_registered(k54, "1000 Logical Block Skip 2.0", "BBMgr_1000_Logical_Block_Skip_2");
}

// Where the zone ranges begin, with bad blocks on DUT 0 only: one in zone 0
// at block 500 and a run of three at the start of zone 1.
TEST_F(ZoneSkip, LogicalBlocksStayInTheirZone) {
    struct Case {
        u32 id, logical, dut0, others;
    } cases[] = {
        {k21, 0, 0, 0},          {k21, 499, 499, 499},    {k21, 500, 501, 500},    {k21, 1000, 1001, 1000},
        {k21, 1001, 1027, 1024}, {k21, 1002, 1028, 1025}, {k21, 2000, 2026, 2023}, {k54, 999, 1000, 999},
        {k54, 1000, 1027, 1024}, {k54, 1999, 2026, 2023},
    };
    for (u32 id : {k21, k54}) {
        BadBlockMgr* s = build(id);
        report(*s, {{500, 1024, 1025, 1026}, {}, {}, {}});
        for (const Case& c : cases) {
            if (c.id != id) continue;
            EXPECT_EQ(translate(*s, c.logical), (std::vector<u32>{c.dut0, c.others, c.others, c.others}))
                << id << " logical " << c.logical;
        }
        s->DeleteObj();
    }
}

TEST_F(ZoneSkip, BlockCounts) {
    struct Case {
        u32 id;
        Geometry g;
        u32 blocks;
    } cases[] = {
        {k21, Geometry{2048, 2048}, 2001}, {k54, Geometry{2048, 2048}, 2000},
        {k21, Geometry{2048, 300}, 300},   {k54, Geometry{1024, 2048}, 1000},
    };
    for (const Case& c : cases) {
        BadBlockMgr* s = build(c.id, c.g);
        EXPECT_EQ(s->NumBlocksProgGet(), c.blocks) << c.id;
        EXPECT_EQ(s->NumBlocksReadGet(), c.blocks) << c.id;
        s->DeleteObj();
    }
}

// A zone with more bad blocks than the scheme allows fails the socket; the
// line names the device number from 1 and the zone from 0. Scheme 54 allows
// its 24 spare blocks: with a 25th, the zone's last logical block would land
// on the first block of the next zone, which that zone's first logical block
// uses.
TEST_F(ZoneSkip, ZoneTestAfterTheScan) {
    struct Case {
        u32 id, bad;
        const char* line;
    } cases[] = {
        {k21, 22, nullptr},
        {k21, 23, "Too many bad blocks in DUT3 (Zone 1: 23 blks)"},
        {k54, 24, nullptr},
        {k54, 25, "Too many bad blocks in DUT3 (Zone 1: 25 blks)"},
    };
    for (const Case& c : cases) {
        BadBlockMgr* s = build(c.id);
        host.clear_records();
        // DUT 2 (device 3): the zone's blocks from 1100; a few in zone 0 too.
        std::vector<u32> bad = range(10, 5);
        const std::vector<u32> zone1 = range(1100, c.bad);
        bad.insert(bad.end(), zone1.begin(), zone1.end());
        report(*s, {{}, {}, bad, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        if (c.line) {
            EXPECT_EQ(host.event_log(), std::vector<std::string>{c.line});
            ASSERT_EQ(host.dut_fails().size(), 1u);
            EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
            EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
        } else {
            EXPECT_TRUE(host.event_log().empty());
            EXPECT_TRUE(host.dut_fails().empty());
        }
        s->DeleteObj();
    }

    // A host that refuses the failure stops the job; the base checks come first.
    BadBlockMgr* s = build(k21);
    host.clear_records();
    host.set_dut_fail_answer(false);
    report(*s, {range(0, 30), {}, {}, {}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"Block 0 is bad on Skt4"});
    report(*s, {range(1, 30), {}, {}, {}});
    host.clear_records();
    EXPECT_TRUE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"Too many bad blocks in DUT1 (Zone 0: 30 blks)"});
    s->DeleteObj();
}

// Without a zone test failing it, a translation past the device end is
// ERR_RANGE without a message, whether or not the DUT is active.
TEST_F(ZoneSkip, PastTheDeviceEndIsARangeError) {
    set_active(0x1);
    for (auto [id, line, file] : {std::tuple{k21, u16(120), "BBMgr_1000_Logical_Block_Skip"},
                                  {k54, u16(115), "BBMgr_1000_Logical_Block_Skip_2"}}) {
        BadBlockMgr* s = build(id);
        report(*s, {{}, range(2023, 25), {}, {}});
        const u32 last = s->NumBlocksProgGet() - 1;
        EXPECT_EQ(translate(*s, last - 1)[1], 2022u);
        expect_raise([&] { translate(*s, last); }, ERR_RANGE, line, file, nullptr);
        s->DeleteObj();
    }
}

TEST_F(ZoneSkip, FewerBlocksThanOneZoneAreRefused) {
    for (auto [id, line, file] : {std::tuple{k21, u16(75), "BBMgr_1000_Logical_Block_Skip"},
                                  {k54, u16(70), "BBMgr_1000_Logical_Block_Skip_2"}}) {
        host.set_feature("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(Geometry{1000, 1000});
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, line, file,
                     "Device does not contain the correct number of blocks for this method");
        s->DeleteObj();
    }
}

// "Bad Block Marker Offset" 1 puts the mark scheme 21 reports at spare byte
// 53, known only for pages of 2048 words; scheme 54 does not read it.
TEST_F(ZoneSkip, BadBlockMarkerOffset) {
    host.set_feature("Bad Block Marker Offset", 1);
    BadBlockMgr* s = build(k21);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 53u);
    s->DeleteObj();
    s = build(k54);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
    s->DeleteObj();
    const u32 stack = LM_Phapi::AlignedBufCountGet();
    expect_raise([&] { build(k21, Geometry{2048, 2048, 32, 40, 512, 16}); }, ERR_ALG_SETUP, 60,
                 "BBMgr_1000_Logical_Block_Skip", "Invalid setting for \"BB Marker Offset\"");
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), stack);
    host.set_feature("Bad Block Marker Offset", 2);
    s = build(k21);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
    s->DeleteObj();
}

TEST_F(ZoneSkip, DestructorLines) {
    for (auto [id, line] : {std::pair{k21, "BBMgr_1000_Logical_Block_Skip: dtor\n"},
                            {k54, "BBMgr_2_1000_LogBlock_Skip: dtor\n"}}) {
        BadBlockMgr* s = build(id);
        sim::console::clear();
        s->DeleteObj();
        EXPECT_EQ(sim::console::text(), std::string(line) + "BadBlockMgr: dtor\n");
    }
}

}  // namespace
