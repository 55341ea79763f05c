// The skip schemes with logical block 0 fixed on physical block 0: ids 228
// ("SKIP OMAP4KR4300", fails a socket with a bad block 0) and 254 ("Skip with
// Check image ECC", programs block 0 anyway and erases through the scheme).
#include "schemes/skip_page_schemes_fixture.h"

#include "schemes/base/BBMgr_Skip.h"

namespace {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using bbmtest::Geometry;
using skippagetest::translate;

constexpr u32 kOmap = 228;
constexpr u32 kCheckEcc = 254;

class SkipBlock0Fixed : public BbmTest {};

TEST_F(SkipBlock0Fixed, Registered) {
    skippagetest::expect_registered(kOmap, "SKIP OMAP4KR4300", "BBMgr_SKIP_OMAP4KR4300");
    skippagetest::expect_registered(kCheckEcc, "Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC");
}

// Logical block 0 never moves; every other block skips the socket's bad
// blocks, a bad block 0 included, on both schemes alike.
TEST_F(SkipBlock0Fixed, BlockZeroStaysOthersSkip) {
    for (u32 id : {kOmap, kCheckEcc}) {
        BadBlockMgr* s = build(id);
        report(*s, {{0, 3, 4}, {3, 4}, {}, {7}});
        struct Case {
            u32 logical;
            std::vector<u32> phys;
        } cases[] = {
            {0, {0, 0, 0, 0}}, {1, {2, 1, 1, 1}}, {2, {5, 2, 2, 2}}, {3, {6, 5, 3, 3}}, {7, {10, 9, 7, 8}},
        };
        for (const Case& c : cases) EXPECT_EQ(translate(*s, c.logical), c.phys) << id << " logical " << c.logical;

        // From a start block: listed blocks below it do not count, and
        // logical block 0 stays on block 0 whatever the start.
        auto* skip = dynamic_cast<BBMgr_Skip*>(s);
        ASSERT_NE(skip, nullptr);
        u32 phys[4];
        skip->BlockNumTranslate(4, phys, 4);
        EXPECT_EQ(std::vector<u32>(phys, phys + 4), (std::vector<u32>{5, 5, 4, 4})) << id;
        skip->BlockNumTranslate(0, phys, 10);
        EXPECT_EQ(std::vector<u32>(phys, phys + 4), (std::vector<u32>{0, 0, 0, 0})) << id;

        EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
        EXPECT_EQ(s->NeedBBMStyleErase(), id == kCheckEcc ? 1 : 0);
        s->DeleteObj();
    }
}

// Past the device end on any DUT, active or not: ERR_RANGE at line 336
// without a message, naming the scheme's file.
TEST_F(SkipBlock0Fixed, PastTheDeviceEndIsARangeError) {
    const Geometry g{100, 100, 64, 2};
    set_active(0x1);
    for (auto [id, file] : {std::pair{kOmap, "BBMgr_SKIP_OMAP4KR4300"}, {kCheckEcc, "BBMgr_Skip_with_Check_image_ECC"}}) {
        BadBlockMgr* s = build(id, g);
        report(*s, {{}, {}, {}, {97, 98}});
        EXPECT_EQ(translate(*s, 97)[0], 97u);
        expect_raise([&] { translate(*s, 98); }, ERR_RANGE, 336, file, nullptr);
        s->DeleteObj();
    }
}

// The checks after the scan: at most one line per socket, the first listed
// block that fails it deciding; 254 passes a bad block 0 over, also inside
// the required good block area.
TEST_F(SkipBlock0Fixed, ChecksAfterTheScan) {
    struct Case {
        u32 id;
        std::vector<u32> bad;  // DUT 1 (socket 3)
        u32 areaStart, areaSize;
        const char* line;  // null: the socket passes
    } cases[] = {
        {kOmap, {0, 5}, 0, 0, "Block 0 is bad on Skt3"},
        {kCheckEcc, {0, 5}, 0, 0, nullptr},
        {kOmap, {0}, 0, 10, "Block 0 is bad on Skt3"},
        {kCheckEcc, {0}, 0, 10, nullptr},
        {kOmap, {5, 105}, 100, 10, "Bad block in Required good block area on Skt3"},
        {kCheckEcc, {0, 105}, 100, 10, "Bad block in Required good block area on Skt3"},
        {kCheckEcc, {0, 110}, 100, 10, nullptr},
    };
    for (const Case& c : cases) {
        host.set_feature("Required good block area: Start block", c.areaStart);
        host.set_feature("Required good block area: Number of blocks", c.areaSize);
        BadBlockMgr* s = build(c.id);
        host.clear_records();
        report(*s, {{}, c.bad, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        if (c.line) {
            EXPECT_EQ(host.event_log(), std::vector<std::string>{c.line}) << c.id;
            ASSERT_EQ(host.dut_fails().size(), 1u);
            EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
            EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
            EXPECT_EQ(host.dut_fails()[0].address, 0u);
            EXPECT_EQ(host.dut_fails()[0].data, 1);
        } else {
            EXPECT_TRUE(host.event_log().empty()) << c.id << " " << host.event_log()[0];
            EXPECT_TRUE(host.dut_fails().empty());
        }
        s->DeleteObj();
    }
}

// Too many bad blocks: the line asks for the listed count + 1 and the list
// is cut back to the maximum; a host that refuses the failure stops the job.
TEST_F(SkipBlock0Fixed, TooManyBadBlocksAndARefusingHost) {
    for (u32 id : {kOmap, kCheckEcc}) {
        BadBlockMgr* s = build(id, Geometry{2048, 2048, 64, 4});
        host.clear_records();
        host.set_dut_fail_answer(false);
        report(*s, {{}, {}, {}, {10, 11, 12, 13, 14, 15}});
        EXPECT_TRUE(s->BadBlocksReadNotify());
        EXPECT_EQ(host.event_log(), std::vector<std::string>{"To many bad blocks on Skt1, need:6 blocks"});
        EXPECT_EQ(host.dut_fails().at(0).mask, 0x8);
        // Four blocks stay listed: logical 10 passes 10 to 13 only.
        EXPECT_EQ(translate(*s, 10)[3], 14u);
        host.set_dut_fail_answer(true);
        s->DeleteObj();
    }
}

TEST_F(SkipBlock0Fixed, DestructorLines) {
    for (auto [id, line] : {std::pair{kOmap, "BBMgr_SKIP_OMAP4KR4300: dtor\n"},
                            {kCheckEcc, "BBMgr_Skip_with_Check_image_ECC: dtor\n"}}) {
        BadBlockMgr* s = build(id);
        sim::console::clear();
        s->DeleteObj();
        EXPECT_EQ(sim::console::text(), std::string(line) + "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    }
}

}  // namespace
