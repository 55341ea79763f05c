/*
 * Parses job texts held in memory and checks either the resulting Job or the message of the
 * JobError thrown instead. Before each test the fixture fills a scratch folder with small files
 * that the texts name as image or device. Accepted texts go through parse and are compared field
 * by field, while refused ones go through error_of, which turns the exception into a searchable
 * string. No job is run here.
 */
#include "nandprog/job.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

using nandprog::Job;
using nandprog::JobError;
using nandprog::Operation;

class JobFile : public ::testing::Test {
protected:
    void SetUp() override {
        // Three whole pages of 2112 bytes make an acceptable image; odd.bin is one byte longer
        // than a page, so that it can be refused.
        write("image.bin", std::string(2112 * 3, '\x5A'));
        write("odd.bin", std::string(2112 + 1, '\x00'));
    }
    void write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary and closes with this statement, so the file is complete when a
        // job that names it is parsed.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    // No job.toml is written: the name only starts the error messages, and file names in the text
    // are looked up in dir_.
    Job parse(const std::string& text) { return nandprog::parse_job(text, "job.toml", dir_.string()); }
    std::string error_of(const std::string& text) {
        try {
            parse(text);
        } catch (const JobError& e) {
            return e.what();
        }
        // Matches none of the expected errors, so a wrongly accepted job fails its case and the
        // output shows why.
        return "(no error)";
    }
    TempDir temp_{"nandjob"};
    // Initialised from temp_, so it must stay declared after it; members are initialised in order
    // of declaration.
    const std::filesystem::path dir_ = temp_.path();
};

TEST_F(JobFile, DefaultsAndAFullJob) {
    Job j = parse(R"(image = "image.bin"
fpga = "accelerated"
sockets = [1, 3]
[features]
"Bad block handling type" = 2
"Some text" = "abc"
[socket.3]
bad_blocks = [5, 77]
bad_block_mark = "first_byte"
program_fail = [10, [11, 3]]
bit_flips = [{block = 2, page = 1, bits = 3}]
id = [0x2C, 0xDC]
[host]
dut_fail = "stop"
abort_after_polls = 7
)");
    // The text has no operations key, so this is the default list, in the order the operations
    // run.
    EXPECT_EQ(j.operations, (std::vector<Operation>{Operation::Erase, Operation::BlankCheck, Operation::Program,
                                                    Operation::Verify}));
    // The one name "accelerated" sets both the version and the revision.
    EXPECT_EQ(j.fpga_version, 0xF111u);
    EXPECT_EQ(j.fpga_revision, 6u);
    // Socket numbers start at 1 and indexes at 0: sockets = [1, 3] makes entries 0 and 2 present,
    // and [socket.3] fills entry 2.
    EXPECT_TRUE(j.sockets[0].present);
    EXPECT_FALSE(j.sockets[1].present);
    EXPECT_TRUE(j.sockets[2].present);
    EXPECT_EQ(j.sockets[2].bad_blocks, (std::vector<std::uint32_t>{5, 77}));
    EXPECT_TRUE(j.sockets[2].first_byte_mark);
    EXPECT_FALSE(j.sockets[0].first_byte_mark);  // the maker's mark unless the job says otherwise
    // A plain number in program_fail names a whole block and a pair names one page, so [10, [11,
    // 3]] is split over two lists.
    EXPECT_EQ(j.sockets[2].program_fail_blocks, (std::vector<std::uint32_t>{10}));
    ASSERT_EQ(j.sockets[2].program_fail_pages.size(), 1u);
    EXPECT_EQ(j.sockets[2].program_fail_pages[0], std::make_pair(11u, 3u));
    ASSERT_EQ(j.sockets[2].bit_flips.size(), 1u);
    EXPECT_EQ(j.sockets[2].bit_flips[0].bits, 3u);
    EXPECT_EQ(j.sockets[2].id->second, 0xDC);
    // std::get throws if the variant holds the other type, so these lines also check that a number
    // stays a number and a text a text.
    EXPECT_EQ(std::get<std::uint32_t>(j.features.at("Bad block handling type")), 2u);
    EXPECT_EQ(std::get<std::string>(j.features.at("Some text")), "abc");
    EXPECT_TRUE(j.host.stop_on_fail);
    EXPECT_EQ(j.host.abort_after_polls, 7u);
}

