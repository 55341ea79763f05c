// "Generic MPF NFC BBT ECC" for the i.MX35 (220), and through it the GMPF NFC
// BBT family: the table pages per socket, byte for byte against the i.MX
// page layout and the controller's Reed-Solomon code, where the two copies
// go, the data partitions, the program selection, the setting checks and the
// read-back of tables already in the devices.
#include "nfc_bbt_fixture.h"

#include "schemes/table/BBMgr_GMPF_NFC_BBT.h"

namespace {

using namespace nfcbbt;

class NfcBbt : public NfcBbtTest {};

const char* const kFile = "BBMgr_GMPF_NFC_IMX35_BBT";

// The i.MX table page of a socket, from the layout's description: map byte i
// at i + 16 * (i >> 9), signature at 512, version at 516, each sector's code
// at 519 + 528k.
std::vector<uchar> imx_page(bool mirror, const std::vector<u32>& bad) {
    std::vector<uchar> p(kPageBytes, 0xFF);
    const std::vector<uchar> m = mtd_map(2048, bad);
    for (u32 i = 0; i < m.size(); ++i) p[i + 16 * (i >> 9)] = m[i];
    const uchar sig[2][4] = {{0x42, 0x62, 0x74, 0x30}, {0x31, 0x74, 0x62, 0x42}};
    std::copy(sig[mirror], sig[mirror] + 4, p.begin() + 512);
    p[516] = 0x01;
    for (u32 k = 0; k < 4; ++k) {
        const std::vector<uchar> ecc = ref_imx_rs(&p[528 * k]);
        std::copy(ecc.begin(), ecc.end(), p.begin() + 528 * k + 519);
    }
    return p;
}

TEST_F(NfcBbt, TablePagesOfEachSocket) {
    standard_job();
    const std::vector<std::vector<u32>> bad = {{5, 700, 1500}, {}, {2046}, {11}};
    BadBlockMgr* s = ready(220, bad);
    for (const u32 block : {2047u, 2046u}) {
        const bool mirror = block == 2046;
        Pages p = fetch(*s, block, 0);
        ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 d = 0; d < 4; ++d) {
            ASSERT_NE(p.data[d], nullptr) << d;
            EXPECT_EQ(bytes(p.data[d]), imx_page(mirror, bad[d])) << "block " << block << " DUT " << d;
        }
        // The known codes of an empty table's signature sector; sectors
        // without bad blocks read as erased.
        EXPECT_EQ(hex(p.data[1] + 519, 9), mirror ? "C8 2B 8B C6 30 9A EB 9B 35" : "C8 7C A1 AC F5 D9 62 B7 EB");
        EXPECT_EQ(hex(p.data[1] + 1047, 9), "FF FF FF FF FF FF FF FF FF");
        EXPECT_NE(p.data[0], p.data[1]);
    }
    // Other pages of the table blocks carry the image.
    Pages other = fetch(*s, 2047, 1);
    EXPECT_EQ(other.mode, BadBlockMgr::DATA_MODE_SAME);
    for (uchar* d : other.data) EXPECT_EQ(d, window.data());
    // Level 0 counts as 1: the self-test and the first sector's code, not the second's.
    EXPECT_EQ(built_on_line("BBMgr_GMPF_NFC_BBT_ECC"), "    Bbt-P?:0 dbg:1");
    EXPECT_TRUE(logged("ecc-SanityChk blk:2047  C8 7C A1 AC F5 D9 62 B7 EB"));
    EXPECT_TRUE(logged("ecc-SanityChk blk:2046  C8 2B 8B C6 30 9A EB 9B 35"));
    EXPECT_EQ(log_count("ecc-tbl0Check blk:2047 "), 4u);
    EXPECT_EQ(log_count("ecc-tbl1Check"), 0u);
    EXPECT_TRUE(logged("Added BB-TABLE in image.bin 2047 0 42 62"));
    EXPECT_TRUE(logged("Added BB-TABLE in image.bin 2046 0 31 74"));
    s->DeleteObj();
}

