// "RBAWQA25" (275): the table page and its BCH spare groups, the common page,
// the replacement walk, the table copies, translation, block selection and
// the set-up errors.
#include "schemes/rba_fixture.h"

namespace {

using namespace rbatest;
using bbmtest::expect_raise;

// Degree 56 fills the seven parity bytes exactly, so LfsrRemainder needs no extra argument for
// leftover bits.
constexpr u64 kG14 = 0x1B98B3A06375B75ULL;  // degree 56

// Spare groups: 0xFF x 9, then the parity of the sector and those nine bytes.
void FillBchSpare(Bytes& p) {
    // The main area must be final before this runs, since each parity is computed from the
    // sector's current bytes. Group i sits at 2048 + 16 x i: nine FF bytes, then seven of parity.
    for (u32 i = 0; i < 4; ++i) {
        Bytes msg(p.begin() + 512 * i, p.begin() + 512 * i + 512);
        msg.insert(msg.end(), 9, 0xFF);
        const Bytes par = BigEndian(LfsrRemainder(kG14, 56, msg), 7);
        std::memset(&p[2048 + 16 * i], 0xFF, 9);
        std::memcpy(&p[2048 + 16 * i + 9], par.data(), 7);
    }
}

// The count is passed separately because it need not equal the number of entries: ReplacementWalk
// expects 2 with one entry, TableCopiesAvoidBadBlocks expects 0 with two.
Bytes ExpectedTable(u32 count, u32 redirect, const std::vector<std::pair<u32, u32>>& entries) {
    Bytes p(2112, 0x00);
    auto put = [&](u32 at, u32 v) {
        const Bytes b = BigEndian(v, 4);
        std::memcpy(&p[at], b.data(), 4);
    };
    put(0, 0x8192A5A7);
    put(4, count);
    put(8, redirect);
    u32 at = 12;
    for (auto [bad, rep] : entries) {
        put(at, bad);
        put(at + 4, rep);
        at += 8;
    }
    // This must follow the last put, or the parity would belong to an older sector.
    FillBchSpare(p);
    return p;
}

class RbaWqa25Test : public RbaTest {};

TEST_F(RbaWqa25Test, KnownAnswersOfTheSectorCode) {
    Bytes zeros(521, 0x00);
    std::memset(zeros.data() + 512, 0xFF, 9);
    uchar par[7];
    rba::nand_calculate_ecc_BRCM_bch(zeros.data(), par);
    EXPECT_EQ(Hex(par, 7), "EE 94 23 4B A3 78 19");
    Bytes first(521, 0x00);
    // These twelve bytes are the header of a table without entries: mark, count 0 and next
    // candidate 0x7FF. The resulting code is therefore the one the NoBadBlocks test expects in the
    // first spare group.
    const uchar head[12] = {0x81, 0x92, 0xA5, 0xA7, 0, 0, 0, 0, 0, 0, 0x07, 0xFF};
    std::memcpy(first.data(), head, 12);
    std::memset(first.data() + 512, 0xFF, 9);
    rba::nand_calculate_ecc_BRCM_bch(first.data(), par);
    EXPECT_EQ(Hex(par, 7), "48 11 64 21 4C 70 F9");
    // And against long division for a random-looking sector.
    Bytes msg(521);
    for (u32 i = 0; i < msg.size(); ++i) msg[i] = uchar(i * 37 + 11);
    rba::nand_calculate_ecc_BRCM_bch(msg.data(), par);
    EXPECT_EQ(Hex(par, 7), Hex(BigEndian(LfsrRemainder(kG14, 56, msg), 7)));
}

TEST_F(RbaWqa25Test, NoBadBlocks) {
    make(275);
    EXPECT_TRUE(log_has("Device Total Blocks=2048, Reserved Area Blocks = 64"));
    EXPECT_TRUE(log_has("User Block Start=0"));
    ASSERT_FALSE(scan({}));
    // 1976 image blocks plus two for the table copies.
    EXPECT_EQ(s->NumBlocksProgGet(), 1978u);
    EXPECT_EQ(s->NumBlocksReadGet(), 1978u);

    const Bytes want = ExpectedTable(0, 0x7FF, {});
    EXPECT_EQ(Hex(&want[2048 + 9], 7), "48 11 64 21 4C 70 F9");
    const Page p0 = page(1976, 0);
    EXPECT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 d = 0; d < 4; ++d) {
        ASSERT_NE(p0.data[d], nullptr);
        EXPECT_TRUE(SamePage(p0.data[d], want)) << "DUT " << d;
    }
    // The common page: zero main area, each group FF x 9 and the code of it.
    Bytes bank(2112, 0x00);
    FillBchSpare(bank);
    EXPECT_EQ(Hex(&bank[2048 + 9], 7), "EE 94 23 4B A3 78 19");
    // Both table blocks are probed at page 1 and at the last page, 63, as only page 0 carries the
    // table.
    for (u32 b : {1976u, 1977u})
        for (u32 pg : {1u, 63u}) {
            const Page p = page(b, pg);
            EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
            for (u32 d = 0; d < 4; ++d) EXPECT_TRUE(SamePage(p.data[d], bank));
        }
    // Image pages come from the window.
    const Page img = page(5, 3);
    EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(img.data[0], window.data());

