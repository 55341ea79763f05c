#include "sim/board/bus.h"

#include "hw.h"

#include <algorithm>
#include <cstdio>

namespace sim {

namespace {
Bus* g_bus = nullptr;
bool g_in_line = true;
}  // namespace

u32 BusDevice::read32(u32 offset) { return (u32(read16(offset)) << 16) | read16(offset + 2); }
void BusDevice::write32(u32 offset, u32 value) {
    write16(offset, u16(value >> 16));
    write16(offset + 2, u16(value));
}
u16 BusDevice::read16(u32 offset) {
    u32 w = read32(offset & ~3u);
    return (offset & 2) ? u16(w) : u16(w >> 16);
}
void BusDevice::write16(u32 offset, u16 value) {
    u32 w = read32(offset & ~3u);
    w = (offset & 2) ? ((w & 0xFFFF0000u) | value) : ((w & 0xFFFFu) | (u32(value) << 16));
    write32(offset & ~3u, w);
}
u8 BusDevice::read8(u32 offset) {
    u16 h = read16(offset & ~1u);
    return (offset & 1) ? u8(h) : u8(h >> 8);
}
void BusDevice::write8(u32 offset, u8 value) {
    u16 h = read16(offset & ~1u);
    h = (offset & 1) ? u16((h & 0xFF00) | value) : u16((h & 0x00FF) | (u16(value) << 8));
    write16(offset & ~1u, h);
}

void BusMemory::check(u32 offset, u32 width) const {
    if (std::size_t(offset) + width > bytes_.size()) throw BusFault("memory access beyond its window");
}
u32 BusMemory::read32(u32 o) {
    check(o, 4);
    return (u32(bytes_[o]) << 24) | (u32(bytes_[o + 1]) << 16) | (u32(bytes_[o + 2]) << 8) | bytes_[o + 3];
}
void BusMemory::write32(u32 o, u32 v) {
    check(o, 4);
    bytes_[o] = u8(v >> 24);
    bytes_[o + 1] = u8(v >> 16);
    bytes_[o + 2] = u8(v >> 8);
    bytes_[o + 3] = u8(v);
}
u16 BusMemory::read16(u32 o) {
    check(o, 2);
    return u16((bytes_[o] << 8) | bytes_[o + 1]);
}
void BusMemory::write16(u32 o, u16 v) {
    check(o, 2);
    bytes_[o] = u8(v >> 8);
    bytes_[o + 1] = u8(v);
}
u8 BusMemory::read8(u32 o) {
    check(o, 1);
    return bytes_[o];
}
void BusMemory::write8(u32 o, u8 v) {
    check(o, 1);
    bytes_[o] = v;
}

void Bus::attach(u32 base, u32 size, BusDevice* dev, std::string name) {
    for (const Range& r : ranges_) {
        if (u64(base) < u64(r.base) + r.size && u64(r.base) < u64(base) + size)
            throw BusFault("bus range " + name + " overlaps " + r.name);
    }
    ranges_.push_back(Range{base, size, dev, std::move(name)});
}

void Bus::detach(BusDevice* dev) {
    if (dev == stream_owner_) end_stream();
    if (dev == window_owner_) close_windows();
    ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(), [dev](const Range& r) { return r.dev == dev; }),
                  ranges_.end());
    last_ = 0;
    forget_stable();
}

void Bus::clear() {
    end_stream();
    close_windows();
    ranges_.clear();
    last_ = 0;
    forget_stable();
}

Bus::Range& Bus::search(u32 addr, u32 width) {
    for (std::size_t i = 0; i < ranges_.size(); ++i) {
        Range& r = ranges_[i];
        if (addr >= r.base && u64(addr) + width <= u64(r.base) + r.size) {
            last_ = i;
            return r;
        }
    }
    char msg[64];
    std::snprintf(msg, sizeof msg, "no device at bus address 0x%08X", addr);
    throw BusFault(msg);
}

