// The page state machine's transfers, driven through NANDHardwareAPI's
// state-machine helpers the way the algorithm drives them, and checked in
// the devices (contents and cycle traces), the engine's result registers and
// error records, and the virtual clock.
#include "engine_fixture.h"

#include <array>
#include <bit>
#include <vector>

namespace {

using enginetest::console_has;
using enginetest::Rig;
using sim::FpgaConfig;
using sim::FpgaRam;
using sim::FpgaReg;
using Geo = sim::NandGeometry;
using Trace = sim::NandDevice::TraceEntry;
using Bytes = std::vector<u8>;
using Blocks = std::array<u32, 4>;

const NAND_API_PARMS kParms8 = {2112, 5, 8, 0, 1, 0};
constexpr u64 kTProg = 200'000, kTRead = 25'000;  // the device model's typical times

Bytes pattern(u8 seed) {
    Bytes b(Geo::kPageBytes);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = u8(i * 13 + seed);
    return b;
}

// The address words of a page, as the algorithm builds them: two column
// cycles of 0, then three row bytes, DUT i's byte in bits 8i-8i+7.
std::array<u32, 5> address(const Blocks& blocks, u32 page) {
    std::array<u32, 5> w{};
    for (int i = 0; i < 4; ++i) {
        const u32 row = blocks[i] * Geo::kPagesPerBlock + page;
        for (int k = 2; k < 5; ++k) w[k] |= ((row >> (8 * (k - 2))) & 0xFF) << (8 * i);
    }
    return w;
}

// Expected cycle traces, merged the way the device merges data cycles; a
// ready wait is 0x70 and its last status read (see squashed).
struct Cycles {
    std::vector<Trace> t;
    Cycles& push(Trace::Kind k, u8 v) {
        const bool data = k == Trace::DIN || k == Trace::DOUT;
        if (data && !t.empty() && t.back().kind == k && t.back().value == v)
            ++t.back().count;
        else
            t.push_back({k, v});
        return *this;
    }
    Cycles& cmd(u8 c) { return push(Trace::CMD, c); }
    Cycles& addr(const Blocks& blocks, u32 page, int dut) {
        for (u32 w : address(blocks, page)) push(Trace::ADDR, u8(w >> (8 * dut)));
        return *this;
    }
    Cycles& data(Trace::Kind k, const Bytes& b) {
        for (u8 v : b) push(k, v);
        return *this;
    }
    Cycles& ready() { return cmd(0x70).push(Trace::DOUT, 0xC0); }
    Cycles& program(const Blocks& blocks, u32 page, int dut, const Bytes& d) {
        return cmd(0x80).addr(blocks, page, dut).data(Trace::DIN, d).cmd(0x10).ready();
    }
    Cycles& read(const Blocks& blocks, u32 page, int dut, const Bytes& d) {
        return cmd(0x00).addr(blocks, page, dut).cmd(0x30).ready().cmd(0x00).data(Trace::DOUT, d);
    }
};

// The trace with the status reads that follow each 0x70 reduced to the last.
std::vector<Trace> squashed(const std::vector<Trace>& trace) {
    std::vector<Trace> out;
    bool polling = false;
    for (const Trace& e : trace) {
        if (e.kind == Trace::CMD) polling = e.value == 0x70;
        if (polling && e.kind == Trace::DOUT && out.back().kind == Trace::DOUT)
            out.back() = {Trace::DOUT, e.value};
        else if (polling && e.kind == Trace::DOUT)
            out.push_back({Trace::DOUT, e.value});
        else
            out.push_back(e);
    }
    return out;
}

// The driver set up as the algorithm leaves it before a state-machine pass.
struct Sm {
    Rig rig;
    NANDHardwareAPI& api;

    explicit Sm(FpgaConfig cfg, u8 present = 0xF, u8 active = 0xF, const NAND_API_PARMS& parms = kParms8,
                u32 errBitsPerSector = 0)
        : rig(cfg, present, active), api(init(rig, parms, errBitsPerSector)) {}

    static NANDHardwareAPI& init(Rig& rig, const NAND_API_PARMS& parms, u32 errBitsPerSector) {
        if (errBitsPerSector) rig.host.set_feature("Error bits allowed per sector", errBitsPerSector);
        NANDHardwareAPI& api = rig.make(true);
        api.SetFPGADefaults();
        api.SM_InitNandParameters(&parms);
        api.InitPins(PIN_NAME_WP, PIN_NAME_WE, PIN_NAME_OE, PIN_NAME_ALE, PIN_NAME_CLE);
        api.PinSet(PIN_NAME_WP, PIN_LOW);
        api.SM_SetSwitchMask(2, 1);
        return api;
    }

