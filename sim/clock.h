// The simulated board's virtual clock. Every modelled cost (a bus cycle, an
// empty busy loop, a device's busy time, a host delay) advances it; devices
// are ready when it passes their deadlines. One clock per simulated board.
//
// Accesses answered in line: the bus of the board the module runs on may let
// the register layer answer repeats of a read and writes into plain RAM
// itself (hw::InlineBus). Each is one bus cycle; the clock of that board owns
// the record and counts the cycles taken into its time. Anything else that
// moves the clock settles them first and ends the repeats, so the repeats of
// a run always come one cycle apart.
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
        return now_ + (inl_ ? std::uint64_t(rep_n_ - inl_->left + inl_->writes) * step_ : 0);
    }
    void advance(std::uint64_t ns) {
        settle();
        now_ += ns;
    }
    void advance_to(std::uint64_t t) {
        settle();
        if (t > now_) now_ = t;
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
    // Settles and gives the record up, with no repeats and no windows left.
    void release() {
        if (!inl_) return;
        settle();
        *inl_ = hw::InlineBus{};
        inl_ = nullptr;
        if (owner_ == this) owner_ = nullptr;
    }
    bool owns(const hw::InlineBus& r) const { return inl_ == &r; }
    // Lets the record answer up to n repeats (its address, width and value
    // are the caller's to set).
    void begin_repeats(std::uint32_t n) {
        settle();
        if (!inl_) return;
        rep_n_ = n;
        inl_->left = n;
    }
    // The cycles taken in line become clock time; the repeats end.
    // The window writes end too: the bus allows them again after an access.
    void settle() {
        if (!inl_) return;
        std::uint32_t n = inl_->writes;
        if (rep_n_) {
            taken_ = rep_n_ - inl_->left;
            n += taken_;
            rep_n_ = 0;
            inl_->left = 0;
        }
        now_ += std::uint64_t(n) * step_;
        inl_->writes = 0;
        inl_->wleft = 0;
    }
    // How many repeats the last ended run answered.
    std::uint32_t repeats_taken() const { return taken_; }

private:
    std::uint64_t now_ = 0;
    hw::InlineBus* inl_ = nullptr;
    std::uint64_t step_ = 0;
    std::uint32_t rep_n_ = 0;
    std::uint32_t taken_ = 0;
    static inline VirtualClock* owner_ = nullptr;
};

}  // namespace sim
