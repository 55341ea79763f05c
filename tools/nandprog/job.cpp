/*
 * Turns the TOML text of a job into a checked Job, or throws a JobError at the first mistake
 * found. load_job reads the file and passes its text and folder to parse_job, which refuses
 * unknown keys and then fills the Job section by section, so an absent key leaves the default. One
 * Reader goes through the helpers with the file name and base folder and does the type, range and
 * path checks. Order matters twice: the sockets list is read before the [socket.N] sections, which
 * may only describe present sockets, and the operations before the image, which program and verify
 * make compulsory.
 */
#include "job.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace nandprog {

// These spellings match the ones parse_job accepts under operations, in a table of its own, so a
// new operation needs an entry in both. The switch has no default, which lets a compiler warn
// about a forgotten enumerator; "?" is reached only by a value outside the enum.
const char* operation_name(Operation op) {
    switch (op) {
        case Operation::Erase: return "erase";
        case Operation::BlankCheck: return "blank_check";
        case Operation::Program: return "program";
        case Operation::Verify: return "verify";
        case Operation::Read: return "read";
    }
    return "?";
}

// The range test comes first, so the default case sees only versions below 8 and unlisted ones
// from 0x1000 up: 7 gives "too old", 8 and 0x0FFF give "standard", 0x1000 gives "unknown".
const char* fpga_class(std::uint32_t version) {
    if (version >= 8 && version <= 0x0FFF) return "standard";
    switch (version) {
        case 0xF019: return "standard";  // the 16-bit TSOP FPGA: no accelerated engine
        case 0xF110:
        case 0xF111:
        case 0xF116: return "accelerated";
        case 0xF112:
        case 0xF117: return "qs";
        default: return version < 8 ? "too old" : "unknown";
    }
}

namespace {

// Each check either returns a value of the wanted type or leaves through fail, so callers use the
// results without testing them. It keeps only the two strings; the nodes stay owned by the table
// in parse_job.
class Reader {
public:
    Reader(std::string path, std::string base_dir) : path_(std::move(path)), base_(std::move(base_dir)) {}

    // The line number is left out when there is no node, as for a key that is absent, or when the
    // node has no source position. Being noreturn, it lets the checks below dereference straight
    // after a failed test without a return.
    [[noreturn]] void fail(const toml::node* node, const std::string& what) const {
        std::ostringstream s;
        s << path_;
        if (node && node->source().begin.line) s << ':' << node->source().begin.line;
        s << ": " << what;
        throw JobError(s.str());
    }

    // Refuses keys the job format does not know, so a misspelt key is not silently ignored.
    void only_keys(const toml::table& t, std::initializer_list<const char*> known, const std::string& where) const {
        for (auto&& [k, v] : t) {
            bool ok = false;
            for (const char* name : known) ok = ok || k.str() == name;
            // The value's node gives the line. The where text is a suffix that brings its own
            // leading space, such as " in [host]", and is empty at the top level.
            if (!ok) fail(&v, "unknown key '" + std::string(k.str()) + "'" + where);
        }
    }

    // TOML integers are signed 64-bit, and max is inclusive. The caller's max is also what makes
    // its later cast to a narrower type lossless.
    std::uint64_t integer(const toml::node& n, const std::string& what, std::uint64_t max) const {
        // value() may convert a float such as 1.0, so is_integer() is the test that keeps other
        // types out.
        auto v = n.value<std::int64_t>();
        if (!n.is_integer() || !v) fail(&n, what + " must be an integer");
        if (*v < 0 || std::uint64_t(*v) > max) fail(&n, what + " out of range (0 to " + std::to_string(max) + ")");
        return std::uint64_t(*v);
    }

    bool boolean(const toml::node& n, const std::string& what) const {
        if (!n.is_boolean()) fail(&n, what + " must be true or false");
        return *n.value<bool>();
    }

