// The base services of the bad block manager: construction and Initialize,
// the per-socket lists with their checks and event-log report, linear image
// paging, the skip translation, the byte-order and table copies, the user
// data size check and the Galois field.
#include "bbm_fixture.h"

#include "schemes/base/BBMgr_Skip.h"

#include <cstring>
#include <numeric>

namespace {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using bbmtest::Geometry;
using bbmtest::raised;

// A skip scheme whose base state the tests can read.
class Probe : public BBMgr_Skip {
public:
    using BadBlockMgr::m_bad_blk_found;
    using BadBlockMgr::m_bad_blk_list_p;
    using BadBlockMgr::m_bad_blk_listed;
    using BadBlockMgr::m_blk_bad_max;
    using BadBlockMgr::m_dev_word_size;
    using BadBlockMgr::m_initialized;
    using BadBlockMgr::m_mainarea_sz_bytes;
    using BadBlockMgr::m_page_sz_bytes;
    using BadBlockMgr::m_page_words;
    using BadBlockMgr::m_prog_spare_area;
    using BadBlockMgr::m_raw_page_bytes;
    using BadBlockMgr::m_report_count;
    using BadBlockMgr::m_spare_sz_bytes;
    using BBMgr_Skip::BBMgr_Skip;
    std::vector<u32> listed(u32 dut) const {
        std::vector<u32> v;
        for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k) v.push_back(m_bad_blk_list_p[dut][k].block);
        return v;
    }
};

class Base : public BbmTest {
protected:
    Probe& probe(const Geometry& g = {}, u32 whole = 0, u32 availStart = 0, u32 dataStart = 0, u32 availEnd = 0,
                 u32 dataEnd = 0) {
        s.emplace(g.dev_blocks, g.img_blocks, g.pages_per_block, g.blk_bad_max, g.page_words, g.spare_words, &host,
                  g.width_bits, availStart, dataStart, availEnd, dataEnd, whole, 0);
        return *s;
    }
    Probe& ready(const Geometry& g = {}) {
        probe(g).Initialize();
        return *s;
    }
    std::optional<Probe> s;
};

// ---- construction and Initialize ----

TEST_F(Base, ConstructorDerivesThePageSizes) {
    struct Case {
        u32 words, spare;
        uchar width;
        u32 mainBytes, spareBytes, pageBytes, wordSize;
    } cases[] = {{2048, 64, 8, 2048, 64, 2112, 1}, {1024, 32, 16, 2048, 64, 2112, 2}, {512, 16, 8, 512, 16, 528, 1}};
    for (const Case& c : cases) {
        Probe& p = probe(Geometry{2048, 2048, 64, 40, c.words, c.spare, c.width});
        EXPECT_EQ(p.m_mainarea_sz_bytes, c.mainBytes);
        EXPECT_EQ(p.m_spare_sz_bytes, c.spareBytes);
        EXPECT_EQ(p.m_raw_page_bytes, c.pageBytes);
        EXPECT_EQ(p.m_page_sz_bytes, c.pageBytes);
        EXPECT_EQ(p.m_page_words, c.words + c.spare);
        EXPECT_EQ(p.m_dev_word_size, c.wordSize);
        // The spare area is programmed only once Initialize has run.
        EXPECT_EQ(p.NumWordsProgPerPageGet(0, 0), c.words);
        p.Initialize();
        EXPECT_EQ(p.NumWordsProgPerPageGet(0, 0), c.words + c.spare);
        EXPECT_EQ(p.NumWordsReadPerPageGet(7, 3), c.words + c.spare);
    }
}

