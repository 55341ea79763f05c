// The MT29F2G08ABAEA as the FPGA's socket sees it: an 8-bit NAND driven one
// bus cycle at a time (command, address, data in, data out) with a write
// protect line and a ready/busy state on the board's virtual clock.
//
// Invariants: programming only clears bits (the page is ANDed in); erase
// sets a whole block to 0xFF; an erased page costs no memory; the device
// knows nothing of the FPGA or the module that drive it.
#pragma once

#include "NandTypes.h"
#include "sim/clock.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace sim {

struct NandGeometry {
    static constexpr u32 kBlocks = 2048;
    static constexpr u32 kPagesPerBlock = 64;
    static constexpr u32 kMainBytes = 2048;
    static constexpr u32 kSpareBytes = 64;
    static constexpr u32 kPageBytes = kMainBytes + kSpareBytes;  // 2112
    static constexpr u32 kPages = kBlocks * kPagesPerBlock;
};

// Settings of one device: its identity, its timings and the faults to inject.
struct NandConfig {
    u8 maker_id = 0x2C;
    u8 device_id = 0xDA;
    std::vector<u8> extra_id = {0x90, 0x95, 0x06};  // ID bytes after the device code
    // Typical times (ns). Maximum times: tPROG 600 us, tBERS 3 ms.
    u64 t_read_ns = 25'000;
    u64 t_prog_ns = 200'000;
    u64 t_erase_ns = 700'000;
    u64 t_reset_ns = 5'000;
    u64 t_feature_ns = 1'000;
    u64 cycle_ns = 25;  // one bus cycle (command, address or data)

    std::set<u32> factory_bad_blocks;              // marked with 0x00 at spare byte 0 of page 0
    std::set<u32> erase_fail_blocks;               // erase sets FAIL and leaves the block
    std::set<u32> program_fail_blocks;             // every program in the block fails
    std::set<std::pair<u32, u32>> program_fail_pages;  // (block, page)
    // (block, page) -> number of bits flipped when the page is read out
    std::map<std::pair<u32, u32>, u32> read_bit_flips;
    bool stuck_busy = false;  // never becomes ready after the first busy operation
};

class NandDevice {
public:
    NandDevice(VirtualClock& clock, NandConfig cfg = {});
    ~NandDevice();

    // ---- bus cycles, as the FPGA drives them ----
    void command(u8 cmd);
    void address(u8 a);
    void data_in(u8 d);
    u8 data_out();
    void set_write_protect(bool protect);  // true: WP# low, program and erase refused
    bool ready() const;
    void power(bool on);  // power off loses the volatile state (features, registers)

    // ---- contents ----
    // One page, main then spare bytes (an erased page reads all 0xFF).
    std::vector<u8> page(u32 block, u32 page) const;
    void set_page(u32 block, u32 page, const std::vector<u8>& bytes);
    bool page_erased(u32 block, u32 page) const;
    std::size_t stored_pages() const;
    // Raw dump: every page in order, 2112 bytes each.
    void save_dump(const std::string& path) const;
    void load_dump(const std::string& path);

    const NandConfig& config() const { return cfg_; }
    NandConfig& config() { return cfg_; }
    bool on_die_ecc() const;

    // ---- trace of cycles, for tests ----
    struct TraceEntry {
        enum Kind : u8 { CMD, ADDR, DIN, DOUT } kind;
        u8 value;
    };
    void set_trace(bool on);
    const std::vector<TraceEntry>& trace() const;
    void clear_trace();

private:
    struct State;
    VirtualClock& clock_;
    NandConfig cfg_;
    std::unique_ptr<State> s_;
};

}  // namespace sim
