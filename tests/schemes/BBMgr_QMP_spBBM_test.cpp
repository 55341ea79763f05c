// "QMP with Special BB Mark" (219): the page-check mark scan answered from
// main-area bytes. The scan is run here as the algorithm runs it: for each
// mark page the scheme's compare data and mask, every socket's page compared
// word by word (a set mask bit is not compared), the mismatches handed back.
#include "partition_schemes_fixture.h"

#include <functional>

namespace {

using namespace parttest;

const char* const kFile = "BBMgr_QMP_spBBM";

// A word of socket d's page as the bus delivers it.
using Device = std::function<u16(u32 d, int page, u32 word)>;

class Part4xQmpSpBbm : public PartitionSchemeTest {
protected:
    void SetUp() override {
        PartitionSchemeTest::SetUp();
        set_partitions({{0, 99, 50}});
    }

    struct Scan {
        int marked = 0;
        std::vector<int> pages;
        std::vector<u32> compared;  // words of the last page compared in any bit, with their masks
        std::vector<u16> masks;
    };
    static Scan scan(BadBlockMgr& s, int block, u32 words, const Device& device) {
        Scan r;
        std::vector<u16> data(words + 64), mask(words + 64), results(words + 64);
        for (int j = 0; j < s.BB_MarkGetNumPages(block); ++j) {
            std::fill(data.begin(), data.end(), u16(0xFFFF));
            std::fill(mask.begin(), mask.end(), u16(0));
            int page = -1;
            EXPECT_EQ(s.BB_MarkQueryPage(j, block, page, data.data(), mask.data()), 1);
            r.pages.push_back(page);
            r.compared.clear();
            r.masks.clear();
            for (u32 w = 0; w < words; ++w) {
                EXPECT_EQ(data[w], 0xFFFF) << w;
                if (mask[w] != 0xFFFF) {
                    r.compared.push_back(w);
                    r.masks.push_back(mask[w]);
                }
                results[w] = 0;
                for (u32 d = 0; d < 4; ++d)
                    if ((device(d, page, w) ^ data[w]) & ~mask[w] & 0xFFFF) results[w] |= u16(1u << d);
            }
            r.marked |= s.BB_MarkAnalyzePageResult(j, block, results.data());
        }
        return r;
    }
    std::vector<std::string> settings_log() const {
        const auto& log = host.event_log();
        return std::vector<std::string>(log.end() - 4, log.end());
    }
};

const Device kErased = [](u32, int, u32) { return u16(0xFFFF); };

// Pages 0 and 1, the low byte of word 0: a socket whose byte reads other
// than 0xFF there, on either page, has the block bad; other bytes and the
// upper half of the bus word do not count. The table replaces the scan.
TEST_F(Part4xQmpSpBbm, DefaultMark) {
    BadBlockMgr* s = build(219);
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
    EXPECT_EQ(settings_log(),
              (std::vector<std::string>{"If use the BBM specified BBM detection, then:\n",
                                        "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes "
                                        "#1 bytes\n",
                                        "In page #0 to #1, (0 based) of each block\n",
                                        "----------------------------------------------\n"}));
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    const Device device = [](u32 d, int page, u32 w) -> u16 {
        if (d == 2 && page == 1 && w == 0) return 0xFF00;  // marked on page 1 only
        if (d == 1 && w == 1) return 0xFF00;              // not the mark byte
        if (d == 3 && w == 0) return 0x12FF;              // the upper half of the bus
        return 0xFFFF;
    };
    const Scan r = scan(*s, 9, 2048, device);
    EXPECT_EQ(r.pages, (std::vector<int>{0, 1}));
    EXPECT_EQ(r.compared, (std::vector<u32>{0}));
    EXPECT_EQ(r.masks, (std::vector<u16>{0xFF00}));
    EXPECT_EQ(r.marked, 0x4);
    EXPECT_EQ(scan(*s, 3, 2048, [](u32 d, int, u32 w) { return u16(d == 0 && w == 0 ? 0 : 0xFFFF); }).marked, 0x1);
    EXPECT_EQ(scan(*s, 4, 2048, kErased).marked, 0);

    std::vector<uchar> table(2048, 0xAA);
    EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), 1);
    std::vector<uchar> expected(2048, 0);
    expected[3] = 0x1;
    expected[9] = 0x4;
    EXPECT_EQ(table, expected);
    // A new scan starts from a clear table.
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), 1);
    EXPECT_EQ(table, std::vector<uchar>(2048, 0));
    EXPECT_EQ(s->BB_GetBadBlockInfo(nullptr), 0);
    s->DeleteObj();
}

