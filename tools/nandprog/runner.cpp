/*
 * Runs one job from start to finish on a simulated board, FPGA and host, and gathers what happened
 * into a JobResult. run_job builds a Session, whose run method sets up the devices, features and
 * image, loads the algorithm module, and then makes the host's calls in order: initialize, power
 * up, ID check, the job's operations, power down. Those calls go through call, which times them,
 * records their results and decides whether the job may go on; only the power-down after an error
 * bypasses it. Socket failures are collected by the host during the calls and are assigned to
 * sockets once the module is destroyed. The scheme list at the end needs no session.
 */
#include "runner.h"

#include "BadBlockMgr.h"
#include "lm_alg.h"
#include "sim/board/board.h"
#include "sim/fpga/fpga.h"
#include "sim/host/host.h"
#include "sim/host/loader.h"
#include "sim/kernel/console.h"
#include "sim/kernel/kernel.h"
#include "stdnand.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sys/mman.h>

namespace nandprog {

// A nonzero operation result counts even when no socket was blamed for it, as with a failed ID
// check that names no DUT. Empty sockets are ignored.
bool JobResult::any_failed() const {
    for (const SocketResult& s : sockets)
        if (s.present && !s.pass) return true;
    for (const OperationResult& op : operations)
        if (op.result != 0) return true;
    return false;
}

// An error outranks a failure. Write errors are not considered here; they affect only the exit
// status.
const char* JobResult::verdict() const {
    if (error || !setup_error.empty()) return "error";
    return any_failed() ? "fail" : "pass";
}

namespace {

using Clock = std::chrono::steady_clock;

// The switch has no default, so a compiler can warn when an enumerator is added without a name. A
// value outside the enumeration falls through to UNKNOWN.
const char* dev_op_name(AlgorithmTypes::DEV_OP_E op) {
    switch (op) {
        case AlgorithmTypes::ID_CHECK: return "ID_CHECK";
        case AlgorithmTypes::BLANK_CHECK: return "BLANK_CHECK";
        case AlgorithmTypes::ERASE: return "ERASE";
        case AlgorithmTypes::PROGRAM: return "PROGRAM";
        case AlgorithmTypes::VERIFY: return "VERIFY";
        case AlgorithmTypes::READ: return "READ";
        case AlgorithmTypes::BB_MARK_READ: return "BB_MARK_READ";
        case AlgorithmTypes::NO_DEV_OP: return "NO_DEV_OP";
    }
    return "UNKNOWN";
}

// Sockets count from 1 and DUTs from 0, in opposite directions: socket 1 is DUT 3 and socket 4 is
// DUT 0. The same subtraction leads back from a DUT to its socket, which run uses when it assigns
// failures.
int dut_of_socket(int socket) { return 4 - socket; }

// Settings the job leaves out, such as the mark position or the ID, keep the defaults of
// NandConfig.
sim::NandConfig device_config(const SocketSpec& s) {
    sim::NandConfig c;
    c.factory_bad_blocks.insert(s.bad_blocks.begin(), s.bad_blocks.end());
    if (s.first_byte_mark) c.bad_block_mark = sim::NandConfig::BadBlockMark::FirstByte;
    c.program_fail_blocks.insert(s.program_fail_blocks.begin(), s.program_fail_blocks.end());
    c.program_fail_pages.insert(s.program_fail_pages.begin(), s.program_fail_pages.end());
    c.erase_fail_blocks.insert(s.erase_fail_blocks.begin(), s.erase_fail_blocks.end());
    // The entry is keyed by block and page, so a second entry for the same page replaces the first
    // rather than adding to it.
    for (const BitFlip& f : s.bit_flips) c.read_bit_flips[{f.block, f.page}] = f.bits;
    c.stuck_busy = s.stuck_busy;
    if (s.id) {
        c.maker_id = s.id->first;
        c.device_id = s.id->second;
    }
    return c;
}

// The image file in one read of its known size, followed by padding_pages
// erased pages: the module pages the image by whole blocks, so the last one
// is completed as the device holds erased pages. Empty when the file cannot
// be opened.
std::vector<std::uint8_t> read_image(const std::string& path, std::size_t& padding_pages) {
    // Set before the open, so the caller sees 0 on the early return too.
    padding_pages = 0;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const std::size_t size = std::size_t(in.tellg());
    in.seekg(0);
    // The outer remainder turns a full block of padding into none. With 64 pages per block, 130
    // pages leave 2 over and need 62 more, while 128 pages give 64 % 64 = 0. The size is taken to
    // be a whole number of pages.
    padding_pages = (kPagesPerBlock - size / kPageBytes % kPagesPerBlock) % kPagesPerBlock;
    std::vector<std::uint8_t> bytes;
    // reserve obtains the memory without writing to it, which leaves room to give the advice below
    // before resize touches the pages for the first time.
    bytes.reserve(size + padding_pages * kPageBytes);
    // The buffer is read and copied from page by page all job long: large
    // pages make its first touch and its reads cheaper where the system
    // offers them.
    if (bytes.capacity() >= (std::size_t(2) << 20)) {
        // The range is rounded inward to 2 MB borders, so the advice covers only memory inside the
        // buffer. A 5 MB buffer at 0x300000 ends at 0x800000 and is advised from 0x400000 to
        // 0x800000, which is 4 MB.
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(bytes.data()), huge = std::uintptr_t(2) << 20;
        const std::uintptr_t from = (at + huge - 1) & ~(huge - 1), to = (at + bytes.capacity()) & ~(huge - 1);
        // The result is ignored because the advice affects speed only. A buffer that contains no
        // whole 2 MB stretch is left alone.
        if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
    }
    // This stays within the reserved capacity, so the buffer does not move away from the advised
    // range.
    bytes.resize(size + padding_pages * kPageBytes);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size)))
        throw std::runtime_error("cannot read the image " + path);
    // resize filled the tail with zeros, which would read as programmed data; erased bytes are
    // 0xFF.
    std::fill(bytes.begin() + std::ptrdiff_t(size), bytes.end(), 0xFF);
    return bytes;
}

