/*
 * Drives a simulated board through the hw accessors and checks the answers against the board's
 * configuration. Constructing a sim::Board makes its bus the current one, so hw::Read16 and its
 * siblings reach that board without further set-up. Destroying it leaves no current bus, so the
 * accesses have to stay within the board's scope.
 */
#include "hw.h"
#include "sim/board/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// The low half of immr is dropped before the offset is added: 0xFA000000 with 0x118 reads
// 0xFA000118.
u32 memctl(u32 immr, int reg_offset) { return hw::Read32(hw::At<volatile u32>((immr & 0xFFFF0000u) + reg_offset)); }

struct BoardCase {
    int type;
    int fpga_cs;  // chip select carrying the FPGA, -1: none
};

class BoardTypes : public ::testing::TestWithParam<BoardCase> {};

TEST_P(BoardTypes, ChipSelectsMapTheFpgaAsTheBoardTypeSays) {
    sim::BoardConfig cfg;
    cfg.board_type = GetParam().type;
    cfg.fpga_wait_states = 5;
    sim::Board board(cfg);
    for (int cs : {0, 3}) {
        // The base and option registers form a pair, 8 bytes per chip select, so select 3 reads
        // 0x118 and 0x11C.
        const u32 br = memctl(cfg.immr, 0x100 + 8 * cs);
        const u32 orr = memctl(cfg.immr, 0x104 + 8 * cs);
        EXPECT_EQ(br, board.base_register(cs));
        EXPECT_EQ(orr, board.option_register(cs));
        if (cs == GetParam().fpga_cs) {
            EXPECT_EQ(br >> 20, 0xFA4u) << "chip select " << cs;
            EXPECT_EQ((orr >> 4) & 0xF, 5u);
        } else {
            EXPECT_NE(br >> 20, 0xFA4u) << "chip select " << cs;
        }
    }
}

// Type 0 carries -1, which equals neither select in the loop, so both take the branch that expects
// no FPGA base.
INSTANTIATE_TEST_SUITE_P(Board, BoardTypes,
                         ::testing::Values(BoardCase{1, 3}, BoardCase{2, 0}, BoardCase{0, -1}));

TEST(Board, PatchBitSitsInOptionRegister3) {
    sim::BoardConfig cfg;
    cfg.or3_patch_bit = true;
    sim::Board board(cfg);
    EXPECT_EQ(board.option_register(3) & 0x8000, 0x8000u);
    EXPECT_EQ((board.option_register(3) >> 4) & 0xF, cfg.fpga_wait_states);
}

TEST(Board, TimerAdvancesWhileItIsPolled) {
    sim::Board board;
    volatile u16* timer = hw::At<volatile u16>(sim::kTimerAddr);
    const u16 first = hw::Read16(timer);
    // The bound ends the polling if the timer stands still, so that case fails the check below
    // instead of hanging the run.
    int reads = 0;
    while (hw::Read16(timer) == first && reads < 1000) ++reads;
    EXPECT_LT(reads, 1000);
    const u16 t = hw::Read16(timer);
    board.clock().advance(5000);
    // The cast to u16 keeps the difference right across a wrap: from 0xFFFE to 0x0003 is still 5.
    EXPECT_EQ(u16(hw::Read16(timer) - t), 5);
}

TEST(Board, ProcessorHooks) {
    sim::BoardConfig cfg;
    cfg.immr = 0xFA000000;
    sim::Board board(cfg);
    EXPECT_EQ(hw::ImmrGet(), 0xFA000000u);
    EXPECT_EQ(hw::PvrGet(), cfg.pvr);
    const u64 t = board.clock().now_ns();
    hw::Spin(100);
    EXPECT_EQ(board.clock().now_ns() - t, 100 * cfg.spin_pass_ns);
    // The chip selects follow the internal register base.
    EXPECT_EQ(memctl(cfg.immr, 0x118) >> 20, 0xFA4u);
}

TEST(Board, PlainFpgaDecodesEveryAddressTheHostHandsOut) {
    sim::Board board;
    const sim::HostAddressMap& a = board.addresses();
    std::vector<u32> addrs(a.hw.begin(), a.hw.end());
    addrs.insert(addrs.end(), {a.socket_base, a.gang_port, a.single_port, a.compare_data, a.compare_mask,
                               (a.hw[6] & 0xFFFF0000u) | 0xC});
    for (u32 addr : addrs) {
        ASSERT_EQ(addr >> 16, sim::kFpgaBase >> 16) << std::hex << addr;
        hw::Write16(hw::At<volatile u16>(addr), 0x1234);
        EXPECT_EQ(hw::Read16(hw::At<volatile u16>(addr)), 0x1234) << std::hex << addr;
        hw::Write16(hw::At<volatile u16>(addr), 0);
    }
    // Distinct registers: no two share storage.
    std::sort(addrs.begin(), addrs.end());
    EXPECT_EQ(std::adjacent_find(addrs.begin(), addrs.end()), addrs.end());
    // The address read next answered in the loop above; once the FPGA is removed it has to fault.
    board.remove_plain_fpga();
    EXPECT_THROW(hw::Read16(hw::At<volatile u16>(a.hw[6])), sim::BusFault);
}

TEST(Board, InstallsItsBusForItsLifetime) {
    {
        sim::Board board;
        EXPECT_EQ(sim::Bus::current(), &board.bus());
    }
    EXPECT_EQ(sim::Bus::current(), nullptr);
}

}  // namespace
