/*
 * Exercises the LM_Phapi singleton and its free-function forms against a simulated board. A test
 * usually builds a board and host, registers the host, makes calls, and then compares simulated
 * registers, the host's records or the console text. LM_Phapi keeps static state (host pointer,
 * initialised flag, aligned-buffer stack), so a test that needs a second first-time initialisation
 * calls ResetForTest before binding again. Whether a host is registered decides where errors and
 * log text go, which is why some tests deliberately never bind one. Refused calls are matched by
 * error code, line number, file name and message.
 */
#include "core_fixture.h"

#include "rtl.h"
#include "sim/kernel/kernel.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using coretest::BoardHost;
using coretest::expect_raise;
using coretest::raised;

// Indexes into the hw table of the board's address map; the register helpers and LM_Phapi reach
// the same registers through them.
constexpr u32 kModeIdx = 5, kDutIdx = 6, kOscIdx = 8, kVerIdx = 12, kFreqIdx = 21, kNandIdx = 26;

// Keeps the board in an optional so that a test chooses when, or whether, a host exists. LM_Phapi
// is given a pointer into bh, so bh has to stay in place while the registered host is used.
class Phapi : public coretest::CoreTest {
protected:
    // A board of the given configuration with its host registered.
    BoardHost& bind(sim::BoardConfig cfg = {}) {
        // Replaces a board left by an earlier bind in the same test; the new host must exist
        // before its address is registered.
        bh.emplace(cfg);
        theLM_Phapi.LMRegisterAPI(&bh->host);
        return *bh;
    }
    std::optional<BoardHost> bh;
};

// ---- initialisation and board type ----

struct BoardTypeCase {
    int board;
    u32 wait_states;
    // Zero means that registration must be refused because no chip select maps the FPGA.
    int expect_type;
};

class PhapiBoardType : public Phapi, public ::testing::WithParamInterface<BoardTypeCase> {};

// Covers both outcomes of board detection with one body. The board is built by hand rather than
// through bind(), because the registration itself may raise.
TEST_P(PhapiBoardType, FoundFromTheChipSelectThatMapsTheFpga) {
    const BoardTypeCase c = GetParam();
    sim::BoardConfig cfg;
    cfg.board_type = c.board;
    cfg.fpga_wait_states = c.wait_states;
    bh.emplace(cfg);
    if (c.expect_type == 0) {
        expect_raise([&] { theLM_Phapi.LMRegisterAPI(&bh->host); }, ERR_BOARD_TYPE, 240, "LM_Phapi",
                     "unable to determine Controller Board type");
        EXPECT_FALSE(LM_Phapi::m_initialized);
        // The unknown board was configured with 3 wait states, yet 8 is saved: without a
        // recognised chip select the configured value is not picked up.
        EXPECT_EQ(theLM_Phapi.SavedWaitStatesGet(), 8);
        // With no known board the wait states cannot be set either.
        expect_raise([&] { theLM_Phapi.SetFPGAAccessWS(2); }, ERR_BOARD_TYPE, 291, "LM_Phapi",
                     "unknown Controller Board type");
    } else {
        theLM_Phapi.LMRegisterAPI(&bh->host);
        EXPECT_TRUE(LM_Phapi::m_initialized);
        EXPECT_EQ(theLM_Phapi.SavedWaitStatesGet(), int(c.wait_states));
    }
    // Checked on both paths, so a refused registration must also leave the type at 0.
    EXPECT_EQ(theLM_Phapi.BoardTypeGet(), c.expect_type);
}

INSTANTIATE_TEST_SUITE_P(Boards, PhapiBoardType,
                         ::testing::Values(BoardTypeCase{1, 3, 1}, BoardTypeCase{2, 6, 2}, BoardTypeCase{0, 3, 0}));