// The module's path as its debug lines of the operation show it.
std::string path_of(const std::string& console) {
    // The order of the tests is the priority: the first marker found decides, even if the text
    // also holds a later one. An empty result means no marker was found, and the reports then
    // leave the path out.
    if (console.find("StdNand::PV_QS") != std::string::npos) return "mass storage";
    if (console.find("_SM()") != std::string::npos) return "state machine";
    // The read has the standard path only.
    for (const char* std_line :
         {"StdNand::Program() blk", "StdNand::Verify() blk", "StdNand::BlankCheck_Std()", "StdNand::Read()  blk"})
        if (console.find(std_line) != std::string::npos) return "standard";
    return "";
}

// Blocks whose factory mark (spare byte 0 of page 0 or 1) is not 0xFF.
std::vector<std::uint32_t> marked_blocks(const sim::NandDevice& d) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t b = 0; b < kBlocks; ++b) {
        for (std::uint32_t p = 0; p < 2; ++p) {
            // Erased pages are skipped without being fetched, since their mark is 0xFF by
            // definition. Offset 2048 is the first byte after the main data of a 2112-byte page.
            // The break keeps a block with marks on both pages from being listed twice.
            if (!d.page_erased(b, p) && d.page(b, p)[2048] != 0xFF) {
                out.push_back(b);
                break;
            }
        }
    }
    return out;
}

// One job on one simulated programmer.
class Session {
public:
    // The job and the options are held by reference and must outlive the session. The FPGA and the
    // host are built from the board, so board_ has to stay declared before them: members are
    // constructed in declaration order, not in the order of this list.
    Session(const Job& job, const RunOptions& options)
        : job_(job), options_(options), fpga_(board_.clock(), sim::FpgaConfig{std::uint16_t(job.fpga_version),
                                                                               std::uint8_t(job.fpga_revision)}),
          host_(board_) {}

    JobResult run();

private:
    void set_up();
    // True means the job may go on, not that the operation passed.
    bool call(const std::string& name, const std::function<std::uint32_t()>& op, std::uint32_t blocks);
    void select_read_socket(int dut);
    void select_gang(std::uint16_t duts);
    ImagePageInfo window(std::vector<std::uint8_t>& buffer) const;
    std::size_t stored_pages();
    void check_features();
    void save_dumps();

