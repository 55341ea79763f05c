// The page state machine of the accelerated FPGAs: its registers at B + 0x80
// to B + 0xB0 and B + 0x250, the RAMs it transfers from, and the transfers.
//
//   0x80  control (32)
//         bit 0      busy: set from the start of a transfer to its end
//         bits 1-3   read 0
//         bits 4-7   DUT 0-3 failed the transfer: its program status showed
//                    FAIL or write protect, or it stayed busy past the
//                    engine's limit (1 ms) in a ready wait. Left set at the end
//                    until reset or the next start; only ever names a DUT the
//                    transfer ran on (active, with a device).
//         bit 8      start a program transfer
//         bit 9      start a compare transfer in CRC mode (compares like bit 10)
//         bit 10     start a compare transfer
//                    A write with a start bit while no transfer runs starts
//                    one (bit 8 before bits 9 and 10); the bit then reads 1
//                    until the transfer ends. While one runs, start bits
//                    written are ignored.
//         bit 16     reset: a write with it raised stops the transfer where it
//                    is (a device that it already confirmed keeps going) and
//                    clears bits 0-10, SM_COMP_Q and the bit-error status
//         bit 17     data input select of the QS versions: 1 the page RAM the
//                    CPU writes, 0 the mass-storage ring; storage elsewhere
//         bits 0-10 are the engine's: CPU writes leave them; the rest is storage
//   0x84  SM_COUNT_REG, storage, sampled at the start:
//         bits 0-2   address cycles (taken from address words 0.., or 8..)
//         bit 4      the read set-up is confirmed with 0x30
//         bit 5      interleaved verify: a program transfer reads the page
//                    back and compares it, as a compare transfer does
//         bits 8-10  bus width: the sockets' devices are 8-bit, so every
//                    transfer moves bytes whatever these say
//         bits 12-14 wait states: each adds 21 ns (a 48 MHz clock) to a cycle
//   0x88  start address, storage: bits 0-15 transfer length in bytes; bits
//         16-28 second-buffer offset (not used: the engine's layout fixes
//         where the second page area is); bit 29 second buffer (address words
//         8.. and the second page area)
//   0x8C  SM_COMP_Q (engine-driven): bit i = DUT i's page differed from the
//         page area under switch mask 0. Cleared at the start and by reset.
//   0x90  switch mask 0: the bits of each byte that a compare checks (bits
//         0-7; 0 checks nothing). 0x94, 0x98 switch masks 1 and 2: storage
//   0xA0  strobe configuration: storage
//   0xA4  bit-error status (engine-driven): the differing bits of each DUT's
//         page, saturated: byte i on 0xF116/0xF117, nibble i (bits 4i-4i+3)
//         on the others. Cleared at the start and by reset.
//   0xA8  external pins: six 4-bit groups, one bit per DUT; storage
//   0xAC  delay before the first status poll of a ready wait, in 48 MHz clocks
//   0xB0  QS versions: byte offset of the transfer's data in the page RAM or
//         the ring (modulo 0x4800); storage elsewhere
//   0x250 mass-storage RAM address x 2: storage
//   RAMs: page RAM 0x10000 (second page area at +0x1000 up to revision 3),
//   address RAM 0x12000 (words 0-7 the first page's address cycles, 8-15
//   the second's, DUT i's byte in bits 8i-8i+7), third RAM 0x14000 (second
//   page area from revision 4), error records 0x16000 (0xF116/0xF117: from
//   word 0 one record per byte position where a DUT differed: bits 16-31 the
//   position in the transfer, nibble i DUT i's differing bits there; written
//   at the end of a compare, up to 2048), QS page RAM 0x18000 (0x4800
//   bytes, the second page area at offset 0x2400 through register 0xB0).
//
// A transfer runs on the DUTs active when it starts that have a device (an
// empty socket takes no part and is never named). A program transfer, on
// each of them: 0x80, the address cycles, the data and 0x10; then 0x70 and
// status reads until the device is ready. With interleaved verify the DUTs
// that passed then go through the compare's read (a failed one is named by
// its failure bit only).
// A compare transfer: 0x00, the address cycles, 0x30 (SM_COUNT_REG bit 4),
// 0x70 and status reads until ready, 0x00, then the page is read and
// compared with the page area; SM_COMP_Q, the bit-error status and the error
// records appear when the transfer ends.
//
// Timing: one command, address or data cycle takes 25 ns (plus the wait
// states), for all DUTs at once; a ready wait starts with the busy-wait delay
// and polls every microsecond, for at most 1 ms. The engine never advances
// the clock: it runs its steps when the CPU's next bus access finds them due
// (so a transfer begins at the access after its start, and a device's busy
// time counts from the cycle that the engine sent it), and the CPU sees busy
// until the last step is done. The registers are sampled when the CPU starts
// the transfer; program data is taken from its page area as it is sent, and
// compare data as the page is read.
//
// On the standard and other versions no transfer runs: bits 8-10 of the
// control register are storage like the rest, and reset still clears the
// status bits, SM_COMP_Q and the bit-error status.
#include "sim/fpga/fpga.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace sim {
namespace {

// Control register.
constexpr u32 kStatusBits = 0x000000FF;
constexpr u32 kBusy = 0x00000001;
constexpr u32 kStartProgram = 0x00000100;
constexpr u32 kStartBits = 0x00000700;
constexpr u32 kReset = 0x00010000;
constexpr u32 kDataFromPageRam = 0x00020000;
// SM_COUNT_REG.
constexpr u32 kAddrCycles = 0x7;
constexpr u32 kConfirmRead = 0x10;
constexpr u32 kInterleavedVerify = 0x20;
// Start address.
constexpr u32 kLength = 0xFFFF;
constexpr u32 kSecondBuffer = 0x20000000;

constexpr u64 kCycleNs = 25;
constexpr u64 kWaitStateNs = 21;
constexpr u64 kPollNs = 1'000;
constexpr u64 kReadyLimitNs = 1'000'000;
constexpr u32 kSecondAreaOffset = 0x1000;  // in the page RAM, up to revision 3
constexpr u32 kRecordsMax = 0x2000 / 4;

// NAND commands and status bits.
constexpr u8 kRead = 0x00, kReadConfirm = 0x30, kProgram = 0x80, kProgramConfirm = 0x10, kStatus = 0x70;
constexpr u8 kReady = 0x40;
constexpr u8 kProgramCheck = 0xC1, kProgramPassed = 0xC0;  // ready, not protected, no FAIL

// x rounded up to whole bus cycles of a ns.
u64 whole_cycles(u64 x, u64 a) { return (x + a - 1) / a * a; }

// Byte k of a big-endian word array.
u8 byte_of(u32 word, u32 k) { return u8(word >> (24 - 8 * (k % 4))); }

}  // namespace

