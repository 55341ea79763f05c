// Scheme "Tavin MultiPartition" (93): boot code from block 0, tokens from T,
// the OS image from O; each partition skips its own bad blocks counted from its
// start, and the last Rb / Rt blocks of the first two are reserves.
#include "schemes/skip_map_fixture.h"

namespace {

using maptest::BbmTest;
using maptest::expect_raise;
using maptest::Geometry;
using maptest::phys_of;

const char* const kFile = "BBMgr_Tavin_MultiPartition";

class TavinMP : public BbmTest {
protected:
    // Rb, Rt, T, O.
    void settings(u32 rb, u32 rt, u32 t, u32 o) {
        host.set_feature("TVP: BootCode Parition MaxBB", rb);
        host.set_feature("TVP: Tokens Parition MaxBB", rt);
        host.set_feature("TVP: Tokens Parition Physical Block starts", t);
        host.set_feature("TVP: OS Image Parition Physical Block starts", o);
    }
    // Initialize of a new scheme raises; the scheme is destroyed after.
    void expect_init_raise(u32 code, u16 line, const char* message) {
        host.set_feature("Bad block handling type", 93);
        BadBlockMgr::BB_SCHEME_PARAMS p = params();
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        expect_raise([&] { s->Initialize(); }, code, line, kFile, message);
        s->DeleteObj();
    }
    BadBlockMgr* standard(const Geometry& g = {}) {
        settings(4, 3, 100, 200);
        return build(93, g);
    }
};

TEST_F(TavinMP, InitializeDeselectsBothReservesWithOneCommit) {
    for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
    BadBlockMgr* s = standard();
    for (u32 b = 0; b < 2048; ++b) {
        const bool reserve = (b >= 96 && b < 100) || (b >= 197 && b < 200);
        ASSERT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), !reserve) << b;
    }
    EXPECT_EQ(host.commits(), 1u);
    EXPECT_TRUE(console_has("BBMgr_TavinMP: contruct"));
    EXPECT_TRUE(console_has("BCPMAXBB=#4, TPMAXBB=#3,TPBS=#100,OPBS=#200"));
    s->DeleteObj();
    EXPECT_TRUE(console_has("BBMgr_TavinMP: dtor"));
}

// Bad blocks on DUT 1 only; the other sockets keep every block.
TEST_F(TavinMP, EachPartitionSkipsFromItsOwnStart) {
    struct Case {
        std::vector<u32> bad;
        u32 logical, phys;
    };
    const Case cases[] = {
        {{}, 0, 0},
        {{}, 150, 150},
        {{10}, 9, 9},
        {{10}, 10, 11},
        {{10}, 95, 96},    // the last boot block moves into the reserve
        {{10}, 100, 100},  // tokens start where they are
        {{10, 100}, 100, 101},
        {{105}, 104, 104},
        {{105}, 105, 106},
        {{105, 150}, 195, 197},
        {{105}, 200, 200},
        {{50, 150, 205}, 200, 200},
        {{50, 150, 205}, 205, 206},
        {{50, 150, 205, 206}, 205, 207},
    };
    BadBlockMgr* s = standard();
    for (const Case& c : cases) {
        report(*s, {{}, c.bad});
        EXPECT_EQ(phys_of(*s, c.logical), (std::vector<u32>{c.logical, c.phys, c.logical, c.logical}))
            << "logical " << c.logical;
    }
    s->DeleteObj();
}

TEST_F(TavinMP, ReserveBlocksStandForTheHighestBlockGoodOnAllSockets) {
    BadBlockMgr* s = standard();
    EXPECT_EQ(s->NumBlocksProgGet(), 2015u);
    report(*s, {});
    EXPECT_EQ(phys_of(*s, 96), (std::vector<u32>(4, 2047)));
    report(*s, {{2046}, {}, {2047}});
    EXPECT_EQ(phys_of(*s, 99), (std::vector<u32>(4, 2045)));
    EXPECT_EQ(phys_of(*s, 197), (std::vector<u32>(4, 2045)));
    // Down to NumBlocksProgGet() itself, never below it.
    std::vector<u32> top;
    for (u32 b = 2016; b < 2048; ++b) top.push_back(b);
    report(*s, {top, {2030}});
    EXPECT_EQ(phys_of(*s, 98), (std::vector<u32>(4, 2015)));
    report(*s, {top, {2015}});
    expect_raise([&] { phys_of(*s, 98); }, ERR_ALG_SETUP, 131, kFile,
                 "Too many BadBlocks ERROR: Please use another chip to load!");
    s->DeleteObj();
}

