// Power-up, power-down and identification on four sockets, through the host
// object on the standard FPGA: the supplies and pins, the factory-mark scan
// reported to the scheme, the closing re-scan, and the ID checks.
#include "setup_fixture.h"

#include <chrono>

namespace algtest {
namespace {

using Trace = sim::NandDevice::TraceEntry;

class Power : public AlgTest {
protected:
    // A page whose first spare byte (the factory mark position) reads value.
    static std::vector<u8> marked_page(u8 value = 0x00) {
        std::vector<u8> p(2112, 0xFF);
        p[2048] = value;
        return p;
    }
    // The command bytes of a device's trace, in order.
    static std::vector<u8> commands(const sim::NandDevice& d) {
        std::vector<u8> c;
        for (const Trace& e : d.trace())
            if (e.kind == Trace::CMD)
                for (u32 n = 0; n < e.count; ++n) c.push_back(e.value);
        return c;
    }
    // Sets DUT i active when bit i is set (socket 4 - i).
    void set_active(u8 duts) {
        for (u32 i = 0; i < 4; ++i) host().SocketStateSet((duts >> i) & 1 ? SKT_STATE_ACTIVE : SKT_STATE_SUSPENDED, 4 - i);
    }
};

// DEVPARMS is the module's own record: a test that changes it puts it back.
struct DevParmsChange {
    DEVPARMS saved = MTI_MT29F2G08ABAEA_VFBGA63::DevParms;
    ~DevParmsChange() { MTI_MT29F2G08ABAEA_VFBGA63::DevParms = saved; }
};

TEST_F(Power, EachSocketsFactoryBadBlocksAreFoundAndReportedInAscendingOrder) {
    insert(0, with_bad_blocks({5, 100}));
    insert(2, with_bad_blocks({5, 2047}));
    sim::NandConfig markedInPage1 = nand_config();
    markedInPage1.factory_bad_pages = {{1, 1}};
    insert(3, markedInPage1);
    load();
    alg().Initialize();
    TestScheme::calls().clear();
    host().clear_records();
    sim::console::clear();

    const auto start = std::chrono::steady_clock::now();
    alg().PowerUp();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    RecordProperty("power_up_seconds", std::to_string(seconds));

    EXPECT_EQ(TestScheme::reports(), (std::vector<std::pair<u16, u32>>{{0x8, 1}, {0x5, 5}, {0x1, 100}, {0x4, 2047}}));
    EXPECT_EQ(TestScheme::calls(),
              (std::vector<std::string>{"BB_InitialHandleBBMark", "GetBlocksToMarkBad", "NewDevicesNotify",
                                        "ReportBackBadBlock", "PostBadBlockInfo", "BadBlocksReadNotify"}));
    for (const char* line : {"Skt4 bad blocks= < 2> 5, 100,", "Skt3 bad blocks= < 0>", "Skt2 bad blocks= < 2> 5, 2047,",
                             "Skt1 bad blocks= < 1> 1,"})
        EXPECT_TRUE(contains(log(), line)) << line;
    EXPECT_TRUE(console_has("StdNand::BadBlockMemUpdate(): read 0x0 on blk 1, page 1 on DUT4\n"));
    EXPECT_TRUE(console_has("StdNand::BadBlockMemUpdate(): read 0x0 on blk 5, page 0 on DUT1\n"));
    const u8* table = alg().PrimaryBadBlockInfoGet();
    u32 marked = 0;
    for (u32 b = 0; b < 2048; ++b) marked += table[b] != 0;
    EXPECT_EQ(marked, 4u);
    EXPECT_EQ(table[5], 0x5);
    EXPECT_TRUE(host().dut_fails().empty());

    // Pins and supplies in order; write protect is left high on every DUT.
    EXPECT_EQ(host().calls(),
              (std::vector<std::string>{"PinSetupBegin(16)", "PinSet(0xa9,0)", "PinSet(0xc,0)", "PinSet(0xb3,0)",
                                        "SupplyLevelASet(330,0)",
                                        "SupplyLevelCSet(300,0)", "SupplyLevelBSet(800,1)", "PinSet(0xc,1)",
                                        "PinSet(0xb3,0)", "PinDriversEnable(1)", "BBScanPhaseSet(0)", "DelayUs(1)",
                                        "DelayUs(1)", "BBScanPhaseSet(1)"}));
    EXPECT_EQ(sim::kernel::delays(), (std::vector<OSTIME>{10}));
    EXPECT_EQ(socket_control() & 0xF, 0xFu);
    EXPECT_TRUE(contains(log(), "StdNand::IDCheckLoop: count = 256"));
}

TEST_F(Power, TheDevicesAreResetIdentifiedAndSwitchedToNoOnDieEccBeforeTheMarksAreRead) {
    load();
    alg().Initialize();
    for (int i = 0; i < 4; ++i) dev(i).set_trace(true);
    alg().PowerUp();
    const std::vector<u8> c = commands(dev(1));
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(c[0], 0xFF);
    const auto setFeatures = std::find(c.begin(), c.end(), 0xEF);
    ASSERT_NE(setFeatures, c.end());
    EXPECT_EQ(std::count(c.begin(), setFeatures, 0x90), 256);  // the identification loop
    EXPECT_EQ(std::count(c.begin(), setFeatures, 0x30), 0);    // no page read yet
    EXPECT_EQ(std::count(setFeatures, c.end(), 0xEF), 1);      // once, before the first block
    EXPECT_EQ(*(setFeatures + 1), 0xEE);
    EXPECT_EQ(*(setFeatures + 2), 0x90);  // then block 0's ID check and its mark pages
    EXPECT_EQ(std::count(setFeatures, c.end(), 0x30), 2 * 2048);

    // SET FEATURES 0x90 with P1 = 0 (off) on every DUT, then GET FEATURES.
    for (int i = 0; i < 4; ++i) {
        const std::vector<Trace>& t = dev(i).trace();
        const auto at = std::find(t.begin(), t.end(), Trace{Trace::CMD, 0xEF});
        ASSERT_NE(at, t.end());
        EXPECT_EQ(*(at + 1), (Trace{Trace::ADDR, 0x90}));
        EXPECT_EQ(*(at + 2), (Trace{Trace::DIN, 0x00, 4}));
        EXPECT_EQ(*(at + 3), (Trace{Trace::CMD, 0xEE}));
        EXPECT_FALSE(dev(i).on_die_ecc());
    }
}

TEST_F(Power, TheSupplyOrderFollowsTheDieFlags) {
    DevParmsChange restore;
    MTI_MT29F2G08ABAEA_VFBGA63::DevParms.die_flags = 0x80000000;
    load();
    alg().Initialize();
    host().set_feature("forcely close safety ID check", 1);
    host().clear_records();
    alg().PowerUp();
    std::vector<std::string> supplies;
    for (const std::string& c : host().calls())
        if (c.rfind("Supply", 0) == 0) supplies.push_back(c);
    EXPECT_EQ(supplies, (std::vector<std::string>{"SupplyLevelCSet(300,0)", "SupplyLevelASet(330,0)",
                                                  "SupplyLevelBSet(800,1)"}));
}

TEST_F(Power, AMarkThatChangedDuringTheJobFailsOnlyThatSocketAtPowerDown) {
    struct Case {
        u32 check_marks;  // "Check BB Marker In DataFile"
        bool reported;
    };
    for (const Case c : {Case{1, true}, Case{0, false}}) {
        SCOPED_TRACE(c.check_marks);
        SetUp();
        // DUT 1 has block 7 marked; DUTs 0 and 3 take no part in the job.
        insert(1, with_bad_blocks({7}));
        set_active(0b0110);
        host().set_feature("Check BB Marker In DataFile", c.check_marks);
        power_up();
        dev(2).set_page(7, 0, marked_page());
        host().clear_records();
        TestScheme::calls().clear();
        alg().PowerDown();
        const bool posted = contains(log(), "Inconsistent Bad Block Info: Block 7 was 0x2, now it's 0x6\n");
        EXPECT_EQ(posted, c.reported);
        if (c.reported) {
            ASSERT_EQ(host().dut_fails().size(), 1u);
            const sim::Host::DutFail f = host().dut_fails()[0];
            EXPECT_EQ(f.op, AlgorithmTypes::READ);
            EXPECT_EQ(f.mask, 0x4);
            EXPECT_EQ(f.address, 0u);
            AlgorithmTypes::DEV_OP_E op{};
            u64 address = 1;
            theLM_Phapi.SocketFailStatusGet(2, op, address);
            EXPECT_EQ(op, AlgorithmTypes::READ);
            EXPECT_EQ(address, 0u);
        } else {
            EXPECT_TRUE(host().dut_fails().empty());
        }
        // Everything is switched off again and the tables are clear.
        std::vector<std::string> tail(host().calls().end() - 5, host().calls().end());
        EXPECT_EQ(tail, (std::vector<std::string>{"PinSet(0xc,0)", "PinDriversEnable(0)", "SupplyLevelASet(0,0)",
                                                  "SupplyLevelBSet(0,0)", "SupplyLevelCSet(0,1)"}));
        EXPECT_EQ(alg().PrimaryBadBlockInfoGet()[7], 0);
        EXPECT_EQ(alg().SecondaryBadBlockInfoGet()[7], 0);
        EXPECT_TRUE(contains(TestScheme::calls(), "CleanUpGetBlocksToMarkBad"));
        TearDown();
    }
}

TEST_F(Power, AWrongMakerOrDeviceCodeFailsIdentificationOnThatSocket) {
    struct Case {
        u8 maker, device;
        bool go_on;  // the host's answer
        u16 expected;
    };
    const Case cases[] = {{0x2D, 0xDA, true, 0x2C}, {0x2C, 0xDB, true, 0xDA}, {0x2C, 0xDB, false, 0xDA},
                          {0x2D, 0xDA, false, 0x2C}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.maker) + "/" + std::to_string(c.device) + (c.go_on ? " go on" : " stop"));
        SetUp();
        sim::NandConfig wrong = nand_config();
        wrong.maker_id = c.maker;
        wrong.device_id = c.device;
        insert(1, wrong);
        load();
        alg().Initialize();
        host().clear_records();
        host().set_dut_fail_answer(c.go_on);
        dev(1).set_trace(true);
        EXPECT_EQ(alg().IDCheck(), c.go_on);
        ASSERT_EQ(host().dut_fails().size(), 1u);
        const sim::Host::DutFail f = host().dut_fails()[0];
        EXPECT_EQ(f.op, AlgorithmTypes::ID_CHECK);
        EXPECT_EQ(f.mask, 0x2);
        EXPECT_EQ(f.address, 0u);
        EXPECT_EQ(f.data, c.expected);
        // The devices leave identification mode before IDCheck returns, whatever the answer.
        const std::vector<u8> cmds = commands(dev(1));
        const auto lastId = std::find(cmds.rbegin(), cmds.rend(), 0x90);
        EXPECT_NE(std::find(cmds.rbegin(), lastId, 0xFF), lastId);
        TearDown();
    }
}