// Settings that fit are taken; one that does not fit the page or the block
// is ignored and its default kept.
TEST_F(Part4xQmpSpBbm, Settings) {
    struct Case {
        std::vector<std::pair<const char*, u32>> features;
        std::vector<int> pages;
        std::vector<u32> compared;
        const char* location_line;
        const char* pages_line;
    } cases[] = {
        {{{"BBM location Page within Block", 5}, {"BBM location Pages", 3}, {"BBM location in Main Area", 100},
          {"BBM bytes in Main Area", 2}},
         {5, 6, 7},
         {100, 101},
         "BB location in Main Area: #100(byte or word, depends on device, 0 based), takes #2 bytes\n",
         "In page #5 to #7, (0 based) of each block\n"},
        {{{"BBM location Page within Block", 60}, {"BBM location Pages", 5}},
         {60, 61},
         {0},
         "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
         "In page #60 to #61, (0 based) of each block\n"},
        // The default two pages would leave the block: only its last page.
        {{{"BBM location Page within Block", 63}},
         {63},
         {0},
         "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
         "In page #63 to #63, (0 based) of each block\n"},
        {{{"BBM location Page within Block", 64}, {"BBM location Pages", 0}, {"BBM location in Main Area", 2048},
          {"BBM bytes in Main Area", 0}},
         {0, 1},
         {0},
         "BB location in Main Area: #0(byte or word, depends on device, 0 based), takes #1 bytes\n",
         "In page #0 to #1, (0 based) of each block\n"},
        {{{"BBM location in Main Area", 2040}, {"BBM bytes in Main Area", 9}},
         {0, 1},
         {2040},
         "BB location in Main Area: #2040(byte or word, depends on device, 0 based), takes #1 bytes\n",
         "In page #0 to #1, (0 based) of each block\n"},
        {{{"BBM location in Main Area", 2040}, {"BBM bytes in Main Area", 8}},
         {0, 1},
         {2040, 2041, 2042, 2043, 2044, 2045, 2046, 2047},
         "BB location in Main Area: #2040(byte or word, depends on device, 0 based), takes #8 bytes\n",
         "In page #0 to #1, (0 based) of each block\n"},
    };
    for (const Case& c : cases) {
        for (const char* f : {"BBM location Page within Block", "BBM location Pages", "BBM location in Main Area",
                              "BBM bytes in Main Area"})
            host.clear_feature(f);
        for (auto [name, value] : c.features) host.set_feature(name, value);
        BadBlockMgr* s = build(219);
        const std::vector<std::string> log = settings_log();
        EXPECT_EQ(log[1], c.location_line);
        EXPECT_EQ(log[2], c.pages_line);
        const Scan r = scan(*s, 5, 2048, kErased);
        EXPECT_EQ(r.pages, c.pages);
        EXPECT_EQ(r.compared, c.compared);
        s->DeleteObj();
    }
}

// On a 16-bit bus the mark's bytes go two to a word; with an odd count the
// last word's low byte alone is compared.
TEST_F(Part4xQmpSpBbm, SixteenBitBus) {
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    host.set_feature("BBM location in Main Area", 10);
    host.set_feature("BBM bytes in Main Area", 3);
    BadBlockMgr* s = build(219, x16);
    const Scan erased = scan(*s, 7, 1024, kErased);
    EXPECT_EQ(erased.compared, (std::vector<u32>{10, 11}));
    EXPECT_EQ(erased.masks, (std::vector<u16>{0x0000, 0xFF00}));
    EXPECT_EQ(erased.marked, 0);
    const Device device = [](u32 d, int, u32 w) -> u16 {
        if (d == 0 && w == 11) return 0x00FF;  // the upper byte of the last word: not compared
        if (d == 1 && w == 10) return 0x00FF;  // the upper byte of a whole word
        if (d == 2 && w == 11) return 0xFF7F;
        return 0xFFFF;
    };
    EXPECT_EQ(scan(*s, 7, 1024, device).marked, 0x6);
    s->DeleteObj();

    host.clear_feature("BBM location in Main Area");
    host.clear_feature("BBM bytes in Main Area");
    s = build(219, x16);
    const Scan word = scan(*s, 7, 1024, kErased);
    EXPECT_EQ(word.compared, (std::vector<u32>{0}));
    EXPECT_EQ(word.masks, (std::vector<u16>{0x0000}));
    s->DeleteObj();
}

TEST_F(Part4xQmpSpBbm, OtherBusWidths) {
    BadBlockMgr* s = construct(219, Geometry{2048, 2048, 64, 40, 512, 16, 32});
    std::vector<u16> data(600), mask(600);
    int page = 0;
    expect_raise([&] { s->BB_MarkQueryPage(0, 1, page, data.data(), mask.data()); }, ERR_ALG_SETUP, 205, kFile,
                 "DEVICE WIDTH not supported!\n");
    expect_raise([&] { s->BB_MarkAnalyzePageResult(0, 1, data.data()); }, ERR_ALG_SETUP, 236, kFile,
                 "DEVICE WIDTH not supported!\n");
    s->DeleteObj();
}

}  // namespace
