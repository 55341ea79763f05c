/*
 * Implements the kernel calls on threads with mailboxes. alloc puts a header in front of the
 * buffer, send stamps the sender there and queues the buffer, and receive takes out the first
 * match or sleeps on the process's condition variable; whoever then holds it passes it on or frees
 * it. A registry maps pids to processes: start or a Port adds an entry, kill or the port's
 * destructor removes it. The calling thread finds its own process through a thread-local pointer.
 * A separate lock guards the clock state that delay and rtl::clock share.
 */
#include "sim/kernel/kernel.h"

#include "ProgAPI.h"
#include "dbg.h"
#include "ose.h"
#include "rtl.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

namespace sim::kernel {
namespace {

// In front of every signal buffer.
struct alignas(16) BufHeader {
    u32 magic;
    PROCESS sender;
    OSBUFSIZE size;
};
constexpr u32 kMagic = 0x5349474E;  // "SIGN"
constexpr u32 kFreedMagic = 0x46524545;

BufHeader* header(SIGNAL* sig) {
    BufHeader* h = reinterpret_cast<BufHeader*>(reinterpret_cast<char*>(sig) - sizeof(BufHeader));
    if (h->magic != kMagic) throw std::logic_error("not a live signal buffer");
    return h;
}

SIGSELECT signo(SIGNAL* sig) {
    SIGSELECT n;
    std::memcpy(&n, sig, sizeof n);
    return n;
}

bool selected(SIGNAL* sig, const SIGSELECT* sel) {
    // A selection is a count followed by that many numbers, so {2, 5, 9} takes 5 or 9; null or a
    // count of 0 takes any signal.
    if (!sel || sel[0] == 0) return true;
    const SIGSELECT n = signo(sig);
    for (SIGSELECT i = 1; i <= sel[0]; ++i)
        if (sel[i] == n) return true;
    return false;
}

std::atomic<std::size_t> g_live_buffers{0};

void release(SIGNAL* sig) {
    BufHeader* h = header(sig);
    h->magic = kFreedMagic;
    ::operator delete(h);
    --g_live_buffers;
}

// Thrown out of receive when the process is killed; not a std::exception, so
// nothing in a process body catches it by accident.
struct Killed {};

struct Proc {
    PROCESS pid = 0;
    std::string name;
    int priority = 0;
    u32 stack_size = 0;
    std::mutex m;
    std::condition_variable cv;
    std::deque<SIGNAL*> queue;
    bool killed = false;
    std::thread thread;

    // The first queued signal that matches, taken out of the queue; null if none.
    SIGNAL* take(const SIGSELECT* sel) {
        // The caller must hold m. With 5, 7, 5 queued and 7 selected, the 7 leaves and both 5s
        // keep their order.
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (selected(*it, sel)) {
                SIGNAL* s = *it;
                queue.erase(it);
                return s;
            }
        }
        return nullptr;
    }
    void drop_queue() {
        for (SIGNAL* s : queue) release(s);
        queue.clear();
    }
};

// Guards g_procs and g_next_pid. It is let go before a Proc's m is taken, so the two locks cannot
// deadlock.
std::mutex g_mutex;
std::map<PROCESS, std::shared_ptr<Proc>> g_procs;
PROCESS g_next_pid = 0x10001;
// Null on a thread that is no process; it does not own the Proc, which the registry keeps alive.
thread_local Proc* t_current = nullptr;

// Processes still running at exit are killed and joined, so no thread
// outlives the registry.
struct ReapAtExit {
    // g_reap_at_exit is declared after g_mutex and g_procs, so it is destroyed first and can still
    // use both. The joins run outside g_mutex, because a body that is still running may need that
    // lock, for example in send.
    ~ReapAtExit() {
        std::vector<std::shared_ptr<Proc>> left;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            for (auto& [pid, p] : g_procs) left.push_back(p);
        }
        for (auto& p : left) {
            {
                std::lock_guard<std::mutex> lock(p->m);
                p->killed = true;
            }
            p->cv.notify_all();
            if (p->thread.joinable()) p->thread.join();
        }
    }
} g_reap_at_exit;

std::shared_ptr<Proc> find(PROCESS pid) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_procs.find(pid);
    return it == g_procs.end() ? nullptr : it->second;
}