    EXPECT_EQ(translate(0), (std::vector<u32>{0, 0, 0, 0}));
    EXPECT_EQ(translate(1975), (std::vector<u32>{1975, 1975, 1975, 1975}));
    // The table area is physical 1976 to 1983. Logical 1976 takes its first good block from below,
    // and logical 1977 its first good block from above.
    EXPECT_EQ(translate(1976), (std::vector<u32>{1976, 1976, 1976, 1976}));
    EXPECT_EQ(translate(1977), (std::vector<u32>{1983, 1983, 1983, 1983}));
}

TEST_F(RbaWqa25Test, BlockSelectionAndRepeatedInitialize) {
    const std::size_t before = host.live_allocations();
    make(275);
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 1976));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 1977));
    // The selection goes by logical number: 1983 is off although the second copy lands there,
    // because that copy is logical 1977.
    for (u32 b = 1978; b < 2048; ++b) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    const std::size_t held = host.live_allocations();
    EXPECT_EQ(held - before, 9u);  // four maps, four table pages, the common page
    // A second Initialize must reuse the nine buffers; taking them again would raise the live
    // count.
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), held);
    ASSERT_FALSE(scan({{7}}));
    EXPECT_EQ(translate(7)[0], 2047u);
    s->DeleteObj();
    s = nullptr;
    EXPECT_EQ(host.live_allocations(), before);
    EXPECT_EQ(host.bad_frees(), 0u);
}

TEST_F(RbaWqa25Test, ReplacementWalk) {
    make(275);
    // DUT 1: 10 and 2047; DUT 2: a reserve block the walk never reaches.
    ASSERT_FALSE(scan({{}, {10, 2047}, {10, 2000}, {}}));
    // The walk starts at 2047, finds it bad and gives 2046 to block 10. Passing 2047 adds it to
    // the count but makes no entry, hence 2 with one pair.
    EXPECT_TRUE(SamePage(s->TablePage(1), ExpectedTable(2, 2045, {{10, 2046}})));
    // Here 2047 is good and is used at once. The bad block 2000 lies further down, so it is
    // neither counted nor listed.
    EXPECT_TRUE(SamePage(s->TablePage(2), ExpectedTable(1, 2046, {{10, 2047}})));
    EXPECT_TRUE(SamePage(s->TablePage(0), ExpectedTable(0, 2047, {})));
    EXPECT_EQ(translate(10), (std::vector<u32>{10, 2046, 2047, 10}));
    EXPECT_EQ(s->BadBlkInfo(1).dwBadBlkCnt, 2u);
    EXPECT_EQ(s->BadBlkInfo(1).dwReDirectBlkIdx, 2045u);
}

