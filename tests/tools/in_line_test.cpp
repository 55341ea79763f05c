// The register layer answers some accesses in line (status repeats, page RAM
// writes, gang-port data streams) instead of sending them through the bus to
// the engine and the devices. That must change nothing but the host time:
// each job here runs twice, in line and with every access through the bus,
// and both runs must agree on every operation's simulated time and result,
// the event log, each socket's result and each device's dump.
#include "tools/nandprog/image.h"
#include "tools/nandprog/job.h"
#include "tools/nandprog/runner.h"
#include "sim/board/bus.h"
#include "sim/nand/nand_device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct InLineCase {
    const char* name;
    const char* job;  // job file text after `image = "image.bin"`, a four-block test image
};

// Both engines' blank checks of a device with a factory bad block and a
// block that fails to erase.
const std::string kBlankCheckJob = R"(operations = ["erase", "blank_check"]
[features]
"Bad block handling type" = 1
[socket.2]
bad_blocks = [4]
[socket.3]
erase_fail = [1500]
)";
const std::string kBlankCheck = "fpga = \"standard\"\n" + kBlankCheckJob;
const std::string kAcceleratedBlankCheck = "fpga = \"accelerated\"\n" + kBlankCheckJob;

// Faults that end waits early or late (a stuck socket times out, a program
// and an erase fail), flips the verify counts, and each engine's data paths.
const InLineCase kCases[] = {
    {"standard", R"(fpga = "standard"
operations = ["erase", "program", "verify", "read"]
[features]
"Bad block handling type" = 1
[socket.1]
bad_blocks = [1]
bit_flips = [{block = 0, page = 3, bits = 2}]
[socket.2]
program_fail = [[2, 5]]
[socket.3]
erase_fail = [3]
)"},
    {"standard_stuck_socket", R"(fpga = "standard"
operations = ["program", "verify"]
[features]
"Bad block handling type" = 1
[socket.4]
stuck_busy = true
)"},
    {"accelerated", R"(fpga = "accelerated"
operations = ["erase", "program", "verify", "read"]
[features]
"Bad block handling type" = 1
[socket.1]
bad_blocks = [2]
bit_flips = [{block = 1, page = 7, bits = 3}]
[socket.2]
program_fail = [[0, 9]]
)"},
    {"records", R"(fpga = "accelerated-records"
operations = ["program", "verify"]
[features]
"Bad block handling type" = 1
[socket.2]
bit_flips = [{block = 2, page = 0, bits = 40}]
)"},
#ifdef NAND_WHOLE_DEVICE_JOBS
    // Through the bus these take seconds: a socket that never gets ready
    // makes the module poll to its limit on every page, a blank check reads
    // the whole device.
    {"accelerated_stuck_socket", R"(fpga = "accelerated"
operations = ["program", "verify"]
[features]
"Bad block handling type" = 1
[socket.3]
stuck_busy = true
)"},
    {"standard_blank_check", kBlankCheck.c_str()},
    {"accelerated_blank_check", kAcceleratedBlankCheck.c_str()},
#endif
    {"qs_stream", R"(fpga = "qs"
operations = ["program", "verify"]
stream_image = true
[features]
"Bad block handling type" = 1
[socket.1]
bad_blocks = [0]
)"},
};

// What a run gives, as text: each operation's name, result, path and
// simulated time, the module's error, the event log, each socket's verdict
// and failures, each present device's stored pages, and how many accesses
// were answered in line.
struct JobRun {
    std::string text;
    std::uint64_t answered_in_line = 0;
    bool ran = false;
};

std::string describe(const nandprog::JobResult& r, const std::vector<std::string>& devices) {
    std::ostringstream o;
    o << "setup: " << r.setup_error << "\n";
    for (const nandprog::OperationResult& op : r.operations)
        o << op.name << " " << op.result << " " << op.path << " " << op.simulated_ns << "\n";
    if (r.error) o << "error " << r.error->code << " " << r.error->line << " " << r.error->message << "\n";
    for (const std::string& l : r.event_log) o << "log " << l << "\n";
    for (const nandprog::SocketResult& s : r.sockets) {
        o << "socket " << s.socket << " " << s.present << " " << s.pass;
        for (const nandprog::Failure& f : s.failures) o << " " << f.operation << "@" << f.address;
        o << "\n";
    }
    for (const std::string& d : devices) o << "device " << d.size() << "\n" << d << "\n";
    return o.str();
}

