// "Skip with Partition V21 style" (215): partitions wholly inside the special
// range take pairs of good blocks; the range must hold an even number of
// blocks.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class SkipMpfV21 : public PartitionSchemeTest {
protected:
    void set_range(u32 start, u32 end) {
        host.set_feature("SWP: Special Range Start Block", start);
        host.set_feature("SWP: Special Range End Block", end);
    }
    std::vector<u32> dut0(BadBlockMgr& s, u32 from, u32 to) {
        std::vector<u32> v;
        for (u32 l = from; l <= to; ++l) v.push_back(translate(s, l)[0]);
        return v;
    }
};

// Special range 10 to 19: a bad block 13 costs the pair 12, 13 inside the
// range; a partition reaching out of the range skips single blocks.
TEST_F(SkipMpfV21, PairsInsideTheSpecialRange) {
    struct Case {
        Partition pages;
        std::vector<u32> dut0;  // logical 10 to 19
    } cases[] = {
        {blocks_in_pages(10, 19, 6), {10, 11, 14, 15, 16, 17, 18, 19, kNone, kNone}},
        {blocks_in_pages(10, 29, 6), {10, 11, 12, 14, 15, 16, 17, 18, 19, 20}},
    };
    set_range(10, 19);
    for (const Case& c : cases) {
        set_smp({blocks_in_pages(0, 9, 5), c.pages});
        BadBlockMgr* s = build(215);
        report(*s, {{13}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_TRUE(host.dut_fails().empty());
        EXPECT_EQ(dut0(*s, 10, 19), c.dut0);
        EXPECT_EQ(translate(*s, 13)[1], 13u);
        s->DeleteObj();
    }
}

// Two bad pairs leave too few good pairs for the data although only two
// blocks are bad: the socket fails and the data never reach past the
// partition.
TEST_F(SkipMpfV21, BadPairsCountAgainstTheReserve) {
    set_range(10, 19);
    set_smp({blocks_in_pages(0, 9, 5), blocks_in_pages(10, 19, 8), blocks_in_pages(20, 29, 5)});
    BadBlockMgr* s = build(215);
    report(*s, {{11, 13}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.event_log().back(), "Not enough blocks in partition 1 on DUT4 \n");
    EXPECT_EQ(dut0(*s, 10, 20), (std::vector<u32>{14, 15, 16, 17, 18, 19, kNone, kNone, kNone, kNone, 20}));
    s->DeleteObj();
}

// Without the features the range is 509 to 3708: accepted although it passes
// the device end.
TEST_F(SkipMpfV21, DefaultRangeAndOddRange) {
    set_smp({blocks_in_pages(600, 609, 4)});
    BadBlockMgr* s = build(215);
    report(*s, {{601}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(dut0(*s, 600, 603), (std::vector<u32>{602, 603, 604, 605}));
    EXPECT_EQ(s->HasSpecialBBmark(), 1);
    EXPECT_EQ(marks(*s), mark_array(64, {{0, 3}}));
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_SkipMPF_V21: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");

    set_range(10, 18);
    expect_init_raise(215, ERR_ALG_SETUP, 112, "BBMgr_Skip_Partition_V21",
                      "The special Range must have even number of blocks!");
}

}  // namespace