TEST_F(Base, InitializeChecksTheRequiredGoodAreaAndRegistersTheScheme) {
    Probe& p = probe();
    EXPECT_EQ(p.m_initialized, 0);
    expect_raise([&] { p.ReportBadBlock(1, 5); }, ERR_ASSERT, 1243, "BadBlockMgr", "not intialized");
    expect_raise([&] { p.NewDevicesNotify(); }, ERR_ASSERT, 684, "BadBlockMgr", "not intialized");

    // The area may end exactly at the device end, not beyond; an area whose
    // end wraps past 2^32 is past the device too.
    struct Case {
        u32 start, size;
        bool ok;
    } cases[] = {{2000, 48, true}, {2000, 49, false}, {0xFFFFFFFFu, 2, false}, {2, 0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        host.set_feature("Required good block area: Start block", c.start);
        host.set_feature("Required good block area: Number of blocks", c.size);
        if (c.ok)
            p.Initialize();
        else
            expect_raise([&] { p.Initialize(); }, ERR_ALG_SETUP, 545, "BadBlockMgr",
                         "NeededGoodBlock area exceeds device size.");
    }
    host.clear_feature("Required good block area: Start block");
    host.clear_feature("Required good block area: Number of blocks");
    p.Initialize();
    EXPECT_EQ(p.m_initialized, 1);
    EXPECT_EQ(p.m_prog_spare_area, 1u);
    EXPECT_EQ(LM_Phapi::m_BBMgr_p, &p);
    EXPECT_TRUE(console_has("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled"));
    s.reset();
    EXPECT_EQ(LM_Phapi::m_BBMgr_p, nullptr);
}

TEST_F(Base, InitializeLogsTheSpareAreaSetting) {
    Probe& p = probe();
    p.Initialize();
    EXPECT_TRUE(host.event_log().empty());
    const char* words[] = {"unused", "enabled", "ecc", "ecc linux", "update ecc field", "ecc imx31", "unkonw option"};
    for (u32 v = 0; v <= 6; ++v) {
        host.clear_records();
        host.set_feature("Spare area", v == 6 ? 77 : v);
        p.Initialize();
        ASSERT_EQ(host.event_log().size(), 1u);
        EXPECT_EQ(host.event_log()[0], std::string("Spare Area settings = ") + words[v]);
    }
}

// A second Initialize (every StdNand::Initialize) keeps the lists it took
// and starts them empty again.
TEST_F(Base, SecondInitializeReusesTheLists) {
    Probe& p = ready();
    report(p, {{3, 9}, {}, {4}, {}});
    const BadBlockMgr::BB_LIST_ENTRY* list0 = p.m_bad_blk_list_p[0];
    p.PostBadBlockInfo();
    EXPECT_EQ(p.m_report_count, 1u);
    p.Initialize();
    EXPECT_EQ(p.m_bad_blk_list_p[0], list0);
    EXPECT_EQ(p.m_report_count, 0u);
    for (u32 i = 0; i < 4; ++i) EXPECT_TRUE(p.listed(i).empty());
    // A scheme that raises its maximum gets lists of the new size.
    p.m_blk_bad_max = 100;
    p.Initialize();
    std::vector<u32> many(101);
    std::iota(many.begin(), many.end(), 1u);
    report(p, {many});
    EXPECT_EQ(p.listed(0), many);
}

// ---- per-socket lists ----

// The list keeps the first max + 1 blocks in report order and counts all;
// the report and the check say so and the check trims the list to max.
TEST_F(Base, ListOverflow) {
    Probe& p = ready(Geometry{2048, 2048, 64, 3});
    report(p, {{10, 11, 12, 13, 14, 15}, {7}});
    EXPECT_EQ(p.listed(0), (std::vector<u32>{10, 11, 12, 13}));
    EXPECT_EQ(p.m_bad_blk_found[0], 6u);
    EXPECT_EQ(p.m_bad_blk_found[1], 1u);

    p.PostBadBlockInfo();
    ASSERT_EQ(host.event_log().size(), 4u);
    EXPECT_EQ(host.event_log()[0], "Skt4 bad blocks= < 6> found(only  4 listed) 10, 11, 12, 13,");
    EXPECT_EQ(host.event_log()[1], "Skt3 bad blocks= < 1> 7,");
    EXPECT_EQ(host.event_log()[2], "Skt2 bad blocks= < 0>");

    host.clear_records();
    EXPECT_FALSE(p.BadBlocksReadNotify());
    ASSERT_EQ(host.event_log().size(), 1u);
    EXPECT_EQ(host.event_log()[0], "To many bad blocks on Skt4, need:5 blocks");
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.dut_fails()[0].mask, 1);
    EXPECT_EQ(host.dut_fails()[0].address, 0u);
    EXPECT_EQ(host.dut_fails()[0].data, 1);
    EXPECT_EQ(p.listed(0), (std::vector<u32>{10, 11, 12}));
}

