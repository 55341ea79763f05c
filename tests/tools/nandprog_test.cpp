// Jobs run through the built nandprog program, as a user runs them: the
// device dumps, the JSON results, the exit status and the messages of a
// mistaken job file.
#ifndef NANDPROG_MISSING
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "nandprog/image.h"
#include "temp_dir.h"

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
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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
    TempDir temp_{"nandprog"};
    const fs::path dir_ = temp_.path();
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
        // Bad blocks keep the maker's factory mark (pages 0 and 1 all 00h) and
        // nothing else; the block after the data is untouched.
        for (std::size_t b : bad[s - 1]) {
            const auto blk = read_block(dump, b);
            EXPECT_EQ(std::count(blk.begin(), blk.begin() + long(2 * kPage), 0x00), long(2 * kPage))
                << "factory mark of block " << b << " lost";
            EXPECT_EQ(std::count(blk.begin() + long(2 * kPage), blk.end(), 0xFF), long(kBlock - 2 * kPage))
                << "block " << b;
        }
        const auto after = read_block(dump, place.back() + 1);
        EXPECT_EQ(std::count(after.begin(), after.end(), 0xFF),
                  long(kBlock) - (bad[s - 1].count(place.back() + 1) ? long(2 * kPage) : 0));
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
    EXPECT_EQ(j["work_space"]["used"], 0);  // the skip scheme takes none
    const auto& log = j["event_log"];
    EXPECT_NE(std::find(log.begin(), log.end(), "Bad blocking scheme = Skip Bad Blocks"), log.end());
}

// Scheme 150 reads the factory mark at spare byte 5 only: it finds the
// maker's mark, and misses a device where only the first spare byte took,
// which the erase then wipes.
TEST_F(Nandprog, BadBlockMarkChoosesTheMakersMarkOrTheGuaranteedMinimum) {
    const auto image = make_image(3);
    write("job.toml", R"(image = "image.bin"
operations = ["erase", "program", "verify"]
sockets = [1, 2]
[features]
"Bad block handling type" = 150
[socket.1]
bad_blocks = [1]
[socket.2]
bad_blocks = [1]
bad_block_mark = "first_byte"
)");
    Outcome r = run("run " + (dir_ / "job.toml").string() + " --out " + (dir_ / "out").string() + " --json " +
                    (dir_ / "out.json").string());
    ASSERT_EQ(r.status, 0) << r.output;
    auto image_block = [&](std::size_t b) {
        return std::vector<unsigned char>(image.begin() + long(b * kBlock), image.begin() + long((b + 1) * kBlock));
    };
    std::vector<unsigned char> maker(kBlock, 0xFF);
    std::fill_n(maker.begin(), 2 * kPage, 0x00);
    const auto socket1 = dir_ / "out" / "socket-1.bin", socket2 = dir_ / "out" / "socket-2.bin";
    EXPECT_EQ(read_block(socket1, 1), maker);
    EXPECT_EQ(read_block(socket1, 2), image_block(1));
    EXPECT_EQ(read_block(socket2, 1), image_block(1));
    EXPECT_EQ(read_block(socket2, 2), image_block(2));
    const auto j = json();
    for (int s : {0, 1}) EXPECT_EQ(j["sockets"][s]["bad_blocks"], nlohmann::json({1})) << s + 1;
}

// A socket that starts from a dump keeps its factory bad blocks: the marks
// go on top of the dump, and the job skips the block.
TEST_F(Nandprog, FactoryBadBlocksStayMarkedOverAStartDump) {
    const auto image = make_image(3);
    std::vector<unsigned char> start(4 * kBlock, 0xFF);
    for (std::size_t i = 0; i < start.size(); ++i)
        if (i % kPage < 2048) start[i] = (unsigned char)(i * 31 >> 3);
    std::ofstream(dir_ / "start.bin", std::ios::binary).write((const char*)start.data(), std::streamsize(start.size()));
    write("job.toml", R"(image = "image.bin"
operations = ["erase", "program", "verify"]
sockets = [3]
[features]
"Bad block handling type" = 1
[socket.3]
device = "start.bin"
bad_blocks = [2]
)");
    Outcome r = run("run " + (dir_ / "job.toml").string() + " --out " + (dir_ / "out").string() + " --json " +
                    (dir_ / "out.json").string());
    ASSERT_EQ(r.status, 0) << r.output;
    const auto dump = dir_ / "out" / "socket-3.bin";
    auto expected = std::vector<unsigned char>(start.begin() + long(2 * kBlock), start.begin() + long(3 * kBlock));
    std::fill_n(expected.begin(), 2 * kPage, 0x00);
    EXPECT_EQ(read_block(dump, 2), expected);  // not erased, not programmed
    EXPECT_TRUE(std::equal(image.begin() + long(2 * kBlock), image.end(), read_block(dump, 3).begin()));
    EXPECT_EQ(json()["sockets"][2]["bad_blocks"], nlohmann::json({2}));
}

