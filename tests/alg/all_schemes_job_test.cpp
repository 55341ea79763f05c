// Every registered bad block scheme through one small production job, as
// the host runs it: the module loaded through the handshake, four sockets
// (two with factory bad blocks, one of them the device's last block), an
// image of a few blocks as `nandprog image` writes it, then erase, program,
// verify and power down with no special feature set but "Bad block handling
// type". Each case runs under a watchdog, so a scheme that hangs ends the
// run with its id.
//
// A scheme may refuse the job with a module error (most do: they need
// special features this job does not set) or fail sockets for a reason of
// its own; it must never crash, hang or report a socket as passed wrongly.
// When every socket passes, each device must hold, page for page, what the
// scheme's page data gives for it (asked for once more, as the verify asked
// for it), and that must be the image's pages in place, less the pages the
// tables below name for the schemes that replace or leave out some.
#include "ops_fixture.h"
#include "tools/nandprog/image.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

namespace opstest {
namespace {

struct SchemeCase {
    u32 id;
    std::string name;
};

// The registered schemes of the module; the schemes of this test program
// (test doubles of the algorithm tests) are left out.
std::vector<SchemeCase> module_schemes() {
    std::vector<SchemeCase> out;
    for (int i = 0; i < BadBlockMgr::NumBBSchemesGet(); ++i) {
        BadBlockMgr::BB_QUERY_FUNC q = BadBlockMgr::BBSchemeGetAt(i);
        BadBlockMgr::BB_QUERY_OUT id{}, name{};
        if (!q || !q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &id)) continue;
        if (id.id == u32(OpsScheme::kId) || id.id == u32(algtest::TestScheme::kId) ||
            id.id == u32(algtest::TestScheme::kNullId))
            continue;
        q(BadBlockMgr::BB_QUERY_NAME, &name);
        out.push_back({id.id, name.text ? name.text : ""});
    }
    return out;
}

std::string case_name(const ::testing::TestParamInfo<SchemeCase>& info) {
    std::string name = "Id" + std::to_string(info.param.id) + "_";
    for (char c : info.param.name) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}


// Ends the test program when a job does not end in time: a scheme that
// hangs shows by name instead of stalling the run. The limit is a wall-time
// ceiling far above a job's few seconds, also under the sanitizers, under
// qemu and on a loaded machine, and below the test runner's own time-out.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : thread_([this, what = std::move(what), limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
              std::fprintf(stderr, "%s did not end within %lld s\n", what.c_str(), (long long)limit.count());
              std::fflush(stderr);
              std::abort();
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        cv_.notify_one();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

constexpr u32 kImageBlocks = 3;

// Factory bad blocks per DUT: socket 4 (DUT 0) blocks 2, 3 and the last
// block, socket 2 (DUT 2) blocks 1 and 700; sockets 1 and 3 have none.
const std::array<std::set<u32>, 4> kBad = {{{2, 3, kBlocks - 1}, {}, {1, 700}, {}}};

// What a device holds against the scheme's page data.
struct DeviceCheck {
    u32 compared = 0;  // pages the scheme gives data for on this DUT
    u32 wrong = 0;     // of them, pages the device does not hold
    u32 in_place = 0;  // of them, pages whose main bytes are the image's same page
    u32 own = 0;       // of them, other pages that are not blank (the scheme's tables, headers, maps)
    std::string first_wrong;
};

// Pages a scheme may write of its own in the image's blocks, per socket
// (boot headers, block maps, table pages); more means it wrote something
// else than the image.
constexpr u32 kOwnPagesMax = 4;

// Schemes that, in this job, leave out or replace image pages of the blocks
// selected for programming: the image pages each DUT (0 to 3: sockets 4 to
// 1) then holds in place. Every other scheme that passes holds them all.
struct ImagePagesKept {
    u32 id;
    std::array<u32, 4> per_dut;
};
constexpr ImagePagesKept kImagePagesKept[] = {
    {11, {191, 191, 191, 191}},   // page 0 of block 0 carries the socket's map table
    {39, {191, 191, 191, 191}},   // page 15 of block 0 is the socket's bad block list
    {98, {188, 188, 188, 188}},   // pages 2 to 5 of block 0 stay blank
    {138, {186, 186, 186, 186}},  // pages 4 to 9 of block 0 stay blank (MLC2, and MLC4, MLC5 below)
    {140, {64, 64, 64, 64}},      // a block bad on any socket (1, 2) is left out on every socket
    {166, {191, 191, 191, 191}},  // the last page of block 0 is the socket's bad block page
    {176, {186, 186, 186, 186}},
    {186, {186, 186, 186, 186}},
    {247, {128, 128, 128, 128}},  // block 0 holds the socket's block map
    {273, {128, 192, 128, 192}},  // a socket's bad block (2 on socket 4, 1 on socket 2) gets nothing
};

// Schemes that move the image's pages to other places: for them only the
// devices' agreement with the page data is checked.
constexpr u32 kImageMoved[] = {
    16,  // device page p holds image page p + 1, the first image page goes to the table block
};

// Multiple-partition schemes that take every block without a partition out
// of the program selection; this job sets no partition, so they program
// nothing of the image and pass.
constexpr u32 kNothingSelected[] = {117, 156, 243, 244, 249, 272};

// Schemes whose refusal of this job carries no message: the debug console
// has the reason. (id, code, line)
struct SilentRefusal {
    u32 id, code, line;
};
constexpr SilentRefusal kSilentRefusals[] = {
    {177, ERR_RANGE, 511},  // Skip_MX51 serves 4096 + 224-byte pages only
};

class AllSchemesJob : public OpsTest, public ::testing::WithParamInterface<SchemeCase> {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        bad_ = kBad;
        // The devices answer at once: this job is about what the schemes
        // write, and every busy wait still sees the device ready.
        for (int i = 0; i < 4; ++i) {
            sim::NandConfig c = algtest::nand_config();
            c.factory_bad_blocks = bad_[i];
            c.t_read_ns = c.t_prog_ns = c.t_erase_ns = 1'000;
            insert(i, c);
        }
        host().set_feature("Bad block handling type", GetParam().id);
        set_image(nandprog::test_image(kImageBlocks, 1));
    }

