// Erase and blank check on every FPGA engine: which blocks each socket
// erases, and the blank check of a scheme whose own data disturbs it.
#include "ops_fixture.h"

namespace opstest {
namespace {

class OpsErase : public OpsEngineTest<std::tuple<Engine, u32>> {};

// DUT 1's block 2 is factory bad. Without bad block handling the user's
// erase erases it too; with it, DUT 1 sits the block out.
TEST_P(OpsErase, TheFullEraseSparesBadBlocksUnlessTheSchemeIsNone) {
    const u32 scheme = param();
    host().set_feature("Bad block handling type", scheme);
    select_erase(4, kBlocks, false);
    start_job();
    EXPECT_EQ(vk().Erase(), ALG_RESULT_OK);
    EXPECT_EQ(factory_mark_intact(1, 2), scheme != kSchemeNone);
    EXPECT_TRUE(host().dut_fails().empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(host().socket_state(socket_of(i)), SKT_STATE_ACTIVE) << i;
}

INSTANTIATE_TEST_SUITE_P(OpsErases, OpsErase, on_all_engines(kSchemeNone, kSchemeSkip),
                         engine_case_names<u32>([](u32 scheme) { return scheme == kSchemeNone ? "None" : "Skip"; }));

class OpsEraseBlank : public OpsEngineTest<Engine> {};

// A scheme that asks for it erases its logical blocks where it puts them.
TEST_P(OpsEraseBlank, TheSchemesEraseErasesTheLogicalBlocksOnEverySocket) {
    OpsScheme::config().need_bbm_erase = 1;
    host().set_feature("Bad block handling type", OpsScheme::kId);
    select_erase(3, kBlocks, false);
    const std::vector<u8> data(kPageBytes, 0x5A);
    for (int i = 0; i < 4; ++i)
        for (u32 b = 0; b < 6; ++b) dev(i).set_page(b, 7, data);
    start_job();
    EXPECT_EQ(vk().Erase(), ALG_RESULT_OK);
    for (int i = 0; i < 4; ++i) {
        std::set<u32> erased;
        for (u32 b = 0; b < 6; ++b)
            if (dev(i).page_erased(b, 7)) erased.insert(b);
        EXPECT_EQ(erased, (std::set<u32>{skip_rule(bad_[i], 0), skip_rule(bad_[i], 1), skip_rule(bad_[i], 2)})) << i;
        for (u32 b : bad_[i]) EXPECT_TRUE(factory_mark_intact(i, b)) << i;
    }
}

// The scheme names no data for DUT 1 in its logical block 3: DUT 1 sits the
// block out. The scratch window it is handed is the two pages it really is.
TEST_P(OpsEraseBlank, ADisturbingSchemeChoosesTheSocketsOfEachBlock) {
    OpsScheme::config().disturb_blank_check = 1;
    OpsScheme::config().page_data = [](u32 block, u32, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
        if (block != 3) return;
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
        data[1] = nullptr;
    };
    host().set_feature("Bad block handling type", OpsScheme::kId);
    set_image(make_image(5, 31));
    select_image_blocks();
    std::vector<u8> dirty(kPageBytes, 0xFF);
    dirty[3] = 0x00;
    dev(1).set_page(skip_rule(bad_[1], 3), 2, dirty);
    dev(2).set_page(skip_rule(bad_[2], 4), 2, dirty);
    start_job();
    OpsScheme::windows().clear();
    EXPECT_EQ(vk().BlankCheck(), ALG_RESULT_OK);
    ASSERT_EQ(host().dut_fails().size(), 1u);
    EXPECT_EQ(host().dut_fails()[0].mask, 0x4);
    EXPECT_EQ(host().dut_fails()[0].address, addr(4, 2));
    ASSERT_FALSE(OpsScheme::windows().empty());
    for (u64 bytes : OpsScheme::windows()) EXPECT_EQ(bytes, 2u * kPageBytes);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(host().socket_state(socket_of(i)), SKT_STATE_ACTIVE) << i;
}

// The scheme places logical block 1 on no block of DUT 2 (0xFFFFFFFF): DUT 2
// sits the block out of the scheme's erase and of the blank check, and its
// last block, where the wrapped address would land, keeps its data.
TEST_P(OpsEraseBlank, ASocketABlockIsNotPlacedOnSitsItOut) {
    OpsScheme::config().need_bbm_erase = 1;
    OpsScheme::config().translate = [](u32 block, u32* phys) {
        if (block == 1) phys[2] = 0xFFFFFFFF;
    };
    host().set_feature("Bad block handling type", OpsScheme::kId);
    set_image(make_image(3, 17));
    select_image_blocks();
    select_erase(3, kBlocks, false);
    const std::vector<u8> data(kPageBytes, 0x5A);
    for (int i = 0; i < 4; ++i) dev(i).set_page(kBlocks - 1, 0, data);
    start_job();
    EXPECT_EQ(vk().Erase(), ALG_RESULT_OK);
    EXPECT_EQ(vk().BlankCheck(), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dev(i).page(kBlocks - 1, 0), data) << i;
        EXPECT_EQ(host().socket_state(socket_of(i)), SKT_STATE_ACTIVE) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(OpsErases, OpsEraseBlank, all_engines(), engine_test_name);

}  // namespace
}  // namespace opstest
