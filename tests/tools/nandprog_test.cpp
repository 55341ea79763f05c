// Jobs run through the built nandprog program, as a user runs them: the
// device dumps, the JSON results, the exit status and the messages of a
// mistaken job file.
#ifndef NANDPROG_MISSING
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kPage = 2112, kPages = 64, kBlock = kPage * kPages;

struct Outcome {
    int status = -1;
    std::string output;
};

class Nandprog : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("nandprog-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    Outcome run(const std::string& args) {
        std::string cmd = std::string(NANDPROG_PATH) + " " + args + " 2>&1";
        Outcome r;
        FILE* p = popen(cmd.c_str(), "r");
        std::array<char, 4096> buf;
        std::size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
        int st = pclose(p);
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        return r;
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    std::vector<unsigned char> read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // An image of whole blocks with a different byte pattern in every page.
    std::vector<unsigned char> make_image(std::size_t blocks) {
        std::vector<unsigned char> img(blocks * kBlock, 0xFF);
        for (std::size_t p = 0; p < blocks * kPages; ++p)
            for (std::size_t i = 0; i < 2048; ++i) img[p * kPage + i] = (unsigned char)((p * 7 + i * 13) ^ (i >> 8));
        std::ofstream(dir_ / "image.bin", std::ios::binary).write((const char*)img.data(), std::streamsize(img.size()));
        return img;
    }
    std::vector<unsigned char> read_block(const fs::path& p, std::size_t block) {
        std::vector<unsigned char> b(kBlock);
        std::ifstream in(p, std::ios::binary);
        in.seekg(std::streamoff(block * kBlock));
        in.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
        return b;
    }
    nlohmann::json json() { return nlohmann::json::parse(read(dir_ / "out.json")); }
    fs::path dir_;
};

// The skip rule: logical block L goes to the L-th good block of the socket.
std::vector<std::size_t> skip_placement(std::size_t logical_blocks, const std::set<std::size_t>& bad) {
    std::vector<std::size_t> out;
    for (std::size_t b = 0; out.size() < logical_blocks; ++b)
        if (!bad.count(b)) out.push_back(b);
    return out;
}

TEST_F(Nandprog, SkipJobPlacesEveryBlockOnEachSocketsGoodBlocks) {
    const auto image = make_image(3);
    const std::set<std::size_t> bad[4] = {{}, {1}, {2000}, {0 + 1, 2, 3}};
    write("job.toml", R"(image = "image.bin"
operations = ["program", "verify"]
[features]
"Bad block handling type" = 1
[socket.2]
bad_blocks = [1]
[socket.3]
bad_blocks = [2000]
[socket.4]
bad_blocks = [1, 2, 3]
)");
    Outcome r = run("run " + (dir_ / "job.toml").string() + " --out " + (dir_ / "out").string() + " --json " +
                (dir_ / "out.json").string());
    ASSERT_EQ(r.status, 0) << r.output;

    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const fs::path dump = dir_ / "out" / ("socket-" + std::to_string(s) + ".bin");
        ASSERT_EQ(fs::file_size(dump), 2048 * kBlock);
        const auto place = skip_placement(3, bad[s - 1]);
        for (std::size_t l = 0; l < 3; ++l)
            EXPECT_TRUE(std::equal(image.begin() + long(l * kBlock), image.begin() + long((l + 1) * kBlock),
                                   read_block(dump, place[l]).begin()))
                << "logical block " << l << " is not on block " << place[l];
        // Bad blocks keep their factory mark and nothing else; the block after the data is untouched.
        for (std::size_t b : bad[s - 1]) {
            const auto blk = read_block(dump, b);
            EXPECT_EQ(blk[2048], 0x00) << "factory mark of block " << b << " lost";
            EXPECT_EQ(std::count(blk.begin(), blk.end(), 0xFF), long(kBlock) - 1) << "block " << b;
        }
        const auto after = read_block(dump, place.back() + 1);
        EXPECT_EQ(std::count(after.begin(), after.end(), 0xFF), long(kBlock) - (bad[s - 1].count(place.back() + 1) ? 1 : 0));
    }

    const auto j = json();
    EXPECT_EQ(j["result"], "pass");
    EXPECT_TRUE(j["error"].is_null());
    std::vector<std::string> names;
    for (const auto& op : j["operations"]) {
        names.push_back(op["name"]);
        EXPECT_EQ(op["result"], 0);
        EXPECT_GE(op["simulated_seconds"].get<double>(), 0.0);
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "program"), names.end());
    ASSERT_EQ(j["sockets"].size(), 4u);
    EXPECT_EQ(j["sockets"][3]["bad_blocks"], nlohmann::json({1, 2, 3}));
    EXPECT_EQ(j["sockets"][1]["result"], "pass");
    const auto& log = j["event_log"];
    EXPECT_NE(std::find(log.begin(), log.end(), "Bad blocking scheme = Skip Bad Blocks"), log.end());
}