TEST_F(RbaWqa25Test, TableCopiesAvoidBadBlocks) {
    make(275);
    ASSERT_FALSE(scan({{1976}, {1976, 1983}, {}, {}}));
    // On the second socket both ends of the area are bad, so its copies move inwards to 1977 and
    // 1982.
    EXPECT_EQ(translate(1976), (std::vector<u32>{1977, 1977, 1976, 1976}));
    EXPECT_EQ(translate(1977), (std::vector<u32>{1983, 1982, 1983, 1983}));
    // The bad table-area block is still listed, with a reserve block.
    // The count holds only the listed blocks below the table area.
    EXPECT_TRUE(SamePage(s->TablePage(0), ExpectedTable(0, 2046, {{1976, 2047}})));
    EXPECT_TRUE(SamePage(s->TablePage(1), ExpectedTable(0, 2045, {{1976, 2047}, {1983, 2046}})));
}

TEST_F(RbaWqa25Test, NoTableCopyPairIsASetupError) {
    make(275);
    // Only 1983 is left good in the table area. Two copies need two different blocks, so the scan
    // raises instead of failing just the socket.
    expect_raise([&] { scan({{1976, 1977, 1978, 1979, 1980, 1981, 1982}}); }, ERR_ALG_SETUP, 615, "BBMgr_RBA_WQA25",
                 ".");
}

TEST_F(RbaWqa25Test, BadBlockZeroFailsTheSocketAndMappingGoesOn) {
    make(275);
    ASSERT_FALSE(scan({{}, {}, {}, {0}}));
    EXPECT_TRUE(log_has("Block 0 is bad on Skt1"));
    EXPECT_TRUE(log_has("0 block is bad block on DUT1 \n"));
    // Two failures are reported for one bad block, one with each of the messages above, and both
    // carry mask 0x8, the fourth socket, which the messages call number 1.
    ASSERT_EQ(host.dut_fails().size(), 2u);
    for (const auto& f : host.dut_fails()) {
        EXPECT_EQ(f.op, AlgorithmTypes::READ);
        EXPECT_EQ(f.mask, 0x8);
    }
    // As the host lets the run continue, block 0 is replaced like any other bad block.
    EXPECT_EQ(translate(0)[3], 2047u);
}

TEST_F(RbaWqa25Test, BaseFailureBuildsNothing) {
    make(275);
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(scan({{0}}));
    // One refused socket stops the mapping of all four, so the sockets without bad blocks have no
    // translation either.
    EXPECT_EQ(translate(5), (std::vector<u32>{rba::RBA_NO_BLOCK, rba::RBA_NO_BLOCK, rba::RBA_NO_BLOCK,
                                              rba::RBA_NO_BLOCK}));
}

TEST_F(RbaWqa25Test, BadBlockLimitIsTheReserveSize) {
    bbmtest::Geometry g;
    // Set above the reserve size, so that the 64 reserve blocks from 1984 to 2047 are the limit
    // that takes effect.
    g.blk_bad_max = 100;
    make(275, g);
    std::vector<u32> bad;
    for (u32 b = 100; b < 165; ++b) bad.push_back(b);  // 65 blocks
    scan({bad});
    EXPECT_TRUE(log_has("To many bad blocks on Skt4, need:66 blocks"));
    // The 64 kept all find a reserve block.
    EXPECT_EQ(translate(100)[0], 2047u);
    // Block 100 + i gets 2047 - i, so the 64th block, 163, takes 1984, the lowest of the reserve.
    EXPECT_EQ(translate(163)[0], 1984u);
}

TEST_F(RbaWqa25Test, SetupErrors) {
    bbmtest::Geometry g;
    g.img_blocks = 2049;
    expect_raise([&] { make(275, g); }, ERR_ALG_SETUP, 306, "BBMgr_RBA_WQA25", "Image blks exceed device blks");
    g = {};
    g.dev_blocks = 1024;
    // The image has to shrink with the device, or the image check above would raise first and hide
    // the reserve check.
    g.img_blocks = 1024;
    expect_raise([&] { make(275, g); }, ERR_ALG_SETUP, 312, "BBMgr_RBA_WQA25", "RBA area exceeds device size.");
    // The third buffer taken is one of the four block maps, which is why the error names
    // dwBlockMap.
    host.fail_alloc_on_call(3);
    expect_raise([&] { make(275); }, ERR_ALG_SETUP, 330, "BBMgr_RBA_WQA25", "No enough space for malloc dwBlockMap.");
}

}  // namespace