TEST_F(Phapi, WaitStatesGoIntoTheFpgaChipSelectOnly) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        // Without the reset the second pass would still count as initialised and keep the
        // registers and wait states of the first board.
        LM_Phapi::ResetForTest();
        sim::BoardConfig cfg;
        cfg.board_type = type;
        cfg.fpga_wait_states = 3;
        cfg.or3_patch_bit = true;  // only board type 1 patches it
        BoardHost& b = bind(cfg);
        // Board type 1 has the FPGA on chip select 3 and type 2 has it on chip select 0; the
        // opposite one serves as the control that must not change.
        const int fpga_cs = type == 1 ? 3 : 0, other_cs = type == 1 ? 0 : 3;
        // Read after registration, so the comparison below isolates what SetFPGAAccessWS alone
        // changes.
        const u32 fpga_or = b.board.option_register(fpga_cs), other_or = b.board.option_register(other_cs);
        sim::console::clear();

        theLM_Phapi.SetFPGAAccessWS(9);
        const u32 patched = type == 1 ? 0x8000u : 0u;
        // The wait states occupy bits 4-7, so 9 becomes 0x90 there. On type 1 the patch also
        // clears 0x8000; all other bits must survive.
        EXPECT_EQ(b.board.option_register(fpga_cs), (fpga_or & ~0xF0u & ~patched) | 0x90u);
        EXPECT_EQ(b.board.option_register(other_cs), other_or);
        EXPECT_EQ(sim::console::text(),
                  type == 1 ? "LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n" : "");

        sim::console::clear();
        // The argument -1 is not a count: it selects the value saved at initialisation, here 3.
        theLM_Phapi.SetFPGAAccessWS(-1);  // restore what initialisation found
        EXPECT_EQ((b.board.option_register(fpga_cs) >> 4) & 0xF, 3u);
        EXPECT_EQ(sim::console::text(), "");  // patched once only
    }
}

TEST_F(Phapi, WaitStatesOutOfRangeAreRefused) {
    BoardHost& b = bind();
    const u32 or3 = b.board.option_register(3);
    // The field holds 0 to 15, so 16 is the first value too large. On the negative side -2 is the
    // first one refused, since -1 means restore.
    for (int ws : {16, -2, 1000}) {
        SCOPED_TRACE(ws);
        expect_raise([&] { theLM_Phapi.SetFPGAAccessWS(ws); }, ERR_BAD_ARGUMENT, 298, "LM_Phapi", nullptr);
    }
    EXPECT_EQ(b.board.option_register(3), or3);
}

// Shows that the host pointer follows each non-null registration while the register addresses stay
// those found at the first one.
TEST_F(Phapi, LaterRegistrationReplacesTheHostButKeepsTheRegisters) {
    BoardHost& b = bind();
    const u32 first_dut_ctrl = b.board.addresses().hw[kDutIdx];
    b.set_reg16(kDutIdx, 0x3000);
    // Points the map's DUT control entry at register 20. The old register holds 0x3000 and the new
    // one gets 0xC000, so the mask read later tells which address is in use: 0x3 for the old, 0xC
    // for the new.
    b.board.addresses().hw[kDutIdx] = b.board.addresses().hw[20];
    b.set_reg16(20, 0xC000);
    sim::Host second(b.board);
    theLM_Phapi.LMRegisterAPI(&second);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &second);
    EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), 0x3);
    // Registering null is ignored and leaves the previous host in place.
    theLM_Phapi.LMRegisterAPI(nullptr);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &second);
    b.board.addresses().hw[kDutIdx] = first_dut_ctrl;
}

TEST_F(Phapi, FreeFormsInitialiseOnFirstUse) {
    bh.emplace();
    bh->set_reg16(kDutIdx, 0x5000);
    // Sets the pointer directly instead of registering, so a host is available but initialisation
    // has not run; the first free function must trigger it.
    LM_Phapi::m_flashapi_p = &bh->host;
    EXPECT_FALSE(LM_Phapi::m_initialized);
    EXPECT_EQ(ActiveDUTMaskGet(), 0x5);
    EXPECT_TRUE(LM_Phapi::m_initialized);
    // The DUT mask 0101 read in reverse bit order is 1010.
    EXPECT_EQ(ActiveSocketMaskGet(), 0xA);
    EXPECT_EQ(GangSktBaseAddrGet(), hw::At<volatile u16>(bh->board.addresses().gang_port));
    EXPECT_EQ(SingleSktBaseAddrGet(), hw::At<volatile u16>(bh->board.addresses().single_port));
    bh->host.abort_after_polls(2);
    // With the abort set after two polls, the first check still returns 0 and the second returns
    // 1.
    EXPECT_EQ(SysEvtChk(), 0);
    EXPECT_EQ(SysEvtChk(), 1);
}

