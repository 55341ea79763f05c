// The FPGA NAND engine of the programmer's controller board: the register
// block, buffer RAMs and data ports through which the module drives up to
// four NAND sockets, and the mass-storage engine at its fixed addresses.
//
// The engine decodes the window at sim::kFpgaBase (B) and the mass-storage
// window at sim::kMassStorageBase. It owns the sockets' NandDevice models and
// knows nothing of the module: it turns each bus access into the cycles and
// register changes the hardware would make.
//
// Invariants: a DUT mask never has bits above 3; only the DUTs active in the
// DUT control register (bits 12-15) see gang-port cycles; the version register
// decides which RAM windows decode (an access to a window the version lacks,
// or to an offset no register decodes, is a BusFault); stuck bits apply to
// every use of a register or RAM word, the engine's own uses included.
#pragma once

#include "NandTypes.h"
#include "sim/board/board.h"
#include "sim/board/bus.h"
#include "sim/clock.h"
#include "sim/fpga/mass_storage.h"
#include "sim/nand/nand_device.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

// The version register: version in bits 0-15, revision in bits 24-31.
struct FpgaConfig {
    u16 version = 0x0008;
    u8 revision = 0;  // on the QS versions 0xF112/0xF117: the QS revision

    static FpgaConfig standard() { return {0x0008, 0}; }
    static FpgaConfig too_old() { return {0x0007, 0}; }
    static FpgaConfig tsop16() { return {0xF019, 0}; }
    static FpgaConfig accelerated(u8 revision = 6, u16 version = 0xF111) { return {version, revision}; }
    static FpgaConfig error_records(u8 revision = 6) { return {0xF116, revision}; }
    static FpgaConfig qs(u8 qs_revision = 2) { return {0xF112, qs_revision}; }
    static FpgaConfig qs_error_records(u8 qs_revision = 0) { return {0xF117, qs_revision}; }
    static FpgaConfig other(u16 version = 0x1234) { return {version, 0}; }
};

// Every register of the FPGA window, by role.
enum class FpgaReg : u8 {
    DutAddr0, DutAddr1, DutAddr2, DutAddr3,  // host indices 0-3
    SocketCtrl,    // 4
    Mode,          // 5
    DutCtrl,       // 6
    AddrOverride,  // 7
    Index8,        // 8
    Index9,        // 9
    Version,       // 12
    ReadBack0, ReadBack1, ReadBack2, ReadBack3,  // 13-16
    Index21,       // 21
    NandMode,      // 26
    Scope,
    GangPort, SinglePort, CompareData, CompareMask,
    SmControl, SmCount, SmStartAddr, SmCompQ, SwitchMask0, SwitchMask1, SwitchMask2, StrobeCfg,
    BitErrStatus, ExtPin, SmBusyWait, SmOffset, MsRamAddr,
    Count
};

// The RAM windows. Page, Third: the standard layout's page halves (Third only
// from revision 4); QsPage: the QS versions' page RAM, whose upper half is
// their second page area; ErrorRecords: 0xF116/0xF117 only.
enum class FpgaRam : u8 { Page, Address, Third, ErrorRecords, QsPage, Count };

class Fpga final : public BusDevice {
public:
    // Offsets from B.
    static constexpr u32 kWindowBytes = 0x20000;
    static constexpr u32 kPageRam = 0x10000, kAddressRam = 0x12000, kThirdRam = 0x14000, kErrorRam = 0x16000,
                         kQsPageRam = 0x18000;
    static constexpr u32 kQsPageRamBytes = 0x4800;

    // Bits of the registers the engine acts on.
    static constexpr u32 kCleBits = 0x00000010 | 0x00020000 | 0x20000000;  // socket control: command latch
    static constexpr u32 kAleBits = 0x00000020 | 0x00040000 | 0x10000000 | 0x40000000;  // address latch
    static constexpr u32 kWriteProtectBits = 0x0000000F;
    static constexpr u32 kPrechargeBit = 0x40;   // index 8: a gang write only drives the bus
    static constexpr u16 kPerDutCompare = 0x08;  // NAND mode: compare each DUT with its own register
    static constexpr u16 kOverrideOn = 0xFFFF;   // address override: per-DUT values on the gang port