TEST_F(NfcBbt, DebugLevelTwoListsEveryAddedBlock) {
    standard_job();
    host.set_feature("Debug Messages in Eventlog", 2);
    BadBlockMgr* s = ready(220, {{5, 7, 2040}, {}, {}, {}});
    fetch(*s, 2047, 0);
    EXPECT_TRUE(logged("Dut: 4 Tbl:1: Adding B.Blk#    5 loc:   1 dat:f3  1"));
    EXPECT_TRUE(logged("Dut: 4 Tbl:1: Adding B.Blk#    7 loc:   1 dat:33  3"));
    EXPECT_TRUE(logged("Dut: 4 Tbl:1: Adding B.Blk# 2040 loc: 1fe dat:fc  0"));
    EXPECT_EQ(log_count("ecc-tbl1Check blk:2047 "), 4u);
    EXPECT_EQ(log_count("ecc-tbl2Check"), 0u);
    s->DeleteObj();
}

// The two copies take the two highest good blocks of the table partition, so
// they never share a block and never land on a bad one; the other blocks of
// the partition that are bad or hold a copy get nothing.
TEST_F(NfcBbt, TableCopiesGoToTheTwoHighestGoodBlocks) {
    standard_job();
    BadBlockMgr* s = ready(220, {{2047}, {2046, 2047}, {2045, 2047}, {2044, 2045, 2046}});
    EXPECT_EQ(translate(*s, 2047), (std::vector<u32>{2046, 2045, 2046, 2047}));
    EXPECT_EQ(translate(*s, 2046), (std::vector<u32>{2045, 2044, 2044, kNone}));
    EXPECT_EQ(translate(*s, 2045), (std::vector<u32>{kNone, kNone, kNone, kNone}));
    EXPECT_EQ(translate(*s, 2044), (std::vector<u32>{2044, kNone, kNone, kNone}));
    EXPECT_TRUE(logged("Mapped socket: 4  BB/PP-table blocks to: 2046 "));
    EXPECT_TRUE(logged("Mapped socket: 3  BB/PP-table blocks to: 2045 "));
    EXPECT_TRUE(logged("Mapped socket: 2  BB/PP-table blocks to: 2046 "));
    // DUT 3 has one good block left: short of its reserve and of a mirror.
    EXPECT_TRUE(logged("Not enough blocks in partition 2 on DUT1 \n"));
    EXPECT_TRUE(logged("Too many bad (3) blocks in partition 2 on DUT1"));
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[1].mask, 0x8);
    EXPECT_EQ(host.dut_fails()[1].address, 3u);
    EXPECT_EQ(host.dut_fails()[1].data, 0x4444);
    Pages mirror = fetch(*s, 2046, 0);
    EXPECT_EQ(mirror.data[3], nullptr);
    EXPECT_EQ(bytes(mirror.data[1]), imx_page(true, {2046, 2047}));
    s->DeleteObj();
}