TEST_F(Nandprog, AFailingPageFailsItsSocketOnly) {
    make_image(2);
    write("job.toml", R"(image = "image.bin"
operations = ["erase", "program"]
[features]
"Bad block handling type" = 1
[socket.3]
program_fail = [[1, 5]]
)");
    Outcome r = run("run " + (dir_ / "job.toml").string() + " --json " + (dir_ / "out.json").string());
    EXPECT_EQ(r.status, 1) << r.output;
    const auto j = json();
    EXPECT_EQ(j["result"], "fail");
    for (int s = 0; s < 4; ++s) EXPECT_EQ(j["sockets"][s]["result"], s == 2 ? "fail" : "pass") << s + 1;
    ASSERT_GE(j["sockets"][2]["failures"].size(), 1u);
    const auto& f = j["sockets"][2]["failures"][0];
    EXPECT_EQ(f["operation"], "PROGRAM");
    EXPECT_EQ(f["address"], 0x1005);
    EXPECT_EQ(f["block"], 1);
    EXPECT_EQ(f["page"], 5);
    EXPECT_NE(r.output.find("socket 3: FAIL"), std::string::npos);
}

TEST_F(Nandprog, AModuleErrorIsReportedWithItsCodeLineAndFile) {
    make_image(1);
    write("job.toml", "image = \"image.bin\"\n[features]\n\"Bad block handling type\" = 1\n\"Verify Level\" = 75\n");
    Outcome r = run("run " + (dir_ / "job.toml").string() + " --json " + (dir_ / "out.json").string());
    EXPECT_EQ(r.status, 3) << r.output;
    const auto j = json();
    EXPECT_EQ(j["result"], "error");
    EXPECT_EQ(j["error"]["code"], 553);
    EXPECT_EQ(j["error"]["line"], 1770);
    EXPECT_EQ(j["error"]["file"], "stdnand");
    EXPECT_EQ(j["error"]["message"], "Unexpected setting for Verify Level");
}

TEST_F(Nandprog, JobFileMistakesExitWithStatusTwoAndNameTheLine) {
    make_image(1);
    write("odd.bin", std::string(100, 'x'));
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"image = \"image.bin\"\ncolour = 1\n", "job.toml:2: unknown key 'colour'"},
        {"image = \"image.bin\"\nsockets = [5]\n", "job.toml:2: a socket number is 1 to 4"},
        {"image = \"odd.bin\"\n", "job.toml:1: image"},
        {"image = \"none.bin\"\n", "is not a readable file"},
        {"image = \"image.bin\"\n[socket.1]\nbad_blocks = \"x\"\n", "job.toml:3: bad_blocks must be a list"},
    };
    for (const Case& c : cases) {
        write("job.toml", c.text);
        Outcome r = run("run " + (dir_ / "job.toml").string());
        EXPECT_EQ(r.status, 2) << c.text;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }
    EXPECT_EQ(run("run " + (dir_ / "missing.toml").string()).status, 2);
}

TEST_F(Nandprog, ListsTheRegisteredSchemes) {
    Outcome r = run("schemes");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("    1  Skip Bad Blocks"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("    0  None"), std::string::npos);
}

// Pinned jobs: small jobs on each kind of FPGA whose simulated times (to the
// nanosecond), event logs, socket results and device dumps are fixed here, so
// that a change of the stand-in that the module could observe (a bus cycle
// more or less, a poll answered differently, a page stored differently)
// cannot go unnoticed. The jobs: three blocks of image with the skip scheme,
// factory bad blocks, a failing program, bit flips (counted by the
// error-record FPGA, failing the verify elsewhere), an erase failure, an
// empty socket on the standard FPGA and the image through the mass-storage
// stream on the QS FPGA.
//
// When a change is meant to move them, regenerate the table: run
//     NAND_PIN_PRINT=1 test_tools --gtest_filter='Nandprog.PinnedJobs*'
// and paste the rows it prints over kPinned.
struct Pinned {
    const char* fpga;
    std::vector<std::uint64_t> op_ns;  // each operation's simulated time, in order
    std::uint64_t log;                 // digest of the event log lines
    std::string verdicts;              // per socket: p pass, F fail, - absent
    std::uint64_t dumps[4];            // digest of each socket's dump
};