    const Job& job_;
    const RunOptions& options_;
    sim::Board board_;
    sim::Fpga fpga_;
    sim::Host host_;
    // Filled step by step by the methods below, so whatever was gathered before an error is still
    // returned.
    JobResult result_;
    // Empty between calls, which keeps the poll observer from reporting progress when no operation
    // is running.
    std::string current_op_;
    std::uint32_t blocks_total_ = 0;
    // Counts the host's polls in the current call, which stand in for finished blocks on the
    // progress line.
    std::uint32_t blocks_done_ = 0;
    // True if the image has at least one byte other than 0xFF. It separates a program that had
    // nothing to write from one that wrote nothing despite having data.
    bool image_has_data_ = false;
    double sim_start_ = 0;
    Clock::time_point host_start_;
};

// Builds everything the module will find when it is loaded. Problems are thrown, and run turns
// them into setup_error before any operation starts.
void Session::set_up() {
    fpga_.attach(board_);
    std::uint16_t present = 0;
    // All four sockets get their number and presence first, so empty ones appear in the results
    // too.
    for (int s = 1; s <= 4; ++s) {
        result_.sockets[s - 1].socket = s;
        result_.sockets[s - 1].present = job_.sockets[s - 1].present;
    }
    for (int s = 1; s <= 4; ++s) {
        const SocketSpec& wanted = job_.sockets[s - 1];
        if (!wanted.present) continue;
        const int dut = dut_of_socket(s);
        sim::NandDevice& d = fpga_.insert(dut, device_config(wanted));
        if (!wanted.device.empty()) d.load_dump(wanted.device);
        // The marks are read from the device after any dump is loaded, so they include those the
        // dump brings along, not just the bad blocks named in the job.
        result_.sockets[s - 1].bad_blocks = marked_blocks(d);
        // One bit per DUT: with sockets 1 and 2 fitted, DUTs 3 and 2 give the mask 0xC.
        present = std::uint16_t(present | (1u << dut));
    }
    select_gang(present);

    for (const auto& [name, value] : job_.features) {
        if (const std::uint32_t* v = std::get_if<std::uint32_t>(&value))
            host_.set_feature(name, *v);
        else
            host_.set_feature_text(name, std::get<std::string>(value));
    }
    if (!job_.image.empty()) {
        std::size_t padding = 0;
        std::vector<std::uint8_t> bytes = read_image(job_.image, padding);
        if (padding) {
            // The buffer already includes the padding, so it is subtracted to name the file's own
            // page count: 192 pages less 62 gives 130.
            const std::size_t pages = bytes.size() / kPageBytes - padding;
            result_.notes.push_back("image: " + std::to_string(pages) + " pages are not whole blocks of " +
                                       std::to_string(kPagesPerBlock) + "; the last block is padded with " +
                                       std::to_string(padding) + " erased pages");
        }
        // This scan has to come before set_image, which takes the buffer over.
        image_has_data_ = std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0xFF; });
        // The host streams the image file, padding included, to the QS FPGA's mass-storage engine.
        if (job_.stream_image) {
            if (!host_.open_stream(job_.image, bytes.size()))
                throw std::runtime_error("cannot stream the image " + job_.image);
            host_.attach_mass_storage(fpga_.mass_storage());
        }
        // The devices hold the image's pages by reference to the host's
        // buffer, the file standing by should the module change the buffer.
        host_.set_image(std::move(bytes), job_.image);
    }
    if (job_.fpga_name == "version" && std::string(fpga_class(job_.fpga_version)) == "unknown") {
        char line[128];
        std::snprintf(line, sizeof line,
                      "fpga 0x%X is not a version the module knows: it runs the standard path", job_.fpga_version);
        result_.notes.push_back(line);
    }
    // The job's flag is inverted here: a job that stops on a failure makes the host answer false.
    host_.set_dut_fail_answer(!job_.host.stop_on_fail);
    host_.abort_after_polls(job_.host.abort_after_polls);
    host_.set_option(OPTION_X16_BYTE_ORDER, job_.host.x16_byte_order);
    host_.set_job_type(job_.host.job_type);
    host_.set_current_operation(job_.host.current_operation);
    host_.set_event_observer([this](const std::string& line) {
        if (options_.on_event) options_.on_event(line);
    });
    // The host may poll more often than an operation has blocks, so the count shown is capped at
    // the total.
    host_.set_poll_observer([this] {
        ++blocks_done_;
        if (options_.on_progress && !current_op_.empty())
            options_.on_progress(current_op_, std::min(blocks_done_, blocks_total_), blocks_total_,
                                 board_.clock().seconds() - sim_start_,
                                 std::chrono::duration<double>(Clock::now() - host_start_).count());
    });
}