class InLine : public ::testing::TestWithParam<InLineCase> {
protected:
    void SetUp() override {
        std::string name = GetParam().name;
        dir_ = fs::temp_directory_path() / ("nand-in-line-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        nandprog::write_test_image((dir_ / "image.bin").string(), 4, 7);
    }
    void TearDown() override {
        sim::Bus::set_answer_in_line(true);
        fs::remove_all(dir_);
    }
    // Runs the job in a child process, so that both runs start from the same
    // state: the module keeps state of its own between jobs of one process.
    JobRun run(bool in_line) {
        const fs::path out = dir_ / (in_line ? "in-line.txt" : "through-bus.txt");
        const pid_t pid = fork();
        if (pid == 0) {
            sim::Bus::set_answer_in_line(in_line);
            const std::uint64_t answered = sim::VirtualClock::answered_in_line();
            const std::string text = std::string("image = \"image.bin\"\n") + GetParam().job;
            const nandprog::Job job = nandprog::parse_job(text, (dir_ / "job.toml").string(), dir_.string());
            std::vector<std::string> devices;
            nandprog::RunOptions options;
            options.on_device = [&devices](int, const sim::NandDevice& d) {
                std::string pages;
                for (u32 b = 0; b < sim::NandGeometry::kBlocks; ++b)
                    for (u32 p = 0; p < sim::NandGeometry::kPagesPerBlock; ++p) {
                        if (d.page_erased(b, p)) continue;
                        const std::vector<u8> bytes = d.page(b, p);
                        pages += std::to_string(b) + "/" + std::to_string(p) + ":";
                        pages.append(bytes.begin(), bytes.end());
                    }
                devices.push_back(std::move(pages));
            };
            const nandprog::JobResult r = nandprog::run_job(job, options);
            std::ofstream f(out, std::ios::binary);
            f << sim::VirtualClock::answered_in_line() - answered << "\n" << describe(r, devices);
            f.close();
            _exit(f ? 0 : 1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        JobRun r;
        std::ifstream in(out, std::ios::binary);
        r.ran = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && in >> r.answered_in_line;
        in.get();
        r.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return r;
    }
    fs::path dir_;
};

TEST_P(InLine, ChangesNothingTheModuleCanObserve) {
    const JobRun fast = run(true);
    const JobRun slow = run(false);
    ASSERT_TRUE(fast.ran && slow.ran);
    EXPECT_EQ(fast.text.find("setup: \n"), 0u) << fast.text.substr(0, 200);
    EXPECT_EQ(fast.text.find("\nerror "), std::string::npos);
    // The first difference, with some context.
    const auto diff = std::mismatch(fast.text.begin(), fast.text.end(), slow.text.begin(), slow.text.end());
    const std::size_t at = std::size_t(diff.first - fast.text.begin()), from = at < 300 ? 0 : at - 300;
    EXPECT_TRUE(fast.text == slow.text) << "in line:\n"
                                        << fast.text.substr(from, 400) << "\nthrough the bus:\n"
                                        << slow.text.substr(from, 400);
    // The jobs exercise what they are meant to: accesses answered in line,
    // and some socket failing.
    EXPECT_GT(fast.answered_in_line, 0u);
    EXPECT_EQ(slow.answered_in_line, 0u);
    bool failed = false;
    for (int s = 1; s <= 4; ++s) failed |= fast.text.find("socket " + std::to_string(s) + " 1 0") != std::string::npos;
    EXPECT_TRUE(failed) << "no socket failed";
}

INSTANTIATE_TEST_SUITE_P(Jobs, InLine, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InLineCase>& i) { return std::string(i.param.name); });

}  // namespace