    Fpga(VirtualClock& clock, FpgaConfig cfg = {});
    ~Fpga() override;
    Fpga(const Fpga&) = delete;
    Fpga& operator=(const Fpga&) = delete;

    // On a bare bus: both windows at their fixed addresses.
    void attach(Bus& bus);
    // On a board: drops the board's plain registers, attaches, and makes the
    // board's host address map this engine's.
    void attach(Board& board);
    void detach();
    // Where the host finds the registers (HWAddrGet) and ports.
    static HostAddressMap address_map();
    static u32 address_of(FpgaReg r);

    // ---- the version register (a setting; it also decides the RAM layout) ----
    void set_version(FpgaConfig cfg);
    const FpgaConfig& config() const { return cfg_; }
    bool accelerated() const;     // 0xF110, 0xF111, 0xF112, 0xF116, 0xF117
    bool qs() const;              // 0xF112, 0xF117
    bool error_records() const;   // 0xF116, 0xF117
    bool has_ram(FpgaRam ram) const;

    // ---- sockets ----
    NandDevice& insert(int dut, NandConfig cfg = {});
    void remove(int dut);
    NandDevice* device(int dut) {
        forget_stable();  // the caller may change the device other than through the bus
        return devices_.at(dut).get();
    }
    // The level each DUT's data lines hold when nothing drives them.
    u16 bus_hold(int dut) const {
        flush_stream();
        return hold_.at(dut);
    }
    u64 precharges() const { return precharges_; }

    // ---- state as the CPU would read it, and hardware-driven state ----
    // (The page state machine's registers as its last step left them: it
    // runs its due steps at each bus access, not here.)
    u32 reg(FpgaReg r) const;
    // Sets a register's stored value without a bus cycle (status registers
    // the engine drives: SM status bits, SM_COMP_Q, bit-error status).
    void poke(FpgaReg r, u32 value);
    u32 ram_word(FpgaRam ram, u32 word) const;
    void set_ram_word(FpgaRam ram, u32 word, u32 value);
    MassStorage& mass_storage() { return ms_; }

    // ---- faults ----
    // Bits that read 0 (stuck_low) or 1 (stuck_high) whatever is written.
    void stick_bits(FpgaReg r, u32 stuck_low, u32 stuck_high);
    void stick_ram_bits(FpgaRam ram, u32 word, u32 stuck_low, u32 stuck_high);
    void clear_faults();

    // Called on every CPU write to a register, with the value written.
    using WriteObserver = std::function<void(FpgaReg, u32)>;
    void set_write_observer(WriteObserver w) { observer_ = std::move(w); }

    // BusDevice: offsets from B.
    u32 read32(u32 offset) override;
    void write32(u32 offset, u32 value) override;
    u16 read16(u32 offset) override;
    void write16(u32 offset, u16 value) override;
    u8 read8(u32 offset) override;
    void write8(u32 offset, u8 value) override;
    u32 write_window_budget() override;
    void take_stream(const hw::InlineBus::Stream& st) override;

private:
    struct Stuck {
        u32 low = 0, high = 0;
        u32 apply(u32 v) const { return (v & ~low) | high; }
    };
    struct Ram {
        std::vector<u32> words;
        std::vector<std::pair<u32, Stuck>> faults;  // word index, stuck bits
        u32 read(u32 word) const;
    };
    Ram* ram_at(u32 offset, u32& word, u32 width);

    u32 value(FpgaReg r) const;  // stored value with stuck bits applied
    u32 read_reg(FpgaReg r);
    void write_reg(FpgaReg r, u32 v);
    u8 active_duts() const { return u8((value(FpgaReg::DutCtrl) >> 12) & 0xF); }
    // Stable reads (see Bus::grant_stable): a register read while a transfer
    // runs cannot change before its next step is due; in a ready wait whose
    // devices show a steady busy status, not before the first poll that can
    // find one ready or reach the wait's limit (sm_quiet_until).
    void grant_register_read();
    // The RAM windows the register layer may write in line: the page RAMs
    // (see write_window_budget).
    void update_write_windows();
    void forget_stable() {
        if (bus_) bus_->forget_stable();
        sm_catch_up();
    }

