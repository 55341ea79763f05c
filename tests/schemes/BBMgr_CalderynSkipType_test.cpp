// "Mixed style Multiple Partition" (203): a boot area of blocks 0 to 7 holding
// four image blocks and a file-system partition from block 8, each skipping
// its own bad blocks.
#include "skip_variants_fixture.h"

namespace {

using namespace skiptest;

constexpr u32 kId = 203;
const char* const kFile = "BBMgr_CalderynSkipType";
const char* const kLength = "Calderyn FileSystem Partition Length";

class CalderynSkip : public SkipSchemeTest {
protected:
    BadBlockMgr* scheme(u32 length, const Geometry& g = {}) {
        host.set_feature(kLength, length);
        return build(kId, g);
    }
};

// Each partition places its logical blocks on its own good blocks; logical
// blocks 4 and up start at block 8 whatever the boot area holds. Only the
// image blocks 0 to L + 3 are selected.
TEST_F(CalderynSkip, EachPartitionSkipsItsOwnBadBlocks) {
    BadBlockMgr* s = scheme(100);
    report(*s, {{}, {2}, {1, 2, 3, 4}, {8, 10}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    const std::vector<std::vector<u32>> want = {
        {0, 0, 0, 0}, {1, 1, 5, 1}, {2, 3, 6, 2}, {3, 4, 7, 3}, {8, 8, 8, 9}, {9, 9, 9, 11}, {107, 107, 107, 109},
    };
    const u32 logical[] = {0, 1, 2, 3, 4, 5, 103};
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_EQ(phys_of(*s, logical[k]), want[k]) << logical[k];
    for (u32 b : {0u, 4u, 103u}) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    for (u32 b : {104u, 2047u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

// Partition 1 tolerates the blocks it has left over when they are fewer than
// 20 (L = 2021 leaves 19), otherwise the device's bad block maximum (40).
TEST_F(CalderynSkip, SocketsWithMoreBadBlocksThanAPartitionToleratesFail) {
    struct Case {
        u32 length;
        std::vector<u32> bad;
        const char* line;  // null: the socket passes
    };
    auto run = [](u32 from, u32 n) {
        std::vector<u32> v;
        for (u32 k = 0; k < n; ++k) v.push_back(from + k);
        return v;
    };
    const Case cases[] = {
        {100, {1, 2, 3, 4}, nullptr},
        {100, {1, 2, 3, 4, 7}, "Not enough blocks in partition 0 on skt 2 \n"},
        {2021, run(500, 19), nullptr},
        {2021, run(500, 20), "Not enough blocks in partition 1 on skt 2 \n"},
        {1000, run(500, 40), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " / " << c.bad.size());
        host.clear_records();
        BadBlockMgr* s = scheme(c.length);
        report(*s, {{}, {}, c.bad, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        if (!c.line) {
            EXPECT_TRUE(host.dut_fails().empty());
        } else {
            ASSERT_EQ(host.dut_fails().size(), 1u);
            EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
            EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
            ASSERT_FALSE(host.event_log().empty());
            EXPECT_EQ(host.event_log().back(), c.line);
        }
        s->DeleteObj();
    }
}

// A socket that fails still gets its mapping; a logical block it has no
// block for translates to 0xFFFFFFFF and gets no page data there. A host
// that says stop makes the notification fail.
TEST_F(CalderynSkip, ABlockWithoutAPhysicalBlockIsNotWrittenOnItsSocket) {
    Image img({}, 8);
    BadBlockMgr* s = scheme(100);
    host.set_dut_fail_answer(false);
    report(*s, {{1, 2, 3, 5, 6}, {}, {}, {}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 0), (std::vector<u32>{0, 0, 0, 0}));
    EXPECT_EQ(phys_of(*s, 1), (std::vector<u32>{4, 1, 1, 1}));
    EXPECT_EQ(phys_of(*s, 3), (std::vector<u32>{0xFFFFFFFF, 3, 3, 3}));
    const PageData d = page_data(*s, 3, 0, img);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(d.data[0], nullptr);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(d.data[i], img.page(3, 0)) << i;
    EXPECT_EQ(page_data(*s, 2, 0, img).data[0], img.page(2, 0));
    s->DeleteObj();
}

TEST_F(CalderynSkip, SettingsAndBusWidth) {
    expect_init_raise(kId, {}, ERR_ALG_SETUP, 61, kFile, "Missing parameter: Calderyn FileSystem Partition Length");
    host.set_feature(kLength, 2041);
    expect_init_raise(kId, {}, ERR_ALG_SETUP, 63, kFile, "Calderyn FileSystem Partition Length exceeds the device");

    Geometry wide;
    wide.width_bits = 16;
    wide.page_words = 1024;
    wide.spare_words = 32;
    BadBlockMgr* s = scheme(2040, wide);
    ASSERT_FALSE(host.event_log().empty());
    EXPECT_EQ(host.event_log().back(),
              "Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping "
              "function under 16bit mode.\n");
    s->DeleteObj();
}

}  // namespace