const std::vector<Pinned> kPinned = {
    {"standard",
     {1260, 146035300, 14060, 65889600, 55053460, 30698600, 30698600, 30698600, 134824740},
     0x56707f12b6abb37full, "FFF-",
     {0x6eda54bd50ea7c5aull, 0xff8f2f0eb2979d25ull, 0x41c0333581db93a5ull, 0xcbf29ce484222325ull}},
    {"accelerated",
     {544475100, 146038300, 14060, 1509771040, 108754340, 15288480, 30698600, 30698600, 30698600, 30698600, 134825400},
     0xa3d1b8f4d60b5506ull, "FFFp",
     {0x6eda54bd50ea7c5aull, 0xff8f2f0eb2979d25ull, 0x41c0333581db93a5ull, 0xcf1102315c349ca5ull}},
    {"accelerated-records",
     {274015980, 146037280, 14060, 108754520, 15288480, 30698600, 30698600, 30698600, 30698600, 134825400},
     0x0e7f67f97c325c52ull, "FFFp",
     {0x6eda54bd50ea7c5aull, 0xff8f2f0eb2979d25ull, 0x41c0333581db93a5ull, 0xcf1102315c349ca5ull}},
    {"qs",
     {274015860, 146037280, 14060, 55604000, 16287540, 134825400},
     0x66a40af0a60b7b86ull, "FFFp",
     {0x6eda54bd50ea7c5aull, 0xff8f2f0eb2979d25ull, 0x41c0333581db93a5ull, 0xcf1102315c349ca5ull}},
};

// FNV-1a, 64 bits, taken eight bytes at a time: enough to tell contents apart.
std::uint64_t fnv(const void* data, std::size_t n, std::uint64_t h = 0xcbf29ce484222325ull) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w = 0;
        for (int k = 0; k < 8; ++k) w |= std::uint64_t(p[i + k]) << (8 * k);
        h = (h ^ w) * 0x100000001b3ull;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

TEST_F(Nandprog, PinnedJobsKeepTheirTimesLogsResultsAndDumps) {
    make_image(3);
    const bool print = std::getenv("NAND_PIN_PRINT") != nullptr;
    for (const char* fpga : {"standard", "accelerated", "accelerated-records", "qs"}) {
        SCOPED_TRACE(fpga);
        const std::string f = fpga;
        std::string job = "image = \"image.bin\"\nfpga = \"" + f + "\"\n";
        if (f == "standard") job += "sockets = [1, 2, 3]\n";
        if (f == "accelerated")
            job += "operations = [\"erase\", \"program\", \"verify\", \"read\"]\n";
        else if (f == "qs")
            job += "operations = [\"program\", \"verify\"]\nstream_image = true\n";
        else
            job += "operations = [\"program\", \"verify\", \"read\"]\n";
        job += R"([features]
"Bad block handling type" = 1
[socket.1]
bad_blocks = [1]
bit_flips = [{block = 0, page = 3, bits = 2}]
[socket.2]
program_fail = [[2, 5]]
[socket.3]
bad_blocks = [0, 2]
erase_fail = [9]
)";
        write("job.toml", job);
        fs::remove_all(dir_ / "out");
        Outcome r = run("run " + (dir_ / "job.toml").string() + " --out " + (dir_ / "out").string() + " --json " +
                        (dir_ / "out.json").string());
        ASSERT_LE(r.status, 1) << r.output;
        const auto j = json();
        Pinned got{fpga, {}, 0xcbf29ce484222325ull, "", {}};
        for (const auto& op : j["operations"]) got.op_ns.push_back(op["simulated_ns"].get<std::uint64_t>());
        for (const auto& line : j["event_log"]) {
            const std::string l = line.get<std::string>();
            got.log = fnv(l.c_str(), l.size() + 1, got.log);
        }
        for (int s = 0; s < 4; ++s) {
            const auto& sock = j["sockets"][s];
            got.verdicts += sock["result"] == "pass" ? 'p' : sock["result"] == "fail" ? 'F' : '-';
            // The dump in pieces of whole words (a dump is 277 MB).
            std::ifstream in(dir_ / "out" / ("socket-" + std::to_string(s + 1) + ".bin"), std::ios::binary);
            std::vector<char> piece(1 << 20);
            got.dumps[s] = 0xcbf29ce484222325ull;
            while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0)
                got.dumps[s] = fnv(piece.data(), std::size_t(in.gcount()), got.dumps[s]);
        }
        if (print) {
            std::printf("    {\"%s\",\n     {", fpga);
            for (std::size_t i = 0; i < got.op_ns.size(); ++i)
                std::printf("%s%llu", i ? ", " : "", (unsigned long long)got.op_ns[i]);
            std::printf("},\n     0x%016llxull, \"%s\",\n     {", (unsigned long long)got.log, got.verdicts.c_str());
            for (int s = 0; s < 4; ++s) std::printf("%s0x%016llxull", s ? ", " : "", (unsigned long long)got.dumps[s]);
            std::printf("}},\n");
            continue;
        }
        const auto want = std::find_if(kPinned.begin(), kPinned.end(), [&](const Pinned& p) { return f == p.fpga; });
        ASSERT_NE(want, kPinned.end()) << "no pinned row: regenerate the table (see above)";
        EXPECT_EQ(got.op_ns, want->op_ns);
        EXPECT_EQ(got.log, want->log);
        EXPECT_EQ(got.verdicts, want->verdicts);
        for (int s = 0; s < 4; ++s) EXPECT_EQ(got.dumps[s], want->dumps[s]) << "socket " << s + 1;
    }
}

}  // namespace
#endif
