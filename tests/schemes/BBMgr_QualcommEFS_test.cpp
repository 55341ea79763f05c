// The EFS region schemes: ids 9 ("Qualcomm MSM6100 EFS style"), 56
// ("Qualcomm MSM6280 EFS style") and 43 ("Qualcomm MSM EFS Skip"): a
// boot/code region of B logical blocks from device block 0, an EFS region
// from image block I placed from device block D, and the gap between them.
#include "schemes/skip_page_schemes_fixture.h"

#include <numeric>

namespace {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using bbmtest::Geometry;
using skippagetest::translate;

constexpr u32 k9 = 9;
constexpr u32 k56 = 56;
constexpr u32 k43 = 43;
constexpr u32 kNone = 0xFFFFFFFFu;

const char* const kDeviceStart = "EFS: Device Start block";
const char* const kImageStart = "EFS: Image Start block";
const char* const kBootSize = "EFS: Boot/Code Partition Size";

std::vector<u32> range(u32 first, u32 count) {
    std::vector<u32> v(count);
    std::iota(v.begin(), v.end(), first);
    return v;
}

class QualcommEfs : public BbmTest {
protected:
    void regions(u32 B, u32 I, u32 D) {
        host.set_feature(kBootSize, B);
        host.set_feature(kImageStart, I);
        host.set_feature(kDeviceStart, D);
    }
};

TEST_F(QualcommEfs, Registered) {
    skippagetest::expect_registered(k9, "Qualcomm MSM6100 EFS style", "BBMgr_QualcommEFS");
    skippagetest::expect_registered(k56, "Qualcomm MSM6280 EFS style", "BBMgr_Qualcomm6280EFS");
    skippagetest::expect_registered(k43, "Qualcomm MSM EFS Skip", "BBMgr_QualcommSkipEFS");
}

// With no feature set: B = 900, I = D = 1023. The gap 900-1022 leaves the
// program selection (without a commit); 9 and 56 leave it unmapped, 43 goes
// on placing it below D.
TEST_F(QualcommEfs, Defaults) {
    for (u32 id : {k9, k56, k43}) {
        const u32 commits = host.commits();
        BadBlockMgr* s = build(id);
        report(*s, {{}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        for (u32 b : {899u, 1023u}) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b)) << id << " " << b;
        for (u32 b : {900u, 1000u, 1022u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << id << " " << b;
        EXPECT_EQ(host.commits(), commits);
        EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
        const u32 gap = id == k43 ? 900 : kNone;
        const u32 gapEnd = id == k43 ? 1022 : kNone;
        struct Case {
            u32 logical, phys;
        } cases[] = {{0, 0}, {899, 899}, {900, gap}, {1022, gapEnd}, {1023, 1023}, {2007, 2007}};
        for (const Case& c : cases) EXPECT_EQ(translate(*s, c.logical), std::vector<u32>(4, c.phys)) << id;
        s->DeleteObj();
        for (u32 b = 900; b < 1023; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
    }
}

// Bad blocks in the boot/code region push it into the padding; a bad block
// D moves the EFS start to the next good block (56, 43; 9 fails the
// socket). Under 43 the gap follows the boot/code region until a block
// would reach D: from there it is unmapped and leaves the erase selection.
TEST_F(QualcommEfs, PlacementAroundBadBlocks) {
    struct Case {
        u32 logical;
        std::vector<u32> phys;  // DUT 0 bad {5, 6, 1023, 1500}, DUT 2 bad {1021, 1022}
    };
    const std::vector<Case> common = {
        {4, {4, 4, 4, 4}},
        {5, {7, 5, 5, 5}},
        {899, {901, 899, 899, 899}},
        {1023, {1024, 1023, 1023, 1023}},
        {1498, {1499, 1498, 1498, 1498}},
        {1499, {1501, 1499, 1499, 1499}},
        {2007, {2009, 2007, 2007, 2007}},
    };
    const std::vector<Case> gap9 = {{900, {kNone, kNone, kNone, kNone}}, {1022, {kNone, kNone, kNone, kNone}}};
    const std::vector<Case> gap43 = {
        {900, {902, 900, 900, 900}},
        {1020, {1022, 1020, 1020, 1020}},
        {1021, {kNone, 1021, kNone, 1021}},
        {1022, {kNone, 1022, kNone, 1022}},
    };
    for (u32 id : {k9, k56, k43}) {
        BadBlockMgr* s = build(id);
        host.clear_records();
        report(*s, {{5, 6, 1023, 1500}, {}, {1021, 1022}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        if (id == k9)
            EXPECT_EQ(host.event_log(), std::vector<std::string>{"Device FS Start block is bad on DUT 4."});
        else
            EXPECT_TRUE(host.event_log().empty()) << id;
        std::vector<Case> cases = common;
        const std::vector<Case>& gap = id == k43 ? gap43 : gap9;
        cases.insert(cases.end(), gap.begin(), gap.end());
        for (const Case& c : cases) EXPECT_EQ(translate(*s, c.logical), c.phys) << id << " logical " << c.logical;
        // Only 43 touches the erase selection.
        for (u32 b : {1020u, 1021u, 1022u})
            EXPECT_EQ(host.block_enable(BLK_MAP_ERASE, b), id != k43 || b == 1020) << id << " " << b;
        s->DeleteObj();
        for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_ERASE, b, true);
    }
}

// The checks after the scan with a padding of 10 (B 1000, I = D = 1010), on
// DUT 2 (socket 2).
TEST_F(QualcommEfs, ChecksAfterTheScan) {
    const char* padding = "There are too many bad blocks before the FS start on the device need:10 blocks of padding on DUT2 \n";
    const char* reserve = "Reserved block array too small, need:11 blocks on DUT2 \n";
    struct Case {
        std::vector<u32> bad;
        const char *line9, *line56, *line43;
    } cases[] = {
        {range(100, 10), nullptr, nullptr, nullptr},
        {range(100, 11), padding, reserve, padding},
        {range(1500, 11), nullptr, reserve, nullptr},
        {{1010}, "Device FS Start block is bad on DUT 2.", nullptr, nullptr},
        {range(1000, 11), "Device FS Start block is bad on DUT 2.", reserve, padding},
    };
    regions(1000, 1010, 1010);
    for (const Case& c : cases) {
        for (auto [id, line] : {std::pair{k9, c.line9}, {k56, c.line56}, {k43, c.line43}}) {
            BadBlockMgr* s = build(id);
            host.clear_records();
            report(*s, {{}, {}, c.bad, {}});
            EXPECT_FALSE(s->BadBlocksReadNotify());
            if (line) {
                EXPECT_EQ(host.event_log(), std::vector<std::string>{line}) << id;
                ASSERT_EQ(host.dut_fails().size(), 1u);
                EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
                EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
                EXPECT_EQ(host.dut_fails()[0].data, 1);
            } else {
                EXPECT_TRUE(host.event_log().empty()) << id << " " << c.bad.front();
                EXPECT_TRUE(host.dut_fails().empty());
            }
            s->DeleteObj();
        }
    }
}

// A host that refuses a socket failure stops the job before any map is
// built, and the base checks come first.
TEST_F(QualcommEfs, RefusedFailureBuildsNoMap) {
    host.set_dut_fail_answer(false);
    BadBlockMgr* s = build(k9);
    host.clear_records();
    report(*s, {{}, {1023}, {}, {}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 5), std::vector<u32>(4, kNone));
    report(*s, {{0}, {1023}, {}, {}});
    host.clear_records();
    EXPECT_TRUE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"Block 0 is bad on Skt4"});
    s->DeleteObj();
}

// Regions at their limits: no boot/code region (the gap begins at logical
// block 0), and an image EFS start inside the boot/code region (no gap; the
// EFS region begins at logical block B on device block D).
TEST_F(QualcommEfs, RegionLimits) {
    regions(0, 10, 10);
    for (u32 id : {k9, k43}) {
        BadBlockMgr* s = build(id);
        report(*s, {{3}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 0));
        EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 10));
        EXPECT_EQ(translate(*s, 0), std::vector<u32>(4, id == k43 ? 0 : kNone));
        EXPECT_EQ(translate(*s, 3), (id == k43 ? std::vector<u32>{4, 3, 3, 3} : std::vector<u32>(4, kNone)));
        EXPECT_EQ(translate(*s, 10), std::vector<u32>(4, 10));
        s->DeleteObj();
        for (u32 b = 0; b < 10; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
    }
    regions(100, 50, 200);
    BadBlockMgr* s = build(k9);
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 99), std::vector<u32>(4, 99));
    EXPECT_EQ(translate(*s, 100), std::vector<u32>(4, 200));
    EXPECT_EQ(translate(*s, 150), std::vector<u32>(4, 250));
    s->DeleteObj();
}