TEST_F(Phapi, InitCallbacksRunInOrderAtInitialisation) {
    // The callbacks are passed as lambdas without captures, so they can only reach objects with
    // static storage. The vector is cleared first because it outlives a run of the test.
    static std::vector<int> ran;
    static bool initialised_when_run;
    ran.clear();
    LM_Phapi::InitCallbackSet([] {
        ran.push_back(0);
        initialised_when_run = LM_Phapi::m_initialized;
    });
    LM_Phapi::InitCallbackSet(nullptr);  // kept in its place, skipped when run
    // Each callback pushes the current size of the vector, so its value is its position among
    // those that ran. The slots 2 to 9 push 1 to 8, because the null in slot 1 adds nothing; any
    // other order relative to the first would show.
    for (int i = 2; i < 10; ++i) LM_Phapi::InitCallbackSet([] { ran.push_back(int(ran.size())); });
    // Ten slots exist and the null used one of them, so this callback is rejected with a message
    // and its 99 must never appear.
    LM_Phapi::InitCallbackSet([] { ran.push_back(99); });  // the eleventh
    EXPECT_EQ(sim::console::text(), "LM_Phapi::InitCallbackSet: Max exceeded\n");
    sim::console::clear();
    bind();
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_TRUE(initialised_when_run);
    std::string expect;
    // A line is printed for each of the ten slots, the null one included, although only nine
    // callbacks add a value.
    for (int i = 0; i < 10; ++i) expect += "LM_Phapi: InitializeCallBack_" + std::to_string(i) + "\n";
    EXPECT_EQ(sim::console::text(), expect);
}

// ---- FPGA registers ----

TEST_F(Phapi, GangModeSetsTheActiveDutsAndLeavesTheLowBits) {
    BoardHost& b = bind();
    // All ones in the mode register make any bit cleared besides bit 9 visible.
    b.set_reg16(kModeIdx, 0xFFFF);
    b.set_reg16(kDutIdx, 0x0ABC);
    theLM_Phapi.SetGangSktMode(0xA);
    EXPECT_EQ(b.reg16(kModeIdx), 0xFDFF);  // bit 9 (single socket) cleared
    EXPECT_EQ(b.reg16(kDutIdx), 0xAABC);
    u16 dut = 0;
    // Gang mode has no single DUT selected for reading, so the query reports false.
    EXPECT_FALSE(theLM_Phapi.ActiveReadDUTGet(&dut));
    // A mask of 16 needs a fifth bit; it is refused before the DUT register is touched.
    expect_raise([] { theLM_Phapi.SetGangSktMode(16); }, ERR_BAD_ARGUMENT, 438, "LM_Phapi", nullptr);
    EXPECT_EQ(b.reg16(kDutIdx), 0xAABC);
}

TEST_F(Phapi, SocketMaskIsTheDutMaskReversed) {
    BoardHost& b = bind();
    // Bit 0 swaps with bit 3 and bit 1 with bit 2, so 0011 becomes 1100. Masks that are symmetric,
    // such as 0110, map to themselves.
    const std::pair<u16, u16> cases[] = {{0x1, 0x8}, {0x3, 0xC}, {0x2, 0x4}, {0x6, 0x6}, {0xF, 0xF}, {0x0, 0x0}};
    for (auto [duts, sockets] : cases) {
        // The low twelve bits are set to prove that they do not leak into the mask.
        b.set_reg16(kDutIdx, u16(duts << 12 | 0x0FFF));
        EXPECT_EQ(theLM_Phapi.ActiveDUTMaskGet(), duts);
        EXPECT_EQ(theLM_Phapi.ActiveSocketMaskGet(), sockets) << "DUT mask " << duts;
    }
}

