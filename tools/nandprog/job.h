// A programming job as a job file describes it: the image, the operations
// the host runs, the FPGA, the sockets with their devices and injected
// faults, the special features and the host's answers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace nandprog {

// A mistake in a job file: "FILE:LINE: what is wrong".
struct JobError : std::runtime_error {
    explicit JobError(const std::string& what) : std::runtime_error(what) {}
};

enum class Operation { Erase, BlankCheck, Program, Verify, Read };
const char* operation_name(Operation op);

struct BitFlip {
    std::uint32_t block = 0;
    std::uint32_t page = 0;
    std::uint32_t bits = 0;
};

struct SocketSpec {
    bool present = false;
    std::vector<std::uint32_t> bad_blocks;
    bool first_byte_mark = false;  // bad_block_mark = "first_byte": only spare byte 0 of pages 0 and 1 marked
    std::vector<std::uint32_t> program_fail_blocks;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> program_fail_pages;
    std::vector<std::uint32_t> erase_fail_blocks;
    std::vector<BitFlip> bit_flips;
    bool stuck_busy = false;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> id;  // maker, device
    std::string device;  // dump to start from (resolved path), empty: erased device
};

struct HostSpec {
    bool stop_on_fail = false;  // what the host answers to a socket failure
    std::uint64_t abort_after_polls = 0;
    bool x16_byte_order = false;
    std::uint32_t job_type = 1;
    std::uint32_t current_operation = 3;
};

struct Job {
    std::string path;   // the job file
    std::string image;  // resolved path, empty when the job has none
    std::vector<Operation> operations;
    std::uint32_t fpga_version = 0x0008;
    std::uint32_t fpga_revision = 0;
    std::string fpga_name = "standard";
    SocketSpec sockets[4];  // index = socket number - 1
    std::map<std::string, std::variant<std::uint32_t, std::string>> features;
    HostSpec host;
    bool stream_image = false;  // feed the image through the mass-storage stream
};

// Reads and checks a job file; throws JobError naming the file and line.
Job load_job(const std::string& path);
// The same from text, with relative paths taken from base_dir.
Job parse_job(const std::string& text, const std::string& path, const std::string& base_dir);

constexpr std::uint32_t kPageBytes = 2112;
constexpr std::uint32_t kPagesPerBlock = 64;
constexpr std::uint32_t kBlocks = 2048;
// The bits a bit flip can reach: the main bytes of a page.
constexpr std::uint32_t kFlipBits = 2048 * 8;

// What the module does with an FPGA version: "standard", "accelerated",
// "qs" (the accelerated engine with mass storage), or "unknown" for a version
// from 0x1000 the module does not name (it runs the standard path).
const char* fpga_class(std::uint32_t version);

}  // namespace nandprog