void Fpga::sm_control_write(u32 v) {
    u32& ctrl = regs_[size_t(FpgaReg::SmControl)];
    const u32 engine = accelerated() ? kStatusBits | kStartBits : kStatusBits;
    ctrl = (v & ~engine) | (ctrl & engine);
    if (v & kReset) {
        sm_reset();
        return;
    }
    if (!accelerated() || !(v & kStartBits) || sm_) return;

    SmTransfer t;
    t.program = v & kStartProgram;
    const u32 count = value(FpgaReg::SmCount), start = value(FpgaReg::SmStartAddr);
    t.verify = !t.program || (count & kInterleavedVerify);
    t.confirm_read = count & kConfirmRead;
    t.naddr = u8(count & kAddrCycles);
    const bool second = start & kSecondBuffer;
    for (u32 k = 0; k < t.naddr; ++k) t.addr[k] = rams_[size_t(FpgaRam::Address)].read((second ? 8 : 0) + k);
    t.length = start & kLength;
    if (qs()) {
        t.source = (value(FpgaReg::SmControl) & kDataFromPageRam) ? SmSource::QsPage : SmSource::Ring;
        t.offset = value(FpgaReg::SmOffset) % kQsPageRamBytes;
    } else if (second) {
        t.source = cfg_.revision >= 4 ? SmSource::Third : SmSource::Page;
        t.offset = cfg_.revision >= 4 ? 0 : kSecondAreaOffset;
    }
    t.compare_mask = value(FpgaReg::SwitchMask0) & 0xFF;
    t.cycle_ns = kCycleNs + ((count >> 12) & 7) * kWaitStateNs;
    t.busy_wait_ns = u64(value(FpgaReg::SmBusyWait)) * 1000 / 48;
    for (int i = 0; i < 4; ++i)
        if (devices_[i]) t.duts |= u8(active_duts() & (1u << i));
    t.next_ns = clock_.now_ns();
    ctrl |= t.program ? kStartProgram : (v & kStartBits);
    sm_ = std::move(t);
}

