// The test image: `nandprog image` writes what the tests build in memory,
// and the generator is pinned, so images made on any machine or by any
// build are the same.
#include "nandprog/image.h"
#include "run_nandprog.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

TEST(TestImage, PagesArePseudoRandomMainBytesWithErasedSpareBytes) {
    const std::vector<std::uint8_t> img = nandprog::test_image(2, 1);
    ASSERT_EQ(img.size(), 2u * 64 * 2112);
    // The first main bytes of seed 1 (xorshift32, the top byte of each step).
    EXPECT_EQ(std::vector<std::uint8_t>(img.begin(), img.begin() + 4), (std::vector<std::uint8_t>{0x00, 0x04, 0x9D, 0x12}));
    for (std::size_t p = 0; p < 128; ++p)
        for (std::size_t i = 2048; i < 2112; ++i) ASSERT_EQ(img[p * 2112 + i], 0xFF) << "page " << p << " byte " << i;
    EXPECT_NE(nandprog::test_image(1, 2), nandprog::test_image(1, 1));
    EXPECT_EQ(nandprog::test_image(1, 0), nandprog::test_image(1, 1));  // seed 0 is taken as 1
}

#ifndef NANDPROG_MISSING
TEST(TestImage, NandprogImageWritesTheSameImage) {
    TempDir dir("nandprog-image");
    const std::string path = (dir.path() / "image.bin").string();
    ASSERT_EQ(nandprog_status("image " + path + " --blocks 3 --seed 7"), 0);
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(written == nandprog::test_image(3, 7));
    EXPECT_EQ(nandprog_status("image " + path + " --blocks 0"), 2);
    EXPECT_EQ(nandprog_status("image " + path + " --blocks 2049"), 2);
    EXPECT_EQ(nandprog_status("image " + (dir.path() / "none" / "image.bin").string()), 2);
}
#endif

}  // namespace
