// NANDHardwareAPI's page state machine and mass-storage helpers against the
// model's registers and RAMs (the model's transfers come later: here the
// engine-driven status is set by the test).
#include "engine_fixture.h"

#include <algorithm>
#include <vector>

namespace {

using enginetest::console_has;
using enginetest::expect_raise;
using enginetest::Rig;
using sim::Fpga;
using sim::FpgaConfig;
using sim::FpgaRam;
using sim::FpgaReg;

constexpr u32 B = sim::kFpgaBase;
const NAND_API_PARMS kParms8 = {2112, 5, 8, 0, 1, 0};

u32 ms_reg(Rig& rig, u32 offset) { return rig.fpga.mass_storage().reg(offset); }

TEST(NandApiStateMachine, BuffersAndTransferSetUp) {
    Rig rig(FpgaConfig::accelerated(6, 0xF111));
    NANDHardwareAPI& api = rig.make();
    api.InitPins(PIN_NAME_WP, PIN_NAME_WE, PIN_NAME_OE, PIN_NAME_ALE, PIN_NAME_CLE);
    api.SM_InitNandParameters(&kParms8);

    const u32 addr[5] = {0, 0, 0xC3438343, 0x01010101, 0};
    api.SM_SetNandAddr(addr, false);
    api.SM_SetNandAddr(addr, true);
    for (u32 k = 0; k < 5; ++k) {
        EXPECT_EQ(rig.fpga.ram_word(FpgaRam::Address, k), addr[k]);
        EXPECT_EQ(rig.fpga.ram_word(FpgaRam::Address, 8 + k), addr[k]);
    }

    // Bytes in address order; the last word made up with erased bytes.
    const u8 bytes[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    volatile u32* end = api.CopyData2BRAM(bytes, false, 6);
    EXPECT_EQ(rig.fpga.ram_word(FpgaRam::Page, 0), 0x11223344u);
    EXPECT_EQ(rig.fpga.ram_word(FpgaRam::Page, 1), 0x5566FFFFu);
    EXPECT_EQ(hw::Addr(end), B + Fpga::kPageRam + 8);
    api.CopyData2BRAM(bytes, true, 4);  // revision 4 and up: the third RAM
    EXPECT_EQ(rig.fpga.ram_word(FpgaRam::Third, 0), 0x11223344u);

    rig.fpga.poke(FpgaReg::SmOffset, 0x77);
    api.SM_DataWriteBuff8(2112, false);
    EXPECT_EQ(rig.reg(FpgaReg::SmStartAddr), 0x840u);
    EXPECT_EQ(rig.reg(FpgaReg::SmControl), 0x100u);
    api.SM_Clear();
    api.SM_DataWriteBuff8(2112, true);  // the 0x4000 offset does not fit bits 16-28
    EXPECT_EQ(rig.reg(FpgaReg::SmStartAddr), 0x20000840u);
    EXPECT_EQ(rig.reg(FpgaReg::SmOffset), 0x77u);  // a QS FPGA's register only
    api.SM_Clear();
    EXPECT_EQ(api.SM_DataCompareBuff8(100, false, true), 0);
    EXPECT_EQ(rig.reg(FpgaReg::SmControl), 0x200u);
    api.SM_Clear();
    api.SM_DataCompareBuff8(100, false, false);
    EXPECT_EQ(rig.reg(FpgaReg::SmControl), 0x400u);
    api.SM_Clear();

    api.SM_SetSwitchMask(2, 1);
    EXPECT_EQ(rig.reg(FpgaReg::SwitchMask0), 0xFFu);
    EXPECT_EQ(rig.reg(FpgaReg::SwitchMask1), 0xF0u);
    EXPECT_EQ(rig.reg(FpgaReg::SwitchMask2), 0u);
    EXPECT_EQ(rig.reg(FpgaReg::SmControl), 0x20000u);
    EXPECT_EQ(rig.fpga.mass_storage().control() & 0xC0000000, 0x80000000u);
    api.SM_ResetSwitchMask();
    EXPECT_EQ(rig.reg(FpgaReg::SwitchMask0), 0u);
    EXPECT_EQ(rig.reg(FpgaReg::SmControl), 0u);
    EXPECT_EQ(rig.fpga.mass_storage().control(), 0u);
    expect_raise([&] { api.QS_SetBRAM_Mux(1); }, ERR_ASSERT, "assert failed: false");
    expect_raise([&] { api.QS_DataInputSel(2); }, ERR_ASSERT, "assert failed: false");

    api.SM_SetInterleavedVerify(true);
    EXPECT_EQ(rig.reg(FpgaReg::SmCount), 0x335u);
    api.SM_SetInterleavedVerify(false);
    EXPECT_EQ(rig.reg(FpgaReg::SmCount), 0x315u);
}

TEST(NandApiStateMachine, ResultsAndBitErrorRecords) {
    Rig rig(FpgaConfig::error_records(0), 0xF, 0b0101);
    rig.host.set_feature("Error bits allowed per sector", 2);
    NANDHardwareAPI& api = rig.make();
    api.SM_InitNandParameters(&kParms8);

    // Up to revision 3 the second page area is the page RAM's upper half.
    const u8 bytes[4] = {1, 2, 3, 4};
    api.CopyData2BRAM(bytes, true, 4);
    EXPECT_EQ(rig.fpga.ram_word(FpgaRam::Page, 1024), 0x01020304u);
    api.SM_DataWriteBuff8(2112, true);
    EXPECT_EQ(rig.reg(FpgaReg::SmStartAddr), 0x30000840u);
    api.SM_Clear();

    // Time-outs give the active DUTs only: DUTs 0 and 2 timed out.
    rig.fpga.poke(FpgaReg::SmControl, 0x50);
    EXPECT_EQ(api.SM_ProgData_GetResult(), 0x05);
    EXPECT_TRUE(console_has("ProgData_GetResult: DUT timeout, mask 0x5\n"));
    EXPECT_EQ(rig.reg(FpgaReg::SmControl), 0u);  // reset after a time-out
    rig.set_active(0b0001);
    rig.fpga.poke(FpgaReg::SmControl, 0x50);
    EXPECT_EQ(api.SM_VerData_GetResult(), 0x11);  // bit i + 4 keeps DUT i's time-out apart
    rig.set_active(0b0101);
    rig.fpga.poke(FpgaReg::SmControl, 0x01);
    EXPECT_EQ(api.SM_ProgData_GetResult(), 0x05);
    EXPECT_TRUE(console_has("ProgData_GetResult: SM timeout\n"));
    rig.fpga.poke(FpgaReg::SmControl, 0x02);
    EXPECT_EQ(api.SM_VerData_GetResult(), 0x55);
    EXPECT_TRUE(console_has("VerData_GetResult: unexpected failure \n"));

    // Compare failures come from SM_COMP_Q.
    rig.fpga.poke(FpgaReg::SmCompQ, 0x4);
    EXPECT_EQ(api.SM_VerData_GetResult(), 0x4);
    rig.fpga.poke(FpgaReg::SmCompQ, 0x8);  // DUT 3 is not active
    EXPECT_EQ(api.SM_VerData_GetResult(), 0);
    rig.fpga.poke(FpgaReg::SmCompQ, 0x104);
    expect_raise([&] { api.SM_VerData_GetResult(); }, ERR_ASSERT, "VerData_GetResult: invalid SM_COMP_Q_REG");
    EXPECT_TRUE(console_has("VerData_GetResult: SM_COMP_Q_REG return 0x104\n"));
    rig.fpga.poke(FpgaReg::SmCompQ, 0);

    // Error records: DUT 0 has 3 bit errors, DUT 2 one, DUT 3 (inactive) five.
    NANDHardwareAPI::SectorErrCounts perSector[NANDHardwareAPI::ERR_SECTORS_MAX] = {};
    rig.fpga.poke(FpgaReg::BitErrStatus, 0x05010003);
    rig.fpga.set_ram_word(FpgaRam::ErrorRecords, 0, (100u << 16) | 0x0002);   // sector 0: DUT 0 x2
    rig.fpga.set_ram_word(FpgaRam::ErrorRecords, 1, (600u << 16) | 0x5101);   // sector 1: DUT 0, DUT 2, DUT 3
    rig.fpga.set_ram_word(FpgaRam::ErrorRecords, 2, (2000u << 16) | 0x0001);  // beyond the sum: not read
    sim::console::clear();
    EXPECT_EQ(api.GetBitErrStatus(perSector, 2048), 0x05010003u);
    EXPECT_EQ(perSector[0][0], 2u);
    EXPECT_EQ(perSector[1][0], 1u);
    EXPECT_EQ(perSector[1][2], 1u);
    EXPECT_EQ(perSector[1][3], 0u);
    EXPECT_EQ(perSector[3][0], 0u);
    EXPECT_EQ(sim::console::text(), "dwErrBRegValue = 0x5010003\nErrBRecord = 0x640002\nErrBRecord = 0x2585101\n");

    // Structure 1: sector k is main bytes 512k.. and spare bytes 16k..;
    // records beyond the table are not counted.
    api.m_SectorStructure = 1;
    std::fill(&perSector[0][0], &perSector[0][0] + sizeof perSector / sizeof(u32), 0u);
    rig.fpga.poke(FpgaReg::BitErrStatus, 0x00000004);
    rig.fpga.set_ram_word(FpgaRam::ErrorRecords, 0, ((2048u + 20) << 16) | 0x0001);
    rig.fpga.set_ram_word(FpgaRam::ErrorRecords, 1, (1000u << 16) | 0x0001);
    rig.fpga.set_ram_word(FpgaRam::ErrorRecords, 2, (0xFFFFu << 16) | 0x0001);
    rig.fpga.set_ram_word(FpgaRam::ErrorRecords, 3, ((2048u + 63) << 16) | 0x0001);
    api.GetBitErrStatus(perSector, 2048);
    EXPECT_EQ(perSector[1][0], 2u);
    EXPECT_EQ(perSector[3][0], 1u);

    // At most 255 records are read.
    for (u32 r = 0; r < 300; ++r) rig.fpga.set_ram_word(FpgaRam::ErrorRecords, r, 0);
    sim::console::clear();
    api.GetBitErrStatus(perSector, 2048);
    const std::string text = sim::console::text();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 256);
    // Without a table nothing is walked.
    sim::console::clear();
    EXPECT_EQ(api.GetBitErrStatus(nullptr, 2048), 4u);
    EXPECT_EQ(sim::console::text(), "");
}

TEST(NandApiStateMachine, MassStorageEngine) {
    Rig rig(FpgaConfig::qs_error_records(0));
    NANDHardwareAPI& api = rig.make();
    api.SM_InitNandParameters(&kParms8);
    sim::MassStorage& ms = rig.fpga.mass_storage();

    // QS layout: the second page area is the upper half of the page RAM.
    const u8 bytes[4] = {9, 8, 7, 6};
    api.CopyData2BRAM(bytes, true, 4);
    EXPECT_EQ(rig.fpga.ram_word(FpgaRam::QsPage, 0x2400 / 4), 0x09080706u);
    api.SM_DataWriteBuff8(2112, true);
    EXPECT_EQ(rig.reg(FpgaReg::SmOffset), 0x2400u);
    api.SM_Clear();
    api.SM_DataWriteBuff8(2112, false);
    EXPECT_EQ(rig.reg(FpgaReg::SmOffset), 0u);
    api.SM_Clear();

    // Reading the ring wraps at its end.
    ms.set_ring_word(0x47FC / 4, 0x11223344);
    ms.set_ring_word(0, 0x55667788);
    u8 out[8] = {};
    api.QS_CopyBRAMBuffer(out, 8, 0x4800 + 0x47FC, true);
    const u8 expected[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_TRUE(std::equal(out, out + 8, expected));
    EXPECT_EQ(ms_reg(rig, 0x228), 8u);
    EXPECT_EQ(ms_reg(rig, 0x240), 8u);
    expect_raise([&] { api.QS_CopyBRAMBuffer(out, 6, 0, false); }, ERR_ASSERT, "assert failed: (nBytes%4)==0");
    expect_raise([&] { api.QS_CopyBRAMBuffer(out, 4, 2, false); }, ERR_ASSERT, "assert failed: (byte_addr%4)==0");

    // Starting an operation from the ring.
    struct Op {
        AlgorithmTypes::DEV_OP_E op;
        bool crc;
        u32 startBit;
    };
    for (const Op& o : {Op{AlgorithmTypes::PROGRAM, false, 0x100}, Op{AlgorithmTypes::VERIFY, false, 0x400},
                        Op{AlgorithmTypes::BLANK_CHECK, true, 0x200}}) {
        api.QS_StartOp(o.op, 2112, 0x4800 + 100, o.crc, true, true);
        EXPECT_EQ(rig.reg(FpgaReg::SmControl), o.startBit);
        EXPECT_EQ(rig.reg(FpgaReg::SmStartAddr), 0x20000840u);
        EXPECT_EQ(rig.reg(FpgaReg::SmOffset), 100u);
        EXPECT_EQ(ms_reg(rig, 0x228), 2112u);
        api.SM_Clear();
    }
    NAND_API_PARMS parms16 = kParms8;
    parms16.DataWidth = 16;
    api.SM_InitNandParameters(&parms16);
    api.QS_StartOp(AlgorithmTypes::PROGRAM, 1056, 100, false, true, false);
    EXPECT_EQ(ms_reg(rig, 0x240), 2112u);  // doubled
    EXPECT_EQ(rig.reg(FpgaReg::SmOffset), 50u);  // halved
    api.SM_Clear();
    rig.fpga.poke(FpgaReg::SmControl, 0x01);  // still busy
    expect_raise([&] { api.QS_StartOp(AlgorithmTypes::PROGRAM, 1056, 0, false, false, false); }, ERR_ASSERT,
                 "QS_StartOp: SM is busy!");
    rig.fpga.poke(FpgaReg::SmControl, 0);

    // The ring address register, and the engine's busy and error flags.
    api.QS_MassStorageSetBRAMAddr(0x1000);
    EXPECT_EQ(rig.reg(FpgaReg::MsRamAddr), 0x2000u);
    rig.fpga.stick_bits(FpgaReg::MsRamAddr, 0, 0x3);  // the low three bits do not count
    api.QS_MassStorageSetBRAMAddr(0x1000);
    rig.fpga.stick_bits(FpgaReg::MsRamAddr, 0, 0x8);
    expect_raise([&] { api.QS_MassStorageSetBRAMAddr(0x1000); }, ERR_ALG_SETUP, "i=000\n");
    rig.fpga.clear_faults();
    api.SD_MassStorageWaitDone();
    for (u32 err : {0x800u, 0x1000u, 0x2000u}) {
        ms.force_status(err);
        expect_raise([&] { api.SD_MassStorageWaitDone(); }, ERR_ALG_SETUP, nullptr);
    }
    ms.force_status(0x400);
    expect_raise([&] { api.QS_MassStorageSetBRAMAddr(0x1000); }, ERR_ALG_SETUP, "SM_BUSY\n");
    expect_raise([&] { api.SD_MassStorageLoad(2); }, ERR_ALG_SETUP, nullptr);
    expect_raise([&] { api.SD_MassStorageWaitDone(); }, ERR_ALG_SETUP, nullptr);  // never done
    ms.force_status(0);

    // Loads, pages, buffers and wrap mode.
    api.SD_MassStorageLoad(true);
    EXPECT_EQ(ms.control() & 0x24000, 0x24000u);
    EXPECT_EQ(api.QS_MassStorageGetCurrentBRAMBuffer(), 1);
    api.SD_MassStorageLoad(false);
    EXPECT_EQ(api.QS_MassStorageGetCurrentBRAMBuffer(), 0);
    api.SD_MassStorageLoad(3);
    EXPECT_EQ(ms.control() & 0x3F000000, 2u << 24);
    api.QS_MassStorageSetAddrWrapMode(true);
    EXPECT_EQ(ms.control() & 0x800000, 0x800000u);
    api.SM_SetSwitchMask(2, 1);
    api.QS_Reset();
    EXPECT_EQ(ms.control() & 0xFF800000, 15u << 24);  // 16 pages, wrap off, multiplexer reset
    EXPECT_EQ(rig.reg(FpgaReg::SwitchMask0), 0u);
    EXPECT_TRUE(api.IsQSSupported());
}

}  // namespace
