// Schemes that read the factory mark at spare positions of their own (mark
// arrays that AND several positions, or another mark offset) against factory
// bad blocks as the maker marks them: 00h in every byte of pages 0 and 1.
// Each job erases, programs and verifies an image of eight blocks, whose
// spare bytes are erased, on four sockets with bad blocks inside it.
#include "ops_fixture.h"

namespace opstest {
namespace {

using Mark = sim::NandConfig::BadBlockMark;
using Features = std::vector<std::pair<std::string, u32>>;

struct MarkCase {
    u32 id;
    const char* positions;  // what the scheme reads, for the test's name
    Features features;
    Mark mark = Mark::Maker;
    bool found = true;  // the scan finds the factory bad blocks
};

void PrintTo(const MarkCase& c, std::ostream* os) {
    *os << c.id << " (" << c.positions << ")" << (c.mark == Mark::FirstByte ? " first byte only" : "");
}

// Partition 1 of the multiple-partition schemes (named prefix + " Partition
// N ..."): blocks 0 to 99, eight of them data; the others unused.
Features one_partition(const std::string& prefix) {
    Features f;
    for (u32 n = 1; n <= 16; ++n) {
        const std::string base = prefix + " Partition " + std::to_string(n);
        f.push_back({base + " Start", n == 1 ? 0 : 0xFFFFFFFFu});
        f.push_back({base + " End", n == 1 ? 99 : 0xFFFFFFFFu});
        f.push_back({base + " Length", n == 1 ? 8 : 0});
    }
    return f;
}

class FactoryMarkSchemes : public OpsTest, public ::testing::WithParamInterface<MarkCase> {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        const MarkCase& c = GetParam();
        bad_ = {{{2}, {3, 5}, {}, {4}}};
        for (int i = 0; i < 4; ++i) {
            sim::NandConfig d = device(bad_[i]);
            d.bad_block_mark = c.mark;
            insert(i, d);
        }
        host().set_feature("Bad block handling type", c.id);
        for (const auto& [name, value] : c.features) host().set_feature(name, value);
        // Erased spare bytes: the image itself carries no mark at any position.
        std::vector<u8> img = make_image(8, 1);
        for (std::size_t p = 0; p < img.size() / kPageBytes; ++p)
            std::fill_n(img.begin() + std::ptrdiff_t(p * kPageBytes + kMainBytes), kPageBytes - kMainBytes, 0xFF);
        set_image(img);
    }
    // The pages the factory left in the block: the mark pages as marked, the rest erased.
    bool factory_state(int dut, u32 block) {
        std::vector<u8> mark(kPageBytes, 0x00);
        if (GetParam().mark == Mark::FirstByte) {
            mark.assign(kPageBytes, 0xFF);
            mark[kMainBytes] = 0x00;
        }
        if (dev(dut).page(block, 0) != mark || dev(dut).page(block, 1) != mark) return false;
        for (u32 p = 2; p < kPages; ++p)
            if (!dev(dut).page_erased(block, p)) return false;
        return true;
    }
};

// Found bad blocks keep the factory's pages: no erase, no image data. Blocks
// the scan misses are erased and take image pages, and the job still passes.
TEST_P(FactoryMarkSchemes, FoundBadBlocksKeepTheFactorysPages) {
    const MarkCase& c = GetParam();
    start_job();
    EXPECT_EQ(vk().Erase(), ALG_RESULT_OK);
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());
    for (int i = 0; i < 4; ++i) {
        for (u32 b : bad_[i]) {
            SCOPED_TRACE("socket " + std::to_string(socket_of(i)) + " block " + std::to_string(b));
            EXPECT_EQ(alg().IsBlockBad(i, b), c.found);
            if (c.found) {
                EXPECT_TRUE(factory_state(i, b));
            } else {
                EXPECT_EQ(dev(i).page(b, 2), image_page(b, 2));  // the scheme's skip did not see the block
            }
        }
    }
}

const MarkCase kCases[] = {
    {129, "0 and 53", one_partition("QMP")},
    {60, "0, 5 and the marker offset", {{"Bad Block Marker Offset", 10}}},
    {146, "0, 1 and 5", {}},
    {150, "5", {}},
    {84, "0 and 5", {}},
    {105, "0 and 5", one_partition("QMP")},
    {136, "0, 52 and 53", one_partition("IMP")},
    {244, "mark offset 48", one_partition("QMP")},
    {227, "mark offset 48", {}},
    {272, "mark offset 48", one_partition("QMP")},
    // Its array ANDs spare position 90, which this 64-byte spare area does
    // not have: the device reads 0xFF there, so no mark is ever seen.
    {283, "0 and 90", one_partition("MMP"), Mark::Maker, false},
    // Where only the guaranteed first spare byte took, the standard mark still
    // finds the block and the arrays that AND further positions do not.
    {1, "0", {}, Mark::FirstByte, true},
    {150, "5", {}, Mark::FirstByte, false},
    {129, "0 and 53", one_partition("QMP"), Mark::FirstByte, false},
};
INSTANTIATE_TEST_SUITE_P(Schemes, FactoryMarkSchemes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MarkCase>& p) {
                             return "Id" + std::to_string(p.param.id) +
                                    (p.param.mark == Mark::FirstByte ? "_FirstByteOnly" : "");
                         });

}  // namespace
}  // namespace opstest