// The gang mode the host keeps between operations: every present socket active.
void Session::select_gang(std::uint16_t duts) {
    sim::Bus& bus = board_.bus();
    const std::uint32_t dut_ctrl = board_.addresses().hw[6], mode = board_.addresses().hw[5];
    // The mask clears bits 12 to 15, the active DUTs, and bits 8 and 9, the DUT chosen for
    // reading, and keeps the rest. The DUT mask 0xC then sets 0xC000. Clearing 0x0200 in the mode
    // register ends the single-socket mode that select_read_socket turns on.
    bus.write16(dut_ctrl, std::uint16_t((bus.read16(dut_ctrl) & 0x0CFF) | (duts << 12)));
    bus.write16(mode, std::uint16_t(bus.read16(mode) & ~0x0200));
}

// Single-socket mode for a read: the one DUT active and selected for the read port.
void Session::select_read_socket(int dut) {
    sim::Bus& bus = board_.bus();
    const std::uint32_t dut_ctrl = board_.addresses().hw[6], mode = board_.addresses().hw[5];
    // The active bits and the read selection are replaced together. For DUT 3 this sets bit 15 and
    // puts 3 at bit 8, which adds up to 0x8300.
    bus.write16(dut_ctrl, std::uint16_t((bus.read16(dut_ctrl) & 0x08FF) | (1u << (12 + dut)) | (dut << 8)));
    bus.write16(mode, std::uint16_t(bus.read16(mode) | 0x0200));
}

// Describes a whole buffer as one window that starts at block 0. The window only points into the
// buffer, which must stay alive and keep its size during the call. The end pointer is the last
// byte, not one past it, so the buffer must not be empty. The block count is rounded up, so 130
// pages of 64 to a block give 3. Callers that stream the image change source_kind afterwards.
ImagePageInfo Session::window(std::vector<std::uint8_t>& buffer) const {
    ImagePageInfo w{};
    w.beg_data_p = buffer.data();
    w.end_data_p = buffer.data() + buffer.size() - 1;
    w.beg_image_offset = 0;
    w.first_block = 0;
    const std::uint32_t pages = std::uint32_t(buffer.size() / kPageBytes);
    w.num_blocks = (pages + kPagesPerBlock - 1) / kPagesPerBlock;
    w.source_kind = 0;
    w.ms_image_offset = ~std::uint64_t(0);
    return w;
}

// Runs one host call; a raise of the module ends the job with its error.
bool Session::call(const std::string& name, const std::function<std::uint32_t()>& op, std::uint32_t blocks) {
    // Only an exception or an abort makes this return false. A nonzero result is recorded and the
    // job goes on, so a failed verify does not keep a later read from running.
    OperationResult r;
    r.name = name;
    current_op_ = name;
    blocks_total_ = blocks;
    blocks_done_ = 0;
    sim_start_ = board_.clock().seconds();
    const std::uint64_t start_ns = board_.clock().now_ns();
    host_start_ = Clock::now();
    bool ok = true;
    // path_of looks at the whole console text, so lines left from the previous call would give
    // this one the wrong path.
    sim::console::clear();
    try {
        r.result = op();
    } catch (const HostException& e) {
        // An error raised by the module is kept apart from other exceptions because the two end in
        // different exit statuses, 3 here and 2 for a setup error.
        result_.error = ModuleError{e.code, e.line, e.file, e.message};
        r.result = ALG_RESULT_FAILED;
        ok = false;
    } catch (const std::exception& e) {
        // The stand-in itself could not go on (a bus fault, a device page
        // that cannot be read back): the job ends here with the reason.
        if (result_.setup_error.empty()) result_.setup_error = name + ": " + e.what();
        r.result = ALG_RESULT_FAILED;
        ok = false;
    }
    r.path = path_of(sim::console::text());
    // Once the host asked to abort, the job ends with this operation.
    if (host_.aborted()) {
        if (result_.aborted_operation.empty()) result_.aborted_operation = name;
        ok = false;
    }
    r.simulated_seconds = board_.clock().seconds() - sim_start_;
    r.simulated_ns = board_.clock().now_ns() - start_ns;
    r.host_seconds = std::chrono::duration<double>(Clock::now() - host_start_).count();
    // Reports the operation as complete even if it polled less often than it has blocks, so the
    // observer can finish its progress line. Calls made with a block count of 0 are skipped.
    if (options_.on_progress && blocks) options_.on_progress(name, blocks, blocks, r.simulated_seconds, r.host_seconds);
    current_op_.clear();
    result_.operations.push_back(r);
    return ok;
}

