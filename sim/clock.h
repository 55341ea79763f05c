// The simulated board's virtual clock. Every modelled cost (a bus cycle, an
// empty busy loop, a device's busy time, a host delay) advances it; devices
// are ready when it passes their deadlines. One clock per simulated board.
//
// Accesses answered in line: the bus of the board the module runs on may let
// the register layer answer repeats of a read, writes into plain RAM and
// data-port streams itself (hw::InlineBus). Each is one bus cycle; the clock
// of that board owns the record and counts the cycles taken into its time.
// Anything else that moves the clock settles them first; it ends the window
// writes and a paced run of repeats (whose repeats must come one cycle
// apart), while another run keeps the repeats that still fall in its grant.
#pragma once

#include "hw.h"

#include <cstdint>

namespace sim {

class VirtualClock {
public:
    VirtualClock() = default;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;
    ~VirtualClock() { release(); }

    std::uint64_t now_ns() const {
        return now_ + (inl_ ? std::uint64_t(rep_n_ - inl_->left + wgrant_ - inl_->wleft + inl_->cycles) * step_ : 0);
    }
    void advance(std::uint64_t ns) {
        if (!ns) return;
        settle();
        now_ += ns;
        moved();
    }
    void advance_to(std::uint64_t t) {
        settle();
        if (t <= now_) return;
        now_ = t;
        moved();
    }
    double seconds() const { return static_cast<double>(now_ns()) * 1e-9; }

    // Takes the in-line record for this clock's board, each access a cycle of
    // step ns; the clock that had it settles and lets it go.
    void own(hw::InlineBus& r, std::uint64_t step) {
        if (owner_ && owner_ != this) owner_->release();
        settle();
        owner_ = this;
        inl_ = &r;
        step_ = step;
    }
    // Settles and gives the record up, with no repeats, windows or stream left
    // (the bus has the stream's owner take its cycles first).
    void release() {
        if (!inl_) return;
        end_repeats();
        *inl_ = hw::InlineBus{};
        inl_ = nullptr;
        if (owner_ == this) owner_ = nullptr;
    }
    bool owns(const hw::InlineBus& r) const { return inl_ == &r; }
    // Lets the record answer the repeats that fit before until, one cycle
    // apart (its address, width and value are the caller's to set). A paced
    // run ends when anything else moves the clock; another run goes on, as
    // long as the repeats still fall before until.
    void begin_repeats(std::uint64_t until, bool paced) {
        end_repeats();
        if (!inl_) return;
        until_ = until;
        paced_ = paced;
        run_ = true;
        rep_n_ = cycles_before(until);
        inl_->left = rep_n_;
    }
    // Ends the run (an access the record did not answer): the cycles taken in
    // line become clock time, and the window writes end too (the bus allows
    // them again after the access).
    void end_repeats() {
        if (!inl_) return;
        settle();
        if (run_) taken_ = run_taken_;
        run_ = false;
        run_taken_ = 0;
        rep_n_ = 0;
        inl_->left = 0;
        inl_->wleft = 0;
        wgrant_ = 0;
    }
    // Lets the record take n window writes.
    void grant_writes(std::uint32_t n) {
        if (!inl_) return;
        settle();
        wgrant_ = n;
        inl_->wleft = n;
    }
    // Folds the cycles taken in line into the clock; the run goes on.
    void settle() {
        if (!inl_) return;
        const std::uint32_t repeats = rep_n_ - inl_->left;
        run_taken_ += repeats;
        rep_n_ = inl_->left;
        const std::uint32_t writes = wgrant_ - inl_->wleft;
        wgrant_ = inl_->wleft;
        const std::uint64_t n = std::uint64_t(repeats) + writes + inl_->cycles;
        now_ += n * step_;
        answered_ += n;
        inl_->cycles = 0;
    }
    // Accesses answered in line so far, on every clock of the process.
    static std::uint64_t answered_in_line() { return answered_; }
    // How many repeats the last ended run answered.
    std::uint32_t repeats_taken() const { return taken_; }
    // How many more accesses, one cycle apart, fall before until.
    std::uint32_t cycles_before(std::uint64_t until) const {
        const std::uint64_t now = now_ns();
        if (until <= now) return 0;
        if (!step_) return 0xFFFFFFFFu;
        const std::uint64_t n = (until - now - 1) / step_;
        return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(n);
    }

private:
    // After the clock moved other than by a cycle: a paced run and the window
    // writes end, another run keeps the repeats that still fit.
    void moved() {
        if (!inl_) return;
        inl_->wleft = 0;
        wgrant_ = 0;
        if (!run_) return;
        if (paced_) {
            end_repeats();
            return;
        }
        rep_n_ = cycles_before(until_);
        inl_->left = rep_n_;
    }
    std::uint64_t now_ = 0;
    hw::InlineBus* inl_ = nullptr;
    std::uint64_t step_ = 0;
    std::uint32_t rep_n_ = 0;      // repeats of the run's record not yet folded in
    std::uint32_t run_taken_ = 0;  // repeats of the run folded in
    std::uint32_t wgrant_ = 0;     // window writes allowed, less those folded in
    std::uint32_t taken_ = 0;
    std::uint64_t until_ = 0;
    bool paced_ = false;
    bool run_ = false;
    static inline VirtualClock* owner_ = nullptr;
    static inline std::uint64_t answered_ = 0;
};

}  // namespace sim
