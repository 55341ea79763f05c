// Register access on the controller's 32-bit bus.
//
// Every load or store of a board register, data port or RAM window goes
// through these functions. Pointers hold addresses in the controller's
// address map. With NAND_HW_DIRECT they are plain volatile accesses (the
// production form); otherwise each access goes to the bus of the board the
// module runs on, which decodes the address, or is answered here from what
// that bus has left for it (InlineBus), with the same value, effect and cost.
// The bus is big-endian: a 16-bit access at the address of a 32-bit register
// reaches its upper half.
#pragma once

#include "NandTypes.h"

#include <cstddef>
#include <cstdint>

namespace hw {

#ifndef NAND_HW_DIRECT
// Provided by the board the module is linked against.
u8 BusRead8(u32 addr);
u16 BusRead16(u32 addr);
u32 BusRead32(u32 addr);
void BusWrite8(u32 addr, u8 v);
void BusWrite16(u32 addr, u16 v);
void BusWrite32(u32 addr, u32 v);
// Processor special-purpose registers and hooks.
u32 BusImmrGet();
u32 BusPvrGet();
void BusSpin(u32 loops);
u32 BusExtIntMask();
void BusExtIntRestore(u32 saved);

inline u32 Addr(const volatile void* p) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)); }

// What the board's bus lets this layer answer in line, as the bus itself
// would (only the board sets it):
// - repeats: while left is not zero, a read of the address at[] holds for
//   its width returns value (a status register polled while a busy time
//   runs);
// - RAM windows: while no repeats are out, up to wleft 32-bit writes into a
//   window store their word there (RAM whose writes have no other effect);
// - a data-port stream: the gang port's data cycles while every active
//   socket's device only moves page bytes: reads give the compare result
//   of the next bytes (and take writes of the compare data in between),
//   writes collect the bytes for the devices.
// Each access counts as one bus cycle on the board's clock.
struct InlineBus {
    u32 left = 0;
    u32 at[3] = {};  // the repeated read's address at its width (1, 2, 4 bytes), 0 at the others
    u32 value = 0;
    u32 wleft = 0;   // window writes still allowed
    u32 cycles = 0;  // stream accesses not yet on the clock
    struct Window {
        u32 base = 0;
        u32 bytes = 0;
        u32* words = nullptr;
    } windows[2];
    struct Stream {
        u32 left = 0;  // data cycles still allowed; 0: no stream
        u32 pos = 0;   // data cycles taken
        u32 port = 0;
        u32 compare = 0;  // a read stream: the compare data register
        bool reading = false;
        bool per_dut = false;  // lane i compares with fixed[i], else with expected
        bool expected_written = false;
        u8 lanes = 0;  // the active DUTs, bit i for DUT i
        u16 care = 0;  // the bits a compare checks
        u16 expected = 0;
        u16 high[4] = {};  // lane i's bits 8-15
        u16 fixed[4] = {};
        const u8* src[4] = {};  // a read stream: lane i's bytes from pos 0
        u8* dst = nullptr;      // a write stream: the bytes written
        u16 last = 0;           // a write stream: the last value written
    } stream;
};
extern InlineBus g_inline;
inline bool Repeat(u32 addr, u32 width) {
    InlineBus& r = g_inline;
    if (!r.left || r.at[width == 1 ? 0 : width == 2 ? 1 : 2] != addr) return false;
    --r.left;
    return true;
}
inline bool WindowWrite(u32 addr, u32 v) {
    InlineBus& b = g_inline;
    if (b.left || !b.wleft) return false;
    for (InlineBus::Window& w : b.windows) {
        const u32 off = addr - w.base;
        if (off < w.bytes && !(off & 3)) {
            w.words[off / 4] = v;
            --b.wleft;
            return true;
        }
    }
    return false;
}
inline bool StreamRead16(u32 addr, u16& out) {
    InlineBus::Stream& s = g_inline.stream;
    if (!s.left || !s.reading || addr != s.port) return false;
    const u32 k = s.pos++;
    --s.left;
    ++g_inline.cycles;
    u16 r = 0;
    for (u32 i = 0; i < 4; ++i) {
        if (!((s.lanes >> i) & 1)) continue;
        const u16 d = u16(s.high[i] | s.src[i][k]);
        if ((d ^ (s.per_dut ? s.fixed[i] : s.expected)) & s.care) r = u16(r | (1u << i));
    }
    out = r;
    return true;
}
inline bool StreamWrite16(u32 addr, u16 v) {
    InlineBus::Stream& s = g_inline.stream;
    if (!s.left) return false;
    if (s.reading) {
        if (addr != s.compare) return false;
        s.expected = v;
        s.expected_written = true;
    } else {
        if (addr != s.port) return false;
        s.dst[s.pos++] = u8(v);
        s.last = v;
        --s.left;
    }
    ++g_inline.cycles;
    return true;
}

