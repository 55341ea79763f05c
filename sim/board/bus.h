// The controller's bus as the simulation sees it: address ranges with a
// device behind each. The module's register accesses (platform/hw.h) land
// here. Invariant: ranges never overlap; an access outside every range is a
// fault the bus reports by throwing BusFault.
#pragma once

#include "NandTypes.h"
#include "sim/clock.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sim {

struct BusFault : std::runtime_error {
    explicit BusFault(const std::string& what) : std::runtime_error(what) {}
};

// A device on the bus. Offsets are relative to the start of its range.
// The default 8/16-bit forms are built from big-endian 32-bit accesses.
class BusDevice {
public:
    virtual ~BusDevice() = default;
    virtual u32 read32(u32 offset);
    virtual void write32(u32 offset, u32 value);
    virtual u16 read16(u32 offset);
    virtual void write16(u32 offset, u16 value);
    virtual u8 read8(u32 offset);
    virtual void write8(u32 offset, u8 value);
    // For the device that owns the bus's write windows, asked after each of
    // its accesses: how many more accesses may follow, one bus cycle apart,
    // before a window write would have an effect beyond its stored word.
    virtual u32 write_window_budget() { return 0; }
    // For the device that opened the bus's data-port stream: the cycles the
    // register layer took on it, to be applied now (see Bus::open_stream).
    virtual void take_stream(const hw::InlineBus::Stream&) {}
};

// Plain memory (registers without side effects, RAM windows), big-endian.
class BusMemory : public BusDevice {
public:
    explicit BusMemory(u32 bytes) : bytes_(bytes, 0) {}
    u32 read32(u32 offset) override;
    void write32(u32 offset, u32 value) override;
    u16 read16(u32 offset) override;
    void write16(u32 offset, u16 value) override;
    u8 read8(u32 offset) override;
    void write8(u32 offset, u8 value) override;
    std::vector<u8>& bytes() { return bytes_; }

private:
    void check(u32 offset, u32 width) const;
    std::vector<u8> bytes_;
};

// Processor-side hooks the board provides (special registers, busy loops).
class Processor {
public:
    virtual ~Processor() = default;
    virtual u32 immr() = 0;
    virtual u32 pvr() = 0;
    virtual void spin(u32 loops) = 0;
    virtual u32 ext_int_mask() { return 0; }
    virtual void ext_int_restore(u32) {}
};

class Bus {
public:
    void attach(u32 base, u32 size, BusDevice* dev, std::string name);
    void detach(BusDevice* dev);
    void clear();

    u8 read8(u32 addr);
    u16 read16(u32 addr);
    u32 read32(u32 addr);
    void write8(u32 addr, u8 v);
    void write16(u32 addr, u16 v);
    void write32(u32 addr, u32 v);

    // Cost of one bus access on the virtual clock.
    void set_clock(VirtualClock* clock, std::uint64_t access_ns) {
        end_stream();
        if (clock_ && clock_ != clock) clock_->release();
        clock_ = clock;
        access_ns_ = access_ns;
        own_inline();
    }
    VirtualClock* clock() const { return clock_; }
    void set_processor(Processor* p) { processor_ = p; }
    Processor* processor() const { return processor_; }

    // The bus the module's accesses go to (one board at a time).
    static void install(Bus* bus);
    static Bus* current();
    // Whether the installed bus lets the register layer answer accesses in
    // line (the default). Off, every access goes through the bus and its
    // devices: the same results, the same times, only slower; tests compare
    // the two. Takes effect at the next install.
    static void set_answer_in_line(bool on);

