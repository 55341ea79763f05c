// NANDHardwareAPI set-up against the FPGA model: discovery and version
// classes, the self-tests, the state machine's configuration and defaults,
// the pins.
#include "engine_fixture.h"

#include <vector>

namespace {

using enginetest::console_has;
using enginetest::expect_raise;
using enginetest::raised;
using enginetest::Rig;
using sim::Fpga;
using sim::FpgaConfig;
using sim::FpgaRam;
using sim::FpgaReg;

constexpr u32 B = sim::kFpgaBase;

bool called(const sim::Host& host, const std::string& call) {
    for (const std::string& c : host.calls())
        if (c == call) return true;
    return false;
}

TEST(NandApiSetup, DiscoveryByVersionClass) {
    struct Case {
        FpgaConfig cfg;
        const char* versionLine;
        const char* classLine;  // null: none
        bool speedUp, qs, errRam;
        u32 code = 0;  // 0: no raise
        const char* raise = nullptr;
    };
    const Case cases[] = {
        {FpgaConfig::too_old(), "FPGA version (0x7; revision 0)\n",
         "I expect to see a standard FPGA version 8 or higher, but this is version 0x7\n", false, false, false,
         ERR_ALG_SETUP, "wrong FPGA version"},
        {FpgaConfig::standard(), "FPGA version (0x8; revision 0)\n", "Using standard FPGA (0x8)\n", false, false, false},
        {FpgaConfig::tsop16(), "FPGA version (0xF019; revision 0)\n", "Using Nandx16 TSOP FPGA (0xF019)\n", false,
         false, false},
        {FpgaConfig::other(0x1234), "FPGA version (0x1234; revision 0)\n", nullptr, false, false, false},
        {FpgaConfig::accelerated(2, 0xF110), "FPGA version (0xF110; revision 2)\n",
         "Using Nand accelerated FPGA (0xF110; revision 2)\n", true, false, false, ERR_ASSERT,
         "obsolete FPGA revision 0x2"},
        {FpgaConfig::accelerated(3, 0xF110), "FPGA version (0xF110; revision 3)\n",
         "Using Nand accelerated FPGA (0xF110; revision 3)\n", true, false, false},
        {FpgaConfig::error_records(0), "FPGA version (0xF116; revision 0)\n",
         "Using Nand accelerated FPGA (0xF116; revision 0)\n", true, false, true},
        {FpgaConfig::qs(1), "FPGA version (0xF112; revision 1)\n", "Using Nand-QS FPGA (0xF112; revision 1)\n", true,
         false, false, ERR_ASSERT, "obsolete FPGA revision 0x1"},
        {FpgaConfig::qs(2), "FPGA version (0xF112; revision 2)\n", "Using Nand-QS FPGA (0xF112; revision 2)\n", true,
         true, false},
        {FpgaConfig::qs_error_records(0), "FPGA version (0xF117; revision 0)\n",
         "Using Nand-QS FPGA (0xF117; revision 0)\n", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.versionLine);
        Rig rig(c.cfg);
        NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
        if (c.code) {
            expect_raise([&] { api->Initialize(&rig.host, true); }, c.code, c.raise);
            if (c.code == ERR_ASSERT) {
                EXPECT_TRUE(console_has(c.raise));
            }
        } else {
            EXPECT_EQ(api->Initialize(&rig.host, true), 0);
        }
        std::vector<std::string> log = {c.versionLine};
        if (c.classLine) log.push_back(c.classLine);
        EXPECT_EQ(rig.host.event_log(), log);
        EXPECT_TRUE(console_has(c.versionLine));
        EXPECT_EQ(api->SpeedUpInstalled(), c.speedUp);
        if (c.code) continue;
        // The self-tests run on the accelerated FPGAs only.
        EXPECT_EQ(console_has("FPGARegisterTest\n"), c.speedUp);
        EXPECT_EQ(console_has("FPGATest_BRAM\n"), c.speedUp);
        EXPECT_EQ(api->IsQSSupported(), c.qs);
        EXPECT_EQ(api->HasErrorRecordRAM(), c.errRam);
        EXPECT_FALSE(api->IsDUTSpecificCESupported());  // revision below 5, or a QS FPGA's 0
        const bool qsLayout = c.cfg.version == 0xF112 || c.cfg.version == 0xF117;
        EXPECT_EQ(hw::Addr(api->m_FPGA_BRAM_p), B + (qsLayout ? 0x18000 : 0x10000));
        EXPECT_EQ(hw::Addr(api->m_FPGA_BRAM3_p), B + (qsLayout ? 0x1A400 : 0x14000));
        if (qsLayout) {
            EXPECT_EQ(api->m_FPGARevision, 0);
            EXPECT_EQ(api->m_QSRevision, c.cfg.revision);
        }
        api->DeleteObj();
        EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
    }
}

TEST(NandApiSetup, NoHostAndWaitStates) {
    Rig rig;
    NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
    EXPECT_EQ(api->Initialize(nullptr, true), 1);
    api->DeleteObj();  // nothing to hand back: no host, no register access
    EXPECT_TRUE(rig.host.calls().empty());

    // Initialize restores the FPGA access wait states found at start-up.
    theLM_Phapi.SetFPGAAccessWS(9);
    NANDHardwareAPI& made = rig.make();
    EXPECT_EQ((rig.board.option_register(3) >> 4) & 0xF, rig.board.config().fpga_wait_states);

    // Raises are the host's, with what the caller gives.
    const std::optional<HostException> e = raised([&] { made.ExceptionThrow(ERR_RANGE, 77, "stdnand", nullptr); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, ERR_RANGE);
    EXPECT_EQ(e->line, 77);
    EXPECT_EQ(e->file, "stdnand");
    EXPECT_FALSE(e->has_message);
}

TEST(NandApiSetup, RegisterTestFailureCodes) {
    struct Case {
        std::vector<FpgaReg> faulty;
        int code;
    };
    const Case cases[] = {
        {{FpgaReg::CompareData}, 1}, {{FpgaReg::DutAddr0}, 2},     {{FpgaReg::DutAddr1}, 3},
        {{FpgaReg::DutAddr2}, 4},    {{FpgaReg::DutAddr3}, 5},     {{FpgaReg::AddrOverride}, 6},
        {{FpgaReg::Index9}, 7},      {{FpgaReg::DutAddr0, FpgaReg::Index9}, 7},  // a later register wins
    };
    for (const Case& c : cases) {
        Rig rig(FpgaConfig::accelerated(3, 0xF110));
        rig.fpga.poke(FpgaReg::CompareData, 0x1357);
        rig.fpga.poke(FpgaReg::AddrOverride, 0x2469);  // what a stuck bit 0 reads too
        for (FpgaReg r : c.faulty) rig.fpga.stick_bits(r, 0, 0x0001);
        NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
        char msg[64];
        std::snprintf(msg, sizeof msg, "FPGARegisterTest failed - code %d", c.code);
        expect_raise([&] { api->Initialize(&rig.host, true); }, ERR_ASSERT, msg);
        EXPECT_FALSE(enginetest::console_has("FPGATest_BRAM"));
        // The registers are handed back as they were.
        rig.fpga.clear_faults();
        EXPECT_EQ(rig.reg(FpgaReg::CompareData), 0x1357u);
        EXPECT_EQ(rig.reg(FpgaReg::AddrOverride), 0x2469u);
    }
}

TEST(NandApiSetup, RegisterTestPatternKeepsCountingAcrossRuns) {
    Rig rig(FpgaConfig::accelerated(3, 0xF110));
    std::vector<u32> written;
    rig.fpga.set_write_observer([&](FpgaReg r, u32 v) {
        if (r == FpgaReg::CompareData) written.push_back(v);
    });
    NANDHardwareAPI& api = rig.make();
    ASSERT_EQ(written.size(), 4001u);  // 4 windows x 1000 passes, then the restore
    const u16 first = u16(written[0]);
    // Window w of pass p writes entry w + p to register 0.
    EXPECT_EQ(u16(written[3]), u16(first + (0x5555 - 0x1234)));
    EXPECT_EQ(u16(written[4]), u16(first + 1));
    written.clear();
    EXPECT_EQ(api.Initialize(&rig.host, true), 0);
    EXPECT_EQ(u16(written[0]), u16(first + 1000));
}

TEST(NandApiSetup, RamTestFailureCodes) {
    struct Case {
        FpgaConfig cfg;
        FpgaRam ram;
        u32 word, low, high;
        int code;
    };
    // Stuck-at-1 bits fail the counting phase; a stuck-at-0 bit of word 0,
    // which the counting phase always writes 0, fails the pattern phase.
    const Case cases[] = {
        {FpgaConfig::accelerated(4), FpgaRam::Page, 3, 0, 0x1, 1},
        {FpgaConfig::accelerated(4), FpgaRam::Third, 3, 0, 0x1, 2},
        {FpgaConfig::qs(2), FpgaRam::QsPage, 4000, 0, 0x1, 2},
        {FpgaConfig::accelerated(4), FpgaRam::Page, 0, 0x10, 0, 50},
        {FpgaConfig::accelerated(4), FpgaRam::Address, 15, 0x80000000, 0, 51},
        {FpgaConfig::accelerated(4), FpgaRam::Third, 0, 0x10, 0, 52},
        {FpgaConfig::qs(2), FpgaRam::QsPage, 0, 0x10, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        Rig rig(c.cfg);
        rig.fpga.stick_ram_bits(c.ram, c.word, c.low, c.high);
        NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
        char msg[64];
        std::snprintf(msg, sizeof msg, "Reset to solve: BRAM failed - code %d", c.code);
        expect_raise([&] { api->Initialize(&rig.host, true); }, ERR_ASSERT, msg);
        EXPECT_EQ(rig.host.live_allocations(), 0u);  // the pattern buffer went back
        EXPECT_EQ(rig.fpga.ram_word(c.ram, 1), 0u);  // the RAMs are left zeroed
    }
}

TEST(NandApiSetup, ErrorBitsPerSectorFeatures) {
    {
        Rig rig;  // no error-record RAM
        rig.host.set_feature("Error bits allowed per sector", 3);
        NANDHardwareAPI* api = NANDHardwareAPI::CreateObj();
        expect_raise([&] { api->Initialize(&rig.host, true); }, ERR_ALG_SETUP,
                     "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
        EXPECT_EQ(api->ErrBitsAllowedPerSectorGet(), 0);
        rig.host.clear_feature("Error bits allowed per sector");
        EXPECT_EQ(api->Initialize(&rig.host, true), 0);
        EXPECT_TRUE(console_has("Error Bits Checking for Sector Disabled\n"));
    }
    Rig rig(FpgaConfig::error_records(0));
    rig.host.set_feature("Error bits allowed per sector", 0x103);  // the low byte counts
    rig.host.set_feature("sector structure for error bits", 1);
    NANDHardwareAPI& api = rig.make();
    EXPECT_EQ(api.ErrBitsAllowedPerSectorGet(), 3);
    EXPECT_TRUE(console_has("ErrBitsAllowedPerSector = #3 \n"));
    EXPECT_TRUE(console_has("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n"));
    EXPECT_FALSE(console_has("continuous"));
}

TEST(NandApiSetup, StateMachineParametersAndDefaults) {
    Rig rig(FpgaConfig::accelerated(6, 0xF111));
    NANDHardwareAPI& api = rig.make();
    NAND_API_PARMS parms = {2112, 5, 8, 0, 1, 0};
    api.SM_InitNandParameters(&parms);
    EXPECT_EQ(rig.reg(FpgaReg::SmCount), 0x315u);
    EXPECT_EQ(rig.reg(FpgaReg::SmStartAddr), 0x840u);
    EXPECT_EQ(api.m_CompMask, 0xFFu);
    EXPECT_EQ(api.m_SecondBufOffset, 0x4000u);
    EXPECT_EQ(api.m_HalfPageOffset, 0x2400u);
    EXPECT_TRUE(console_has("NandAPI params: PageSize=2112\tNumAddrBytes=5\tTwoByteReadCmd=1\tWaitStates=0\n"));

    parms = {4224, 4, 16, 3, 0, 50};
    api.SM_InitNandParameters(&parms);
    EXPECT_EQ(rig.reg(FpgaReg::SmCount), 0x3404u);
    EXPECT_EQ(rig.reg(FpgaReg::SmStartAddr), 4224u);
    EXPECT_EQ(api.m_CompMask, 0xFFFFu);
    EXPECT_EQ(api.m_SecondBufOffset, 0x1000u);
    EXPECT_EQ(api.m_HalfPageOffset, 0x1200u);
    EXPECT_EQ(rig.reg(FpgaReg::SmBusyWait), 2400u);
    EXPECT_TRUE(console_has("*m_SM_BUSYWAIT_REG = #2400(clks at 48Mhz)\n"));

    parms.DataWidth = 12;
    expect_raise([&] { api.SM_InitNandParameters(&parms); }, ERR_ASSERT, "unsupported data width");
    parms.DataWidth = 8;
    rig.fpga.stick_bits(FpgaReg::SmCount, 0x4, 0);
    expect_raise([&] { api.SM_InitNandParameters(&parms); }, ERR_ASSERT, "SM_COUNT_REG verify fail");
    rig.fpga.clear_faults();
    rig.fpga.stick_bits(FpgaReg::SmStartAddr, 0, 0x10000);
    expect_raise([&] { api.SM_InitNandParameters(&parms); }, ERR_ASSERT, "m_SM_START_ADDR_REG verify fail");
    rig.fpga.clear_faults();

    // Defaults: the state-machine registers to zero, the external pins off.
    for (FpgaReg r : {FpgaReg::SwitchMask0, FpgaReg::SwitchMask1, FpgaReg::SwitchMask2, FpgaReg::StrobeCfg})
        rig.board.bus().write32(Fpga::address_of(r), 0x5A5A5A5A);
    rig.fpga.poke(FpgaReg::Mode, 0x4000);
    rig.fpga.poke(FpgaReg::SmCompQ, 0x3);
    api.SetFPGADefaults();
    for (FpgaReg r : {FpgaReg::SmCount, FpgaReg::SmStartAddr, FpgaReg::SwitchMask0, FpgaReg::SwitchMask1,
                      FpgaReg::SwitchMask2, FpgaReg::StrobeCfg, FpgaReg::SmControl, FpgaReg::SmCompQ})
        EXPECT_EQ(rig.reg(r), 0u);
    EXPECT_EQ(rig.reg(FpgaReg::Mode), 0u);

    struct Fault {
        FpgaReg reg;
        u32 high;
        const char* message;
    };
    const Fault faults[] = {
        {FpgaReg::SwitchMask2, 0x100, "SetFPGADefaults: Register reset fail"},
        {FpgaReg::SmControl, 0x1, "Clear: SM busy fail"},
        {FpgaReg::SmControl, 0x100000, "Clear: SM reset failed"},
        {FpgaReg::SmCompQ, 0x2, "Clear: Compare result reset failed"},
        {FpgaReg::BitErrStatus, 0x10, "Clear: BitError result reset failed"},
    };
    for (const Fault& f : faults) {
        rig.fpga.stick_bits(f.reg, 0, f.high);
        expect_raise([&] { api.SetFPGADefaults(); }, ERR_ASSERT, f.message);
        rig.fpga.clear_faults();
    }

    // Handing the hardware back: legacy mode and the adapter bit off, the
    // state machine reset, the wait states restored, the block released.
    api.InitPins(PIN_NAME_WP, PIN_NAME_WE, PIN_NAME_OE, PIN_NAME_ALE, PIN_NAME_CLE);
    api.SM_SetSwitchMask(2, 1);
    EXPECT_EQ(rig.reg(FpgaReg::NandMode) & 0x110, 0x110u);
    theLM_Phapi.SetFPGAAccessWS(9);
    rig.host.clear_records();
    api.DeleteObj();
    EXPECT_EQ(rig.reg(FpgaReg::NandMode) & 0x110, 0u);
    EXPECT_EQ(rig.reg(FpgaReg::SwitchMask1), 0u);
    EXPECT_EQ(rig.reg(FpgaReg::SmControl), 0u);
    EXPECT_EQ(rig.fpga.mass_storage().control() & 0xC0000000, 0u);
    EXPECT_EQ((rig.board.option_register(3) >> 4) & 0xF, rig.board.config().fpga_wait_states);
    EXPECT_TRUE(called(rig.host, "HWRestoreSet(0)"));
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
}

TEST(NandApiSetup, InitPinsOnADutSpecificAdapter) {
    Rig rig;
    NANDHardwareAPI& api = rig.make(true);
    rig.fpga.poke(FpgaReg::Index8, 0x800000C0);
    rig.fpga.poke(FpgaReg::Index9, 0xFF);
    rig.fpga.poke(FpgaReg::SocketCtrl, 0x3F);
    rig.host.clear_records();
    api.InitPins(PIN_NAME_WP, PIN_NAME_WE, PIN_NAME_OE, PIN_NAME_ALE, PIN_NAME_CLE);
    EXPECT_EQ(rig.reg(FpgaReg::Index8), 0x8000003Fu);
    EXPECT_EQ(rig.reg(FpgaReg::Index9), 0xFCu);
    EXPECT_EQ(rig.reg(FpgaReg::NandMode), 0x110u);  // legacy mode and the adapter bit
    EXPECT_EQ(rig.reg(FpgaReg::SocketCtrl), 0x0Fu);  // the latches left low
    EXPECT_EQ(api.m_CLEMask, 0x10u);
    EXPECT_EQ(api.m_ALEMask, 0x20u);
    EXPECT_EQ(api.m_SwitchMask1, 0xF0u);
    EXPECT_EQ(api.m_SwitchMask2, 0u);
    EXPECT_EQ(rig.host.calls(), std::vector<std::string>{"PinSetupBegin(16)"});  // no pin modes

    expect_raise([&] { api.InitPins(PIN_NAME_WP, PIN_NAME_WE, PIN_NAME_E(6), PIN_NAME_ALE, PIN_NAME_CLE); },
                 ERR_ASSERT, nullptr);
}

TEST(NandApiSetup, InitPinsWithStrobeCodes) {
    {
        Rig rig;
        NANDHardwareAPI& api = rig.make(false);
        rig.host.clear_records();
        api.InitPins(PIN_NAME_WP, PIN_NAME_E(6), PIN_NAME_E(5), PIN_NAME_ALE, PIN_NAME_CLE);
        EXPECT_EQ(api.m_ALEMask, 0x20u);
        EXPECT_EQ(api.m_CLEMask, 0x10u);
        EXPECT_EQ(api.m_SwitchMask2, 0x3u);
        EXPECT_EQ(rig.host.calls(), (std::vector<std::string>{"PinSetupBegin(16)", "PinModeSet(0xa5,1,0)",
                                                               "PinModeSet(0xa4,1,0)", "PinModeSet(0x8,1,1)",
                                                               "PinModeSet(0x6,4,1)", "PinModeSet(0x5,4,1)"}));
        struct Bad {
            u32 we, oe, ale, cle;
            const char* message;
        };
        const Bad bad[] = {
            {6, 0xA7, 0xA5, 0xA4, "unsupported setting for OE pin"},
            {0xA6, 9, 0xA5, 0xA4, "unsupported setting for WE pin"},
            {10, 9, 0xC0, 0xA4, "unsupported setting for ALE pin"},
            {10, 9, 0xA5, 0x9F, "unsupported setting for CLE pin"},
        };
        for (const Bad& b : bad)
            expect_raise([&] { api.InitPins(PIN_NAME_WP, PIN_NAME_E(b.we), PIN_NAME_E(b.oe), PIN_NAME_E(b.ale),
                                            PIN_NAME_E(b.cle)); },
                         ERR_NOT_SUPPORTED, b.message);
    }
    Rig rig(FpgaConfig::accelerated(3, 0xF110));
    NANDHardwareAPI& api = rig.make(false);
    rig.fpga.poke(FpgaReg::Index21, 0xFFFF00AA);
    api.InitPins(PIN_NAME_WP, PIN_NAME_E(186), PIN_NAME_E(187), PIN_NAME_E(190), PIN_NAME_E(189));
    EXPECT_EQ(api.m_ALEMask, 0x40000000u);
    EXPECT_EQ(api.m_CLEMask, 0x20000000u);
    EXPECT_EQ(api.m_SwitchMask1, 0x6C000000u);
    EXPECT_EQ(rig.reg(FpgaReg::StrobeCfg), 0x2C400000u);
    EXPECT_EQ(rig.reg(FpgaReg::Index21), 0xF90000AAu);  // the 16-bit view is the upper half
    EXPECT_EQ(rig.reg(FpgaReg::SocketCtrl), 0u);
    api.InitPins(PIN_NAME_WP, PIN_NAME_E(10), PIN_NAME_E(9), PIN_NAME_E(188), PIN_NAME_E(177));
    EXPECT_EQ(api.m_ALEMask, 0x10000000u);
    EXPECT_EQ(api.m_CLEMask, 0x00020000u);
    EXPECT_EQ(api.m_SwitchMask1, 0x10020000u);
    EXPECT_EQ(rig.reg(FpgaReg::StrobeCfg), 0x02000000u);
    api.InitPins(PIN_NAME_WP, PIN_NAME_E(10), PIN_NAME_E(9), PIN_NAME_E(178), PIN_NAME_E(177));
    EXPECT_EQ(api.m_ALEMask, 0x00040000u);
    expect_raise([&] { api.InitPins(PIN_NAME_WP, PIN_NAME_E(10), PIN_NAME_E(9), PIN_NAME_ALE, PIN_NAME_E(177)); },
                 ERR_NOT_SUPPORTED, "unsupported setting for ALE pin");
    expect_raise([&] { api.InitPins(PIN_NAME_WP, PIN_NAME_E(10), PIN_NAME_E(9), PIN_NAME_E(178), PIN_NAME_CLE); },
                 ERR_NOT_SUPPORTED, "unsupported setting for CLE pin");
}

TEST(NandApiSetup, WriteProtectPin) {
    Rig rig(FpgaConfig::standard(), 0xF, 0b0101);
    NANDHardwareAPI& api = rig.make(true);
    rig.fpga.poke(FpgaReg::SocketCtrl, 0xF);
    rig.host.clear_records();
    api.PinSet(PIN_NAME_WP, PIN_LOW);  // the active DUTs only
    EXPECT_EQ(rig.reg(FpgaReg::SocketCtrl), 0xAu);
    EXPECT_EQ(rig.dev(0).status() & 0x80, 0x80);  // DUT 0 works
    EXPECT_EQ(rig.dev(1).status() & 0x80, 0);     // DUT 1 stays protected
    api.PinSet(PIN_NAME_WP, PIN_HIGH);
    EXPECT_EQ(rig.reg(FpgaReg::SocketCtrl), 0xFu);
    expect_raise([&] { api.PinSet(PIN_NAME_WP, PIN_LEVEL_E(2)); }, ERR_ALG_SETUP, nullptr);
    api.PinSet(PIN_NAME_SE, PIN_LOW);
    EXPECT_EQ(rig.host.calls(), std::vector<std::string>{"PinSet(0xa9,0)"});

    EXPECT_EQ(api.Initialize(&rig.host, false), 0);  // another adapter: the host drives it
    api.PinSet(PIN_NAME_WP, PIN_LOW);
    EXPECT_EQ(rig.host.calls().back(), "PinSet(0x8,0)");
    EXPECT_EQ(rig.reg(FpgaReg::SocketCtrl), 0xFu);
}

TEST(NandApiSetup, ExternalPins) {
    {
        Rig rig(FpgaConfig::accelerated(5, 0xF111));
        NANDHardwareAPI& api = rig.make();
        EXPECT_TRUE(api.IsDUTSpecificCESupported());
        struct Case {
            u32 pin;
            u32 bits;
        };
        const Case cases[] = {{0xE1, 0x5}, {0xE2, 0x50}, {0xE3, 0x500}, {0xE4, 0x5000},
                              {4, 0x50000}, {8, 0x50000}, {26, 0x500000}};
        for (const Case& c : cases) {
            rig.fpga.poke(FpgaReg::ExtPin, 0x0F0F0F0F);
            api.ExtPinSet(PIN_NAME_E(c.pin), PIN_HIGH, 0xF5);  // one bit per DUT: the upper four are dropped
            EXPECT_EQ(rig.reg(FpgaReg::ExtPin), 0x0F0F0F0Fu | c.bits) << c.pin;
            api.ExtPinSet(PIN_NAME_E(c.pin), PIN_LOW, 0x5);
            EXPECT_EQ(rig.reg(FpgaReg::ExtPin), 0x0F0F0F0Fu & ~c.bits) << c.pin;
        }
        expect_raise([&] { api.ExtPinSet(PIN_NAME_E(0xE5), PIN_HIGH, 1); }, ERR_BAD_ARGUMENT, nullptr);
        expect_raise([&] { api.ExtPinSet(PIN_NAME_E(0xE1), PIN_LEVEL_E(3), 1); }, ERR_BAD_ARGUMENT, nullptr);

        rig.fpga.poke(FpgaReg::Mode, (1u << 3) | (1u << 5) | (1u << 2) | (1u << 15));
        api.ExtPinEnable(true);
        EXPECT_EQ(rig.reg(FpgaReg::ExtPin), 0x00FF0F0Fu);
        EXPECT_EQ(rig.reg(FpgaReg::Mode), 0xC02Cu);
        api.ExtPinEnable(false);
        EXPECT_EQ(rig.reg(FpgaReg::Mode), 0x802Cu);

        // Revision 5 has no busy-wait register.
        NAND_API_PARMS parms = {2112, 5, 8, 0, 1, 50};
        rig.fpga.poke(FpgaReg::SmBusyWait, 7);
        api.SM_InitNandParameters(&parms);
        EXPECT_EQ(rig.reg(FpgaReg::SmBusyWait), 7u);
        EXPECT_TRUE(console_has("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #50!!!!!\n"));
    }
    Rig rig;
    NANDHardwareAPI& api = rig.make();
    expect_raise([&] { api.ExtPinSet(PIN_NAME_E(0xE1), PIN_HIGH, 1); }, ERR_ASSERT,
                 "assert failed: IsDUTSpecificCESupported()==true");
    expect_raise([&] { api.ExtPinEnable(true); }, ERR_ASSERT, "assert failed: IsDUTSpecificCESupported()==true");
}

TEST(NandApiSetup, LatchBitOfAPin) {
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_ALE), 0x20u);
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_CLE), 0x10u);
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(0xA0)), 0x1u);
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(0xBF)), 0x80000000u);
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(0xC0)), 0u);
    EXPECT_EQ(GetAdxRegValue(PIN_NAME_E(0x9F)), 0u);
}

}  // namespace
