// NANDHardwareAPI's cycles on the gang data port, seen in the devices'
// traces and contents: command and address cycles, per-DUT addresses, bus
// drive, buffer writes and compares, the counting compares.
#include "engine_fixture.h"

#include <vector>

namespace {

using enginetest::Rig;
using sim::FpgaConfig;
using sim::FpgaReg;
using Geo = sim::NandGeometry;
using Trace = sim::NandDevice::TraceEntry;
using Bytes = std::vector<u8>;

Bytes pattern(u8 seed, std::size_t n = Geo::kPageBytes) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = u8(i * 13 + seed);
    return b;
}

// The driver on a DUT-specific adapter after InitPins, with the page
// operations the algorithm composes from its cycles.
struct Engine {
    Rig rig;
    NANDHardwareAPI& api;
    u64 waited_ns = 0;  // clock advanced by the test, beyond the bus cycles

    explicit Engine(u8 present = 0xF, u8 active = 0xF)
        : rig(FpgaConfig::standard(), present, active), api(rig.make(true)) {
        api.InitPins(PIN_NAME_WP, PIN_NAME_WE, PIN_NAME_OE, PIN_NAME_ALE, PIN_NAME_CLE);
        compare_mask(0xFF00);
    }
    void compare_mask(u16 m) { hw::Write16(hw::At<volatile u16>(rig.board.addresses().compare_mask), m); }
    void trace_all() {
        for (int i = 0; i < 4; ++i)
            if (rig.fpga.device(i)) rig.dev(i).set_trace(true);
    }
    // Two column cycles of 0 and three row bytes, each DUT its own block.
    void address(const u32 blocks[4], u32 page) {
        for (int k = 0; k < 5; ++k) {
            u16 a[4];
            for (int i = 0; i < 4; ++i) {
                const u32 row = blocks[i] * Geo::kPagesPerBlock + page;
                a[i] = k < 2 ? 0 : u16((row >> (8 * (k - 2))) & 0xFF);
            }
            api.AddrWriteSet(a);
        }
    }
    // Lets the devices finish, then the DUTs whose status differs from `expect`.
    u16 status(u16 expect, u16 ignore) {
        rig.board.clock().advance(1'000'000);
        waited_ns += 1'000'000;
        api.CmdWrite(0x70);
        compare_mask(ignore);
        hw::Write16(api.m_CompData_p, expect);
        const u16 r = hw::Read16(api.m_GangSktBase_p);
        compare_mask(0xFF00);
        return r;
    }
    u16 program(const u32 blocks[4], u32 page, const u8* data, u32 len) {
        api.CmdWrite(0x80);
        address(blocks, page);
        api.DataWriteBuff8(data, len);
        api.CmdWrite(0x10);
        return status(0xC0, 0xFF3E);
    }
    void read(const u32 blocks[4], u32 page) {
        api.CmdWrite(0x00);
        address(blocks, page);
        api.CmdWrite(0x30);
        EXPECT_EQ(status(0x40, 0xFFBF), 0);
        api.CmdWrite(0x00);
    }
};

