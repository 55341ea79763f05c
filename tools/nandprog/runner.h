// Runs a job the way the programmer's host runs it: loads the module through
// the kernel and the handshake, sets up the board, the FPGA and the sockets,
// calls the algorithm's operations in the host's order, and collects what
// came out (event log, per-socket results, device contents).
#pragma once

#include "job.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {
class NandDevice;
}

namespace nandprog {

struct Failure {
    std::string operation;  // DEV_OP_E name
    std::uint32_t address = 0;
};

struct SocketResult {
    int socket = 0;
    bool present = false;
    bool pass = true;
    std::vector<std::uint32_t> bad_blocks;
    std::vector<Failure> failures;
};

struct OperationResult {
    std::string name;
    std::uint32_t result = 0;
    double host_seconds = 0;
    double simulated_seconds = 0;
    // The module's path for the operation: "standard", "state machine",
    // "mass storage", or empty where it has only one.
    std::string path;
    std::uint64_t simulated_ns = 0;  // the same on the virtual clock, exact
};

struct ModuleError {
    std::uint32_t code = 0;
    std::uint32_t line = 0;
    std::string file;
    std::string message;
};

struct JobResult {
    std::vector<OperationResult> operations;
    SocketResult sockets[4];
    std::vector<std::string> event_log;
    std::optional<ModuleError> error;
    std::string setup_error;  // the stand-in could not run the job (not the module's fault)
    // Lines a user must see although the job ran. Warnings: something the
    // job file asks for did not happen (features nobody read, a program that
    // wrote nothing); notes: what the runner or the module made of the job
    // (padding, an unknown FPGA, a program range beyond the image).
    std::vector<std::string> warnings;
    std::vector<std::string> notes;
    std::vector<std::string> unread_features;    // job features the module never asked for
    std::vector<std::string> mistyped_features;  // asked for as the other kind (number or text)
    std::string aborted_operation;               // the operation during which the host aborted
    bool programmed_nothing = false;             // a program changed no page although the image holds data
    std::optional<std::uint32_t> unwritten_from_block;  // first block of the program range past the image
    std::vector<std::string> write_errors;       // result files that could not be written, with the reason
    std::uint32_t work_space_limit = 0;  // the host's work space
    std::uint64_t work_space_used = 0;   // of it, the bytes the scheme touched
    bool work_space_asked = false;       // the scheme asked for the work space
    double simulated_seconds = 0;
    double host_seconds = 0;
    bool any_failed() const;
    const char* verdict() const;  // "pass", "fail" or "error"
};

struct RunOptions {
    std::string out_dir;  // when set, socket-N.bin dumps (and socket-N.read.bin after a read) go here
    std::function<void(const std::string&)> on_event;  // each event-log line as it is posted
    // Progress of the running operation: name, blocks done, blocks to do, simulated and host seconds.
    std::function<void(const std::string&, std::uint32_t, std::uint32_t, double, double)> on_progress;
    // Each present socket's device as the job leaves it (socket number, device).
    std::function<void(int, const sim::NandDevice&)> on_device;
};

JobResult run_job(const Job& job, const RunOptions& options);

// The registered schemes as the module lists them: unique id and name.
std::vector<std::pair<std::uint32_t, std::string>> list_schemes();

}  // namespace nandprog
