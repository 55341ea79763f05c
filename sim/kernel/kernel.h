// The kernel stand-in: processes are threads, each with a mailbox of signal
// buffers. A signal buffer starts with its 32-bit signal number; the kernel
// keeps its sender and owner in a header in front of it.
//
// Invariants: receive is selective (signals that do not match stay queued, in
// order); a buffer belongs to exactly one process or mailbox at a time; a
// host error or any other exception that escapes a process body is written
// to the debug console and the process then only waits to be killed (its
// mailbox keeps what arrives, nothing answers), so the other side times out.
//
// The module reaches the kernel through platform/ose.h; tests and the host
// side use what is declared here.
#pragma once

#include "NandTypes.h"
#include "ose.h"
#include "sim/clock.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace sim::kernel {

// Starts a process running body on a thread of its own. Priority and stack
// size are kept for reference only.
PROCESS start(const std::string& name, std::function<void()> body, int priority = 20, u32 stack_size = 0x1000);
// Ends a process: a receive it is blocked in (or its next one) unwinds the
// body; the thread is joined and its queued signals are freed. A process
// cannot kill itself.
void kill(PROCESS pid);
bool alive(PROCESS pid);
// Signals queued for a process and not yet received.
std::size_t queued(PROCESS pid);
// The calling thread's process, 0 when the thread is not a process.
PROCESS current();
// receive with a time-out (wall time) on the calling thread's process; null
// when nothing matching arrived in time. Selection as for ose::receive.
SIGNAL* receive_w_tmo(std::chrono::milliseconds timeout, const SIGSELECT* selection);
// Signal buffers allocated and not yet freed, over all processes.
std::size_t live_buffers();
// The name given at start (or to a Port); empty for an unknown id.
std::string name_of(PROCESS pid);

// A process for its lifetime (killed and joined at destruction).
class Process {
public:
    Process(const std::string& name, std::function<void()> body, int priority = 20, u32 stack_size = 0x1000)
        : pid_(start(name, std::move(body), priority, stack_size)) {}
    ~Process() { kill(pid_); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    PROCESS pid() const { return pid_; }

private:
    PROCESS pid_;
};

// The host side of a conversation: makes the calling thread a process for
// the port's lifetime, so that it can send signals (as their sender) and
// receive the replies with a time-out.
class Port {
public:
    explicit Port(const std::string& name = "host");
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    PROCESS pid() const { return pid_; }
    // Sends a buffer from ose::alloc (the pointer is cleared).
    void send(SIGNAL** sig, PROCESS to) { ose::send(sig, to); }
    // A signal of one of the numbers (none given: any signal), or null after the time-out.
    SIGNAL* receive(std::initializer_list<SIGSELECT> numbers, std::chrono::milliseconds timeout);

private:
    PROCESS pid_;
};

// The board's virtual clock: ose::delay advances it and rtl::clock reads it
// (in microseconds) unless a test fixed the clock. Null: no clock.
void attach_clock(VirtualClock* clock);
VirtualClock* attached_clock();
// Every ose::delay, in order (milliseconds).
std::vector<OSTIME> delays();
void clear_delays();
// rtl::clock returns this value from now on (tests that need wraps).
void set_clock_us(u32 us);
// rtl::clock follows the attached virtual clock again.
void release_clock();

}  // namespace sim::kernel