// A failure in set_up returns at once, without operations or dumps. Once the module is loaded,
// errors no longer return early: they clear ok, which skips the remaining operations but still
// lets the power-down, the module's removal and the gathering of results take place.
JobResult Session::run() {
    const Clock::time_point start = Clock::now();
    try {
        set_up();
    } catch (const std::exception& e) {
        result_.setup_error = e.what();
        return result_;
    }
    // The kernel keeps a pointer to a clock inside this session, so both returns below detach it
    // before the session goes away.
    sim::kernel::attach_clock(&board_.clock());
    sim::ModuleLoader loader;
    if (!loader.load(lm_alg_main, host_)) {
        result_.setup_error = loader.error();
        result_.event_log = host_.event_log();
        sim::kernel::attach_clock(nullptr);
        return result_;
    }
    sim::AlgorithmViews v = loader.views();
    // A reference to the host's own buffer, not a copy; the program and verify windows point
    // straight into it.
    std::vector<std::uint8_t>& image = host_.image_buffer();
    const std::uint32_t image_blocks =
        std::uint32_t((image.size() / kPageBytes + kPagesPerBlock - 1) / kPagesPerBlock);
    std::uint16_t present = 0;
    for (int s = 1; s <= 4; ++s)
        if (job_.sockets[s - 1].present) present = std::uint16_t(present | (1u << dut_of_socket(s)));

    bool ok = v.paging != nullptr;
    if (!ok) result_.setup_error = "the module's algorithm is not a paged flash algorithm";
    ok = ok && call("initialize", [&] { v.vk->Initialize(); return 0u; }, 0);
    // Taken before the power-up, so a module that raises while powering up is still powered down
    // at the end.
    const bool initialized = ok;
    ok = ok && call("power_up", [&] { v.vk->PowerUp(); return 0u; }, kBlocks);
    // A false answer is recorded as a failed operation, which fails the job, but the operations
    // that follow still run.
    ok = ok && call("id_check", [&] { return v.vk->IDCheck() ? 0u : std::uint32_t(ALG_RESULT_FAILED); }, 0);
    for (Operation op : job_.operations) {
        if (!ok) break;
        switch (op) {
            case Operation::Erase:
                ok = call("erase", [&] { return std::uint32_t(v.vk->Erase()); }, kBlocks);
                break;
            case Operation::BlankCheck:
                ok = call("blank_check", [&] { return std::uint32_t(v.vk->BlankCheck()); }, kBlocks);
                break;
            case Operation::Program: {
                ImagePageInfo w = window(image);
                if (job_.stream_image) w.source_kind = ImagePageInfo::SOURCE_MASS_STORAGE;
                // Structures a scheme puts past the image's last block are never written.
                if (BadBlockMgr* scheme = static_cast<StdNand*>(v.complete)->BBMgrGet();
                    scheme && !result_.unwritten_from_block) {
                    // The range is a count of blocks. With a range of 10 and an image of 8 blocks,
                    // the note names blocks 0 to 9, the last image block 7, and block 8 as the
                    // first one not written. A job that programs twice gets the note once.
                    const std::uint32_t range = scheme->NumBlocksProgGet();
                    if (range > image_blocks) {
                        result_.unwritten_from_block = image_blocks;
                        result_.notes.push_back(
                            "the scheme programs blocks 0 to " + std::to_string(range - 1) +
                            ", past the image's last block " + std::to_string(image_blocks - 1) + ": blocks from " +
                            std::to_string(image_blocks) + " on are not written");
                    }
                }
                const std::size_t before = stored_pages();
                ok = call("program", [&] { return std::uint32_t(v.paging->Program(w)); }, image_blocks);
                // An unchanged page count over all fitted devices means the call stored nothing
                // new. An image of 0xFF bytes alone is exempt, because writing nothing is right
                // for it.
                if (ok && image_has_data_ && stored_pages() == before && !result_.programmed_nothing) {
                    result_.programmed_nothing = true;
                    result_.warnings.push_back(
                        "program wrote no page although the image holds data (does the scheme select no block?)");
                }
                break;
            }
            case Operation::Verify: {
                ImagePageInfo w = window(image);
                if (job_.stream_image) w.source_kind = ImagePageInfo::SOURCE_MASS_STORAGE;
                ok = call("verify", [&] { return std::uint32_t(v.paging->Verify(w)); }, image_blocks);
                break;
            }
            case Operation::Read: {
                // Without an image the whole device is read. The cast makes the multiplication run
                // in size_t.
                const std::size_t bytes =
                    image.empty() ? std::size_t(kBlocks) * kPagesPerBlock * kPageBytes : image.size();
                std::vector<std::uint8_t> buffer;
                // Sockets are read one after another because the read port serves a single DUT.
                // Each gets its own recorded "read" operation, and an error ends the loop.
                for (int s = 1; s <= 4 && ok; ++s) {
                    if (!job_.sockets[s - 1].present) continue;
                    // Pages the scheme does not read stay erased, not the previous socket's.
                    buffer.assign(bytes, 0xFF);
                    select_read_socket(dut_of_socket(s));
                    ImagePageInfo w = window(buffer);
                    ok = call("read", [&] { return std::uint32_t(v.paging->Read(w)); },
                              std::uint32_t(bytes / kPageBytes / kPagesPerBlock));
                    // The buffer is saved even if the call raised an error, so whatever was read
                    // up to then is kept.
                    if (!options_.out_dir.empty()) {
                        const std::string path = (std::filesystem::path(options_.out_dir) /
                                                  ("socket-" + std::to_string(s) + ".read.bin"))
                                                     .string();
                        std::ofstream out(path, std::ios::binary);
                        out.write(reinterpret_cast<const char*>(buffer.data()), std::streamsize(buffer.size()));
                        // Closing flushes the stream, so a write that fails only at that point is
                        // still seen by the test below.
                        out.close();
                        if (!out) result_.write_errors.push_back(path + ": cannot write the read-back");
                    }
                }
                // The loop leaves one DUT selected. Gang mode is restored even after an error,
                // since the power-down has to reach every fitted socket.
                select_gang(present);
                break;
            }
        }
    }
    // The host powers the sockets down after every job that got as far as
    // powering them up, also after an error.
    if (v.vk && initialized) {
        // After an error the power-down is called directly: it adds no operation to the results,
        // and an exception from it is dropped, so the first error remains the one reported.
        if (ok)
            call("power_down", [&] { v.vk->PowerDown(); return 0u; }, kBlocks);
        else
            try {
                v.vk->PowerDown();
            } catch (const std::exception&) {
            }
    }
    // A failure to remove the module is reported only if no earlier setup error would be
    // overwritten.
    if (!loader.destroy() && result_.setup_error.empty()) result_.setup_error = loader.error();
    sim::kernel::attach_clock(nullptr);

    for (const sim::Host::DutFail& f : host_.dut_fails()) {
        // One record may blame several DUTs at once: the mask 0x9 names DUTs 0 and 3, which are
        // sockets 4 and 1. The extra 1 in the index turns the socket number into an array
        // position.
        for (int dut = 0; dut < 4; ++dut) {
            if (!(f.mask & (1u << dut))) continue;
            SocketResult& s = result_.sockets[4 - dut - 1];
            s.pass = false;
            s.failures.push_back(Failure{dev_op_name(f.op), f.address});
        }
    }
    result_.event_log = host_.event_log();
    check_features();
    save_dumps();
    // The observer gets a reference to a device owned by this session, so it must not keep it
    // after run_job returns.
    if (options_.on_device)
        for (int s = 1; s <= 4; ++s)
            if (job_.sockets[s - 1].present) options_.on_device(s, *fpga_.device(dut_of_socket(s)));
    result_.work_space_limit = host_.work_space_size();
    result_.work_space_used = host_.work_space_used();
    result_.work_space_asked = host_.work_space_asked();
    // This is the whole time on the simulated clock, not the sum of the operations. The host time
    // likewise counts from the top of run and includes reading the image and saving the dumps.
    result_.simulated_seconds = board_.clock().seconds();
    result_.host_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result_;
}

