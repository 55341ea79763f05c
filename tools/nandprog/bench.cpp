#include "bench.h"

#include "image.h"
#include "job.h"
#include "runner.h"
#include "sim/board/board.h"
#include "sim/nand/nand_device.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nandprog {
namespace {

struct Fraction {
    std::string text;
    std::uint32_t blocks;
};

bool parse_sizes(const std::string& text, std::vector<Fraction>& out) {
    std::stringstream s(text);
    std::string item;
    while (std::getline(s, item, ',')) {
        unsigned num = 1, den = 1;
        if (item.find('/') != std::string::npos) {
            if (std::sscanf(item.c_str(), "%u/%u", &num, &den) != 2) return false;
        } else if (std::sscanf(item.c_str(), "%u", &num) != 1) {
            return false;
        }
        if (den == 0 || num == 0 || num > den) return false;
        out.push_back({item, std::uint32_t(std::uint64_t(kBlocks) * num / den)});
    }
    return !out.empty();
}

// The four-socket production job: erase, blank check, program, verify with
// the skip scheme and a few factory bad blocks on each socket. The image
// leaves room for the bad blocks.
Job bench_job(const std::string& image, const std::string& fpga) {
    Job j;
    j.path = "bench";
    j.image = image;
    j.operations = {Operation::Erase, Operation::BlankCheck, Operation::Program, Operation::Verify};
    if (fpga == "accelerated") {
        j.fpga_version = 0xF111;
        j.fpga_revision = 6;
    }
    j.fpga_name = fpga;
    const std::vector<std::uint32_t> bad[4] = {{5, 900}, {17}, {1000, 1001, 2040}, {2047}};
    for (int s = 0; s < 4; ++s) {
        j.sockets[s].present = true;
        j.sockets[s].bad_blocks = bad[s];
    }
    j.features["Bad block handling type"] = std::uint32_t(1);
    return j;
}

struct Measured {
    bool pass = false;
    double sim[4] = {};   // erase, blank check, program, verify
    double host[4] = {};
    double host_total = 0;
    double cpu = 0;  // the job process's user + system time
    long peak_kb = 0;
};

// Runs one job in a child process, so that its peak memory is its own.
Measured measure(const Job& job) {
    int fds[2];
    Measured m;
    if (pipe(fds) != 0) return m;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        JobResult r = run_job(job, RunOptions{});
        Measured c;
        c.pass = !r.any_failed() && !r.error && r.setup_error.empty();
        const char* names[4] = {"erase", "blank_check", "program", "verify"};
        for (const OperationResult& op : r.operations)
            for (int i = 0; i < 4; ++i)
                if (op.name == names[i]) {
                    c.sim[i] += op.simulated_seconds;
                    c.host[i] += op.host_seconds;
                }
        c.host_total = r.host_seconds;
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        c.peak_kb = u.ru_maxrss;
        c.cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
        if (write(fds[1], &c, sizeof c) != ssize_t(sizeof c)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    if (pid > 0) {
        if (read(fds[0], &m, sizeof m) != ssize_t(sizeof m)) m = Measured{};
        int status = 0;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return m;
}

// The time the job cannot avoid at the model's typical timings: every block
// erased, every page programmed with its bytes moved over the engine's data
// path, every page read back and its bytes moved for the verify.
struct Limit {
    double erase, program, verify;
    double total() const { return erase + program + verify; }
};

Limit device_limit(std::uint32_t image_blocks, double byte_ns) {
    const sim::NandConfig dev;
    const double pages = double(image_blocks) * kPagesPerBlock;
    Limit l;
    l.erase = double(kBlocks) * double(dev.t_erase_ns) * 1e-9;
    l.program = pages * (double(dev.t_prog_ns) + kPageBytes * byte_ns) * 1e-9;
    l.verify = pages * (double(dev.t_read_ns) + kPageBytes * byte_ns) * 1e-9;
    return l;
}

}  // namespace

int run_bench(const BenchOptions& options) {
    std::vector<Fraction> sizes;
    if (!parse_sizes(options.sizes, sizes)) {
        std::fprintf(stderr, "--sizes takes fractions of the device such as 1/16,1/4,1\n");
        return 2;
    }
    std::vector<std::string> fpgas;
    if (options.fpga == "all" || options.fpga == "standard") fpgas.push_back("standard");
    if (options.fpga == "all" || options.fpga == "accelerated") fpgas.push_back("accelerated");
    if (fpgas.empty()) {
        std::fprintf(stderr, "--fpga is standard, accelerated or all\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path dir = options.work_dir.empty() ? fs::temp_directory_path() / ("nandprog-bench-" + std::to_string(getpid()))
                                                  : fs::path(options.work_dir);
    fs::create_directories(dir);

    // The standard engine moves each byte with one bus access of the CPU; the
    // accelerated engine's state machine moves a byte per 25 ns cycle.
    const sim::BoardConfig board;
    int failures = 0;
    std::printf("%-11s %-5s %10s %10s %7s | %8s %8s %8s %8s | %8s %8s %8s %8s %8s\n", "fpga", "size", "simulated",
                "limit", "ratio", "erase", "blank", "program", "verify", "host s", "blank s", "sim/host", "cpu s",
                "peak MB");
    for (const std::string& fpga : fpgas) {
        const double byte_ns = fpga == "standard" ? double(board.bus_access_ns) : 25.0;
        for (const Fraction& f : sizes) {
            // Leave room for the most bad blocks any socket has.
            const std::uint32_t blocks = f.blocks > kBlocks - 48 ? kBlocks - 48 : f.blocks;
            const fs::path image = dir / ("image-" + std::to_string(blocks) + ".bin");
            if (!fs::exists(image) || fs::file_size(image) != std::uint64_t(blocks) * kPagesPerBlock * kPageBytes)
                write_test_image(image.string(), blocks, 1);
            const Measured m = measure(bench_job(image.string(), fpga));
            const Limit l = device_limit(blocks, byte_ns);
            const double job_time = m.sim[0] + m.sim[2] + m.sim[3];
            // Simulated seconds of the whole job (all four operations) per second of host time.
            const double all_sim = m.sim[0] + m.sim[1] + m.sim[2] + m.sim[3];
            const double speed = m.host_total > 0 ? all_sim / m.host_total : 0;
            std::printf(
                "%-11s %-5s %9.2fs %9.2fs %7.3f | %7.2fs %7.2fs %7.2fs %7.2fs | %8.2f %8.2f %8.2f %8.2f %8.0f%s\n",
                fpga.c_str(), f.text.c_str(), job_time, l.total(), job_time / l.total(), m.sim[0], m.sim[1], m.sim[2],
                m.sim[3], m.host_total, m.host[1], speed, m.cpu, double(m.peak_kb) / 1024.0, m.pass ? "" : "  JOB FAILED");
            if (!m.pass) ++failures;
        }
    }
    std::printf("\nsimulated: erase + program + verify (the blank check is shown on its own);\n"
                "limit: %u block erases and, per image page, its program and read with every byte moved once;\n"
                "host s: the whole job's host time; blank s: the blank check's share of it;\n"
                "sim/host: simulated seconds of the whole job (blank check included) per host second.\n",
                kBlocks);
    if (options.work_dir.empty()) fs::remove_all(dir);
    return failures ? 1 : 0;
}

}  // namespace nandprog