inline u8 Read8(const volatile void* p) { return Repeat(Addr(p), 1) ? u8(g_inline.value) : BusRead8(Addr(p)); }
inline u16 Read16(const volatile void* p) {
    const u32 a = Addr(p);
    if (Repeat(a, 2)) return u16(g_inline.value);
    u16 v;
    return StreamRead16(a, v) ? v : BusRead16(a);
}
inline u32 Read32(const volatile void* p) { return Repeat(Addr(p), 4) ? g_inline.value : BusRead32(Addr(p)); }
inline void Write8(volatile void* p, u8 v) { BusWrite8(Addr(p), v); }
inline void Write16(volatile void* p, u16 v) {
    if (!StreamWrite16(Addr(p), v)) BusWrite16(Addr(p), v);
}
inline void Write32(volatile void* p, u32 v) {
    if (!WindowWrite(Addr(p), v)) BusWrite32(Addr(p), v);
}

// Internal memory map register (its top 16 bits are the internal register base).
inline u32 ImmrGet() { return BusImmrGet(); }
// Processor version register.
inline u32 PvrGet() { return BusPvrGet(); }
// A short empty busy loop of the given number of passes between polls.
inline void Spin(u32 loops) { BusSpin(loops); }
// External interrupts off; returns the state to restore.
inline u32 ExtIntMask() { return BusExtIntMask(); }
inline void ExtIntRestore(u32 saved) { BusExtIntRestore(saved); }
// Data cache flush of a range: the bus is coherent on this board's model.
inline void CacheFlush(const volatile void*, u32) {}
#else
inline u8 Read8(const volatile void* p) { return *static_cast<const volatile u8*>(p); }
inline u16 Read16(const volatile void* p) { return *static_cast<const volatile u16*>(p); }
inline u32 Read32(const volatile void* p) { return *static_cast<const volatile u32*>(p); }
inline void Write8(volatile void* p, u8 v) { *static_cast<volatile u8*>(p) = v; }
inline void Write16(volatile void* p, u16 v) { *static_cast<volatile u16*>(p) = v; }
inline void Write32(volatile void* p, u32 v) { *static_cast<volatile u32*>(p) = v; }
#if defined(__powerpc__)
inline u32 ImmrGet() {
    u32 v;
    __asm__ volatile("mfspr %0, 638" : "=r"(v));
    return v;
}
inline u32 PvrGet() {
    u32 v;
    __asm__ volatile("mfpvr %0" : "=r"(v));
    return v;
}
inline void Spin(u32 loops) {
    for (volatile u32 i = 0; i < loops;) i = i + 1;
}
inline u32 ExtIntMask() {
    u32 msr;
    __asm__ volatile("mfmsr %0" : "=r"(msr));
    __asm__ volatile("mtmsr %0" : : "r"(msr & ~0x8000u));
    return msr;
}
inline void ExtIntRestore(u32 saved) { __asm__ volatile("mtmsr %0" : : "r"(saved)); }
inline void CacheFlush(const volatile void* p, u32 bytes) {
    const volatile u8* b = static_cast<const volatile u8*>(p);
    for (u32 i = 0; i < bytes; i += 16) __asm__ volatile("dcbf 0, %0" : : "r"(b + i) : "memory");
    __asm__ volatile("sync");
}
#else
// Direct access on another processor only has to compile.
inline u32 ImmrGet() { return 0; }
inline u32 PvrGet() { return 0; }
inline void Spin(u32 loops) {
    for (volatile u32 i = 0; i < loops;) i = i + 1;
}
inline u32 ExtIntMask() { return 0; }
inline void ExtIntRestore(u32) {}
inline void CacheFlush(const volatile void*, u32) {}
#endif
#endif

// Block copies to and from a RAM window, 32 bits at a time.
inline void CopyToBus32(volatile u32* dst, const u32* src, u32 words) {
    for (u32 i = 0; i < words; ++i) Write32(dst + i, src[i]);
}
inline void CopyFromBus32(u32* dst, const volatile u32* src, u32 words) {
    for (u32 i = 0; i < words; ++i) dst[i] = Read32(src + i);
}

// A bus address as a register pointer of the given type.
template <typename T>
inline T* At(u32 addr) {
    return reinterpret_cast<T*>(static_cast<std::uintptr_t>(addr));
}

}  // namespace hw
