// "Multi bad block scheme multi partition style" with the flash table (249):
// the BCH code against long division by its generator, the table page in
// its physical layout byte for byte, where the two copies go, the in-place
// groups, the must-be-good blocks, the refused settings and the read-back.
#include "nfc_bbt_fixture.h"

#include "schemes/partition/BBMgr_MBBS_MPF_BCH4.h"

#include <random>

namespace {

using namespace nfcbbt;

constexpr const char* kFile = "BBMgr_MBBS_MPF_BCH4";

// Remainder of m(x) x^52 by g(x) = 0x1381A10BDA2D8F, message bits from bit 7
// of byte 0; the 52 bits highest first from bit 7 of byte 0, then zeros.
std::vector<uchar> ref_bch(const uchar* d, u32 len) {
    const u64 g = 0x1381A10BDA2D8FULL, mask = (1ULL << 52) - 1;
    u64 reg = 0;
    for (u32 i = 0; i < len * 8; ++i) {
        const u64 bit = (d[i / 8] >> (7 - i % 8)) & 1;
        const u64 feedback = ((reg >> 51) & 1) ^ bit;
        reg = (reg << 1) & mask;
        if (feedback) reg ^= g & mask;
    }
    std::vector<uchar> out(8, 0);
    const u64 v = reg << 4;
    for (u32 i = 0; i < 7; ++i) out[i] = uchar(v >> (48 - 8 * i));
    return out;
}

// The page as the device gets it: four runs of 512 map bytes and their
// parity, then spare 32-63 with the signature at 56 and the version at 60.
std::vector<uchar> physical_page(bool mirror, const std::vector<u32>& bad, uchar version = 1) {
    std::vector<uchar> logical(kPageBytes, 0xFF);
    const std::vector<uchar> m = mtd_map(2048, bad);
    std::copy(m.begin(), m.end(), logical.begin());
    for (u32 k = 0; k < 4; ++k) {
        const std::vector<uchar> p = ref_bch(&logical[512 * k], 512);
        std::copy(p.begin(), p.end(), logical.begin() + 2048 + 8 * k);
    }
    const uchar sig[2][4] = {{0x42, 0x62, 0x74, 0x30}, {0x31, 0x74, 0x62, 0x42}};
    std::copy(sig[mirror], sig[mirror] + 4, logical.begin() + 2048 + 56);
    logical[2048 + 60] = version;
    std::vector<uchar> phys(kPageBytes);
    for (u32 k = 0; k < 4; ++k) {
        std::copy(&logical[512 * k], &logical[512 * k] + 512, phys.begin() + 520 * k);
        std::copy(&logical[2048 + 8 * k], &logical[2048 + 8 * k] + 8, phys.begin() + 520 * k + 512);
    }
    std::copy(logical.begin() + 2080, logical.end(), phys.begin() + 2080);
    return phys;
}

class MultiBbTable : public NfcBbtTest {
protected:
    struct Part {
        u32 start, size, length;
    };
    void set_mbbs(const std::vector<Part>& parts) {
        for (u32 p = 0; p < 16; ++p) {
            const std::string base = "ALG_MBBS: Partition " + std::to_string(p);
            if (p >= parts.size()) {
                for (const char* f : {" Start", " Length", " Size"}) host.clear_feature(base + f);
                continue;
            }
            host.set_feature(base + " Start", parts[p].start);
            host.set_feature(base + " Length", parts[p].length);
            host.set_feature(base + " Size", parts[p].size);
        }
    }
    // A boot partition of 9 blocks (6 of data) kept in place, then one of
    // 2000 blocks (1900 of data) with skip; the last four blocks are free.
    void standard_layout() { set_mbbs({{0, 9, 6}, {9, 2000, 1900}}); }
    BadBlockMgr* fresh(const std::vector<std::vector<u32>>& bad) {
        BadBlockMgr* s = build(249);
        s->BB_InitialHandleBBMark();
        report(*s, bad);
        s->BadBlocksReadNotify();
        return s;
    }
};

TEST_F(MultiBbTable, BchParityIsTheRemainderByTheGenerator) {
    uchar parity[8];
    std::vector<uchar> d(512, 0);
    d[511] = 0x01;
    BBMgr_MBBS_MPF_BCH4::BCH_4bits_m13(d.data(), parity, 512, 8);
    EXPECT_EQ(hex(parity, 8), "38 1A 10 BD A2 D8 F0 00");
    std::mt19937 rng(3);
    for (int r = 0; r < 6; ++r) {
        for (uchar& b : d) b = uchar(rng());
        BBMgr_MBBS_MPF_BCH4::BCH_4bits_m13(d.data(), parity, 512, 8);
        EXPECT_EQ(std::vector<uchar>(parity, parity + 8), ref_bch(d.data(), 512));
    }
}

// With the defaults the copies take the two highest good blocks of the last
// four; a socket with none left is failed.
TEST_F(MultiBbTable, TableBlocksAndPages) {
    standard_layout();
    const std::size_t before = host.live_allocations();
    const std::vector<std::vector<u32>> bad = {{2047}, {5, 700}, {2045, 2046}, {2044, 2045, 2046, 2047}};
    BadBlockMgr* s = fresh(bad);
    const std::size_t taken = host.live_allocations();
    s->Initialize();  // a second initialisation takes nothing more
    EXPECT_EQ(host.live_allocations(), taken);
    s->BB_InitialHandleBBMark();
    report(*s, bad);
    host.clear_records();
    s->BadBlocksReadNotify();
    EXPECT_EQ(translate(*s, 2047), (std::vector<u32>{2046, 2047, 2047, kNone}));
    EXPECT_EQ(translate(*s, 2046), (std::vector<u32>{2045, 2046, 2044, kNone}));
    EXPECT_TRUE(logged("Not enough blocks to store BBTable on SKT 1 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x8);
    for (const u32 block : {2047u, 2046u}) {
        Pages p = fetch(*s, block, 0);
        ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 d = 0; d < 3; ++d) EXPECT_EQ(bytes(p.data[d]), physical_page(block == 2046, bad[d])) << block << "/" << d;
        EXPECT_EQ(p.data[3], nullptr);
    }
    // The other pages of the table blocks carry nothing.
    Pages other = fetch(*s, 2047, 5);
    for (uchar* d : other.data) EXPECT_EQ(d, nullptr);
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), before);
}

