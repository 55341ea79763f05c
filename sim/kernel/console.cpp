/*
 * Collects debug output in one string, which a single mutex guards together with the echo flag.
 * dbgprintf and dbgwrite both end in write, which appends and optionally echoes; readers get
 * copies.
 */
#include "sim/kernel/console.h"

#include "dbg.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace sim::console {
namespace {
std::mutex g_mutex;
std::string g_text;
bool g_echo = false;
}  // namespace

std::string text() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_text;
}

std::vector<std::string> lines() {
    std::string t = text();
    std::vector<std::string> out;
    std::size_t start = 0;
    // Cuts a copy, so the lock is not held here. A line feed at the very end adds no empty last
    // line, but two in a row give one.
    while (start < t.size()) {
        std::size_t nl = t.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(t.substr(start));
            break;
        }
        out.push_back(t.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

void clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text.clear();
}

void set_echo(bool on) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_echo = on;
}

void write(const char* s, std::size_t n) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_text.append(s, n);
    if (g_echo) std::fwrite(s, 1, n, stderr);
}

}  // namespace sim::console

int dbgprintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    // The measuring pass uses up ap, so the formatting pass needs its own copy.
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string buf(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(buf.data(), buf.size() + 1, format, ap2);
    va_end(ap2);
    sim::console::write(buf.data(), buf.size());
    return n;
}

void dbgwrite(const char* text, std::size_t length) { sim::console::write(text, length); }
