// Verify on every FPGA engine: the bit errors a page may have per socket,
// from the user's setting and the scheme's, with one buffer for all sockets
// or one per socket; the spare area left out under on-die ECC.
#include "ops_fixture.h"

namespace opstest {
namespace {

struct BitErrorCase {
    const char* name;
    u32 allowed;         // "Error bits allowed in one page"
    int scheme_allowed;  // the scheme's ErrorBitsAllowedPerSector (-1: none)
    u32 flips;           // bits DUT 0 reads flipped in the main area of block 1 page 3
    bool per_socket;     // the page comes as one buffer per socket
    bool fails;
};

class OpsBitErrors : public OpsEngineTest<std::tuple<Engine, BitErrorCase>> {};

TEST_P(OpsBitErrors, APageWithTheAllowedBitErrorsPassesOneMoreFails) {
    const BitErrorCase& c = param();
    if (c.allowed) host().set_feature("Error bits allowed in one page", c.allowed);
    OpsScheme::config().err_bits_per_sector = c.scheme_allowed;
    if (c.per_socket)
        OpsScheme::config().page_data = [](u32, u32, BadBlockMgr::DATA_MODE_E& mode, uchar**) {
            mode = BadBlockMgr::DATA_MODE_PER_DUT;
        };
    host().set_feature("Bad block handling type", OpsScheme::kId);
    insert(0, [&] {
        sim::NandConfig d = device(bad_[0]);
        d.read_bit_flips = {{{skip_rule(bad_[0], 1), 3}, c.flips}};
        return d;
    }());
    set_image(make_image(2, 21));
    select_image_blocks();
    preload_image();
    start_job();
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    if (c.fails) {
        ASSERT_EQ(host().dut_fails().size(), 1u);
        EXPECT_EQ(host().dut_fails()[0].op, AlgorithmTypes::VERIFY);
        EXPECT_EQ(host().dut_fails()[0].mask, 0x1);
        EXPECT_EQ(host().dut_fails()[0].address, addr(1, 3));
    } else {
        EXPECT_TRUE(host().dut_fails().empty());
    }
    // The page's errors are judged once, under socket number 4 for DUT 0.
    const std::string pass = "Verify blk 1 page 3 - pass Skt4 (";
    const bool judged = !c.fails && c.allowed;
    EXPECT_EQ(algtest::console_count(pass), judged ? 1u : 0u);
    if (judged) {
        EXPECT_TRUE(algtest::console_has(pass + std::to_string(c.flips) + " bit-errors)\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(OpsVerifies, OpsBitErrors,
                         on_all_engines(BitErrorCase{"NoneAllowed", 0, -1, 1, false, true},
                                        BitErrorCase{"AsManyAsAllowed", 2, -1, 2, false, false},
                                        BitErrorCase{"OneMore", 2, -1, 3, false, true},
                                        BitErrorCase{"SchemeAllowsFewer", 2, 1, 2, false, true},
                                        BitErrorCase{"PerSocketNoneAllowed", 0, -1, 3, true, true},
                                        BitErrorCase{"PerSocketAsManyAsAllowed", 2, -1, 2, true, false},
                                        BitErrorCase{"PerSocketOneMore", 2, -1, 3, true, true}),
                         engine_case_names<BitErrorCase>([](const BitErrorCase& c) { return c.name; }));

class OpsVerify : public OpsEngineTest<Engine> {};

// With on-die ECC the devices keep their own ECC in the spare area, which the
// verify then leaves out.
TEST_P(OpsVerify, OnDieEccLeavesTheSpareAreaOut) {
    for (bool ecc : {false, true}) {
        SCOPED_TRACE(ecc);
        set_image(make_image(1, 22));
        select_image_blocks();
        preload_image();
        std::vector<u8> page = image_page(0, 6);
        page[kMainBytes + 20] ^= 0xFF;
        dev(3).set_page(skip_rule(bad_[3], 0), 6, page);
        if (ecc) host().set_feature("Hardware ECC", 1);
        host().clear_records();
        if (!ecc) {
            start_job();
        } else {
            vk().Initialize();
            vk().PowerUp();
        }
        EXPECT_EQ(verify(), ALG_RESULT_OK);
        EXPECT_EQ(host().dut_fails().size(), ecc ? 0u : 1u);
        vk().PowerDown();
    }
}

INSTANTIATE_TEST_SUITE_P(OpsVerifies, OpsVerify, all_engines(), engine_test_name);

// A scheme that runs the devices with on-die ECC ("Monahans with
// InternalECC", on for every block): the device corrects up to 4 flipped bits
// per 512-byte sector, so they pass the verify; a sector with more comes back
// as read and fails it, on that socket and page only.
struct OnDieEccCase {
    const char* name;
    u32 flips;  // bits DUT 2 (no bad blocks) reads flipped in block 1 page 9 (flips 0 to 31 fall into sector 0)
    bool fails;
};

class OpsOnDieEcc : public OpsEngineTest<std::tuple<Engine, OnDieEccCase>> {};

TEST_P(OpsOnDieEcc, FlipsWithinTheDevicesEccPassMoreFail) {
    const OnDieEccCase& c = param();
    host().set_feature("Bad block handling type", 230);
    host().set_feature("MON: Number of Reserved blocks", 16);
    sim::NandConfig d = device(bad_[2]);
    d.read_bit_flips = {{{1, 9}, c.flips}};
    insert(2, d);
    set_image(make_image(3, 23));
    start_job();
    EXPECT_EQ(vk().Erase(), ALG_RESULT_OK);
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_EQ(verify(), ALG_RESULT_OK);  // the host lets a failed socket go on
    if (c.fails) {
        ASSERT_EQ(host().dut_fails().size(), 1u);
        EXPECT_EQ(host().dut_fails()[0].op, AlgorithmTypes::VERIFY);
        EXPECT_EQ(host().dut_fails()[0].mask, 0x4);
        EXPECT_EQ(host().dut_fails()[0].address, addr(1, 9));
    } else {
        EXPECT_TRUE(host().dut_fails().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(OpsVerifies, OpsOnDieEcc,
                         on_all_engines(OnDieEccCase{"OneFlip", 1, false}, OnDieEccCase{"FourFlips", 4, false},
                                        OnDieEccCase{"FiveFlips", 5, true},
                                        OnDieEccCase{"AThousandFlips", 1000, true}),
                         engine_case_names<OnDieEccCase>([](const OnDieEccCase& c) { return c.name; }));

class OpsStandardVerify : public OpsTest {};

// A per-block bit-error budget needs the accelerated FPGA.
TEST_F(OpsStandardVerify, ABlockBudgetIsRefused) {
    OpsScheme::config().err_bits_in_block = 4;
    host().set_feature("Bad block handling type", OpsScheme::kId);
    set_image(make_image(1, 23));
    select_image_blocks();
    start_job();
    std::optional<HostException> e = algtest::raised([&] { verify(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, ERR_ALG_STATE);
    EXPECT_EQ(e->message, "TotallyErrorBitsAllowedInBlock not supported on QVM1");
}

}  // namespace
}  // namespace opstest
