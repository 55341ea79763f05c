// Every job in examples/ runs through the built nandprog, as the README tells
// a new user to run it (next to a 4-block test image), and ends as its
// comment says. An example without a row here fails the test.
#ifndef NANDPROG_MISSING
#include "nandprog/image.h"
#include "run_nandprog.h"
#include "temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The test compares bad_blocks and failures as ordered JSON arrays, so a row lists them in the
// order of the report. failures starts as an empty array because a default json value is null,
// which would not equal the [] of a socket without failures.
struct SocketOutcome {
    const char* result;  // "pass", "fail" or "absent"
    std::vector<int> bad_blocks;
    nlohmann::json failures = nlohmann::json::array();  // {operation, block, page} each
};

struct ExampleOutcome {
    const char* file;
    int status;
    // Entry i is socket i + 1. The test indexes all four entries unchecked, so a row needs one for
    // absent sockets too.
    std::vector<SocketOutcome> sockets;  // 1 to 4
    bool reads_back_image = false;       // --out DIR: DIR/socket-N.read.bin is the image on each present socket
};

// GoogleTest finds this by argument-dependent lookup and names a row by its file when it prints
// the parameter.
void PrintTo(const ExampleOutcome& o, std::ostream* os) { *os << o.file; }

nlohmann::json failure(const char* op, int block, int page) { return {{"operation", op}, {"block", block}, {"page", page}}; }

const std::vector<ExampleOutcome>& documented() {
    static const std::vector<ExampleOutcome> rows = {
        {"program-failure.toml",
         1,
         {{"pass", {}}, {"pass", {}}, {"fail", {}, {failure("PROGRAM", 1, 5), failure("VERIFY", 1, 5)}}, {"pass", {}}}},
        {"read-back.toml", 0, {{"pass", {1}}, {"pass", {}}, {"absent", {}}, {"absent", {}}}, true},
        {"skip-four-sockets.toml",
         0,
         {{"pass", {}}, {"pass", {1, 700}}, {"pass", {1500}}, {"pass", {2, 3, 2047}}}},
    };
    return rows;
}

// A file that can't be opened gives an empty vector: a missing read-back then differs from the
// image, and a missing report makes the JSON parser throw.
std::vector<unsigned char> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Examples, EveryExampleHasADocumentedOutcome) {
    std::size_t found = 0;
    for (const auto& e : fs::directory_iterator(NAND_EXAMPLES_DIR)) {
        if (e.path().extension() != ".toml") continue;
        ++found;
        const std::string file = e.path().filename().string();
        EXPECT_TRUE(std::any_of(documented().begin(), documented().end(),
                                [&](const ExampleOutcome& o) { return file == o.file; }))
            << "examples/" << file << " has no documented outcome in this test";
    }
    // The search above catches an example without a row; the count catches a row whose example is
    // gone, such as 2 files found against 3 rows.
    EXPECT_EQ(found, documented().size());
}

class Example : public ::testing::TestWithParam<ExampleOutcome> {};

TEST_P(Example, EndsAsItsCommentSays) {
    const ExampleOutcome& row = GetParam();
    const std::vector<unsigned char> image = nandprog::test_image(4, 1);
    TempDir dir("example");
    fs::copy_file(fs::path(NAND_EXAMPLES_DIR) / row.file, dir.path() / row.file);
    // The temporary stream closes at the end of this statement, so image.bin is complete before
    // nandprog starts.
    std::ofstream(dir.path() / "image.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    const fs::path out = dir.path() / "out", json_path = dir.path() / "out.json";
    std::string args = "run " + (dir.path() / row.file).string() + " --json " + json_path.string();
    if (row.reads_back_image) args += " --out " + out.string();
    EXPECT_EQ(nandprog_status(args), row.status);

    const nlohmann::json j = nlohmann::json::parse(read_file(json_path));
    // This holds for the row with status 1 too: a failed socket is a result of the run, not an
    // error of it.
    EXPECT_TRUE(j["error"].is_null()) << j["error"];
    ASSERT_EQ(j["sockets"].size(), 4u);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s + 1));
        const SocketOutcome& want = row.sockets[std::size_t(s)];
        const nlohmann::json& got = j["sockets"][std::size_t(s)];
        EXPECT_EQ(got["result"], want.result);
        EXPECT_EQ(got["bad_blocks"], nlohmann::json(want.bad_blocks));
        // Only the three keys a row states are kept, so other fields of a reported failure don't
        // affect the comparison.
        nlohmann::json failures = nlohmann::json::array();
        for (const auto& f : got["failures"])
            failures.push_back({{"operation", f["operation"]}, {"block", f["block"]}, {"page", f["page"]}});
        EXPECT_EQ(failures, want.failures);
        // In read-back.toml socket 1 has bad block 1, yet its file must still equal the whole
        // image.
        if (row.reads_back_image && got["present"] == true) {
            EXPECT_TRUE(read_file(out / ("socket-" + std::to_string(s + 1) + ".read.bin")) == image);
        }
    }
}

std::string example_name(const ::testing::TestParamInfo<ExampleOutcome>& info) {
    std::string name;
    // GoogleTest allows only letters, digits and underscores here, so read-back.toml becomes
    // read_back. File names must stay distinct after this change.
    for (const char* c = info.param.file; *c && *c != '.'; ++c) name += std::isalnum((unsigned char)*c) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, ::testing::ValuesIn(documented()), example_name);

}  // namespace
#endif
