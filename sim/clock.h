// The simulated board's virtual clock. Every modelled cost (a bus cycle, an
// empty busy loop, a device's busy time, a host delay) advances it; devices
// are ready when it passes their deadlines. One clock per simulated board.
#pragma once

#include <cstdint>

namespace sim {

class VirtualClock {
public:
    std::uint64_t now_ns() const { return now_; }
    void advance(std::uint64_t ns) { now_ += ns; }
    void advance_to(std::uint64_t t) {
        if (t > now_) now_ = t;
    }
    double seconds() const { return static_cast<double>(now_) * 1e-9; }

private:
    std::uint64_t now_ = 0;
};

}  // namespace sim
