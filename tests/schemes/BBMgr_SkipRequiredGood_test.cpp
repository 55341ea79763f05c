// "Skip_Galdoris" (88, blocks 0 to 9) and "Skip with Required Good Blocks"
// (94, a range the user gives): a bad block inside the range fails its socket
// when reported and is not listed; outside it is listed and skipped.
#include "skip_variants_fixture.h"

namespace {

using namespace skiptest;

class SkipRequiredGoodScheme : public SkipSchemeTest {
protected:
    void set_range(u32 start, u32 count) {
        host.set_feature("Required good block area: Start block", start);
        host.set_feature("Required good block area: Number of blocks", count);
    }
    static std::string refusal(const char* cls, u32 block, u32 first, u32 last) {
        return std::string(cls) + "::ReportBadBlock() ERROR:  badblk#" + std::to_string(block) +
               " found within the block#" + std::to_string(first) + "~#" + std::to_string(last) + " is not allowed";
    }
};

// Block 9 bad on DUT 1: one failure (READ, 0x02, 0x9800, 0) and the debug
// line, not listed; block 10: listed and skipped, no failure.
TEST_F(SkipRequiredGoodScheme, GaldorisRefusesBlocksZeroToNine) {
    BadBlockMgr* s = build(88);
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    s->NewDevicesNotify();
    sim::console::clear();
    EXPECT_EQ(s->ReportBadBlock(0x2, 9), 0);
    ASSERT_EQ(host.dut_fails().size(), 1u);
    const sim::Host::DutFail f = host.dut_fails()[0];
    EXPECT_EQ(f.op, AlgorithmTypes::READ);
    EXPECT_EQ(f.mask, 0x02);
    EXPECT_EQ(f.address, 0x9800u);
    EXPECT_EQ(f.data, 0);
    EXPECT_TRUE(console_has(refusal("BBMgr_Skip_Galdoris", 9, 0, 9)));

    EXPECT_EQ(s->ReportBadBlock(0x2, 10), 0);
    EXPECT_EQ(host.dut_fails().size(), 1u);
    s->PostBadBlockInfo();
    EXPECT_EQ(host.event_log()[host.event_log().size() - 3], "Skt3 bad blocks= < 1> 10,");
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 9), std::vector<u32>(4, 9));
    EXPECT_EQ(phys_of(*s, 10), (std::vector<u32>{10, 11, 10, 10}));

    // Bad on DUTs 0 and 2: two failures, DUT 0 first; a host that stops
    // makes the report answer 1.
    host.set_dut_fail_answer(false);
    EXPECT_EQ(s->ReportBadBlock(0x5, 4), 1);
    ASSERT_EQ(host.dut_fails().size(), 3u);
    EXPECT_EQ(host.dut_fails()[1].mask, 0x1);
    EXPECT_EQ(host.dut_fails()[2].mask, 0x4);
    EXPECT_EQ(host.dut_fails()[2].address, 0x4800u);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_Skip_Galdoris: dtor\nBadBlockMgr: dtor\n");
}

// Start 100, count 20: 99 and 120 listed, 100 and 119 refused; count 0
// refuses nothing.
TEST_F(SkipRequiredGoodScheme, UserRangeOfRgb) {
    set_range(100, 20);
    sim::console::clear();
    BadBlockMgr* s = build(94);
    EXPECT_TRUE(console_has("RequiredGood Block start=#100, Number of Required good block=#20"));
    s->NewDevicesNotify();
    for (u32 b : {99u, 100u, 119u, 120u}) s->ReportBadBlock(0x8, b);
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[0].address, (100u << 12) + 0x800);
    EXPECT_EQ(host.dut_fails()[1].address, (119u << 12) + 0x800);
    EXPECT_TRUE(console_has(refusal("BBMgr_Skip_RGB", 119, 100, 119)));
    u32* table = nullptr;
    EXPECT_EQ(s->GetBadBlockTable(3, &table), 2u);
    EXPECT_EQ((std::vector<u32>{table[0], table[1]}), (std::vector<u32>{99, 120}));
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.dut_fails().size(), 2u);

    set_range(100, 0);
    s->Initialize();
    s->NewDevicesNotify();
    EXPECT_EQ(s->ReportBadBlock(0x8, 100), 0);
    EXPECT_EQ(s->GetBadBlockTable(3, &table), 1u);
    EXPECT_EQ(host.dut_fails().size(), 2u);
    s->DeleteObj();
}

// Start 1: a bad block 0 is listed, and the check after the scan fails the
// socket for it.
TEST_F(SkipRequiredGoodScheme, RgbBlockZeroOutsideTheRangeFailsLater) {
    set_range(1, 5);
    BadBlockMgr* s = build(94);
    s->NewDevicesNotify();
    EXPECT_EQ(s->ReportBadBlock(0x1, 0), 0);
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log().back(), "Block 0 is bad on Skt4");
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].address, 0u);
    EXPECT_EQ(host.dut_fails()[0].data, 1);
    s->DeleteObj();
}

TEST_F(SkipRequiredGoodScheme, SetupErrors) {
    struct Scheme {
        u32 id;
        const char* file;
    } schemes[] = {{88, "BBMgr_Skip_Galdoris"}, {94, "BBMgr_Skip_RGB"}};
    set_range(0, 0);
    for (const Scheme& c : schemes) {
        SCOPED_TRACE(c.file);
        BadBlockMgr* s = construct(c.id);
        expect_raise([&] { s->ReportBadBlock(1, 5); }, ERR_ASSERT, 110, c.file, "not intialized");
        s->DeleteObj();

        Geometry g;
        g.page_words = 512;
        g.spare_words = 16;
        expect_init_raise(c.id, g, ERR_ALG_SETUP, 64, c.file,
                     "Only Large page devices supportted by this BBM now");
        g = Geometry{};
        g.width_bits = 32;
        g.page_words = 1024;
        expect_init_raise(c.id, g, ERR_ALG_SETUP, 90, c.file,
                     "device data width specified niether 16 nor 8!?");
    }
    host.clear_feature("Required good block area: Start block");
    expect_init_raise(94, Geometry{}, ERR_ALG_SETUP, 68, "BBMgr_Skip_RGB",
                 "Missed Special Feature 'Required good block area: Start block'");
    host.set_feature("Required good block area: Start block", 0);
    host.clear_feature("Required good block area: Number of blocks");
    expect_init_raise(94, Geometry{}, ERR_ALG_SETUP, 72, "BBMgr_Skip_RGB",
                 "Missed Special Feature 'Required good block area: Number of blocks'");
}

}  // namespace