TEST_F(NfcBbt, DataPartitionsSkipBadBlocksWithinTheirRange) {
    standard_job();
    std::vector<u32> many;
    for (u32 b = 100; b < 125; ++b) many.push_back(b);  // 25 bad blocks, 24 spare
    BadBlockMgr* s = ready(220, {{3, 4, 1030}, many, {}, {}});
    EXPECT_EQ(selected(), (Ranges{{0, 999}, {1024, 2023}, {2046, 2047}}));
    EXPECT_EQ(translate(*s, 3), (std::vector<u32>{5, 3, 3, 3}));
    EXPECT_EQ(translate(*s, 1021), (std::vector<u32>{1023, kNone, 1021, 1021}));
    EXPECT_EQ(translate(*s, 1022), (std::vector<u32>{kNone, kNone, 1022, 1022}));
    EXPECT_EQ(translate(*s, 1030), (std::vector<u32>{1031, 1030, 1030, 1030}));
    EXPECT_TRUE(logged("Not enough blocks in partition 0 on DUT3 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
    // The partition table and the mapped blocks, sockets from 1 to 4.
    EXPECT_TRUE(logged("Skt P StartB EndB Size BB"));
    EXPECT_TRUE(logged("  4 0    0 1023 1000    2"));
    EXPECT_TRUE(logged("  3 0    0 1023 1000   25"));
    EXPECT_TRUE(logged("SKT:4, Blocks mapped 3 --> 5"));
    EXPECT_TRUE(logged("SKT:3, Blocks mapped 124 --> 149"));
    // A logical block that has no block on a socket is not written there.
    Pages p = fetch(*s, 1022, 0);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(p.data[0], nullptr);
    EXPECT_EQ(p.data[2], window.data());
    expect_error([&] { translate(*s, 2048); }, ERR_ALG_STATE, kFile, "Wrong Block # Passed In");
    u32 phys[4];
    EXPECT_EQ(s->GetPreProgBlock(0, phys), 2047);
    EXPECT_EQ(std::vector<u32>(phys, phys + 4), (std::vector<u32>{2047, 2047, 2047, 2047}));
    EXPECT_TRUE(logged("PreProgram (BB-table) Block # 2047 "));
    EXPECT_EQ(s->GetNumBlocksPreProg(), 1);
    s->DeleteObj();
}

// Any "BBT Enabled" but 0 writes no table: the last partition is data too.
TEST_F(NfcBbt, WithoutTheTableEveryPartitionIsData) {
    for (const u32 enabled : {1u, 5u}) {
        select_all(false);
        standard_job(enabled);
        BadBlockMgr* s = ready(220, {{2044}, {}, {}, {}});
        EXPECT_EQ(selected(), (Ranges{{0, 999}, {1024, 2023}, {2044, 2045}})) << enabled;
        EXPECT_EQ(translate(*s, 2044), (std::vector<u32>{2045, 2044, 2044, 2044}));
        Pages p = fetch(*s, 2047, 0);
        EXPECT_EQ(p.data[1], window.data());
        s->DeleteObj();
    }
}

TEST_F(NfcBbt, InitializeRefusesLayoutsItCannotMap) {
    struct Case {
        std::vector<Partition> parts;
        const char* message;
    } cases[] = {
        {{{0, 2049, 10}}, "Partition End Address exceeds device size."},
        {{{0, 2048, 2049}}, "Partition End Address exceeds device size."},  // data past the device
        {{{0, kNone, 10}}, "Partition End Address exceeds device size."},  // in use without an End
        {{{5, 4, 0}}, "Partition Start address exceeds end address."},
        {{{0, 9, 11}}, "Partition length exceeds partition size."},
        {{{0, 9, 5}, {9, 20, 5}}, "Partition overlap."},
        {{{0, 9, 5}, {kNone, kNone, 0}, {20, 29, 5}}, "Partition overlap."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_partitions(c.parts);
        BadBlockMgr* s = construct(220);
        expect_error([&] { s->Initialize(); }, ERR_ALG_SETUP, kFile, c.message);
        s->DeleteObj();
    }
    host.clear_feature("QMP Partition 3 End");
    BadBlockMgr* s = construct(220);
    expect_error([&] { s->Initialize(); }, ERR_ALG_SETUP, kFile, "Missing parameter: QMP Partition 3 End");
    s->DeleteObj();
}

// An End equal to the device's block count passes Initialize and stops the
// mapping at its assertion; as the table partition, which has none, it is
// refused.
TEST_F(NfcBbt, EndAtTheDeviceEnd) {
    set_partitions({{0, 99, 50}, {100, 2048, 10}});
    host.set_feature("BBT Enabled", 1);
    BadBlockMgr* s = build(220);
    report(*s, {{}, {}, {}, {}});
    expect_error([&] { s->BadBlocksReadNotify(); }, ERR_ASSERT, kFile, "assert failed: endPart<m_dev_blocks");
    s->DeleteObj();
    host.set_feature("BBT Enabled", 0);
    s = construct(220);
    expect_error([&] { s->Initialize(); }, ERR_ALG_SETUP, kFile, "Partition End Address exceeds device size.");
    s->DeleteObj();
}

TEST_F(NfcBbt, MarkArrayAndItsOffsetCheck) {
    standard_job();
    BadBlockMgr* s = build(220);
    EXPECT_EQ(s->HasSpecialBBmark(), 1);
    EXPECT_EQ(marks(*s), mark_array(64, {{0, 3}}));
    s->DeleteObj();
    host.set_feature("Special BB Mark Valid", 1);
    host.set_feature("Bad Block Marker Offset", 6);
    s = build(220);
    EXPECT_EQ(marks(*s), mark_array(64, {{0, 3}, {6, 3}}));
    s->DeleteObj();
    // The offset indexes the array: one past its last mark is refused.
    host.set_feature("Bad Block Marker Offset", 63);
    s = construct(220);
    expect_error([&] { s->Initialize(); }, ERR_ALG_SETUP, kFile, "Invalid setting for \"Bad Block Marker Offset\"");
    s->DeleteObj();
}

TEST_F(NfcBbt, SecondInitializeReusesItsMemoryAndTheDestructorFreesIt) {
    standard_job();
    const std::size_t before = host.live_allocations();
    BadBlockMgr* s = ready(220, {{5}, {}, {}, {}});
    const std::size_t taken = host.live_allocations();
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), taken);
    report(*s, {{6}, {}, {}, {}});
    s->BadBlocksReadNotify();
    EXPECT_EQ(bytes(fetch(*s, 2047, 0).data[0]), imx_page(false, {6}));
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), before);
}

