// The no-map boot-area schemes "KOB No Map style" (127) and "KOB No Map
// Config style" (169): a boot area of 512 blocks whose last 32 are the
// reserve on this device; bad blocks below the reserve take their data from
// the reserve, counted down from block 511.
#include "schemes/skip_map_fixture.h"

#include <map>

namespace {

using maptest::BbmTest;
using maptest::expect_raise;
using maptest::Geometry;
using maptest::phys_of;

class KobNoMap : public BbmTest, public ::testing::WithParamInterface<u32> {
protected:
    BadBlockMgr* scheme(const Geometry& g = {}) { return build(GetParam(), g); }
};

INSTANTIATE_TEST_SUITE_P(Ids, KobNoMap, ::testing::Values(127u, 169u));

// The replacement rule on one socket: the listed blocks, and the blocks some
// logical blocks must reach (the others keep their own block).
TEST_P(KobNoMap, BadBootBlocksTakeReserveBlocksFromTheTopDown) {
    struct Case {
        std::vector<u32> bad;
        std::map<u32, u32> moved;
    };
    const Case cases[] = {
        {{}, {}},
        {{5, 10}, {{5, 511}, {10, 510}}},
        {{5, 511}, {{5, 510}}},
        // Bad blocks of the reserve are passed over, never used.
        {{5, 10, 490, 509, 511}, {{5, 510}, {10, 508}}},
        // Blocks above the boot area play no part.
        {{3, 1000}, {{3, 511}}},
        {{479}, {{479, 511}}},
    };
    BadBlockMgr* s = scheme();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->NumBlocksProgGet(), 480u);
    EXPECT_EQ(s->NumBlocksReadGet(), 480u);
    for (const Case& c : cases) {
        report(*s, {{}, c.bad});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        for (u32 j = 0; j < 480; ++j) {
            const auto it = c.moved.find(j);
            const u32 want = it == c.moved.end() ? j : it->second;
            ASSERT_EQ(phys_of(*s, j), (std::vector<u32>{j, want, j, j})) << "logical " << j;
        }
    }
    EXPECT_TRUE(host.dut_fails().empty());
    s->DeleteObj();
}

TEST_P(KobNoMap, InitializeTakesTheReserveAndAllAfterItOutOfProgramming) {
    for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
    BadBlockMgr* s = scheme();
    for (u32 b = 0; b < 2048; ++b) ASSERT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), b < 480) << b;
    EXPECT_EQ(host.commits(), 0u);
    // A second run is safe and keeps the maps of the last scan.
    report(*s, {{5}});
    s->BadBlocksReadNotify();
    s->Initialize();
    EXPECT_EQ(phys_of(*s, 5)[0], 511u);
    s->DeleteObj();
    EXPECT_TRUE(console_has(GetParam() == 127 ? "BBMgrKOB_No_Map: dtor" : "BBMgrKOB_No_Map_Config: dtor"));
}

TEST_P(KobNoMap, BootAreaFollowsThePageGeometry) {
    Geometry small;
    small.page_words = 512;
    small.spare_words = 16;
    small.pages_per_block = 32;
    BadBlockMgr* s = scheme(small);
    EXPECT_EQ(s->NumBlocksProgGet(), 992u);
    report(*s, {{7}});
    s->BadBlocksReadNotify();
    EXPECT_EQ(phys_of(*s, 7)[0], 1023u);
    s->DeleteObj();

    const char* file = GetParam() == 127 ? "BBMgr_KOB_No_Map" : "BBMgr_KOB_No_Map_Config";
    Geometry unknown;
    unknown.page_words = 4096;
    unknown.pages_per_block = 128;
    expect_raise([&] { scheme(unknown); }, ERR_RANGE, 71, file, "Device with these parameters is not found in table");
    // A device smaller than its boot area.
    Geometry tiny;
    tiny.dev_blocks = 256;
    tiny.img_blocks = 256;
    expect_raise([&] { scheme(tiny); }, ERR_RANGE, 71, file, "Device with these parameters is not found in table");
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
}