// Group 1 keeps blocks in place in groups of three: a bad block is a hole, a
// group without a good block fails the socket and ends the group; group 2
// skips.
TEST_F(MultiBbTable, InPlaceGroupsThenSkip) {
    standard_layout();
    BadBlockMgr* s = fresh({{1}, {3, 4, 5}, {9, 10}, {}});
    EXPECT_EQ(selected(), (Ranges{{0, 5}, {9, 1908}, {2046, 2047}}));
    EXPECT_EQ(translate(*s, 1), (std::vector<u32>{kNone, 1, 1, 1}));
    EXPECT_EQ(translate(*s, 4), (std::vector<u32>{4, kNone, 4, 4}));
    EXPECT_EQ(translate(*s, 6), (std::vector<u32>{6, kNone, 6, 6}));  // group 1 ended on DUT 1
    EXPECT_EQ(translate(*s, 9), (std::vector<u32>{9, 9, 11, 9}));
    EXPECT_TRUE(logged("Not enough blocks in partition 0 on SKT 3 \n"));
    Pages p = fetch(*s, 4, 0);
    EXPECT_EQ(p.data[1], nullptr);
    EXPECT_EQ(p.data[0], window.data());
    s->DeleteObj();
}

TEST_F(MultiBbTable, MustBeGoodBlocks) {
    standard_layout();
    host.set_feature("Good Block 0 number", 100);
    host.set_feature("Good Block 1 number", 5000);  // not a block of the device
    BadBlockMgr* s = build(249);
    const std::vector<std::string> head(host.event_log().end() - 4, host.event_log().end());
    EXPECT_EQ(head, (std::vector<std::string>{"Good block information start", "0. block 100 must be good",
                                              "1. block 5000 must be good", "Good block information end"}));
    report(*s, {{}, {}, {99, 100}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(logged("Dut 2 found bad block at 100"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    EXPECT_EQ(host.dut_fails()[0].data, 0xFF);
    // A host that stops at the failure gets no mapping.
    host.set_dut_fail_answer(false);
    report(*s, {{}, {}, {100}, {}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

TEST_F(MultiBbTable, InitializeRefusesWhatItCannotServe) {
    struct Case {
        std::vector<std::pair<std::string, u32>> features;
        Geometry g;
        const char* message;
    } cases[] = {
        {{}, Geometry{2048, 2048, 64, 40, 512, 16, 8}, "This BBM only support large page device."},
        {{{"MBBS BCH4: Blocks Group for U-Boot", 4}}, {}, "U-Boot Size must be multiple of Blocks Group."},
        {{{"MBBS BCH4: Blocks Group for U-Boot", 0}}, {}, "U-Boot Size must be multiple of Blocks Group."},
        {{{"BB-Table location", 2048}}, {}, "BB-Table location or reserved block number error."},
        {{{"BB-Table reserved block number", 1}}, {}, "BB-Table location or reserved block number error."},
        {{{"BB-Table location", 2}, {"BB-Table reserved block number", 4}}, {},
         "BB-Table location or reserved block number error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        standard_layout();
        for (const auto& [name, value] : c.features) host.set_feature(name, value);
        BadBlockMgr* s = construct(249, c.g);
        expect_error([&] { s->Initialize(); }, ERR_ALG_SETUP, kFile, c.message);
        s->DeleteObj();
        for (const auto& [name, value] : c.features) host.clear_feature(name);
    }
    // Partition data on the table blocks (the host selected them): a warning.
    set_mbbs({{0, 9, 6}, {9, 2039, 2039}});
    select_all(true);
    BadBlockMgr* s = build(249);
    EXPECT_TRUE(logged("Warning: BBT reserved block 2047 may be replaced with BBT information!\n"));
    EXPECT_TRUE(logged("Warning: BBT reserved block 2046 may be replaced with BBT information!\n"));
    s->DeleteObj();
}

// Tables in the devices are read back; the next table keeps their blocks,
// adds the new ones and counts the version up.
TEST_F(MultiBbTable, ReadBackAndTheNextVersion) {
    standard_layout();
    BadBlockMgr* s = build(249);
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_TABLE);
    EXPECT_EQ(s->BB_TableGetNumPages(), 4);
    for (int i = 0; i < 4; ++i) {
        int block = 0, page = -1;
        EXPECT_EQ(s->BB_TableQueryPage(i, block, page), 1);
        EXPECT_EQ(block, 2047 - i);
        EXPECT_EQ(page, 0);
    }
    s->BB_InitialHandleBBMark();
    // Probe 0: DUTs 0 and 1 carry a main table; still looking for 2 and 3.
    std::vector<uchar> t = physical_page(false, {20, 30}, 5);
    EXPECT_EQ(analyze(*s, 0, t, 0x3), 1);
    std::vector<uchar> info(2048, 0xEE);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    // Probe 1: the mirrors of DUTs 2 and 3.
    EXPECT_EQ(analyze(*s, 1, physical_page(true, {40}, 5), 0xC), 0);
    ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    std::vector<uchar> want(2048, 0);
    want[20] = want[30] = 0x3;
    want[40] = 0xC;
    EXPECT_EQ(info, want);

    // The power-up reports the table's blocks, and one more on DUT 0.
    report(*s, {{20, 30, 600}, {20, 30}, {40}, {40}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(bytes(fetch(*s, 2047, 0).data[0]), physical_page(false, {20, 30, 600}, 6));
    EXPECT_EQ(bytes(fetch(*s, 2046, 0).data[2]), physical_page(true, {40}, 6));
    s->DeleteObj();
}

TEST_F(MultiBbTable, FreshDevicesStartAtVersionOneOrTheInitVersion) {
    standard_layout();
    set_active(0x5);  // DUTs 1 and 3 take no part: they count as found
    BadBlockMgr* s = fresh({{}, {}, {8}, {}});
    auto* scheme = static_cast<BBMgr_MBBS_MPF_BCH4*>(s);
    EXPECT_EQ(scheme->LogicalPage(0)[2048 + 60], 1);
    EXPECT_EQ(bytes(fetch(*s, 2047, 0).data[2]), physical_page(false, {8}));
    EXPECT_EQ(scheme->TableFound(), 0xFA);
    s->DeleteObj();
    set_active(0xF);
    host.set_feature("MBBS BCH4: BB-Table Init Version", 7);
    s = fresh({{}, {}, {}, {}});
    EXPECT_EQ(bytes(fetch(*s, 2046, 0).data[1]), physical_page(true, {}, 7));
    s->DeleteObj();
}

}  // namespace
