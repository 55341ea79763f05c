// Every registered bad block scheme through one small production job, and
// (further down) through one whole-device job, as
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
    u32 own_max = kOwnPagesMax;  // pages of its own a socket may hold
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
    {277, {128, 128, 128, 128}, 64},  // block 0 is the socket's table block, every page of it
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
        insert_devices(kBad);
        set_image(nandprog::test_image(kImageBlocks, 1));
    }

    // Devices with these factory bad blocks, for the scheme of the case.
    // The devices answer at once: this job is about what the schemes
    // write, and every busy wait still sees the device ready.
    void insert_devices(const std::array<std::set<u32>, 4>& bad) {
        bad_ = bad;
        for (int i = 0; i < 4; ++i) {
            sim::NandConfig c = algtest::nand_config();
            c.factory_bad_blocks = bad_[i];
            c.t_read_ns = c.t_prog_ns = c.t_erase_ns = 1'000;
            insert(i, c);
        }
        host().set_feature("Bad block handling type", GetParam().id);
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
        ImagePageInfo w = whole_image();
        return check_devices(w, image_, image_blocks());
    }
    // The same over the blocks of window w (of image img) below blocks; each
    // (block, page) the scheme gives data for is recorded in written when given.
    // selected, when given, is the program map to follow in place of the host's.
    std::array<DeviceCheck, 4> check_devices(ImagePageInfo& w, const std::vector<u8>& img_bytes, u32 blocks,
                                             std::array<std::vector<bool>, 4>* written = nullptr,
                                             const std::vector<bool>* selected = nullptr) {
        std::array<DeviceCheck, 4> out;
        BadBlockMgr& bbm = *alg().BBMgrGet();
        const u32 end = std::min(blocks, bbm.NumBlocksProgGet());
        if (written)
            for (auto& v : *written) v.assign(std::size_t(kBlocks) * kPages, false);
        for (u32 b = 0; b < end; ++b) {
            if (!(selected ? (*selected)[b] : host().block_enable(BLK_MAP_PROGRAM, b))) continue;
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
                const u8* img = img_bytes.data() + std::size_t(b) * kBlockBytes + std::size_t(p) * kPageBytes;
                for (int i = 0; i < 4; ++i) {
                    const uchar* d = mode == BadBlockMgr::DATA_MODE_SAME ? data[0] : data[i];
                    if (!d || phys[i] >= kBlocks) continue;
                    if (written) (*written)[i][std::size_t(phys[i]) * kPages + p] = true;
                    DeviceCheck& c = out[i];
                    ++c.compared;
                    const std::vector<u8> held = dev(i).page(phys[i], p);
                    if (!std::equal(d, d + bytes, held.begin())) {
                        if (c.wrong++ == 0)
                            c.first_wrong = "logical block " + std::to_string(b) + " page " + std::to_string(p) +
                                            " on block " + std::to_string(phys[i]);
                    } else if (bytes >= kMainBytes && std::equal(d, d + kMainBytes, img)) {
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

    // The job of every case: initialise, power up, identify, erase, program
    // and verify through windows made by window_of; devices checks the
    // devices when every socket passed, before the power-down.
    bool run_job(const std::function<ImagePageInfo()>& window_of, const std::function<void()>& devices) {
        load();
        if (HasFatalFailure()) return false;
        views_ = loader().views();
        if (!views_.paging) return false;
        bool ok = step("initialize", [&] { vk().Initialize(); return u32(ALG_RESULT_OK); });
        const bool initialized = ok;
        ok = ok && step("power_up", [&] { vk().PowerUp(); return u32(ALG_RESULT_OK); });
        ok = ok && step("id_check", [&] { return vk().IDCheck() ? u32(ALG_RESULT_OK) : u32(ALG_RESULT_FAILED); });
        ok = ok && step("erase", [&] { return vk().Erase(); });
        ok = ok && step("program", [&] {
            ImagePageInfo w = window_of();
            return paging().Program(w);
        });
        ok = ok && step("verify", [&] {
            ImagePageInfo w = window_of();
            return paging().Verify(w);
        });
        if (ok && failed_steps_.empty() && host().dut_fails().empty()) devices();
        if (initialized) {
            if (ok)
                step("power_down", [&] { vk().PowerDown(); return u32(ALG_RESULT_OK); });
            else
                try {
                    vk().PowerDown();
                } catch (const HostException&) {
                }
        }
        return true;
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

    std::array<DeviceCheck, 4> devices{};
    bool standard = false;
    ASSERT_TRUE(run_job([&] { return whole_image(); },
                        [&] {
                            devices = check_devices();
                            standard = standard_mark();
                        }));
    ASSERT_NE(views_.paging, nullptr);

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
                EXPECT_LE(d.own, kept ? kept->own_max : kOwnPagesMax) << "pages that are neither the image nor blank";
            }
            // A bad block the scan found by its factory mark keeps the mark.
            for (u32 b : standard ? bad_[i] : std::set<u32>{})
                EXPECT_NE(dev(i).page(b, 0)[kMainBytes], 0xFF) << "factory mark of block " << b;
        }
    }
    std::printf("scheme %u: %s\n", c.id, outcome.str().c_str());
}

INSTANTIATE_TEST_SUITE_P(Registered, AllSchemesJob, ::testing::ValuesIn(module_schemes()), case_name);

// ---------------------------------------------------------------------------
// The whole device: every scheme through one job over an image of all 2048
// blocks, data in its first blocks and the rest erased ("Skip Free Pages"
// keeps the erased pages off the bus), so that the structures schemes keep
// near the device end pass through the core. Factory bad blocks sit in the
// first blocks, in the middle and among the last blocks, on two sockets.
//
// Each scheme's outcome is compared with the table below: a pass, a module
// error with its message, or the sockets that fail and the event-log line
// that says why. On a pass every socket's device must hold exactly the pages
// the scheme gives for it (asked for once more, as the verify did), and no
// other page may be written but the factory marks. These jobs run in the
// native release build only (tests/CMakeLists.txt).

constexpr u32 kWholeImageDataBlocks = 4;
const std::array<std::set<u32>, 4> kWholeBad = {{{2, 3, kBlocks - 1}, {}, {1, 700, kBlocks - 3}, {}}};

// Special features that let schemes lay their structures out in this job,
// by family: the ids that take them, then the features.
struct FeatureValue {
    std::string name;
    u32 value;
};
struct FeatureGroup {
    std::vector<u32> ids;
    std::vector<FeatureValue> features;
};
// Two partitions of "QMP Partition N ...", numbered from first: the image's
// data blocks with room for bad blocks, then the rest of the device but its
// last eight blocks; the slots after them up to 16 not in use (-1), as the
// readers that read all sixteen need them.
std::vector<FeatureValue> qmp_partitions(u32 first) {
    const u32 parts[2][3] = {{0, 19, 4}, {20, 2039, 16}};
    std::vector<FeatureValue> out;
    for (u32 n = first; n <= 16; ++n) {
        const std::string base = "QMP Partition " + std::to_string(n);
        const bool used = n < first + 2;
        out.push_back({base + " Start", used ? parts[n - first][0] : ~0u});
        out.push_back({base + " End", used ? parts[n - first][1] : ~0u});
        out.push_back({base + " Length", used ? parts[n - first][2] : ~0u});
    }
    return out;
}
std::vector<FeatureValue> joined(std::vector<FeatureValue> a, const std::vector<FeatureValue>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<FeatureGroup>& whole_device_features() {
    static const std::vector<FeatureGroup> groups = {
        {{26,  75,  86,  105, 114, 116, 129, 153, 154, 167, 173, 190, 217, 219, 220, 221, 231,
          234, 237, 252, 256, 257, 259, 261, 265, 267, 270, 276, 281, 284, 289, 291, 292},
         qmp_partitions(1)},
        {{115, 182, 266, 279}, joined({{"QMP Max Partitions", 2}, {"QMP Data Offset", 0}}, qmp_partitions(0))},
        {{108, 201, 230, 233, 236, 248, 286}, {{"MON: Number of Reserved blocks", 16}}},
        {{222},
         {{"Qzv: Manufactory ID", 0x2C}, {"Qzv: Device ID", 0xDA}, {"Qzv: Number of Reserved blocks", 40}}},
    };
    return groups;
}

// Today's outcome of a scheme's whole-device job where it is not a clean
// pass: "error CODE: MESSAGE"; "fail SOCKETS" (socket numbers, highest
// first), with a line the event log must hold (empty: none asked for); or
// "pass" followed by what a device holds that the scheme did not give.
struct WholeDeviceOutcome {
    u32 id;
    const char* outcome;
    const char* line;
};
// clang-format off
constexpr WholeDeviceOutcome kWholeDeviceOutcomes[] = {
    {0, "fail 4 2", ""},
    {11, "error 41: User data image size exceeds maximum available size (276824064 bytes provided, 271417344 bytes max)", ""},
    {28, "error 553: Missing parameter: Unlocked area: Start block", ""},
    {33, "error 553: Missing parameter: Unlocked area: Start block", ""},
    // The last region (N - 330 to N - 1) caps a logical block past its good
    // blocks at N - 1, which is bad on socket 4: logical 2047 lands there. Its
    // pages are erased here, so nothing is written, but the verify reads the
    // factory mark against them.
    {51, "fail 4", "Verify blk 2047 page 0 - fail Skt4"},
    {60, "error 553: Missing parameter: Bad Block Marker Offset", ""},
    {65, "error 553: Missing parameter: Tormaveck2 - language cnt", ""},
    {66, "error 553: Missing parameter: SMP Partition Number", ""},
    {75, "error 553: Missing parameter: QOFT: SwVersion", ""},
    {77, "error 553: Missing parameter: Unlocked area: Start block", ""},
    // Blocks 0-9 must be good: sockets 4 (blocks 2, 3) and 2 (block 1) fail
    // at power-up (READ at block << 12 | 0x800, a debug line only), the
    // refused blocks stay off their lists, and the image then goes into them
    // on those failed sockets, which the verify reports.
    {88, "fail 4 2", "Verify blk 3 page "},
    {93, "error 553: Missed Special Feature 'TVP: BootCode Parition MaxBB'", ""},
    {94, "error 553: Missed Special Feature 'Required good block area: Start block'", ""},
    {95, "error 553: Missing parameter: NumOfPartEntry", ""},
    {99, "error 553: Missing parameter: MTK Partition 1 Start", ""},
    {107, "error 553: Missed Special Feature 'Blocks of Private Area'", ""},
    {111, "error 553: Missing parameter: PocketMory 1 Start", ""},
    {112, "error 553: Missing parameter: NumOfPartEntry", ""},
    {118, "error 553: Missed Special Feature 'Sedrona_Skip: Boot and DMSS Size (in blocks)'", ""},
    {120, "error 553: Missing parameter: SMP Partition Number", ""},
    {134, "error 40: ", ""},
    {136, "error 553: Missing parameter: IMP Partition 1 Start", ""},
    // Bad blocks 2 and 3 of socket 4 lie in image 1.
    {141, "fail 4", "There are too many bad blocks in Image 1 on the device need:2 blocks of padding on DUT4"},
    // Block 1, bad on socket 2, is the socket's IFBS block.
    {146, "fail 2", "IFBS block of DUT3\tis bad"},
    {148, "error 553: Missing parameter: Bad Block Table Size", ""},
    {149, "error 553: Missing parameter: SMP Partition Number", ""},
    {152, "fail 4 2", ""},
    {157, "error 553: Missing parameter: MTK Partition 1 Start", ""},
    {163, "error 553: Missing parameter: TuvFS Version", ""},
    {172, "error 553: Missing parameter: Unlocked area: Start block", ""},
    {177, "error 40: ", ""},
    {178, "error 553: Feature set: format must be 1, 2 or 3.", ""},
    {183, "error 553: Table Partition exceeds device size.", ""},
    {185, "error 553: Feature set: format must be 1, 2 or 3.", ""},
    {197, "error 553: Missing parameter: SMP Partition Number", ""},
    {203, "error 553: Missing parameter: Calderyn FileSystem Partition Length", ""},
    {215, "error 553: Missing parameter: SMP Partition Number", ""},
    {218, "fail 4", ""},
    {225, "error 553: Missed Special Feature 'RBA area: Number of blocks'", ""},
    {232, "error 553: IM File is not supported", ""},
    {237, "error 553: Missing parameter: QMP Partition 1 Attribute", ""},
    {238, "fail 4", ""},
    {240, "fail 4 2", ""},
    {250, "error 553: Image Error: Number of Partitions exceeds 15.", ""},
    {260, "error 553: Image Error: Number of Partitions exceeds 15.", ""},
    {262, "error 553: Missing parameter: Unlocked area: Start block", ""},
    {263, "error 545: <<ECC store from>> missed, check Database !!!", ""},
    {265, "error 553: Missing parameter: QMP Partition 17 Start", ""},
    {269, "error 553: Missing parameter: XQZ Partition 1 Start", ""},
    {276, "error 553: Missing parameter: QMP Partition 17 Start", ""},
    {280, "error 553: RBA area exceeds device size.", ""},
    {282, "error 553: Image Error: Number of Partitions exceeds 15.", ""},
    {283, "error 553: Missing parameter: MMP Partition 1 Start", ""},
    {287, "error 553: Missing parameter: TQ3048 Partition 1 Attribute", ""},
};
// clang-format on

class AllSchemesWholeDevice : public AllSchemesJob {
protected:
    // The accelerated engine: its state machine compares the erased pages
    // of the verify at a fraction of the standard engine's cost.
    Engine engine() const override { return Engine::Accelerated; }

    void SetUp() override {
        OpsTest::SetUp();
        insert_devices(kWholeBad);
        host().set_feature("Skip Free Pages", 1);
        for (const FeatureGroup& g : whole_device_features())
            if (std::count(g.ids.begin(), g.ids.end(), GetParam().id))
                for (const FeatureValue& f : g.features) host().set_feature(f.name, f.value);
        std::vector<u8> img = nandprog::test_image(kWholeImageDataBlocks, 1);
        img.resize(std::size_t(kBlocks) * kBlockBytes, 0xFF);
        host().set_image(std::move(img));
    }
    // The host's window: its whole image buffer.
    ImagePageInfo host_window() {
        std::vector<u8>& img = host().image_buffer();
        ImagePageInfo w{};
        w.beg_data_p = img.data();
        w.end_data_p = img.data() + img.size() - 1;
        w.first_block = 0;
        w.num_blocks = kBlocks;
        w.ms_image_offset = ~u64(0);
        return w;
    }
    // Pages written on DUT i that the scheme's map does not account for, a
    // bad block's mark pages aside; the first of them in first.
    u32 stray_pages(int i, const std::vector<bool>& written, std::string& first) {
        u32 n = 0;
        for (u32 b = 0; b < kBlocks; ++b)
            for (u32 p = 0; p < kPages; ++p) {
                if (written[std::size_t(b) * kPages + p] || dev(i).page_erased(b, p)) continue;
                if (bad_[i].count(b) && p < 2) continue;
                const std::vector<u8> held = dev(i).page(b, p);
                if (std::all_of(held.begin(), held.end(), [](u8 v) { return v == 0xFF; })) continue;
                if (n++ == 0) first = "block " + std::to_string(b) + " page " + std::to_string(p);
            }
        return n;
    }
};

TEST_P(AllSchemesWholeDevice, EndsAsItsTableSaysAndEachDeviceHoldsTheSchemesPages) {
    const SchemeCase& c = GetParam();
    Watchdog dog("the whole-device job of scheme " + std::to_string(c.id), std::chrono::seconds(300));

    std::array<DeviceCheck, 4> devices{};
    std::array<std::vector<bool>, 4> written;
    bool standard = false;
    bool checked = false;
    // The program map as the program found it: the blocks a scheme has
    // pre-programmed leave it during the program.
    std::vector<bool> selected;
    ASSERT_TRUE(run_job(
        [&] {
            if (selected.empty())
                for (u32 b = 0; b < kBlocks; ++b) selected.push_back(host().block_enable(BLK_MAP_PROGRAM, b));
            return host_window();
        },
        [&] {
            ImagePageInfo w = host_window();
            devices = check_devices(w, host().image_buffer(), kBlocks, &written, &selected);
            standard = standard_mark();
            checked = true;
        }));

    std::string outcome = "pass";
    const auto& fails = host().dut_fails();
    if (error_) {
        outcome = "error " + std::to_string(error_->code) + ": " + error_->message;
    } else if (!fails.empty() || !failed_steps_.empty()) {
        u8 mask = 0;
        for (const sim::Host::DutFail& f : fails) mask = u8(mask | f.mask);
        outcome = "fail";
        for (int s = 4; s >= 1; --s)
            if (mask & (1u << (4 - s))) outcome += " " + std::to_string(s);
    } else if (checked) {
        // A pass: each device must hold the scheme's pages and no others.
        for (int i = 0; i < 4; ++i) {
            const DeviceCheck& d = devices[i];
            std::string first;
            const u32 stray = stray_pages(i, written[i], first);
            if (d.wrong)
                outcome += "; socket " + std::to_string(socket_of(i)) + " misses " + std::to_string(d.wrong) +
                           " of the scheme's pages from " + d.first_wrong;
            if (stray)
                outcome += "; socket " + std::to_string(socket_of(i)) + " has " + std::to_string(stray) +
                           " pages outside the scheme's map from " + first;
            for (u32 b : standard ? bad_[i] : std::set<u32>{})
                if (dev(i).page(b, 0)[kMainBytes] == 0xFF)
                    outcome += "; socket " + std::to_string(socket_of(i)) + " lost the factory mark of block " +
                               std::to_string(b);
        }
    }
    const WholeDeviceOutcome* want = nullptr;
    for (const WholeDeviceOutcome& o : kWholeDeviceOutcomes)
        if (o.id == c.id) want = &o;
    if (outcome != (want ? want->outcome : "pass")) {
        std::string tail;
        const auto& lines = log();
        for (std::size_t k = lines.size() > 8 ? lines.size() - 8 : 0; k < lines.size(); ++k) tail += lines[k] + "|";
        ADD_FAILURE() << "outcome \"" << outcome << "\", failed steps: " << failed_steps_
                      << " event log ends: " << tail;
    }
    if (want && want->line[0]) {
        const auto& lines = log();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const std::string& l) { return l.find(want->line) != std::string::npos; }))
            << "no event-log line \"" << want->line << "\"";
    }
    std::printf("scheme %u whole device: %s\n", c.id, outcome.c_str());
}

#if NAND_WHOLE_DEVICE_JOBS
INSTANTIATE_TEST_SUITE_P(Registered, AllSchemesWholeDevice, ::testing::ValuesIn(module_schemes()), case_name);
#else
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AllSchemesWholeDevice);
#endif

}  // namespace
}  // namespace opstest
