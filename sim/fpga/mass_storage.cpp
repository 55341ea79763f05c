// The mass-storage engine's registers, ring and loads (see mass_storage.h for
// the bits and the stream protocol). Registers and ring are big-endian: a
// 16-bit access at a register's address reaches its upper half, and ring
// byte k is bits 31-24 of word k / 4 when k is a multiple of 4.
#include "sim/fpga/mass_storage.h"

#include "sim/board/board.h"
#include "sim/fpga/fpga.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

constexpr u32 kRegOffsets[9] = {0x218, 0x224, 0x228, 0x230, 0x234, 0x23C, 0x240, 0x248, 0x24C};
constexpr u32 kPagesShift = 24;
constexpr u32 kPagesField = 0x3F000000;

[[noreturn]] void fault(const char* what, u32 offset) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "mass-storage engine: %s at 0x%08X", what, kMassStorageBase + offset);
    throw BusFault(msg);
}

}  // namespace

MassStorage::MassStorage() : ring_(kRingBytes / 4, 0) {}

void MassStorage::bind(VirtualClock& clock, Fpga& fpga) {
    clock_ = &clock;
    fpga_ = &fpga;
}

void MassStorage::connect(MassStorageSource* source) {
    source_ = source;
    if (!load_) regs_[0] &= ~kLoad;
}

int MassStorage::reg_index(u32 offset) {
    for (int i = 0; i < 9; ++i)
        if (kRegOffsets[i] == offset) return i;
    return -1;
}

u32 MassStorage::control() const {
    const u32 status = forced_status_ ? forced_status_ : (errors_ | (load_ ? kBusy : 0));
    return (regs_[0] & ~kStatusBits) | status;
}

u32 MassStorage::reg(u32 offset) const {
    int i = reg_index(offset);
    if (i < 0) fault("no register", offset);
    return i == 0 ? control() : regs_[i];
}

u32& MassStorage::ring_at(u32 offset, u32 width) {
    if (offset < kRing || offset + width > kRing + kRingBytes) fault("no register or RAM", offset);
    if ((offset & (width - 1)) != 0) fault("misaligned access", offset);
    return ring_[(offset - kRing) / 4];
}

// ---- loads ----

void MassStorage::start(u32 ring_offset, u32 bytes, bool wrap) {
    errors_ = 0;
    regs_[0] |= kLoad;
    Load l;
    l.ring_offset = ring_offset;
    if (bytes > kRingBytes) {
        errors_ |= kErrOversized;
        bytes = 0;
    } else if (!wrap && ring_offset + bytes > kRingBytes) {
        errors_ |= kErrOverrun;
        bytes = ring_offset < kRingBytes ? kRingBytes - ring_offset : 0;
    }
    // The stream's bytes, erased beyond its end.
    l.bytes.assign(bytes, 0xFF);
    u32 got = 0;
    if (bytes && !source_->pull(l.bytes.data(), bytes, got)) errors_ |= kErrStream;
    bytes_pulled_ += got;
    l.done_ns = now() + kLoadSetupNs + u64((bytes + kUnitBytes - 1) / kUnitBytes) * kUnitNs;
    load_ = std::move(l);
    run();
}

void MassStorage::run() {
    if (!load_ || now() < load_->done_ns) return;
    u32 at = load_->ring_offset % kRingBytes;
    for (u8 b : load_->bytes) {
        const u32 shift = 24 - 8 * (at % 4);
        u32& w = ring_[at / 4];
        w = (w & ~(0xFFu << shift)) | (u32(b) << shift);
        at = (at + 1) % kRingBytes;
    }
    load_.reset();
    regs_[0] &= ~kLoad;
}

bool MassStorage::prime() {
    run();
    if (load_ || !source_) return false;
    ++primings_;
    regs_[0] ^= kBuffer;
    start((regs_[0] & kBuffer) ? kBufferBytes : 0, kBufferBytes, false);
    return true;
}

// ---- bus accesses ----

u32 MassStorage::read32(u32 offset) {
    run();
    if (reg_index(offset) >= 0) return reg(offset);
    return ring_at(offset, 4);
}

void MassStorage::write32(u32 offset, u32 value) {
    // No load is seen done here: a read-modify-write of the control register
    // that read "load" must not find the bit cleared under it.
    int i = reg_index(offset);
    if (i > 0) {
        regs_[i] = value;
    } else if (i < 0) {
        ring_at(offset, 4) = value;
    } else if (!source_) {
        regs_[0] = value & ~kStatusBits;  // without a stream the load bit is storage
    } else {
        const bool start_load = (value & kLoad) && !load_;
        regs_[0] = (value & ~(kStatusBits | kLoad)) | (regs_[0] & kLoad);
        if (!start_load) return;
        ++loads_;
        const u32 units = ((value & kPagesField) >> kPagesShift) + 1;
        const bool wrap = value & kWrap;
        // The RAM address register holds the byte address x 2; it moves on with the load.
        u32 addr = fpga_ ? fpga_->reg(FpgaReg::MsRamAddr) / 2 : 0;
        if (wrap) addr %= kRingBytes;
        const u32 bytes = units * kUnitBytes;
        start(addr, bytes, wrap);
        const u32 loaded = load_ ? u32(load_->bytes.size()) : 0;
        const u32 next = wrap ? (addr + loaded) % kRingBytes : addr + loaded;
        if (fpga_) fpga_->poke(FpgaReg::MsRamAddr, next * 2);
    }
}

u16 MassStorage::read16(u32 offset) {
    u32 w = read32(offset & ~3u);
    return (offset & 2) ? u16(w) : u16(w >> 16);
}

void MassStorage::write16(u32 offset, u16 value) {
    u32 w = read32(offset & ~3u);
    w = (offset & 2) ? ((w & 0xFFFF0000u) | value) : ((w & 0xFFFFu) | (u32(value) << 16));
    write32(offset & ~3u, w);
}

u8 MassStorage::read8(u32 offset) { return u8(read32(offset & ~3u) >> (8 * (3 - (offset & 3)))); }

void MassStorage::write8(u32 offset, u8 value) {
    const u32 shift = 8 * (3 - (offset & 3));
    u32 w = read32(offset & ~3u);
    write32(offset & ~3u, (w & ~(0xFFu << shift)) | (u32(value) << shift));
}

}  // namespace sim
