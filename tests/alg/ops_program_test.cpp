// Program on every FPGA engine: free-page skipping and its lifetime,
// per-socket page data, and the blocks the scheme pre-programs.
#include "ops_fixture.h"

#include <string>

namespace opstest {
namespace {

struct FreePageCase {
    const char* name;
    const char* feature;  // null: no free-page skipping
    std::set<std::pair<u32, u32>> programmed_blank;  // blank pages of the first image still programmed
};

class OpsFreePages : public OpsEngineTest<std::tuple<Engine, FreePageCase>> {};

// A page the device cannot program reveals whether a blank page was
// programmed. The second job (new devices, new image, same module) programs
// every page of its image, the ones blank in the first image included.
TEST_P(OpsFreePages, BlankPagesAreSkippedForTheirOwnImageOnly) {
    const FreePageCase& c = param();
    if (c.feature) host().set_feature(c.feature, 1);
    const std::set<std::pair<u32, u32>> blank = {{0, 5}, {1, 61}, {1, 62}, {1, 63}};
    insert(0, [&] {
        sim::NandConfig d = device(bad_[0]);
        for (auto [b, p] : blank) d.program_fail_pages.insert({skip_rule(bad_[0], b), p});
        return d;
    }());
    set_image(make_image(2, 11, blank));
    select_image_blocks();
    start_job();
    EXPECT_EQ(program(), ALG_RESULT_OK);
    std::set<std::pair<u32, u32>> failed;
    for (const auto& f : host().dut_fails()) {
        EXPECT_EQ(f.mask, 0x1);
        failed.insert({f.address >> 12, f.address & 0xFFF});
    }
    EXPECT_EQ(failed, c.programmed_blank);
    vk().PowerDown();

    for (int i = 0; i < 4; ++i) insert(i, device(bad_[i]));
    set_image(make_image(2, 12));
    host().clear_records();
    vk().Initialize();
    vk().PowerUp();
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    vk().PowerDown();
    EXPECT_TRUE(host().dut_fails().empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(misplaced_pages(i), 0u) << i;
}

INSTANTIATE_TEST_SUITE_P(OpsPrograms, OpsFreePages,
                         on_all_engines(FreePageCase{"SkipFreePages", "Skip Free Pages", {}},
                                        FreePageCase{"SkipLastFreeSpace", "Skip Last Free Space", {{0, 5}}},
                                        FreePageCase{"NoSkipping", nullptr, {{0, 5}, {1, 61}, {1, 62}, {1, 63}}}),
                         engine_case_names<FreePageCase>([](const FreePageCase& c) { return c.name; }));

class OpsProgram : public OpsEngineTest<Engine> {};

// Each socket gets its own buffer of a per-socket page; a page no socket
// needs is left alone.
TEST_P(OpsProgram, PerSocketPagesReachTheirOwnSockets) {
    static std::vector<u8> own[4] = {filled(0x10), filled(0x21), filled(0x32), filled(0x43)};
    OpsScheme::config().page_data = [](u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
        if (block != 0 || (page != 2 && page != 3)) return;
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
        for (int i = 0; i < 4; ++i) data[i] = page == 2 ? own[i].data() : nullptr;
    };
    host().set_feature("Bad block handling type", OpsScheme::kId);
    set_image(make_image(1, 13));
    select_image_blocks();
    start_job();
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());
    for (int i = 0; i < 4; ++i) {
        const u32 phys = skip_rule(bad_[i], 0);
        EXPECT_EQ(dev(i).page(phys, 2), own[i]) << i;
        EXPECT_TRUE(dev(i).page_erased(phys, 3)) << i;
        EXPECT_EQ(dev(i).page(phys, 4), image_page(0, 4)) << i;
    }
}

// The scheme names blocks 1, 2 and 3 for pre-programming once the bad
// blocks are known. The image is 1.5 blocks long: block 1 keeps its image
// half, the rest is 0xFF; block 3 lies beyond the image and gets only the
// scheme's own page; the host deselected block 2, which stays untouched.
class OpsPreProgram : public OpsProgram {
protected:
    void SetUp() override {
        OpsProgram::SetUp();
        set_bad_blocks({{{20}, {21}, {}, {22}}});
        static std::vector<u8> own = filled(0x3C);
        OpsScheme::config().pre_prog = {1, 2, 3};
        OpsScheme::config().page_data = [](u32 block, u32 page, BadBlockMgr::DATA_MODE_E&, uchar** data) {
            if ((block == 2 || block == 3) && page == 0)
                for (int i = 0; i < 4; ++i) data[i] = own.data();
        };
        host().set_feature("Bad block handling type", OpsScheme::kId);
        set_image(make_image(2, 14));
        host().set_job_param(JOB_PARAM_IMAGE_SIZE, std::to_string(kBlockBytes + kBlockBytes / 2));
        select_image_blocks();
        host().set_block_enable(BLK_MAP_PROGRAM, 3, true);
    }
    void expect_pre_programmed() {
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            for (u32 p = 0; p < kPages; ++p) {
                if (p < kPages / 2)
                    EXPECT_EQ(dev(i).page(1, p), image_page(1, p)) << p;
                else
                    EXPECT_TRUE(dev(i).page_erased(1, p)) << p;
                EXPECT_TRUE(dev(i).page_erased(2, p)) << p;
                if (p == 0)
                    EXPECT_EQ(dev(i).page(3, 0), filled(0x3C));
                else
                    EXPECT_TRUE(dev(i).page_erased(3, p)) << p;
            }
            EXPECT_EQ(dev(i).page(0, 9), image_page(0, 9));
        }
    }
};

TEST_P(OpsPreProgram, KeepsTheImageBytesAndTheHostsMap) {
    host().set_block_enable(BLK_MAP_PROGRAM, 2, false);
    start_job();
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());
    expect_pre_programmed();
    // Done blocks leave the program map until the next set of devices.
    EXPECT_FALSE(host().block_enable(BLK_MAP_PROGRAM, 1));
    EXPECT_FALSE(host().block_enable(BLK_MAP_PROGRAM, 3));
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    vk().PowerDown();
    vk().PowerUp();
    EXPECT_TRUE(host().block_enable(BLK_MAP_PROGRAM, 1));
    EXPECT_TRUE(host().block_enable(BLK_MAP_PROGRAM, 3));
    EXPECT_FALSE(host().block_enable(BLK_MAP_PROGRAM, 2));
}