TEST_F(Phapi, SingleSocketModeSelectsOneDutForReading) {
    BoardHost& b = bind();
    struct Case {
        u16 dut;
        u16 expect_ctrl;  // from 0xFFFF: bits 12-15 and 8-9 rewritten
    };
    // DUT n sets active bit 11+n and writes n-1 to bits 8-9. For DUT 3 from 0xFFFF, the top digit
    // becomes 4 and the next keeps bits 10-11 and takes 2, giving 0xE, hence 0x4EFF. DUT 0
    // activates none and leaves the select at 0.
    for (Case c : {Case{0, 0x0CFF}, Case{1, 0x1CFF}, Case{2, 0x2DFF}, Case{3, 0x4EFF}, Case{4, 0x8FFF}}) {
        SCOPED_TRACE(c.dut);
        b.set_reg16(kModeIdx, 0);
        b.set_reg16(kDutIdx, 0xFFFF);
        theLM_Phapi.SetSingleSktMode(c.dut);
        EXPECT_EQ(b.reg16(kModeIdx), 0x0200);
        EXPECT_EQ(b.reg16(kDutIdx), c.expect_ctrl);
        // With no DUT active there is no read DUT or socket to ask for.
        if (c.dut == 0) continue;
        u16 dut = 0, skt = 0;
        EXPECT_TRUE(theLM_Phapi.ActiveReadDUTGet(&dut));
        EXPECT_TRUE(theLM_Phapi.ActiveReadSocketGet(&skt));
        EXPECT_EQ(dut, c.dut);
        // Sockets are numbered the other way round from DUTs: DUT 1 sits in socket 4 and DUT 4 in
        // socket 1.
        EXPECT_EQ(skt, 5 - c.dut);
    }
    expect_raise([] { theLM_Phapi.SetSingleSktMode(5); }, ERR_BAD_ARGUMENT, 402, "LM_Phapi", nullptr);
}

TEST_F(Phapi, ControlBitsOfTheModeNandDutAndScopeRegisters) {
    BoardHost& b = bind();
    theLM_Phapi.EnableHWByteSwap(true);
    EXPECT_EQ(b.reg16(kDutIdx), 0x0800);
    // Address shift follows the byte swap: on with swap, off without.
    theLM_Phapi.EnableAddressShift(true);
    EXPECT_EQ(b.reg16(kNandIdx), 0x0002);
    theLM_Phapi.EnableAddressShift(false);
    EXPECT_EQ(b.reg16(kNandIdx), 0x0000);
    theLM_Phapi.EnableHWByteSwap(false);
    EXPECT_EQ(b.reg16(kDutIdx), 0x0000);
    // NAND bit 1 is set when the argument equals the current byte-swap state. With the swap off,
    // passing false therefore sets the bit, just as true did with the swap on.
    theLM_Phapi.EnableAddressShift(false);
    EXPECT_EQ(b.reg16(kNandIdx), 0x0002);

    // Starting from 0x0403, mode 1 ends with bit 10 set and bit 1 clear, mode 0 with the reverse,
    // and mode 2 with both clear. Bit 0 belongs to neither and stays.
    for (auto [mode, expect] : {std::pair{1, 0x0401}, {0, 0x0003}, {2, 0x0001}}) {
        b.set_reg16(kNandIdx, 0x0403);
        theLM_Phapi.Set32BitAddressShift(mode);
        EXPECT_EQ(b.reg16(kNandIdx), expect) << "mode " << mode;
    }
    b.set_reg16(kNandIdx, 0);
    theLM_Phapi.SetNandLegacyMode(true);
    EXPECT_EQ(b.reg16(kNandIdx), 0x0010);

    theLM_Phapi.SetGNGWSBit(true);
    EXPECT_EQ(b.reg16(kModeIdx), 0x0080);
    theLM_Phapi.SetGNGWSBit(false);
    EXPECT_EQ(b.reg16(kModeIdx), 0x0000);

    // The scope register is not in the index list used here; its address is the upper half of the
    // DUT control address with offset 0xC.
    const u32 scope = (b.board.addresses().hw[kDutIdx] & 0xFFFF0000u) | 0xC;
    theLM_Phapi.ScopePinSet(true);
    EXPECT_EQ(b.board.bus().read16(scope), 0x0080);
    ScopePinSet(false);
    EXPECT_EQ(b.board.bus().read16(scope), 0x0000);

    // The version is only the low half of the 32-bit register, so the 0x1234 must be dropped.
    b.set_reg32(kVerIdx, 0x1234F117);
    EXPECT_EQ(theLM_Phapi.FPGAVerGet(), 0xF117);
}

