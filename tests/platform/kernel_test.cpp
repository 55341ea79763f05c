#include "ProgAPI.h"
#include "ose.h"
#include "rtl.h"
#include "sim/kernel/console.h"
#include "sim/kernel/kernel.h"
#include "process_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

// Signal buffers as the kernel hands them out: the first word is the number.
union SIGNAL {
    SIGSELECT sig_no;
    struct {
        SIGSELECT sig_no;
        u32 value;
    } word;
};

namespace {

using namespace std::chrono_literals;
using sim::kernel::Port;
using sim::kernel::Process;

constexpr SIGSELECT kReply = 100;

using testwait::console_gets;
using testwait::kProcessWait;

void send_signal(SIGSELECT no, PROCESS to, u32 value = 0) {
    SIGNAL* s = ose::alloc(sizeof(SIGNAL), no);
    s->word.value = value;
    ose::send(&s, to);
    EXPECT_EQ(s, nullptr);
}

// Answers every signal it takes with {kReply, number taken}; the first
// receive takes only number 3, every later one takes any signal.
void echo_body() {
    static const SIGSELECT only3[] = {1, 3};
    static const SIGSELECT any[] = {0};
    const SIGSELECT* sel = only3;
    for (;;) {
        SIGNAL* s = ose::receive(sel);
        sel = any;
        SIGNAL* r = ose::alloc(sizeof(SIGNAL), kReply);
        r->word.value = s->sig_no;
        PROCESS from = ose::sender(&s);
        ose::free_buf(&s);
        EXPECT_EQ(s, nullptr);
        ose::send(&r, from);
    }
}

std::vector<u32> replies(Port& port, int n) {
    std::vector<u32> got;
    for (int i = 0; i < n; ++i) {
        SIGNAL* r = port.receive({kReply}, kProcessWait);
        if (!r) break;
        got.push_back(r->word.value);
        ose::free_buf(&r);
    }
    return got;
}

TEST(Kernel, SelectiveReceiveLeavesOtherSignalsQueuedInOrder) {
    const std::size_t buffers = sim::kernel::live_buffers();
    {
        Port host;
        Process p("echo", echo_body);
        send_signal(4, p.pid());
        send_signal(5, p.pid());
        send_signal(3, p.pid());
        EXPECT_EQ(replies(host, 3), (std::vector<u32>{3, 4, 5}));
    }
    EXPECT_EQ(sim::kernel::live_buffers(), buffers);
}

TEST(Kernel, SenderIsTheHostPortAndUnknownReceiversDropTheSignal) {
    Port host("host");
    PROCESS seen = 0;
    {
        Process p("probe", [&] {
            static const SIGSELECT any[] = {0};
            SIGNAL* s = ose::receive(any);
            seen = ose::sender(&s);
            ose::free_buf(&s);
            SIGNAL* r = ose::alloc(4, kReply);
            ose::send(&r, seen);
            ose::receive(any);
        });
        send_signal(7, p.pid());
        SIGNAL* r = host.receive({}, kProcessWait);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->sig_no, kReply);
        ose::free_buf(&r);
    }
    EXPECT_EQ(seen, host.pid());
    const std::size_t buffers = sim::kernel::live_buffers();
    send_signal(7, 0xDEAD);
    EXPECT_EQ(sim::kernel::live_buffers(), buffers);
}

TEST(Kernel, ReceiveTimesOutAndKeepsWhatDidNotMatch) {
    Port host;
    send_signal(9, host.pid());
    EXPECT_EQ(host.receive({3}, 20ms), nullptr);
    EXPECT_EQ(sim::kernel::queued(host.pid()), 1u);
    SIGNAL* s = host.receive({9}, 20ms);
    ASSERT_NE(s, nullptr);
    ose::free_buf(&s);
}

// A process body that lets a host error escape is stopped where it stands:
// the kernel logs the error and keeps the process (and what is sent to it)
// until it is killed, as the target's kernel keeps a blocked process.
TEST(Kernel, HostErrorInAProcessIsLoggedAndTheProcessIsKept) {
    sim::console::clear();
    Port host;
    Process p("probe", [] {
        static const SIGSELECT sel[] = {1, 7};
        SIGNAL* s = ose::receive(sel);
        ose::free_buf(&s);
        throw HostException(32, 12, "probe", "assert failed: x");
    });
    send_signal(7, p.pid());
    ASSERT_TRUE(console_gets("Process probe: error 32 at probe line 12: assert failed: x\n")) << sim::console::text();
    // No reply comes: the host side times out instead of hanging.
    EXPECT_EQ(host.receive({}, 20ms), nullptr);
    EXPECT_TRUE(sim::kernel::alive(p.pid()));
    send_signal(8, p.pid());
    EXPECT_EQ(sim::kernel::queued(p.pid()), 1u);
}

TEST(Kernel, DelayAdvancesTheAttachedClockAndRtlClockFollowsIt) {
    sim::VirtualClock clock;
    sim::kernel::attach_clock(&clock);
    sim::kernel::clear_delays();
    ose::delay(10);
    EXPECT_EQ(sim::kernel::delays(), (std::vector<OSTIME>{10}));
    EXPECT_EQ(clock.now_ns(), 10'000'000u);
    EXPECT_EQ(rtl::clock(), 10'000u);
    sim::kernel::set_clock_us(0xFFFFFFF0u);
    EXPECT_EQ(rtl::clock(), 0xFFFFFFF0u);
    sim::kernel::release_clock();
    EXPECT_EQ(rtl::clock(), 10'000u);
    sim::kernel::attach_clock(nullptr);
}

}  // namespace
