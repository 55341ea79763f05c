// The test image of `nandprog image`: whole blocks of pages of 2112 bytes,
// pseudo-random main bytes (xorshift32 from the seed, the same on every
// machine) and erased spare bytes, so no page carries a bad-block mark.
// Header only: the tests build the same image without the runner.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace nandprog {

class TestImage {
public:
    static constexpr std::uint32_t kPageBytes = 2112, kMainBytes = 2048, kPagesPerBlock = 64;

    explicit TestImage(std::uint32_t seed) : x_(seed ? seed : 1) {}

    // The image's next page, kPageBytes at page.
    void next_page(std::uint8_t* page) {
        for (std::uint32_t i = 0; i < kMainBytes; ++i) {
            x_ ^= x_ << 13;
            x_ ^= x_ >> 17;
            x_ ^= x_ << 5;
            page[i] = std::uint8_t(x_ >> 24);
        }
        for (std::uint32_t i = kMainBytes; i < kPageBytes; ++i) page[i] = 0xFF;
    }

private:
    std::uint32_t x_;
};

// The whole image of these blocks.
inline std::vector<std::uint8_t> test_image(std::uint32_t blocks, std::uint32_t seed) {
    std::vector<std::uint8_t> img(std::size_t(blocks) * TestImage::kPagesPerBlock * TestImage::kPageBytes);
    TestImage gen(seed);
    for (std::size_t at = 0; at < img.size(); at += TestImage::kPageBytes) gen.next_page(&img[at]);
    return img;
}

// Writes the image to path a page at a time; false when it cannot be written.
inline bool write_test_image(const std::string& path, std::uint32_t blocks, std::uint32_t seed) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> page(TestImage::kPageBytes);
    TestImage gen(seed);
    for (std::uint32_t p = 0; p < blocks * TestImage::kPagesPerBlock && out; ++p) {
        gen.next_page(page.data());
        out.write(reinterpret_cast<const char*>(page.data()), std::streamsize(page.size()));
    }
    out.close();
    return bool(out);
}

}  // namespace nandprog
