// "Ostravel RBA style" (222): the check values, the header and entry pages
// of block 0, the byte orders, replacement and translation, the socket
// limits, the read-back of a stored table, the error-bit limits and the
// set-up errors.
#include "schemes/scheme_fixture.h"
#include "schemes/formats/BBMgr_Ostravel_RBA.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using bbmtest::expect_raise;
using Bytes = std::vector<uchar>;

const char* const kFile = "BBMgr_Ostravel_RBA";

// The check values worked out from their definition, bit by bit.
void ReferenceCheck(const uchar* in, u32* ecc, uchar* crc) {
    u32 reg = 0xFFFF;
    for (u32 n = 0; n < 512; ++n) {
        reg ^= in[n];
        for (int k = 0; k < 8; ++k) reg = (reg & 1) ? (reg >> 1) ^ 0x8408 : reg >> 1;
    }
    *crc = uchar(reg);
    u32 lpe[9] = {}, total = 0, c = 0;
    for (u32 n = 0; n < 512; ++n) {
        const u32 p = u32(__builtin_popcount(in[n]) & 1);
        total ^= p;
        c ^= in[n];
        for (int k = 0; k < 9; ++k)
            if (!((n >> k) & 1)) lpe[k] ^= p;
    }
    auto cb = [c](int j) { return (c >> j) & 1; };
    const u32 cp[6] = {cb(0) ^ cb(2) ^ cb(4) ^ cb(6), cb(1) ^ cb(3) ^ cb(5) ^ cb(7), cb(0) ^ cb(1) ^ cb(4) ^ cb(5),
                       cb(2) ^ cb(3) ^ cb(6) ^ cb(7), cb(0) ^ cb(1) ^ cb(2) ^ cb(3), cb(4) ^ cb(5) ^ cb(6) ^ cb(7)};
    u32 e = cp[4] << 2 | cp[2] << 1 | cp[0];
    u32 o = cp[5] << 2 | cp[3] << 1 | cp[1];
    for (int k = 0; k < 9; ++k) {
        e |= lpe[k] << (3 + k);
        o |= (lpe[k] ^ total) << (3 + k);
    }
    *ecc = e << 16 | o;
}

// The spare group of a sector: 00, the CRC byte three times, the ECC word
// three times little-endian; the input is the sector with each group of four
// bytes reversed.
Bytes ReferenceGroup(const uchar* sector) {
    uchar in[512];
    for (u32 n = 0; n < 512; ++n) in[n] = sector[n ^ 3];
    u32 ecc = 0;
    uchar crc = 0;
    ReferenceCheck(in, &ecc, &crc);
    Bytes g{0x00, crc, crc, crc};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 4; ++k) g.push_back(uchar(ecc >> (8 * k)));
    return g;
}

Bytes Le(u32 v) { return {uchar(v), uchar(v >> 8), uchar(v >> 16), uchar(v >> 24)}; }

class OstravelTest : public schemetest::SchemeTest<BBMgrOstravelRBA> {
protected:
    void features(u32 reserved = 40) {
        host.set_feature("Qzv: Manufactory ID", 0x12C);  // only the low byte is kept
        host.set_feature("Qzv: Device ID", 0xDA);
        host.set_feature("Qzv: Number of Reserved blocks", reserved);
    }
    BBMgrOstravelRBA* make(const bbmtest::Geometry& g = {}) {
        make_scheme(222, g);
        raw = page_bytes();
        return s;
    }
    // Page data from an image window holding just that page: byte k of the
    // main area is k * 7 + 1 below `plainFrom` and 0xFF from there on, the
    // spare area 0x5A.
    Page page(u32 block, u32 p, u32 mainBytes = 2048, u32 plainFrom = 4096) {
        Bytes content(raw, 0x5A);
        for (u32 k = 0; k < mainBytes; ++k) content[k] = k < plainFrom ? uchar(k * 7 + 1) : 0xFF;
        return window_page(block, p, content);
    }
    // The read-back of the entry page.
    int analyze(const std::vector<Bytes>& pages) { return SchemeTest::analyze(0, pages); }
    // The blocks the read-back hands to the core, as block -> DUT mask; none
    // when the scheme gives no table.
    std::vector<std::pair<u32, u8>> read_back_info() {
        std::vector<uchar> info(2048, 0xEE);
        if (!s->BB_GetBadBlockInfo(info.data())) return {{~0u, 0}};
        std::vector<std::pair<u32, u8>> out;
        for (u32 b = 0; b < 2048; ++b)
            if (info[b]) out.emplace_back(b, info[b]);
        return out;
    }