TEST_F(Phapi, OscillatorOnAndOff) {
    BoardHost& b = bind();
    b.set_reg32(kOscIdx, 0xFFFFFFFF);
    b.set_reg32(kFreqIdx, 0x12345678);
    // Switching on clears bit 31 of the oscillator register, puts 0x5A into bits 16-23 of the
    // frequency register (0x34 becomes 0x5A) and sets bit 12 of the mode register.
    theLM_Phapi.OSC_Control_A31(true, 0x5A);
    EXPECT_EQ(b.reg32(kOscIdx), 0x7FFFFFFFu);
    EXPECT_EQ(b.reg32(kFreqIdx), 0x125A5678u);
    EXPECT_EQ(b.reg16(kModeIdx), 0x1000);
    // Switching off undoes the two control bits but ignores the frequency argument: the 0x5A stays
    // instead of becoming 0.
    theLM_Phapi.OSC_Control_A31(false, 0);
    EXPECT_EQ(b.reg16(kModeIdx), 0x0000);
    EXPECT_EQ(b.reg32(kOscIdx), 0xFFFFFFFFu);
    EXPECT_EQ(b.reg32(kFreqIdx), 0x125A5678u);
}

// ---- failure records ----

TEST_F(Phapi, FailureRecordsPerDut) {
    bind();
    // Mask 0x05 has bits 0 and 2 set, so the even DUTs get the record and the odd ones stay empty.
    theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::PROGRAM, 0x05, 0x12345);
    theLM_Phapi.SocketFailStatusSet(AlgorithmTypes::ERASE, 0xF0, 7);  // names no DUT
    const AlgorithmTypes::DEV_OP_E expect_op[] = {AlgorithmTypes::PROGRAM, AlgorithmTypes::NO_DEV_OP,
                                                  AlgorithmTypes::PROGRAM, AlgorithmTypes::NO_DEV_OP};
    for (int i = 0; i < 4; ++i) {
        // Starts from values that no record holds, so the getter must write both outputs even for
        // a DUT without a failure.
        AlgorithmTypes::DEV_OP_E op = AlgorithmTypes::ID_CHECK;
        u64 addr = 99;
        theLM_Phapi.SocketFailStatusGet(i, op, addr);
        EXPECT_EQ(op, expect_op[i]) << "DUT " << i;
        EXPECT_EQ(addr, i % 2 ? 0u : 0x12345u) << "DUT " << i;
    }
    theLM_Phapi.SocketFailStatusClear();
    AlgorithmTypes::DEV_OP_E op;
    u64 addr;
    theLM_Phapi.SocketFailStatusGet(2, op, addr);
    EXPECT_EQ(op, AlgorithmTypes::NO_DEV_OP);
    EXPECT_EQ(addr, 0u);

    // The lower and upper bounds are separate assertions with their own line numbers and texts, so
    // both ends are tried.
    expect_raise([&] { theLM_Phapi.SocketFailStatusGet(-1, op, addr); }, ERR_ASSERT, 880, "LM_Phapi",
                 "assert failed: nDUT>=0");
    expect_raise([&] { theLM_Phapi.SocketFailStatusGet(4, op, addr); }, ERR_ASSERT, 881, "LM_Phapi",
                 "assert failed: nDUT<MAX_SOCKET_NUM");
}

// ---- aligned-buffer stack ----

