// The mass-storage (Quillstream) engine of the QS FPGAs, at its fixed
// addresses: nine 32-bit registers at 0xFA800218-0xFA80024C and the
// 0x4800-byte ring RAM at 0xFA824000 into which the engine pulls the host's
// stream.
//
// Control register 0xFA800218, as the module uses it:
//   bit 10     busy (engine-driven)
//   bits 11-13 error flags (engine-driven)
//   bit 14     ring buffer the engine is filling (0 or 1)
//   bit 17     start a load
//   bit 23     address wrap mode
//   bits 24-29 pages per load minus one
//   bit 30     cleared by the page-RAM multiplexer set-up
//   bit 31     page-RAM multiplexer: the state machine reads the ring
// 0xFA800228 and 0xFA800240 take transfer lengths; the other registers
// (0xFA800224, 0xFA800230, 0xFA800234, 0xFA80023C, 0xFA800248, 0xFA80024C)
// have no use the module relies on.
//
// What the model does: the registers are storage and the ring is 32-bit
// big-endian RAM. No load runs: bit 17 is stored and the engine never turns
// busy, so bits 10-13 read 0 unless a test forces them (force_status). The
// window decodes on every FPGA version, because the module's page-RAM
// multiplexer reset writes the control register on every accelerated FPGA.
// Any other offset of the window is a BusFault.
#pragma once

#include "NandTypes.h"
#include "sim/board/bus.h"

#include <array>
#include <vector>

namespace sim {

class MassStorage final : public BusDevice {
public:
    static constexpr u32 kWindowBytes = 0x28800;
    static constexpr u32 kControl = 0x218;
    static constexpr u32 kRing = 0x24000;
    static constexpr u32 kRingBytes = 0x4800;
    static constexpr u32 kStatusBits = 0x00003C00;  // bits 10-13

    MassStorage();

    u32 control() const;
    u32 reg(u32 offset) const;  // one of the nine registers, by offset
    // Status bits 10-13 read as given (0: as the engine drives them).
    void force_status(u32 bits) { forced_status_ = bits & kStatusBits; }
    u32 ring_word(u32 word) const { return ring_.at(word); }
    void set_ring_word(u32 word, u32 v) { ring_.at(word) = v; }

    u32 read32(u32 offset) override;
    void write32(u32 offset, u32 value) override;
    u16 read16(u32 offset) override;
    void write16(u32 offset, u16 value) override;
    u8 read8(u32 offset) override;
    void write8(u32 offset, u8 value) override;

private:
    static int reg_index(u32 offset);
    u32& ring_at(u32 offset, u32 width);
    std::array<u32, 9> regs_{};
    std::vector<u32> ring_;
    u32 forced_status_ = 0;
};

}  // namespace sim
