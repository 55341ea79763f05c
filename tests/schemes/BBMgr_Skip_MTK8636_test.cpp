// Scheme "Skip MTK8636" (290): the plain skip with its own mark scan: a block
// is bad on a socket whose page 0 or 1 reads 0x00 at main-area byte 1024 or
// 1025.
#include "schemes/skip_map_fixture.h"

namespace {

using maptest::BbmTest;
using maptest::expect_raise;
using maptest::Geometry;
using maptest::phys_of;

const char* const kFile = "BBMgr_Skip_MTK8636";
constexpr u32 kWords = 2112;

class Mtk8636 : public BbmTest {
protected:
    // The mark scan of one block as the algorithm runs it in page-check style:
    // per page, the scheme's compare data and mask, then the DUTs whose word
    // differs under the mask, from each DUT's page as read.
    void scan_block(BadBlockMgr& s, int block, const std::vector<std::vector<u16>>& pagesPerDut) {
        for (int j = 0; j < s.BB_MarkGetNumPages(block); ++j) {
            std::vector<u16> data(kWords, 0xFFFF), mask(kWords, 0), result(kWords, 0);
            int page = -1;
            EXPECT_EQ(s.BB_MarkQueryPage(j, block, page, data.data(), mask.data()), 1);
            EXPECT_EQ(page, j);
            for (u32 w = 0; w < kWords; ++w)
                for (u32 d = 0; d < 4; ++d) {
                    const u16 read = pagesPerDut[d * 2 + u32(j)][w];
                    if ((read ^ data[w]) & ~mask[w] & 0xFFFF) result[w] |= u16(1u << d);
                }
            const int r = s.BB_MarkAnalyzePageResult(j, block, result.data());
            EXPECT_EQ(r, 0);
        }
    }

    // Pages 0 and 1 of each of the four DUTs, erased (0xFF per bus word).
    static std::vector<std::vector<u16>> erased() {
        return std::vector<std::vector<u16>>(8, std::vector<u16>(kWords, 0xFF));
    }
};

TEST_F(Mtk8636, PageCheckStyleComparesTheLowBytesOfTwoMiddleWords) {
    BadBlockMgr* s = build(290);
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
    EXPECT_EQ(s->BB_MarkGetNumPages(7), 2);
    std::vector<u16> data(kWords, 0xABCD), mask(kWords, 0);
    int page = -1;
    EXPECT_EQ(s->BB_MarkQueryPage(1, 7, page, data.data(), mask.data()), 1);
    EXPECT_EQ(page, 1);
    for (u32 w = 0; w < kWords; ++w) {
        const bool mark = w == 1024 || w == 1025;
        ASSERT_EQ(mask[w], mark ? 0xFF00 : 0xFFFF) << w;
        ASSERT_EQ(data[w], mark ? 0x0000 : 0xABCD) << w;
    }
    EXPECT_TRUE(console_has("BBMARKPOS1 = 0x1024"));
    EXPECT_TRUE(console_has("BBMARKPOS2 = 0x1025"));
    s->DeleteObj();
    EXPECT_TRUE(console_has("BBMgr_Skip_MTK8636: dtor"));
}

TEST_F(Mtk8636, MarksOfTheScanMakeTheBadBlockTable) {
    BadBlockMgr* s = build(290);
    EXPECT_TRUE(console_has("BBMgr_Skip_MTK8636: Ctor"));
    set_active(0x7);  // DUT 3 takes no part
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);

    // Block 3: DUT 0 page 0 word 1024 reads 0x00, DUT 1 page 1 word 1025.
    auto pages = erased();
    pages[0 * 2 + 0][1024] = 0x00;
    pages[1 * 2 + 1][1025] = 0x00;
    pages[3 * 2 + 0][1024] = 0x00;  // inactive
    scan_block(*s, 3, pages);
    // Block 4: other values there, and a 0x00 spare-area mark, are no marks.
    pages = erased();
    pages[2 * 2 + 0][1024] = 0x01;
    pages[2 * 2 + 1][1025] = 0xFE;
    pages[2 * 2 + 0][2048] = 0x00;
    pages[0 * 2 + 1][1023] = 0x00;
    pages[0 * 2 + 1][1026] = 0x00;
    scan_block(*s, 4, pages);
    // Block 2047: DUT 2, both words.
    pages = erased();
    pages[2 * 2 + 1][1024] = 0x00;
    pages[2 * 2 + 1][1025] = 0x00;
    scan_block(*s, 2047, pages);

    std::vector<uchar> table(2048, 0xEE);
    EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), 1);
    std::vector<uchar> want(2048, 0);
    want[3] = 0x3;
    want[2047] = 0x4;
    EXPECT_EQ(table, want);

    // The next scan starts from a clean table.
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), 1);
    EXPECT_EQ(table, std::vector<uchar>(2048, 0));
    expect_raise([&] { scan_block(*s, 2048, erased()); }, ERR_RANGE, 117, kFile, nullptr);

    // The blocks then skip as in the plain skip scheme.
    report(*s, {{3}, {3}, {2047}});
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(phys_of(*s, 3), (std::vector<u32>{4, 4, 3, 3}));
    s->DeleteObj();
}

TEST_F(Mtk8636, OnlyEightBitDevicesOf2048And64Bytes) {
    struct Case {
        uchar width;
        u32 main, spare;
        u16 line;
        const char* message;
    };
    const Case cases[] = {
        {16, 2048, 64, 72, "Current only support 8 bit device."},
        {8, 4096, 128, 74, "Current only support 2048+64 8bit."},
        {8, 2048, 128, 74, "Current only support 2048+64 8bit."},
    };
    for (const Case& c : cases) {
        Geometry g;
        g.width_bits = c.width;
        g.page_words = c.main;
        g.spare_words = c.spare;
        host.set_feature("Bad block handling type", 290);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, kFile, c.message);
        s->DeleteObj();
    }
}

}  // namespace