    std::string text(const toml::node& n, const std::string& what) const {
        if (!n.is_string()) fail(&n, what + " must be a text");
        return *n.value<std::string>();
    }

    const toml::array& array(const toml::node& n, const std::string& what) const {
        if (!n.is_array()) fail(&n, what + " must be a list");
        return *n.as_array();
    }

    // Relative paths start from the job's base folder, not the process's current one: "image.bin"
    // with base "jobs" becomes "jobs/image.bin". With the error code, a missing file or a folder
    // ends in a JobError with its line instead of a filesystem exception.
    std::string resolve(const toml::node& n, const std::string& what) const {
        std::filesystem::path p = text(n, what);
        if (p.empty()) fail(&n, what + " must not be empty");
        if (p.is_relative()) p = std::filesystem::path(base_) / p;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(p, ec)) fail(&n, what + " '" + p.string() + "' is not a readable file");
        return p.string();
    }

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string base_;
};

// Blocks count from 0, so 2047 is the last one accepted and 2048 is refused.
std::uint32_t block_of(const Reader& r, const toml::node& n, const std::string& what) {
    return std::uint32_t(r.integer(n, what, kBlocks - 1));
}

// Appends to the lists of s and leaves the fields of absent keys alone, so s should come in with
// its defaults.
void read_socket(const Reader& r, const toml::table& t, SocketSpec& s, const std::string& where) {
    r.only_keys(t, {"bad_blocks", "bad_block_mark", "program_fail", "erase_fail", "bit_flips", "stuck_busy", "id",
                    "device"},
                where);
    if (auto* n = t.get("bad_blocks"))
        for (auto& e : r.array(*n, "bad_blocks")) s.bad_blocks.push_back(block_of(r, e, "a bad block"));
    if (auto* n = t.get("bad_block_mark")) {
        const std::string v = r.text(*n, "bad_block_mark");
        if (v != "maker" && v != "first_byte") r.fail(n, "bad_block_mark must be \"maker\" or \"first_byte\"");
        s.first_byte_mark = v == "first_byte";
    }
    // Plain numbers and pairs may be mixed: [7, [9, 3]] fails block 7 as a whole and only page 3
    // of block 9. The pair has to be nested, since a flat [9, 3] means the two blocks 9 and 3.
    if (auto* n = t.get("program_fail")) {
        for (auto& e : r.array(*n, "program_fail")) {
            if (e.is_array()) {
                auto& pair = *e.as_array();
                if (pair.size() != 2) r.fail(&e, "a program failure is a block or a [block, page] pair");
                s.program_fail_pages.emplace_back(block_of(r, pair[0], "a block"),
                                                  std::uint32_t(r.integer(pair[1], "a page", kPagesPerBlock - 1)));
            } else {
                s.program_fail_blocks.push_back(block_of(r, e, "a program failure block"));
            }
        }
    }
    if (auto* n = t.get("erase_fail")) {
        for (auto& e : r.array(*n, "erase_fail")) {
            if (e.is_array()) {
                auto& pair = *e.as_array();
                if (pair.size() != 2) r.fail(&e, "an erase failure is a block or a [block, page] pair");
                s.erase_fail_blocks.push_back(block_of(r, pair[0], "a block"));
                // Called for its range check alone, the result is dropped: [12, 3] has the same
                // effect as 12, while [12, 64] is still refused.
                r.integer(pair[1], "a page", kPagesPerBlock - 1);  // an erase fails the whole block
            } else {
                s.erase_fail_blocks.push_back(block_of(r, e, "an erase failure block"));
            }
        }
    }
    if (auto* n = t.get("bit_flips")) {
        for (auto& e : r.array(*n, "bit_flips")) {
            if (!e.is_table()) r.fail(&e, "a bit flip is a table {block, page, bits}");
            const toml::table& f = *e.as_table();
            r.only_keys(f, {"block", "page", "bits"}, " in a bit flip");
            BitFlip b;
            // get() returns null for an absent key, so all three must be known to exist before the
            // dereferences below.
            if (!f.get("block") || !f.get("page") || !f.get("bits")) r.fail(&e, "a bit flip needs block, page and bits");
            b.block = block_of(r, *f.get("block"), "block");
            b.page = std::uint32_t(r.integer(*f.get("page"), "page", kPagesPerBlock - 1));
            b.bits = std::uint32_t(r.integer(*f.get("bits"), "bits", kFlipBits));
            // Two flips of one page add up: the page reads with both.
            auto same = std::find_if(s.bit_flips.begin(), s.bit_flips.end(),
                                     [&](const BitFlip& o) { return o.block == b.block && o.page == b.page; });
            // Keeps one entry per page in the list, with its bits never above kFlipBits.
            if (same == s.bit_flips.end()) {
                s.bit_flips.push_back(b);
            } else {
                // Both terms are at most 16384, so the sum cannot wrap. 10000 and 6384 bits on one
                // page are accepted, 10000 and 6385 are not.
                if (same->bits + b.bits > kFlipBits)
                    r.fail(&e, "the bit flips of block " + std::to_string(b.block) + " page " + std::to_string(b.page) +
                                   " add up to more than the page's " + std::to_string(kFlipBits) + " main bits");
                same->bits += b.bits;
            }
        }
    }
    if (auto* n = t.get("stuck_busy")) s.stuck_busy = r.boolean(*n, "stuck_busy");
    if (auto* n = t.get("id")) {
        auto& a = r.array(*n, "id");
        if (a.size() != 2) r.fail(n, "id is [maker, device]");
        s.id = std::make_pair(std::uint8_t(r.integer(a[0], "maker code", 255)),
                              std::uint8_t(r.integer(a[1], "device code", 255)));
    }
    if (auto* n = t.get("device")) {
        s.device = r.resolve(*n, "device");
        // A shorter dump is allowed: the pages after it stay erased.
        std::error_code ec;
        const auto size = std::filesystem::file_size(s.device, ec);
        // ec is tested first because size means nothing after an error. An empty dump passes, as 0
        // is a multiple of 2112, and leaves the whole device erased; the job's image is stricter
        // and must not be empty.
        if (ec || size % kPageBytes != 0)
            r.fail(n, "device '" + s.device + "' must be whole pages of " + std::to_string(kPageBytes) + " bytes");
        if (size > std::uint64_t(kPageBytes) * kPagesPerBlock * kBlocks)
            r.fail(n, "device '" + s.device + "' is larger than the device");
    }
}