// An EFS region that the shift from I to D and its bad blocks push past the
// device end: the blocks that still fit translate, the first that does not
// is a range error rather than a block number past the device.
TEST_F(QualcommEfs, EfsRegionPastTheDeviceEnd) {
    regions(1023, 1023, 2040);
    for (auto [id, line, file] : {std::tuple{k9, u16(190), "BBMgr_QualcommEFS"},
                                  {k56, u16(190), "BBMgr_QualcommEFS"},
                                  {k43, u16(195), "BBMgr_QualcommSkipEFS"}}) {
        BadBlockMgr* s = build(id);
        report(*s, {{}, {}, {2041}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(translate(*s, 1029), (std::vector<u32>{2046, 2046, 2047, 2046}));
        expect_raise([&] { translate(*s, 1030); }, ERR_RANGE, line, file, nullptr);
        expect_raise([&] { translate(*s, 2048); }, ERR_RANGE, line, file, nullptr);
        s->DeleteObj();
    }
}

TEST_F(QualcommEfs, SettingsThatCannotBePlaced) {
    struct Case {
        u32 B, I, D;
        const char* message;
    } cases[] = {
        {900, 1024, 1023, "Device FS start is less than the Image FS start."},
        {900, 1023, 2048, "Invalid setting for \"EFS: Device Start block\""},
        {1024, 1023, 1023, "Invalid setting for \"EFS: Boot/Code Partition Size\""},
    };
    for (const Case& c : cases) {
        regions(c.B, c.I, c.D);
        for (auto [id, file, first] : {std::tuple{k9, "BBMgr_QualcommEFS", u16(98)},
                                       {k56, "BBMgr_QualcommEFS", u16(98)},
                                       {k43, "BBMgr_QualcommSkipEFS", u16(101)}}) {
            host.set_feature("Bad block handling type", id);
            BadBlockMgr::BB_SCHEME_PARAMS p = params();
            BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
            const u16 line = c.message[0] == 'D' ? first : u16(first + 6);
            expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, line, file, c.message);
            s->DeleteObj();
        }
    }
}

// Every Initialize re-reads the features (an absent one keeps its value)
// and keeps the maps it took.
TEST_F(QualcommEfs, InitializeAgain) {
    regions(10, 20, 30);
    BadBlockMgr* s = build(k9);
    const std::size_t taken = host.live_allocations();
    host.set_feature(kDeviceStart, 40);
    host.clear_feature(kBootSize);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), taken);
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 9), std::vector<u32>(4, 9));
    EXPECT_EQ(translate(*s, 10), std::vector<u32>(4, kNone));
    EXPECT_EQ(translate(*s, 20), std::vector<u32>(4, 40));
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

TEST_F(QualcommEfs, DestructorLines) {
    const std::string base = "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n";
    for (auto [id, lines] : {std::pair{k9, "BBMgr_QualcommEFS: dtor\n"},
                             {k56, "BBMgr_Qualcomm6280EFS: dtor\nBBMgr_QualcommEFS: dtor\n"},
                             {k43, "BBMgr_QualcommSkipEFS: dtor\n"}}) {
        BadBlockMgr* s = build(id);
        sim::console::clear();
        s->DeleteObj();
        EXPECT_EQ(sim::console::text(), lines + base);
        EXPECT_EQ(host.live_allocations(), 0u) << id;
    }
}

}  // namespace
