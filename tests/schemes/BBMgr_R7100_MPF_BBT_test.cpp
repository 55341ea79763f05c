// Scheme "R7100 Multiple Partition style" (id 117): partition skip, the
// signature page and the per-socket table page in the last good block.

#include "partition_schemes_fixture.h"
#include "skip_boot_fixture.h"

#include <cstring>

namespace {

using namespace parttest;
using boottest::page_diff;
using boottest::SchemeRef;

// A raw page is 4 x 519 + 36 bytes: each sector is 512 data bytes and a 7-byte code, so codes
// start at 512, 1031, 1550 and 2069. The 36-byte tail from 2076 ends in its own code at 2105.
constexpr u32 kRaw = 2112;
const std::vector<u8> kCodeFF = {0xD7, 0xEC, 0x33, 0xC6, 0x69, 0x53, 0x80};      // 512 x FF
const std::vector<u8> kCodeTableTail = {0x80, 0x1E, 0x86, 0xEC, 0x1F, 0x84, 0x90};  // the table page's tail

class R7100Test : public PartitionSchemeTest {
protected:
    // Feature names count from 1, while the scheme's shortage message counts from 0. Only the
    // listed partitions are written; settings of higher numbers stay as they were.
    void set_parts(const std::vector<Partition>& parts) {
        for (u32 n = 0; n < parts.size(); ++n) {
            const std::string base = "SMP Partition " + std::to_string(n + 1);
            host.set_feature(base + " Start", parts[n].start);
            host.set_feature(base + " End", parts[n].end);
            host.set_feature(base + " Length", parts[n].length);
        }
    }
    // Partition settings and block selection must be in place before this call, because Initialize
    // checks the former and narrows the latter.
    BadBlockMgr* make() {
        BadBlockMgr* s = construct(117);
        s->Initialize();
        return s;
    }
    // There is no bounds check: at plus the size of bytes must not pass the end of p. The code at
    // 2105 ends exactly on byte 2111.
    static void put(std::vector<u8>& p, u32 at, const std::vector<u8>& bytes) {
        std::copy(bytes.begin(), bytes.end(), p.begin() + at);
    }
};

TEST_F(R7100Test, SignaturePageMatchesTheFixedCodes) {
    set_parts({{0, 2047, 2048}});
    SchemeRef s(make());
    report(*s, {{}, {}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    make_image(1);
    // With no bad blocks the last good block is 2047, and its page 0 carries the signature.
    Pages p = page_data(*s, 2047, 0);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
    std::vector<u8> want(kRaw, 0xFF);
    // This byte and the four at 28 lie in sector 0, so only that sector's code differs from the
    // code of an all-FF sector.
    want[3] = 0x00;
    put(want, 28, {0xBB, 0xBB, 0xAC, 0xAC});
    put(want, 512, {0x9E, 0x4B, 0x78, 0x80, 0x5E, 0x19, 0xA0});
    for (u32 at : {1031u, 1550u, 2069u}) put(want, at, kCodeFF);
    put(want, 2105, {0x13, 0x42, 0xA4, 0x88, 0xA1, 0x01, 0xD0});
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(page_diff(p.data[i], want.data(), kRaw), "") << i;
}

TEST_F(R7100Test, TablePageEntriesPerSocket) {
    set_parts({{0, 2047, 2000}});
    SchemeRef s(make());
    report(*s, {{255, 256}, {}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    make_image(1);
    // The table is page 1 of the same block that holds the signature in page 0.
    Pages p = page_data(*s, 2047, 1);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);

    // A socket without bad blocks: the template with its fixed codes.
    std::vector<u8> clean(kRaw, 0xFF);
    // Offset 2084 is byte 8 of the tail, so here the tail's code changes and all four sector codes
    // stay those of FF data.
    put(clean, 2084, {0xBB, 0xBB, 0xAC, 0xAC});
    for (u32 at : {512u, 1031u, 1550u, 2069u}) put(clean, at, kCodeFF);
    put(clean, 2105, kCodeTableTail);
    EXPECT_EQ(page_diff(p.data[1], clean.data(), kRaw), "");

    // Blocks 255 and 256: byte 511 (sector 0) and 520 (sector 1); sectors 2,
    // 3 and the tail keep their codes.
    std::vector<u8> got(p.data[0], p.data[0] + kRaw);
    // The two blocks straddle a sector border. Block 255 marks data byte 2 x 255 + 1 = 511, the
    // last of sector 0. Block 256 marks data byte 513, which is byte 1 of sector 1 and so raw
    // offset 519 + 1 = 520.
    EXPECT_EQ(got[511], 0x3F);
    EXPECT_EQ(got[520], 0x3F);
    std::vector<u8> want = clean;
    want[511] = want[520] = 0x3F;
    for (u32 k = 0; k < kRaw; ++k) {
        // The codes of sectors 0 and 1 depend on the changed bytes, so they are left out of the
        // comparison; sector 0's is only required to differ from the FF code.
        const bool code01 = (k >= 512 && k < 519) || (k >= 1031 && k < 1038);
        if (!code01) {
            EXPECT_EQ(got[k], want[k]) << "offset " << k;
        }
    }
    EXPECT_NE(std::vector<u8>(got.begin() + 512, got.begin() + 519), kCodeFF);
}

TEST_F(R7100Test, BadLastBlockMovesBothPagesDown) {
    // The partition ends at 2043, so the bad blocks lie outside it and only the placement of the
    // signature and table block is at work.
    set_parts({{0, 2043, 2000}});
    SchemeRef s(make());
    report(*s, {{2047}, {2046, 2047}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 2047), (std::vector<u32>{2046, 2045, 2047, 2047}));
}

TEST_F(R7100Test, FourConsecutiveBadBlocksFailTheSocket) {
    set_parts({{0, 2047, 1000}});
    SchemeRef s(make());
    // Three bad blocks in a row on the first socket pass; the run of four on the second fails.
    report(*s, {{10, 11, 12}, {20, 21, 22, 23}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    // Mask 2 is bit 1, the second socket; messages number the sockets downwards, so index 1 of
    // four is SKT 3.
    EXPECT_EQ(host.dut_fails()[0].mask, 2);
    EXPECT_EQ(host.event_log().back(), "There are 4 bad blocks straight on SKT 3 \n");

    // A host that stops at the failure: no mapping.
    host.set_dut_fail_answer(false);
    SchemeRef t(make());
    report(*t, {{}, {20, 21, 22, 23}, {}, {}});
    EXPECT_TRUE(t->BadBlocksReadNotify());
    // Index 0 is a socket without bad blocks: the stop leaves it unmapped too.
    EXPECT_EQ(translate(*t, 5)[0], kNone);
}

TEST_F(R7100Test, PartitionsSkipAndGapsAreDeselected) {
    set_parts({{0, 99, 50}, {200, 299, 100}});
    select_all();
    SchemeRef s(make());
    // Each partition keeps Length blocks from its Start; 2047 stays selected for the signature and
    // table pages.
    EXPECT_EQ(selected(), (Ranges{{0, 49}, {200, 299}, {2047, 2047}}));
    report(*s, {{3}, {250}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 3), (std::vector<u32>{4, 3, 3, 3}));
    EXPECT_EQ(translate(*s, 99)[0], kNone);  // pushed out of the partition
    // Skipping starts afresh in each partition: the first socket's bad block 3 does not move 250.
    EXPECT_EQ(translate(*s, 250), (std::vector<u32>{250, 251, 250, 250}));
    EXPECT_EQ(translate(*s, 150), (std::vector<u32>{kNone, kNone, kNone, kNone}));
    // Partition 2 has no spare block for DUT1's bad block.
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 2);
    EXPECT_EQ(host.event_log().back(), "Not enough blocks in partition 1 on SKT 3 \n");
    // The unmapped logical block gets nothing on that socket.
    make_image(300);
    // Logical 299 would need block 300 on the second socket, which is past the partition's End.
    Pages p = page_data(*s, 299, 0);
    EXPECT_EQ(p.data[1], nullptr);
    EXPECT_EQ(p.data[0], image_page(299, 0));
}

TEST_F(R7100Test, PartitionErrors) {
    // Valid blocks end at 2047, so an End of 2048 is the first refused value; likewise 0 to 9
    // holds ten blocks and a Length of 11 is one too many.
    set_parts({{0, 2048, 10}});
    expect_init_raise(117, ERR_ALG_SETUP, 131, "BBMgr_R7100_MPF_BBT", "Partition End Address exceeds device size.");
    set_parts({{0, 9, 11}});
    expect_init_raise(117, ERR_ALG_SETUP, 136, "BBMgr_R7100_MPF_BBT",
                      "SMP Partition 1 Length exceeds the partition size.");
}

}  // namespace