// A repeat within a grant is answered by the register layer's record (a
// caller of the bus itself gets the same answer); the rest goes to the
// device, out of line.
u8 Bus::read8(u32 a) {
    if (this == g_bus && hw::Repeat(a, 1)) return u8(hw::g_inline.value);
    tick();
    return u8(dispatch_read(a, 1));
}
u16 Bus::read16(u32 a) {
    if (this == g_bus && hw::Repeat(a, 2)) return u16(hw::g_inline.value);
    tick();
    return u16(dispatch_read(a, 2));
}
u32 Bus::read32(u32 a) {
    if (this == g_bus && hw::Repeat(a, 4)) return hw::g_inline.value;
    tick();
    return dispatch_read(a, 4);
}
__attribute__((noinline)) u32 Bus::dispatch_read(u32 a, u8 width) {
    Range& r = find(a, width);
    begin_read();
    const u32 off = a - r.base;
    const u32 v = width == 1 ? r.dev->read8(off) : width == 2 ? r.dev->read16(off) : r.dev->read32(off);
    end_read(a, width, v);
    allow_window_writes(r.dev);
    return v;
}
void Bus::end_read(u32 addr, u8 width, u32 value) {
    reading_ = false;
    if (!grant_until_ || !clock_) return;
    const std::uint64_t now = clock_->now_ns();
    grant_ns_ = now;
    repeats_begun_ = false;
    // Only the bus the module's accesses go to lets them be answered in line.
    if (grant_until_ <= now || !answers_in_line()) return;
    hw::InlineBus& r = hw::g_inline;
    for (u32 i = 0; i < 3; ++i) r.at[i] = width == 1u << i ? addr : 0;
    r.value = value;
    clock_->begin_repeats(grant_until_, grant_paced_);
    repeats_begun_ = true;
    repeats_now_ = true;
}
void Bus::write8(u32 a, u8 v) {
    tick();
    reading_ = false;
    repeats_now_ = false;
    Range& r = find(a, 1);
    r.dev->write8(a - r.base, v);
    allow_window_writes(r.dev);
}
void Bus::write16(u32 a, u16 v) {
    tick();
    reading_ = false;
    repeats_now_ = false;
    Range& r = find(a, 2);
    r.dev->write16(a - r.base, v);
    allow_window_writes(r.dev);
}
void Bus::write32(u32 a, u32 v) {
    tick();
    reading_ = false;
    repeats_now_ = false;
    Range& r = find(a, 4);
    r.dev->write32(a - r.base, v);
    allow_window_writes(r.dev);
}

namespace {

Bus& bus() {
    if (!g_bus) throw BusFault("register access with no board attached");
    return *g_bus;
}
Processor& cpu() {
    Processor* p = bus().processor();
    if (!p) throw BusFault("processor register access with no board attached");
    return *p;
}
}  // namespace

void Bus::install(Bus* b) {
    // What was answered in line on the board before is that board's.
    if (g_bus && g_bus != b) {
        g_bus->end_stream();
        if (g_bus->clock_) g_bus->clock_->release();
    }
    g_bus = b;
    if (b) b->own_inline();
}

void Bus::set_answer_in_line(bool on) { g_in_line = on; }

void Bus::own_inline() {
    if (g_bus != this || !clock_ || !g_in_line) return;
    clock_->own(hw::g_inline, access_ns_);
    for (int i = 0; i < 2; ++i) hw::g_inline.windows[i] = windows_[i];
}

bool Bus::answers_in_line() const { return g_bus == this && clock_ && clock_->owns(hw::g_inline); }

void Bus::open_stream(BusDevice* owner, const hw::InlineBus::Stream& st) {
    end_stream();
    if (!answers_in_line() || !st.left) return;
    hw::g_inline.stream = st;
    stream_owner_ = owner;
}

void Bus::end_stream_slow() {
    BusDevice* owner = stream_owner_;
    stream_owner_ = nullptr;
    hw::InlineBus::Stream& st = hw::g_inline.stream;
    const hw::InlineBus::Stream taken = st;
    st = hw::InlineBus::Stream{};
    if (taken.pos || taken.expected_written) owner->take_stream(taken);
}

void Bus::allow_window_writes_slow() {
    if (answers_in_line()) clock_->grant_writes(window_owner_->write_window_budget());
}

void Bus::set_write_window(BusDevice* owner, int slot, u32 base, u32 bytes, u32* words) {
    windows_.at(slot) = hw::InlineBus::Window{base, words ? bytes : 0, words};
    window_owner_ = windows_[0].bytes || windows_[1].bytes ? owner : nullptr;
    if (answers_in_line()) {
        clock_->settle();
        hw::g_inline.windows[slot] = windows_[slot];
    }
}

void Bus::close_windows() {
    if (window_owner_)
        for (int slot = 0; slot < 2; ++slot) set_write_window(window_owner_, slot, 0, 0, nullptr);
}

Bus* Bus::current() { return g_bus; }

}  // namespace sim

// The module's register layer, bound to the installed bus.
namespace hw {
InlineBus g_inline;
u8 BusRead8(u32 a) { return sim::bus().read8(a); }
u16 BusRead16(u32 a) { return sim::bus().read16(a); }
u32 BusRead32(u32 a) { return sim::bus().read32(a); }
void BusWrite8(u32 a, u8 v) { sim::bus().write8(a, v); }
void BusWrite16(u32 a, u16 v) { sim::bus().write16(a, v); }
void BusWrite32(u32 a, u32 v) { sim::bus().write32(a, v); }
u32 BusImmrGet() { return sim::cpu().immr(); }
u32 BusPvrGet() { return sim::cpu().pvr(); }
void BusSpin(u32 loops) { sim::cpu().spin(loops); }
u32 BusExtIntMask() { return sim::cpu().ext_int_mask(); }
void BusExtIntRestore(u32 s) { sim::cpu().ext_int_restore(s); }
}  // namespace hw
