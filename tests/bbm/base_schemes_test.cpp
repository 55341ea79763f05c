// The base schemes None, Skip and Qualcomm, selected and driven as StdNand
// drives them: through the special feature, then every virtual operation.
#include "bbm_fixture.h"

#include "schemes/base/BBMgr_None.h"
#include "schemes/base/BBMgr_Qualcomm.h"
#include "schemes/base/BBMgr_Skip.h"

#include <numeric>

namespace {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using bbmtest::Geometry;

class Schemes : public BbmTest {};

// A skip scheme chosen by its unique id and driven through every slot
// without the algorithm: the life cycle of a power-up and a program pass,
// the defaults of every slot it does not replace, and its destruction.
TEST_F(Schemes, SkipDrivenThroughEveryOperation) {
    const u32 stack = LM_Phapi::AlignedBufCountGet();
    BadBlockMgr* s = build(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
    s->NewImageDataNotify();

    // Power-up.
    int counts[4] = {};
    u32* lists[4] = {};
    uchar page[16];
    int pages = 0;
    EXPECT_EQ(s->GetBlocksToMarkBad(counts, lists, page, &pages), 2);
    s->NewDevicesNotify();
    EXPECT_EQ(s->ReportBadBlock(0x1, 3), 0);
    EXPECT_EQ(s->ReportBadBlock(0x3, 4), 0);
    std::vector<uchar> perBlock(2048, 0);
    EXPECT_EQ(s->ReportBackBadBlock(perBlock.data()), 0);
    s->PostBadBlockInfo();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log().back(), "Skt1 bad blocks= < 0>");

    // Program pass.
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
    u32 phys[4];
    s->BlockNumTranslate(3, phys);
    EXPECT_EQ(std::vector<u32>(phys, phys + 4), (std::vector<u32>{5, 3, 3, 3}));
    EXPECT_EQ(s->NumWordsProgPerPageGet(3, 0), 2112u);
    EXPECT_EQ(s->NumWordsReadPerPageGet(3, 0), 2112u);
    std::vector<uchar> image(64 * 2112 * 4);
    ImagePageInfo info{};
    info.beg_data_p = image.data();
    info.end_data_p = image.data() + image.size() - 1;
    BadBlockMgr::DATA_MODE_E mode;
    uchar* data[4];
    s->PageDataGet(3, 2, mode, data, info);
    EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(data[3], image.data() + (3 * 64 + 2) * 2112);
    uchar* dst = nullptr;
    s->PageDataGetRead(3, 2, dst, info);
    EXPECT_EQ(dst, data[0]);

    // Defaults of the slots the scheme leaves alone.
    EXPECT_EQ(s->FillBadBlocksWithZeros(), 0);
    EXPECT_EQ(s->EraseBadBlockBeforeFillWithZeros(), 0);
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(s->GetNumBlocksPreProg(), 0);
    EXPECT_EQ(s->GetPreProgBlock(0, phys), -1);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 0);
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    int pg = 7, blk = 7;
    u16 words[4] = {}, mask[4] = {};
    EXPECT_EQ(s->BB_MarkQueryPage(0, 0, pg, words, mask), 0);
    EXPECT_EQ(s->BB_MarkAnalyzePageResult(0, 0, words), 0xFF00);
    EXPECT_EQ(s->BB_MarkGetNumPages(0), 0);
    EXPECT_EQ(s->BB_TableQueryPage(0, blk, pg), 0);
    u16* bufs[4] = {words, words, words, words};
    EXPECT_EQ(s->BB_TableAnalyzeResult(0, bufs), 0);
    EXPECT_EQ(s->BB_TableGetNumPages(), 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(perBlock.data()), 0);
    u32 value = 0;
    EXPECT_EQ(s->GetPIValue(&value, 0), 0);
    EXPECT_EQ(s->QueryExpOnChipECCState(5), 0);
    EXPECT_EQ(s->NeedBBMStyleErase(), 0);
    EXPECT_EQ(s->ErrorBitsAllowedPerSector(5), -1);
    EXPECT_EQ(s->TotallyErrorBitsAllowedInBlock(5), -1);
    u32 skip[4];
    s->BlockNumTranslate_Skip(4, skip, 0);
    EXPECT_EQ(skip[0], 6u);
    uchar a[4] = {1, 2, 3, 4}, b[4] = {};
    s->BBMgr_SwapEndian(a, 4, b, 16);
    EXPECT_EQ(b[0], 2);
    s->BBTable_Flexmemcpy(b, a, 2, 8);
    EXPECT_EQ(b[1], 4);

    // Power-down and destruction.
    s->CleanUpGetBlocksToMarkBad(counts, lists);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), stack);
    EXPECT_EQ(host.live_allocations(), 0u);
}