TEST_F(Power, AnExtraIdByteIsComparedAndReportedAtItsOwnAddress) {
    host().set_feature("extra ID: check extra IDs", 3);
    host().set_feature("extra ID: 1th ID value", 0x90);
    host().set_feature("extra ID: 2th ID value", 0x95);
    host().set_feature("extra ID: 3th ID value", 0x07);  // the devices answer 0x06
    load();
    alg().Initialize();
    host().clear_records();
    EXPECT_TRUE(alg().IDCheck());
    ASSERT_EQ(host().dut_fails().size(), 1u);
    EXPECT_EQ(host().dut_fails()[0].mask, 0xF);
    EXPECT_EQ(host().dut_fails()[0].address, 0xED02u);
    EXPECT_EQ(host().dut_fails()[0].data, 0x07);
}

TEST_F(Power, TheIdentificationLoopAndTheScanNameTheSocketWithTheWrongDevice) {
    sim::NandConfig wrong = nand_config();
    wrong.maker_id = 0x98;
    insert(0, wrong);
    load();
    alg().Initialize();
    host().clear_records();
    alg().PowerUp();
    EXPECT_EQ(count_of(log(), "StdNand::IDCheckLoop(): failed on socket(s): 4, "), 256u);
    EXPECT_TRUE(contains(log(), "StdNand::BadBlockMemUpdate(): ID read failed at blk=0 on socket(s): 4, "));
    for (const sim::Host::DutFail& f : host().dut_fails()) {
        EXPECT_EQ(f.op, AlgorithmTypes::ID_CHECK);
        ASSERT_EQ(f.mask, 0x1);
    }
}