TEST_F(Phapi, AlignedBufferHoldsFourteenBlocksInItsBytes) {
    bind();
    // 14336 bytes divided among 14 elements, so this block size exhausts the bytes and the element
    // count together.
    const u32 block = LM_Phapi::ALIGNED_BUF_SIZE / LM_Phapi::ALIGNED_BUF_MAX_ELEMENTS;  // 1024
    std::vector<unsigned char*> blocks;
    for (u32 i = 0; i < 14; ++i) {
        auto* p = static_cast<unsigned char*>(LM_Phapi::AlignedBufGet(block));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % LM_Phapi::ALIGNED_BUF_GRAIN, 0u);
        if (!blocks.empty()) {
            // Consecutive blocks touch, which shows that no bookkeeping is stored between them.
            EXPECT_EQ(p, blocks.back() + block);
        }
        std::memset(p, int(i), block);
        blocks.push_back(p);
    }
    // The last byte of each block is read only after all have been filled, so an overlap would
    // show as a later block's number.
    for (u32 i = 0; i < 14; ++i) EXPECT_EQ(blocks[i][block - 1], i);
    EXPECT_EQ(LM_Phapi::AlignedBufUsedGet(), LM_Phapi::ALIGNED_BUF_SIZE);
    expect_raise([] { LM_Phapi::AlignedBufGet(4); }, ERR_ALIGNED_BUF, 136, "LM_Phapi", "too many elements allocated");
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 14u);
}

TEST_F(Phapi, AlignedBufferRefusesWhatDoesNotFit) {
    bind();
    const u32 grain = LM_Phapi::ALIGNED_BUF_GRAIN;
    // Leaves exactly two grains free, so a request for three is one grain too many.
    ASSERT_NE(LM_Phapi::AlignedBufGet(LM_Phapi::ALIGNED_BUF_SIZE - 2 * grain), nullptr);
    expect_raise([] { LM_Phapi::AlignedBufGet(3 * LM_Phapi::ALIGNED_BUF_GRAIN); }, ERR_ALIGNED_BUF, 153, "LM_Phapi",
                 ("unable to alloc " + std::to_string(3 * grain) + " bytes").c_str());
    // A size of 0 counts as 1 and takes one grain.
    ASSERT_NE(LM_Phapi::AlignedBufGet(0), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufUsedGet(), LM_Phapi::ALIGNED_BUF_SIZE - grain);
    ASSERT_NE(LM_Phapi::AlignedBufGet(grain), nullptr);
    // The message says 1 byte because the size 0 is already replaced when the space check fails.
    expect_raise([] { LM_Phapi::AlignedBufGet(0); }, ERR_ALIGNED_BUF, 153, "LM_Phapi", "unable to alloc 1 bytes");
    // Empties the stack so that the huge request fails by its size alone, then registers a host
    // again so that the failure is raised.
    LM_Phapi::ResetForTest();
    bind();
    // Sizes near the top of the word do not wrap around.
    expect_raise([] { LM_Phapi::AlignedBufGet(0xFFFFFFFFu); }, ERR_ALIGNED_BUF, 153, "LM_Phapi",
                 "unable to alloc 4294967295 bytes");
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
}

TEST_F(Phapi, AlignedBufferFreePopsTheTopWhateverItIsGiven) {
    void* a = LM_Phapi::AlignedBufGet(16);
    void* b = LM_Phapi::AlignedBufGet(16);
    // Although a is passed, the top block b is released, so callers must free in the reverse order
    // of allocation.
    LM_Phapi::AlignedBufFree(a);
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 1u);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(16), b);  // b was the block released
    LM_Phapi::AlignedBufFree(nullptr);
    LM_Phapi::AlignedBufFree(nullptr);
    LM_Phapi::AlignedBufFree(nullptr);  // on an empty stack: stays empty
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
    // The empty stack hands out its lowest block again; the extra free above must not have moved
    // the top below the start.
    EXPECT_EQ(LM_Phapi::AlignedBufGet(16), a);
}