// The lists are in ascending order: a report that would break it is refused.
TEST_F(Base, ReportsMustAscend) {
    Probe& p = ready();
    p.NewDevicesNotify();
    p.ReportBadBlock(0x3, 10);
    p.ReportBadBlock(0x2, 12);
    expect_raise([&] { p.ReportBadBlock(0x2, 11); }, ERR_ASSERT, 1245, "BadBlockMgr",
                 "assert failed: block > last listed block");
    expect_raise([&] { p.ReportBadBlock(0x1, 10); }, ERR_ASSERT, 1245, "BadBlockMgr",
                 "assert failed: block > last listed block");
    EXPECT_EQ(p.ReportBadBlock(0x1, 11), 0);
    // New devices: everything cleared.
    p.NewDevicesNotify();
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_TRUE(p.listed(i).empty());
        EXPECT_EQ(p.m_bad_blk_found[i], 0u);
    }
}

// Block 0 bad, or a bad block in the required good area, fails that socket
// (the first such entry in list order decides the message), on every DUT,
// active or not; the result is true only when the host refuses a report.
TEST_F(Base, BadBlocksReadNotifyChecks) {
    host.set_feature("Required good block area: Start block", 100);
    host.set_feature("Required good block area: Number of blocks", 10);
    Probe& p = ready();
    set_active(0x1);
    report(p, {{0, 105}, {99, 110}, {50, 109}, {}});
    EXPECT_FALSE(p.BadBlocksReadNotify());
    EXPECT_EQ(host.event_log(),
              (std::vector<std::string>{"Block 0 is bad on Skt4", "Bad block in Required good block area on Skt2"}));
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    EXPECT_EQ(host.dut_fails()[1].mask, 0x4);

    // Block 0 fails the socket even without a required good area.
    host.clear_feature("Required good block area: Start block");
    host.clear_feature("Required good block area: Number of blocks");
    p.Initialize();
    report(p, {{}, {}, {}, {0}});
    host.clear_records();
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(p.BadBlocksReadNotify());
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Block 0 is bad on Skt1"}));
}

TEST_F(Base, PostBadBlockInfo) {
    Probe& p = ready();
    set_active(0xB);  // DUT 2 (socket 2) not active
    report(p, {{17, 1022}, {}, {5}, {}});
    p.PostBadBlockInfo();
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Skt4 bad blocks= < 2> 17, 1022,", "Skt3 bad blocks= < 0>",
                                                          "Skt2 bad blocks= <disabled>  5,", "Skt1 bad blocks= < 0>"}));

    // A long list reaches the event log in pieces of at most 85 characters,
    // each ending with a comma, and nothing of it is lost.
    std::vector<u32> many;
    for (u32 b = 1000; b < 1040; ++b) many.push_back(b);
    report(p, {many});
    host.clear_records();
    p.PostBadBlockInfo();
    std::string whole = "Skt4 bad blocks= <40>";
    for (u32 b : many) {
        whole += ' ';
        whole += std::to_string(b);
        whole += ',';
    }
    std::string joined;
    std::size_t pieces = 0;
    for (const std::string& l : host.event_log()) {
        if (l.rfind("Skt3", 0) == 0) break;
        EXPECT_LE(l.size(), 85u);
        EXPECT_EQ(l.back(), ',');
        joined += l;
        ++pieces;
    }
    EXPECT_GT(pieces, 2u);
    EXPECT_EQ(joined, whole);
}

