// "Generic MPF NFC_IMX_ECC & BBT" (173) and the i.MX Hamming code: the
// image's table page at page 0 of the last block rewritten per socket with
// the socket's bad blocks and the controller's codes, partitions that skip
// their bad blocks, the table partition, and the read-back of tables found
// in the devices.
#include "imx_table_fixture.h"

#include "schemes/table/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include "codec/test_data.h"

#include <cstring>

namespace {

using namespace imxtest;

const char* const kFile = "BBMgr_GMPF_NFC_IMX_ECC_BBT";
constexpr u32 kId = 173;

using Code = BBMgr_GMPF_NFC_IMX_ECC_BBT;

TEST(ImxHammingCode, KnownAnswers) {
    std::vector<uchar> zeros(512, 0x00), ones(512, 0xFF), abc(512, 0x00), block5(512, 0xFF);
    std::memcpy(abc.data(), "abc", 3);
    block5[1] = 0xF3;  // block 5 bad
    EXPECT_EQ(Code::make_ecc_512byte(zeros.data()), 0xFFFFFFu);
    EXPECT_EQ(Code::make_ecc_512byte(ones.data()), 0xFFFFFFu);
    EXPECT_EQ(Code::make_ecc_512byte(abc.data()), 0x30FFFFu);
    EXPECT_EQ(Code::make_ecc_512byte(block5.data()), 0xFCFFFFu);
    EXPECT_EQ(Code::make_ecc_3byte(reinterpret_cast<const uchar*>("abc")), 0x0C3u);
    EXPECT_EQ(Code::make_ecc_3byte(reinterpret_cast<const uchar*>("Bbt")), 0x1AAu);
}

TEST(ImxHammingCode, IsTheParityAccumulatorsOfItsDefinition) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        const std::vector<u8> d = codec_test::RandomBytes(512, seed);
        EXPECT_EQ(Code::make_ecc_512byte(d.data()), reference_imx_code(d.data(), 512)) << seed;
        EXPECT_EQ(Code::make_ecc_3byte(d.data()), reference_imx_code(d.data(), 3)) << seed;
    }
}

class ImxHammingScheme : public ImxTableTest {
protected:
    // Partition 1: blocks 0-999 for 998 image blocks; 2: 1000-2039 for
    // 1000; 3 (the table partition): 2040-2047, room for three bad blocks.
    void default_partitions() { set_partitions({{0, 999, 998}, {1000, 2039, 1000}, {2040, 2047, 5}}); }
    BadBlockMgr* start_default() {
        default_partitions();
        return start(kId);
    }
    // The last block's page 0 as the image carries it: the signature at the
    // start, recognisable bytes after it.
    static void image_table(TestImage& img, u32 block = 2047) {
        uchar* p = img.page(block, 0);
        for (u32 k = 0; k < kPageBytes; ++k) p[k] = uchar(k * 7 + 3);
        const uchar mark[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
        std::memcpy(p, mark, 6);
    }
};

TEST_F(ImxHammingScheme, PartitionChecks) {
    struct Case {
        std::vector<Partition> parts;
        u16 line;
        const char* message;
    };
    const Case cases[] = {
        {{{0, 2048, 10}}, 418, "Partition End Address exceeds device size."},
        {{{0, 5000, 10}}, 418, "Partition End Address exceeds device size."},
        {{{10, kNone, 10}}, 418, "Partition End Address exceeds device size."},  // in use, no End
        {{{10, 9, 0}}, 424, "Partition Start address exceeds end address."},
        {{{kNone, 9, 0}}, 424, "Partition Start address exceeds end address."},
        {{{0, 9, 11}}, 430, "Partition length exceeds partition size."},
        {{{0, 99, 10}, {99, 199, 10}}, 436, "Partition overlap."},
        {{{0, 99, 10}, {kNone, kNone, 0}, {200, 299, 10}}, 436, "Partition overlap."},  // a hole
    };
    for (const Case& c : cases) {
        set_partitions(c.parts);
        SchemeRef s(construct(kId));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, kFile, c.message);
    }
    set_partitions({});
    host.clear_feature("QMP Partition 7 Length");
    SchemeRef s(construct(kId));
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 412, kFile, "Missing parameter: QMP Partition 7 Length");
    // A table page of 512 map bytes holds 2048 blocks, no more.
    set_partitions({{0, 99, 10}});
    SchemeRef big(construct(kId, Geometry{4096, 4096, 64, 40, 2048, 64, 8}));
    expect_raise([&] { big->Initialize(); }, ERR_ALG_SETUP, 458, kFile,
                 "The bad block table page cannot hold the blocks of the device.");
}

