// Blocks a scheme places on no block of a socket (0xFFFFFFFF, a partition or
// reserve that ran out of good blocks): that socket sits the block out of
// program, verify and read on every engine, so its row never wraps onto the
// device's last block over another block's data; and the data-file mark
// check, which judges the image's pages, not the pages a scheme builds.
#include "ops_fixture.h"

#include <map>

namespace opstest {
namespace {

using algtest::raised;

constexpr u32 kNowhere = 0xFFFFFFFF;

// How often each page of a device was programmed, from its cycle trace:
// 0x80, two column and three row cycles, data, 0x10.
std::map<std::pair<u32, u32>, u32> programmed_pages(const sim::NandDevice& d) {
    std::map<std::pair<u32, u32>, u32> out;
    const auto& t = d.trace();
    u32 row = 0;
    bool open = false;
    for (std::size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind != sim::NandDevice::TraceEntry::CMD) continue;
        if (t[k].value == 0x80 && k + 5 < t.size()) {
            row = u32(t[k + 3].value) | u32(t[k + 4].value) << 8 | u32(t[k + 5].value) << 16;
            open = true;
        } else if (t[k].value == 0x10 && open) {
            ++out[{row / kPages, row % kPages}];
            open = false;
        }
    }
    return out;
}

class OpsUnplaced : public OpsEngineTest<Engine> {
protected:
    // Logical block 1 has no place on DUT 2, logical block 2 none on any
    // socket. Page 3 of block 1 is a per-socket page DUT 0 does not need, so
    // DUT 0 sits that page out inside a block DUT 2 sits out.
    void SetUp() override {
        OpsEngineTest::SetUp();
        OpsScheme::config().translate = [](u32 block, u32* phys) {
            if (block == 1) phys[2] = kNowhere;
            if (block == 2)
                for (int i = 0; i < 4; ++i) phys[i] = kNowhere;
        };
        OpsScheme::config().page_data = [](u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
            if (block != 1 || page != 3) return;
            mode = BadBlockMgr::DATA_MODE_PER_DUT;
            for (int i = 1; i < 4; ++i) data[i] = data[0];
            data[0] = nullptr;
        };
        host().set_feature("Bad block handling type", OpsScheme::kId);
        set_image(make_image(4, 29));
        select_image_blocks();
    }
    bool placed(int dut, u32 logical) const { return logical != 2 && !(logical == 1 && dut == 2); }
};

// Every other page goes where the skip rule puts it, once; the last block of
// every device keeps what it held.
TEST_P(OpsUnplaced, ProgramVerifyAndReadLeaveTheSocketOut) {
    const std::vector<u8> last(kPageBytes, 0x5A);
    for (int i = 0; i < 4; ++i) dev(i).set_page(kBlocks - 1, 0, last);
    start_job();
    for (int i = 0; i < 4; ++i) dev(i).set_trace(true);
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        std::map<std::pair<u32, u32>, u32> want;
        for (u32 b = 0; b < image_blocks(); ++b) {
            for (u32 p = 0; p < kPages; ++p) {
                if (!placed(i, b) || (i == 0 && b == 1 && p == 3)) continue;
                want[{skip_rule(bad_[i], b), p}] = 1;
                EXPECT_EQ(dev(i).page(skip_rule(bad_[i], b), p), image_page(b, p)) << b << " " << p;
            }
        }
        EXPECT_EQ(programmed_pages(dev(i)), want);
        EXPECT_EQ(dev(i).page(kBlocks - 1, 0), last);
        EXPECT_EQ(host().socket_state(socket_of(i)), SKT_STATE_ACTIVE);
        dev(i).set_trace(false);
    }

    // DUT 2 reads nothing of the blocks it has no place for.
    fpga().poke(sim::FpgaReg::Mode, fpga().reg(sim::FpgaReg::Mode) | 0x200);
    fpga().poke(sim::FpgaReg::DutCtrl, (1u << (12 + 2)) | (2u << 8));
    std::vector<u8> back(image_.size(), 0xA5);
    ImagePageInfo w = whole_image();
    w.beg_data_p = back.data();
    w.end_data_p = back.data() + back.size() - 1;
    EXPECT_EQ(paging().Read(w), ALG_RESULT_OK);
    for (u32 b = 0; b < image_blocks(); ++b) {
        const auto from = back.begin() + std::ptrdiff_t(b * kBlockBytes);
        const std::vector<u8> got(from, from + kBlockBytes);
        const auto at = image_.begin() + std::ptrdiff_t(b * kBlockBytes);
        EXPECT_EQ(got, placed(2, b) ? std::vector<u8>(at, at + kBlockBytes) : std::vector<u8>(kBlockBytes, 0xA5)) << b;
    }
    EXPECT_EQ(host().socket_state(socket_of(2)), SKT_STATE_ACTIVE);
}

INSTANTIATE_TEST_SUITE_P(OpsUnplacedBlocks, OpsUnplaced, all_engines(), engine_test_name);

}  // namespace
}  // namespace opstest
