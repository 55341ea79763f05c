// The FPGA NAND engine model on a bare bus, driven the way the module's
// register accesses drive it.
#include "sim/fpga/fpga.h"

#include <gtest/gtest.h>

namespace {

using sim::Fpga;
using sim::FpgaConfig;
using sim::FpgaRam;
using sim::FpgaReg;
using Trace = sim::NandDevice::TraceEntry;

constexpr u32 B = sim::kFpgaBase;

// Wires a clock, a bus and the engine together without a host or driver. The clock is declared
// before the engine because members are built in declaration order and the engine's constructor
// takes it.
struct Bench {
    sim::VirtualClock clock;
    sim::Bus bus;
    Fpga fpga;
    explicit Bench(FpgaConfig cfg = {}) : fpga(clock, cfg) {
        // Each bus access advances the clock by 60 ns, the figure the polling test relies on.
        bus.set_clock(&clock, 60);
        fpga.attach(bus);
    }
    u32 at(FpgaReg r) const { return Fpga::address_of(r); }
    void w16(FpgaReg r, u16 v) { bus.write16(at(r), v); }
    void w32(FpgaReg r, u32 v) { bus.write32(at(r), v); }
    u16 r16(FpgaReg r) { return bus.read16(at(r)); }
    u32 r32(FpgaReg r) { return bus.read32(at(r)); }
    // Writes the whole register, so the read-DUT select in bits 8-9 goes back to 0 as well.
    void active(u8 duts) { w16(FpgaReg::DutCtrl, u16(duts << 12)); }
    sim::NandDevice& dev(int i) { return *fpga.device(i); }
    // Inserts a device before switching its trace on, so that a test can compare the exact cycles
    // it received.
    void traced(std::initializer_list<int> duts) {
        for (int i : duts) {
            fpga.insert(i);
            dev(i).set_trace(true);
        }
    }
};

TEST(FpgaModel, GangWritesAreCyclesOnTheActiveDutsByLatch) {
    Bench b;
    b.traced({0, 1, 2});
    // Mask 0101 activates DUTs 0 and 2; DUT 1 is present but must see nothing.
    b.active(0b0101);
    b.w32(FpgaReg::SocketCtrl, 0x10);  // CLE
    b.w16(FpgaReg::GangPort, 0x1290);  // the NAND gets the low byte
    b.w32(FpgaReg::SocketCtrl, 0x20);  // ALE
    b.w16(FpgaReg::GangPort, 0x00);
    // The latch level holds until it is rewritten, so it must be dropped before a port write
    // counts as data.
    b.w32(FpgaReg::SocketCtrl, 0);
    b.w16(FpgaReg::GangPort, 0xA5);  // data in

    const std::vector<Trace> expected = {{Trace::CMD, 0x90}, {Trace::ADDR, 0x00}, {Trace::DIN, 0xA5}};
    EXPECT_EQ(b.dev(0).trace(), expected);
    EXPECT_EQ(b.dev(2).trace(), expected);
    EXPECT_TRUE(b.dev(1).trace().empty());  // not active

    // The accelerated strobe codes' latch bits act the same way.
    b.dev(0).clear_trace();
    // Bit 29 acts as the command latch and bit 30 as the address latch.
    b.w32(FpgaReg::SocketCtrl, 0x20000000);
    b.w16(FpgaReg::GangPort, 0x70);
    b.w32(FpgaReg::SocketCtrl, 0x40000000);
    b.w16(FpgaReg::GangPort, 0x01);
    EXPECT_EQ(b.dev(0).trace(), (std::vector<Trace>{{Trace::CMD, 0x70}, {Trace::ADDR, 0x01}}));

    // Command and address latch together describe no valid cycle, so the model faults instead of
    // picking one.
    b.w32(FpgaReg::SocketCtrl, 0x30);
    EXPECT_THROW(b.w16(FpgaReg::GangPort, 0), sim::BusFault);
}

TEST(FpgaModel, OverrideGivesEachDutItsOwnRegisterAndPrechargeDrivesNoCycle) {
    Bench b;
    b.traced({0, 1, 2, 3});
    b.active(0xF);
    // Relies on the four per-DUT registers having consecutive enumerator values.
    for (int i = 0; i < 4; ++i) b.w16(FpgaReg(int(FpgaReg::DutAddr0) + i), u16(0x10 + i));
    b.w16(FpgaReg::AddrOverride, 0xFFFF);
    b.w32(FpgaReg::SocketCtrl, 0x20);
    // The value written is replaced while the override is on: DUT i receives 0x10 + i instead of
    // 0.
    b.w16(FpgaReg::GangPort, 0);
    b.w16(FpgaReg::AddrOverride, 0x7FFF);  // any other value: off
    b.w16(FpgaReg::GangPort, 0x44);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.dev(i).trace(), (std::vector<Trace>{{Trace::ADDR, u8(0x10 + i)}, {Trace::ADDR, 0x44}})) << i;

