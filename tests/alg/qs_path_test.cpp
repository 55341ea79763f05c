// Jobs whose image the host streams (source_kind 4) on the QS FPGA: the
// mass-storage engine pulls the stream into its ring and the page state
// machine programs and compares the pages from there. The window's own
// memory is left empty unless a case needs the scheme to read it, so what
// lands in the devices can only have come from the stream.
#include "ops_fixture.h"

#include <string>

namespace opstest {
namespace {

using algtest::console_count;
using algtest::contains;
using algtest::raised;
using Bytes = std::vector<u8>;
using Pages = std::vector<Bytes>;

constexpr u64 kBuffer = 8192;  // the stream data a positioning primes

class QsTest : public OpsTest {
protected:
    void SetUp() override { fresh(sim::FpgaConfig::qs()); }

    // A new board with this FPGA, the sockets of bad_ and the skip scheme.
    void fresh(sim::FpgaConfig cfg) {
        OpsTest::SetUp();
        use_fpga(cfg);
        host().set_feature("Bad block handling type", kSchemeSkip);
        set_bad_blocks(bad_);
    }
    // The host streams the image.
    void stream_image() {
        host().set_stream(image_);
        host().attach_mass_storage(fpga().mass_storage());
    }
    // The window over blocks [first, first + count) of the stream, its memory
    // in memory (zeros unless filled).
    ImagePageInfo stream_window(u32 first, u32 count, Bytes& memory) {
        memory.assign(std::size_t(count) * kBlockBytes, 0);
        ImagePageInfo w = window(first, count);
        w.beg_data_p = memory.data();
        w.end_data_p = memory.data() + memory.size() - 1;
        w.source_kind = ImagePageInfo::SOURCE_MASS_STORAGE;
        return w;
    }
    // The first blocks of every socket, page by page.
    std::array<Pages, 4> snapshot(u32 blocks) {
        std::array<Pages, 4> out;
        for (int i = 0; i < 4; ++i)
            for (u32 b = 0; b < blocks; ++b)
                for (u32 p = 0; p < kPages; ++p) out[i].push_back(dev(i).page(b, p));
        return out;
    }
    const std::vector<sim::Host::MassStorageCall>& ms_calls() { return host().mass_storage_calls(); }
    u64 last_advance() {
        for (auto it = ms_calls().rbegin(); it != ms_calls().rend(); ++it)
            if (it->cmd == MS_CMD_ADVANCE) return it->position;
        return ~u64(0);
    }
};

// The same job, from the image in memory on the standard FPGA and from the
// stream on the QS FPGA, leaves the same devices.
TEST_F(QsTest, AStreamedJobLeavesTheDevicesAStandardJobLeaves) {
    const Bytes img = make_image(4, 21);
    fresh(sim::FpgaConfig::standard());
    set_image(img);
    start_job();
    ImagePageInfo a = window(0, 2), b = window(2, 2);
    ASSERT_EQ(paging().Program(a), ALG_RESULT_OK);
    ASSERT_EQ(paging().Program(b), ALG_RESULT_OK);
    ASSERT_EQ(verify(), ALG_RESULT_OK);
    const std::array<Pages, 4> standard = snapshot(8);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(misplaced_pages(i), 0u) << i;

    fresh(sim::FpgaConfig::qs());
    set_image(img);
    stream_image();
    start_job();
    EXPECT_TRUE(contains(log(), "WARNNING: Quillstream can't fully support checking BB mark within data file\n"));
    Bytes ma, mb;
    ImagePageInfo sa = stream_window(0, 2, ma), sb = stream_window(2, 2, mb);
    EXPECT_EQ(paging().Program(sa), ALG_RESULT_OK);
    EXPECT_EQ(paging().Program(sb), ALG_RESULT_OK);
    EXPECT_EQ(paging().Verify(sa), ALG_RESULT_OK);
    EXPECT_EQ(paging().Verify(sb), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());
    EXPECT_EQ(snapshot(8), standard);
    EXPECT_GT(fpga().mass_storage().loads(), 0u);
    // Each pass took its window's bytes: the stream goes on 8 KB before the window's end.
    EXPECT_EQ(last_advance(), 4 * kBlockBytes - kBuffer);
    vk().PowerDown();
    EXPECT_TRUE(host().dut_fails().empty());
}

// A block the host did not select is not written, but its stream bytes are
// passed over, so the next block gets its own.
TEST_F(QsTest, ADeselectedBlockStillTakesItsStreamData) {
    set_image(make_image(3, 5));
    stream_image();
    host().set_block_enable(BLK_MAP_PROGRAM, 1, false);
    start_job();
    Bytes m;
    ImagePageInfo w = stream_window(0, 3, m);
    EXPECT_EQ(paging().Program(w), ALG_RESULT_OK);
    EXPECT_EQ(paging().Verify(w), ALG_RESULT_OK);
    for (int i = 0; i < 4; ++i) {
        for (u32 p = 0; p < kPages; ++p) {
            EXPECT_EQ(dev(i).page(skip_rule(bad_[i], 0), p), image_page(0, p));
            EXPECT_TRUE(dev(i).page_erased(skip_rule(bad_[i], 1), p));
            EXPECT_EQ(dev(i).page(skip_rule(bad_[i], 2), p), image_page(2, p));
        }
    }
}

// Logical block 1 has no place on DUT 2, logical block 2 none on any socket:
// they sit those blocks out (the row would wrap onto the last block), and
// the stream data of the blocks still goes by, so block 3 gets its own.
TEST_F(QsTest, ASocketABlockIsNotPlacedOnSitsItOut) {
    OpsScheme::config().translate = [](u32 block, u32* phys) {
        if (block == 1) phys[2] = 0xFFFFFFFF;
        if (block == 2)
            for (int i = 0; i < 4; ++i) phys[i] = 0xFFFFFFFF;
    };
    host().set_feature("Bad block handling type", OpsScheme::kId);
    set_image(make_image(4, 8));
    stream_image();
    const Bytes last(kPageBytes, 0x5A);
    for (int i = 0; i < 4; ++i) dev(i).set_page(kBlocks - 1, 0, last);
    start_job();
    Bytes m;
    ImagePageInfo w = stream_window(0, 4, m);
    EXPECT_EQ(paging().Program(w), ALG_RESULT_OK);
    EXPECT_EQ(paging().Verify(w), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (u32 b = 0; b < 4; ++b) {
            const bool placed = b != 2 && !(b == 1 && i == 2);
            for (u32 p = 0; p < kPages; ++p) {
                if (placed)
                    EXPECT_EQ(dev(i).page(skip_rule(bad_[i], b), p), image_page(b, p)) << b << " " << p;
                else
                    EXPECT_TRUE(dev(i).page_erased(skip_rule(bad_[i], b), p)) << b << " " << p;
            }
        }
        EXPECT_EQ(dev(i).page(kBlocks - 1, 0), last);
        for (u32 p = 1; p < kPages; ++p) EXPECT_TRUE(dev(i).page_erased(kBlocks - 1, p));
        EXPECT_EQ(host().socket_state(socket_of(i)), SKT_STATE_ACTIVE);
    }
}

struct FailCase {
    const char* name;
    bool program;  // a page program fails; else a page reads back with bit errors
    bool go_on;    // the host's answer
};

class QsFailure : public QsTest, public ::testing::WithParamInterface<FailCase> {};

// A failing page of one socket reaches the host with the operation and the
// page's address, also on the first pass over the window; when the host says
// stop the pass ends there with the operation's failure result.
TEST_P(QsFailure, IsReportedWithItsAddressAndEndsThePassWhenTheHostSaysStop) {
    const FailCase& c = GetParam();
    constexpr int kDut = 2;
    constexpr u32 kBlock = 1, kPage = 5;
    sim::NandConfig cfg = device(bad_[kDut]);
    if (c.program)
        cfg.program_fail_pages.insert({skip_rule(bad_[kDut], kBlock), kPage});
    else
        cfg.read_bit_flips[{skip_rule(bad_[kDut], kBlock), kPage}] = 3;
    insert(kDut, cfg);
    set_image(make_image(3, 9));
    stream_image();
    host().set_dut_fail_answer(c.go_on);
    start_job();
    Bytes m;
    ImagePageInfo w = stream_window(0, 3, m);
    const u32 prog = paging().Program(w);
    const u32 ver = paging().Verify(w);
    const AlgorithmTypes::DEV_OP_E op = c.program ? AlgorithmTypes::PROGRAM : AlgorithmTypes::VERIFY;
    std::vector<sim::Host::DutFail> fails;
    for (const sim::Host::DutFail& f : host().dut_fails())
        if (f.op == op) fails.push_back(f);
    ASSERT_EQ(fails.size(), 1u);
    EXPECT_EQ(fails[0].mask, 1u << kDut);
    EXPECT_EQ(fails[0].address, addr(kBlock, kPage));
    if (c.program) {
        EXPECT_EQ(prog, c.go_on ? u32(ALG_RESULT_OK) : u32(ALG_RESULT_PROGRAM_FAIL));
        // Stopped: the rest of the window was not written.
        EXPECT_EQ(dev(0).page_erased(skip_rule(bad_[0], 2), 0), !c.go_on);
    } else {
        EXPECT_EQ(prog, u32(ALG_RESULT_OK));
        EXPECT_EQ(ver, c.go_on ? u32(ALG_RESULT_OK) : u32(ALG_RESULT_VERIFY_FAIL));
    }
}

INSTANTIATE_TEST_SUITE_P(QsFailures, QsFailure,
                         ::testing::Values(FailCase{"ProgramGoOn", true, true}, FailCase{"ProgramStop", true, false},
                                           FailCase{"VerifyGoOn", false, true}, FailCase{"VerifyStop", false, false}),
                         [](const auto& p) { return std::string(p.param.name); });

// The first pass over a window that reaches beyond the scheme's blocks
// streams the rest of the window through the ring without writing it, into
// the window's memory where the window's buffer holds the page; a second pass
// over the same window takes only the scheme's blocks.
TEST_F(QsTest, TheFirstPassStreamsTheWindowBeyondTheSchemesBlocks) {
    // The skip scheme programs blocks 0 to 2007 (40 bad blocks kept in reserve).
    constexpr u32 kFirst = 2007;
    const Bytes stream = make_image(2, 33);
    host().set_stream(stream);
    host().attach_mass_storage(fpga().mass_storage());
    start_job();
    // The window's buffer holds one and a half blocks; the stream starts at 0.
    Bytes memory(kBlockBytes + kBlockBytes / 2, 0);
    ImagePageInfo w{};
    w.beg_data_p = memory.data();
    w.end_data_p = memory.data() + memory.size() - 1;
    w.beg_image_offset = kFirst * kBlockBytes;
    w.first_block = kFirst;
    w.num_blocks = 2;
    w.source_kind = ImagePageInfo::SOURCE_MASS_STORAGE;
    w.ms_image_offset = 0;
    EXPECT_EQ(paging().Program(w), ALG_RESULT_OK);
    EXPECT_EQ(console_count("StdNand::Program_QS() blk 2008 to 2008 - Calc CRC\n"), 1u);
    EXPECT_EQ(last_advance(), 2 * kBlockBytes - kBuffer);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(dev(i).page(skip_rule(bad_[i], kFirst), 7), Bytes(stream.begin() + 7 * kPageBytes,
                                                                   stream.begin() + 8 * kPageBytes));
    // Block 2008's pages in the window's memory, as far as it reaches; block 2007's part untouched.
    EXPECT_EQ(Bytes(memory.begin(), memory.begin() + kBlockBytes), Bytes(kBlockBytes, 0));
    EXPECT_EQ(Bytes(memory.begin() + kBlockBytes, memory.end()),
              Bytes(stream.begin() + kBlockBytes, stream.begin() + kBlockBytes + kBlockBytes / 2));

    EXPECT_EQ(paging().Verify(w), ALG_RESULT_OK);
    EXPECT_EQ(console_count("- Calc CRC"), 1u);
    EXPECT_EQ(last_advance(), kBlockBytes - kBuffer);
}

// What the scheme may do with a streamed page: nothing to its data when it
// gives one page for all sockets; a page per socket only when it makes the
// whole page itself (those pages are written by the CPU from the window).
TEST_F(QsTest, SchemePagesTheRingCannotCarry) {
    set_image(make_image(1, 3));
    stream_image();
    host().set_feature("Bad block handling type", OpsScheme::kId);
    static std::array<Bytes, 4> own;
    OpsScheme::config().page_data = [](u32, u32, BadBlockMgr::DATA_MODE_E&, uchar** data) {
        own[0].assign(data[0], data[0] + kPageBytes);
        data[0] = own[0].data();
    };
    start_job();
    Bytes m;
    ImagePageInfo w = stream_window(0, 1, m);
    std::optional<HostException> e = raised([&] { paging().Program(w); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, u32(ERR_ALG_SETUP));
    EXPECT_EQ(e->message, "buf_p != data_pp[0]");
    EXPECT_EQ(e->file, "stdnand");

    // Per socket, patched but not made: refused.
    OpsScheme::config().page_data = [](u32, u32, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
        for (int i = 0; i < 4; ++i) {
            own[i].assign(data[0], data[0] + kPageBytes);
            own[i][kMainBytes + 8] = u8(0x10 + i);
            data[i] = own[i].data();
        }
    };
    ImagePageInfo full = window(0, 1);
    full.source_kind = ImagePageInfo::SOURCE_MASS_STORAGE;
    e = raised([&] { paging().Program(full); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, u32(ERR_ALG_STATE));
    EXPECT_EQ(e->message, "QS not compatible with this BBM\n");
    // (Every host buffer is freed: the unload checks it.)
}

TEST_F(QsTest, PerSocketPagesTheSchemeMakesAreWrittenFromTheWindow) {
    set_image(make_image(1, 4));
    stream_image();
    host().set_feature("Bad block handling type", OpsScheme::kId);
    static std::array<Bytes, 4> own;
    // The scheme stamps each page's first and last bytes in place, then gives each socket its own copy.
    OpsScheme::config().page_data = [](u32 b, u32 p, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
        for (u32 k = 0; k < 8; ++k) {
            data[0][k] = u8(p);  // never the 0xDE of an untouched page
            data[0][kPageBytes - 1 - k] = u8(0x50 + k);
        }
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
        for (int i = 0; i < 4; ++i) {
            own[i].assign(data[0], data[0] + kPageBytes);
            own[i][kMainBytes + 8] = u8(0x10 + i);
            data[i] = own[i].data();
        }
    };
    start_job();
    ImagePageInfo w = window(0, 1);
    w.source_kind = ImagePageInfo::SOURCE_MASS_STORAGE;
    EXPECT_EQ(paging().Program(w), ALG_RESULT_OK);
    EXPECT_EQ(paging().Verify(w), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());
    for (int i = 0; i < 4; ++i) {
        for (u32 p : {0u, 1u, 63u}) {
            Bytes want = image_page(0, p);  // stamped in place by the scheme
            want[kMainBytes + 8] = u8(0x10 + i);
            const Bytes got = dev(i).page(skip_rule(bad_[i], 0), p);
            std::size_t k = 0;
            while (k < want.size() && got[k] == want[k]) ++k;
            EXPECT_EQ(k, want.size()) << i << " " << p << " got " << int(got[k]) << " want " << int(want[k]);
        }
    }
}

// A page the scheme makes for each socket on its own may read as a mark
// (a table page): the power-down re-scan leaves it to the scheme, on the
// socket it went to only. Socket 1 takes no such page, but its block gets a
// mark during the job: that still fails it.
TEST_F(QsTest, ASchemesOwnMarkedPageIsNoChangedMarkAtPowerDown) {
    set_image(make_image(1, 6));
    stream_image();
    host().set_feature("Bad block handling type", OpsScheme::kId);
    static std::array<Bytes, 4> own;
    for (int i = 0; i < 4; ++i) own[i] = filled(u8(0x30 + i));
    own[1][kMainBytes] = 0x00;
    OpsScheme::config().page_data = [](u32 b, u32 p, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
        if (b != 0 || p != 1) return;
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
        for (int i = 0; i < 4; ++i) data[i] = own[i].data();
    };
    start_job();
    Bytes m;
    ImagePageInfo w = stream_window(0, 1, m);
    EXPECT_EQ(paging().Program(w), ALG_RESULT_OK);
    EXPECT_EQ(paging().Verify(w), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dev(i).page(skip_rule(bad_[i], 0), 1), own[i]) << i;
    dev(3).set_page(skip_rule(bad_[3], 0), 0, Bytes(kPageBytes, 0x00));
    vk().PowerDown();
    EXPECT_TRUE(contains(log(), "Inconsistent Bad Block Info: Block 0 was 0x0, now it's 0xA\n"));
    ASSERT_EQ(host().dut_fails().size(), 1u);
    EXPECT_EQ(host().dut_fails()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host().dut_fails()[0].mask, 0x8);
}

struct SwitchCase {
    const char* name;
    const char* feature;
    const char* line;  // posted when the feature turns the engine off
};

class QsSwitch : public QsTest, public ::testing::WithParamInterface<SwitchCase> {};

// The settings under which the mass-storage engine is not used: a streamed
// window then takes the state machine's own path from the window's memory.
TEST_P(QsSwitch, TurnsTheEngineOffForTheModulesLife) {
    const SwitchCase& c = GetParam();
    set_image(make_image(1, 6));
    stream_image();
    host().set_feature(c.feature, 1);
    start_job();
    void* out = &out;
    EXPECT_FALSE(alg().IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(contains(log(), c.line));
    EXPECT_FALSE(contains(log(), "Quillstream can be disabled via speical feature [Disable Quillstream]\n"));
    host().clear_feature(c.feature);
    vk().Initialize();
    EXPECT_FALSE(alg().IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, nullptr));

    ImagePageInfo w = window(0, 1);
    w.source_kind = ImagePageInfo::SOURCE_MASS_STORAGE;
    EXPECT_EQ(paging().Program(w), ALG_RESULT_OK);
    EXPECT_TRUE(ms_calls().empty());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(misplaced_pages(i), 0u) << i;
}

INSTANTIATE_TEST_SUITE_P(
    QsSwitches, QsSwitch,
    ::testing::Values(SwitchCase{"SkipFreePages", "Skip Free Pages", "Disable QS as Skip Free Pages enabled.\n"},
                      SwitchCase{"OnChipEcc", "Hardware ECC", "Disable QS as On-Chip ECC enabled.\n"},
                      SwitchCase{"Feature", "Disable Quillstream", "Disable QS as special feature disabled it\n"}),
    [](const auto& p) { return std::string(p.param.name); });

// Which FPGAs answer the capability query, and the stream errors of a pass.
TEST_F(QsTest, CapabilityAndStreamErrors) {
    struct Fpga {
        sim::FpgaConfig cfg;
        bool qs;
    };
    for (const Fpga& f : {Fpga{sim::FpgaConfig::qs(2), true}, Fpga{sim::FpgaConfig::qs_error_records(0), true},
                          Fpga{sim::FpgaConfig::error_records(6), false}, Fpga{sim::FpgaConfig::standard(), false}}) {
        fresh(f.cfg);
        load();
        alg().Initialize();
        EXPECT_EQ(alg().IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, nullptr), f.qs) << f.cfg.version;
    }

    // No stream: the engine's query does not answer state 1.
    fresh(sim::FpgaConfig::qs());
    set_image(make_image(1, 8));
    host().attach_mass_storage(fpga().mass_storage());
    start_job();
    Bytes m;
    ImagePageInfo w = stream_window(0, 1, m);
    std::optional<HostException> e = raised([&] { paging().Program(w); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, u32(ERR_ALG_STATE));
    EXPECT_EQ(e->file, "stdnand");
    // A window beyond the stream's end: the seek is refused.
    host().set_stream(make_image(1, 8));
    w.ms_image_offset = 2 * kBlockBytes;
    e = raised([&] { paging().Program(w); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, u32(ERR_MASS_STORAGE_SEEK));
    EXPECT_FALSE(e->has_message);
}

}  // namespace
}  // namespace opstest
