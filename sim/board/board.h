// The programmer's controller board: the PowerPC's memory controller
// (chip-select base and option registers at the internal memory map base
// + 0x100 + 8n), the processor's special registers, the free-running 16-bit
// timer at 0xFA20099C, the bus, the virtual clock, and the table of hardware
// addresses the host hands out (HWAddrGet and the port getters).
//
// Invariants: the board owns the bus and the clock and installs the bus as
// the module's while it lives (one board at a time); every address the host
// hands out is one the bus decodes.
#pragma once

#include "NandTypes.h"
#include "sim/board/bus.h"
#include "sim/clock.h"

#include <array>
#include <memory>

namespace sim {

struct BoardConfig {
    // 1: FPGA at 0xFA400000 on chip select 3; 2: FPGA on chip select 0;
    // 0: no known board (chip selects mapped elsewhere).
    int board_type = 1;
    // FPGA access wait states in bits 4-7 of the FPGA's option register.
    u32 fpga_wait_states = 3;
    // Bit 15 of option register 3, which the module clears when it sets wait states.
    bool or3_patch_bit = false;
    u32 immr = 0xFF000000;  // internal memory map register: base 0xFF000000
    u32 pvr = 0x80830000;
    // Cost of one bus access and of one pass of an empty busy loop.
    u64 bus_access_ns = 60;
    u64 spin_pass_ns = 100;  // lets the typical and the longest device times fit the poll budgets
};

// Addresses the host hands out: HWAddrGet(index) and the port getters.
// Zero means "not provided".
struct HostAddressMap {
    std::array<u32, 32> hw{};
    u32 socket_base = 0;
    u32 gang_port = 0;
    u32 single_port = 0;
    u32 compare_data = 0;
    u32 compare_mask = 0;
};

constexpr u32 kFpgaBase = 0xFA400000;
constexpr u32 kMassStorageBase = 0xFA800000;
constexpr u32 kTimerAddr = 0xFA20099C;

class Board : public Processor {
public:
    explicit Board(BoardConfig cfg = {});
    ~Board() override;
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    Bus& bus() { return bus_; }
    VirtualClock& clock() { return clock_; }
    const BoardConfig& config() const { return cfg_; }

    HostAddressMap& addresses() { return addresses_; }
    const HostAddressMap& addresses() const { return addresses_; }

    // Option register n of the memory controller (tests read the wait states back).
    u32 option_register(int n) const;
    u32 base_register(int n) const;

    // Until an FPGA model is attached, the registers the host hands out are
    // plain storage at the FPGA's addresses; attaching an FPGA removes it.
    void remove_plain_fpga();

    // Processor
    u32 immr() override { return cfg_.immr; }
    u32 pvr() override { return cfg_.pvr; }
    void spin(u32 loops) override { clock_.advance(u64(loops) * cfg_.spin_pass_ns); }

private:
    class MemoryController;
    class Timer;
    BoardConfig cfg_;
    VirtualClock clock_;
    Bus bus_;
    HostAddressMap addresses_;
    std::unique_ptr<MemoryController> memctl_;
    std::unique_ptr<Timer> timer_;
    std::unique_ptr<BusMemory> plain_fpga_;
};

}  // namespace sim
