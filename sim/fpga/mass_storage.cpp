// The mass-storage engine's registers and ring (see mass_storage.h for the
// bits). Registers and ring are big-endian: a 16-bit access at a register's
// address reaches its upper half.
#include "sim/fpga/mass_storage.h"

#include "sim/board/board.h"

#include <cstdio>

namespace sim {
namespace {

constexpr u32 kRegOffsets[9] = {0x218, 0x224, 0x228, 0x230, 0x234, 0x23C, 0x240, 0x248, 0x24C};

[[noreturn]] void fault(const char* what, u32 offset) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "mass-storage engine: %s at 0x%08X", what, kMassStorageBase + offset);
    throw BusFault(msg);
}

}  // namespace

MassStorage::MassStorage() : ring_(kRingBytes / 4, 0) {}

int MassStorage::reg_index(u32 offset) {
    for (int i = 0; i < 9; ++i)
        if (kRegOffsets[i] == offset) return i;
    return -1;
}

u32 MassStorage::control() const { return (regs_[0] & ~kStatusBits) | forced_status_; }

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

u32 MassStorage::read32(u32 offset) {
    if (reg_index(offset) >= 0) return reg(offset);
    return ring_at(offset, 4);
}

void MassStorage::write32(u32 offset, u32 value) {
    int i = reg_index(offset);
    if (i == 0)
        regs_[0] = value & ~kStatusBits;  // the status bits are the engine's
    else if (i > 0)
        regs_[i] = value;
    else
        ring_at(offset, 4) = value;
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
