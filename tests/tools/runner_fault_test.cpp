// A fault of the stand-in itself during an operation (a bus access it cannot
// decode, a device page it cannot read back) ends the job with the reason,
// never with a crash or a pass.
#include "tools/nandprog/image.h"
#include "tools/nandprog/job.h"
#include "tools/nandprog/runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(RunnerFault, AStandInFaultInAnOperationEndsTheJobWithItsReason) {
    const fs::path dir = fs::temp_directory_path() / ("nand-runner-fault-" + std::to_string(getpid()));
    fs::create_directories(dir);
    ASSERT_TRUE(nandprog::write_test_image((dir / "image.bin").string(), 4, 3));
    const nandprog::Job job = nandprog::parse_job(R"(image = "image.bin"
operations = ["program", "verify"]
[features]
"Bad block handling type" = 1
)",
                                                  (dir / "job.toml").string(), dir.string());
    nandprog::RunOptions options;
    // The progress callback runs inside the module's operation, where a
    // stand-in fault would come from.
    options.on_progress = [](const std::string& op, std::uint32_t done, std::uint32_t, double, double) {
        if (op == "program" && done == 2) throw std::runtime_error("device page 2/0 cannot be read back");
    };
    const nandprog::JobResult r = nandprog::run_job(job, options);
    fs::remove_all(dir);
    EXPECT_EQ(r.setup_error, "program: device page 2/0 cannot be read back");
    EXPECT_STREQ(r.verdict(), "error");
    ASSERT_FALSE(r.operations.empty());
    EXPECT_EQ(r.operations.back().name, "program");
    EXPECT_NE(r.operations.back().result, 0u);
}

}  // namespace