void Fpga::sm_reset() {
    sm_.reset();
    regs_[size_t(FpgaReg::SmControl)] &= ~(accelerated() ? kStatusBits | kStartBits : kStatusBits);
    regs_[size_t(FpgaReg::SmCompQ)] = 0;
    regs_[size_t(FpgaReg::BitErrStatus)] = 0;
}

void Fpga::sm_run_due() {
    // The last step ends the transfer (sm_ empties).
    while (sm_ && clock_.now_ns() >= sm_->next_ns) sm_step(*sm_);
}

void Fpga::sm_step(SmTransfer& t) {
    const u64 now = clock_.now_ns();
    switch (t.step) {
    case SmStep::Setup:
        regs_[size_t(FpgaReg::SmControl)] = (regs_[size_t(FpgaReg::SmControl)] & ~kStatusBits) | kBusy;
        regs_[size_t(FpgaReg::SmCompQ)] = 0;
        regs_[size_t(FpgaReg::BitErrStatus)] = 0;
        if (t.program) {
            sm_command(t.duts, kProgram);
            sm_address_cycles(t, t.duts);
            sm_expected_.resize(t.length);
            sm_source_bytes(t, sm_expected_.data());
            for (int i = 0; i < 4; ++i)
                if (NandDevice* dev = sm_device(t.duts, i)) {
                    dev->data_in(sm_expected_.data(), t.length);
                    if (t.length) hold_[i] = sm_expected_[t.length - 1];
                }
            t.step = SmStep::Confirm;
            t.next_ns = now + (1 + t.naddr + u64(t.length)) * t.cycle_ns;
        } else {
            t.compared = t.duts;
            sm_begin_wait(t, SmStep::ReadWait, t.duts);
        }
        break;
    case SmStep::Confirm:
        sm_command(t.duts, kProgramConfirm);
        t.step = SmStep::ProgramWait;
        t.waiting = t.duts;
        sm_command(t.duts, kStatus);
        t.next_ns = now + 2 * t.cycle_ns + t.busy_wait_ns;
        t.deadline_ns = t.next_ns + kReadyLimitNs;
        break;
    case SmStep::ProgramWait:
    case SmStep::ReadWait: sm_poll(t); break;
    case SmStep::DataOut: sm_compare(t); break;
    case SmStep::Finish: sm_finish(t); break;
    }
}

// The read of a page on duts: 0x00, the address cycles, 0x30 when the count
// register asks for it, then 0x70 and the ready wait.
void Fpga::sm_begin_wait(SmTransfer& t, SmStep wait, u8 duts) {
    sm_command(duts, kRead);
    sm_address_cycles(t, duts);
    if (t.confirm_read) sm_command(duts, kReadConfirm);
    sm_command(duts, kStatus);
    t.step = wait;
    t.waiting = duts;
    t.next_ns = clock_.now_ns() + (2 + t.naddr + (t.confirm_read ? 1 : 0)) * t.cycle_ns + t.busy_wait_ns;
    t.deadline_ns = t.next_ns + kReadyLimitNs;
}

void Fpga::sm_poll(SmTransfer& t) {
    const u64 now = clock_.now_ns();
    for (int i = 0; i < 4; ++i) {
        if (!((t.waiting >> i) & 1)) continue;
        const u8 status = u8(read_cycle(i));
        if (!(status & kReady)) continue;
        t.waiting &= u8(~(1u << i));
        if (t.step == SmStep::ProgramWait && (status & kProgramCheck) != kProgramPassed) t.failed |= u8(1u << i);
    }
    if (t.waiting && now < t.deadline_ns) {
        t.next_ns = now + kPollNs;
        return;
    }
    // Still busy: timed out.
    t.failed |= t.waiting;
    t.waiting = 0;
    if (t.step == SmStep::ReadWait) {
        t.compared &= u8(~t.failed);
        t.step = SmStep::DataOut;
        t.next_ns = now;
        return;
    }
    const u8 passed = u8(t.duts & ~t.failed);
    if (t.verify && passed) {
        t.compared = passed;
        sm_begin_wait(t, SmStep::ReadWait, passed);
    } else {
        t.step = SmStep::Finish;
        t.next_ns = now;
    }
}