    // Stable reads. While a device handles a read it may declare that the
    // same read repeated before virtual time `until`, with no other access of
    // the bus in between, returns the same value and changes nothing (a
    // status register that cannot change before a busy time ends). The
    // repeats are then answered without the device, in the register layer
    // (hw::InlineBus): each still costs its bus cycle on the clock, they come
    // one cycle apart, and any other access or other move of the clock ends
    // them. A device whose state is changed other than through the bus calls
    // forget_stable(). Only one device grants, and only during its own reads.
    // A paced grant holds only while the repeats come one cycle apart
    // (nothing else moves the clock in between), so that the device knows
    // when each took place (stable_last_ns).
    void grant_stable(std::uint64_t until, bool paced = false) {
        if (!reading_) return;
        grant_until_ = until;
        grant_paced_ = paced;
    }
    void forget_stable() {
        end_stream();
        if (clock_) clock_->end_repeats();
    }
    // When the last read of the latest grant took place: the granting read,
    // or its last repeat once the repeats have ended.
    std::uint64_t stable_last_ns() const {
        return grant_ns_ + (repeats_begun_ && clock_ ? std::uint64_t(clock_->repeats_taken()) * access_ns_ : 0);
    }
    std::uint64_t access_ns() const { return access_ns_; }

    // Whether the register layer answers accesses of this bus in line (it is
    // the installed bus, and that is on).
    bool answers_in_line() const;
    // A data-port stream (hw::InlineBus::Stream), which owner sets up during
    // one of its accesses for the cycles that follow, when answers_in_line().
    // Any access of the bus that the stream does not take, forget_stable(),
    // and detaching owner first hand the cycles taken to owner->take_stream().
    void open_stream(BusDevice* owner, const hw::InlineBus::Stream& st);
    void end_stream() {
        if (stream_owner_) end_stream_slow();
    }

    // Write windows of one device (owner): RAM whose 32-bit writes store
    // their word and nothing else while owner->write_window_budget() allows;
    // the register layer then stores them itself while this bus is the
    // installed one (two slots; words nullptr closes the slot). words[i]
    // holds the word at base + 4i.
    void set_write_window(BusDevice* owner, int slot, u32 base, u32 bytes, u32* words);

private:
    struct Range {
        u32 base;
        u32 size;
        BusDevice* dev;
        std::string name;
    };
    Range& find(u32 addr, u32 width) {
        // Most accesses hit the range of the one before (the same port or window).
        if (last_ < ranges_.size()) {
            Range& r = ranges_[last_];
            if (addr >= r.base && u64(addr) + width <= u64(r.base) + r.size) return r;
        }
        return search(addr, width);
    }
    Range& search(u32 addr, u32 width);
    u32 dispatch_read(u32 addr, u8 width);
    // An access the register layer did not take: the stream's cycles go to
    // its owner first, then the access's own cycle.
    void tick() {
        end_stream();
        if (!clock_) return;
        clock_->end_repeats();
        clock_->advance(access_ns_);
    }
    // Before a read goes to its device: the device may grant this read.
    void begin_read() {
        grant_until_ = 0;
        reading_ = true;
        repeats_now_ = false;
    }
    // After the device has answered: a grant lets the repeats that fit before
    // its end be answered in line.
    void end_read(u32 addr, u8 width, u32 value);
    std::vector<Range> ranges_;
    std::size_t last_ = 0;
    VirtualClock* clock_ = nullptr;
    std::uint64_t access_ns_ = 0;
    Processor* processor_ = nullptr;
    void own_inline();
    void close_windows();
    void end_stream_slow();
    BusDevice* stream_owner_ = nullptr;
    // After an access of the windows' owner: its budget of window writes.
    void allow_window_writes(BusDevice* dev) {
        if (dev == window_owner_ && !repeats_now_) allow_window_writes_slow();
    }
    void allow_window_writes_slow();
    BusDevice* window_owner_ = nullptr;
    bool repeats_now_ = false;  // the access in progress began repeats
    std::array<hw::InlineBus::Window, 2> windows_{};
    std::uint64_t grant_until_ = 0;  // 0: the read in progress has no grant
    bool grant_paced_ = false;
    bool reading_ = false;
    std::uint64_t grant_ns_ = 0;  // when the latest granted read took place
    bool repeats_begun_ = false;
};

}  // namespace sim