TEST_F(Phapi, AlignedBufferWithoutAHostReportsOnTheConsoleAndReturnsNull) {
    // Small blocks reach the limit of 14 elements while plenty of bytes remain.
    for (int i = 0; i < 14; ++i) ASSERT_NE(LM_Phapi::AlignedBufGet(8), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(8), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 14u);
    // Emptied so that the next failure comes from the size check and not from the element count.
    for (int i = 0; i < 14; ++i) LM_Phapi::AlignedBufFree(nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufGet(LM_Phapi::ALIGNED_BUF_SIZE + 1), nullptr);
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
    EXPECT_EQ(sim::console::text(), "Error at LM_Phapi line 136: too many elements allocated\n"
                                    "Error at LM_Phapi line 153: unable to alloc 14337 bytes\n");
}

// ---- errors ----

TEST_F(Phapi, RaisesGoToTheHostOrElseToTheConsole) {
    // Without a host ExceptionThrow prints and returns, so the next call is reached. A null
    // message drops the colon and text after the line number.
    LM_Phapi::ExceptionThrow(40, 7, "BadBlockMgr", nullptr);
    LM_Phapi::ExceptionThrow(553, 1472, "stdnand", "No enough memory");
    EXPECT_EQ(sim::console::text(), "Error at BadBlockMgr line 7\nError at stdnand line 1472: No enough memory\n");
    // ExcErrorMsg never returns: without a host it unwinds all the same.
    sim::console::clear();
    expect_raise([] { ExcErrorMsg(32, 12, "BBMgr_Skip", "assert failed: x"); }, 32, 12, "BBMgr_Skip",
                 "assert failed: x");
    EXPECT_EQ(sim::console::text(), "Error at BBMgr_Skip line 12: assert failed: x\n");

    bind();
    sim::console::clear();
    // With a host registered the same call does not return: the error arrives as the host's
    // exception and nothing is printed.
    expect_raise([] { LM_Phapi::ExceptionThrow(40, 7, "BadBlockMgr", nullptr); }, 40, 7, "BadBlockMgr", nullptr);
    expect_raise([] { ExcErrorMsg(553, 99, "BBMgr_X", "Image blks exceed device blks"); }, 553, 99, "BBMgr_X",
                 "Image blks exceed device blks");
    EXPECT_EQ(sim::console::text(), "");
}

// ---- event log and printing ----

TEST_F(Phapi, EventLogTextIsPostedLineByLine) {
    BoardHost& b = bind();
    struct Case {
        const char* text;
        std::vector<std::string> lines;
    };
    // A line feed ends a line, and the carriage returns and line feeds directly after it are
    // skipped, so no empty lines are posted. A carriage return ends a line only in text without a
    // line feed; otherwise it stays in the line.
    const Case cases[] = {
        {"a\n\r\nb", {"a", "b"}},      {"a\r\nb", {"a\r", "b"}}, {"\n\nx", {"x"}},
        {"a\rb", {"a", "b"}},          {"a\rb\nc", {"a\rb", "c"}}, {"one\n", {"one"}},
        {"", {}},                      {"\r\n\r\n", {"\r"}},  // the carriage return before a line feed stays
    };
    for (const Case& c : cases) {
        b.host.clear_records();
        Post2EvtLog(c.text);
        EXPECT_EQ(b.host.event_log(), c.lines) << testing::PrintToString(std::string(c.text));
    }
}

TEST_F(Phapi, LongLinesArePostedInPiecesOf85) {
    BoardHost& b = bind();
    std::string text;
    for (int i = 0; i < 200; ++i) text += char('a' + i % 26);
    // 200 characters split into 85, 85 and 30. The second line of 170 is exactly two pieces and
    // must not produce an empty third.
    Post2EvtLog((text + "\n" + text.substr(0, 170)).c_str());
    const std::vector<std::string> expect = {text.substr(0, 85),  text.substr(85, 85), text.substr(170),
                                             text.substr(0, 85), text.substr(85, 85)};
    EXPECT_EQ(b.host.event_log(), expect);
}