// Pieces of at most 85 characters, cut after the last comma in reach, or at
// 85 characters where there is none; the text is posted in full.
TEST_F(Base, MgrLogMsgPieces) {
    Probe& p = ready();
    const std::string noComma(200, 'x');
    std::string commas;
    for (int i = 0; i < 30; ++i) commas += "1234,";  // 150 characters
    struct Case {
        std::string text;
        int bufLen;
        std::vector<std::string> pieces;
    } cases[] = {
        {"short, text", 200, {"short, text"}},
        {std::string(85, 'a'), 200, {std::string(85, 'a')}},
        {noComma, 300, {noComma.substr(0, 85), noComma.substr(85, 85), noComma.substr(170)}},
        {commas, 300, {commas.substr(0, 85), commas.substr(85)}},
        {std::string(",").append(99, 'y'), 300, {std::string(",").append(84, 'y'), std::string(15, 'y')}},
        {noComma, 100, {noComma.substr(0, 85), noComma.substr(85, 15)}},
        {"unchanged", 0, {"unchanged"}},
    };
    for (const Case& c : cases) {
        host.clear_records();
        p.MgrLogMsg(c.text.c_str(), c.bufLen);
        EXPECT_EQ(host.event_log(), c.pieces) << c.text;
    }
}

TEST_F(Base, GetBadBlockTable) {
    Probe& p = ready();
    report(p, {{}, {3, 8}});
    u32* table = nullptr;
    EXPECT_EQ(p.GetBadBlockTable(1, &table), 2u);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[0], 3u);
    EXPECT_EQ(table[1], 8u);
    EXPECT_EQ(table[2], 0u);
    expect_raise([&] { p.GetBadBlockTable(0, nullptr); }, ERR_ASSERT, 1304, "BadBlockMgr",
                 "assert failed: pBBTable != NULL");
    expect_raise([&] { p.GetBadBlockTable(4, &table); }, ERR_ASSERT, 1305, "BadBlockMgr",
                 "assert failed: nDUT < MAX_SOCKET_NUM");
}

// ---- paging ----

// A page of the image window, and the range errors: beyond the image, beyond
// both block counts, a page at or past the block's page count, and any page
// that does not lie wholly inside the window at either end.
TEST_F(Base, PageDataGetBounds) {
    Probe& p = ready(Geometry{2048, 100, 64, 40});
    const u32 pageBytes = 2112, blockBytes = 64 * pageBytes;
    std::vector<uchar> buf(2 * blockBytes);
    ImagePageInfo info{};
    info.beg_data_p = buf.data();
    info.end_data_p = buf.data() + buf.size() - 1;
    info.beg_image_offset = 10 * blockBytes;  // the window holds blocks 10 and 11

    struct Case {
        u32 block, page;
        long offset;  // into buf; -1: range error
        u16 line;
    } cases[] = {
        {10, 0, 0, 0},      {11, 63, long(blockBytes + 63 * pageBytes), 0},
        {10, 64, -1, 993},                      // one page past the block's pages
        {10, 200, -1, 993}, {9, 63, -1, 1003},  // before the window
        {12, 0, -1, 1003},                      // after the window
        {100, 0, -1, 993},                      // past the image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.block << "/" << c.page);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
        uchar* data[4] = {};
        if (c.offset >= 0) {
            p.PageDataGet(c.block, c.page, mode, data, info);
            EXPECT_EQ(mode, BadBlockMgr::DATA_MODE_SAME);
            for (uchar* d : data) EXPECT_EQ(d, buf.data() + c.offset);
        } else {
            expect_raise([&] { p.PageDataGet(c.block, c.page, mode, data, info); }, ERR_RANGE, c.line, "BadBlockMgr",
                         nullptr);
        }
    }
    // The window's last byte is the page's last byte: inside; one byte short: outside.
    info.end_data_p = buf.data() + 2 * blockBytes - 1;
    uchar* dst = nullptr;
    p.PageDataGetRead(11, 63, dst, info);
    EXPECT_EQ(dst, buf.data() + blockBytes + 63 * pageBytes);
    info.end_data_p -= 1;
    expect_raise([&] { p.PageDataGetRead(11, 63, dst, info); }, ERR_RANGE, 1003, "BadBlockMgr", nullptr);

    // Blocks past both the program and the read count (60 here) are refused.
    Probe& q = ready(Geometry{100, 100, 64, 40});
    info.beg_image_offset = 60 * blockBytes;
    BadBlockMgr::DATA_MODE_E mode;
    uchar* data[4];
    q.PageDataGet(60, 0, mode, data, info);
    expect_raise([&] { q.PageDataGet(61, 0, mode, data, info); }, ERR_RANGE, 993, "BadBlockMgr", nullptr);
}

