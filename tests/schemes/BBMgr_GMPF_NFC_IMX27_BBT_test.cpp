// "Generic MPF IMX27 BBT" (270): the i.MX Hamming table scheme with a
// mirror. Both table pages built from nothing on page 0 of logical blocks
// m_dev_blocks - 1 ("Bbt0") and - 2 ("1tbB"), which go to the two highest
// good of the last four blocks; every partition skips its bad blocks.
#include "imx_table_fixture.h"

#include <cstring>

namespace {

using namespace imxtest;

const char* const kFile = "BBMgr_GMPF_NFC_IMX27_BBT";
constexpr u32 kId = 270;

class Imx27Scheme : public ImxTableTest {
protected:
    BadBlockMgr* start_default() {
        set_partitions({{0, 999, 990}, {1000, 2043, 1000}});
        return start(kId);
    }
};

TEST_F(Imx27Scheme, KeepsTheLastFourBlocksForTheTables) {
    set_partitions({{0, 999, 990}, {1000, 2044, 1000}});
    {
        SchemeRef s(construct(kId));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 470, kFile, "There are no enough blocks for BBTs.");
    }
    for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
    SchemeRef s(start_default());
    for (u32 b = 1990; b < 2048; ++b)
        ASSERT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), b < 2000 || b >= 2046) << b;
    EXPECT_EQ(s->GetNumBlocksPreProg(), 2);
}

TEST_F(Imx27Scheme, TablesOnTheTwoHighestGoodOfTheLastFour) {
    SchemeRef s(start_default());
    host.clear_records();
    scan(*s, {{}, {2047}, {2044, 2045, 2046}, {1500, 2044, 2046}});
    using T = std::vector<u32>;
    EXPECT_EQ(boottest::translate(*s, 2047), (T{2047, 2046, 2047, 2047}));
    EXPECT_EQ(boottest::translate(*s, 2046), (T{2046, 2045, kNone, 2045}));
    // The last partition skips as well.
    EXPECT_EQ(boottest::translate(*s, 1500), (T{1500, 1500, 1500, 1501}));
    EXPECT_TRUE(log_has("SKT:4 BBT[0] mapped 2047 --> 2047, BBT[1] mapped 2046 --> 2046\n"));
    EXPECT_TRUE(log_has("SKT:3 BBT[0] mapped 2047 --> 2046, BBT[1] mapped 2046 --> 2045\n"));
    EXPECT_TRUE(log_has("SKT:1 BBT[0] mapped 2047 --> 2047, BBT[1] mapped 2046 --> 2045\n"));
    EXPECT_TRUE(log_has("Too many bad (3) blocks in BBTs reserved blocks on DUT2"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    EXPECT_EQ(host.dut_fails()[0].address, 3u);
    EXPECT_EQ(host.dut_fails()[0].data, 0x5555);

    u32 phys[4];
    EXPECT_EQ(s->GetPreProgBlock(0, phys), 2047);
    EXPECT_EQ(std::vector<u32>(phys, phys + 4), (T{2047, 2046, 2047, 2047}));
    EXPECT_EQ(s->GetPreProgBlock(1, phys), 2046);
    EXPECT_EQ(std::vector<u32>(phys, phys + 4), (T{2046, 2045, kNone, 2045}));
    EXPECT_TRUE(log_has("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # 2046 "));
}

TEST_F(Imx27Scheme, BuildsBothTablePagesFromNothing) {
    SchemeRef s(start_default());
    const std::vector<std::vector<u32>> bad = {{}, {2047}, {3, 700, 2044, 2045, 2046}, {1500, 2044, 2046}};
    scan(*s, bad);
    TestImage img(Geometry{}, 2045, 3, 0x5A);  // image bytes must not show through
    const struct {
        u32 block;
        const char* signature;
    } copies[] = {{2047, "Bbt0"}, {2046, "1tbB"}};
    for (const auto& c : copies) {
        const PageData d = page_data(*s, c.block, 0, img);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 i = 0; i < 4; ++i) {
            std::vector<uchar> want(kPageBytes, 0xFF);
            imx_table_page(want, c.signature, bad[i]);
            if (c.block == 2046 && i == 2) {
                EXPECT_EQ(d.data[i], nullptr);  // no block for the mirror
                continue;
            }
            ASSERT_NE(d.data[i], nullptr);
            EXPECT_EQ(page_diff(d.data[i], want.data(), kPageBytes), "") << c.signature << " DUT " << i;
        }
        // The other pages of a table block carry nothing.
        const PageData p = page_data(*s, c.block, 5, img);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(p.data[i], nullptr);
    }
    // Blocks before the tables are the image's; a listed bad block gets nothing.
    const PageData before = page_data(*s, 2045, 0, img);
    EXPECT_EQ(before.data[0], img.page(2045, 0));
    EXPECT_EQ(before.data[2], nullptr);
}

TEST_F(Imx27Scheme, ReadBackTakesMainAndMirror) {
    SchemeRef s(start_default());
    std::vector<uchar> m(kPageBytes, 0xFF), e(kPageBytes, 0xFF);
    imx_table_page(m, "1tbB", {9, 1234});
    std::vector<u16> wm = read_words(m.data(), kPageBytes), we = read_words(e.data(), kPageBytes);
    u16* words[4] = {wm.data(), wm.data(), wm.data(), wm.data()};
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    ASSERT_EQ(s->BB_TableAnalyzeResult(2, words), 1);
    uchar info[2048];
    ASSERT_EQ(s->BB_GetBadBlockInfo(info), 1);
    EXPECT_EQ(info[9], 0xF);
    EXPECT_EQ(info[1234], 0xF);
    EXPECT_EQ(host.dut_fails().size(), 0u);
    // New devices: the tables found before are forgotten.
    s->NewDevicesNotify();
    words[3] = we.data();
    ASSERT_EQ(s->BB_TableAnalyzeResult(3, words), 1);
    ASSERT_EQ(s->BB_GetBadBlockInfo(info), 1);
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x8);
}

}  // namespace