// x16: the page is built and coded in host order, then every byte pair is
// swapped, unless the host's byte-order option says the words are in device
// order already.
TEST_F(NfcBbt, SixteenBitDevicesSwapAfterTheCode) {
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    for (const bool option : {false, true}) {
        host.set_option(OPTION_X16_BYTE_ORDER, option);
        standard_job();
        BadBlockMgr* s = ready(220, {{9}, {}, {}, {}}, x16);
        std::vector<uchar> want = imx_page(false, {9});
        if (!option)
            for (std::size_t k = 0; k < want.size(); k += 2) std::swap(want[k], want[k + 1]);
        EXPECT_EQ(bytes(fetch(*s, 2047, 0).data[0]), want) << option;
        EXPECT_EQ(marks(*s), mark_array(64, {{0, 1}}));
        s->DeleteObj();
    }
}

// ---- read-back ----

TEST_F(NfcBbt, ReadBackProbesTheLastFourBlocks) {
    standard_job();
    BadBlockMgr* s = build(220);
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    EXPECT_EQ(s->BB_TableGetNumPages(), 4);
    for (int i = 0; i < 4; ++i) {
        int block = -1, page = -1;
        EXPECT_EQ(s->BB_TableQueryPage(i, block, page), 1);
        EXPECT_EQ(block, 2044 + i);
        EXPECT_EQ(page, 0);
    }
    int block = 0, page = 0;
    EXPECT_EQ(s->BB_TableQueryPage(4, block, page), 0);
    s->DeleteObj();
}

