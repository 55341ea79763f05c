// Capture of the module's debug console. Everything written through
// dbgprintf/dbgwrite is kept in memory (tests assert on it) and echoed to
// standard error when asked.
#pragma once

#include <string>
#include <vector>

namespace sim::console {

// All text written since the last clear, as written.
std::string text();
// The text cut into lines at line feeds (a trailing partial line included).
std::vector<std::string> lines();
void clear();
void set_echo(bool on);

}  // namespace sim::console
