// nandprog: runs a programming job on the simulated programmer.
//
//   nandprog run JOB.toml [--out DIR] [--json FILE]
//   nandprog schemes
//
// Exit status: 0 every present socket passed, 1 a socket failed, 2 the job
// file or its inputs are wrong or a result file could not be written, 3 the
// module raised an error.
#include "bench.h"
#include "image.h"
#include "job.h"
#include "runner.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>
#include <vector>

namespace {

using namespace nandprog;

// Keys without a value are still written, as null or an empty array, so a reader can rely on
// finding them. The exceptions are an operation's path and the top-level setup_error, which appear
// only when they are not empty.
nlohmann::json to_json(const JobResult& r) {
    nlohmann::json j;
    j["result"] = r.verdict();
    // A default json value is null, so without array() a job that ran no operation would print
    // null here instead of an empty array. The sockets and failures lists are started the same
    // way.
    j["operations"] = nlohmann::json::array();
    for (const OperationResult& op : r.operations) {
        nlohmann::json o = {{"name", op.name},
                            {"result", op.result},
                            {"host_seconds", op.host_seconds},
                            {"simulated_seconds", op.simulated_seconds},
                            {"simulated_ns", op.simulated_ns}};
        if (!op.path.empty()) o["path"] = op.path;
        j["operations"].push_back(o);
    }
    j["sockets"] = nlohmann::json::array();
    for (const SocketResult& s : r.sockets) {
        nlohmann::json f = nlohmann::json::array();
        // An address carries the page in its low 12 bits and the block above them: 0x5003 gives
        // block 5, page 3.
        for (const Failure& x : s.failures)
            f.push_back({{"operation", x.operation},
                         {"address", x.address},
                         {"block", x.address >> 12},
                         {"page", x.address & 0xFFF}});
        // Presence is tested before the pass flag, so an empty socket reads "absent" whatever its
        // flag holds.
        j["sockets"].push_back({{"socket", s.socket},
                                {"present", s.present},
                                {"result", !s.present ? "absent" : (s.pass ? "pass" : "fail")},
                                {"bad_blocks", s.bad_blocks},
                                {"failures", f}});
    }
    j["event_log"] = r.event_log;
    if (r.error)
        j["error"] = {{"code", r.error->code}, {"line", r.error->line}, {"file", r.error->file},
                      {"message", r.error->message}};
    else
        j["error"] = nullptr;
    if (!r.setup_error.empty()) j["setup_error"] = r.setup_error;
    j["notes"] = r.notes;
    j["warnings"] = r.warnings;
    j["unread_features"] = r.unread_features;
    j["mistyped_features"] = r.mistyped_features;
    // Both arms are json values so that the empty case becomes a JSON null. A bare nullptr next to
    // a std::string would be taken for a string instead.
    j["aborted_operation"] = r.aborted_operation.empty() ? nlohmann::json(nullptr) : nlohmann::json(r.aborted_operation);
    j["programmed_nothing"] = r.programmed_nothing;
    j["unwritten_from_block"] = r.unwritten_from_block ? nlohmann::json(*r.unwritten_from_block) : nlohmann::json(nullptr);
    j["write_errors"] = r.write_errors;
    j["work_space"] = {{"limit", r.work_space_limit}, {"used", r.work_space_used}};
    j["simulated_seconds"] = r.simulated_seconds;
    j["host_seconds"] = r.host_seconds;
    return j;
}

// The results go to standard output, but setup and write errors go to standard error, so they stay
// visible when the summary is redirected. run_command skips this function when the JSON takes
// standard output; the same errors are then found in the JSON.
void print_summary(const JobResult& r) {
    std::printf("\n");
    for (const OperationResult& op : r.operations) {
        std::printf("%-12s result %u   %.3f s simulated, %.3f s host", op.name.c_str(), op.result,
                    op.simulated_seconds, op.host_seconds);
        if (!op.path.empty()) std::printf("   %s path", op.path.c_str());
        std::printf("\n");
    }
    for (const std::string& n : r.notes) std::printf("note: %s\n", n.c_str());
    for (const std::string& w : r.warnings) std::printf("warning: %s\n", w.c_str());
    for (const SocketResult& s : r.sockets) {
        if (!s.present) {
            std::printf("socket %d: empty\n", s.socket);
            continue;
        }
        std::printf("socket %d: %s, %zu bad block%s", s.socket, s.pass ? "pass" : "FAIL", s.bad_blocks.size(),
                    s.bad_blocks.size() == 1 ? "" : "s");
        // The first number opens the parenthesis and the later ones are preceded by a comma, so
        // blocks 5 and 9 print as "2 bad blocks (5, 9)". The next line closes the parenthesis only
        // if it was opened.
        for (std::size_t i = 0; i < s.bad_blocks.size(); ++i) std::printf("%s%u", i ? ", " : " (", s.bad_blocks[i]);
        std::printf("%s\n", s.bad_blocks.empty() ? "" : ")");
        // The first failures name the place; the JSON results carry them all.
        const std::size_t shown = std::min<std::size_t>(s.failures.size(), 8);
        for (std::size_t i = 0; i < shown; ++i) {
            const Failure& f = s.failures[i];
            std::printf("  %s failed at block %u page %u (address 0x%X)\n", f.operation.c_str(), f.address >> 12,
                        f.address & 0xFFF, f.address);
        }
        // With 11 failures, eight are listed above and this line reports 3 more.
        if (s.failures.size() > shown) std::printf("  ... and %zu more failures\n", s.failures.size() - shown);
    }
    if (r.error) {
        std::printf("module error %u at %s line %u", r.error->code, r.error->file.c_str(), r.error->line);
        if (!r.error->message.empty()) std::printf(": %s", r.error->message.c_str());
        std::printf("\n");
        // The hint needs both this code and a recorded request for work space. The shift turns
        // bytes into whole megabytes, so 16777216 bytes print as 16 MB.
        if (r.error->code == 545 && r.work_space_asked)
            std::printf("the host gives a scheme at most %u bytes (%u MB) of work space\n", r.work_space_limit,
                        r.work_space_limit >> 20);
    }
    if (!r.setup_error.empty()) std::fprintf(stderr, "error: %s\n", r.setup_error.c_str());
    for (const std::string& e : r.write_errors) std::fprintf(stderr, "error: %s\n", e.c_str());
    std::printf("job: %s", r.verdict());
    if (!r.aborted_operation.empty()) std::printf(", the host aborted %s", r.aborted_operation.c_str());
    std::printf(" (%.3f s simulated, %.3f s host)\n", r.simulated_seconds, r.host_seconds);
}

// Returns the exit status of the process. Everything that can be refused is refused with 2 before
// run_job starts. After the run, the summary is printed before the JSON file is written, so a
// failed write does not cost the user the results on the screen.
int run_command(const std::string& job_path, const std::string& out_dir, const std::string& json_path) {
    Job job;
    try {
        job = load_job(job_path);
    } catch (const JobError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    // In this mode standard output must hold the JSON document alone, so the event lines and the
    // summary are both left out below.
    const bool json_to_stdout = json_path == "-";
    // The result paths are checked before the job runs, so its results are not lost at the end.
    if (!out_dir.empty()) {
        std::error_code ec;
        // The error_code overloads keep a file system failure from throwing. If the path cannot be
        // examined, this test is false and create_directories reports the reason.
        if (std::filesystem::exists(out_dir, ec) && !std::filesystem::is_directory(out_dir, ec)) {
            std::fprintf(stderr, "%s: --out names a file, not a folder\n", out_dir.c_str());
            return 2;
        }
        std::filesystem::create_directories(out_dir, ec);
        if (ec) {
            std::fprintf(stderr, "%s: cannot make the --out folder: %s\n", out_dir.c_str(), ec.message().c_str());
            return 2;
        }
    }
    if (!json_path.empty() && !json_to_stdout) {
        std::error_code ec;
        // Opening for append proves the file can be written without emptying results already
        // there; a missing file is created empty. The old content is replaced only when the
        // results are written after the run.
        if (std::filesystem::is_directory(json_path, ec) || !std::ofstream(json_path, std::ios::app)) {
            std::fprintf(stderr, "%s: cannot write the --json results there\n", json_path.c_str());
            return 2;
        }
    }
    RunOptions options;
    options.out_dir = out_dir;
    if (!json_to_stdout) options.on_event = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    // The progress line redraws itself with carriage returns, which would only clutter a log file,
    // so it is set up for a terminal alone.
    if (isatty(STDERR_FILENO)) {
        options.on_progress = [](const std::string& op, std::uint32_t done, std::uint32_t total, double sim,
                                 double host) {
            std::fprintf(stderr, "\r%-12s %5u/%-5u blocks  %8.3f s simulated  %7.2f s host ", op.c_str(), done, total,
                         sim, host);
            // At the end of an operation the line is overwritten with 78 blanks so that the next
            // output starts on a clean row. With its fields at their set widths the progress text
            // takes 70 columns, so a longer format needs more blanks here.
            if (done >= total) std::fprintf(stderr, "\r%78s\r", "");
            std::fflush(stderr);
        };
    }
    JobResult result = run_job(job, options);
    if (!json_to_stdout) print_summary(result);
    if (!json_path.empty()) {
        std::string text = to_json(result).dump(2) + "\n";
        if (json_to_stdout) {
            std::fwrite(text.data(), 1, text.size(), stdout);
        } else {
            std::ofstream out(json_path);
            if (!out || !(out << text)) {
                std::fprintf(stderr, "%s: cannot write the results\n", json_path.c_str());
                return 2;
            }
        }
    }
    // The order ranks the outcomes: a setup error hides a module error, which hides a write error,
    // which hides a failed socket. A job whose sockets pass but whose dump could not be written
    // therefore exits with 2, although its verdict still reads "pass".
    if (!result.setup_error.empty()) return 2;
    if (result.error) return 3;
    if (!result.write_errors.empty()) return 2;
    return result.any_failed() ? 1 : 0;
}

}  // namespace

// Writes the test image (image.h).
int image_command(const std::string& path, std::uint32_t blocks, std::uint32_t seed) {
    // The option is unsigned and has no range of its own in the parser, so the limits are enforced
    // here, before the file is touched.
    if (blocks == 0 || blocks > kBlocks) {
        std::fprintf(stderr, "--blocks must be 1 to %u\n", kBlocks);
        return 2;
    }
    if (!write_test_image(path, blocks, seed)) {
        std::fprintf(stderr, "%s: cannot write the image\n", path.c_str());
        return 2;
    }
    return 0;
}

int main(int argc, char** argv) {
    CLI::App app{"Runs NAND programming jobs on the simulated programmer"};
    // Exactly one subcommand must be given, so the chain of tests after parsing finds one match
    // and the final return is only a fallback.
    app.require_subcommand(1);
    // CLI11 keeps references to these variables and fills them during parse, so they must stay in
    // scope until then and hold the user's values only afterwards.
    std::string job_path, out_dir, json_path;
    CLI::App* run = app.add_subcommand("run", "run a job file");
    run->add_option("job", job_path, "the job file (TOML)")->required();
    run->add_option("--out", out_dir, "write each socket's device contents to DIR/socket-N.bin");
    run->add_option("--json", json_path, "write the results as JSON to FILE (- for standard output)");
    CLI::App* schemes = app.add_subcommand("schemes", "list the registered bad block schemes");
    BenchOptions bench_options;
    CLI::App* bench = app.add_subcommand("bench", "time full production jobs on the simulated programmer");
    bench->add_option("--fpga", bench_options.fpga, "standard, accelerated or all (default)");
    bench->add_option("--sizes", bench_options.sizes, "fractions of the device (default 1/16,1/4,1)");
    bench->add_option("--work", bench_options.work_dir, "keep the images in this folder");
    std::string image_path;
    // The help texts below repeat these defaults as plain text, so both have to change together.
    std::uint32_t image_blocks = 4, image_seed = 1;
    CLI::App* image = app.add_subcommand("image", "write a test image of whole blocks");
    image->add_option("file", image_path, "the image to write")->required();
    image->add_option("--blocks", image_blocks, "blocks of 64 pages of 2112 bytes (default 4)");
    image->add_option("--seed", image_seed, "seed of the pseudo-random data (default 1)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help or the error message and gives 0 for a help request. The library's
        // other codes are folded into 2 to keep to the exit statuses listed at the top.
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    // A subcommand converts to true when it appeared on the command line.
    if (*run) return run_command(job_path, out_dir, json_path);
    if (*image) return image_command(image_path, image_blocks, image_seed);
    if (*bench) return run_bench(bench_options);
    if (*schemes) {
        for (auto& [id, name] : list_schemes()) std::printf("%5u  %s\n", id, name.c_str());
        return 0;
    }
    return 2;
}