std::shared_ptr<Proc> create(const std::string& name, int priority, u32 stack_size) {
    auto p = std::make_shared<Proc>();
    p->name = name;
    p->priority = priority;
    p->stack_size = stack_size;
    std::lock_guard<std::mutex> lock(g_mutex);
    p->pid = g_next_pid++;
    g_procs[p->pid] = p;
    return p;
}

void unregister(PROCESS pid) {
    std::shared_ptr<Proc> p;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_procs.find(pid);
        if (it == g_procs.end()) return;
        p = it->second;
        // Erased first, so later sends find no process and drop their signal instead of queuing it
        // here.
        g_procs.erase(it);
    }
    std::lock_guard<std::mutex> lock(p->m);
    p->drop_queue();
}

Proc& self() {
    if (!t_current) throw std::logic_error("kernel call outside a process");
    return *t_current;
}

// Blocks until a matching signal arrives, the deadline passes (null) or the
// process is killed.
SIGNAL* wait_for(Proc& p, const SIGSELECT* sel, std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock<std::mutex> lock(p.m);
    for (;;) {
        // Checked before the queue, so a killed process gets no more signals, even ones already
        // waiting.
        if (p.killed) throw Killed{};
        if (SIGNAL* s = p.take(sel)) return s;
        if (deadline) {
            if (p.cv.wait_until(lock, *deadline) == std::cv_status::timeout) {
                if (p.killed) throw Killed{};
                return p.take(sel);
            }
        } else {
            p.cv.wait(lock);
        }
    }
}

void wait_until_killed(Proc& p) {
    std::unique_lock<std::mutex> lock(p.m);
    p.cv.wait(lock, [&] { return p.killed; });
}

void run(Proc* p, std::function<void()> body) {
    t_current = p;
    try {
        body();
        // The thread ends here but the registry entry stays, so alive() remains true and signals
        // still queue until kill.
        return;
    } catch (const Killed&) {
        return;
    } catch (const HostException& e) {
        if (e.has_message)
            dbgprintf("Process %s: error %u at %s line %u: %s\n", p->name.c_str(), e.code, e.file.c_str(), e.line,
                      e.message.c_str());
        else
            dbgprintf("Process %s: error %u at %s line %u\n", p->name.c_str(), e.code, e.file.c_str(), e.line);
    } catch (const std::exception& e) {
        dbgprintf("Process %s: stopped by %s\n", p->name.c_str(), e.what());
    }
    wait_until_killed(*p);
}

// Clock state.
std::mutex g_clock_mutex;
VirtualClock* g_clock = nullptr;
std::optional<u32> g_fixed_us;
std::vector<OSTIME> g_delays;

}  // namespace

PROCESS start(const std::string& name, std::function<void()> body, int priority, u32 stack_size) {
    std::shared_ptr<Proc> p = create(name, priority, stack_size);
    Proc* raw = p.get();
    p->thread = std::thread(run, raw, std::move(body));
    return p->pid;
}

void kill(PROCESS pid) {
    std::shared_ptr<Proc> p = find(pid);
    if (!p) return;
    if (t_current == p.get()) throw std::logic_error("a process cannot kill itself");
    {
        std::lock_guard<std::mutex> lock(p->m);
        // Set under m, so a receiver cannot test the flag, miss the notification and then sleep
        // for good.
        p->killed = true;
    }
    p->cv.notify_all();
    // Waits for the body, which unwinds at its next receive; one that neither receives nor returns
    // blocks the caller here.
    if (p->thread.joinable()) p->thread.join();
    unregister(pid);
}

bool alive(PROCESS pid) { return find(pid) != nullptr; }

std::size_t queued(PROCESS pid) {
    std::shared_ptr<Proc> p = find(pid);
    if (!p) return 0;
    std::lock_guard<std::mutex> lock(p->m);
    return p->queue.size();
}

PROCESS current() { return t_current ? t_current->pid : 0; }

std::string name_of(PROCESS pid) {
    std::shared_ptr<Proc> p = find(pid);
    return p ? p->name : std::string();
}

