/*
 * Exercises the simulated bus directly and through the hw accessors, then the captured debug
 * console and the target's word sizes. The accessors work on the installed bus, so the tests that
 * use them install their own first and uninstall it at the end; direct calls on a sim::Bus need no
 * installation.
 */
#include "hw.h"
#include "sim/board/bus.h"
#include "sim/kernel/console.h"
#include "dbg.h"

#include <gtest/gtest.h>

namespace {

struct NullCpu : sim::Processor {
    u32 immr() override { return 0xFF000000; }
    u32 pvr() override { return 0x80830000; }
    void spin(u32) override {}
};

TEST(Bus, BigEndianViewsOfARegister) {
    sim::Bus bus;
    sim::BusMemory regs(0x100);
    bus.attach(0xFA400000, 0x100, &regs, "regs");
    sim::Bus::install(&bus);

    volatile u32* r32 = hw::At<volatile u32>(0xFA400010);
    hw::Write32(r32, 0x11223344);
    // A 16-bit access at the register's address reaches its upper half.
    EXPECT_EQ(hw::Read16(hw::At<volatile u16>(0xFA400010)), 0x1122);
    EXPECT_EQ(hw::Read16(hw::At<volatile u16>(0xFA400012)), 0x3344);
    EXPECT_EQ(hw::Read8(hw::At<volatile u8>(0xFA400013)), 0x44);
    // Replaces only the upper half, 0x1122, so the full word keeps 0x3344 below it.
    hw::Write16(hw::At<volatile u16>(0xFA400010), 0xABCD);
    EXPECT_EQ(hw::Read32(r32), 0xABCD3344u);
    // The bus is a local, so it has to be uninstalled before it goes out of scope.
    sim::Bus::install(nullptr);
}

TEST(Bus, AccessOutsideEveryRangeIsAFault) {
    sim::Bus bus;
    sim::BusMemory regs(0x10);
    bus.attach(0x1000, 0x10, &regs, "regs");
    EXPECT_THROW(bus.read32(0x100E), sim::BusFault);  // straddles the end
    EXPECT_THROW(bus.write16(0x2000, 1), sim::BusFault);
    sim::BusMemory other(0x10);
    // 0x1008 to 0x1017 overlaps the attached 0x1000 to 0x100F, so the second attach is refused.
    EXPECT_THROW(bus.attach(0x1008, 0x10, &other, "other"), sim::BusFault);
}

TEST(Bus, ProcessorRegistersComeFromTheBoard) {
    sim::Bus bus;
    NullCpu cpu;
    bus.set_processor(&cpu);
    sim::Bus::install(&bus);
    EXPECT_EQ(hw::ImmrGet(), 0xFF000000u);
    EXPECT_EQ(hw::PvrGet(), 0x80830000u);
    sim::Bus::install(nullptr);
}

TEST(Console, CapturesLines) {
    sim::console::clear();
    dbgprintf("a %d\n", 1);
    dbgwrite("b\nc", 3);
    EXPECT_EQ(sim::console::text(), "a 1\nb\nc");
    // The last piece counts as a line although no newline ends it.
    EXPECT_EQ(sim::console::lines(), (std::vector<std::string>{"a 1", "b", "c"}));
}

TEST(Platform, TargetWordSizes) {
    EXPECT_EQ(sizeof(u32), 4u);
#if defined(__powerpc__)
    EXPECT_EQ(sizeof(void*), 4u);
    const u32 probe = 0x01020304;
    EXPECT_EQ(reinterpret_cast<const u8*>(&probe)[0], 1);  // big-endian
#endif
}

}  // namespace
