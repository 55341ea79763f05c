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

    // How the maker marks a bad block: it programs 00h into every byte it
    // can, main and spare, of the block's mark pages (pages 0 and 1 of this
    // part); only the first spare byte of those pages is guaranteed to take.
    enum class BadBlockMark : u8 {
        Maker,      // 00h in every byte of the mark pages (the default)
        FirstByte,  // factory_mark in the first spare byte of the mark pages only
    };
    std::set<u32> factory_bad_blocks;  // marked in pages 0 and 1 as bad_block_mark says
    BadBlockMark bad_block_mark = BadBlockMark::Maker;
    std::set<std::pair<u32, u32>> factory_bad_pages;  // (block, page): factory_mark at spare byte 0 of that page
    u8 factory_mark = 0x00;  // the byte of a first-byte mark and of a page mark
    std::set<u32> erase_fail_blocks;               // erase sets FAIL and leaves the block
    std::set<u32> program_fail_blocks;             // every program in the block fails
    std::set<std::pair<u32, u32>> program_fail_pages;  // (block, page)
    // (block, page) -> number of bits flipped when the page is read out;
    // with on-die ECC on, a sector's flips are corrected while they are within
    // kEccBitsPerSector.
    std::map<std::pair<u32, u32>, u32> read_bit_flips;
    bool stuck_busy = false;  // never becomes ready after the first busy operation

    // OTP area: entered by these consecutive command cycles (or SET FEATURES 0x90
    // with P1 bit 0), left by otp_exit or RESET. Page reads and programs then
    // reach OTP page (row % 64), pages 0 to otp_pages - 1.
    std::vector<u8> otp_entry;
    std::vector<u8> otp_exit;
    u32 otp_pages = 32;
};

class NandDevice {
public:
    // Status register bits.
    static constexpr u8 kStatusFail = 0x01;
    static constexpr u8 kStatusReady = 0x40;
    static constexpr u8 kStatusNotProtected = 0x80;

    // On-die ECC: the page is four sectors of 512 main bytes, each with its
    // 16-byte share of the spare area (sector k: main bytes 512k to 512k + 511,
    // spare bytes 16k to 16k + 15). Neither the device definition nor the
    // module states the engine's strength; the model corrects up to 4 bit
    // errors per sector, the usual strength of on-die ECC on parts of this kind.
    static constexpr u32 kEccSectorMainBytes = 512;
    static constexpr u32 kEccBitsPerSector = 4;

    // The factory marks of cfg are written into the array here.
    NandDevice(VirtualClock& clock, NandConfig cfg = {});
    ~NandDevice();

    // ---- bus cycles, as the FPGA drives them ----
    void command(u8 cmd);
    void address(u8 a);
    void data_in(u8 d);
    u8 data_out();
    // The same cycles, inline for the data ports that drive one per byte:
    // while the page register is being filled or read out the cycle only
    // moves its column; every other case takes the full state machine.
    void data_in_fast(u8 d) {
        if (!fast_in_) return data_in_cycle(d);
        const u32 c = *col_;
        *col_ = c + 1;
        if (c < NandGeometry::kPageBytes) reg_[c] = d;
    }
    u8 data_out_fast() {
        if (!fast_out_) return fast_status_ ? status() : data_out_cycle();
        const u32 c = *col_;
        if (c >= NandGeometry::kPageBytes) return 0xFF;
        *col_ = c + 1;
        return reg_[c];
    }
    // While data-out cycles only move the column through the page register:
    // the bytes they give next (n of them up to the page's end), else
    // nullptr; data_out_skip(n) is then the same as n such cycles.
    const u8* data_out_run(u32& n) const {
        n = 0;
        if (!fast_out_ || *col_ >= NandGeometry::kPageBytes) return nullptr;
        n = NandGeometry::kPageBytes - *col_;
        return reg_ + *col_;
    }
    void data_out_skip(u32 n) { *col_ += n; }
    // True while data-in cycles only fill the page register (data_in(src, n)
    // is then the same as n of them).
    bool data_in_plain() const { return fast_in_; }
    // n data cycles in a row: the same as n single cycles, for the engine's
    // page transfers.
    void data_in(const u8* src, u32 n);
    void data_out(u8* dst, u32 n);
    void set_write_protect(bool protect);  // true: WP# low, program and erase refused
    bool ready() const;
    void power(bool on);  // power off loses the volatile state (features, registers)

    // ---- contents ----
    // One page, main then spare bytes (an erased page reads all 0xFF).
    std::vector<u8> page(u32 block, u32 page) const;
    void set_page(u32 block, u32 page, const std::vector<u8>& bytes);
    bool page_erased(u32 block, u32 page) const;
    std::size_t stored_pages() const;
    // Raw dump: every page in order, 2112 bytes each. Loading replaces the
    // whole array; a shorter dump (whole pages) leaves the remaining pages
    // erased. The factory marks of the settings are then applied on top: a
    // bad block stays bad whatever the dump holds.
    // Both throw std::runtime_error on I/O errors or a size that is not whole pages.
    void save_dump(const std::string& path) const;
    void load_dump(const std::string& path);
    // One OTP page (all 0xFF until programmed).
    std::vector<u8> otp_page(u32 page) const;

    const NandConfig& config() const { return cfg_; }
    NandConfig& config() { return cfg_; }
    bool on_die_ecc() const;
    bool otp_mode() const;
    u8 status() const;              // the status byte, without a bus cycle
    // Until when (virtual time) more data-out cycles, with no other cycle in
    // between, each give the value the last one gave and change nothing:
    // a status read while busy, up to the end of the busy time. 0: not so.
    u64 output_stable_until() const { return fast_out_ ? 0 : output_stable_slow(); }
    u64 ignored_cycles() const;     // cycles dropped because the device was busy or unpowered

    // ---- trace of cycles, for tests ----
    // Consecutive data cycles of one kind and value share one entry (count).
    struct TraceEntry {
        enum Kind : u8 { CMD, ADDR, DIN, DOUT } kind;
        u8 value;
        u32 count = 1;
        bool operator==(const TraceEntry&) const = default;
    };
    void set_trace(bool on);
    const std::vector<TraceEntry>& trace() const;
    void clear_trace();

private:
    void apply_factory_marks();
    struct State;
    void data_in_cycle(u8 d);
    u8 data_out_cycle();
    u64 output_stable_slow() const;
    // Recomputes the inline data paths' conditions after any change of state.
    void refresh_fast();
    VirtualClock& clock_;
    NandConfig cfg_;
    std::unique_ptr<State> s_;
    // The page register and its column, inside *s_, for the inline data paths.
    u8* reg_ = nullptr;
    u32* col_ = nullptr;
    bool fast_in_ = false;   // program data being loaded: powered, ready, untraced
    bool fast_out_ = false;  // page data being read out: powered, untraced
    bool fast_status_ = false;  // status being read out again: powered, untraced
};

}  // namespace sim