    // Data-port streams (see Bus::open_stream): after a gang data cycle,
    // the next ones are left to the register layer while every active DUT's
    // device only moves page bytes and the cycle has nothing else to do.
    void open_read_stream();
    void open_write_stream();
    // Brings what a stream took into the engine and the devices (observers
    // that read state call it first).
    void flush_stream() const {
        if (bus_) bus_->end_stream();
    }
    bool stream_plain() const;
    std::vector<u8> stream_bytes_;

    // Data port cycles.
    void write_cycle(u8 duts, u16 v);
    u16 read_cycle(int dut);
    u16 gang_read();
    void apply_write_protect();

    // Page state machine (state_machine.cpp). A transfer samples its
    // registers when the CPU starts it; sm_run() takes it through the steps
    // that are due by the clock and runs at the start of every bus access.
    struct SmTransfer {
        enum class Step : u8 { Setup, Confirm, ProgramWait, ReadWait, DataOut, Finish };
        enum class Source : u8 { Page, Third, QsPage, Ring };
        Step step = Step::Setup;
        bool program = false;       // a program transfer, else a compare
        bool verify = false;        // reads the page back and compares it
        bool confirm_read = false;  // the read takes 0x30 (SM_COUNT_REG bit 4)
        u8 duts = 0;                // the active DUTs with a device
        u8 waiting = 0;             // DUTs whose ready is still polled for
        u8 failed = 0;              // DUTs that failed or timed out: status bits 4-7
        u8 compared = 0;            // DUTs whose page was read and compared
        u8 comp_q = 0;
        u8 naddr = 0;
        std::array<u32, 8> addr{};  // the address words of the chosen half
        u32 length = 0;
        Source source = Source::Page;
        u32 offset = 0;             // byte offset of the data in the source
        u32 compare_mask = 0;       // switch mask 0
        u64 cycle_ns = 0;
        u64 busy_wait_ns = 0;
        u64 next_ns = 0;            // when the next step is due
        u64 deadline_ns = 0;        // end of the current ready wait
        std::array<u32, 4> bit_errors{};
        std::vector<u32> records;   // error records, published at the end
    };
    using SmStep = SmTransfer::Step;
    using SmSource = SmTransfer::Source;
    void sm_control_write(u32 v);
    void sm_reset();
    // Runs the steps of the transfer that are due; the check is inline as
    // every bus access makes it.
    void sm_run() {
        if (sm_paced_) sm_catch_up();
        if (sm_ && clock_.now_ns() >= sm_->next_ns) sm_run_due();
    }
    // The polls of a ready wait that fell due at reads the bus answered under
    // a paced grant: each read the same busy status, so only the time of the
    // next poll moves.
    void sm_catch_up();
    u64 sm_quiet_until(const SmTransfer& t) const;
    u64 sm_poll_period() const;
    void sm_run_due();
    void sm_step(SmTransfer& t);
    u8 sm_source_byte(const SmTransfer& t, u32 k) const;
    void sm_source_bytes(const SmTransfer& t, u8* out) const;
    void sm_address_cycles(const SmTransfer& t, u8 duts);
    void sm_begin_wait(SmTransfer& t, SmStep wait, u8 duts);
    void sm_poll(SmTransfer& t);
    void sm_compare(SmTransfer& t);
    void sm_finish(SmTransfer& t);
    void sm_command(u8 duts, u8 c);
    NandDevice* sm_device(u8 duts, int i);

    VirtualClock& clock_;
    FpgaConfig cfg_;
    u32 rams_present_ = 0;  // bit per FpgaRam
    Bus* bus_ = nullptr;
    std::array<u32, size_t(FpgaReg::Count)> regs_{};
    std::array<Stuck, size_t(FpgaReg::Count)> stuck_{};
    std::array<Ram, size_t(FpgaRam::Count)> rams_;
    std::array<std::unique_ptr<NandDevice>, 4> devices_;
    std::array<u16, 4> hold_{};
    // Page-sized scratch of the state machine's transfers: the source bytes
    // and each DUT's read-back.
    std::vector<u8> sm_expected_;
    std::array<std::vector<u8>, 4> sm_read_;
    u64 precharges_ = 0;
    MassStorage ms_;
    std::optional<SmTransfer> sm_;
    bool sm_paced_ = false;  // a paced grant of a ready wait is out
    u64 sm_paced_from_ = 0;  // the granting read's time
    WriteObserver observer_;
};

}  // namespace sim