TEST_F(JobFile, MistakesNameTheLineAndWhatIsWrong) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"image = \"image.bin\"\nfoo = 1\n", "job.toml:2: unknown key 'foo'"},
        {"image = \"image.bin\"\nsockets = [0]\n", "job.toml:2: a socket number is 1 to 4"},
        {"image = \"image.bin\"\n[socket.5]\n", "job.toml:2: socket.5: a socket number is 1 to 4"},
        {"image = \"missing.bin\"\n", "job.toml:1: image '"},
        {"image = \"odd.bin\"\n", "must be whole pages of 2112 bytes"},
        {"operations = [\"program\"]\n", "job.toml: the job programs or verifies but names no image"},
        {"image = \"image.bin\"\noperations = [\"burn\"]\n", "job.toml:2: unknown operation 'burn'"},
        {"image = \"image.bin\"\n[socket.1]\nbad_blocks = [2048]\n", "job.toml:3: a bad block out of range"},
        {"image = \"image.bin\"\n[socket.1]\nstuck_busy = 1\n", "job.toml:3: stuck_busy must be true or false"},
        {"image = \"image.bin\"\n[socket.1]\nbad_block_mark = \"byte\"\n",
         "job.toml:3: bad_block_mark must be \"maker\" or \"first_byte\""},
        {"image = \"image.bin\"\n[host]\ndut_fail = \"maybe\"\n", "job.toml:3: dut_fail must be"},
        {"image = \"image.bin\"\nfpga = \"fast\"\n", "job.toml:2: fpga must be"},
        {"image = \"image.bin\"\nfpga = [\n", "job.toml:"},
        {"image = \"image.bin\"\n[socket.1]\nerase_fail = [[3, 64]]\n", "job.toml:3: a page out of range (0 to 63)"},
        {"image = \"image.bin\"\n[socket.1]\nbit_flips = [{block = 1, page = 2, bits = 16385}]\n",
         "job.toml:3: bits out of range (0 to 16384)"},
        {"image = \"image.bin\"\n[socket.1]\nbit_flips = [{block = 1, page = 2, bits = 16000},\n"
         "  {block = 1, page = 2, bits = 385}]\n",
         "job.toml:4: the bit flips of block 1 page 2 add up to more than the page's 16384 main bits"},
        {"image = \"image.bin\"\nsockets = [1]\n[socket.2]\nbad_blocks = [4]\n",
         "job.toml:3: [socket.2]: socket 2 is not in sockets"},
        {"image = \"image.bin\"\nsockets = []\n", "job.toml:2: sockets must name at least one socket"},
        {"image = \"image.bin\"\nsockets = [2, 1, 2]\n", "job.toml:2: socket 2 is named twice"},
        {"image = \"image.bin\"\n[features]\n\"Spare Area\" = true\n",
         "job.toml:3: feature 'Spare Area' must be a number or a text, not true or false (write 1 or 0)"},
        {"image = \"image.bin\"\n[socket.1]\ndevice = \"odd.bin\"\n", "job.toml:3: device '"},
        {"image = \"image.bin\"\nfpga = 7\n", "job.toml:2: fpga 0x7: the module runs standard FPGAs from version 8 on"},
        {"image = \"image.bin\"\nfpga = 0xF111\n", "job.toml:2: fpga 0xF111: the module refuses this FPGA at revision 0"},
    };
    for (const Case& c : cases) {
        std::string e = error_of(c.text);
        EXPECT_NE(e.find(c.error), std::string::npos) << "job:\n" << c.text << "error: " << e;
    }
}

TEST_F(JobFile, BitFlipsOfOnePageAddUpAndAShortDeviceDumpIsTaken) {
    // Two whole pages are far less than a device holds, yet this dump is accepted, unlike odd.bin
    // above.
    write("short.bin", std::string(2112 * 2, '\x00'));
    Job j = parse(R"(image = "image.bin"
[socket.2]
device = "short.bin"
bit_flips = [{block = 4, page = 1, bits = 3}, {block = 4, page = 2, bits = 1}, {block = 4, page = 1, bits = 5}]
)");
    // Three entries become two: those of block 4 page 1 merge into the first, 3 + 5 = 8 bits,
    // although the entry of page 2 stands between them.
    ASSERT_EQ(j.sockets[1].bit_flips.size(), 2u);
    EXPECT_EQ(j.sockets[1].bit_flips[0].bits, 8u);
    EXPECT_EQ(j.sockets[1].bit_flips[1].bits, 1u);
    EXPECT_NE(j.sockets[1].device.find("short.bin"), std::string::npos);
}

TEST_F(JobFile, AFolderIsNoJobFile) {
    try {
        nandprog::load_job(dir_.string());
        FAIL() << "a folder was read as a job";
    } catch (const JobError& e) {
        // The whole message is compared: it starts with the path as passed and has no line number.
        EXPECT_EQ(std::string(e.what()), dir_.string() + ": the job file is not a file");
    }
}

TEST_F(JobFile, ReadOnlyJobNeedsNoImage) {
    Job j = parse("operations = [\"read\"]\n");
    // Programming or verifying without an image is refused above; reading alone leaves the image
    // path empty.
    EXPECT_TRUE(j.image.empty());
    EXPECT_EQ(j.operations, std::vector<Operation>{Operation::Read});
}

}  // namespace