// PageDataGetRead takes the base paging even where a scheme replaces
// PageDataGet for programming.
TEST_F(Base, PageDataGetReadUsesTheBasePaging) {
    struct OwnPages : Probe {
        using Probe::Probe;
        void PageDataGet(u32, u32, DATA_MODE_E& mode, uchar* data[4], ImagePageInfo&) override {
            mode = DATA_MODE_PER_DUT;
            for (int i = 0; i < 4; ++i) data[i] = own;
        }
        uchar own[1];
    };
    OwnPages s2(2048, 2048, 64, 40, 2048, 64, &host, 8, 0, 0, 0, 0, 0, 0);
    s2.Initialize();
    std::vector<uchar> buf(64 * 2112);
    ImagePageInfo info{};
    info.beg_data_p = buf.data();
    info.end_data_p = buf.data() + buf.size() - 1;
    uchar* dst = nullptr;
    s2.PageDataGetRead(0, 1, dst, info);
    EXPECT_EQ(dst, buf.data() + 2112);
}

// ---- skip translation ----

TEST_F(Base, SkipTranslation) {
    Probe& p = ready();
    report(p, {{3, 4, 12}, {}, {}, {3}});
    struct Case {
        u32 logical, start;
        u32 phys[4];
    } cases[] = {
        {2, 0, {2, 2, 2, 2}},      {3, 0, {5, 3, 3, 4}},       {4, 0, {6, 4, 4, 5}},       {9, 0, {11, 9, 9, 10}},
        {10, 0, {13, 10, 10, 11}}, {11, 10, {11, 11, 11, 11}}, {12, 10, {13, 12, 12, 12}},
    };
    for (const Case& c : cases) {
        u32 a[4] = {}, b[4] = {};
        p.BlockNumTranslate_Skip(c.logical, a, c.start);
        p.BBMgr_Skip::BlockNumTranslate(c.logical, b, c.start);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(a[i], c.phys[i]) << c.logical << " start " << c.start << " dut " << i;
            EXPECT_EQ(b[i], c.phys[i]);
        }
    }
}

// Past the device end: the base service raises only for an active DUT (an
// inactive one keeps its value); the skip scheme raises for every DUT.
TEST_F(Base, SkipTranslationPastTheDevice) {
    Probe& p = ready(Geometry{100, 100, 64, 40});
    report(p, {{}, {90, 95}});
    u32 phys[4];
    set_active(0x1);
    p.BlockNumTranslate_Skip(98, phys, 0);
    EXPECT_EQ(phys[1], 100u);
    expect_raise([&] { p.BBMgr_Skip::BlockNumTranslate(98, phys, 0); }, ERR_RANGE, 209, "BBMgr_Skip", nullptr);
    set_active(0x3);
    expect_raise([&] { p.BlockNumTranslate_Skip(98, phys, 0); }, ERR_RANGE, 1164, "BadBlockMgr", nullptr);
    p.BlockNumTranslate_Skip(97, phys, 0);
    EXPECT_EQ(phys[1], 99u);
}

