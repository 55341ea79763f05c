// The debug console of the kernel's BIOS layer: progress and trace lines.
#pragma once

#include <cstddef>

int dbgprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void dbgwrite(const char* text, std::size_t length);