    u32 raw = 2112;
};

// ---------------------------------------------------------------------------
// Check values

TEST(OstravelCheckValues, KnownAnswersAndTheBitByBitDefinition) {
    uchar in[512];
    u32 ecc = 1;
    uchar crc = 0;
    std::memset(in, 0xFF, sizeof in);
    GenerateECCandCRC_512(in, &ecc, &crc);
    EXPECT_EQ(ecc, 0u);
    EXPECT_EQ(crc, 0x96);
    // A sector whose first byte is 0x01: the group reversal moves it to 3.
    std::memset(in, 0, sizeof in);
    in[3] = 0x01;
    GenerateECCandCRC_512(in, &ecc, &crc);
    EXPECT_EQ(ecc, 0x0FE70018u);
    EXPECT_EQ(crc, 0xCD);
    // Any data: as the definition computes it.
    for (u32 seed = 1; seed < 6; ++seed) {
        u32 x = seed * 2654435761u;
        for (uchar& b : in) {
            x = x * 1103515245u + 12345u;
            b = uchar(x >> 16);
        }
        u32 want = 0;
        uchar wantCrc = 0;
        ReferenceCheck(in, &want, &wantCrc);
        GenerateECCandCRC_512(in, &ecc, &crc);
        EXPECT_EQ(ecc, want) << seed;
        EXPECT_EQ(crc, wantCrc) << seed;
    }
}

// ---------------------------------------------------------------------------
// The pages of block 0

TEST_F(OstravelTest, Block0CarriesTheHeaderAndTheEntriesOfEachDutWithTheirCheckBytes) {
    features();
    make();
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
    ASSERT_FALSE(scan({{3, 7}, {}, {2000}, {}}));

    // Page 0: the six fields over the image, the check group of sector 0.
    Page p0 = page(0, 0);
    ASSERT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        Bytes want = window;
        auto put = [&](u32 off, const Bytes& v) { std::copy(v.begin(), v.end(), want.begin() + off); };
        put(0x44, {0x2C, 0xDA, 0x00, 0x00});
        put(0x48, Le(2048 * 64));
        put(0x4C, Le(2048u * 2048 * 64));
        put(0x68, Le(40));
        put(0x6C, {0x00, 0xFC, 0x01, 0x00});
        put(0x84, Le(2048));
        put(2048, ReferenceGroup(want.data()));
        ASSERT_NE(p0.data[d], nullptr);
        EXPECT_EQ(Bytes(p0.data[d], p0.data[d] + raw), want);
    }

    // Entry page 63: the entries in list order at 1024, the group of sector
    // 1024-1535 at spare 32; a DUT without bad blocks gets only the group.
    Page p63 = page(0, 63);
    ASSERT_EQ(p63.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    const std::vector<Bytes> entries = {{0xFF, 0x07, 0x03, 0x00, 0xFE, 0x07, 0x07, 0x00}, {}, {0xFF, 0x07, 0xD0, 0x07}, {}};
    for (u32 d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        Bytes want = window;
        std::copy(entries[d].begin(), entries[d].end(), want.begin() + 1024);
        const Bytes g = ReferenceGroup(want.data() + 1024);
        std::copy(g.begin(), g.end(), want.begin() + 2048 + 32);
        EXPECT_EQ(Bytes(p63.data[d], p63.data[d] + raw), want);
    }
    EXPECT_EQ(s->Replacement(0, 0), 2047u);
    EXPECT_EQ(s->Replacement(0, 1), 2046u);

    // Every other page is the image's, the same buffer for all DUTs.
    for (auto [b, pg] : {std::pair<u32, u32>{0, 1}, {0, 30}, {1, 0}, {1, 63}}) {
        Page p = page(b, pg);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
        EXPECT_EQ(p.data[0], window.data());
        EXPECT_EQ(p.data[3], window.data());
    }
}