TEST(NandApiDataPath, CommandAndPerDutAddressCycles) {
    Engine e;
    e.trace_all();
    e.rig.fpga.poke(FpgaReg::AddrOverride, 0x1234);
    const u32 blocks[4] = {5, 6, 5, 7};  // rows 0x143, 0x183, 0x143, 0x1C3
    e.api.CmdWrite(0x00);
    e.address(blocks, 3);
    e.api.CmdWrite(0x30);
    e.rig.board.clock().advance(100'000);  // the page read's busy time
    e.api.CmdWrite(0x90);
    e.api.AddrWrite(0x20);
    const u8 rowLow[4] = {0x43, 0x83, 0x43, 0xC3};
    for (int i = 0; i < 4; ++i) {
        const std::vector<Trace> expected = {{Trace::CMD, 0x00},      {Trace::ADDR, 0},    {Trace::ADDR, 0},
                                             {Trace::ADDR, rowLow[i]}, {Trace::ADDR, 0x01}, {Trace::ADDR, 0x00},
                                             {Trace::CMD, 0x30},      {Trace::CMD, 0x90},  {Trace::ADDR, 0x20}};
        EXPECT_EQ(e.rig.dev(i).trace(), expected) << "DUT " << i;
    }
    // The override and the per-DUT registers are handed back.
    EXPECT_EQ(e.rig.reg(FpgaReg::AddrOverride), 0x1234u);
    for (FpgaReg r : {FpgaReg::DutAddr0, FpgaReg::DutAddr1, FpgaReg::DutAddr2, FpgaReg::DutAddr3})
        EXPECT_EQ(e.rig.reg(r), 0u);
    EXPECT_EQ(e.rig.reg(FpgaReg::SocketCtrl) & 0x30, 0u);
}

TEST(NandApiDataPath, SetDataPinsDrivesTheBusOrReadsItOnce) {
    Engine e(0xF, 0b0011);
    e.trace_all();
    e.api.SetDataPins(0x0000, true);
    EXPECT_TRUE(e.rig.dev(0).trace().empty());  // a pre-charge, no NAND cycle
    EXPECT_EQ(e.rig.fpga.bus_hold(1), 0x0000);
    EXPECT_EQ(e.rig.fpga.bus_hold(2), 0xFFFF);  // inactive
    EXPECT_EQ(e.rig.reg(FpgaReg::SocketCtrl) & 0x40, 0x40u);
    EXPECT_EQ(e.rig.reg(FpgaReg::Index8) & 0x40, 0u);
    e.api.SetDataPins(0, false);
    ASSERT_EQ(e.rig.dev(0).trace().size(), 1u);
    EXPECT_EQ(e.rig.dev(0).trace()[0].kind, Trace::DOUT);
    EXPECT_TRUE(e.rig.dev(2).trace().empty());

    // Other adapters: nothing at all.
    EXPECT_EQ(e.api.Initialize(&e.rig.host, false), 0);
    e.rig.fpga.poke(FpgaReg::SocketCtrl, 0);
    e.api.SetDataPins(0x1234, true);
    e.api.SetDataPins(0, false);
    EXPECT_EQ(e.rig.dev(0).trace().size(), 1u);
    EXPECT_EQ(e.rig.reg(FpgaReg::SocketCtrl), 0u);
}

TEST(NandApiDataPath, BufferWritesProgramAndPlainComparesCheck) {
    Engine e;
    const Bytes data = pattern(7);
    Bytes unaligned(data.size() + 1);
    std::copy(data.begin(), data.end(), unaligned.begin() + 1);  // an odd address takes the byte path
    const u32 blocks[4] = {1, 2, 3, 4};
    EXPECT_EQ(e.program(blocks, 0, unaligned.data() + 1, u32(data.size())), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e.rig.dev(i).page(blocks[i], 0), data) << "DUT " << i;

    // 16-bit words: an 8-bit device takes the low byte of each.
    std::vector<u16> words(16);
    for (u16 k = 0; k < 16; ++k) words[k] = u16(0xAB00 | k);
    e.api.CmdWrite(0x80);
    e.address(blocks, 1);
    e.api.DataWriteBuff16(words.data(), u32(words.size()));
    e.api.CmdWrite(0x10);
    EXPECT_EQ(e.status(0xC0, 0xFF3E), 0);
    EXPECT_EQ(e.rig.dev(3).page(4, 1)[15], 15);

    Bytes other = data;
    other[100] ^= 0x40;
    e.rig.dev(2).set_page(3, 0, other);
    e.read(blocks, 0);
    EXPECT_EQ(e.api.DataCompareBuff8(data.data(), u32(data.size())), 0b0100);
    e.read(blocks, 1);
    EXPECT_EQ(e.api.DataCompareBuff16(words.data(), 16), 0);  // under the compare mask 0xFF00
}

TEST(NandApiDataPath, CountingComparesRecordWhereTheAllowanceIsPassed) {
    Engine e;
    const Bytes data = pattern(3);
    // DUT 0 equal; DUT 1 three bits off at byte 7; DUT 2 two bits at byte 3
    // (within the allowance); DUT 3 two bits at bytes 0 and 5.
    Bytes d1 = data, d2 = data, d3 = data;
    d1[7] ^= 0x07;
    d2[3] ^= 0x81;
    d3[0] ^= 0x03;
    d3[5] ^= 0x30;
    e.rig.dev(0).set_page(9, 0, data);
    e.rig.dev(1).set_page(9, 0, d1);
    e.rig.dev(2).set_page(9, 0, d2);
    e.rig.dev(3).set_page(9, 0, d3);
    const u32 blocks[4] = {9, 9, 9, 9};
    e.read(blocks, 0);
    u32 first[4] = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};
    EXPECT_EQ(e.api.DataCompareBuff8(data.data(), u32(data.size()), 2, first), 0b1010);
    EXPECT_EQ(first[1], 0x03000007u);
    EXPECT_EQ(first[3], 0x04000005u);
    // DUTs that stayed within the allowance end with their count too.
    EXPECT_EQ(first[0], 0x00000840u);
    EXPECT_EQ(first[2], 0x02000840u);

    e.read(blocks, 0);
    EXPECT_EQ(e.api.DataCompareBuff8(data.data(), u32(data.size()), 2, nullptr), 0b1010);

    // The same through 16-bit words.
    std::vector<u16> words(data.begin(), data.begin() + 8);
    e.read(blocks, 0);
    EXPECT_EQ(e.api.DataCompareBuff16(words.data(), 8, 2, first), 0b1010);
    EXPECT_EQ(first[1], 0x03000007u);
    EXPECT_EQ(first[2], 0x02000008u);

    // A count past 255 saturates instead of spilling into the position.
    e.rig.dev(0).set_page(10, 0, Bytes(Geo::kPageBytes, 0x00));
    const u32 zeros[4] = {10, 9, 9, 9};
    e.read(zeros, 0);
    const Bytes ones(Geo::kPageBytes, 0xFF);
    EXPECT_EQ(e.api.DataCompareBuff8(ones.data(), 40, 254, first) & 1, 1);
    EXPECT_EQ(first[0], 0xFF00001Fu);  // passed at byte 31 with 256 bits
}

TEST(NandApiDataPath, FullDeviceProgramKeepsOnlyProgrammedPages) {
    Engine e;
    const Bytes erased(Geo::kPageBytes, 0xFF);
    u32 written = 0;
    for (u32 k = 0; k < 400; ++k) {
        // Each DUT its own block, as a skip scheme gives them; every fifth page is erased data.
        const u32 blocks[4] = {k / 64, 100 + k / 64, 200 + k / 64, 2047 - k / 64};
        const bool blank = k % 5 == 4;
        const Bytes data = blank ? erased : pattern(u8(k));
        ASSERT_EQ(e.program(blocks, k % 64, data.data(), u32(data.size())), 0) << k;
        if (!blank) ++written;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(e.rig.dev(i).stored_pages(), written) << "DUT " << i;
    EXPECT_EQ(e.rig.dev(3).page(2047 - 2, 130 % 64), pattern(130));
    // Every gang write is a bus cycle on the virtual clock.
    EXPECT_GE(e.rig.board.clock().now_ns() - e.waited_ns, u64(400) * Geo::kPageBytes * e.rig.board.config().bus_access_ns);
}

}  // namespace