// The Tormaveck2 schemes keep 100 (51) or 20 + 30 x 4 (65, four language
// groups) raw block copies in the host's work space, and their groups reach
// block 1719 of the image: an erased image of 1720 blocks with data in its
// first four.
TEST_F(Nandprog, TormaveckSchemesGetTheWorkSpaceTheirBlockCopiesNeed) {
    {
        std::ofstream img(dir_ / "image.bin", std::ios::binary);
        std::vector<unsigned char> block(kBlock, 0xFF);
        for (std::size_t b = 0; b < 1720; ++b) {
            if (b < 4)
                for (std::size_t i = 0; i < kBlock; ++i) block[i] = i % kPage < 2048 ? (unsigned char)(b * 7 + i) : 0xFF;
            else if (b == 4)
                block.assign(kBlock, 0xFF);
            img.write((const char*)block.data(), std::streamsize(block.size()));
        }
    }
    const struct {
        int id;
        const char* features;
        std::uint64_t copies;
    } cases[] = {{51, "", 100}, {65, "\"Tormaveck2 - language cnt\" = 4\n", 140}};
    for (const auto& c : cases) {
        SCOPED_TRACE("scheme " + std::to_string(c.id));
        write("job.toml", "image = \"image.bin\"\nfpga = \"accelerated\"\n"
                          "operations = [\"erase\", \"program\", \"verify\"]\n[features]\n"
                          "\"Bad block handling type\" = " + std::to_string(c.id) + "\n" + c.features +
                              "\"Skip Free Pages\" = 1\n\"Verify Level\" = 10\n[socket.2]\nbad_blocks = [66, 530]\n");
        Outcome r = run("run " + (dir_ / "job.toml").string() + " --json " + (dir_ / "out.json").string());
        ASSERT_EQ(r.status, 0) << r.output;
        const auto j = json();
        EXPECT_EQ(j["result"], "pass");
        EXPECT_EQ(j["work_space"]["limit"], 64u << 20);
        EXPECT_EQ(j["work_space"]["used"], c.copies * kBlock);
    }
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

// A scheme whose per-socket page is generated whole (the bad block page of
// "Skip HCC EFFS" in the last page of block 0) runs on the mass-storage path
// as on the other engines: the same device contents on every FPGA.
TEST_F(Nandprog, GeneratedPerSocketPageOnEveryEngine) {
    make_image(2);
    std::vector<unsigned char> first[4];
    for (const char* fpga : {"standard", "accelerated", "accelerated-records", "qs"}) {
        SCOPED_TRACE(fpga);
        write("job.toml", std::string("image = \"image.bin\"\noperations = [\"program\", \"verify\"]\nfpga = \"") +
                              fpga + "\"\nstream_image = true\n[features]\n\"Bad block handling type\" = 166\n"
                                     "[socket.2]\nbad_blocks = [1]\n");
        fs::remove_all(dir_ / "out");
        Outcome r = run("run " + (dir_ / "job.toml").string() + " --out " + (dir_ / "out").string());
        ASSERT_EQ(r.status, 0) << r.output;
        for (int s = 0; s < 4; ++s) {
            // The blocks the job writes: the image's two on the good blocks, then erased ones.
            const fs::path file = dir_ / "out" / ("socket-" + std::to_string(s + 1) + ".bin");
            std::vector<unsigned char> dump;
            for (std::size_t b = 0; b < 4; ++b) {
                const auto blk = read_block(file, b);
                dump.insert(dump.end(), blk.begin(), blk.end());
            }
            if (first[s].empty()) {
                first[s] = dump;
                // Block 0's last page: the magic, one listed bad block (1) on socket 2.
                const unsigned char* page = dump.data() + 63 * kPage;
                EXPECT_EQ(std::vector<unsigned char>(page, page + 4), (std::vector<unsigned char>{0x42, 0x23, 0x1A, 0xBB}));
                EXPECT_EQ(page[8], s == 1 ? 1 : 0);
                EXPECT_EQ(page[10], s == 1 ? 1 : 0xFF);
            } else {
                EXPECT_TRUE(dump == first[s]) << "socket " << s + 1;
            }
        }
    }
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
        {"image = \"image.bin\"\nsockets = [1, 2]\n[socket.2]\ndevice = \"odd.bin\"\n", "job.toml:4: device '"},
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

// The result paths are checked before the job: a file as --out, a folder as
// --json or as the job file stop the run at once with the path named.
TEST_F(Nandprog, ResultPathsAndTheJobFileAreCheckedBeforeTheJobRuns) {
    make_image(1);
    write("job.toml", "image = \"image.bin\"\noperations = [\"program\"]\n");
    write("taken", "x");
    const std::string job = (dir_ / "job.toml").string();
    struct Case {
        std::string args, message;
    } cases[] = {
        {"run " + job + " --out " + (dir_ / "taken").string(), (dir_ / "taken").string() + ": --out names a file"},
        {"run " + job + " --json " + dir_.string(), dir_.string() + ": cannot write the --json results there"},
        {"run " + dir_.string(), dir_.string() + ": the job file is not a file"},
    };
    for (const Case& c : cases) {
        Outcome r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("socket 1:"), std::string::npos) << "the job ran: " << r.output;
    }
    EXPECT_EQ(read(dir_ / "taken"), std::vector<unsigned char>{'x'});
}

// A dump that cannot be written is named; the summary and the JSON are kept.
TEST_F(Nandprog, AFailedDumpWriteIsNamedAndTheResultsAreKept) {
    make_image(1);
    write("job.toml", "image = \"image.bin\"\noperations = [\"program\"]\nsockets = [1, 2]\n"
                      "[features]\n\"Bad block handling type\" = 1\n");
    fs::create_directories(dir_ / "out" / "socket-2.bin");
    Outcome r = run("run " + (dir_ / "job.toml").string() + " --out " + (dir_ / "out").string() + " --json " +
                    (dir_ / "out.json").string());
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("error: " + (dir_ / "out" / "socket-2.bin").string() + ": "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("job: pass"), std::string::npos) << r.output;
    EXPECT_EQ(fs::file_size(dir_ / "out" / "socket-1.bin"), 2048 * kBlock);
    const auto j = json();
    EXPECT_EQ(j["result"], "pass");
    ASSERT_EQ(j["write_errors"].size(), 1u);
}

// Features nobody reads and features of the wrong kind are named after the
// job; a key written after [features] is such a feature.
TEST_F(Nandprog, FeaturesTheModuleNeverReadOrReadAsTheOtherKindAreNamed) {
    make_image(1);
    write("job.toml", R"(image = "image.bin"
operations = ["program"]
[features]
"Bad block handling type" = 1
"Special BB Mark Vaild" = 1
fpga = "accelerated"
)");
    Outcome r = run("run " + (dir_ / "job.toml").string() + " --json " + (dir_ / "out.json").string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("warning: features the module never read: \"Special BB Mark Vaild\", \"fpga\"\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(json()["unread_features"], nlohmann::json({"Special BB Mark Vaild", "fpga"}));

    write("job.toml", "image = \"image.bin\"\noperations = [\"program\"]\n[features]\n\"Bad block handling type\" = \"1\"\n");
    r = run("run " + (dir_ / "job.toml").string() + " --json " + (dir_ / "out.json").string());
    EXPECT_EQ(r.status, 3) << r.output;
    EXPECT_NE(r.output.find("warning: feature \"Bad block handling type\" holds a text, but the module reads it as a "
                            "number\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(json()["mistyped_features"].size(), 1u);
    EXPECT_EQ(json()["error"]["message"], "Missing parameter: Bad block handling type");
}

// 65 pages: the second block is padded with erased pages and programmed,
// from the host's buffer or streamed from the file to the QS FPGA.
TEST_F(Nandprog, AnImageOfPartOfABlockIsPaddedWithErasedPages) {
    auto image = make_image(2);
    image.resize(65 * kPage);
    std::ofstream(dir_ / "image.bin", std::ios::binary).write((const char*)image.data(), std::streamsize(image.size()));
    for (const char* source : {"", "fpga = \"qs\"\nstream_image = true\n"}) {
        SCOPED_TRACE(source);
        write("job.toml", std::string("image = \"image.bin\"\noperations = [\"program\", \"verify\"]\nsockets = [2]\n") +
                              source + "[features]\n\"Bad block handling type\" = 1\n");
        fs::remove_all(dir_ / "out");
        Outcome r = run("run " + (dir_ / "job.toml").string() + " --out " + (dir_ / "out").string());
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("note: image: 65 pages are not whole blocks of 64; the last block is padded with 63 "
                                "erased pages\n"),
                  std::string::npos)
            << r.output;
        const auto b0 = read_block(dir_ / "out" / "socket-2.bin", 0), b1 = read_block(dir_ / "out" / "socket-2.bin", 1);
        EXPECT_TRUE(std::equal(b0.begin(), b0.end(), image.begin()));
        EXPECT_TRUE(std::equal(b1.begin(), b1.begin() + long(kPage), image.begin() + long(64 * kPage)));
        EXPECT_EQ(std::count(b1.begin() + long(kPage), b1.end(), 0xFF), long(63 * kPage));
    }
}

#if NAND_WHOLE_DEVICE_JOBS
// The devices hold the image's pages by reference to the host's buffer: a
// job's peak memory is about its image once, whatever the number of sockets.
TEST_F(Nandprog, AJobHoldsItsImageOnceWhateverTheNumberOfSockets) {
    constexpr std::uint32_t kImageBlocks = 1000;
    ASSERT_TRUE(nandprog::write_test_image((dir_ / "image.bin").string(), kImageBlocks, 1));
    const double image_mb = double(kImageBlocks) * double(kBlock) / double(1 << 20);
    // The job's peak resident memory in MB, as the bench measures it.
    auto peak_mb = [&](const std::string& sockets) {
        write("job.toml", "image = \"image.bin\"\nfpga = \"accelerated\"\noperations = [\"program\", \"verify\"]\n" +
                              sockets + "[features]\n\"Bad block handling type\" = 1\n");
        const std::string job = (dir_ / "job.toml").string();
        const char* argv[] = {NANDPROG_PATH, "run", job.c_str(), nullptr};
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, NANDPROG_PATH, &quiet, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&quiet);
        int status = 0;
        rusage usage{};
        if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1.0;
        return double(usage.ru_maxrss) / 1024.0;
    };
    const double one = peak_mb("sockets = [1]\n"), four = peak_mb("");
    ASSERT_GT(one, 0) << "the one-socket job failed";
    ASSERT_GT(four, 0) << "the four-socket job failed";
    EXPECT_LT(four - one, 0.1 * image_mb) << one << " MB with one socket, " << four << " MB with four";
    EXPECT_LT(four, 1.25 * image_mb) << "image " << image_mb << " MB";
}
#endif

// After the host aborts, the job ends: the operation is named, none follows.
TEST_F(Nandprog, AHostAbortEndsTheJobAndNamesTheOperation) {
    make_image(3);
    write("job.toml", "image = \"image.bin\"\noperations = [\"program\", \"verify\"]\nsockets = [1]\n"
                      "[features]\n\"Bad block handling type\" = 1\n[host]\nabort_after_polls = 2\n");
    Outcome r = run("run " + (dir_ / "job.toml").string() + " --json " + (dir_ / "out.json").string());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("job: fail, the host aborted program ("), std::string::npos) << r.output;
    const auto j = json();
    EXPECT_EQ(j["aborted_operation"], "program");
    std::vector<std::string> names;
    for (const auto& op : j["operations"]) names.push_back(op["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"initialize", "power_up", "id_check", "program"}));
}

// Socket 1 reads its block; the read of socket 2 is aborted before its
// first page: its read-back is erased, not socket 1's data.
TEST_F(Nandprog, EachSocketsReadBackStartsErased) {
    const auto image = make_image(1);
    write("job.toml", "image = \"image.bin\"\noperations = [\"read\"]\nsockets = [1, 2]\n"
                      "[features]\n\"Bad block handling type\" = 1\n[socket.1]\ndevice = \"image.bin\"\n"
                      "[host]\nabort_after_polls = 2\n");
    Outcome r = run("run " + (dir_ / "job.toml").string() + " --out " + (dir_ / "out").string());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(read(dir_ / "out" / "socket-1.read.bin"), image);
    EXPECT_NE(r.output.find("   standard path\n"), std::string::npos) << r.output;
    const auto second = read(dir_ / "out" / "socket-2.read.bin");
    ASSERT_EQ(second.size(), kBlock);
    EXPECT_EQ(std::count(second.begin(), second.end(), 0xFF), long(kBlock));
}

// Which path each operation took, and an FPGA version the module does not know.
TEST_F(Nandprog, EachOperationNamesThePathItTook) {
    make_image(1);
    struct Case {
        const char* fpga;
        const char* path;
    } cases[] = {{"\"standard\"", "standard"},
                 {"\"accelerated\"", "state machine"},
                 {"\"qs\"", "state machine"},
                 {"\"qs\"\nstream_image = true", "mass storage"},
                 {"0x1234", "standard"}};
    for (const Case& c : cases) {
        write("job.toml", std::string("image = \"image.bin\"\noperations = [\"program\", \"verify\"]\nsockets = [1]\n"
                                      "fpga = ") +
                              c.fpga + "\n[features]\n\"Bad block handling type\" = 1\n");
        Outcome r = run("run " + (dir_ / "job.toml").string() + " --json " + (dir_ / "out.json").string());
        EXPECT_EQ(r.status, 0) << r.output;
        const auto j = json();
        for (const auto& op : j["operations"]) {
            if (op["name"] == "program" || op["name"] == "verify") {
                EXPECT_EQ(op["path"], c.path) << c.fpga;
            }
        }
        EXPECT_NE(r.output.find(std::string("   ") + c.path + " path\n"), std::string::npos) << r.output;
        const bool unknown = std::string(c.fpga) == "0x1234";
        EXPECT_EQ(r.output.find("note: fpga 0x1234 is not a version the module knows: it runs the standard path\n") !=
                      std::string::npos,
                  unknown)
            << r.output;
    }
}

// A multi-partition scheme without its partition features selects no block:
// the job passes, but says that nothing was programmed; and its program range
// reaches past the 1-block image.
TEST_F(Nandprog, AProgramThatWritesNothingAndARangePastTheImageAreSaid) {
    make_image(1);
    write("job.toml", "image = \"image.bin\"\noperations = [\"program\"]\nsockets = [1]\n"
                      "[features]\n\"Bad block handling type\" = 117\n");
    Outcome r = run("run " + (dir_ / "job.toml").string() + " --json " + (dir_ / "out.json").string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("warning: program wrote no page although the image holds data"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("note: the scheme programs blocks 0 to 2047, past the image's last block 0: blocks from 1 "
                            "on are not written\n"),
              std::string::npos)
        << r.output;
    auto j = json();
    EXPECT_EQ(j["programmed_nothing"], true);
    EXPECT_EQ(j["unwritten_from_block"], 1);

    write("job.toml", "image = \"image.bin\"\noperations = [\"program\"]\nsockets = [1]\n"
                      "[features]\n\"Bad block handling type\" = 1\n");
    r = run("run " + (dir_ / "job.toml").string() + " --json " + (dir_ / "out.json").string());
    j = json();
    EXPECT_EQ(j["programmed_nothing"], false);
    EXPECT_EQ(r.output.find("warning:"), std::string::npos) << r.output;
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
     {1260, 146035480, 14060, 65887840, 55053640, 30698780, 30698780, 30698780, 134824920},
     0x56707f12b6abb37full, "FFF-",
     {0x49bae1058cebeeb5ull, 0xff8f2f0eb2979d25ull, 0xc2936b319bebfbc5ull, 0xcbf29ce484222325ull}},
    {"accelerated",
     {544475100, 146038480, 14060, 1509771040, 108754340, 15288480, 30698780, 30698780, 30698780, 30698780, 134825580},
     0xa3d1b8f4d60b5506ull, "FFFp",
     {0x49bae1058cebeeb5ull, 0xff8f2f0eb2979d25ull, 0xc2936b319bebfbc5ull, 0xcf1102315c349ca5ull}},
    {"accelerated-records",
     {274015980, 146037460, 14060, 108754520, 15288480, 30698780, 30698780, 30698780, 30698780, 134825580},
     0x0e7f67f97c325c52ull, "FFFp",
     {0x49bae1058cebeeb5ull, 0xff8f2f0eb2979d25ull, 0xc2936b319bebfbc5ull, 0xcf1102315c349ca5ull}},
    {"qs",
     {274015860, 146037460, 14060, 55605020, 16288560, 134825580},
     0x66a40af0a60b7b86ull, "FFFp",
     {0x49bae1058cebeeb5ull, 0xff8f2f0eb2979d25ull, 0xc2936b319bebfbc5ull, 0xcf1102315c349ca5ull}},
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