// ---- byte-order and table copies ----

TEST_F(Base, SwapEndian) {
    Probe& p8 = ready();
    const std::vector<uchar> src = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        uchar width;
        u32 count;
        std::vector<uchar> out;
    } cases[] = {
        {16, 8, {2, 1, 4, 3, 6, 5, 8, 7}}, {32, 8, {4, 3, 2, 1, 8, 7, 6, 5}}, {8, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
        {16, 4, {2, 1, 4, 3, 0, 0, 0, 0}}, {0, 8, {1, 2, 3, 4, 5, 6, 7, 8}},  // the bus width: 8 bits
    };
    for (const Case& c : cases) {
        std::vector<uchar> dst(8, 0);
        std::vector<uchar> in = src;
        p8.BBMgr_SwapEndian(in.data(), c.count, dst.data(), c.width);
        EXPECT_EQ(dst, c.out) << int(c.width);
        // In place gives the same.
        if (c.count == 8) {
            p8.BBMgr_SwapEndian(in.data(), c.count, nullptr, c.width);
            EXPECT_EQ(in, c.out);
        }
    }
    // Count 0 is one page with spare; width 0 on a 16-bit bus swaps words.
    Probe& p16 = ready(Geometry{2048, 2048, 64, 40, 1024, 32, 16});
    std::vector<uchar> page(2112);
    for (std::size_t k = 0; k < page.size(); ++k) page[k] = uchar(k);
    p16.BBMgr_SwapEndian(page.data(), 0, nullptr, 0);
    EXPECT_EQ(page[0], 1);
    EXPECT_EQ(page[2111], uchar(2110));

    uchar b[8];
    expect_raise([&] { p16.BBMgr_SwapEndian(b, 7, b, 16); }, ERR_ALG_SETUP, 1076, "BadBlockMgr",
                 "wrong parameters A\n");
    expect_raise([&] { p16.BBMgr_SwapEndian(b, 6, b, 32); }, ERR_ALG_SETUP, 1089, "BadBlockMgr",
                 "wrong parameters A\n");
    expect_raise([&] { p16.BBMgr_SwapEndian(b, 8, b, 24); }, ERR_ALG_SETUP, 1104, "BadBlockMgr",
                 "wrong parameters 2\n");
    expect_raise([&] { p16.BBMgr_SwapEndian(nullptr, 8, nullptr, 8); }, ERR_ALG_SETUP, 1055, "BadBlockMgr",
                 "wrong parameters 1\n");
    // A missing source with a destination is refused too, not read.
    expect_raise([&] { p16.BBMgr_SwapEndian(nullptr, 8, b, 8); }, ERR_ALG_SETUP, 1055, "BadBlockMgr",
                 "wrong parameters 1\n");
}

TEST_F(Base, TableFlexmemcpy) {
    Probe& p8 = ready();
    std::vector<uchar> src(2 * 2112);
    for (std::size_t k = 0; k < src.size(); ++k) src[k] = uchar(k * 3);
    std::vector<uchar> dst(2 * 2112, 0xEE);
    // Width 8: the second byte of every 16-bit unit; words 0: a page's words.
    p8.BBTable_Flexmemcpy(dst.data(), src.data(), 0, 8);
    for (u32 k = 0; k < 2112; ++k) ASSERT_EQ(dst[k], src[2 * k + 1]) << k;
    EXPECT_EQ(dst[2112], 0xEE);
    // Width 16 (here the width 0 of a 16-bit bus): 2 x words bytes.
    Probe& p16 = ready(Geometry{2048, 2048, 64, 40, 1024, 32, 16});
    std::fill(dst.begin(), dst.end(), 0xEE);
    p16.BBTable_Flexmemcpy(dst.data(), src.data(), 3, 0);
    EXPECT_TRUE(std::equal(dst.begin(), dst.begin() + 6, src.begin()));
    EXPECT_EQ(dst[6], 0xEE);
    expect_raise([&] { p16.BBTable_Flexmemcpy(dst.data(), src.data(), 3, 32); }, ERR_ALG_SETUP, 1217, "BadBlockMgr",
                 "BBTable_Flexmemcpy Error\n");
}

