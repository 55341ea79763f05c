// The plain skip schemes of the navigation and EMP devices: "Brenvik
// Navigation Skip" (23), "Vaskorin Navigation large blocks" (150) and "EMP
// File System for SDKR2A" (146). They share the registration pattern, the
// skip translation with its bounds and the linear page data; what sets 150
// and 146 apart is in their own test files.
#include "skip_boot_fixture.h"

#include "schemes/skip/BBMgr_SkipOwn.h"

namespace {

using namespace boottest;
using bbmtest::expect_raise;

struct PlainScheme {
    u32 id;
    const char* name;
    const char* file;
    const char* dtor;
};
const PlainScheme kPlain[] = {
    {23, "Brenvik Navigation Skip", "BBMgr_Brenvik_Nav_Skip", "BBMgr_Brenvik_Nav_Skip: dtor"},
    {150, "Vaskorin Navigation large blocks", "BBMgr_Vaskorin_Nav_Skip", "BBMgr_Vaskorin_Nav_Skip: dtor"},
    {146, "EMP File System for SDKR2A", "BBMgr_EMP_SDKR2A", "BBMgr_EMP_SDKR2A:\tdtor"},
};

class NavEmpSkip : public SkipBootTest {};

TEST_F(NavEmpSkip, RegisteredUnderTheirNamesAndFiles) {
    for (const PlainScheme& c : kPlain) {
        BadBlockMgr::BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(c.id), &q)) << c.id;
        BadBlockMgr::BB_QUERY_OUT out{};
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(out.text, c.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(out.text, c.file);
    }
}

// Each socket skips its own bad blocks; reads cover what programming covers;
// every page is the image's page; the destructor names the class.
TEST_F(NavEmpSkip, SkipTranslationAndLinearPages) {
    for (const PlainScheme& c : kPlain) {
        SCOPED_TRACE(c.name);
        {
            SchemeRef s(build(c.id));
            for (u32 k = 0; k < 6; ++k) EXPECT_EQ(translate(*s, k), std::vector<u32>(4, k)) << k;
            report(*s, {{}, {2, 3, 7}, {}, {}});
            const u32 want[] = {0, 1, 4, 5, 6, 8};
            for (u32 k = 0; k < 6; ++k) EXPECT_EQ(translate(*s, k), (std::vector<u32>{k, want[k], k, k})) << k;
            EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
            EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
        }
        EXPECT_TRUE(console_has(c.dtor));

        Geometry g;
        g.img_blocks = 4;
        SchemeRef s(build(c.id, g));
        EXPECT_EQ(s->NumBlocksProgGet(), 4u);
        EXPECT_EQ(s->NumBlocksReadGet(), 4u);
        TestImage img(g);
        const PageData d = page_data(*s, 3, 2, img);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(d.data[i], img.page(3, 2)) << i;
    }
}

// A translation that reaches the device end raises ERR_RANGE, also on a
// socket that takes no part in the job.
TEST_F(NavEmpSkip, TranslationPastTheDeviceEnd) {
    Geometry g;
    g.dev_blocks = 16;
    g.img_blocks = 16;
    g.blk_bad_max = 2;
    for (const PlainScheme& c : kPlain) {
        SCOPED_TRACE(c.name);
        set_active(0x7);
        SchemeRef s(build(c.id, g));
        report(*s, {{}, {}, {}, {13, 14, 15}});
        EXPECT_EQ(translate(*s, 12), (std::vector<u32>{12, 12, 12, 12}));
        expect_raise([&] { translate(*s, 13); }, ERR_RANGE, BBMgr_SkipOwn::LINE_SKIP_RANGE, c.file, nullptr);
    }
}

TEST_F(NavEmpSkip, BrenvikKeepsTheAlgorithmsMarks) {
    SchemeRef s(build(23));
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
}

}  // namespace