    b.w32(FpgaReg::SocketCtrl, 0);
    // With this bit set a port write only charges the data lines: it is counted and its value
    // held, but the devices see no strobe.
    b.w32(FpgaReg::Index8, Fpga::kPrechargeBit);
    b.w16(FpgaReg::GangPort, 0x0000);
    b.w32(FpgaReg::Index8, 0);
    // The two entries are the address cycles from above.
    EXPECT_EQ(b.dev(0).trace().size(), 2u);  // no data cycle
    EXPECT_EQ(b.fpga.precharges(), 1u);
    EXPECT_EQ(b.fpga.bus_hold(3), 0x0000);
}

TEST(FpgaModel, GangReadComparesEveryActiveDutAndLatchesItsWord) {
    Bench b;
    b.traced({0, 1, 2});
    b.active(0b0111);
    // Read ID on DUTs 0-2; DUT 1 reports another maker.
    b.dev(1).config().maker_id = 0x98;
    b.w32(FpgaReg::SocketCtrl, 0x10);
    b.w16(FpgaReg::GangPort, 0x90);
    b.w32(FpgaReg::SocketCtrl, 0x20);
    b.w16(FpgaReg::GangPort, 0x00);
    b.w32(FpgaReg::SocketCtrl, 0);
    b.w16(FpgaReg::CompareData, 0x2C);
    // A set mask bit is left out of the comparison, so only the low byte counts.
    b.w16(FpgaReg::CompareMask, 0xFF00);
    b.w16(FpgaReg::ReadBack3, 0x1234);  // read-only
    // The port returns one bit per DUT that differs, not the data; the data is fetched from the
    // read-back registers.
    EXPECT_EQ(b.r16(FpgaReg::GangPort), 0b0010);
    EXPECT_EQ(b.r16(FpgaReg::ReadBack0) & 0xFF, 0x2C);
    EXPECT_EQ(b.r16(FpgaReg::ReadBack1) & 0xFF, 0x98);
    EXPECT_EQ(b.r16(FpgaReg::ReadBack3), 0);  // inactive: untouched
    // Compare mask bits set are ignored: device codes differ only in bit 0x01 here.
    b.w16(FpgaReg::CompareData, 0xDB);
    b.w16(FpgaReg::CompareMask, 0xFF01);
    EXPECT_EQ(b.r16(FpgaReg::GangPort), 0);

    // Per-DUT compare (NAND mode bit 3): DUT i against its own register.
    b.w32(FpgaReg::SocketCtrl, 0x10);
    b.w16(FpgaReg::GangPort, 0x90);
    b.w32(FpgaReg::SocketCtrl, 0x20);
    b.w16(FpgaReg::GangPort, 0x00);
    b.w32(FpgaReg::SocketCtrl, 0);
    b.w16(FpgaReg::NandMode, Fpga::kPerDutCompare);
    b.w16(FpgaReg::CompareMask, 0xFF00);
    b.w16(FpgaReg::DutAddr0, 0x2C);
    b.w16(FpgaReg::DutAddr1, 0x98);
    b.w16(FpgaReg::DutAddr2, 0x98);
    // DUTs 0 and 1 match their own registers. DUT 2 answers 0x2C against 0x98, so only bit 2 is
    // set.
    EXPECT_EQ(b.r16(FpgaReg::GangPort), 0b0100);
}

