// The device operations on the accelerated FPGAs, where the page state
// machine moves the pages: the devices and reports match the standard
// engine's for the same job; failures on one socket (program, a per-socket
// page, a device stuck busy) are reported with their operation and page;
// the interleaved verify of "Verify After Programming"; the sampled checks of
// "Verify Level"; the per-block bit-error budget and the per-sector error
// bits of the engine with error records.
#include "ops_fixture.h"

#include <map>
#include <string>

namespace opstest {
namespace {

using Op = AlgorithmTypes::DEV_OP_E;
using Fail = std::tuple<Op, u32, u32>;  // operation, DUT mask, address

std::vector<Fail> fails_of(const sim::Host& host) {
    std::vector<Fail> out;
    for (const sim::Host::DutFail& f : host.dut_fails()) out.emplace_back(f.op, f.mask, f.address);
    return out;
}

// The page with bit 0 of each listed byte flipped.
std::vector<u8> flipped(std::vector<u8> page, std::initializer_list<u32> bytes) {
    for (u32 at : bytes) page[at] ^= 0x01;
    return page;
}

class SmOps : public OpsTest {
protected:
    Engine engine() const override { return engine_; }
    // Runs the next job from a fresh start on another engine.
    void restart_on(Engine e) {
        engine_ = e;
        SetUp();
    }
    Engine engine_ = Engine::Accelerated;
};

// ----------------------------------------------------------------------
// One job, three engines
// ----------------------------------------------------------------------

// A job with per-socket pages, a page two sockets sit out, a free page, a
// program failure, a tolerated bit error and "Verify After Programming":
// each engine leaves every device as the standard engine does (the pages of
// the blocks the job touches, and nothing written elsewhere) and tells the
// host the same failures.
TEST_F(SmOps, TheSameJobLeavesTheSameDevicesAndReportsOnEveryEngine) {
    struct Outcome {
        std::vector<u32> results;
        std::vector<Fail> fails;
        std::array<std::vector<std::vector<u8>>, 4> pages;
        std::array<std::size_t, 4> stored{};
    };
    static std::vector<u8> own[4] = {filled(0x10), filled(0x21), filled(0x32), filled(0x43)};
    static std::vector<u8> half = filled(0x5C);
    constexpr u32 kJobBlocks = 4, kDumpBlocks = 10;
    std::map<Engine, Outcome> outcomes;
    for (Engine e : {Engine::Standard, Engine::Accelerated, Engine::Records}) {
        SCOPED_TRACE(engine_name(e));
        restart_on(e);
        OpsScheme::config().page_data = [](u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
            if (block == 1 && page == 2) {
                mode = BadBlockMgr::DATA_MODE_PER_DUT;
                for (int i = 0; i < 4; ++i) data[i] = own[i].data();
            } else if (block == 2 && page == 4) {
                mode = BadBlockMgr::DATA_MODE_PER_DUT;
                data[0] = data[2] = half.data();
                data[1] = data[3] = nullptr;
            }
        };
        host().set_feature("Bad block handling type", OpsScheme::kId);
        host().set_feature("Skip Free Pages", 1);
        host().set_feature("Verify After Programming", 1);
        host().set_feature("Error bits allowed in one page", 2);
        host().set_current_operation(HOST_OP_AUTO_PROGRAM);
        insert(1, [&] {
            sim::NandConfig d = device(bad_[1]);
            d.program_fail_pages = {{skip_rule(bad_[1], 2), 5}};
            return d;
        }());
        insert(3, [&] {
            sim::NandConfig d = device(bad_[3]);
            d.read_bit_flips = {{{skip_rule(bad_[3], 3), 9}, 1}};
            return d;
        }());
        set_image(make_image(kJobBlocks, 41, {{0, 5}, {3, 63}}));
        select_image_blocks();
        select_erase(kDumpBlocks, kBlocks, false);
        for (int i = 0; i < 4; ++i)
            for (u32 b = 0; b < kDumpBlocks; ++b) dev(i).set_page(b, 11, filled(0x77));
        start_job();

        Outcome& o = outcomes[e];
        o.results.push_back(vk().Erase());
        o.results.push_back(vk().BlankCheck());
        ImagePageInfo first = window(0, 2), rest = window(2, kJobBlocks - 2);
        o.results.push_back(paging().Program(first));
        o.results.push_back(paging().Program(rest));
        o.results.push_back(verify());
        vk().PowerDown();
        o.fails = fails_of(host());
        for (int i = 0; i < 4; ++i) {
            o.stored[i] = dev(i).stored_pages();
            for (u32 b = 0; b < kDumpBlocks; ++b)
                for (u32 p = 0; p < kPages; ++p) o.pages[i].push_back(dev(i).page(b, p));
        }
    }
    const Outcome& standard = outcomes[Engine::Standard];
    // What the standard engine does: the bit error of DUT 3 shows in the
    // blank check (which allows none); DUT 1's failed page is reported by
    // the program and again by the verify.
    EXPECT_EQ(standard.results, (std::vector<u32>{0, 0, 0, 0, 0}));
    EXPECT_EQ(standard.fails, (std::vector<Fail>{{Op::BLANK_CHECK, 0x8, addr(3, 9)},
                                                 {Op::PROGRAM, 0x2, addr(2, 5)},
                                                 {Op::VERIFY, 0x2, addr(2, 5)}}));
    for (Engine e : {Engine::Accelerated, Engine::Records}) {
        SCOPED_TRACE(engine_name(e));
        const Outcome& o = outcomes[e];
        EXPECT_EQ(o.results, standard.results);
        EXPECT_EQ(o.fails, standard.fails);
        EXPECT_EQ(o.stored, standard.stored);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(o.pages[i] == standard.pages[i]) << "DUT " << i;
    }
}

// ----------------------------------------------------------------------
// Failures on one socket
// ----------------------------------------------------------------------

enum class HostOp { BlankCheck, Program, Verify };

struct SmFailureCase {
    const char* name;
    HostOp op;
    bool per_socket;  // block 0 page 2 comes as one buffer per socket, and fails to program on DUT 2
    bool stuck;       // DUT 2 gets stuck busy in the first state-machine transfer
    u32 result;       // of the operation (the host answers "go on" unless DUT 2 is stuck)
    Fail first;       // the first failure the host is told of
};

class SmFailures : public OpsEngineTest<std::tuple<Engine, SmFailureCase>> {};

TEST_P(SmFailures, AreReportedWithTheOperationAndThePage) {
    const SmFailureCase& c = param();
    static std::vector<u8> own = filled(0x6B);
    if (c.per_socket) {
        OpsScheme::config().page_data = [](u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
            if (block != 0 || page != 2) return;
            mode = BadBlockMgr::DATA_MODE_PER_DUT;
            for (int i = 0; i < 4; ++i) data[i] = own.data();
        };
        host().set_feature("Bad block handling type", OpsScheme::kId);
        insert(2, [&] {
            sim::NandConfig d = device(bad_[2]);
            d.program_fail_pages = {{skip_rule(bad_[2], 0), 2}};
            return d;
        }());
    }
    set_image(make_image(2, 42));
    select_image_blocks();
    if (c.op == HostOp::Verify) preload_image();
    start_job();
    if (c.stuck) {
        host().set_dut_fail_answer(false);
        fpga().set_write_observer([this](sim::FpgaReg r, u32 v) {
            if (r == sim::FpgaReg::SmControl && (v & 0x700) && !(v & 0x10000)) dev(2).config().stuck_busy = true;
        });
    }
    u32 r = 0;
    switch (c.op) {
    case HostOp::BlankCheck: r = vk().BlankCheck(); break;
    case HostOp::Program: r = program(); break;
    case HostOp::Verify: r = verify(); break;
    }
    fpga().set_write_observer(nullptr);
    EXPECT_EQ(r, c.result);
    ASSERT_FALSE(host().dut_fails().empty());
    EXPECT_EQ(fails_of(host())[0], c.first);
    if (c.stuck) return;  // the devices' resets report DUT 2 too
    EXPECT_EQ(host().dut_fails().size(), 1u);
    EXPECT_EQ(fail_status(2), std::make_pair(std::get<0>(c.first), u64(std::get<2>(c.first))));
    EXPECT_EQ(dev(2).page(skip_rule(bad_[2], 0), 2), filled(0xFF)) << "the failed page stays unwritten";
    for (int i : {0, 1, 3}) EXPECT_EQ(dev(i).page(skip_rule(bad_[i], 0), 2), own) << i;
    // The verify compares the page with each socket's own buffer.
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    EXPECT_EQ(fails_of(host()).back(), (Fail{Op::VERIFY, 0x4, addr(0, 2)}));
}

INSTANTIATE_TEST_SUITE_P(
    SmOps, SmFailures,
    ::testing::Combine(::testing::Values(Engine::Accelerated),
                       ::testing::Values(
                           // The CPU writes a per-socket page: its status is polled like any other.
                           SmFailureCase{"PerSocketPageFails", HostOp::Program, true, false, ALG_RESULT_OK,
                                         {Op::PROGRAM, 0x4, addr(0, 2)}},
                           // A DUT stuck busy is named alone (not with its time-out bit), with the page.
                           SmFailureCase{"StuckInProgram", HostOp::Program, false, true, ALG_RESULT_PROGRAM_FAIL,
                                         {Op::PROGRAM, 0x4, addr(0, 0)}},
                           SmFailureCase{"StuckInVerify", HostOp::Verify, false, true, ALG_RESULT_VERIFY_FAIL,
                                         {Op::VERIFY, 0x4, addr(0, 0)}},
                           SmFailureCase{"StuckInBlankCheck", HostOp::BlankCheck, false, true,
                                         ALG_RESULT_BLANK_FAIL, {Op::BLANK_CHECK, 0x4, addr(0, 0)}})),
    engine_case_names<SmFailureCase>([](const SmFailureCase& c) { return c.name; }));

// The host says stop at a failed page while the next page's transfer has
// started: that page is written to the end on every socket and nothing
// after it, before the devices are reset.
TEST_F(SmOps, AStopLetsThePageAlreadyStartedFinish) {
    insert(1, [&] {
        sim::NandConfig d = device(bad_[1]);
        d.program_fail_pages = {{skip_rule(bad_[1], 0), 7}};
        return d;
    }());
    set_image(make_image(1, 43));
    select_image_blocks();
    host().set_dut_fail_answer(false);
    start_job();
    EXPECT_EQ(program(), ALG_RESULT_PROGRAM_FAIL);
    EXPECT_EQ(fails_of(host()), (std::vector<Fail>{{Op::PROGRAM, 0x2, addr(0, 7)}}));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const u32 phys = skip_rule(bad_[i], 0);
        EXPECT_EQ(dev(i).page(phys, 8), image_page(0, 8));
        EXPECT_TRUE(dev(i).page_erased(phys, 9));
    }
    EXPECT_EQ(fpga().reg(sim::FpgaReg::SmControl) & 0x7FF, 0u);
}

// ----------------------------------------------------------------------
// "Verify After Programming"
// ----------------------------------------------------------------------

enum class Variation { None, NotAutoProgram, PerSocketPage, FreePageLeftOut, OnDieEcc, ProgramFailure };

struct InterleavedCase {
    const char* name;
    Variation variation;
    bool skipped;  // the verify after the program is left out
};

class SmInterleaved : public SmOps, public ::testing::WithParamInterface<InterleavedCase> {};

// The state machine reads each page back as it programs it. The separate
// verify of an automatic program is left out only when that compared every
// page the verify would: a mismatch put into the devices after programming
// shows whether it ran.
TEST_P(SmInterleaved, TheVerifyIsLeftOutOnlyWhenEveryPageWasCompared) {
    const InterleavedCase& c = GetParam();
    host().set_feature("Verify After Programming", 1);
    host().set_current_operation(HOST_OP_AUTO_PROGRAM);
    set_image(make_image(2, 44, {{0, 5}}));
    select_image_blocks();
    switch (c.variation) {
    case Variation::None: break;
    case Variation::NotAutoProgram: host().set_current_operation(HOST_OP_PROGRAM); break;
    case Variation::PerSocketPage:
        OpsScheme::config().page_data = [](u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, uchar**) {
            if (block == 1 && page == 2) mode = BadBlockMgr::DATA_MODE_PER_DUT;
        };
        host().set_feature("Bad block handling type", OpsScheme::kId);
        break;
    case Variation::FreePageLeftOut: host().set_feature("Skip Free Pages", 1); break;
    case Variation::OnDieEcc: host().set_feature("Hardware ECC", 1); break;
    case Variation::ProgramFailure:
        insert(2, [&] {
            sim::NandConfig d = device(bad_[2]);
            d.program_fail_pages = {{skip_rule(bad_[2], 0), 7}};
            return d;
        }());
        break;
    }
    start_job();
    EXPECT_EQ(program(), ALG_RESULT_OK);
    const std::vector<Fail> programFails = fails_of(host());
    EXPECT_EQ(programFails.size(), c.variation == Variation::ProgramFailure ? 1u : 0u);
    host().clear_records();
    dev(0).set_page(skip_rule(bad_[0], 1), 3, flipped(image_page(1, 3), {7}));
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    EXPECT_EQ(algtest::console_has("Verify After Programming - Skip separate Verify\n"), c.skipped);
    const std::vector<Fail> verifyFails = fails_of(host());
    if (c.skipped) {
        EXPECT_TRUE(verifyFails.empty());
    } else {
        ASSERT_FALSE(verifyFails.empty());
        EXPECT_EQ(verifyFails.back(), (Fail{Op::VERIFY, 0x1, addr(1, 3)}));
    }
}

INSTANTIATE_TEST_SUITE_P(SmOps, SmInterleaved,
                         ::testing::Values(InterleavedCase{"EveryPageCompared", Variation::None, true},
                                           InterleavedCase{"NotAnAutomaticProgram", Variation::NotAutoProgram, false},
                                           InterleavedCase{"APerSocketPage", Variation::PerSocketPage, false},
                                           InterleavedCase{"AFreePageLeftOut", Variation::FreePageLeftOut, false},
                                           InterleavedCase{"OnDieEcc", Variation::OnDieEcc, false},
                                           // The engine's reset after the failure loses the other DUTs' compares.
                                           InterleavedCase{"AProgramFailure", Variation::ProgramFailure, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// What the read-back of a program finds is reported as a verify failure of
// that page, and judged against the allowance like the verify's compares.
TEST_F(SmOps, TheReadBackOfAProgramReportsItsMismatches) {
    host().set_feature("Verify After Programming", 1);
    host().set_feature("Error bits allowed in one page", 2);
    insert(0, [&] {
        sim::NandConfig d = device(bad_[0]);
        d.read_bit_flips = {{{skip_rule(bad_[0], 0), 4}, 2}, {{skip_rule(bad_[0], 1), 6}, 3}};
        return d;
    }());
    set_image(make_image(2, 45));
    select_image_blocks();
    // DUT 3's page 9 holds zero bits where the image has ones: programming cannot set them.
    std::vector<u8> stale(kPageBytes, 0xFF);
    stale[30] = 0x00;
    dev(3).set_page(skip_rule(bad_[3], 0), 9, stale);
    start_job();
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_EQ(fails_of(host()), (std::vector<Fail>{{Op::VERIFY, 0x8, addr(0, 9)}, {Op::VERIFY, 0x1, addr(1, 6)}}));
    EXPECT_TRUE(algtest::console_has("Verify blk 0 page 4 - pass Skt4 (2 bit-errors)\n"));
}

// ----------------------------------------------------------------------
// "Verify Level"
// ----------------------------------------------------------------------

struct LevelCase {
    const char* name;
    u32 level;
    std::vector<std::pair<u32, u32>> dirty;     // logical pages that differ on DUT 1
    std::vector<std::pair<u32, u32>> reported;  // those the blank check and the verify report
};

class SmVerifyLevel : public SmOps, public ::testing::WithParamInterface<LevelCase> {};

// Below 100 the blank check and the verify look at the first pages of each
// block only. Every report names the page that differs, the last page of a
// block included, and nothing is reported for a block's first page that
// belongs to the block before.
TEST_P(SmVerifyLevel, TheChecksLookAtTheFirstPagesOfEachBlock) {
    const LevelCase& c = GetParam();
    if (c.level != 100) host().set_feature("Verify Level", c.level);
    set_image(make_image(3, 46));
    select_image_blocks();
    std::vector<Fail> expected;
    for (auto [b, p] : c.reported) expected.emplace_back(Op::BLANK_CHECK, 0x2, addr(b, p));
    for (auto [b, p] : c.dirty) dev(1).set_page(skip_rule(bad_[1], b), p, flipped(filled(0xFF), {100}));
    start_job();
    EXPECT_EQ(vk().BlankCheck(), ALG_RESULT_OK);
    EXPECT_EQ(fails_of(host()), expected);

    host().clear_records();
    preload_image();
    for (auto [b, p] : c.dirty) dev(1).set_page(skip_rule(bad_[1], b), p, flipped(image_page(b, p), {100}));
    for (Fail& f : expected) std::get<0>(f) = Op::VERIFY;
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    EXPECT_EQ(fails_of(host()), expected);
}

INSTANTIATE_TEST_SUITE_P(SmOps, SmVerifyLevel,
                         ::testing::Values(LevelCase{"Level100", 100, {{0, 63}, {1, 0}, {2, 40}},
                                                     {{0, 63}, {1, 0}, {2, 40}}},
                                           LevelCase{"Level25", 25, {{0, 15}, {0, 16}, {2, 63}}, {{0, 15}}}),
                         [](const auto& p) { return std::string(p.param.name); });

// ----------------------------------------------------------------------
// Bit-error allowances of the state machine
// ----------------------------------------------------------------------

class SmBudget : public OpsEngineTest<Engine> {};

// 2 bit errors allowed in a page and 4 in a block: the third page with 2
// bit errors on the same socket fails it, with no budget left.
TEST_P(SmBudget, TheBlockBudgetFailsThePageThatExceedsIt) {
    host().set_feature("Error bits allowed in one page", 2);
    OpsScheme::config().err_bits_in_block = 4;
    host().set_feature("Bad block handling type", OpsScheme::kId);
    const u32 phys = skip_rule(bad_[0], 1);
    insert(0, [&] {
        sim::NandConfig d = device(bad_[0]);
        d.read_bit_flips = {{{phys, 0}, 2}, {{phys, 1}, 2}, {{phys, 2}, 2}};
        return d;
    }());
    set_image(make_image(3, 47));
    select_image_blocks();
    preload_image();
    start_job();
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    EXPECT_EQ(fails_of(host()), (std::vector<Fail>{{Op::VERIFY, 0x1, addr(1, 2)}}));
    EXPECT_TRUE(algtest::contains(
        log(), "Verify blk 1 page 2 - fail Skt4 (2 bit-errors, only 0 bit-errors left allowed in this block)\n"));
}

INSTANTIATE_TEST_SUITE_P(SmOps, SmBudget, ::testing::Values(Engine::Accelerated, Engine::Records),
                         engine_test_name);

struct SectorCase {
    const char* name;
    u32 structure;  // "sector structure for error bits"
    std::vector<u32> failing;  // pages of logical block 1 that fail on DUT 0
};

class SmSectorErrors : public OpsEngineTest<std::tuple<Engine, SectorCase>> {};

// 2 bit errors allowed per sector, 8 per page. The pages of logical block 1
// on DUT 0 have single-bit errors at these bytes:
//   page 0: 100, 200                         2 in sector 0: passes
//   page 1: 100, 200, 300                    3 in sector 0: fails
//   page 2: 100, 200, 520                    byte 520 is in sector 0 of 528-byte
//                                            sectors, in sector 1 of 512-byte ones
//   page 3: 100, 200, spare byte 5           spare byte 5 is in sector 3 of 528-byte
//                                            sectors, in sector 0 of sectors of 512
//                                            main and 16 spare bytes
//   page 4: 2 in each of the four sectors    passes
TEST_P(SmSectorErrors, AllowedCountsPassOneMoreFails) {
    const SectorCase& c = param();
    host().set_feature("Error bits allowed per sector", 2);
    host().set_feature("sector structure for error bits", c.structure);
    host().set_feature("Error bits allowed in one page", 8);
    set_image(make_image(2, 48));
    select_image_blocks();
    preload_image();
    const std::vector<std::vector<u32>> errors = {{100, 200},
                                                  {100, 200, 300},
                                                  {100, 200, 520},
                                                  {100, 200, kMainBytes + 5},
                                                  {10, 20, 600, 610, 1100, 1110, 1700, 1710}};
    const u32 phys = skip_rule(bad_[0], 1);
    for (u32 p = 0; p < errors.size(); ++p) {
        std::vector<u8> page = image_page(1, p);
        for (u32 at : errors[p]) page[at] ^= 0x01;
        dev(0).set_page(phys, p, page);
    }
    start_job();
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    std::vector<Fail> expected;
    for (u32 p : c.failing) expected.emplace_back(Op::VERIFY, 0x1, addr(1, p));
    EXPECT_EQ(fails_of(host()), expected);
    EXPECT_TRUE(algtest::contains(
        log(), "Verify blk 1 page 1 sector 0 - fail Skt4 (3 bit-errors)- ErrBitsAllowedPerSector 2\n"));
}

INSTANTIATE_TEST_SUITE_P(SmOps, SmSectorErrors,
                         ::testing::Combine(::testing::Values(Engine::Records),
                                            ::testing::Values(SectorCase{"Structure0", 0, {1, 2}},
                                                              SectorCase{"Structure1", 1, {1, 3}})),
                         engine_case_names<SectorCase>([](const SectorCase& c) { return c.name; }));

}  // namespace
}  // namespace opstest