TEST_F(Power, AnEmptySocketFailsIdentificationAndAStopEndsThePowerUp) {
    remove(3);
    load();
    alg().Initialize();
    host().set_dut_fail_answer(false);
    const std::optional<HostException> e = raised([&] { alg().PowerUp(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, u32(ERR_ALG_SETUP));
    EXPECT_EQ(e->file, "stdnand");
    EXPECT_EQ(e->message, "Unknown error calling BadBlockMemUpdate");
    ASSERT_FALSE(host().dut_fails().empty());
    for (const sim::Host::DutFail& f : host().dut_fails()) {
        EXPECT_EQ(f.op, AlgorithmTypes::ID_CHECK);
        EXPECT_EQ(f.mask, 0x8);
    }
    EXPECT_TRUE(contains(log(), "StdNand::IDCheckLoop(): failed on socket(s): 1, "));
    alg().PowerDown();
}

TEST_F(Power, OnDieEccIsSentOnlyWhenTheExpectedStateChanges) {
    struct Case {
        int scheme_mask;
        u32 hardware_ecc;
        u8 expected;
    };
    for (const Case c : {Case{0x05, 0, 0x05}, Case{0x05, 1, 0x0F}, Case{0x00, 1, 0x0F}}) {
        SCOPED_TRACE(c.scheme_mask);
        SetUp();
        TestScheme::config().ecc = c.scheme_mask;
        host().set_feature("Hardware ECC", c.hardware_ecc);
        load();
        alg().Initialize();
        EXPECT_EQ(alg().QueryExpOnChipECCState(9), c.expected);
        for (int i = 0; i < 4; ++i) {
            dev(i).clear_trace();
            dev(i).set_trace(true);
        }
        alg().SetChipECC(alg().QueryExpOnChipECCState(9));
        alg().SetChipECC(alg().QueryExpOnChipECCState(10));  // the same state: nothing sent
        EXPECT_EQ(alg().ChipECCStateGet(), c.expected);
        for (int i = 0; i < 4; ++i) {
            const bool on = (c.expected >> i) & 1;
            EXPECT_EQ(dev(i).on_die_ecc(), on) << i;
            const std::vector<Trace>& t = dev(i).trace();
            ASSERT_GE(t.size(), 5u) << i;
            EXPECT_EQ(t[0], (Trace{Trace::CMD, 0xEF}));
            EXPECT_EQ(t[1], (Trace{Trace::ADDR, 0x90}));
            if (on) {
                EXPECT_EQ(t[2], (Trace{Trace::DIN, 0x08}));
                EXPECT_EQ(t[3], (Trace{Trace::DIN, 0x00, 3}));
            } else {
                EXPECT_EQ(t[2], (Trace{Trace::DIN, 0x00, 4}));
            }
            EXPECT_EQ(std::count(t.begin(), t.end(), Trace{Trace::CMD, 0xEF}), 1);
        }
        TearDown();
    }
}

}  // namespace
}  // namespace algtest