// ---- job values and features ----

TEST_F(Base, UserDataSizeCheck) {
    Probe& p = ready();
    struct Case {
        const char* text;
        u32 max;
        u32 code;
        u16 line;
        const char* message;
    } cases[] = {
        {"1000", 1000, 0, 0, nullptr},
        {"1001", 1000, ERR_IMAGE_SIZE, 617,
         "User data image size exceeds maximum available size (1001 bytes provided, 1000 bytes max)"},
        // Not a decimal size: a setup error, never taken as 0.
        {"12a", 1000, ERR_ALG_SETUP, 612, "Invalid image size \"12a\""},
        {"", 1000, ERR_ALG_SETUP, 612, "Invalid image size \"\""},
        {"-5", 1000, ERR_ALG_SETUP, 612, "Invalid image size \"-5\""},
        {"4294967296", 0xFFFFFFFFu, ERR_ALG_SETUP, 612, "Invalid image size \"4294967296\""},
    };
    for (const Case& c : cases) {
        host.set_job_param(JOB_PARAM_IMAGE_SIZE, c.text);
        if (c.code == 0)
            EXPECT_EQ(p.UserDataSizeCheck(c.max), 1000u);
        else
            expect_raise([&] { p.UserDataSizeCheck(c.max); }, c.code, c.line, "BadBlockMgr", c.message);
    }

    // With a whole-device limit, the die limits are checked in turn.
    struct DieCase {
        u32 provided, whole, availStart, dataStart, availEnd, dataEnd, max;
        u16 line;
        const char* message;
    } dies[] = {
        {900, 1000, 0, 0, 500, 400, 600, 0, nullptr},
        {1001, 1000, 0, 0, 500, 400, 600, 627,
         "Whole user data image size exceeds whole maximum available size on the devic (1001 bytes provided, 1000 "
         "bytes max)"},
        {900, 1000, 100, 100, 500, 501, 600, 637,
         "User data image size for the Die exceeds maximum available size on the Die (401 bytes provided, 400 bytes "
         "max)"},
        {900, 1000, 0, 0, 700, 400, 600, 647,
         "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme "
         "(700 bytes provided, 600 bytes max)"},
    };
    for (const DieCase& c : dies) {
        Probe& d = probe(Geometry{}, c.whole, c.availStart, c.dataStart, c.availEnd, c.dataEnd);
        host.set_job_param(JOB_PARAM_IMAGE_SIZE, std::to_string(c.provided));
        if (!c.message)
            EXPECT_EQ(d.UserDataSizeCheck(c.max), c.provided);
        else
            expect_raise([&] { d.UserDataSizeCheck(c.max); }, ERR_IMAGE_SIZE, c.line, "BadBlockMgr", c.message);
    }
}

TEST_F(Base, RequiredAndOptionalFeatures) {
    Probe& p = ready();
    u32 v = 0;
    expect_raise([&] { p.SFValueGetPrivate("QMP Partition 1 Start", &v, 321, "BBMgr_Test"); }, ERR_ALG_SETUP, 321,
                 "BBMgr_Test", "Missing parameter: QMP Partition 1 Start");
    host.set_feature("QMP Partition 1 Start", 77);
    EXPECT_TRUE(p.SFValueGetPrivate("QMP Partition 1 Start", &v, 321, "BBMgr_Test"));
    EXPECT_EQ(v, 77u);
    EXPECT_EQ(p.SFValueGetOr("absent", 9), 9u);
    EXPECT_EQ(p.SFValueGetOr("QMP Partition 1 Start", 9), 77u);
    for (u32 n = 1; n <= 4; ++n) EXPECT_EQ(BadBlockMgr::SocketNumChange(n), 5 - n);
}

