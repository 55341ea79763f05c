// "Generic MPF NFC IMX25 BBT" (252): the GMPF NFC BBT family with the i.MX
// table page whose Reed-Solomon code covers only the sectors that hold the
// table (sector 0, and sector 1 on parts of more than 2048 blocks), computed
// after the x16 byte swap. The family's mapping and read-back are tested
// with the i.MX35 member.
#include "nfc_bbt_fixture.h"

#include "sim/kernel/console.h"

namespace {

using namespace nfcbbt;

constexpr u32 kId = 252;

// The i.MX table page from the layout's description (map byte i at i + 16 *
// (i >> 9), signature at 512, version at 516), with the code of the first
// `coded` sectors at 519 + 528k, computed after the pairs are swapped.
std::vector<uchar> imx25_page(bool mirror, u32 blocks, const std::vector<u32>& bad, u32 coded, bool swap16 = false) {
    std::vector<uchar> p(kPageBytes, 0xFF);
    const std::vector<uchar> m = mtd_map(blocks, bad);
    for (u32 i = 0; i < m.size(); ++i) p[i + 16 * (i >> 9)] = m[i];
    const uchar sig[2][4] = {{0x42, 0x62, 0x74, 0x30}, {0x31, 0x74, 0x62, 0x42}};
    std::copy(sig[mirror], sig[mirror] + 4, p.begin() + 512);
    p[516] = 0x01;
    if (swap16)
        for (std::size_t k = 0; k < p.size(); k += 2) std::swap(p[k], p[k + 1]);
    for (u32 k = 0; k < coded; ++k) {
        const std::vector<uchar> ecc = ref_imx_rs(&p[528 * k]);
        std::copy(ecc.begin(), ecc.end(), p.begin() + 528 * k + 519);
    }
    return p;
}

class Imx25Scheme : public NfcBbtTest {
protected:
    bool console_has_line(const std::string& line) {
        for (const auto& l : sim::console::lines())
            if (l == line) return true;
        return false;
    }
};

TEST_F(Imx25Scheme, TablePagesOfEachSocket) {
    standard_job();
    const std::vector<std::vector<u32>> bad = {{5, 700, 1500}, {}, {2046}, {11}};
    BadBlockMgr* s = ready(kId, bad);
    sim::console::clear();
    for (const u32 block : {2047u, 2046u}) {
        const bool mirror = block == 2046;
        Pages p = fetch(*s, block, 0);
        ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 d = 0; d < 4; ++d) {
            ASSERT_NE(p.data[d], nullptr) << d;
            EXPECT_EQ(bytes(p.data[d]), imx25_page(mirror, 2048, bad[d], 1)) << "block " << block << " DUT " << d;
        }
        EXPECT_EQ(hex(p.data[1] + 519, 9), mirror ? "C8 2B 8B C6 30 9A EB 9B 35" : "C8 7C A1 AC F5 D9 62 B7 EB");
    }
    // Every code computed is shown: the self-test's and one per table page.
    EXPECT_TRUE(console_has_line("ECC : C8 7C A1 AC F5 D9 62 B7 EB "));
    EXPECT_TRUE(console_has_line("ECC : C8 2B 8B C6 30 9A EB 9B 35 "));
    EXPECT_TRUE(logged("PageDataGet Blk:2047 P:0 S:2112\n"));
    EXPECT_TRUE(logged("Added BB-TABLE in image.bin 2046 0 31 74\n"));
    EXPECT_TRUE(logged("ecc-SanityChk blk:2047  C8 7C A1 AC F5 D9 62 B7 EB"));
    EXPECT_EQ(log_count("ecc-tbl1Check"), 0u);
    s->DeleteObj();
}

TEST_F(Imx25Scheme, LargerPartsCodeTheSecondSector) {
    const Geometry big{4096, 4096, 64, 40, 2048, 64, 8};
    set_partitions({{0, 2047, 2000}, {2048, 4091, 2000}, {4092, 4095, 2}});
    host.set_feature("BBT Enabled", 0);
    host.set_feature("Debug Messages in Eventlog", 2);
    const std::vector<u32> bad = {5, 3000, 4000};
    BadBlockMgr* s = ready(kId, {bad, {}, {}, {}}, big);
    Pages p = fetch(*s, 4095, 0);
    EXPECT_EQ(bytes(p.data[0]), imx25_page(false, 4096, bad, 2));
    EXPECT_NE(hex(p.data[0] + 1047, 9), "FF FF FF FF FF FF FF FF FF");
    EXPECT_TRUE(logged("skt: 4 Tbl:1: Adding B.Blk# 3000 loc: 2fe dat:fc  0\n"));
    EXPECT_EQ(log_count("ecc-tbl1Check blk:4095 "), 4u);
    s->DeleteObj();
}

TEST_F(Imx25Scheme, SixteenBitDevicesSwapBeforeTheCode) {
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    for (const bool option : {false, true}) {
        host.set_option(OPTION_X16_BYTE_ORDER, option);
        standard_job();
        BadBlockMgr* s = ready(kId, {{9}, {}, {}, {}}, x16);
        EXPECT_EQ(bytes(fetch(*s, 2047, 0).data[0]), imx25_page(false, 2048, {9}, 1, true)) << option;
        s->DeleteObj();
    }
}

TEST_F(Imx25Scheme, RegisteredAndReadsItsTablesBack) {
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(kId), &q));
    BadBlockMgr::BB_QUERY_OUT out{};
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
    EXPECT_STREQ(out.text, "Generic MPF NFC IMX25 BBT");
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
    EXPECT_STREQ(out.text, "BBMgr_GMPF_NFC_IMX25_BBT");

    standard_job();
    BadBlockMgr* s = ready(kId, {{}, {}, {}, {}});
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(analyze(*s, 3, imx25_page(false, 2048, {8, 1234}, 1), 0xF), 1);
    std::vector<uchar> info(2048, 0xEE);
    ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    for (u32 b = 0; b < 2048; ++b) ASSERT_EQ(info[b], b == 8 || b == 1234 ? 0xF : 0) << b;
    s->DeleteObj();
}

}  // namespace
