// The simulated board's virtual clock. Every modelled cost (a bus cycle, an
// empty busy loop, a device's busy time, a host delay) advances it; devices
// are ready when it passes their deadlines. One clock per simulated board.
//
// Repeated reads: the bus may let the module's register layer answer a run of
// repeats of one read in line (hw::RepeatRead). Each repeat is one bus cycle;
// the clock counts the ones taken so far into its time, and anything else
// that moves the clock ends the run first, so the repeats of a run are always
// one cycle apart. One run is out at a time, on the one clock that began it.
#pragma once

#include "hw.h"

#include <cstdint>

namespace sim {

class VirtualClock {
public:
    VirtualClock() = default;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;
    ~VirtualClock() { end_repeats(); }

    std::uint64_t now_ns() const { return now_ + (rep_ ? std::uint64_t(rep_n_ - rep_->left) * rep_step_ : 0); }
    void advance(std::uint64_t ns) {
        end_repeats();
        now_ += ns;
    }
    void advance_to(std::uint64_t t) {
        end_repeats();
        if (t > now_) now_ = t;
    }
    double seconds() const { return static_cast<double>(now_ns()) * 1e-9; }

    // Lets r answer up to n repeats, each a cycle of step ns (r's address,
    // width and value are the caller's to set).
    void begin_repeats(hw::RepeatRead& r, std::uint32_t n, std::uint64_t step) {
        end_repeats();
        if (owner_ && owner_ != this) owner_->end_repeats();
        owner_ = this;
        rep_ = &r;
        rep_n_ = n;
        rep_step_ = step;
        r.left = n;
    }
    // Ends the run: the repeats taken become clock time; none are answered after.
    void end_repeats() {
        if (!rep_) return;
        taken_ = rep_n_ - rep_->left;
        now_ += std::uint64_t(taken_) * rep_step_;
        rep_->left = 0;
        rep_ = nullptr;
        owner_ = nullptr;
    }
    // How many repeats the last ended run answered.
    std::uint32_t repeats_taken() const { return taken_; }

private:
    std::uint64_t now_ = 0;
    hw::RepeatRead* rep_ = nullptr;
    std::uint32_t rep_n_ = 0;
    std::uint32_t taken_ = 0;
    std::uint64_t rep_step_ = 0;
    static inline VirtualClock* owner_ = nullptr;
};

}  // namespace sim