// Special mark arrays: positions and codes are checked before they are stored.
TEST_F(Base, SpecialMarkArrayHelpers) {
    Probe& p = ready();
    u16* a = p.SpecialBBMarkAlloc(8, 50, "BBMgr_Test");
    EXPECT_EQ(std::vector<u16>(a, a + 8), (std::vector<u16>{0, 0, 0, 0, 0, 0, 0, 15}));
    p.SpecialBBMarkSet(a, 8, 6, 3, "Bad Block Marker Offset", 50, "BBMgr_Test");
    EXPECT_EQ(a[6], 3);
    for (const auto& bad : {std::pair<u32, u32>{7, 3}, {8, 3}, {0xFFFFFFFFu, 1}, {2, 7}, {2, 15}})
        expect_raise(
            [&] { p.SpecialBBMarkSet(a, 8, bad.first, bad.second, "Bad Block Marker Offset", 50, "BBMgr_Test"); },
            ERR_ALG_SETUP, 50, "BBMgr_Test", "Invalid setting for \"Bad Block Marker Offset\"");
    EXPECT_EQ(a[7], 15);
    host.MemFree(a);
    host.fail_alloc_on_call(1);
    expect_raise([&] { p.SpecialBBMarkAlloc(8, 50, "BBMgr_Test"); }, ERR_ALG_SETUP, 50, "BBMgr_Test",
                 "No enough memory for special bad block mark array");
}

// ---- Galois field ----

TEST(GaloisField, TablesAgreeWithTheFieldArithmetic) {
    for (u32 m = 2; m <= 16; ++m) {
        BinaryGaloisField f(m, BinaryGaloisField::PrimitivePolynomial(m));
        ASSERT_TRUE(f.Valid()) << m;
        EXPECT_EQ(f.Size(), 1u << m);
        EXPECT_EQ(f.Order(), (1u << m) - 1);
        EXPECT_EQ(f.AlphaFromIndex(0), 1u);
        EXPECT_EQ(f.AlphaFromIndex(f.Order()), 1u);
        // alpha^m is the polynomial without its top term.
        EXPECT_EQ(f.AlphaFromIndex(m), f.Polynomial() ^ (1u << m));
    }
    BinaryGaloisField f(8, 285);
    EXPECT_EQ(f.AlphaFromIndex(8), 0x1Du);
    for (u32 a = 1; a < 256; ++a) {
        ASSERT_EQ(f.AlphaFromIndex(f.IndexFromAlpha(a)), a);
        ASSERT_EQ(f.Multiply(a, f.Inverse(a)), 1u);
        ASSERT_EQ(f.Divide(f.Multiply(a, 0x53), 0x53), a);
    }
    EXPECT_EQ(f.Multiply(0, 7), 0u);
    EXPECT_EQ(f.Multiply(2, 0x80), 0x1Du);

    // x^4 + x^3 + x^2 + x + 1 is irreducible but x has order 5: no table.
    EXPECT_FALSE(BinaryGaloisField(4, 0x1F).Valid());
    // The same field from another primitive element (x^2) multiplies the
    // same; x + 1 has order 51 there and makes no table.
    BinaryGaloisField g(8, 285, 4);
    EXPECT_TRUE(g.Valid());
    EXPECT_FALSE(BinaryGaloisField(8, 285, 3).Valid());
    EXPECT_EQ(g.Multiply(0x57, 0x13), f.Multiply(0x57, 0x13));
    EXPECT_EQ(BinaryGaloisField::PrimitivePolynomial(10), 1033u);
    EXPECT_EQ(BinaryGaloisField::PrimitivePolynomial(1), 0u);
    EXPECT_EQ(BinaryGaloisField::PrimitivePolynomial(17), 0u);
}

}  // namespace
