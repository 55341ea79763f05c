// The page state machine of the accelerated FPGAs: its registers at B + 0x80
// to B + 0xB0 and B + 0x250, and the RAMs it transfers from.
//
//   0x80  control (32)
//         bits 0-7   status, driven by the engine: bit 0 busy or state-machine
//                    time-out, bits 4-7 DUTs 0-3 timed out; CPU writes leave them
//         bit 8      start a program transfer
//         bit 9      start a compare transfer in CRC mode
//         bit 10     start a compare transfer
//         bit 16     reset: a write with it raised clears the status bits,
//                    SM_COMP_Q and the bit-error status
//         bit 17     data input select (1: page RAM written by the CPU,
//                    0: mass-storage ring)
//   0x84  SM_COUNT_REG: bits 0-2 address cycles, bit 4 two-cycle read command,
//         bit 5 interleaved verify, bits 8-9 8-bit / bit 10 16-bit bus,
//         bits 12-14 wait states
//   0x88  start address: bits 0-15 page size, then transfer length; bits
//         16-28 second-buffer offset; bit 29 second buffer
//   0x8C  SM_COMP_Q: per-DUT compare failures of the last transfer (engine-driven)
//   0x90, 0x94, 0x98  switch masks 0-2; 0xA0 strobe configuration
//   0xA4  bit-error status (engine-driven): byte i (0xF116/0xF117) or nibble i
//         the bit errors of DUT i
//   0xA8  external pins: six 4-bit groups, one bit per DUT
//   0xAC  delay before busy polling, in 48 MHz clocks; 0xB0 offset of a
//         second-buffer or ring transfer; 0x250 mass-storage RAM address x 2
//   RAMs: page RAM 0x10000 (second half at +0x1000 up to revision 3), address
//   RAM 0x12000 (words 0-4 the first page's address cycles, 8-12 the
//   second's, DUT i's byte in bits 8i-8i+7), third RAM 0x14000 (second page
//   from revision 4), error records 0x16000 (bits 16-31 bus-word position,
//   nibble i DUT i's count), QS page RAM 0x18000 (0x4800 bytes, second half
//   at 0x1A400).
//
// What the model does: every register is storage and the transfers do not
// run yet: the start bits are stored, the status stays 0 (a test may poke
// status, SM_COMP_Q and the bit-error status), and reset clears the
// engine-driven state. The RAMs are plain 32-bit storage.
#include "sim/fpga/fpga.h"

namespace sim {
namespace {
constexpr u32 kStatusBits = 0x000000FF;
constexpr u32 kReset = 0x00010000;
}  // namespace

void Fpga::sm_control_write(u32 v) {
    u32& ctrl = regs_[size_t(FpgaReg::SmControl)];
    const bool reset = v & kReset;
    ctrl = (v & ~kStatusBits) | (ctrl & kStatusBits);
    if (reset) sm_reset();
}

void Fpga::sm_reset() {
    regs_[size_t(FpgaReg::SmControl)] &= ~kStatusBits;
    regs_[size_t(FpgaReg::SmCompQ)] = 0;
    regs_[size_t(FpgaReg::BitErrStatus)] = 0;
}

}  // namespace sim
