// Sockets and device addresses: per-DUT address cycles, the state-machine
// address words, the suspension of sockets, and the busy wait.
#include "setup_fixture.h"

namespace algtest {
namespace {

using Trace = sim::NandDevice::TraceEntry;

class Addressing : public AlgTest {
protected:
    void SetUp() override {
        AlgTest::SetUp();
        load();
        alg().Initialize();
        host().clear_records();
    }
    void trace_all() {
        for (int i = 0; i < 4; ++i) {
            dev(i).clear_trace();
            dev(i).set_trace(true);
        }
    }
    // The cycles of a trace without the status reads of the busy waits.
    static std::vector<Trace> cycles(const sim::NandDevice& d) {
        std::vector<Trace> out;
        for (const Trace& e : d.trace())
            if (e.kind != Trace::DOUT) out.push_back(e);
        return out;
    }
};

TEST_F(Addressing, AddressWordsCarryEachDutsOwnRow) {
    EXPECT_EQ(StdNand::DeviceAddrCompute(5, 3), 0x5003u);
    u32 blocks[4] = {5, 6, 5, 7};
    u32 words[5] = {};
    alg().GenerateDevAddr(blocks, 3, words);  // rows 0x143, 0x183, 0x143, 0x1C3
    EXPECT_EQ(std::vector<u32>(words, words + 5), (std::vector<u32>{0, 0, 0xC3438343, 0x01010101, 0}));
}

TEST_F(Addressing, AReadAddressPhaseSendsEveryDutItsOwnBlockAndRepeatsTheCommandAfterTheWait) {
    trace_all();
    u32 blocks[4] = {5, 6, 5, 7};
    EXPECT_EQ(alg().BlkAddSet(0x00, true, 5, blocks, 3, 300), 0);
    const u8 rowLow[4] = {0x43, 0x83, 0x43, 0xC3};
    for (int i = 0; i < 4; ++i) {
        const std::vector<Trace> expected = {{Trace::CMD, 0x70},  {Trace::CMD, 0x00},  {Trace::ADDR, 0x00},
                                             {Trace::ADDR, 0x00}, {Trace::ADDR, rowLow[i]}, {Trace::ADDR, 0x01},
                                             {Trace::ADDR, 0x00}, {Trace::CMD, 0x70},  {Trace::CMD, 0x00}};
        EXPECT_EQ(cycles(dev(i)), expected) << i;
    }
}

TEST_F(Addressing, TheShortFormTranslatesTheLogicalBlockThroughTheScheme) {
    TearDown();
    AlgTest::SetUp();
    TestScheme::config().shift = 1;  // logical block b is physical block b + 1
    load();
    alg().Initialize();
    trace_all();
    EXPECT_EQ(alg().BlkAddSet(0x00, false, 5, 3, 300), 0);
    EXPECT_EQ(cycles(dev(2))[4], (Trace{Trace::ADDR, 0x83}));  // block 6 page 3
}

TEST_F(Addressing, AProgramAddressPhaseResetsTheDevicesFirst) {
    trace_all();
    u32 blocks[4] = {1, 1, 1, 1};
    EXPECT_EQ(alg().BlkAddSet(0x80, false, 1, blocks, 0, 750), 0);
    const std::vector<Trace> expected = {{Trace::CMD, 0x70},  {Trace::CMD, 0xFF},  {Trace::CMD, 0x70},
                                         {Trace::CMD, 0x80},  {Trace::ADDR, 0x00}, {Trace::ADDR, 0x00},
                                         {Trace::ADDR, 0x40}, {Trace::ADDR, 0x00}, {Trace::ADDR, 0x00}};
    EXPECT_EQ(cycles(dev(0)), expected);
    EXPECT_EQ(socket_control() & 0xF, 0u);  // write protect back at its working level
}

TEST_F(Addressing, SuspendedSocketsAreResumedOnlyWhenThisAlgorithmSuspendedThem) {
    host().SocketStateSet(SKT_STATE_SUSPENDED, 1);  // DUT 3, by the host
    EXPECT_TRUE(alg().SetDutsState(0x1));
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0x1);
    EXPECT_FALSE(alg().SetDutsState(0x0));  // nobody left
    EXPECT_TRUE(alg().SetDutsState(0xFF));
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0x7);
    EXPECT_EQ(host().socket_state(1), SKT_STATE_SUSPENDED);
    // A suspended DUT keeps its write protect high, the others are at the working level.
    host().SocketStateSet(SKT_STATE_ACTIVE, 1);
    alg().SetDutsState(0x5);
    EXPECT_EQ(socket_control() & 0xF, 0xAu);
    alg().SetDutsState(0xFF);
    EXPECT_EQ(socket_control() & 0xF, 0x0u);
}

TEST_F(Addressing, ADeviceThatStaysBusyIsReportedAndTheHostDecides) {
    struct Case {
        bool go_on;
        int result;
    };
    for (const Case c : {Case{true, 0}, Case{false, 1}}) {
        SCOPED_TRACE(c.go_on);
        SetUp();
        host().set_dut_fail_answer(c.go_on);
        dev(2).config().stuck_busy = true;
        EXPECT_EQ(alg().ResetDie(), c.result);  // the reset never ends on DUT 2
        ASSERT_FALSE(host().dut_fails().empty());
        for (const sim::Host::DutFail& f : host().dut_fails()) {
            EXPECT_EQ(f.op, AlgorithmTypes::READ);
            EXPECT_EQ(f.mask, 0x4);
            EXPECT_EQ(f.address, 0u);
        }
        host().clear_records();
        EXPECT_EQ(alg().BusyWait(300, AlgorithmTypes::ERASE, 0x2001, true), c.result);
        ASSERT_EQ(host().dut_fails().size(), 1u);
        EXPECT_EQ(host().dut_fails()[0].op, AlgorithmTypes::ERASE);
        EXPECT_EQ(host().dut_fails()[0].address, 0x2001u);
        EXPECT_EQ(alg().BusyWait(300, AlgorithmTypes::READ, 0x2001, false), 0);  // no report, no failure
        EXPECT_EQ(host().dut_fails().size(), 1u);
        TearDown();
    }
}

TEST_F(Addressing, ASingleDieDeviceNeverSwitchesSocketsOrPins) {
    int dieOfDut[4] = {1, 1, 1, 1};
    EXPECT_TRUE(alg().SwitchToDie(0, dieOfDut));
    EXPECT_TRUE(alg().CheckDieExist(1, dieOfDut));
    EXPECT_TRUE(host().calls().empty());
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0xF);
}

}  // namespace
}  // namespace algtest
