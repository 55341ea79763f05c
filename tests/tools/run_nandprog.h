// Runs the built nandprog with these arguments, its output discarded: the exit
// status, or -1 when it did not exit.
#pragma once

#ifndef NANDPROG_MISSING
#include <cstdlib>
#include <string>
#include <sys/wait.h>

inline int nandprog_status(const std::string& args) {
    const int st = std::system((std::string(NANDPROG_PATH) + " " + args + " >/dev/null 2>&1").c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
#endif
