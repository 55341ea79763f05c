// Benchmarks of whole production jobs on the simulated programmer: how long a
// job takes in simulated time against the devices' own limit, and how much
// host time and memory the simulation needs.
#pragma once

#include <string>

namespace nandprog {

struct BenchOptions {
    std::string fpga = "all";     // "standard", "accelerated" or "all"
    std::string sizes = "1/16,1/4,1";  // fractions of the whole device
    std::string work_dir;          // where the images go (a temporary folder when empty)
};

// Runs the benchmark jobs and prints their figures. Returns 0 when every job
// passed on every socket, 1 when one did not, 2 for wrong options.
int run_bench(const BenchOptions& options);

}  // namespace nandprog