TEST_F(Phapi, PrintGoesToTheConsoleOrTheEventLog) {
    // The console gets the text unsplit, with its carriage return, and one line feed added.
    Post2EvtLog("no host\r\nyet");  // nothing to post to: the console keeps it
    EXPECT_EQ(sim::console::text(), "no host\r\nyet\n");
    sim::console::clear();
    EXPECT_EQ(fc_printf("n=%d\n", 5), 4);
    EXPECT_EQ(sim::console::text(), "n=5\n");

    sim::console::clear();
    const std::string long_text(2000, 'x');
    // The result is the number of characters kept, not the 2000 that the full text would need.
    EXPECT_EQ(fc_printf("%s", long_text.c_str()), 999);  // cut to the buffer
    EXPECT_EQ(sim::console::text(), long_text.substr(0, 999));

    bh.emplace();
    // Built without bind() so that the feature is already set when the host is registered.
    bh->host.set_feature("Debug Messages in Eventlog", 1);
    theLM_Phapi.LMRegisterAPI(&bh->host);
    sim::console::clear();
    // The count covers the formatted text with both line feeds: 10 + 1 + 4 + 1 = 16, although the
    // log entries carry none.
    EXPECT_EQ(fc_printf("Blk %d bad\nnext\n", 12), 16);
    EXPECT_EQ(bh->host.event_log(), (std::vector<std::string>{"Blk 12 bad", "next"}));
    EXPECT_EQ(sim::console::text(), "");
}

TEST_F(Phapi, PrintStaysOnTheConsoleWhenTheFeatureIsZero) {
    bh.emplace();
    // A feature that exists with value 0 must not redirect the output.
    bh->host.set_feature("Debug Messages in Eventlog", 0);
    theLM_Phapi.LMRegisterAPI(&bh->host);
    fc_printf("x\n");
    EXPECT_TRUE(bh->host.event_log().empty());
    EXPECT_EQ(sim::console::text(), "x\n");
}

// ---- clock ----

TEST_F(Phapi, ClockCountsMillisecondsAcrossWraps) {
    struct Step {
        u32 clock_us;
        u32 expect_ms;
    };
    // The microsecond clock is 32 bits wide, and a reading below the previous one counts as a wrap
    // worth 4294967 ms. After 0xFFFFFFFF, 1000 us gives 1 + 4294967; 500 after 2000 is the second
    // wrap. The steps depend on each other's order.
    const Step steps[] = {{5'000'000, 5000},        {0xFFFFFFFF, 4294967},        {1000, 1 + 4294967},
                          {2000, 2 + 4294967},      {500, 0 + 2 * 4294967u}};
    for (Step s : steps) {
        sim::kernel::set_clock_us(s.clock_us);
        EXPECT_EQ(LM_Phapi::ClockMS(), s.expect_ms) << s.clock_us;
    }
    // Lets the clock run again, since the fixed value is kernel state that would outlast this
    // test.
    sim::kernel::release_clock();
}

// ---- allocation records ----

TEST_F(Phapi, AllocationRecords) {
    // Only the addresses serve as record keys; nothing is allocated here.
    int x, y;
    const std::string long_name(150, 'f');
    AddMallocInfo(&x, 10, "a.cpp");
    AddMallocInfo(&y, 20, long_name.c_str());
    AddMallocInfo(&x, 30, "b.cpp");
    RemoveMallocInfo(&x);  // the first record of &x only
    RemoveMallocInfo(nullptr);
    DumpMallocInfo();
    char line_y[200], line_x[64];
    // The expected lines are built at run time because the addresses vary. The file name is cut to
    // the 99 characters that a record keeps.
    std::snprintf(line_y, sizeof line_y, "MALLOC: p=0x%" PRIXPTR ", %s line 20\n", reinterpret_cast<std::uintptr_t>(&y),
                  long_name.substr(0, 99).c_str());
    std::snprintf(line_x, sizeof line_x, "MALLOC: p=0x%" PRIXPTR ", b.cpp line 30\n",
                  reinterpret_cast<std::uintptr_t>(&x));
    EXPECT_EQ(sim::console::text(), std::string("DumpMallocInfo:\n") + line_y + line_x);
}

}  // namespace