// A number sets the version and leaves the revision at the Job's default of 0; a name sets version
// and revision together.
void read_fpga(const Reader& r, const toml::node& n, Job& job) {
    if (n.is_integer()) {
        job.fpga_version = std::uint32_t(r.integer(n, "fpga", 0xFFFF));
        job.fpga_name = "version";
        char v[16];
        std::snprintf(v, sizeof v, "0x%X", job.fpga_version);
        // A number gives revision 0, which the module refuses on these.
        if (job.fpga_version < 8)
            r.fail(&n, std::string("fpga ") + v + ": the module runs standard FPGAs from version 8 on");
        // 0xF111 is therefore reachable only by the name "accelerated", which brings revision 6.
        // Decimal 61713 is the same integer and is refused too, with the message showing it in
        // hexadecimal.
        if (job.fpga_version == 0xF110 || job.fpga_version == 0xF111 || job.fpga_version == 0xF112)
            r.fail(&n, std::string("fpga ") + v +
                           ": the module refuses this FPGA at revision 0; name it (\"accelerated\" or \"qs\")");
        return;
    }
    std::string name = r.text(n, "fpga");
    struct Kind {
        const char* name;
        std::uint32_t version, revision;
    };
    // "accelerated" and "accelerated-records" both come out of fpga_class as "accelerated";
    // fpga_name is what still tells them apart.
    static const Kind kinds[] = {
        {"standard", 0x0008, 0}, {"accelerated", 0xF111, 6}, {"accelerated-records", 0xF116, 0}, {"qs", 0xF117, 0}};
    for (const Kind& k : kinds) {
        if (name == k.name) {
            job.fpga_version = k.version;
            job.fpga_revision = k.revision;
            job.fpga_name = k.name;
            return;
        }
    }
    r.fail(&n, "fpga must be \"standard\", \"accelerated\", \"accelerated-records\", \"qs\" or a version number");
}

}  // namespace

