// Scheme "BBM_ReadBack" (140): device blocks read into the image one to one or
// shifted, within a window of device blocks, bad blocks left out unless asked
// for; an optional special bad-block mark.
#include "schemes/skip_map_fixture.h"

namespace {

using maptest::BbmTest;
using maptest::expect_raise;
using maptest::Geometry;
using maptest::Image;
using maptest::page_data;
using maptest::phys_of;

// Drives scheme 140 through the host's feature settings and checks what it answers: block numbers
// per DUT, image pointers, log lines and raised errors. Features are read while the scheme
// initializes, so each test sets them before it builds the scheme, then reports bad blocks, then
// queries. The host's features, logs and allocation count are the state shared between a test and
// the scheme. Every test ends a scheme's life with DeleteObj, and two of them compare the
// allocation count afterwards.
const char* const kFile = "BBMgr_ReadBack";

class ReadBack : public BbmTest {
protected:
    // Blocks of two pages keep the image small while the block numbers stay
    // those of the device.
    static Geometry geometry() {
        Geometry g;
        g.pages_per_block = 2;
        return g;
    }
    // Runs Initialize as part of building, so features set after this call have no effect until
    // Initialize is called again.
    BadBlockMgr* scheme() { return build(140, geometry()); }

    // Gives back the one pointer that PageDataGetRead stores through its reference argument; null
    // means the page is not to be read.
    static uchar* read_ptr(BadBlockMgr& s, u32 block, u32 page, Image& img) {
        // Starts from a non-null dummy address, so a null result proves that the scheme wrote it
        // and did not just leave the argument alone.
        uchar* dst = reinterpret_cast<uchar*>(1);
        s.PageDataGetRead(block, page, dst, img.info);
        return dst;
    }

    // The window line of the event log.
    std::string window_line() {
        // Takes the first match, so a test that builds several schemes has to clear the records in
        // between or it gets the line of an earlier one.
        for (const std::string& l : host.event_log())
            if (l.rfind("Only blocks #", 0) == 0) return l;
        // An empty string matches no expected prefix, so a missing line fails the caller's check.
        return {};
    }

