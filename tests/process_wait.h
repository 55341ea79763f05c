// Waiting on another thread (the module's process, a kernel process): a
// ceiling for one that never answers, far beyond what a loaded machine
// needs. Every wait ends as soon as what it waits for is there.
#pragma once

#include "sim/kernel/console.h"

#include <chrono>
#include <string>
#include <thread>

namespace testwait {

inline constexpr std::chrono::seconds kProcessWait{120};

// True once the debug console holds text; false after kProcessWait.
inline bool console_gets(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kProcessWait;
    for (;;) {
        if (sim::console::text().find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace testwait
