// What the first program pass writes into bad blocks: the blocks a scheme
// asks to mark, the zero fill, the fixed mark of scheme 88, and the zero
// fill of the scan itself ("Fill00 to Initial BB").
#include "setup_fixture.h"

namespace algtest {
namespace {

using Trace = sim::NandDevice::TraceEntry;

class Marking : public AlgTest {
protected:
    static bool all(const std::vector<u8>& bytes, std::size_t from, std::size_t to, u8 value) {
        return std::all_of(bytes.begin() + from, bytes.begin() + to, [value](u8 b) { return b == value; });
    }
    bool erased(int dut, u32 block, u32 page) { return dev(dut).page_erased(block, page); }
    void begin_job() {
        host().set_feature("forcely close safety ID check", 1);
        power_up();
        host().clear_records();
    }
};

// The minimal factory mark leaves the rest of the mark pages erased, so the fill shows.
TEST_F(Marking, TheZeroFillWritesTheFirstTwoPagesOfABadBlockOnItsOwnSocketOnly) {
    insert(2, with_first_byte_marks({5}));
    begin_job();
    alg().FillBadBlock();
    for (u32 p : {0u, 1u}) EXPECT_TRUE(all(dev(2).page(5, p), 0, 2112, 0x00)) << p;
    EXPECT_TRUE(erased(2, 5, 2));
    for (int d : {0, 1, 3}) EXPECT_TRUE(erased(d, 5, 0)) << d;
    for (u32 s = 1; s <= 4; ++s) EXPECT_EQ(host().socket_state(s), SKT_STATE_ACTIVE) << s;
    EXPECT_TRUE(host().dut_fails().empty());
}

TEST_F(Marking, AnEraseBeforeTheZeroFillEndsBeforeThePagesAreProgrammed) {
    TestScheme::config().erase_before_fill = 1;
    insert(2, with_first_byte_marks({5}));
    begin_job();
    dev(2).set_trace(true);
    alg().FillBadBlock();
    EXPECT_TRUE(host().dut_fails().empty());  // no time-out while the block erases
    EXPECT_EQ(dev(2).ignored_cycles(), 0u);
    const std::vector<Trace>& t = dev(2).trace();
    const auto erase = std::find(t.begin(), t.end(), Trace{Trace::CMD, 0xD0});
    ASSERT_NE(erase, t.end());
    EXPECT_EQ(*(erase + 1), (Trace{Trace::CMD, 0x70}));
    for (u32 p : {0u, 1u}) EXPECT_TRUE(all(dev(2).page(5, p), 0, 2112, 0x00)) << p;
}

TEST_F(Marking, AFailedZeroFillPageIsReportedForItsSocket) {
    sim::NandConfig c = with_bad_blocks({5});
    c.program_fail_blocks = {5};
    insert(2, c);
    begin_job();
    alg().FillBadBlock();
    ASSERT_EQ(host().dut_fails().size(), 2u);  // pages 0 and 1: the host let the fill go on
    for (u32 p = 0; p < 2; ++p) {
        EXPECT_EQ(host().dut_fails()[p].op, AlgorithmTypes::PROGRAM);
        EXPECT_EQ(host().dut_fails()[p].mask, 0x4);
        EXPECT_EQ(host().dut_fails()[p].address, (5u << 12) | p);
    }
}

TEST_F(Marking, SchemeEightyEightMarksEveryPageOfABadBlockInTheSpareQuarters) {
    insert(1, with_first_byte_marks({6}));
    begin_job();
    alg().MarkBadBlock();
    for (u32 p = 0; p < 64; ++p) {
        const std::vector<u8> page = dev(1).page(6, p);
        for (u32 at : {2053u, 2069u, 2085u, 2101u}) EXPECT_EQ(page[at], 0x00) << p << "/" << at;
        EXPECT_EQ(page[2048], p < 2 ? 0x00 : 0xFF) << p;  // the factory mark stays
        EXPECT_TRUE(all(page, 0, 2048, 0xFF)) << p;
    }
    for (int d : {0, 2, 3}) EXPECT_TRUE(erased(d, 6, 1)) << d;
}

TEST_F(Marking, SchemeEightyEightsMarkNeedsALargePageDevice) {
    const StdNandParamsPins saved = MTI_MT29F2G08ABAEA_VFBGA63::NandParamsPins;
    MTI_MT29F2G08ABAEA_VFBGA63::NandParamsPins.main_bytes = 512;
    load();
    MTI_MT29F2G08ABAEA_VFBGA63::NandParamsPins = saved;
    alg().Initialize();
    const std::optional<HostException> e = raised([&] { alg().MarkBadBlock(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, u32(ERR_ALG_STATE));
    EXPECT_EQ(e->message, "MarkBadBlock() can only run with large page device!");
}

TEST_F(Marking, TheSchemesNewBadBlocksAreWrittenOnTheirSocketUnlessAlreadyBad) {
    TestSchemeConfig& cfg = TestScheme::config();
    cfg.mark_result = 0;
    cfg.mark_blocks[2] = {8, 9};
    cfg.mark_pages_count = 2;
    cfg.mark_page_data.assign(2112, 0xA5);
    cfg.mark_page_data[2048] = 0x00;
    insert(2, with_first_byte_marks({9}));
    begin_job();
    // From the power-up on the scheme counts them bad.
    EXPECT_EQ(TestScheme::reports(), (std::vector<std::pair<u16, u32>>{{0x4, 8}, {0x4, 9}}));
    alg().WriteNewBadBlocks();
    for (u32 p : {0u, 1u}) EXPECT_EQ(dev(2).page(8, p), cfg.mark_page_data) << p;
    EXPECT_TRUE(erased(2, 8, 2));
    std::vector<u8> minimalMark(2112, 0xFF);
    minimalMark[2048] = 0x00;
    EXPECT_EQ(dev(2).page(9, 1), minimalMark);  // already bad at power-up: not written
    for (int d : {0, 1, 3}) EXPECT_TRUE(erased(d, 8, 0)) << d;
    for (u32 s = 1; s <= 4; ++s) EXPECT_EQ(host().socket_state(s), SKT_STATE_ACTIVE) << s;
    // A second power-up set-up while the scheme's list is still held is refused.
    const std::optional<HostException> e = raised([&] { alg().SetUpPostPowerUp(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "Memory Leak Detected");
    // The marks written are the ones the power-up announced: nothing changed.
    host().clear_records();
    alg().PowerDown();
    for (const std::string& l : log()) EXPECT_EQ(l.find("Inconsistent"), std::string::npos) << l;
    EXPECT_TRUE(host().dut_fails().empty());
}

// A scheme that answers 1 marks nothing itself: its blocks count as bad in
// both tables, so the power-down finds no changed mark.
TEST_F(Marking, BlocksAnnouncedWithoutMarkingCountAsBadAtPowerDownToo) {
    TestSchemeConfig& cfg = TestScheme::config();
    cfg.mark_result = 1;
    cfg.mark_blocks[0] = {12};
    begin_job();
    EXPECT_EQ(TestScheme::reports(), (std::vector<std::pair<u16, u32>>{{0x1, 12}}));
    alg().PowerDown();
    for (const std::string& l : log()) EXPECT_EQ(l.find("Inconsistent"), std::string::npos) << l;
    EXPECT_TRUE(host().dut_fails().empty());
    EXPECT_TRUE(erased(0, 12, 0));
}

// Both mark pages of the block, on the marked DUT only.
TEST_F(Marking, FillZeroToInitialBadBlocksZeroesTheMainAreaOfTheMarkPages) {
    sim::NandConfig c = nand_config();
    c.factory_bad_pages = {{3, 1}};
    insert(0, c);
    host().set_feature("Fill00 to Initial BB", 1);
    begin_job();
    const std::vector<u8> page = dev(0).page(3, 1);
    EXPECT_TRUE(all(page, 0, 2048, 0x00));
    EXPECT_EQ(page[2048], 0x00);
    EXPECT_TRUE(all(page, 2049, 2112, 0xFF));
    const std::vector<u8> first = dev(0).page(3, 0);
    EXPECT_TRUE(all(first, 0, 2048, 0x00));
    EXPECT_TRUE(all(first, 2048, 2112, 0xFF));
    EXPECT_TRUE(erased(0, 3, 2));
    EXPECT_TRUE(erased(1, 3, 1));
    EXPECT_TRUE(host().dut_fails().empty());
}

}  // namespace
}  // namespace algtest