    sim::NandDevice& dev(int i) { return rig.dev(i); }
    u64 now() { return rig.board.clock().now_ns(); }
    void load(bool second, const Blocks& blocks, u32 page, const Bytes& data) {
        api.SM_SetNandAddr(address(blocks, page).data(), second);
        api.CopyData2BRAM(data.data(), second, u32(data.size()));
    }
    u8 program(bool second, const Blocks& blocks, u32 page, const Bytes& data) {
        load(second, blocks, page, data);
        api.SM_DataWriteBuff8(u32(data.size()), second);
        return api.SM_ProgData_GetResult();
    }
    u16 compare(bool second, const Blocks& blocks, u32 page, const Bytes& data, bool crc = true) {
        load(second, blocks, page, data);
        api.SM_DataCompareBuff8(u32(data.size()), second, crc);
        return api.SM_VerData_GetResult();
    }
    // Polls the control register until the busy bit clears; its low byte then.
    u8 end_status() {
        u32 ctrl = 1;
        for (int i = 0; i < 1'000'000 && (ctrl & 1); ++i) ctrl = hw::Read32(api.m_SM_CTRL_REG);
        EXPECT_EQ(ctrl & 1, 0u) << "the transfer never ended";
        return u8(ctrl);
    }
    void set_pages(const Blocks& blocks, u32 page, const std::array<Bytes, 4>& data) {
        for (int i = 0; i < 4; ++i)
            if (rig.fpga.device(i)) dev(i).set_page(blocks[i], page, data[i]);
    }
};

TEST(SmTransfer, ProgramWritesThePageOnEveryActiveDutFromEitherHalf) {
    // The second page area: the third RAM, the page RAM's upper half (up to
    // revision 3), the QS page RAM at the half-page offset.
    for (FpgaConfig cfg : {FpgaConfig::accelerated(6, 0xF111), FpgaConfig::error_records(0),
                           FpgaConfig::qs_error_records(0)}) {
        SCOPED_TRACE(testing::Message() << std::hex << cfg.version << " rev " << int(cfg.revision));
        Sm sm(cfg, 0xF, 0b1011);
        sm.dev(0).set_trace(true);
        const Blocks blocks = {5, 6, 5, 7};
        const Bytes d0 = pattern(1), d1 = pattern(2);

        // As the algorithm pipelines pages: the next one goes into the other
        // half while this one is programmed.
        sm.load(false, blocks, 3, d0);
        sm.api.SM_DataWriteBuff8(Geo::kPageBytes, false);
        sm.load(true, blocks, 4, d1);
        EXPECT_EQ(sm.api.SM_ProgData_GetResult(), 0);
        sm.api.SM_DataWriteBuff8(Geo::kPageBytes, true);
        EXPECT_EQ(sm.api.SM_ProgData_GetResult(), 0);

        for (int i : {0, 1, 3}) {
            EXPECT_EQ(sm.dev(i).page(blocks[i], 3), d0) << "DUT " << i;
            EXPECT_EQ(sm.dev(i).page(blocks[i], 4), d1) << "DUT " << i;
        }
        EXPECT_EQ(sm.dev(2).stored_pages(), 0u);  // not active
        EXPECT_EQ(squashed(sm.dev(0).trace()), Cycles().program(blocks, 3, 0, d0).program(blocks, 4, 0, d1).t);
        EXPECT_EQ(sm.rig.reg(FpgaReg::SmControl) & 0x7FF, 0u);
    }
}

TEST(SmTransfer, CompareSetsCompQAndCountsTheDifferingBits) {
    struct Case {
        FpgaConfig cfg;
        u32 status;  // DUT 1: 6 bits, DUT 3: 17 bits
    };
    const Case cases[] = {
        {FpgaConfig::accelerated(6, 0xF111), 0x0000F060},  // nibbles, saturated
        {FpgaConfig::error_records(6), 0x11000600},        // bytes
        {FpgaConfig::qs_error_records(0), 0x11000600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.cfg.version);
        const bool records = c.cfg.version != 0xF111;
        Sm sm(c.cfg, 0xF, 0b1011, kParms8, records ? 2 : 0);
        sm.dev(0).set_trace(true);
        const Blocks blocks = {9, 9, 9, 9};
        const Bytes page = pattern(7);
        std::array<Bytes, 4> on_dev = {page, page, page, page};
        on_dev[1][10] ^= 0x01;
        on_dev[1][600] ^= 0x03;
        on_dev[1][2050] ^= 0x07;
        on_dev[2][0] ^= 0xFF;  // not active
        on_dev[3][600] ^= 0x10;
        on_dev[3][1000] ^= 0xFF;
        on_dev[3][2111] ^= 0xFF;
        sm.set_pages(blocks, 1, on_dev);

        for (bool second : {false, true}) {
            EXPECT_EQ(sm.compare(second, blocks, 1, page, second), 0b1010) << "half " << second;
            EXPECT_EQ(sm.rig.reg(FpgaReg::SmCompQ), 0b1010u);
            EXPECT_EQ(sm.api.GetBitErrStatus(nullptr, 2048), c.status);
        }
        EXPECT_EQ(squashed(sm.dev(0).trace()), Cycles().read(blocks, 1, 0, page).read(blocks, 1, 0, page).t);

        if (records) {
            // One record per differing byte: its position, and the bits of each DUT there.
            const u32 expected[] = {(10u << 16) | 0x0010, (600u << 16) | 0x1020, (1000u << 16) | 0x8000,
                                    (2050u << 16) | 0x0030, (2111u << 16) | 0x8000};
            for (u32 r = 0; r < std::size(expected); ++r)
                EXPECT_EQ(sm.rig.fpga.ram_word(FpgaRam::ErrorRecords, r), expected[r]) << "record " << r;
            // They carry what the per-sector allowance needs: 528-byte sectors.
            NANDHardwareAPI::SectorErrCounts perSector[NANDHardwareAPI::ERR_SECTORS_MAX] = {};
            sm.api.GetBitErrStatus(perSector, 2048);
            const u32 dut1[4] = {1, 2, 0, 3}, dut3[4] = {0, 9, 0, 8};
            for (int s = 0; s < 4; ++s) {
                EXPECT_EQ(perSector[s][1], dut1[s]) << "sector " << s;
                EXPECT_EQ(perSector[s][3], dut3[s]) << "sector " << s;
                EXPECT_EQ(perSector[s][0] + perSector[s][2], 0u) << "sector " << s;
            }
        }

        // The next transfer starts with clean results.
        EXPECT_EQ(sm.compare(false, blocks, 2, Bytes(Geo::kPageBytes, 0xFF)), 0);
        EXPECT_EQ(sm.rig.reg(FpgaReg::SmCompQ), 0u);
        EXPECT_EQ(sm.rig.reg(FpgaReg::BitErrStatus), 0u);
    }
}

TEST(SmTransfer, InterleavedVerifyReadsTheProgrammedPageBack) {
    Sm sm(FpgaConfig::error_records(6), 0xF, 0b0011);
    sm.dev(0).set_trace(true);
    const Blocks blocks = {4, 4, 4, 4};
    const Bytes data = pattern(3);
    Bytes stale(Geo::kPageBytes, 0xFF);
    stale[5] = 0x00;  // DUT 1's page was written before: programming cannot set bits again
    sm.dev(1).set_page(4, 0, stale);

    sm.api.SM_SetInterleavedVerify(true);
    EXPECT_EQ(sm.program(false, blocks, 0, data), 0);  // both programs pass
    EXPECT_EQ(sm.api.SM_VerData_GetResult(), 0b0010);  // DUT 1's read-back differs
    const u32 bits = u32(std::popcount(u32(data[5])));
    EXPECT_EQ(sm.rig.reg(FpgaReg::BitErrStatus), bits << 8);
    EXPECT_EQ(sm.rig.fpga.ram_word(FpgaRam::ErrorRecords, 0), (5u << 16) | (bits << 4));

    EXPECT_EQ(sm.dev(0).page(4, 0), data);
    Bytes dut1 = data;
    dut1[5] = 0x00;
    EXPECT_EQ(sm.dev(1).page(4, 0), dut1);
    EXPECT_EQ(squashed(sm.dev(0).trace()), Cycles().program(blocks, 0, 0, data).read(blocks, 0, 0, data).t);
}

TEST(SmTransfer, StuckBusyDutTimesOutAndNothingElse) {
    // DUT 2 never gets ready; DUT 3 is active with no device, DUT 1 inactive:
    // neither is ever named. In the compare DUT 0's page differs in 2 bits.
    for (bool program : {true, false}) {
        SCOPED_TRACE(program ? "program" : "compare");
        Sm sm(FpgaConfig::error_records(6), 0b0111, 0b1101);
        sm.dev(2).config().stuck_busy = true;
        const Blocks blocks = {3, 3, 3, 3};
        const Bytes data = pattern(5);
        Bytes differing = data;
        differing[100] ^= 0x81;
        if (!program) sm.set_pages(blocks, 0, {differing, data, data, data});

        sm.load(false, blocks, 0, data);
        const u64 t0 = sm.now();
        if (program)
            sm.api.SM_DataWriteBuff8(Geo::kPageBytes, false);
        else
            sm.api.SM_DataCompareBuff8(Geo::kPageBytes, false, true);
        EXPECT_EQ(sm.end_status(), 0x40);
        EXPECT_GE(sm.now() - t0, 1'000'000u);  // the engine's limit
        EXPECT_LT(sm.now() - t0, 1'200'000u);
        EXPECT_EQ(sm.rig.reg(FpgaReg::SmCompQ), program ? 0u : 0x1u);
        EXPECT_EQ(sm.rig.reg(FpgaReg::BitErrStatus), program ? 0u : 0x2u);

        if (program) {
            EXPECT_EQ(sm.api.SM_ProgData_GetResult(), 0x4);
            EXPECT_TRUE(console_has("ProgData_GetResult: DUT timeout, mask 0x4\n"));
            EXPECT_EQ(sm.dev(0).page(3, 0), data);
        } else {
            // DUT 0's differing page is reported beside DUT 2's time-out.
            EXPECT_EQ(sm.api.SM_VerData_GetResult(), 0x45);
            EXPECT_TRUE(console_has("VerData_GetResult: DUT timeout, mask 0x4\n"));
        }
        EXPECT_EQ(sm.rig.reg(FpgaReg::SmControl) & 0x7FF, 0u);  // the driver reset it
    }
}

TEST(SmTransfer, ProgramFailureSetsThatDutsFailureBit) {
    struct Case {
        const char* what;
        int dut;
    };
    for (const Case& c : {Case{"injected program failure", 1}, Case{"write protected", 3}}) {
        SCOPED_TRACE(c.what);
        Sm sm(FpgaConfig::accelerated(6, 0xF111));
        if (c.dut == 1)
            sm.dev(1).config().program_fail_pages.insert({8, 2});
        else
            hw::Write32(sm.api.m_SktCtrlReg_p, hw::Read32(sm.api.m_SktCtrlReg_p) | 0x8);
        const Blocks blocks = {8, 8, 8, 8};
        const Bytes data = pattern(9);

        sm.load(false, blocks, 2, data);
        sm.api.SM_DataWriteBuff8(Geo::kPageBytes, false);
        EXPECT_EQ(sm.end_status(), 0x10 << c.dut);
        EXPECT_EQ(sm.api.SM_ProgData_GetResult(), 1 << c.dut);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(sm.dev(i).page_erased(8, 2), i == c.dut) << "DUT " << i;
    }
}

TEST(SmTransfer, ResetStopsTheTransferAndClearsItsResults) {
    Sm sm(FpgaConfig::error_records(6));
    sm.dev(0).set_trace(true);
    const Blocks blocks = {2, 2, 2, 2};
    const Bytes data = pattern(4);
    EXPECT_EQ(sm.compare(false, blocks, 0, data), 0xF);  // erased pages: results to clear
    EXPECT_NE(sm.rig.reg(FpgaReg::BitErrStatus), 0u);

    sm.load(true, blocks, 1, data);
    sm.api.SM_DataWriteBuff8(Geo::kPageBytes, true);
    EXPECT_EQ(hw::Read32(sm.api.m_SM_CTRL_REG) & 0xFFF, 0x101u);  // running
    sm.api.SM_Clear();  // raises unless busy, SM_COMP_Q and the bit-error status are clear
    EXPECT_EQ(sm.rig.reg(FpgaReg::SmCompQ), 0u);
    EXPECT_EQ(sm.rig.reg(FpgaReg::BitErrStatus), 0u);

    // Stopped before the program confirm: nothing is written, nothing resumes.
    sm.rig.board.clock().advance(2'000'000);
    EXPECT_EQ(hw::Read32(sm.api.m_SM_CTRL_REG), 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(sm.dev(i).stored_pages(), 0u) << "DUT " << i;
    for (const Trace& e : sm.dev(0).trace()) EXPECT_FALSE(e.kind == Trace::CMD && e.value == 0x10);

    // A new transfer runs as usual.
    EXPECT_EQ(sm.program(true, blocks, 1, data), 0);
    EXPECT_EQ(sm.dev(3).page(2, 1), data);
}

TEST(SmTransfer, TransfersTakeTheBusAndDeviceTimes) {
    // 25 ns a cycle plus 21 ns a wait state; ready waits poll every
    // microsecond after the busy-wait delay. Program: 0x80, 5 address bytes,
    // the data, then 0x10, 0x70 and the wait. Compare: 0x00, 5 address bytes,
    // 0x30, 0x70, the wait, then 0x00 and the data.
    struct Case {
        const char* what;
        bool program;
        u32 waitStates, busyPollUs;
        u64 expected;
    };
    const u64 data = Geo::kPageBytes;
    const Case cases[] = {
        {"program", true, 0, 0, (6 + data) * 25 + kTProg},
        {"program after a 300 us busy-wait delay", true, 0, 300, (6 + data) * 25 + 2 * 25 + 300'000},
        {"compare", false, 0, 0, kTRead + (1 + data) * 25},
        {"compare with 2 wait states", false, 2, 0, kTRead + (1 + data) * 67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NAND_API_PARMS parms = kParms8;
        parms.WaitStates = c.waitStates;
        parms.BusyPollDelay = c.busyPollUs;
        Sm sm(FpgaConfig::accelerated(6, 0xF111), 0xF, 0xF, parms);
        const Blocks blocks = {1, 1, 1, 1};
        sm.load(false, blocks, 0, Bytes(Geo::kPageBytes, 0xFF));
        const u64 t0 = sm.now();
        if (c.program) {
            sm.api.SM_DataWriteBuff8(Geo::kPageBytes, false);
            EXPECT_EQ(sm.api.SM_ProgData_GetResult(), 0);
        } else {
            sm.api.SM_DataCompareBuff8(Geo::kPageBytes, false, false);
            EXPECT_EQ(sm.api.SM_VerData_GetResult(), 0);
        }
        const u64 elapsed = sm.now() - t0;
        EXPECT_GE(elapsed, c.expected);
        EXPECT_LT(elapsed, c.expected + 2'000);  // one poll interval and the CPU's accesses
    }
}

TEST(SmTransfer, QsTransfersTakeTheRingUnlessThePageRamIsSelected) {
    Sm sm(FpgaConfig::qs_error_records(0), 0xF, 0b0001);
    sim::MassStorage& ms = sm.rig.fpga.mass_storage();
    auto ring_byte = [](u32 a) { return u8(a * 7 + 3); };
    for (u32 w = 0; w < sim::MassStorage::kRingBytes / 4; ++w)
        ms.set_ring_word(w, u32(ring_byte(4 * w)) << 24 | u32(ring_byte(4 * w + 1)) << 16 |
                                u32(ring_byte(4 * w + 2)) << 8 | ring_byte(4 * w + 3));
    const Blocks blocks = {6, 6, 6, 6};
    Bytes expected(Geo::kPageBytes);
    for (u32 k = 0; k < expected.size(); ++k) expected[k] = ring_byte((0x4000 + k) % 0x4800);  // wraps

    sm.api.SM_SetSwitchMask(2, 0);
    sm.api.SM_SetNandAddr(address(blocks, 0).data(), false);
    sm.api.QS_StartOp(AlgorithmTypes::PROGRAM, Geo::kPageBytes, 0x4800 + 0x4000, false, true, false);
    EXPECT_EQ(sm.api.SM_ProgData_GetResult(), 0);
    EXPECT_EQ(sm.dev(0).page(6, 0), expected);

    sm.api.QS_StartOp(AlgorithmTypes::VERIFY, Geo::kPageBytes, 0x4000, true, true, false);
    EXPECT_EQ(sm.api.SM_VerData_GetResult(), 0);
    sm.api.QS_StartOp(AlgorithmTypes::VERIFY, Geo::kPageBytes, 0x4001, false, true, false);
    EXPECT_EQ(sm.api.SM_VerData_GetResult(), 0x1);
}

}  // namespace