    Image img{geometry(), 2048};
};

TEST_F(ReadBack, DefaultsReadEveryBlockInPlaceAndLeaveBadBlocksOut) {
    BadBlockMgr* s = scheme();
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
    // One list per DUT: block 0 is bad on DUT 0 and block 7 on DUT 2. DUT 3 has no list and counts
    // as having no bad blocks.
    report(*s, {{0}, {}, {7}});
    host.set_dut_fail_answer(false);
    EXPECT_FALSE(s->BadBlocksReadNotify());  // no checks of its own or of the base
    EXPECT_TRUE(host.dut_fails().empty());

    EXPECT_EQ(phys_of(*s, 6), (std::vector<u32>{6, 6, 6, 6}));
    // A bad block translates to 0 on its own DUT only; the other three keep 7.
    EXPECT_EQ(phys_of(*s, 7), (std::vector<u32>{7, 7, 0, 7}));
    // Block 0 gives 0 whether bad or good, so the translated number alone cannot tell the two
    // apart here.
    EXPECT_EQ(phys_of(*s, 0), (std::vector<u32>{0, 0, 0, 0}));
    EXPECT_EQ(read_ptr(*s, 6, 1, img), img.page(6, 1));
    // There is a single pointer for all sockets, so one bad DUT is enough to leave the block out
    // for the other three as well.
    EXPECT_EQ(read_ptr(*s, 7, 0, img), nullptr);
    EXPECT_TRUE(console_has("PageDataGetRead Bad block at dut #2, block #7"));
    const maptest::PageData d = page_data(*s, 7, 1, img);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
    for (uchar* p : d.data) EXPECT_EQ(p, nullptr);
    // Last page of the last block, the upper end of the image.
    const maptest::PageData good = page_data(*s, 2047, 1, img);
    for (uchar* p : good.data) EXPECT_EQ(p, img.page(2047, 1));
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    s->DeleteObj();
    EXPECT_TRUE(console_has("BBMgr_ReadBack: dtor"));
}

TEST_F(ReadBack, InitializeTellsTheUserWhatItDoes) {
    host.set_feature("BBM RB: Move Read Blocks", 1);
    host.set_feature("BBM RB: Read Chip Blocks From", 100);
    host.set_feature("BBM RB: Total Read Blocks", 50);
    host.set_feature("BBM RB: Read Bad Blocks", 1);
    BadBlockMgr* s = scheme();
    const std::string bang(58, '!');
    const std::vector<std::string> want = {
        "Bad blocking scheme = BBM_ReadBack",
        "BBMgr_ReadBack::Initialize()\n",
        "\n" + bang + "\n",
        "This BBM can only be used for 'Load Master' or 'Read Job'\n",
        "If you machine get dead while read or verify, Please ask Quorvant Algo Engineer\n",
        "wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n",
        "\nAnd, it's prefered to close the 'partial download' feature\n",
        bang + "\n\n",
        "\nAccording the default settings and/or the special feature settings, \n",
        "This BBM will work as below information: \n",
        "As enabled to read the bad block, Please pay attention to the below settings:\n",
        "___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n",
        "___2nd, Verify may have errors because of the error-bits;\n\n",
        "Only blocks #100th ~ #149th of the chip will be read and other location of the image file is meaningless\n",
        "#100th ~ #149th blocks of the chip will located from 0th ~ #49th blocks of the image file.\n",
        "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over range!\n",
    };
    // Compares the whole log, so text, order and number of lines all count, including the spelling
    // of the messages.
    EXPECT_EQ(host.event_log(), want);
    s->DeleteObj();
}

// The window of device blocks read, by the settings: from, total (absent:
// not set), moving; what NumBlocksProgGet gives and the line that tells it.
TEST_F(ReadBack, ReadWindowBySettings) {
    // The line field holds only the start of the expected log line, up to the window's last block.
    struct Case {
        bool move;
        std::optional<u32> from, total;
        u32 blocks;
        const char* line;
    };
    // A moved window is cut at the device end: from 100, a total of 2000 would reach block 2099,
    // so 2048 - 100 = 1948 blocks remain. A total of 0 means everything up to the end. A start of
    // 2048 or more falls back to 0. Without moving, image and device numbers stay equal, so the
    // block count remains 2048 whatever the window.
    const Case cases[] = {
        {true, 100, 50, 50, "Only blocks #100th ~ #149th"},
        {true, 100, 0, 1948, "Only blocks #100th ~ #2047th"},
        {true, 100, 2000, 1948, "Only blocks #100th ~ #2047th"},
        // Without a total the shifted window still ends at the device end.
        {true, 100, std::nullopt, 1948, "Only blocks #100th ~ #2047th"},
        {true, 3000, 10, 10, "Only blocks #0th ~ #9th"},
        {false, 100, std::nullopt, 2048, "Only blocks #100th ~ #2147th"},
        {false, 100, 0, 2048, "Only blocks #100th ~ #2047th"},
        {false, 100, 50, 2048, "Only blocks #100th ~ #149th"},
        {false, 2048, 10, 2048, "Only blocks #0th ~ #9th"},
        {false, std::nullopt, std::nullopt, 2048, "Only blocks #0th ~ #2047th"},
    };
    for (const Case& c : cases) {
        host.clear_records();
        host.set_feature("BBM RB: Move Read Blocks", c.move);
        // Features outlive a case, so an absent value must be cleared; otherwise the case would
        // run with the setting of the one before it.
        if (c.from)
            host.set_feature("BBM RB: Read Chip Blocks From", *c.from);
        else
            host.clear_feature("BBM RB: Read Chip Blocks From");
        if (c.total)
            host.set_feature("BBM RB: Total Read Blocks", *c.total);
        else
            host.clear_feature("BBM RB: Total Read Blocks");
        BadBlockMgr* s = scheme();
        EXPECT_EQ(s->NumBlocksProgGet(), c.blocks) << c.line;
        EXPECT_EQ(window_line().rfind(c.line, 0), 0u) << window_line();
        s->DeleteObj();
    }
}

TEST_F(ReadBack, MovedWindowMapsImageBlocksToDeviceBlocks) {
    host.set_feature("BBM RB: Move Read Blocks", 1);
    host.set_feature("BBM RB: Read Chip Blocks From", 100);
    host.set_feature("BBM RB: Total Read Blocks", 50);
    BadBlockMgr* s = scheme();
    // Device block 105 is bad on DUT 1; device block 5 (never read) on DUT 3.
    report(*s, {{}, {105}, {}, {5}});
    EXPECT_EQ(phys_of(*s, 0), (std::vector<u32>{100, 100, 100, 100}));
    EXPECT_EQ(phys_of(*s, 49), (std::vector<u32>{149, 149, 149, 149}));
    // Image block 5 is device block 105, so the bad block on DUT 1 gives 0 there. DUT 3 still gets
    // 105, since its bad block 5 lies outside the window.
    EXPECT_EQ(phys_of(*s, 5), (std::vector<u32>{105, 0, 105, 105}));
    EXPECT_EQ(read_ptr(*s, 5, 0, img), nullptr);
    // The pointer follows the image number 49, not the device number 149.
    EXPECT_EQ(read_ptr(*s, 49, 1, img), img.page(49, 1));
    // With 50 blocks moved, image blocks 0 to 49 exist and 50 is the first one beyond.
    EXPECT_EQ(read_ptr(*s, 50, 0, img), nullptr);
    EXPECT_TRUE(console_has("PageDataGetRead Block #50 over range B"));
    s->DeleteObj();
}

TEST_F(ReadBack, FixedWindowLeavesBlocksOutsideItOut) {
    host.set_feature("BBM RB: Read Chip Blocks From", 100);
    host.set_feature("BBM RB: Total Read Blocks", 50);
    BadBlockMgr* s = scheme();
    EXPECT_EQ(read_ptr(*s, 99, 0, img), nullptr);
    EXPECT_TRUE(console_has("PageDataGetRead Block #99 over range A"));
    EXPECT_EQ(read_ptr(*s, 100, 0, img), img.page(100, 0));
    EXPECT_EQ(read_ptr(*s, 149, 1, img), img.page(149, 1));
    EXPECT_EQ(read_ptr(*s, 150, 0, img), nullptr);
    // The window limits only the page data; the block number is still translated for a block
    // outside it.
    EXPECT_EQ(phys_of(*s, 99), (std::vector<u32>{99, 99, 99, 99}));
    s->DeleteObj();
}

TEST_F(ReadBack, ReadingBadBlocksToo) {
    host.set_feature("BBM RB: Read Bad Blocks", 1);
    BadBlockMgr* s = scheme();
    report(*s, {{7}, {7}});
    EXPECT_EQ(phys_of(*s, 7), (std::vector<u32>{7, 7, 7, 7}));
    EXPECT_EQ(read_ptr(*s, 7, 0, img), img.page(7, 0));
    s->DeleteObj();
}

TEST_F(ReadBack, PagesOutsideTheHostWindowAreOutOfRange) {
    BadBlockMgr* s = scheme();
    Image part(geometry(), 4);
    part.info.beg_image_offset = 10 * 2 * 2112;  // the window holds blocks 10 to 13
    // Pointers are relative to the host window: block 13 is its fourth block, index 13 - 10 = 3.
    EXPECT_EQ(read_ptr(*s, 13, 1, part), part.page(3, 1));
    // First page after the window, and below it the last page before it. Both raise an error
    // instead of giving null, unlike blocks outside the scheme's own read window.
    expect_raise([&] { read_ptr(*s, 14, 0, part); }, ERR_RANGE, 262, kFile, nullptr);
    expect_raise([&] { read_ptr(*s, 9, 1, part); }, ERR_RANGE, 262, kFile, nullptr);
    s->DeleteObj();
}

TEST_F(ReadBack, SpecialMarkArray) {
    // Counted before the scheme exists, as the baseline for the array's allocation and release.
    const u32 live = u32(host.live_allocations());
    host.set_feature("BBM RB: BB Mark Style", 0);
    BadBlockMgr* s = scheme();
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    // Style 0 counts as no mark, so no array is allocated.
    EXPECT_EQ(host.live_allocations(), live);

    host.set_feature("BBM RB: BB Mark Style", 3);
    host.set_feature("BBM RB: BB Mark Location", 5);
    s->Initialize();
    EXPECT_EQ(s->HasSpecialBBmark(), 1);
    const u16* codes = s->GetSpecialBBmark();
    ASSERT_NE(codes, nullptr);
    // Expected for location 5 and style 3: entries 0 to 4 are 0, entry 5 is the style, and entries
    // 6 to 64 are 15.
    std::vector<u16> want(65, 15);
    for (u32 k = 0; k < 5; ++k) want[k] = 0;
    want[5] = 3;
    EXPECT_EQ(std::vector<u16>(codes, codes + 65), want);
    // Indexed from the end of the log, so another line logged after the mark line would shift this
    // check.
    EXPECT_EQ(host.event_log()[host.event_log().size() - 6], "BB mark located at #5th of spare area, style is 0x3\n");

    // A second run reuses the array; without the style it is not handed out.
    host.set_feature("BBM RB: BB Mark Location", 63);
    s->Initialize();
    EXPECT_EQ(s->GetSpecialBBmark(), codes);
    EXPECT_EQ(codes[62], 0);
    // 63 is the highest location accepted, which leaves just entry 64 at 15.
    EXPECT_EQ(codes[63], 3);
    EXPECT_EQ(codes[64], 15);
    EXPECT_EQ(host.live_allocations(), live + 1);
    host.clear_feature("BBM RB: BB Mark Style");
    s->Initialize();
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    s->DeleteObj();
    // The array is released by DeleteObj even though the last Initialize no longer hands it out.
    EXPECT_EQ(host.live_allocations(), live);
}

TEST_F(ReadBack, SpecialMarkSettingsAreChecked) {
    struct Case {
        u32 style;
        std::optional<u32> location;
        u16 line;
        const char* message;
    };
    // Location 64 is one past the highest valid value. The rows with styles 7 and 15 use a valid
    // location, so only the style can cause their error.
    const Case cases[] = {
        {3, std::nullopt, 171, "'BBM RB: BB Mark Location' missed"},
        {3, 64, 175, "'BBM RB: BB Mark Location' has bad value"},
        {7, 5, 178, "Invalid setting for \"BBM RB: BB Mark Style\""},
        {15, 5, 178, "Invalid setting for \"BBM RB: BB Mark Style\""},
    };
    for (const Case& c : cases) {
        host.set_feature("BBM RB: BB Mark Style", c.style);
        if (c.location)
            host.set_feature("BBM RB: BB Mark Location", *c.location);
        else
            host.clear_feature("BBM RB: BB Mark Location");
        host.set_feature("Bad block handling type", 140);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(geometry());
        // Constructs directly instead of through the fixture's helper, so that Initialize runs
        // inside expect_raise.
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, kFile, c.message);
        s->DeleteObj();
    }
    // A failed Initialize followed by DeleteObj must leave nothing allocated.
    EXPECT_EQ(host.live_allocations(), 0u);
}

}  // namespace