TEST(FpgaModel, StatusPollsSeeEachDutBecomeReadyOnTime) {
    // Two DUTs program a page, DUT 1 for longer; the CPU polls the ready bit
    // over the gang port. Every poll costs its bus cycle and shows the DUTs
    // busy exactly while their devices are.
    Bench b;
    b.fpga.insert(0);
    b.fpga.insert(1).config().t_prog_ns = 300'000;
    const sim::NandDevice* d0 = b.fpga.device(0);
    const sim::NandDevice* d1 = b.fpga.device(1);
    b.active(0b0011);
    // Sets the latch level and then strobes one value: 0x10 for a command, 0x20 for an address, 0
    // for data.
    auto cycle = [&](u32 latch, u16 v) {
        b.w32(FpgaReg::SocketCtrl, latch);
        b.w16(FpgaReg::GangPort, v);
    };
    cycle(0x10, 0x80);
    // Two column cycles and three row cycles, so the program goes to column 0 of page 3.
    for (u16 a : {0, 0, 3, 0, 0}) cycle(0x20, a);
    for (int k = 0; k < 16; ++k) cycle(0, u16(k));
    cycle(0x10, 0x10);
    // Status mode is entered once; the polls after it are plain reads without a new command.
    cycle(0x10, 0x70);
    b.w32(FpgaReg::SocketCtrl, 0);
    b.w16(FpgaReg::CompareData, 0x40);
    // Only bit 6 is compared. A busy device reads 0 there and differs from 0x40, so its result bit
    // is 1 until it is ready.
    b.w16(FpgaReg::CompareMask, 0xFFBF);
    u64 polls = 0;
    u16 busy = 0;
    do {
        const u64 before = b.clock.now_ns();
        busy = b.r16(FpgaReg::GangPort);
        ++polls;
        ASSERT_EQ(b.clock.now_ns(), before + 60);
        // The expected mask comes from the devices themselves, so a poll that lags or runs ahead
        // of them fails at that poll.
        ASSERT_EQ(busy, u16((d0->ready() ? 0 : 1) | (d1->ready() ? 0 : 2))) << "poll " << polls;
        if (polls == 100) {
            // A change the engine's owner makes between polls is seen at once.
            b.fpga.poke(FpgaReg::CompareMask, 0xFFFF);
            EXPECT_EQ(b.r16(FpgaReg::GangPort), 0);
            b.fpga.poke(FpgaReg::CompareMask, 0xFFBF);
        }
    } while (busy && polls < 10'000);
    EXPECT_EQ(busy, 0);
    EXPECT_NEAR(double(polls), 300'000 / 60.0, 10);  // less the cycles after the confirm
    // 0xC0 is ready (0x40) together with not write-protected (0x80).
    EXPECT_EQ(b.r16(FpgaReg::ReadBack1), 0xC0);
}

TEST(FpgaModel, EmptySocketReadsTheHeldBusAndFailsIdentificationEitherWay) {
    Bench b;
    b.traced({0});
    b.active(0b0011);  // DUT 1 has no device
    b.w16(FpgaReg::CompareMask, 0xFF00);
    // Neither held value has 0x2C in its low byte, so the empty socket is reported both times; a
    // single pre-charge value would not show that the result is independent of it.
    for (u16 precharge : {0xFFFF, 0x0000}) {
        b.w32(FpgaReg::SocketCtrl, 0x10);
        b.w16(FpgaReg::GangPort, 0x90);
        b.w32(FpgaReg::SocketCtrl, 0x20);
        b.w16(FpgaReg::GangPort, 0x00);
        b.w32(FpgaReg::SocketCtrl, 0);
        b.w32(FpgaReg::Index8, Fpga::kPrechargeBit);
        b.w16(FpgaReg::GangPort, precharge);
        // Switched off before the read, so that the read strobes the devices while the lines still
        // hold the value just written.
        b.w32(FpgaReg::Index8, 0);
        b.w16(FpgaReg::CompareData, 0x2C);
        EXPECT_EQ(b.r16(FpgaReg::GangPort), 0b0010) << precharge;
        EXPECT_EQ(b.r16(FpgaReg::ReadBack1), precharge);
        // The 8-bit device's upper lines hold the pre-charge as well.
        EXPECT_EQ(b.r16(FpgaReg::ReadBack0), u16((precharge & 0xFF00) | 0x2C));
    }
}

TEST(FpgaModel, SingleSocketPortReadsTheReadDut) {
    Bench b;
    b.traced({0, 2});
    b.dev(2).config().maker_id = 0xEC;
    b.active(0b0101);
    b.w32(FpgaReg::SocketCtrl, 0x10);
    b.w16(FpgaReg::GangPort, 0x90);
    b.w32(FpgaReg::SocketCtrl, 0x20);
    b.w16(FpgaReg::GangPort, 0x00);
    b.w32(FpgaReg::SocketCtrl, 0);
    // Bits 8-9 pick the DUT to be read while both DUTs stay active; DUT 2 carries the changed
    // maker code.
    b.w16(FpgaReg::DutCtrl, u16((0b0101 << 12) | (2 << 8)));
    EXPECT_EQ(b.r16(FpgaReg::SinglePort) & 0xFF, 0xEC);
    EXPECT_EQ(b.dev(0).trace().back().kind, Trace::ADDR);  // DUT 0 was not strobed
}

TEST(FpgaModel, SocketControlBitsZeroToThreeWriteProtectTheDuts) {
    Bench b;
    b.traced({0, 1});
    b.active(0b0011);
    b.w32(FpgaReg::SocketCtrl, 0x2);  // DUT 1 protected
    // The protect bits share the register with the latch bits, so 0x2 is repeated in each write;
    // leaving it out would lift the protection.
    b.w32(FpgaReg::SocketCtrl, 0x12);
    b.w16(FpgaReg::GangPort, 0x70);
    b.w32(FpgaReg::SocketCtrl, 0x02);
    b.w16(FpgaReg::CompareData, 0x80);  // not protected
    // Compares only bit 7 of the status, which reads 0 on a protected device, so DUT 1 is the one
    // that differs.
    b.w16(FpgaReg::CompareMask, 0xFF7F);
    EXPECT_EQ(b.r16(FpgaReg::GangPort), 0b0010);
    // A device inserted later gets the current level.
    b.w32(FpgaReg::SocketCtrl, 0xF);
    b.fpga.insert(3);
    EXPECT_EQ(b.fpga.device(3)->status() & 0x80, 0);
}

TEST(FpgaModel, RegistersKeepTheirWidthsAndViews) {
    Bench b(FpgaConfig::accelerated(6, 0xF111));
    // The top byte holds the 6 and the low half 0xF111; the write that follows must have no
    // effect.
    EXPECT_EQ(b.r32(FpgaReg::Version), 0x0600F111u);
    b.w32(FpgaReg::Version, 0);
    EXPECT_EQ(b.r32(FpgaReg::Version), 0x0600F111u);
    b.w16(FpgaReg::Index9, 0xBEEF);
    EXPECT_EQ(b.r16(FpgaReg::Index9), 0x00EF);  // low 8 bits only
    // A 16-bit access at a 32-bit register's address reaches its upper half.
    b.w32(FpgaReg::Index21, 0x00420000);
    // The bus is big-endian, so the register's own address is its upper half: 0x0042 becomes
    // 0x0900 and the lower half stays 0. The lower half lies two bytes further on.
    b.bus.write16(b.at(FpgaReg::Index21), 0x0900);
    EXPECT_EQ(b.r32(FpgaReg::Index21), 0x09000000u);
    b.bus.write16(b.at(FpgaReg::Index21) + 2, 0x0077);
    EXPECT_EQ(b.r32(FpgaReg::Index21), 0x09000077u);
    EXPECT_THROW(b.bus.read32(b.at(FpgaReg::DutAddr0)), sim::BusFault);  // a 16-bit register
    EXPECT_THROW(b.bus.read16(B + 0x9C), sim::BusFault);                 // nothing there
    EXPECT_THROW(b.bus.read8(b.at(FpgaReg::GangPort)), sim::BusFault);
    // The host's address map hands out the registers by index.
    const sim::HostAddressMap m = Fpga::address_map();
    EXPECT_EQ(m.hw[4], b.at(FpgaReg::SocketCtrl));
    EXPECT_EQ(m.hw[26], b.at(FpgaReg::NandMode));
    EXPECT_EQ(m.hw[10], 0u);
    EXPECT_EQ(m.hw[6] & 0xFFFF0000u, B);  // the scope register is derived from it
    EXPECT_EQ(b.at(FpgaReg::Scope), B + 0xC);
}

TEST(FpgaModel, RamWindowsFollowTheVersion) {
    struct Case {
        FpgaConfig cfg;
        bool page, third, err, qs;
    };
    // The four flags tell which RAM windows a configuration must decode; the address RAM is
    // instead checked against accelerated().
    const Case cases[] = {
        {FpgaConfig::standard(), false, false, false, false},
        {FpgaConfig::accelerated(3), true, false, false, false},
        {FpgaConfig::accelerated(4), true, true, false, false},
        {FpgaConfig::error_records(0), true, false, true, false},
        {FpgaConfig::qs(2), false, false, false, true},
        {FpgaConfig::qs_error_records(0), false, false, true, true},
    };
    for (const Case& c : cases) {
        Bench b(c.cfg);
        // Writes a pattern and reads it back, turning a bus fault into false, so that a missing
        // window is a result and not a test failure.
        auto decodes = [&](u32 off) {
            try {
                b.bus.write32(B + off, 0x12345678);
                return b.bus.read32(B + off) == 0x12345678u;
            } catch (const sim::BusFault&) {
                return false;
            }
        };
        const u32 v = c.cfg.version;
        // The last word of the window is probed, so a window that is too short fails as well.
        EXPECT_EQ(decodes(Fpga::kPageRam + 0x1FFC), c.page) << std::hex << v;
        EXPECT_EQ(decodes(Fpga::kThirdRam), c.third) << std::hex << v;
        EXPECT_EQ(decodes(Fpga::kErrorRam), c.err) << std::hex << v;
        EXPECT_EQ(decodes(Fpga::kQsPageRam + Fpga::kQsPageRamBytes - 4), c.qs) << std::hex << v;
        EXPECT_EQ(decodes(Fpga::kAddressRam + 0x3C), b.fpga.accelerated()) << std::hex << v;
    }
    // Big-endian storage: bytes in address order.
    Bench b(FpgaConfig::accelerated());
    b.bus.write32(B + Fpga::kPageRam, 0x11223344);
    EXPECT_EQ(b.bus.read8(B + Fpga::kPageRam + 1), 0x22);
    EXPECT_EQ(b.bus.read16(B + Fpga::kPageRam + 2), 0x3344);
}

TEST(FpgaModel, StuckBitsApplyToRegistersAndRamWords) {
    Bench b(FpgaConfig::accelerated());
    b.traced({0});
    b.active(0b0001);
    // The first mask is stuck at 0 and the second at 1: 0x0033 loses bit 0 and gains bit 8, giving
    // 0x0132.
    b.fpga.stick_bits(FpgaReg::DutAddr0, 0x0001, 0x0100);
    b.w16(FpgaReg::DutAddr0, 0x0033);
    EXPECT_EQ(b.r16(FpgaReg::DutAddr0), 0x0132);
    // The engine's own use of the register sees the fault too.
    b.w16(FpgaReg::AddrOverride, 0xFFFF);
    b.w32(FpgaReg::SocketCtrl, 0x20);
    b.w16(FpgaReg::GangPort, 0);
    EXPECT_EQ(b.dev(0).trace().back(), (Trace{Trace::ADDR, 0x32}));

    // The fault is given by word index, so word 5 is the one at byte offset 20.
    b.fpga.stick_ram_bits(FpgaRam::Page, 5, 0x80000000, 0x1);
    b.bus.write32(B + Fpga::kPageRam + 20, 0xF0000000);
    EXPECT_EQ(b.bus.read32(B + Fpga::kPageRam + 20), 0x70000001u);
    b.fpga.clear_faults();
    // The fault only alters what is read: the stored word was never damaged and appears whole once
    // the faults are cleared.
    EXPECT_EQ(b.bus.read32(B + Fpga::kPageRam + 20), 0xF0000000u);
}

TEST(FpgaModel, StateMachineResetClearsTheEngineDrivenState) {
    Bench b(FpgaConfig::error_records());
    // poke sets state from the engine's side, which the CPU writes below cannot do for these bits.
    b.fpga.poke(FpgaReg::SmControl, 0x51);
    b.fpga.poke(FpgaReg::SmCompQ, 0x3);
    b.fpga.poke(FpgaReg::BitErrStatus, 0x0201);
    b.w32(FpgaReg::SmControl, 0x00020000);  // CPU writes leave the status bits
    EXPECT_EQ(b.r32(FpgaReg::SmControl), 0x00020051u);
    b.w32(FpgaReg::SmCompQ, 0);  // read-only
    EXPECT_EQ(b.r32(FpgaReg::SmCompQ), 3u);
    // The reset is a pulse of bit 16, set and then cleared; afterwards the status, the result
    // queue and the bit-error status must all be zero.
    b.w32(FpgaReg::SmControl, 0x00010000);
    b.w32(FpgaReg::SmControl, 0);
    EXPECT_EQ(b.r32(FpgaReg::SmControl), 0u);
    EXPECT_EQ(b.r32(FpgaReg::SmCompQ), 0u);
    EXPECT_EQ(b.r32(FpgaReg::BitErrStatus), 0u);
}

TEST(FpgaModel, MassStorageRegistersAndRing) {
    Bench b(FpgaConfig::qs());
    const u32 ms = sim::kMassStorageBase;
    b.bus.write32(ms + 0x218, 0xFFFFFFFF);
    // Bits 10-13 do not take the CPU's write, so 0x3C00 is missing from the all-ones value.
    EXPECT_EQ(b.bus.read32(ms + 0x218), 0xFFFFC3FFu);  // busy and error bits are the engine's
    b.fpga.mass_storage().force_status(0x400);
    EXPECT_EQ(b.bus.read32(ms + 0x218) & 0x3C00, 0x400u);
    b.bus.write32(ms + 0x240, 2112);
    EXPECT_EQ(b.bus.read32(ms + 0x240), 2112u);
    EXPECT_THROW(b.bus.read32(ms + 0x220), sim::BusFault);
    // The ring window is 0x4800 bytes long, so 0x47FC is its last word and the access at 0x4800
    // must fault.
    b.bus.write32(0xFA824000 + 0x47FC, 0xCAFEF00D);
    EXPECT_EQ(b.fpga.mass_storage().ring_word(0x47FC / 4), 0xCAFEF00Du);
    EXPECT_THROW(b.bus.read32(0xFA824000 + 0x4800), sim::BusFault);
}

}  // namespace