TEST_F(TavinMP, BlockCounts) {
    struct Case {
        u32 img, max, rb, rt, count;
    };
    const Case cases[] = {
        {2048, 40, 4, 3, 2015},
        {100, 40, 4, 3, 100},
        {2048, 5, 4, 3, 2048},  // reserves above the maximum: never past the device
        {2048, 40, 0, 0, 2008},
    };
    for (const Case& c : cases) {
        Geometry g;
        g.img_blocks = c.img;
        g.blk_bad_max = c.max;
        settings(c.rb, c.rt, 100, 200);
        BadBlockMgr* s = build(93, g);
        EXPECT_EQ(s->NumBlocksProgGet(), c.count);
        EXPECT_EQ(s->NumBlocksReadGet(), c.count);
        s->DeleteObj();
    }
}

TEST_F(TavinMP, SettingsAreRequiredAndChecked) {
    const char* names[] = {"TVP: BootCode Parition MaxBB", "TVP: Tokens Parition MaxBB",
                           "TVP: Tokens Parition Physical Block starts",
                           "TVP: OS Image Parition Physical Block starts"};
    const char* messages[] = {
        "Missed Special Feature 'TVP: BootCode Parition MaxBB'", "Missed Special Feature 'TVP: Tokens Parition MaxBB'",
        "Missed TVP: Tokens Parition Physical Block starts'", "Missed TVP: OS Image Parition Physical Block starts'"};
    const u16 lines[] = {63, 66, 69, 72};
    for (int k = 0; k < 4; ++k) {
        settings(4, 3, 100, 200);
        host.clear_feature(names[k]);
        expect_init_raise(ERR_ALG_SETUP, lines[k], messages[k]);
    }

    struct Case {
        u32 rb, rt, t, o;
        u16 line;  // 0: accepted
        const char* message;
    };
    const Case cases[] = {
        {100, 3, 100, 200, 0, nullptr},
        {101, 3, 100, 200, 76, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock"},
        {4, 99, 100, 200, 0, nullptr},
        {4, 100, 100, 200, 79, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {4, 3, 100, 100, 79, "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock"},
        {4, 3, 100, 50, 82, "ERROR: m_dwOSImagePhyStartBlock<=m_dwTokensPhyStartBlock"},
        {4, 3, 100, 2048, 0, nullptr},
        {4, 3, 100, 2049, 84, "ERROR: m_dwOSImagePhyStartBlock>m_dev_blocks"},
    };
    for (const Case& c : cases) {
        settings(c.rb, c.rt, c.t, c.o);
        if (c.line) {
            expect_init_raise(ERR_ALG_SETUP, c.line, c.message);
        } else {
            BadBlockMgr* s = build(93);
            s->DeleteObj();
        }
    }
}

TEST_F(TavinMP, PartitionTestsFailTheSocket) {
    struct Case {
        std::vector<u32> bad;  // on DUT 2
        const char* line;      // null: passes
    };
    const Case cases[] = {
        {{10, 20, 30, 40}, nullptr},
        {{10, 20, 30, 40, 50}, "There are too many bad blocks#5 in bootcode partition on DUT2 \n"},
        // Block T counts in the boot test.
        {{10, 20, 30, 40, 100}, "There are too many bad blocks#5 in bootcode partition on DUT2 \n"},
        {{101, 150, 199}, nullptr},
        // The tokens line gives the partition's maximum.
        {{101, 150, 160, 199}, "There are too many bad blocks#3 in tokens partition on DUT2 \n"},
        // A bad block at T moves every tokens block: it counts for the tokens.
        {{100, 150, 160, 170}, "There are too many bad blocks#3 in tokens partition on DUT2 \n"},
        {{150, 160, 170, 200}, "There are too many bad blocks#3 in tokens partition on DUT2 \n"},
        {{150, 160, 170, 201, 300}, nullptr},
    };
    BadBlockMgr* s = standard();
    for (const Case& c : cases) {
        host.clear_records();
        report(*s, {{}, {}, c.bad});
        host.set_dut_fail_answer(false);
        EXPECT_EQ(s->BadBlocksReadNotify(), c.line != nullptr) << c.bad.back();
        if (!c.line) {
            EXPECT_TRUE(host.dut_fails().empty());
            continue;
        }
        ASSERT_EQ(host.dut_fails().size(), 1u);
        EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
        EXPECT_EQ(host.event_log().back(), c.line);
    }
    s->DeleteObj();
}

TEST_F(TavinMP, BaseFailureIsReturnedAtOnce) {
    BadBlockMgr* s = standard();
    report(*s, {{0}, {10, 20, 30, 40, 50}});
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.event_log().back(), "Block 0 is bad on Skt4");
    s->DeleteObj();
}

TEST_F(TavinMP, TranslationPastTheDeviceIsOutOfRange) {
    BadBlockMgr* s = standard();
    std::vector<u32> bad;
    for (u32 b = 2000; b < 2040; ++b) bad.push_back(b);
    report(*s, {{}, {}, {}, bad});
    EXPECT_EQ(phys_of(*s, 2007)[3], 2047u);
    expect_raise([&] { phys_of(*s, 2008); }, ERR_RANGE, 151, kFile, nullptr);
    s->DeleteObj();
}

}  // namespace