    // One host call; a module error ends the job, as it does on the programmer.
    bool step(const char* name, const std::function<u32()>& op) {
        try {
            const u32 r = op();
            if (r != ALG_RESULT_OK) failed_steps_ += std::string(name) + " gave " + std::to_string(r) + "; ";
            return true;
        } catch (const HostException& e) {
            error_ = e;
            error_step_ = name;
            return false;
        }
    }

    // Each DUT's device against the data the scheme gives, asked for once
    // more as the verify asked for it, for every page of the image's blocks
    // that the host has selected, where the scheme places the block on the DUT.
    std::array<DeviceCheck, 4> check_devices() {
        std::array<DeviceCheck, 4> out;
        BadBlockMgr& bbm = *alg().BBMgrGet();
        ImagePageInfo w = whole_image();
        const u32 end = std::min(image_blocks(), bbm.NumBlocksProgGet());
        for (u32 b = 0; b < end; ++b) {
            if (!host().block_enable(BLK_MAP_PROGRAM, b)) continue;
            ++selected_;
            u32 phys[4] = {~0u, ~0u, ~0u, ~0u};
            bbm.BlockNumTranslate(b, phys);
            // With on-die ECC the devices keep their own bytes in the spare area.
            const bool on_die_ecc = alg().QueryExpOnChipECCState(int(b)) != 0;
            for (u32 p = 0; p < kPages; ++p) {
                const u32 words = bbm.NumWordsProgPerPageGet(b, p);
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SAME;
                uchar* data[4] = {};
                bbm.PageDataGet(b, p, mode, data, w);
                const u32 bytes = std::min(on_die_ecc ? kMainBytes : kPageBytes, words);
                const std::vector<u8> img = image_page(b, p);
                for (int i = 0; i < 4; ++i) {
                    const uchar* d = mode == BadBlockMgr::DATA_MODE_SAME ? data[0] : data[i];
                    if (!d || phys[i] >= kBlocks) continue;
                    DeviceCheck& c = out[i];
                    ++c.compared;
                    const std::vector<u8> held = dev(i).page(phys[i], p);
                    if (!std::equal(d, d + bytes, held.begin())) {
                        if (c.wrong++ == 0)
                            c.first_wrong = "logical block " + std::to_string(b) + " page " + std::to_string(p) +
                                            " on block " + std::to_string(phys[i]);
                    } else if (bytes >= kMainBytes && std::equal(d, d + kMainBytes, img.begin())) {
                        ++c.in_place;
                    } else if (std::any_of(d, d + bytes, [](uchar v) { return v != 0xFF; })) {
                        ++c.own;
                    }
                }
            }
        }
        return out;
    }

    // The scheme finds bad blocks by the standard factory mark.
    bool standard_mark() {
        BadBlockMgr& bbm = *alg().BBMgrGet();
        return !bbm.HasSpecialBBmark() && bbm.GetBadBlockMarkOffset() == 0 &&
               bbm.BB_QueryStyle() == BadBlockMgr::BBMARK_DEFAULT;
    }

    std::optional<HostException> error_;
    std::string error_step_;
    std::string failed_steps_;
    u32 selected_ = 0;  // image blocks the host has selected for programming
};

void PrintTo(const SchemeCase& c, std::ostream* os) { *os << c.id << " \"" << c.name << "\""; }

