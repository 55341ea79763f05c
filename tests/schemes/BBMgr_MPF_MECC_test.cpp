// "MPF MECC" (234): its 4-byte Hamming code against the address-parity
// definition and its known answers, the table page with the code in the
// first four bytes of sectors 0 and 1's ECC fields, the debug level that
// stays 0, and the read-back without the deselecting branch.
#include "nfc_bbt_fixture.h"

#include "schemes/table/BBMgr_MPF_MECC.h"

#include <random>

namespace {

using namespace nfcbbt;

class MeccScheme : public NfcBbtTest {};

// O_j / E_j: parity of the data bits whose address 8n + k has bit j set /
// clear; bytes ~O >> 8, ~O, ~E >> 8, ~E (12-bit words).
std::vector<uchar> ref_v1(const uchar* d) {
    u32 odd = 0, even = 0;
    for (u32 a = 0; a < 4096; ++a) {
        if (!((d[a / 8] >> (a % 8)) & 1)) continue;
        for (u32 j = 0; j < 12; ++j) {
            if (a & (1u << j)) odd ^= 1u << j; else even ^= 1u << j;
        }
    }
    odd = ~odd;
    even = ~even;
    return {uchar(odd >> 8), uchar(odd), uchar(even >> 8), uchar(even)};
}

std::string v1(const std::vector<uchar>& d) {
    uchar e[4];
    BBMgr_MPF_MECC::ComputeECC_V1(d.data(), e, 0);
    return hex(e, 4);
}

TEST_F(MeccScheme, CodeKnownAnswersAndDefinition) {
    std::vector<uchar> one(512, 0);
    one[0] = 0x01;
    std::vector<uchar> last(512, 0);
    last[511] = 0x80;
    EXPECT_EQ(v1(std::vector<uchar>(512, 0xFF)), "FF FF FF FF");
    EXPECT_EQ(v1(std::vector<uchar>(512, 0x00)), "FF FF FF FF");
    EXPECT_EQ(v1(one), "FF FF F0 00");
    EXPECT_EQ(v1(last), "F0 00 FF FF");
    std::mt19937 rng(5);
    for (int r = 0; r < 8; ++r) {
        std::vector<uchar> d(600);
        for (uchar& b : d) b = uchar(rng());
        uchar e[4];
        BBMgr_MPF_MECC::ComputeECC_V1(d.data(), e, 40);  // at an offset, the page not changed
        EXPECT_EQ(hex(e, 4), hex(ref_v1(&d[40]).data(), 4));
        EXPECT_EQ(e[0] & 0xF0, 0xF0);
        EXPECT_EQ(e[2] & 0xF0, 0xF0);
    }
}

// The i.MX layout; the code of sector k's 512 data bytes at 519 + 528k for
// sectors 0 and 1, the other bytes of those fields and sectors 2-3's 0xFF.
std::vector<uchar> mecc_page(bool mirror, const std::vector<u32>& bad, bool swap16 = false) {
    std::vector<uchar> p(kPageBytes, 0xFF);
    const std::vector<uchar> m = mtd_map(2048, bad);
    for (u32 i = 0; i < m.size(); ++i) p[i + 16 * (i >> 9)] = m[i];
    const uchar sig[2][4] = {{0x42, 0x62, 0x74, 0x30}, {0x31, 0x74, 0x62, 0x42}};
    std::copy(sig[mirror], sig[mirror] + 4, p.begin() + 512);
    p[516] = 0x01;
    if (swap16)
        for (std::size_t k = 0; k < p.size(); k += 2) std::swap(p[k], p[k + 1]);
    for (u32 k = 0; k < 2; ++k) {
        const std::vector<uchar> e = ref_v1(&p[528 * k]);
        std::copy(e.begin(), e.end(), p.begin() + 528 * k + 519);
    }
    return p;
}

TEST_F(MeccScheme, TablePagesAndTheQuietLevelZero) {
    standard_job();
    const std::vector<std::vector<u32>> bad = {{0x12, 0x345}, {}, {2000}, {}};
    BadBlockMgr* s = ready(234, bad);
    host.clear_records();
    for (const u32 block : {2047u, 2046u}) {
        Pages p = fetch(*s, block, 0);
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(bytes(p.data[d]), mecc_page(block == 2046, bad[d])) << block << "/" << d;
    }
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"PageDataGet Blk:2047 P:0 S:2112 BBT-enabled? 0",
                                                          "PageDataGet Blk:2046 P:0 S:2112 BBT-enabled? 0"}));
    s->DeleteObj();
}

TEST_F(MeccScheme, DebugLinesAndSixteenBitSwapBeforeTheCode) {
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    host.set_option(OPTION_X16_BYTE_ORDER, true);  // not consulted
    host.set_feature("Debug Messages in Eventlog", 2);
    standard_job();
    BadBlockMgr* s = ready(234, {{7}, {}, {}, {}}, x16);
    EXPECT_EQ(built_on_line("BBMgr_MPF_MECC"), "    Bbt-P?:0 dbg:2");
    EXPECT_EQ(bytes(fetch(*s, 2047, 0).data[0]), mecc_page(false, {7}, true));
    EXPECT_TRUE(logged("ecc-SanityChk FF FF F0 0 FF FF FF FF FF"));
    EXPECT_TRUE(logged("Dut: 4 Tbl:1: Adding B.Blk#    7 loc:   1 dat:3f  3"));
    EXPECT_EQ(log_count("ecc-tbl0Check "), 4u);
    EXPECT_EQ(log_count("ecc-tbl1Check "), 4u);
    EXPECT_TRUE(logged("Added BB-TABLE in image.bin 2047 0 62 42"));  // after the swap
    s->DeleteObj();
}

// The table's own block is never deselected: level 0 leaves it as it was,
// level 1 and above select it for erase and program.
TEST_F(MeccScheme, ReadBackAndTheTableBlock) {
    const std::vector<uchar> page = mecc_page(false, {10, 2047});
    for (const u32 level : {0u, 1u}) {
        SCOPED_TRACE(level);
        host.set_feature("Debug Messages in Eventlog", level);
        standard_job();
        BadBlockMgr* s = build(234);
        host.set_block_enable(BLK_MAP_ERASE, 2047, false);
        host.set_block_enable(BLK_MAP_PROGRAM, 2047, false);
        s->BB_InitialHandleBBMark();
        set_active(0x1);
        EXPECT_EQ(analyze(*s, 3, page, 0x1), 1);
        std::vector<uchar> info(2048, 0);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        EXPECT_EQ(info[10], 0x1);
        EXPECT_EQ(info[2047], 0x0);
        EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, 2047), level >= 1);
        EXPECT_EQ(host.block_enable(BLK_MAP_ERASE, 2047), level >= 1);
        EXPECT_EQ(logged("BBmark found: s:4 b:2047 i:3, Enabling Erase & Program for BBTABLE block."), level >= 1);
        EXPECT_EQ(logged("BB-Signature found in device: 4  block: 2047  index: 3"), level >= 1);
        s->DeleteObj();
        set_active(0xF);
    }
}

}  // namespace