// A register read: with no transfer, repeats give the same until a write;
// during a transfer they cannot change before the next step is due. In a
// ready wait whose waiting devices all show a steady busy status, the polls
// before the first one that can find a device ready (or reach the wait's
// limit) read that same status and change nothing else, so the grant reaches
// to that poll; it is paced, so that the polls it skips can be placed
// afterwards on the reads it covered (sm_catch_up): the repeats come one bus
// cycle apart from the granting read.
void Fpga::grant_register_read() {
    if (!bus_) return;
    // With no transfer running, registers change only when written.
    if (!sm_) return bus_->grant_stable(~u64(0));
    const u64 quiet = sm_quiet_until(*sm_);
    if (quiet > sm_->next_ns) {
        sm_paced_ = true;
        sm_paced_from_ = clock_.now_ns();
        bus_->grant_stable(quiet, true);
    } else {
        bus_->grant_stable(sm_->next_ns);
    }
}

// The engine polls at the first read at or after each poll's due time, and
// the repeats of a grant come one bus cycle apart.
u64 Fpga::sm_poll_period() const { return whole_cycles(kPollNs, bus_->access_ns()); }

u64 Fpga::sm_quiet_until(const SmTransfer& t) const {
    const u64 a = bus_->access_ns(), now = clock_.now_ns();
    if ((t.step != SmStep::ProgramWait && t.step != SmStep::ReadWait) || a == 0 || !t.waiting || t.next_ns <= now)
        return t.next_ns;
    u64 event = t.deadline_ns;
    for (int i = 0; i < 4; ++i) {
        if (!((t.waiting >> i) & 1)) continue;
        const NandDevice* dev = devices_[i].get();
        if (!dev) continue;  // an emptied socket reads its bus hold: never ready
        const u64 stable = dev->output_stable_until();
        if (stable == 0 || dev->ready()) return t.next_ns;
        event = std::min(event, stable);  // all ones: stuck busy
    }
    // The first poll after now, then one every period, up to the first at or after the event.
    const u64 first = now + whole_cycles(t.next_ns - now, a);
    if (first >= event) return t.next_ns;
    return first + whole_cycles(event - first, sm_poll_period());
}

// RAM writes have no effect but their word until the transfer's next step
// is due (its steps take the page data); with no transfer, none at all.
u32 Fpga::write_window_budget() { return sm_ ? clock_.cycles_before(sm_->next_ns) : ~0u; }

void Fpga::sm_catch_up() {
    if (!sm_paced_) return;
    sm_paced_ = false;
    if (!sm_ || !bus_) return;
    SmTransfer& t = *sm_;
    const u64 a = bus_->access_ns(), from = sm_paced_from_, last = bus_->stable_last_ns();
    if (a == 0 || last < t.next_ns || t.next_ns <= from) return;
    const u64 first = from + whole_cycles(t.next_ns - from, a);
    if (first > last) return;
    const u64 period = sm_poll_period();
    t.next_ns = first + (last - first) / period * period + kPollNs;
}

// Reads the page from the compared DUTs and checks it against the page area.
void Fpga::sm_compare(SmTransfer& t) {
    sm_command(t.compared, kRead);
    const bool records = error_records();
    const u32 n = t.length;
    sm_expected_.resize(n);
    sm_source_bytes(t, sm_expected_.data());
    const u8* expected = sm_expected_.data();
    // Each compared DUT's page, read in one run of data cycles; a DUT whose
    // socket is empty reads its bus hold.
    u8 differ = 0;
    for (int i = 0; i < 4; ++i) {
        if (!((t.compared >> i) & 1)) continue;
        std::vector<u8>& got = sm_read_[i];
        got.resize(n);
        if (NandDevice* dev = devices_[i].get()) {
            dev->data_out(got.data(), n);
            if (n) hold_[i] = u16((hold_[i] & 0xFF00) | got[n - 1]);
        } else {
            std::fill(got.begin(), got.end(), u8(hold_[i]));
        }
        if ((t.compare_mask & 0xFF) != 0xFF || std::memcmp(got.data(), expected, n) != 0) differ |= u8(1u << i);
    }
    for (u32 k = 0; differ && k < n; ++k) {
        u32 counts = 0;  // nibble i: DUT i's differing bits at k
        for (int i = 0; i < 4; ++i) {
            if (!((differ >> i) & 1)) continue;
            const u32 e = u32(std::popcount(u32((sm_read_[i][k] ^ expected[k]) & t.compare_mask)));
            if (!e) continue;
            t.bit_errors[i] += e;
            t.comp_q |= u8(1u << i);
            counts |= e << (4 * i);
        }
        if (counts && records && t.records.size() < kRecordsMax) t.records.push_back((k << 16) | counts);
    }
    t.step = SmStep::Finish;
    t.next_ns = clock_.now_ns() + (1 + u64(t.length)) * t.cycle_ns;
}

