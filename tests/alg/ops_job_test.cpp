// Whole jobs through the host's views on every FPGA engine: erase, blank
// check, program, verify, read and power down on four sockets with
// different factory bad blocks, with the base schemes.
#include "ops_fixture.h"

namespace opstest {
namespace {

struct JobCase {
    const char* name;
    u32 scheme;
    std::array<std::set<u32>, 4> bad;
    u32 blocks;        // of the image
    bool full_erase;   // every block selected for erase; otherwise the first 12 without the bad blocks
};

class OpsJob : public OpsEngineTest<std::tuple<Engine, JobCase>> {
protected:
    // Single-socket mode on DUT dut (the read socket), as the host selects it for a read.
    void read_socket(int dut) {
        fpga().poke(sim::FpgaReg::Mode, fpga().reg(sim::FpgaReg::Mode) | 0x200);
        fpga().poke(sim::FpgaReg::DutCtrl, (1u << (12 + dut)) | (u32(dut) << 8));
    }
    void gang_mode() {
        fpga().poke(sim::FpgaReg::Mode, fpga().reg(sim::FpgaReg::Mode) & ~0x200u);
        fpga().poke(sim::FpgaReg::DutCtrl, 0xFu << 12);
    }
};

// The image lands on every socket where the scheme puts each logical block
// (the skip rule, or the block itself without bad block handling), the bad
// blocks keep their marks, and each socket reads back the image.
TEST_P(OpsJob, EverySocketPassesAndHoldsTheImage) {
    const JobCase& c = param();
    host().set_feature("Bad block handling type", c.scheme);
    set_bad_blocks(c.bad);
    set_image(make_image(c.blocks, 7));
    select_image_blocks();
    if (!c.full_erase) {
        select_erase(12, kBlocks, false);
        for (int i = 0; i < 4; ++i)
            for (u32 b : bad_[i]) host().set_block_enable(BLK_MAP_ERASE, b, false);
    }
    // Blocks above the scheme's program count are erased whatever the erase map says.
    const u32 above = kBlocks - 3;
    dev(2).set_page(above, 4, std::vector<u8>(kPageBytes, 0x5A));
    host().set_block_enable(BLK_MAP_ERASE, above, false);

    start_job();
    EXPECT_TRUE(vk().IDCheck());
    EXPECT_EQ(vk().Erase(), ALG_RESULT_OK);
    EXPECT_EQ(vk().BlankCheck(), ALG_RESULT_OK);
    // The host hands the image over in two windows.
    ImagePageInfo first = window(0, 2), rest = window(2, c.blocks - 2);
    EXPECT_EQ(paging().Program(first), ALG_RESULT_OK);
    EXPECT_EQ(paging().Program(rest), ALG_RESULT_OK);
    EXPECT_EQ(verify(), ALG_RESULT_OK);

    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        read_socket(i);
        std::vector<u8> back(image_.size(), 0);
        ImagePageInfo w = whole_image();
        const std::ptrdiff_t shift = back.data() - image_.data();
        w.beg_data_p += shift;
        w.end_data_p += shift;
        EXPECT_EQ(paging().Read(w), ALG_RESULT_OK);
        EXPECT_TRUE(back == image_);
    }
    gang_mode();
    vk().PowerDown();

    EXPECT_TRUE(host().dut_fails().empty());
    EXPECT_EQ(dev(2).page_erased(above, 4), c.scheme == kSchemeSkip);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(misplaced_pages(i), 0u);
        for (u32 b : bad_[i]) EXPECT_TRUE(factory_mark_intact(i, b)) << b;
        EXPECT_EQ(fail_status(i).first, AlgorithmTypes::NO_DEV_OP);
        EXPECT_EQ(host().socket_state(socket_of(i)), SKT_STATE_ACTIVE);
    }
}

INSTANTIATE_TEST_SUITE_P(OpsBaseSchemes, OpsJob,
                         on_all_engines(
                             // The one full-device erase: bad blocks inside the image's range.
                             JobCase{"Skip", kSchemeSkip, {{{3}, {1, 2}, {}, {5}}}, 6, true},
                             // Without bad block handling the user keeps the bad blocks out of the erase.
                             JobCase{"None", kSchemeNone, {{{6}, {9}, {}, {7}}}, 4, false}),
                         engine_case_names<JobCase>([](const JobCase& c) { return c.name; }));

}  // namespace
}  // namespace opstest