// 33 bad blocks, all above the boot area: scheme 127 counts them all against
// the reserve of 32, scheme 169 only those below block 512.
TEST_P(KobNoMap, CountTestOfTheScheme) {
    BadBlockMgr* s = scheme();
    std::vector<u32> high;
    for (u32 b = 600; b < 633; ++b) high.push_back(b);
    report(*s, {{}, {}, high});
    host.set_dut_fail_answer(false);
    const bool stop = s->BadBlocksReadNotify();
    if (GetParam() == 127) {
        EXPECT_TRUE(stop);
        ASSERT_EQ(host.dut_fails().size(), 1u);
        EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
        EXPECT_EQ(host.dut_fails()[0].address, 0u);
        EXPECT_EQ(host.dut_fails()[0].data, 1);
        EXPECT_EQ(host.event_log().back(), "Too many bad blocks in SKT2 (33 bad blks)");
    } else {
        EXPECT_FALSE(stop);
        EXPECT_TRUE(host.dut_fails().empty());
    }
    s->DeleteObj();
}

// 33 bad blocks below the reserve: more than it can replace. The count test
// fails the socket, and the other sockets go on.
TEST_P(KobNoMap, SocketFailedByTheCountTestDoesNotEndTheJob) {
    BadBlockMgr* s = scheme();
    std::vector<u32> boot;
    for (u32 b = 1; b <= 33; ++b) boot.push_back(b * 10);
    report(*s, {boot, {20}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    EXPECT_EQ(host.event_log().back(), GetParam() == 127
                                           ? "Too many bad blocks in SKT4 (33 bad blks)"
                                           : "Too many bad blocks in Boot Storage Area of SKT4 (33 bad blks)");
    EXPECT_EQ(phys_of(*s, 20), (std::vector<u32>{510, 511, 20, 20}));
    EXPECT_EQ(phys_of(*s, 320), (std::vector<u32>{480, 320, 320, 320}));
    // The 33rd finds no reserve block left and keeps its own.
    EXPECT_EQ(phys_of(*s, 330), (std::vector<u32>{330, 330, 330, 330}));
    s->DeleteObj();
}

// The base checks still run (block 0 bad), and the maps are built all the same.
TEST_P(KobNoMap, BaseChecksRunFirst) {
    BadBlockMgr* s = scheme();
    report(*s, {{0, 9}});
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log().back(), "Block 0 is bad on Skt4");
    EXPECT_EQ(phys_of(*s, 0)[0], 511u);
    EXPECT_EQ(phys_of(*s, 9)[0], 510u);
    s->DeleteObj();
}

class KobNoMapConfig : public BbmTest {};

// With more bad blocks allowed than the reserve holds, a boot area that
// exhausts the reserve ends the operation instead of failing the socket.
TEST_F(KobNoMapConfig, AllowanceAboveTheReserveEndsInTooManyBadBlocksInDevice) {
    host.set_feature("# of Allowable Bad Blocks in Boot Area", 40);
    BadBlockMgr* s = build(169);
    std::vector<u32> boot;
    for (u32 b = 1; b <= 33; ++b) boot.push_back(b);
    report(*s, {{}, boot});
    expect_raise([&] { s->BadBlocksReadNotify(); }, ERR_RANGE, 171, "BBMgr_KOB_No_Map_Config",
                 "Too many bad blocks in Device");
    EXPECT_TRUE(host.dut_fails().empty());
    // 32 fit exactly: block 32 takes the last reserve block, 480.
    boot.pop_back();
    report(*s, {{}, boot});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 32)[1], 480u);
    s->DeleteObj();
}

TEST_F(KobNoMapConfig, AllowanceBelowTheReserveFailsTheSocket) {
    host.set_feature("# of Allowable Bad Blocks in Boot Area", 2);
    BadBlockMgr* s = build(169);
    report(*s, {{}, {}, {}, {100, 200, 300, 1500}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x8);
    EXPECT_EQ(host.event_log().back(), "Too many bad blocks in Boot Storage Area of SKT1 (3 bad blks)");
    s->DeleteObj();
}

}  // namespace