SIGNAL* receive_w_tmo(std::chrono::milliseconds timeout, const SIGSELECT* selection) {
    // The deadline is fixed once, so signals that do not match wake the thread without extending
    // the time-out.
    return wait_for(self(), selection, std::chrono::steady_clock::now() + timeout);
}

std::size_t live_buffers() { return g_live_buffers; }

Port::Port(const std::string& name) {
    if (t_current) throw std::logic_error("the thread is a process already");
    std::shared_ptr<Proc> p = create(name, 0, 0);
    pid_ = p->pid;
    t_current = p.get();
}

Port::~Port() {
    // t_current is thread-local, so the port must be destroyed on the thread that made it.
    t_current = nullptr;
    unregister(pid_);
}

SIGNAL* Port::receive(std::initializer_list<SIGSELECT> numbers, std::chrono::milliseconds timeout) {
    std::vector<SIGSELECT> sel;
    // The count goes first: {5, 9} becomes {2, 5, 9}, and an empty list becomes {0}, which takes
    // any signal.
    sel.push_back(SIGSELECT(numbers.size()));
    sel.insert(sel.end(), numbers.begin(), numbers.end());
    return receive_w_tmo(timeout, sel.data());
}

void attach_clock(VirtualClock* clock) {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    // Kept without ownership: delay and rtl::clock use it later, so detach it with null before the
    // clock is destroyed.
    g_clock = clock;
}

VirtualClock* attached_clock() {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    return g_clock;
}

std::vector<OSTIME> delays() {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    return g_delays;
}

void clear_delays() {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    g_delays.clear();
}

void set_clock_us(u32 us) {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    g_fixed_us = us;
}

void release_clock() {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    g_fixed_us.reset();
}

}  // namespace sim::kernel

// ---- the kernel calls of the module ----

namespace ose {

using namespace sim::kernel;

SIGNAL* alloc(OSBUFSIZE size, SIGSELECT signo) {
    // Room for at least the signal number, so alloc(0, n) works while the header keeps size 0.
    const std::size_t user = size < sizeof(SIGSELECT) ? sizeof(SIGSELECT) : size;
    void* mem = ::operator new(sizeof(BufHeader) + user);
    BufHeader* h = new (mem) BufHeader{kMagic, 0, size};
    char* body = reinterpret_cast<char*>(h) + sizeof(BufHeader);
    std::memset(body, 0, user);
    std::memcpy(body, &signo, sizeof signo);
    ++g_live_buffers;
    return reinterpret_cast<SIGNAL*>(body);
}

void send(SIGNAL** sig, PROCESS to) {
    if (!sig || !*sig) return;
    SIGNAL* s = *sig;
    *sig = nullptr;
    // Stamped before queuing, because afterwards the receiver may already own or free the buffer.
    header(s)->sender = current();
    std::shared_ptr<Proc> p = find(to);
    if (!p) {
        // Sent to a process that does not exist: the kernel drops it.
        release(s);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(p->m);
        p->queue.push_back(s);
    }
    p->cv.notify_all();
}

SIGNAL* receive(const SIGSELECT* selection) { return wait_for(self(), selection, std::nullopt); }

// Also 0 for a buffer not yet sent, or sent from a thread that is no process.
PROCESS sender(SIGNAL** sig) { return sig && *sig ? header(*sig)->sender : 0; }

void free_buf(SIGNAL** sig) {
    if (!sig || !*sig) return;
    release(*sig);
    *sig = nullptr;
}

void delay(OSTIME ms) {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    g_delays.push_back(ms);
    // Nothing sleeps; only virtual time moves. Widened before multiplying, since 5000 ms is
    // 5,000,000,000 ns, more than 32 bits hold.
    if (g_clock) g_clock->advance(u64(ms) * 1'000'000);
}

}  // namespace ose

namespace rtl {

u32 clock() {
    std::lock_guard<std::mutex> lock(sim::kernel::g_clock_mutex);
    if (sim::kernel::g_fixed_us) return *sim::kernel::g_fixed_us;
    // Cut to 32 bits, so it wraps after 4,294,967,296 us, about 71.6 minutes of virtual time.
    return sim::kernel::g_clock ? u32(sim::kernel::g_clock->now_ns() / 1000) : 0;
}

}  // namespace rtl