void Fpga::sm_finish(SmTransfer& t) {
    u32& ctrl = regs_[size_t(FpgaReg::SmControl)];
    ctrl = (ctrl & ~(kStatusBits | kStartBits)) | (u32(t.failed) << 4);
    regs_[size_t(FpgaReg::SmCompQ)] = t.comp_q;
    u32 status = 0;
    for (u32 i = 0; i < 4; ++i)
        status |= error_records() ? std::min(t.bit_errors[i], 0xFFu) << (8 * i)
                                  : std::min(t.bit_errors[i], 0xFu) << (4 * i);
    regs_[size_t(FpgaReg::BitErrStatus)] = status;
    Ram& ram = rams_[size_t(FpgaRam::ErrorRecords)];
    std::copy(t.records.begin(), t.records.end(), ram.words.begin());
    sm_.reset();  // t is gone from here on
}

u8 Fpga::sm_source_byte(const SmTransfer& t, u32 k) const {
    switch (t.source) {
    case SmSource::Ring: {
        const u32 at = (t.offset + k) % MassStorage::kRingBytes;
        return byte_of(ms_.ring_word(at / 4), at);
    }
    case SmSource::QsPage: {
        const u32 at = (t.offset + k) % kQsPageRamBytes;
        return byte_of(rams_[size_t(FpgaRam::QsPage)].read(at / 4), at);
    }
    case SmSource::Page:
    case SmSource::Third: break;
    }
    const Ram& ram = rams_[size_t(t.source == SmSource::Third ? FpgaRam::Third : FpgaRam::Page)];
    const u32 at = t.offset + k;
    return at / 4 < ram.words.size() ? byte_of(ram.read(at / 4), at) : 0xFF;  // beyond the RAM: erased
}

// The transfer's t.length source bytes, as sm_source_byte gives them.
void Fpga::sm_source_bytes(const SmTransfer& t, u8* out) const {
    if (t.source != SmSource::Page && t.source != SmSource::Third) {
        for (u32 k = 0; k < t.length; ++k) out[k] = sm_source_byte(t, k);
        return;
    }
    const Ram& ram = rams_[size_t(t.source == SmSource::Third ? FpgaRam::Third : FpgaRam::Page)];
    const u32 words = u32(ram.words.size());
    u32 at = t.offset, k = 0;
    if (ram.faults.empty() && at % 4 == 0) {
        // Whole words straight from the RAM, most significant byte first.
        const u32 whole = std::min(t.length / 4, at / 4 < words ? words - at / 4 : 0u);
        const u32* w = ram.words.data() + at / 4;
        for (u32 i = 0; i < whole; ++i, out += 4) {
            u32 v = w[i];
            if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
            std::memcpy(out, &v, 4);
        }
        k = 4 * whole;
        at += k;
        out -= k;
    }
    while (k < t.length) {
        const u32 w = at / 4;
        if (w >= words) {
            std::memset(out + k, 0xFF, t.length - k);  // beyond the RAM: erased
            return;
        }
        const u32 v = ram.read(w);
        for (; k < t.length && at / 4 == w; ++k, ++at) out[k] = byte_of(v, at);
    }
}

void Fpga::sm_address_cycles(const SmTransfer& t, u8 duts) {
    for (u32 k = 0; k < t.naddr; ++k)
        for (int i = 0; i < 4; ++i)
            if (NandDevice* dev = sm_device(duts, i)) {
                const u8 a = u8(t.addr[k] >> (8 * i));
                hold_[i] = a;
                dev->address(a);
            }
}

void Fpga::sm_command(u8 duts, u8 c) {
    for (int i = 0; i < 4; ++i)
        if (NandDevice* dev = sm_device(duts, i)) {
            hold_[i] = c;
            dev->command(c);
        }
}

// DUT i's device when duts names it (a socket emptied during a transfer
// takes no further cycles).
NandDevice* Fpga::sm_device(u8 duts, int i) { return ((duts >> i) & 1) ? devices_[i].get() : nullptr; }

}  // namespace sim