TEST_F(OstravelTest, TheDataSwapModeSetsTheByteOrderOfEveryField) {
    struct Case {
        u32 mode;
        Bytes page_size, entry;
    };
    const Case cases[] = {
        {2, {0x00, 0x08, 0x00, 0x00}, {0xFF, 0x07, 0x03, 0x00}},
        {1, {0x00, 0x00, 0x00, 0x08}, {0x03, 0x00, 0xFF, 0x07}},
        {0, {0x00, 0x00, 0x08, 0x00}, {0x00, 0x03, 0x07, 0xFF}},
        {7, {0x00, 0x00, 0x08, 0x00}, {0x00, 0x03, 0x07, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        features();
        host.set_feature("Qzv: Data Swap Mode", c.mode);
        make();
        ASSERT_FALSE(scan({{3}, {}, {}, {}}));
        Page p0 = page(0, 0);
        EXPECT_EQ(Bytes(p0.data[0] + 0x84, p0.data[0] + 0x88), c.page_size);
        Page p63 = page(0, 63);
        EXPECT_EQ(Bytes(p63.data[0] + 1024, p63.data[0] + 1028), c.entry);
    }
}

TEST_F(OstravelTest, On512BytePagesTheEntriesGoToPage30FromOffset0) {
    features(20);
    bbmtest::Geometry g;
    g.page_words = 512;
    g.spare_words = 16;
    g.pages_per_block = 32;
    make(g);
    EXPECT_EQ(s->EntryPage(), 30u);
    ASSERT_FALSE(scan({{}, {9}, {}, {}}));
    Page p0 = page(0, 0, 512);
    Bytes want = window;
    auto put = [&](u32 off, const Bytes& v) { std::copy(v.begin(), v.end(), want.begin() + off); };
    put(0x44, {0x2C, 0xDA, 0x00, 0x00});
    put(0x48, Le(512 * 32));
    put(0x4C, Le(2048 * 512 * 32));
    put(0x68, Le(40));
    put(0x6C, Le(0x3C00));
    put(0x84, Le(512));
    put(512, ReferenceGroup(want.data()));
    EXPECT_EQ(Bytes(p0.data[1], p0.data[1] + raw), want);

    Page p30 = page(0, 30, 512);
    want = window;
    put(0, {0xFF, 0x07, 0x09, 0x00});
    put(512, ReferenceGroup(want.data()));
    EXPECT_EQ(Bytes(p30.data[1], p30.data[1] + raw), want);
}

// ---------------------------------------------------------------------------
// Replacement and translation

TEST_F(OstravelTest, ABadBlockGoesToItsReplacementAndABadReplacementOnToItsOwn) {
    features();
    make();
    ASSERT_FALSE(scan({{5, 2047}, {3, 7}, {}, {0, 2047}}));
    EXPECT_EQ(translate(5), (std::vector<u32>{2046, 5, 5, 5}));  // 5 -> 2047 (bad) -> 2046
    EXPECT_EQ(translate(3), (std::vector<u32>{3, 2047, 3, 3}));
    EXPECT_EQ(translate(7), (std::vector<u32>{7, 2046, 7, 7}));
    EXPECT_EQ(translate(0), (std::vector<u32>{0, 0, 0, 2046}));  // 0 -> 2047 (bad) -> 2046
    EXPECT_EQ(translate(100), (std::vector<u32>{100, 100, 100, 100}));
    // The slot with the start argument answers the same.
    u32 phys[4] = {};
    s->BlockNumTranslate(5, phys, 1234);
    EXPECT_EQ(phys[0], 2046u);
}

TEST_F(OstravelTest, TheNextBlockFeatureMovesTheReplacementsDownAndBoundsTheirCount) {
    features(40);
    host.set_feature("Qzv: Next Block of Reserved Area", 2040);
    make();
    ASSERT_FALSE(scan({{3}, {}, {}, {}}));
    EXPECT_EQ(translate(3)[0], 2039u);
    // Only 2008..2039 lie below the next block: 32 replacements.
    std::vector<u32> many;
    for (u32 b = 1; b <= 33; ++b) many.push_back(b);
    many.pop_back();
    ASSERT_FALSE(scan({many, {}, {}, {}}));
    EXPECT_TRUE(s->TableBuilt(0));
    EXPECT_EQ(translate(32)[0], 2008u);
    many.push_back(33);
    EXPECT_FALSE(scan({many, {}, {}, {}}));
    EXPECT_TRUE(log_has("Found too many bad blocks: 33, on DUT4, max allowed is 32 \n"));
}

// ---------------------------------------------------------------------------
// Socket limits

TEST_F(OstravelTest, MoreListedBlocksThanReservedFailOnlyThatDut) {
    features(3);
    make();
    ASSERT_FALSE(scan({{1, 2, 3}, {1, 2, 3, 4}, {}, {}}));
    EXPECT_TRUE(log_has("Found too many bad blocks: 4, on DUT3, max allowed is 3 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
    EXPECT_EQ(host.dut_fails()[0].address, 0u);
    EXPECT_EQ(host.dut_fails()[0].data, 1);
    EXPECT_TRUE(s->TableBuilt(0));
    EXPECT_FALSE(s->TableBuilt(1));
    // The failed DUT gets no table pages and keeps its blocks.
    Page p63 = page(0, 63);
    EXPECT_NE(p63.data[0], nullptr);
    EXPECT_EQ(p63.data[1], nullptr);
    EXPECT_EQ(translate(3), (std::vector<u32>{2045, 3, 3, 3}));

    // A host that answers "stop" makes the scan fail.
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(scan({{}, {1, 2, 3, 4}, {}, {}}));
}

TEST_F(OstravelTest, NoDutHoldsMoreEntriesThanTheReadBackScans) {
    features(100);
    bbmtest::Geometry g;
    g.blk_bad_max = 100;
    make(g);
    std::vector<u32> list;
    for (u32 b = 1; b <= 64; ++b) list.push_back(b);
    ASSERT_FALSE(scan({list, {}, {}, {}}));
    EXPECT_TRUE(s->TableBuilt(0));
    list.push_back(65);
    ASSERT_FALSE(scan({{}, {}, list, {}}));
    EXPECT_TRUE(log_has("Found too many bad blocks: 65, on DUT2, max allowed is 64 \n"));
    EXPECT_FALSE(s->TableBuilt(2));
}

// ---------------------------------------------------------------------------
// Read-back of the stored table

TEST_F(OstravelTest, TheReadBackIsTheTableQueriedAtBlock0AndItsEntryPage) {
    features();
    make();
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    EXPECT_EQ(s->BB_TableGetNumPages(), 1);
    int block = -1, pg = -1;
    EXPECT_EQ(s->BB_TableQueryPage(0, block, pg), 1);
    EXPECT_EQ(block, 0);
    EXPECT_EQ(pg, 63);
    EXPECT_EQ(s->BB_TableQueryPage(1, block, pg), 0);
    u16* none[4] = {};
    EXPECT_EQ(s->BB_TableAnalyzeResult(1, none), 0);
}

TEST_F(OstravelTest, ATableProgrammedBeforeIsReadBackInEveryByteOrder) {
    for (u32 mode : {2u, 1u, 0u}) {
        SCOPED_TRACE(mode);
        features();
        host.set_feature("Qzv: Data Swap Mode", mode);
        make();
        ASSERT_FALSE(scan({{3, 7}, {}, {5, 2047}, {}}));
        Page p = page(0, 63, 2048, 1024);  // the entry area erased in the image
        std::vector<Bytes> stored;
        for (u32 d = 0; d < 4; ++d) stored.emplace_back(p.data[d], p.data[d] + raw);

        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        EXPECT_EQ(analyze(stored), 1);
        EXPECT_EQ(read_back_info(), (std::vector<std::pair<u32, u8>>{{3, 0x1}, {5, 0x4}, {7, 0x1}, {2047, 0x4}}));
        // A new scan starts from nothing.
        s->BB_InitialHandleBBMark();
        EXPECT_EQ(read_back_info(), (std::vector<std::pair<u32, u8>>{{~0u, 0}}));
    }
}

TEST_F(OstravelTest, AnErasedOrForeignBlock0IsNoTableAndLeavesTheFactoryScan) {
    features();
    make();
    ASSERT_FALSE(scan({{3}, {}, {}, {}}));
    Page p = page(0, 63, 2048, 1024);
    const Bytes good(p.data[0], p.data[0] + raw);
    const Bytes erased(raw, 0xFF);
    Bytes altered = good;
    altered[1024 + 2] = 0x04;  // block 4 in place of 3, check bytes unchanged

    s->BB_InitialHandleBBMark();
    analyze({good, erased, good, good});
    EXPECT_EQ(read_back_info(), (std::vector<std::pair<u32, u8>>{{~0u, 0}}));
    s->BB_InitialHandleBBMark();
    analyze({good, good, altered, good});
    EXPECT_EQ(read_back_info(), (std::vector<std::pair<u32, u8>>{{~0u, 0}}));
    // Only the active DUTs need a table.
    set_active(0xB);
    s->BB_InitialHandleBBMark();
    analyze({good, good, altered, good});
    EXPECT_EQ(read_back_info(), (std::vector<std::pair<u32, u8>>{{3, 0xB}}));
    EXPECT_EQ(s->BB_GetBadBlockInfo(nullptr), 0);
}

// A table that names a block past the device is another device's: none of
// its slots is taken, and the DUT fails after the scan with a line naming
// the slot; the other DUTs' tables stand.
TEST_F(OstravelTest, EverySlotIsScannedEmptyOnesSkippedAndATableNamingBlocksPastTheDeviceIsNotTaken) {
    features();
    make();
    Bytes stored(raw, 0xFF);
    auto slot = [&](u32 k, Bytes v) { std::copy(v.begin(), v.end(), stored.begin() + 1024 + 4 * k); };
    auto check_bytes = [&] {
        const Bytes g = ReferenceGroup(stored.data() + 1024);
        std::copy(g.begin(), g.end(), stored.begin() + 2048 + 32);
    };
    slot(0, {0x00, 0x00, 0xFF, 0xFF});  // empty: bad-block bytes FF FF
    slot(1, {0xFE, 0x07, 0x09, 0x00});  // block 9
    slot(63, {0xFC, 0x07, 0x0B, 0x00});  // block 11, the last slot
    slot(64, {0xFB, 0x07, 0x0C, 0x00});  // past the slots
    check_bytes();
    const Bytes own = stored;
    slot(2, {0xFD, 0x07, 0x00, 0x90});  // block 0x9000: not on the device
    check_bytes();
    s->BB_InitialHandleBBMark();
    EXPECT_EQ(analyze({stored, own, own, own}), 1);
    EXPECT_EQ(read_back_info(), (std::vector<std::pair<u32, u8>>{{9, 0xE}, {11, 0xE}}));
    report(*s, {{}, {9, 11}, {9, 11}, {9, 11}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(log_has("Stored table on DUT4 names block 36864 in slot 2, outside the device\n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    EXPECT_FALSE(s->TableBuilt(0));
    EXPECT_TRUE(s->TableBuilt(1));
}

// ---------------------------------------------------------------------------
// Error-bit limits, program map, range, set-up

TEST_F(OstravelTest, ErrorBitLimitsComeFromTheirFeatures) {
    features();
    make();
    EXPECT_EQ(s->TotallyErrorBitsAllowedInBlock(5), -1);
    EXPECT_EQ(s->ErrorBitsAllowedPerSector(0), -1);
    EXPECT_TRUE(log_has("Only #-1 error-bits allowed at maximum per block\n"));
    EXPECT_TRUE(log_has("#0 Block(s) from #0 DO NOT allow error-bits\n"));

    host.set_feature("Max Error Bits Per Block", 6);
    host.set_feature("No Error Bits Area: Start Block", 10);
    host.set_feature("No Error Bits Area: Num Blocks", 2);
    make();
    EXPECT_TRUE(log_has("Only #6 error-bits allowed at maximum per block\n"));
    EXPECT_TRUE(log_has("#2 Block(s) from #10 DO NOT allow error-bits\n"));
    EXPECT_EQ(s->TotallyErrorBitsAllowedInBlock(100), 6);
    for (auto [blk, want] : {std::pair<int, int>{9, -1}, {10, 0}, {11, 0}, {12, -1}, {-1, -1}})
        EXPECT_EQ(s->ErrorBitsAllowedPerSector(blk), want) << blk;
}

TEST_F(OstravelTest, TheReservedAreaIsLeftOutOfTheProgramMap) {
    for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
    features(40);
    make();
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 2007));
    for (u32 b = 2008; b < 2048; ++b) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    EXPECT_GE(host.commits(), 1u);
}

TEST_F(OstravelTest, PagesOutsideTheProgramAndTranslationsPastTheDeviceAreRangeErrors) {
    features(40);
    make();
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    expect_raise([&] { page(2008, 0); }, ERR_RANGE, 262, kFile, nullptr);
    expect_raise([&] { page(5, 64); }, ERR_RANGE, 262, kFile, nullptr);
    expect_raise([&] { translate(2048); }, ERR_RANGE, 341, kFile, nullptr);
}

TEST_F(OstravelTest, SetUpErrorsNameTheSetting) {
    struct Case {
        const char* drop;
        u32 reserved;
        u32 next;
        u16 line;
        const char* msg;
    };
    const Case cases[] = {
        {"Qzv: Manufactory ID", 40, 0, 118, "Missed Special Feature 'Qzv: Manufactory ID'"},
        {"Qzv: Device ID", 40, 0, 123, "Missed Special Feature 'Qzv: Device ID'"},
        {"Qzv: Number of Reserved blocks", 40, 0, 128, "Missed Special Feature 'Qzv: Number of Reserved blocks'"},
        {nullptr, 2049, 0, 131, "the value of 'Qzv: Number of Reserved blocks' is over range!"},
        {nullptr, 40, 2049, 137, "the value of 'Qzv: Next Block of Reserved Area' is over range!"},
        {nullptr, 40, 2007, 137, "the value of 'Qzv: Next Block of Reserved Area' is over range!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        host.set_feature("Bad block handling type", 222);
        features(c.reserved);
        if (c.drop) host.clear_feature(c.drop);
        if (c.next)
            host.set_feature("Qzv: Next Block of Reserved Area", c.next);
        else
            host.clear_feature("Qzv: Next Block of Reserved Area");
        BadBlockMgr::BB_SCHEME_PARAMS p = params();
        s = static_cast<BBMgrOstravelRBA*>(BadBlockMgr::Construct(&p, nullptr));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, kFile, c.msg);
        s->DeleteObj();
        s = nullptr;
    }
}

TEST_F(OstravelTest, UnsupportedPagesAndMissingMemoryAreSetUpErrors) {
    features();
    bbmtest::Geometry g;
    g.page_words = 4096;
    g.spare_words = 128;
    host.set_feature("Bad block handling type", 222);
    BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
    s = static_cast<BBMgrOstravelRBA*>(BadBlockMgr::Construct(&p, nullptr));
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 160, kFile,
                 "Page size not supported: 512 or 2048 main bytes needed.");
    s->DeleteObj();

    // The replacement array, the table page, then m_BadBlockInfo_p (after
    // the four DUTs' three buffers).
    const std::pair<u64, std::pair<u32, u16>> failing[] = {
        {1, {ERR_ALG_SETUP, 176}}, {2, {ERR_ALG_SETUP, 180}}, {13, {ERR_ASSERT, 190}}};
    for (auto [call, want] : failing) {
        SCOPED_TRACE(call);
        p = params();
        s = static_cast<BBMgrOstravelRBA*>(BadBlockMgr::Construct(&p, nullptr));
        host.fail_alloc_on_call(call);
        expect_raise([&] { s->Initialize(); }, want.first, want.second, kFile,
                     want.first == ERR_ASSERT ? "assert failed: m_BadBlockInfo_p" : "No Enough memory allocated\n");
        s->DeleteObj();
    }
    s = nullptr;
    EXPECT_EQ(host.live_allocations(), 0u);

    // The page buffer is not required at set-up: PageDataGet takes it later.
    p = params();
    s = static_cast<BBMgrOstravelRBA*>(BadBlockMgr::Construct(&p, nullptr));
    host.fail_alloc_on_call(3);
    s->Initialize();
    raw = 2112;
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_NE(page(0, 0).data[0], nullptr);
}

TEST_F(OstravelTest, RepeatedSetUpsKeepTheBuffersAndTheDestructorFreesThemAll) {
    features();
    make();
    const std::size_t held = host.live_allocations();
    s->Initialize();
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), held);
    ASSERT_FALSE(scan({{3}, {}, {}, {}}));
    EXPECT_EQ(translate(3)[0], 2047u);
    s->DeleteObj();
    s = nullptr;
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
}

}  // namespace