// Although the job comes as text, its image and device files are looked up on disk, so they must
// exist before the call. path serves only for messages and Job::path.
Job parse_job(const std::string& text, const std::string& path, const std::string& base_dir) {
    Reader r(path, base_dir);
    toml::table t;
    try {
        t = toml::parse(text, path);
    } catch (const toml::parse_error& e) {
        // Rethrown as a JobError, so syntax mistakes and wrong values reach the caller as one type
        // in one form.
        std::ostringstream s;
        s << path << ':' << e.source().begin.line << ": " << e.description();
        throw JobError(s.str());
    }
    r.only_keys(t, {"image", "operations", "fpga", "sockets", "features", "socket", "host", "stream_image"}, "");

    Job job;
    job.path = path;
    job.operations = {Operation::Erase, Operation::BlankCheck, Operation::Program, Operation::Verify};
    if (auto* n = t.get("operations")) {
        // A given list replaces the default four instead of extending them. Order and repeats are
        // kept, and an empty list leaves a job without operations.
        job.operations.clear();
        for (auto& e : r.array(*n, "operations")) {
            std::string op = r.text(e, "an operation");
            static const std::pair<const char*, Operation> names[] = {{"erase", Operation::Erase},
                                                                      {"blank_check", Operation::BlankCheck},
                                                                      {"program", Operation::Program},
                                                                      {"verify", Operation::Verify},
                                                                      {"read", Operation::Read}};
            bool found = false;
            for (auto& [name, o] : names) {
                if (op == name) {
                    job.operations.push_back(o);
                    found = true;
                }
            }
            if (!found) r.fail(&e, "unknown operation '" + op + "' (erase, blank_check, program, verify, read)");
        }
    }
    if (auto* n = t.get("fpga")) read_fpga(r, *n, job);

    // Without a sockets key all four take part; with sockets = [1, 3] only indices 0 and 2 stay
    // present.
    for (SocketSpec& s : job.sockets) s.present = true;
    if (auto* n = t.get("sockets")) {
        for (SocketSpec& s : job.sockets) s.present = false;
        const toml::array& list = r.array(*n, "sockets");
        if (list.empty()) r.fail(n, "sockets must name at least one socket");
        for (auto& e : list) {
            auto v = e.value<std::int64_t>();
            if (!e.is_integer() || !v || *v < 1 || *v > 4) r.fail(&e, "a socket number is 1 to 4");
            // The flags were all cleared above, so one already set can only come from an earlier
            // entry of this list.
            if (job.sockets[*v - 1].present) r.fail(&e, "socket " + std::to_string(*v) + " is named twice");
            job.sockets[*v - 1].present = true;
        }
    }
    if (auto* n = t.get("socket")) {
        if (!n->is_table()) r.fail(n, "socket must be a table of [socket.N] sections");
        for (auto&& [k, v] : *n->as_table()) {
            std::string key(k.str());
            // Exactly one character from 1 to 4, so "01" and "10" are refused and key[0] - '1' is
            // a valid index from 0 to 3.
            if (key.size() != 1 || key[0] < '1' || key[0] > '4') r.fail(&v, "socket." + key + ": a socket number is 1 to 4");
            if (!v.is_table()) r.fail(&v, "socket." + key + " must be a table");
            // Needs the sockets list to be read already; a section for an unused socket is an
            // error rather than settings without effect.
            if (!job.sockets[key[0] - '1'].present)
                r.fail(&v, "[socket." + key + "]: socket " + key + " is not in sockets");
            read_socket(r, *v.as_table(), job.sockets[key[0] - '1'], " in [socket." + key + "]");
        }
    }
    if (auto* n = t.get("features")) {
        if (!n->is_table()) r.fail(n, "features must be a table");
        for (auto&& [k, v] : *n->as_table()) {
            std::string name(k.str());
            // The feature's TOML type picks the variant's alternative: 1 is stored as a number,
            // "1" as a text. Names are not checked here.
            if (v.is_integer())
                job.features[name] = std::uint32_t(r.integer(v, "feature '" + name + "'", 0xFFFFFFFFu));
            else if (v.is_string())
                job.features[name] = *v.value<std::string>();
            else if (v.is_boolean())
                r.fail(&v, "feature '" + name + "' must be a number or a text, not true or false (write 1 or 0)");
            else
                r.fail(&v, "feature '" + name + "' must be a number or a text");
        }
    }
    if (auto* n = t.get("host")) {
        if (!n->is_table()) r.fail(n, "host must be a table");
        const toml::table& h = *n->as_table();
        r.only_keys(h, {"dut_fail", "abort_after_polls", "x16_byte_order", "job_type", "current_operation"},
                    " in [host]");
        if (auto* d = h.get("dut_fail")) {
            std::string v = r.text(*d, "dut_fail");
            if (v != "continue" && v != "stop") r.fail(d, "dut_fail must be \"continue\" or \"stop\"");
            job.host.stop_on_fail = v == "stop";
        }
        if (auto* d = h.get("abort_after_polls")) job.host.abort_after_polls = r.integer(*d, "abort_after_polls", UINT32_MAX);
        if (auto* d = h.get("x16_byte_order")) job.host.x16_byte_order = r.boolean(*d, "x16_byte_order");
        if (auto* d = h.get("job_type")) job.host.job_type = std::uint32_t(r.integer(*d, "job_type", UINT32_MAX));
        if (auto* d = h.get("current_operation"))
            job.host.current_operation = std::uint32_t(r.integer(*d, "current_operation", UINT32_MAX));
    }
    if (auto* n = t.get("stream_image")) job.stream_image = r.boolean(*n, "stream_image");

    // A job that only erases, blank checks or reads may leave the image out, but one that is named
    // is checked all the same.
    bool needs_image = false;
    for (Operation op : job.operations) needs_image = needs_image || op == Operation::Program || op == Operation::Verify;
    if (auto* n = t.get("image")) {
        job.image = r.resolve(*n, "image");
        std::error_code ec;
        auto size = std::filesystem::file_size(job.image, ec);
        if (ec || size == 0 || size % kPageBytes != 0)
            r.fail(n, "image '" + job.image + "' must be whole pages of " + std::to_string(kPageBytes) + " bytes");
        if (size > std::uint64_t(kPageBytes) * kPagesPerBlock * kBlocks)
            r.fail(n, "image '" + job.image + "' is larger than the device");
    } else if (needs_image) {
        // An absent key has no node, so this message carries the file name without a line.
        r.fail(nullptr, "the job programs or verifies but names no image");
    }
    return job;
}

Job load_job(const std::string& path) {
    std::error_code ec;
    // A folder can open as a stream on some systems and then read as empty, so it is refused by
    // type first. A path that does not exist passes here and fails at the open below.
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec))
        throw JobError(path + ": the job file is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw JobError(path + ": cannot read the job file");
    // An empty file gives empty text, which is valid TOML; the default operations then make
    // parse_job fail for want of an image.
    std::stringstream s;
    s << in.rdbuf();
    std::filesystem::path base = std::filesystem::path(path).parent_path();
    // A bare "job.toml" has an empty parent path, so "." stands in for it; "jobs/a.toml" gives
    // "jobs".
    return parse_job(s.str(), path, base.empty() ? "." : base.string());
}

}  // namespace nandprog