// A table the scheme wrote reads back as the bad blocks it holds; the active
// sockets that carry none are failed as fresh devices among reprogrammed ones.
TEST_F(NfcBbt, ReadBackOfItsOwnTables) {
    standard_job();
    BadBlockMgr* s = ready(220, {{5, 700, 1500}, {8}, {}, {}});
    const std::vector<uchar> t0 = bytes(fetch(*s, 2047, 0).data[0]);
    const std::vector<uchar> t1 = bytes(fetch(*s, 2047, 0).data[1]);
    host.clear_records();
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    std::vector<uchar> info(2048, 0xEE);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);  // nothing found yet
    EXPECT_EQ(analyze(*s, 0, t0, 0x0), 1);            // erased pages: no table
    EXPECT_EQ(analyze(*s, 3, t0, 0x1), 1);
    EXPECT_EQ(analyze(*s, 2, t1, 0x2), 1);
    EXPECT_TRUE(logged("BB-Signature found in device: 4  block: 2047  index: 3"));
    EXPECT_TRUE(logged("BB-Signature found in device: 3  block: 2046  index: 2"));
    ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    std::vector<uchar> want(2048, 0);
    want[5] = want[700] = want[1500] = 0x1;
    want[8] = 0x2;
    EXPECT_EQ(info, want);
    EXPECT_TRUE(logged("Fresh and Reprogram devices are mixed 2"));
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    EXPECT_EQ(host.dut_fails()[0].address, 0x4242u);
    EXPECT_EQ(host.dut_fails()[0].data, 1);
    EXPECT_EQ(host.dut_fails()[1].mask, 0x8);
    // The next devices start from nothing.
    s->BB_InitialHandleBBMark();
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    s->DeleteObj();
}

// A table written by the target's driver: worn blocks (10) are bad as well as
// factory bad ones (00); the table's own block is not, and the debug level
// decides whether it is written again.
TEST_F(NfcBbt, ReadBackOfAForeignTableAndItsOwnBlock) {
    std::vector<uchar> page = imx_page(false, {10, 2047});
    page[1] = 0xEF;  // block 6: 10
    page[100] = 0x7F;  // block 403: 01
    for (const u32 level : {0u, 1u, 2u}) {
        SCOPED_TRACE(level);
        host.set_feature("Debug Messages in Eventlog", level);
        standard_job();
        BadBlockMgr* s = build(220);
        host.clear_records();
        select_all(true);
        for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_ERASE, b, true);
        s->BB_InitialHandleBBMark();
        set_active(0x1);
        EXPECT_EQ(analyze(*s, 3, page, 0x1), 1);
        std::vector<uchar> info(2048, 0);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        std::vector<u32> bad;
        for (u32 b = 0; b < 2048; ++b)
            if (info[b]) bad.push_back(b);
        EXPECT_EQ(bad, (std::vector<u32>{6, 10, 403}));
        const bool kept = level < 2;  // level 0 counts as 1
        EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, 2047), !kept);
        EXPECT_EQ(host.block_enable(BLK_MAP_ERASE, 2047), !kept);
        EXPECT_TRUE(logged(kept ? "BBmark found: s:4 b:2047 i:3 ofst:1ff, Disabling Erase & Program for BBTABLE block."
                                : "BBmark found: s:4 b:2047 i:3 ofst:1ff, Enabling Erase & Program for BBTABLE block."));
        s->DeleteObj();
        set_active(0xF);
    }
}

TEST_F(NfcBbt, ReadBackWithoutTheMainSignatureFindsNothing) {
    standard_job();
    BadBlockMgr* s = build(220);
    s->BB_InitialHandleBBMark();
    std::vector<uchar> page = imx_page(true, {4});  // a mirror only
    EXPECT_EQ(analyze(*s, 2, page, 0xF), 1);
    page = imx_page(false, {4});
    page[517] = 0x00;
    EXPECT_EQ(analyze(*s, 3, page, 0xF), 1);
    EXPECT_EQ(analyze(*s, 4, page, 0xF), 0);
    std::vector<uchar> info(2048, 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    s->DeleteObj();
}

TEST_F(NfcBbt, RegisteredMembers) {
    struct Row {
        u32 id;
        const char* name;
        const char* file;
    } rows[] = {
        {220, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT"},
        {289, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_Xilinx_ECC_BBT"},
        {291, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_MPC8313_ECC_BBT"},
        {234, "MPF MECC", "BBMgr_MPF_MECC"},
    };
    for (const Row& r : rows) {
        BadBlockMgr::BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(r.id), &q)) << r.id;
        BadBlockMgr::BB_QUERY_OUT out{};
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(out.text, r.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(out.text, r.file);
    }
}

}  // namespace