TEST_F(ImxHammingScheme, SelectsThePartitionsData) {
    for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
    SchemeRef s(start_default());
    for (u32 b = 0; b < 2048; ++b)
        ASSERT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), b < 998 || (b >= 1000 && b < 2000) || (b >= 2040 && b < 2045)) << b;
    EXPECT_EQ(host.commits(), 1u);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
    EXPECT_EQ(s->BB_QueryStyle(), 2);
    EXPECT_EQ(log_count("BBMgr_GMPF_NFC_IMX_ECC_BBT was built on "), 1u);
}

TEST_F(ImxHammingScheme, MapsSkipTheDataPartitionsAndLowerTheTable) {
    host.set_feature("Debug Messages in Eventlog", 1);
    SchemeRef s(start_default());
    host.clear_records();
    scan(*s, {{5, 6, 1500}, {2047}, {2045, 2046, 2047}, {10, 11, 12}});
    using T = std::vector<u32>;
    EXPECT_EQ(boottest::translate(*s, 4), (T{4, 4, 4, 4}));
    EXPECT_EQ(boottest::translate(*s, 5), (T{7, 5, 5, 5}));
    EXPECT_EQ(boottest::translate(*s, 6), (T{8, 6, 6, 6}));
    EXPECT_EQ(boottest::translate(*s, 10), (T{12, 10, 10, 13}));
    EXPECT_EQ(boottest::translate(*s, 1500), (T{1501, 1500, 1500, 1500}));
    // Three bad blocks in a reserve of two: the last data block has no room
    // in its partition and is written nowhere.
    EXPECT_EQ(boottest::translate(*s, 997), (T{999, 997, 997, kNone}));
    // The table on the highest good block of the table partition; that
    // block carries nothing else.
    EXPECT_EQ(boottest::translate(*s, 2047), (T{2047, 2046, 2044, 2047}));
    EXPECT_EQ(boottest::translate(*s, 2046), (T{2046, kNone, 2046, 2046}));
    EXPECT_EQ(boottest::translate(*s, 2044), (T{2044, 2044, kNone, 2044}));

    EXPECT_TRUE(log_has("Mapped socket: 3  BB/PP-table blocks to: 2046 "));
    EXPECT_TRUE(log_has("Mapped socket: 2  BB/PP-table blocks to: 2044 "));
    EXPECT_TRUE(log_has("Not enough blocks in partition 0 on DUT1 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x8);
    EXPECT_EQ(host.dut_fails()[0].address, 0u);
    EXPECT_EQ(host.dut_fails()[0].data, 1);
    // The reports with debug messages on: sockets 3 down to 0.
    EXPECT_TRUE(log_has("Skt P StartB EndB Size BB"));
    EXPECT_TRUE(log_has("  1 0    0  999  998    3"));
    EXPECT_TRUE(log_has("  4 2 2040 2047    5    0"));
    EXPECT_TRUE(log_has("SKT:4, Blocks mapped 5 --> 7"));
    EXPECT_TRUE(log_has("SKT:3, Blocks mapped 2047 --> 2046"));
    EXPECT_TRUE(log_has("SKT:4, Blocks mapped 1500 --> 1501"));
    expect_raise([&] { boottest::translate(*s, 2048); }, ERR_ALG_STATE, 561, kFile, "Wrong Block # Passed In");
}

TEST_F(ImxHammingScheme, TablePartitionWithoutRoomFailsTheSocket) {
    // A table partition of one block, and one whose blocks are all bad.
    {
        set_partitions({{0, 2039, 2000}, {2047, 2047, 1}});
        SchemeRef one(start(kId));
        scan(*one, {{}, {}, {}, {}});
        ASSERT_EQ(host.dut_fails().size(), 4u);
        for (u32 i = 0; i < 4; ++i) {
            EXPECT_EQ(host.dut_fails()[i].mask, 1u << i);
            EXPECT_EQ(host.dut_fails()[i].address, 0u);
            EXPECT_EQ(host.dut_fails()[i].data, 0x4444);
        }
        EXPECT_TRUE(log_has("Too many bad (0) blocks in partition 1 on DUT4"));
    }

    host.clear_records();
    set_partitions({{0, 2039, 2000}, {2045, 2047, 1}});
    SchemeRef all(start(kId));
    scan(*all, {{}, {2045, 2046, 2047}, {}, {}});
    EXPECT_TRUE(log_has("Too many bad (3) blocks in partition 1 on DUT3"));
    EXPECT_TRUE(log_has("Not enough blocks in partition 1 on DUT3 \n"));
    EXPECT_EQ(boottest::translate(*all, 2047), (std::vector<u32>{2047, kNone, 2047, 2047}));
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[1].address, 3u);
    EXPECT_EQ(host.dut_fails()[1].data, 0x4444);
}

TEST_F(ImxHammingScheme, TablePagePerSocket) {
    SchemeRef s(start_default());
    const std::vector<std::vector<u32>> bad = {{5}, {}, {2047}, {1, 2, 3, 4, 1000}};
    scan(*s, bad);
    TestImage img(Geometry{}, 2046, 2);
    image_table(img);
    for (u32 k = 0; k < kPageBytes; ++k) img.page(2047, 1)[k] = uchar(k);
    const PageData d = page_data(*s, 2047, 0, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 i = 0; i < 4; ++i) {
        std::vector<uchar> want(img.page(2047, 0), img.page(2047, 0) + kPageBytes);
        imx_table_page(want, "Bbt0", bad[i]);
        ASSERT_NE(d.data[i], nullptr);
        EXPECT_EQ(page_diff(d.data[i], want.data(), kPageBytes), "") << "DUT " << i;
    }
    // No bad block: an all-0xFF map, the codes of the signature sector.
    EXPECT_EQ(hex(d.data[1] + 512, 11), "42 62 74 30 01 FF FF FF FF AA 01");

    // Every other page is the image's, one buffer for all.
    const PageData p1 = page_data(*s, 2047, 1, img);
    EXPECT_EQ(p1.mode, BadBlockMgr::DATA_MODE_SAME);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(p1.data[i], img.page(2047, 1));
    // Socket 2's table block carries nothing else.
    const PageData p2 = page_data(*s, 2046, 0, img);
    EXPECT_EQ(p2.data[0], img.page(2046, 0));
    EXPECT_EQ(p2.data[2], nullptr);

    // The image may carry the signature where the table has it.
    std::memset(img.page(2047, 0), 0xFF, 6);
    std::memcpy(img.page(2047, 0) + 512, "Bbt0\x01\xFF", 6);
    EXPECT_EQ(page_data(*s, 2047, 0, img).mode, BadBlockMgr::DATA_MODE_PER_DUT);
    std::memset(img.page(2047, 0) + 512, 0xFF, 6);
    expect_raise([&] { page_data(*s, 2047, 0, img); }, ERR_ALG_STATE, 1190, kFile,
                 "Bbt0 Signature not found in image.bin");
    EXPECT_TRUE(log_has("BB-TABLE not found in image.bin - 0"));
}

TEST_F(ImxHammingScheme, TablePageOnA16BitBus) {
    // 1024 + 32 words: S = 256, room for 1024 blocks.
    const Geometry g{1024, 1024, 64, 40, 1024, 32, 16};
    set_partitions({{0, 1015, 1000}, {1016, 1023, 8}});
    SchemeRef s(start(kId, g));
    const std::vector<u32> bad = {9, 1023};
    scan(*s, {bad, {}, {}, {}});
    TestImage img(g, 1023, 1);
    image_table(img, 1023);
    const PageData d = page_data(*s, 1023, 0, img);
    std::vector<uchar> want(img.page(1023, 0), img.page(1023, 0) + kPageBytes);
    imx_table_page(want, "Bbt0", bad, 256, true);
    EXPECT_EQ(page_diff(d.data[0], want.data(), kPageBytes), "");
}

TEST_F(ImxHammingScheme, PreProgramsTheTableBlock) {
    SchemeRef s(start_default());
    scan(*s, {{}, {2047}, {}, {}});
    EXPECT_EQ(s->GetNumBlocksPreProg(), 1);
    u32 phys[4] = {};
    EXPECT_EQ(s->GetPreProgBlock(0, phys), 2047);
    EXPECT_EQ(std::vector<u32>(phys, phys + 4), (std::vector<u32>{2047, 2046, 2047, 2047}));
    EXPECT_TRUE(log_has("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 2047 "));
}

TEST_F(ImxHammingScheme, ReadsBackTablesFoundInTheDevices) {
    host.set_feature("Debug Messages in Eventlog", 1);
    SchemeRef s(start_default());
    ASSERT_EQ(s->BB_TableGetNumPages(), 4);
    int block = 0, page = -1;
    ASSERT_EQ(s->BB_TableQueryPage(0, block, page), 1);
    EXPECT_EQ(block, 2044);
    EXPECT_EQ(page, 0);
    ASSERT_EQ(s->BB_TableQueryPage(3, block, page), 1);
    EXPECT_EQ(block, 2047);
    EXPECT_EQ(s->BB_TableQueryPage(4, block, page), 0);

    // Tables in block 2047 of DUTs 0 and 1 (DUT 1's marks its own block);
    // DUT 2 is fresh, DUT 3 not in the job.
    set_active(0x7);
    std::vector<uchar> t0(kPageBytes, 0xFF), t1(kPageBytes, 0xFF), erased(kPageBytes, 0xFF);
    imx_table_page(t0, "Bbt0", {7, 300});
    imx_table_page(t1, "Bbt0", {7, 2047});
    t1[8] = 0xFB;  // block 33 as 10: retired by the target's driver
    std::vector<u16> w0 = read_words(t0.data(), kPageBytes), w1 = read_words(t1.data(), kPageBytes),
                     we = read_words(erased.data(), kPageBytes);
    u16* words[4] = {we.data(), we.data(), we.data(), we.data()};
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(s->BB_TableAnalyzeResult(i, words), 1);
    uchar info[2048];
    EXPECT_EQ(s->BB_GetBadBlockInfo(info), 0);  // nothing found
    words[0] = w0.data();
    words[1] = w1.data();
    host.clear_records();
    ASSERT_EQ(s->BB_TableAnalyzeResult(3, words), 1);
    EXPECT_TRUE(log_has("BBmark found: s:3 b:2047 i:3, Disabling Erase & Program for BBTABLE block."));
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 2047));
    EXPECT_FALSE(host.block_enable(BLK_MAP_ERASE, 2047));
    EXPECT_EQ(s->BB_TableAnalyzeResult(4, words), 0);

    std::memset(info, 0xEE, sizeof info);
    ASSERT_EQ(s->BB_GetBadBlockInfo(info), 1);
    for (u32 b = 0; b < 2048; ++b) {
        const uchar want = b == 7 ? 0x3 : b == 300 ? 0x1 : b == 33 ? 0x2 : 0;
        ASSERT_EQ(info[b], want) << b;
    }
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    EXPECT_EQ(host.dut_fails()[0].address, 0x4242u);
    EXPECT_TRUE(log_has("Fresh and Reprogram devices are mixed 3"));

    // At debug level 2 the table block is selected for rewriting instead;
    // a new scan forgets the tables found.
    host.set_feature("Debug Messages in Eventlog", 2);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    ASSERT_EQ(s->BB_TableAnalyzeResult(3, words), 1);
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 2047));
    EXPECT_TRUE(host.block_enable(BLK_MAP_ERASE, 2047));
    EXPECT_TRUE(log_has("BB-Signature found in device: 4  block: 2047  index: 3"));
    // The mirror's signature is not this scheme's.
    std::vector<uchar> m(kPageBytes, 0xFF);
    imx_table_page(m, "1tbB", {9});
    std::vector<u16> wm = read_words(m.data(), kPageBytes);
    words[0] = words[1] = wm.data();
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    ASSERT_EQ(s->BB_TableAnalyzeResult(2, words), 1);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info), 0);
}

TEST_F(ImxHammingScheme, SecondInitializeKeepsItsMemoryAndTheDestructorFreesIt) {
    host.set_feature("Special BB Mark Valid", 1);
    host.set_feature("Bad Block Marker Offset", 10);
    BadBlockMgr* s = start_default();
    const std::size_t live = host.live_allocations();
    const u16* marks = s->GetSpecialBBmark();
    std::vector<u16> want(64, 0);
    want[0] = want[10] = 3;
    want[63] = 15;
    EXPECT_EQ(std::vector<u16>(marks, marks + 64), want);
    host.set_feature("Bad Block Marker Offset", 20);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), live);
    EXPECT_EQ(s->GetSpecialBBmark(), marks);
    EXPECT_EQ(marks[10], 3);
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);

    host.set_feature("Bad Block Marker Offset", 63);  // the end code's place
    SchemeRef bad(construct(kId));
    expect_raise([&] { bad->Initialize(); }, ERR_ALG_SETUP, 492, kFile,
                 "Invalid setting for \"Bad Block Marker Offset\"");
}

}  // namespace