// Sums over the fitted sockets only, since the others have no device to ask.
std::size_t Session::stored_pages() {
    std::size_t n = 0;
    for (int s = 1; s <= 4; ++s)
        if (job_.sockets[s - 1].present) n += fpga_.device(dut_of_socket(s))->stored_pages();
    return n;
}

// Features of the job the module never asked for, or asked for as the other kind.
void Session::check_features() {
    const auto& asked = host_.features_asked();
    for (const auto& [name, value] : job_.features) {
        auto it = asked.find(name);
        const bool number = std::holds_alternative<std::uint32_t>(value);
        const unsigned held = number ? sim::Host::kFeatureAskedValue : sim::Host::kFeatureAskedText;
        if (it == asked.end())
            result_.unread_features.push_back(name);
        else if (!(it->second & held))
            result_.mistyped_features.push_back("feature \"" + name + "\" holds a " + (number ? "number" : "text") +
                                                ", but the module reads it as a " + (number ? "text" : "number"));
    }
    // Both lists stay separate in the result for the JSON and are repeated as warnings for the
    // printed summary. All unread names share one line.
    if (!result_.unread_features.empty()) {
        std::string line = "features the module never read:";
        for (std::size_t i = 0; i < result_.unread_features.size(); ++i)
            line += (i ? ", \"" : " \"") + result_.unread_features[i] + "\"";
        result_.warnings.push_back(line);
    }
    for (const std::string& m : result_.mistyped_features) result_.warnings.push_back(m);
}

