// Failures injected on one socket, on every FPGA engine: that socket alone
// is failed, with the operation and the address of the page (logical block,
// page) in the host's record and in LM_Phapi's; the others pass. A "stop"
// answer ends the operation with its failure result.
#include "ops_fixture.h"

namespace opstest {
namespace {

using Op = AlgorithmTypes::DEV_OP_E;

template <class Param>
class OpsFailureTest : public OpsEngineTest<Param> {
protected:
    // The host was told of exactly this failure, and LM_Phapi recorded it for
    // the DUT; the other DUTs have no record.
    void expect_only_failure(Op op, int dut, u32 address) {
        ASSERT_EQ(this->host().dut_fails().size(), 1u);
        const sim::Host::DutFail& f = this->host().dut_fails()[0];
        EXPECT_EQ(f.op, op);
        EXPECT_EQ(f.mask, 1u << dut);
        EXPECT_EQ(f.address, address);
        for (int i = 0; i < 4; ++i) {
            const auto [recOp, recAddr] = this->fail_status(i);
            if (i == dut) {
                EXPECT_EQ(recOp, op);
                EXPECT_EQ(recAddr, address);
            } else {
                EXPECT_EQ(recOp, AlgorithmTypes::NO_DEV_OP) << i;
            }
        }
        for (int i = 0; i < 4; ++i) EXPECT_EQ(this->host().socket_state(socket_of(i)), SKT_STATE_ACTIVE) << i;
    }
};
class OpsFailure : public OpsFailureTest<Engine> {};

struct ProgramFailCase {
    u32 block, page;  // logical block and page that fails on DUT 1
    bool go_on;
};

class OpsProgramFailure : public OpsFailureTest<std::tuple<Engine, ProgramFailCase>> {};

// A page's failure is reported with that page's address, also when its
// status is collected by the next block or at the end of the pass.
TEST_P(OpsProgramFailure, FailsThatSocketWithThePageThatFailed) {
    const ProgramFailCase c = param();
    insert(1, [&] {
        sim::NandConfig d = device(bad_[1]);
        d.program_fail_pages = {{skip_rule(bad_[1], c.block), c.page}};
        return d;
    }());
    set_image(make_image(3, 2));
    select_image_blocks();
    host().set_dut_fail_answer(c.go_on);
    start_job();
    EXPECT_EQ(program(), c.go_on ? ALG_RESULT_OK : ALG_RESULT_PROGRAM_FAIL);
    expect_only_failure(AlgorithmTypes::PROGRAM, 1, addr(c.block, c.page));
    if (!c.go_on) return;
    for (int i : {0, 2, 3}) EXPECT_EQ(misplaced_pages(i), 0u) << i;
    EXPECT_EQ(misplaced_pages(1), 1u);
}

INSTANTIATE_TEST_SUITE_P(OpsFailures, OpsProgramFailure,
                         on_all_engines(ProgramFailCase{1, 7, true},   // collected by the next page
                                        ProgramFailCase{1, 63, true},  // collected by the next block
                                        ProgramFailCase{2, 63, false}  // the pass's last page
                                        ),
                         engine_case_names<ProgramFailCase>([](const ProgramFailCase& c) {
                             return "Block" + std::to_string(c.block) + "Page" + std::to_string(c.page) +
                                    (c.go_on ? "GoOn" : "Stop");
                         }));

// The sockets a page does not need sit it out; the page before's status is
// read from every socket that took that page before any sits out.
TEST_P(OpsFailure, APageFailureIsSeenWhenTheNextPageSuspendsTheSocket) {
    insert(1, [&] {
        sim::NandConfig d = device(bad_[1]);
        d.program_fail_pages = {{0, 7}};
        return d;
    }());
    OpsScheme::config().page_data = [](u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
        if (block == 0 && page == 8) {
            mode = BadBlockMgr::DATA_MODE_PER_DUT;
            data[1] = nullptr;
        }
    };
    host().set_feature("Bad block handling type", OpsScheme::kId);
    set_image(make_image(1, 3));
    select_image_blocks();
    start_job();
    EXPECT_EQ(program(), ALG_RESULT_OK);
    expect_only_failure(AlgorithmTypes::PROGRAM, 1, addr(0, 7));
    EXPECT_TRUE(dev(1).page_erased(0, 8));
    for (int i : {0, 2, 3}) EXPECT_EQ(dev(i).page(skip_rule(bad_[i], 0), 8), image_page(0, 8)) << i;
}

// The host's answer to the failure: true = go on, false = stop.
class OpsAnswer : public OpsFailureTest<std::tuple<Engine, bool>> {};

// DUT 0's erase of block 2 fails while DUT 1 sits the block out for its
// factory bad block. The failure counts: with "stop" the erase ends there.
TEST_P(OpsAnswer, AnEraseFailureEndsTheEraseOnStopWhateverSocketsSatOut) {
    const bool goOn = param();
    insert(0, [&] {
        sim::NandConfig d = device(bad_[0]);
        d.erase_fail_blocks = {2};
        return d;
    }());
    dev(2).set_page(6, 5, std::vector<u8>(kPageBytes, 0x11));
    select_erase(8, kBlocks, false);
    host().set_dut_fail_answer(goOn);
    start_job();
    EXPECT_EQ(vk().Erase(), goOn ? ALG_RESULT_OK : ALG_RESULT_ERASE_FAIL);
    expect_only_failure(AlgorithmTypes::ERASE, 0, addr(2, 0));
    EXPECT_TRUE(factory_mark_intact(1, 2));
    EXPECT_EQ(dev(2).page_erased(6, 5), goOn);
}

TEST_P(OpsAnswer, AVerifyMismatchFailsThatSocketWithTheLogicalBlock) {
    const bool goOn = param();
    set_image(make_image(3, 4));
    select_image_blocks();
    preload_image();
    // Logical block 2 is physical block 4 on DUT 1 (bad blocks 1 and 2).
    std::vector<u8> bad = image_page(2, 9);
    bad[100] ^= 0x10;
    dev(1).set_page(4, 9, bad);
    host().set_dut_fail_answer(goOn);
    start_job();
    EXPECT_EQ(verify(), goOn ? ALG_RESULT_OK : ALG_RESULT_VERIFY_FAIL);
    expect_only_failure(AlgorithmTypes::VERIFY, 1, addr(2, 9));
}

// A page that is not blank is reported once, with its address: no word
// index is added, however many words differ.
TEST_P(OpsAnswer, ABlankCheckFailureNamesThePageOnce) {
    const bool goOn = param();
    set_image(make_image(6, 5));
    select_image_blocks();
    // Physical block 5 of DUT 1 is its logical block 3.
    std::vector<u8> dirty(kPageBytes, 0xFF);
    dirty[10] = 0x7F;
    dirty[2050] = 0x00;
    dev(1).set_page(5, 3, dirty);
    host().set_dut_fail_answer(goOn);
    start_job();
    EXPECT_EQ(vk().BlankCheck(), goOn ? ALG_RESULT_OK : ALG_RESULT_BLANK_FAIL);
    expect_only_failure(AlgorithmTypes::BLANK_CHECK, 1, addr(3, 3));
}

INSTANTIATE_TEST_SUITE_P(OpsFailures, OpsAnswer, on_all_engines(false, true),
                         engine_case_names<bool>([](bool goOn) { return goOn ? "GoOn" : "Stop"; }));

// "Stop" while a socket sits out a page: the verify ends with its failure
// result and the socket is active again.
TEST_P(OpsFailure, StopWhileASocketIsSuspendedEndsWithTheFailure) {
    OpsScheme::config().page_data = [](u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
        if (block == 1 && page == 4) {
            mode = BadBlockMgr::DATA_MODE_PER_DUT;
            data[3] = nullptr;
        }
    };
    host().set_feature("Bad block handling type", OpsScheme::kId);
    set_image(make_image(3, 6));
    select_image_blocks();
    preload_image();
    std::vector<u8> bad = image_page(1, 4);
    bad[5] ^= 0x01;
    dev(0).set_page(skip_rule(bad_[0], 1), 4, bad);
    host().set_dut_fail_answer(false);
    start_job();
    EXPECT_EQ(verify(), ALG_RESULT_VERIFY_FAIL);
    expect_only_failure(AlgorithmTypes::VERIFY, 0, addr(1, 4));
}

INSTANTIATE_TEST_SUITE_P(OpsFailures, OpsFailure, all_engines(), engine_test_name);

enum class HostOp { Erase, BlankCheck, Program, Verify, Read };

class OpsAbort : public OpsEngineTest<std::tuple<Engine, HostOp>> {};

TEST_P(OpsAbort, AnAbortFromTheHostEndsTheOperationWithResult1) {
    set_image(make_image(2, 8));
    select_image_blocks();
    start_job();
    host().abort_after_polls(host().sys_evt_polls() + 1);
    ImagePageInfo w = whole_image();
    u32 r = 0;
    switch (param()) {
    case HostOp::Erase: r = vk().Erase(); break;
    case HostOp::BlankCheck: r = vk().BlankCheck(); break;
    case HostOp::Program: r = paging().Program(w); break;
    case HostOp::Verify: r = paging().Verify(w); break;
    case HostOp::Read: r = paging().Read(w); break;
    }
    EXPECT_EQ(r, ALG_RESULT_ABORTED);
    host().abort_after_polls(0);
}

INSTANTIATE_TEST_SUITE_P(OpsAborts, OpsAbort,
                         on_all_engines(HostOp::Erase, HostOp::BlankCheck, HostOp::Program, HostOp::Verify,
                                        HostOp::Read),
                         engine_case_names<HostOp>([](HostOp op) {
                             const char* const names[] = {"Erase", "BlankCheck", "Program", "Verify", "Read"};
                             return names[int(op)];
                         }));

}  // namespace
}  // namespace opstest