// A pre-programmed block with no place on DUT 2 is left out there: the row
// would wrap onto the device's last block.
TEST_P(OpsPreProgram, ASocketTheBlockIsNotPlacedOnSitsItOut) {
    OpsScheme::config().translate = [](u32 block, u32* phys) {
        if (block == 1) phys[2] = 0xFFFFFFFF;
    };
    host().set_block_enable(BLK_MAP_PROGRAM, 2, false);
    start_job();
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());
    EXPECT_FALSE(host().block_enable(BLK_MAP_PROGRAM, 1));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (u32 p = 0; p < kPages; ++p) {
            if (i == 2 || p >= kPages / 2)
                EXPECT_TRUE(dev(i).page_erased(1, p)) << p;
            else
                EXPECT_EQ(dev(i).page(1, p), image_page(1, p)) << p;
            EXPECT_TRUE(dev(i).page_erased(kBlocks - 1, p)) << p;
        }
        EXPECT_EQ(dev(i).page(3, 0), filled(0x3C));
        EXPECT_EQ(host().socket_state(socket_of(i)), SKT_STATE_ACTIVE);
    }
}

// A pre-programmed block that failed is tried again by the next Program.
TEST_P(OpsPreProgram, AFailedBlockIsProgrammedByTheRetry) {
    host().set_block_enable(BLK_MAP_PROGRAM, 2, false);
    insert(2, [] {
        sim::NandConfig d = device({});
        d.program_fail_pages = {{3, 0}};
        return d;
    }());
    host().set_dut_fail_answer(false);
    start_job();
    EXPECT_EQ(program(), ALG_RESULT_PROGRAM_FAIL);
    EXPECT_TRUE(host().block_enable(BLK_MAP_PROGRAM, 3));
    dev(2).config().program_fail_pages.clear();
    host().set_dut_fail_answer(true);
    EXPECT_EQ(program(), ALG_RESULT_OK);
    expect_pre_programmed();
    EXPECT_EQ(verify(), ALG_RESULT_OK);
}

// The image size the pre-programming works with must be a decimal number.
TEST_P(OpsPreProgram, AnImageSizeThatIsNoNumberIsASetupError) {
    start_job();
    for (const char* text : {"", "12ab", "-1", "99999999999999999999999"}) {
        SCOPED_TRACE(text);
        host().set_job_param(JOB_PARAM_IMAGE_SIZE, text);
        std::optional<HostException> e = algtest::raised([&] { program(); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, ERR_ALG_SETUP);
        EXPECT_EQ(e->file, "stdnand");
        EXPECT_NE(e->message.find("decimal"), std::string::npos) << e->message;
    }
}

INSTANTIATE_TEST_SUITE_P(OpsPrograms, OpsProgram, all_engines(), engine_test_name);
INSTANTIATE_TEST_SUITE_P(OpsPrograms, OpsPreProgram, all_engines(), engine_test_name);

}  // namespace
}  // namespace opstest