// Each socket's device as a raw dump; a dump that cannot be written is named.
void Session::save_dumps() {
    if (options_.out_dir.empty()) return;
    for (int s = 1; s <= 4; ++s) {
        if (!job_.sockets[s - 1].present) continue;
        const std::string path = (std::filesystem::path(options_.out_dir) / ("socket-" + std::to_string(s) + ".bin")).string();
        try {
            // The exception is caught for each socket, so one dump that fails does not cost the
            // others.
            fpga_.device(dut_of_socket(s))->save_dump(path);
        } catch (const std::exception& e) {
            result_.write_errors.push_back(path + ": " + e.what());
        }
    }
}

}  // namespace

// A failure to make the folder is not reported here; it shows up as write errors when the files
// are saved. The result is returned by value because the session and its devices end with this
// function.
JobResult run_job(const Job& job, const RunOptions& options) {
    if (!options.out_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(options.out_dir, ec);
    }
    Session session(job, options);
    return session.run();
}

std::vector<std::pair<std::uint32_t, std::string>> list_schemes() {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    for (int i = 0; i < BadBlockMgr::NumBBSchemesGet(); ++i) {
        BadBlockMgr::BB_QUERY_FUNC q = BadBlockMgr::BBSchemeGetAt(i);
        BadBlockMgr::BB_QUERY_OUT id{}, name{};
        // An entry without a query function, or whose query refuses the ID or the name, is left
        // out. A null name becomes an empty string, since a std::string cannot be built from a
        // null pointer.
        if (!q || !q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &id) || !q(BadBlockMgr::BB_QUERY_NAME, &name)) continue;
        out.emplace_back(std::uint32_t(id.id), name.text ? name.text : "");
    }
    return out;
}

}  // namespace nandprog