// The job ends in one of three ways: every socket passed, and each device
// holds the scheme's data, mostly the image; a module error with its code
// and message; or socket failures, each naming an operation and an address.
TEST_P(AllSchemesJob, EndsInAPassAModuleErrorOrSocketFailures) {
    const SchemeCase& c = GetParam();
    Watchdog dog("the job of scheme " + std::to_string(c.id), std::chrono::seconds(600));

    load();
    ASSERT_FALSE(HasFatalFailure());
    views_ = loader().views();
    ASSERT_NE(views_.paging, nullptr);
    bool ok = step("initialize", [&] { vk().Initialize(); return u32(ALG_RESULT_OK); });
    const bool initialized = ok;
    ok = ok && step("power_up", [&] { vk().PowerUp(); return u32(ALG_RESULT_OK); });
    ok = ok && step("id_check", [&] { return vk().IDCheck() ? u32(ALG_RESULT_OK) : u32(ALG_RESULT_FAILED); });
    ok = ok && step("erase", [&] { return vk().Erase(); });
    ok = ok && step("program", [&] { return program(); });
    ok = ok && step("verify", [&] { return verify(); });
    std::array<DeviceCheck, 4> devices{};
    bool standard = false;
    if (ok && failed_steps_.empty() && host().dut_fails().empty()) {
        devices = check_devices();
        standard = standard_mark();
    }
    if (initialized) {
        if (ok)
            step("power_down", [&] { vk().PowerDown(); return u32(ALG_RESULT_OK); });
        else
            try {
                vk().PowerDown();
            } catch (const HostException&) {
            }
    }

    std::ostringstream outcome;
    const auto& fails = host().dut_fails();
    if (error_) {
        outcome << "module error " << error_->code << " at line " << error_->line << " in " << error_step_ << ": "
                << error_->message;
        EXPECT_NE(error_->code, 0u);
        const bool silent = std::any_of(std::begin(kSilentRefusals), std::end(kSilentRefusals), [&](auto& r) {
            return r.id == c.id && r.code == error_->code && r.line == error_->line;
        });
        if (!silent) {
            EXPECT_FALSE(error_->message.empty()) << outcome.str();
        }
    } else if (!fails.empty() || !failed_steps_.empty()) {
        outcome << fails.size() << " socket failures, " << failed_steps_;
        EXPECT_FALSE(fails.empty()) << "an operation failed with no socket failed: " << failed_steps_;
        for (std::size_t k = 0; k < fails.size(); ++k) {
            const sim::Host::DutFail& f = fails[k];
            if (k < 4)
                outcome << (k ? ", " : "") << "op " << u32(f.op) << " mask " << int(f.mask) << " at 0x" << std::hex
                        << f.address << std::dec;
            EXPECT_NE(f.op, AlgorithmTypes::NO_DEV_OP);
            EXPECT_LE(u32(f.op), u32(AlgorithmTypes::BB_MARK_READ));
            EXPECT_NE(f.mask & 0x0F, 0);
            EXPECT_LT(f.address >> 12, kBlocks) << "address " << f.address;
        }
    } else {
        outcome << "pass, " << selected_ << " image blocks selected";
        const bool none_selected = std::count(std::begin(kNothingSelected), std::end(kNothingSelected), c.id) > 0;
        EXPECT_EQ(selected_ == 0, none_selected) << selected_ << " image blocks selected for programming";
        const ImagePagesKept* kept = nullptr;
        for (const ImagePagesKept& k : kImagePagesKept)
            if (k.id == c.id) kept = &k;
        const bool moved = std::count(std::begin(kImageMoved), std::end(kImageMoved), c.id) > 0;
        for (int i = 0; i < 4; ++i) {
            const DeviceCheck& d = devices[i];
            SCOPED_TRACE("socket " + std::to_string(socket_of(i)));
            outcome << "; socket " << socket_of(i) << ": " << d.compared << " pages, " << d.in_place << " of the image";
            if (d.own) outcome << ", " << d.own << " of its own";
            EXPECT_EQ(d.wrong, 0u) << "the device does not hold the scheme's page, first at " << d.first_wrong;
            if (!moved) {
                EXPECT_EQ(d.in_place, kept ? kept->per_dut[i] : selected_ * kPages) << "image pages on the device";
                EXPECT_LE(d.own, kOwnPagesMax) << "pages that are neither the image nor blank";
            }
            // A bad block the scan found by its factory mark keeps the mark.
            for (u32 b : standard ? bad_[i] : std::set<u32>{})
                EXPECT_NE(dev(i).page(b, 0)[kMainBytes], 0xFF) << "factory mark of block " << b;
        }
    }
    std::printf("scheme %u: %s\n", c.id, outcome.str().c_str());
}

INSTANTIATE_TEST_SUITE_P(Registered, AllSchemesJob, ::testing::ValuesIn(module_schemes()), case_name);

}  // namespace
}  // namespace opstest
