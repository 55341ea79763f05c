// The host's side of the module handshake: starts the load module's process
// on the kernel stand-in, hands it the host object (SIG_ALG_HANDSHAKE),
// receives the algorithm's VKAlgorithm view and later asks the module to
// destroy the algorithm (SIG_ALG_DESTROY), each with a time-out.
//
// The loader makes the calling thread a kernel process for its lifetime (the
// sender of its signals); it must be used from that thread only, and one
// loader per thread exists at a time. Destroying the loader ends the
// module's process (the real module never returns from its body).
#pragma once

#include "NandTypes.h"
#include "ProgAPI.h"
#include "VKAlgorithm.h"
#include "lm_alg.h"
#include "sim/host/views.h"
#include "sim/kernel/kernel.h"

#include <chrono>
#include <functional>
#include <string>

namespace sim {

class ModuleLoader {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    explicit ModuleLoader(std::chrono::milliseconds timeout = kDefaultTimeout);
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader&) = delete;
    ModuleLoader& operator=(const ModuleLoader&) = delete;

    // Starts the module's process with body (the module's lm_alg_main), at
    // priority 20 with a 4 KB stack, as the kernel's load-module start-up does.
    void start(std::function<void()> body);
    // SIG_ALG_HANDSHAKE with host, then the reply. False when no reply came in
    // time (error() tells why); the module then still serves SIG_ALG_DESTROY.
    bool handshake(FlashProgAPI& host);
    // start, then handshake.
    bool load(std::function<void()> body, FlashProgAPI& host);
    // SIG_ALG_DESTROY, then its acknowledgement. False on time-out.
    bool destroy();

    // The algorithm's views (null until a handshake succeeded, and after destroy).
    VKAlgorithm* algorithm() const { return alg_; }
    AlgorithmViews views() const { return views_of(alg_); }
    PROCESS module() const { return module_; }
    PROCESS port() const { return port_.pid(); }
    const std::string& error() const { return error_; }

    void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Raw signals, for the edge cases of the protocol: a signal of the
    // number with the pointer at offset 4, and a reply of one of the numbers
    // (null after the time-out; the caller frees it with ose::free_buf).
    void send(SIGSELECT signo, void* ptr = nullptr);
    SIGNAL* receive(std::initializer_list<SIGSELECT> numbers, std::chrono::milliseconds timeout);

private:
    std::chrono::milliseconds timeout_;
    kernel::Port port_;
    PROCESS module_ = 0;
    VKAlgorithm* alg_ = nullptr;
    std::string error_;
};

}  // namespace sim
