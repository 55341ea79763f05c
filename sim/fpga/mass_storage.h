// The mass-storage (Quillstream) engine of the QS FPGAs, at its fixed
// addresses: nine 32-bit registers at 0xFA800218-0xFA80024C and the
// 0x4800-byte ring RAM at 0xFA824000 into which the engine pulls the host's
// stream in 512-byte units, for the page state machine to program or compare
// pages straight from it.
//
// Control register 0xFA800218:
//   bit 10     busy: a load runs (engine-driven)
//   bit 11     overrun: a load without wrap mode reached the end of the ring;
//              the bytes up to the end were loaded (engine-driven)
//   bit 12     stream error: the host's stream could not be read; the load
//              ended there (engine-driven)
//   bit 13     oversized load: more bytes than the ring holds (more than 36
//              units) were asked for; nothing was loaded (engine-driven)
//              Bits 11-13 stay set until the next load starts.
//   bit 14     current ring buffer: which 8 KB buffer (ring offset 0 or
//              0x2000) holds the stream data at the stream position. The
//              engine sets it when the host positions the stream (below); the
//              CPU may write it; it reads as stored.
//   bit 17     load: writing 1 while no load runs starts one of (bits 24-29
//              + 1) x 512 bytes, taken from the stream where the last load or
//              priming stopped and written into the ring at the RAM address
//              (FPGA register B + 0x250, which holds the byte address x 2);
//              that register then holds the address after the load. The bit
//              reads 1 until the load is done, when the engine clears it;
//              writes while a load runs leave it (the CPU's read-modify-writes
//              of the register never start a second load). Without a stream
//              connected no load is taken and the bit is plain storage.
//   bit 23     address wrap mode: loads continue at the start of the ring
//              when they reach its end (the RAM address wraps with them)
//   bits 24-29 units (512 bytes) per load, minus one
//   bit 30     storage; the module's multiplexer set-up clears it
//   bit 31     storage: the module sets it (multiplexer 2) while the state
//              machine works from its RAMs. The state machine takes the ring
//              whenever bit 17 of its control register is clear (see
//              state_machine.cpp); this bit does not change that.
// 0xFA800228 and 0xFA800240 take the lengths of the module's transfers out of
// the ring (state-machine operations and CPU copies); storage. 0xFA800224,
// 0xFA800230, 0xFA800234, 0xFA80023C, 0xFA800248, 0xFA80024C: storage.
//
// The stream protocol (the host side is sim/host/host.h, MassStorageCtrl):
// when the host positions its stream (a seek, or the advance at the end of a
// pass) it has the engine prime itself: the engine switches bit 14 to its
// other 8 KB buffer and loads the stream's next 8192 bytes into it. A pass
// then finds the data at the stream position in the buffer bit 14 names and
// pulls the rest with loads, which follow on in the stream. Bytes beyond the
// stream's end load as 0xFF.
//
// Timing on the virtual clock: a load is busy for 5 us plus 10 us per unit;
// its bytes are in the ring when it is done. A load is seen done by the first
// read of the engine's window (or the next priming) after that time.
//
// Any other offset of the window is a BusFault. The window decodes on every
// FPGA version, because the module's multiplexer reset writes the control
// register on every accelerated FPGA.
#pragma once

#include "NandTypes.h"
#include "sim/board/bus.h"
#include "sim/clock.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class Fpga;

// What the engine loads from: the host's mass-storage stream, read in order.
class MassStorageSource {
public:
    virtual ~MassStorageSource() = default;
    // Up to bytes bytes from where the last pull stopped into dst; got is set
    // to the bytes delivered (fewer at the end of the stream). False: the
    // stream failed.
    virtual bool pull(u8* dst, u32 bytes, u32& got) = 0;
};

class MassStorage final : public BusDevice {
public:
    static constexpr u32 kWindowBytes = 0x28800;
    static constexpr u32 kControl = 0x218;
    static constexpr u32 kRing = 0x24000;
    static constexpr u32 kRingBytes = 0x4800;
    static constexpr u32 kBufferBytes = 0x2000;  // one of the two buffers a priming fills
    static constexpr u32 kUnitBytes = 512;
    static constexpr u32 kStatusBits = 0x00003C00;  // bits 10-13
    static constexpr u32 kBusy = 0x00000400;
    static constexpr u32 kErrOverrun = 0x00000800;
    static constexpr u32 kErrStream = 0x00001000;
    static constexpr u32 kErrOversized = 0x00002000;
    static constexpr u32 kBuffer = 0x00004000;
    static constexpr u32 kLoad = 0x00020000;
    static constexpr u32 kWrap = 0x00800000;
    static constexpr u64 kLoadSetupNs = 5'000;
    static constexpr u64 kUnitNs = 10'000;

    MassStorage();

    // The FPGA the engine sits in (its RAM address register) and its clock.
    void bind(VirtualClock& clock, Fpga& fpga);
    // The host's stream; null: none. A load bit stored while there was none is dropped.
    void connect(MassStorageSource* source);

    // The host positioned the stream: the engine primes its other buffer
    // with the next kBufferBytes of the stream. False while a load runs.
    bool prime();
    bool busy() const { return load_.has_value(); }

    u32 control() const;
    u32 reg(u32 offset) const;  // one of the nine registers, by offset
    // Status bits 10-13 read as given (0: as the engine drives them).
    void force_status(u32 bits) { forced_status_ = bits & kStatusBits; }
    u32 ring_word(u32 word) const { return ring_.at(word); }
    void set_ring_word(u32 word, u32 v) { ring_.at(word) = v; }
    // What the engine has done: loads the CPU started, primings, bytes taken from the stream.
    u64 loads() const { return loads_; }
    u64 primings() const { return primings_; }
    u64 bytes_pulled() const { return bytes_pulled_; }

    u32 read32(u32 offset) override;
    void write32(u32 offset, u32 value) override;
    u16 read16(u32 offset) override;
    void write16(u32 offset, u16 value) override;
    u8 read8(u32 offset) override;
    void write8(u32 offset, u8 value) override;

private:
    struct Load {
        u32 ring_offset = 0;  // where the first byte goes
        std::vector<u8> bytes;
        u64 done_ns = 0;
    };
    static int reg_index(u32 offset);
    u32& ring_at(u32 offset, u32 width);
    // Starts a load of bytes into the ring at ring_offset (wrapping when wrap).
    void start(u32 ring_offset, u32 bytes, bool wrap);
    void run();  // completes a load whose time has come
    u64 now() const { return clock_ ? clock_->now_ns() : 0; }

    std::array<u32, 9> regs_{};
    std::vector<u32> ring_;
    u32 errors_ = 0;
    u32 forced_status_ = 0;
    std::optional<Load> load_;
    VirtualClock* clock_ = nullptr;
    Fpga* fpga_ = nullptr;
    MassStorageSource* source_ = nullptr;
    u64 loads_ = 0;
    u64 primings_ = 0;
    u64 bytes_pulled_ = 0;
};

}  // namespace sim