// Block counts of the three schemes, including a maximum that would leave
// nothing (the skip count must not wrap).
TEST_F(Schemes, BlockCounts) {
    struct Case {
        u32 id;
        Geometry g;
        u32 prog, read;
    } cases[] = {
        {0, Geometry{2048, 2048, 64, 40}, 2048, 2048}, {0, Geometry{2048, 1000, 64, 40}, 1000, 1000},
        {0, Geometry{1000, 2048, 64, 40}, 1000, 2048}, {1, Geometry{2048, 2048, 64, 40}, 2008, 2008},
        {1, Geometry{2048, 1000, 64, 40}, 1000, 1000}, {6, Geometry{2048, 2048, 64, 40}, 2008, 2008},
        {1, Geometry{40, 40, 64, 40}, 0, 0},           {1, Geometry{40, 40, 64, 50}, 0, 0},
    };
    for (const Case& c : cases) {
        BadBlockMgr* s = build(c.id, c.g);
        EXPECT_EQ(s->NumBlocksProgGet(), c.prog) << c.id;
        EXPECT_EQ(s->NumBlocksReadGet(), c.read) << c.id;
        s->DeleteObj();
    }

    // The skip scheme's read count is its virtual program count.
    struct Shorter : BBMgr_Skip {
        using BBMgr_Skip::BBMgr_Skip;
        u32 NumBlocksProgGet() override { return 17; }
    } shorter(2048, 2048, 64, 40, 2048, 64, &host, 8, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(shorter.NumBlocksReadGet(), 17u);
}

// "None" keeps every block where it is and never fails a socket, whatever
// its bad blocks; the lists are still kept and reported.
TEST_F(Schemes, NoneMapsOneToOneAndFailsNoSocket) {
    BadBlockMgr* s = build(0);
    std::vector<u32> many(50);
    std::iota(many.begin(), many.end(), 100u);
    report(*s, {{0, 7}, many, {}, {}});
    s->PostBadBlockInfo();
    EXPECT_EQ(host.event_log()[1], "Skt4 bad blocks= < 2> 0, 7,");
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    u32 phys[4];
    s->BlockNumTranslate(7, phys);
    EXPECT_EQ(std::vector<u32>(phys, phys + 4), (std::vector<u32>(4, 7)));
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_None: dtor\nBadBlockMgr: dtor\n");
}

// "Bad Block Marker Offset" 1 moves the mark to 48 on 2048-word pages and is
// refused on other pages; a refused construction leaves the stack as it was.
TEST_F(Schemes, NoneMarkerOffset) {
    struct Case {
        bool present;
        u32 value, pageWords, offset;
        bool refused;
    } cases[] = {{false, 0, 2048, 0, false},
                 {true, 1, 2048, 48, false},
                 {true, 2, 2048, 0, false},
                 {true, 0, 512, 0, false},
                 {true, 1, 512, 0, true}};
    for (const Case& c : cases) {
        if (c.present)
            host.set_feature("Bad Block Marker Offset", c.value);
        else
            host.clear_feature("Bad Block Marker Offset");
        host.set_feature("Bad block handling type", 0);
        Geometry g;
        g.page_words = c.pageWords;
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        const u32 stack = LM_Phapi::AlignedBufCountGet();
        if (c.refused) {
            expect_raise([&] { BadBlockMgr::Construct(&p); }, ERR_ALG_SETUP, 108, "BBMgr_None",
                         "Invalid setting for \"BB Marker Offset\"");
            EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), stack);
            continue;
        }
        BadBlockMgr* s = BadBlockMgr::Construct(&p);
        EXPECT_EQ(s->GetBadBlockMarkOffset(), c.offset) << c.value;
        s->DeleteObj();
    }
}

// A socket with more bad blocks than the maximum fails after power-up.
TEST_F(Schemes, SkipFailsASocketWithTooManyBadBlocks) {
    Geometry g;
    g.blk_bad_max = 2;
    BadBlockMgr* s = build(1, g);
    report(*s, {{}, {}, {10, 20, 30, 40}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log().back(), "To many bad blocks on Skt2, need:4 blocks");
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    s->DeleteObj();
}

TEST_F(Schemes, QualcommIsSkipUnderAnotherName) {
    BadBlockMgr* s = build(6);
    report(*s, {{3, 4}});
    u32 phys[4];
    s->BlockNumTranslate(3, phys);
    EXPECT_EQ(phys[0], 5u);
    EXPECT_EQ(phys[1], 3u);
    auto* q = dynamic_cast<BBMgr_Skip*>(s);
    ASSERT_NE(q, nullptr);
    q->BlockNumTranslate(1, phys, 2);
    EXPECT_EQ(phys[0], 1u);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
