// A job on four sockets as the host runs it: the module loaded through the
// handshake, the image handed over in windows, every operation called
// through the views the host holds (VKAlgorithm, AlgImagePaging), and the
// sockets' devices read back afterwards. The jobs run on the standard FPGA
// or, parameterised, on each FPGA engine: the accelerated ones move the
// pages with their page state machine and must leave the same devices.
#pragma once

#include "ops_scheme.h"
#include "setup_fixture.h"

#include "sim/host/views.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace opstest {

constexpr u32 kPageBytes = sim::NandGeometry::kPageBytes;
constexpr u32 kMainBytes = sim::NandGeometry::kMainBytes;
constexpr u32 kPages = sim::NandGeometry::kPagesPerBlock;
constexpr u32 kBlockBytes = kPages * kPageBytes;
constexpr u32 kBlocks = sim::NandGeometry::kBlocks;

constexpr u32 kSchemeNone = 0;
constexpr u32 kSchemeSkip = 1;

// DUT i's socket number, as the host numbers sockets.
constexpr u32 socket_of(int dut) { return u32(4 - dut); }
constexpr u32 addr(u32 block, u32 page) { return block << 12 | page; }

// An image of blocks whose pages all differ; the factory-mark byte (the first
// spare byte) of pages 0 and 1 is 0xFF, as a data file must have it. Pages
// listed in blank are all 0xFF.
inline std::vector<u8> make_image(u32 blocks, u32 seed, const std::set<std::pair<u32, u32>>& blank = {}) {
    std::vector<u8> img(std::size_t(blocks) * kBlockBytes);
    u32 x = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < img.size(); ++i) {
        x = x * 1103515245u + 12345u;
        img[i] = u8(x >> 16);
    }
    for (u32 b = 0; b < blocks; ++b) {
        for (u32 p = 0; p < 2; ++p) img[std::size_t(b) * kBlockBytes + p * kPageBytes + kMainBytes] = 0xFF;
        for (u32 p = 0; p < kPages; ++p) {
            if (!blank.count({b, p})) continue;
            const std::size_t at = std::size_t(b) * kBlockBytes + p * kPageBytes;
            std::fill_n(img.begin() + std::ptrdiff_t(at), kPageBytes, 0xFF);
        }
    }
    return img;
}

// A page of one value, the factory-mark byte left 0xFF.
inline std::vector<u8> filled(u8 v) {
    std::vector<u8> page(kPageBytes, v);
    page[kMainBytes] = 0xFF;
    return page;
}

// Logical block k of a socket with these bad blocks under "Skip Bad Blocks":
// the (k + 1)-th good block.
inline u32 skip_rule(const std::set<u32>& bad, u32 logical) {
    u32 phys = 0;
    for (u32 good = 0;; ++phys) {
        if (bad.count(phys)) continue;
        if (good++ == logical) return phys;
    }
}

// The FPGA engines a job can run on: the standard one (every page through the
// gang port), the accelerated one (page state machine, revision 6) and the
// accelerated one with error records.
enum class Engine { Standard, Accelerated, Records };

inline sim::FpgaConfig fpga_of(Engine e) {
    switch (e) {
    case Engine::Accelerated: return sim::FpgaConfig::accelerated(6, 0xF111);
    case Engine::Records: return sim::FpgaConfig::error_records(6);
    case Engine::Standard: break;
    }
    return sim::FpgaConfig::standard();
}
inline std::string engine_name(Engine e) {
    switch (e) {
    case Engine::Accelerated: return "Accelerated";
    case Engine::Records: return "Records";
    case Engine::Standard: break;
    }
    return "Standard";
}
inline auto all_engines() { return ::testing::Values(Engine::Standard, Engine::Accelerated, Engine::Records); }
inline std::string engine_test_name(const ::testing::TestParamInfo<Engine>& info) { return engine_name(info.param); }
// The cases of a test on every engine, named engine_case.
template <class Case, class... Cases>
auto on_all_engines(Case first, Cases... rest) {
    return ::testing::Combine(all_engines(), ::testing::Values(first, rest...));
}
template <class Case, class Name>
auto engine_case_names(Name name) {
    return [name](const ::testing::TestParamInfo<std::tuple<Engine, Case>>& info) {
        return engine_name(std::get<0>(info.param)) + "_" + std::string(name(std::get<1>(info.param)));
    };
}

inline sim::NandConfig device(std::set<u32> bad) {
    sim::NandConfig c;
    c.factory_bad_blocks = std::move(bad);
    // Within the 750 status polls of a page program on this board's timing.
    c.t_prog_ns = 100'000;
    return c;
}

class OpsTest : public algtest::AlgTest {
protected:
    // Factory bad blocks of DUT 0-3, different on every socket.
    std::array<std::set<u32>, 4> bad_ = {{{3}, {1, 2}, {}, {5}}};

    // The engine of the job's board.
    virtual Engine engine() const { return Engine::Standard; }

    void SetUp() override {
        AlgTest::SetUp();
        if (engine() != Engine::Standard) use_fpga(fpga_of(engine()));
        OpsScheme::reset();
        host().set_feature("Bad block handling type", kSchemeSkip);
        for (int i = 0; i < 4; ++i) insert(i, device(bad_[i]));
    }

    // The sockets' devices, replaced (before the module is loaded).
    void set_bad_blocks(const std::array<std::set<u32>, 4>& bad) {
        bad_ = bad;
        for (int i = 0; i < 4; ++i) insert(i, device(bad_[i]));
    }

    // The job's image; the host's size (job parameter 18) follows it.
    void set_image(std::vector<u8> img) {
        image_ = std::move(img);
        host().set_image(image_);
    }
    u32 image_blocks() const { return u32(image_.size() / kBlockBytes); }

    // Blank check and program cover only the image's blocks, as the host selects them.
    void select_image_blocks() {
        for (u32 b = 0; b < kBlocks; ++b) host().set_block_enable(BLK_MAP_PROGRAM, b, b < image_blocks());
    }
    void select_erase(u32 from, u32 to, bool on) {
        for (u32 b = from; b < to; ++b) host().set_block_enable(BLK_MAP_ERASE, b, on);
    }

    // Load, Initialize and PowerUp through the host's views.
    void start_job() {
        load();
        views_ = loader().views();
        ASSERT_NE(views_.paging, nullptr);
        vk().Initialize();
        vk().PowerUp();
    }
    VKAlgorithm& vk() { return *views_.vk; }
    AlgImagePaging& paging() { return *views_.paging; }

    // The host's window over blocks [first, first + count) of the image.
    ImagePageInfo window(u32 first, u32 count) {
        ImagePageInfo w{};
        w.beg_data_p = image_.data() + std::size_t(first) * kBlockBytes;
        w.end_data_p = w.beg_data_p + std::size_t(count) * kBlockBytes - 1;
        w.beg_image_offset = first * kBlockBytes;
        w.first_block = first;
        w.num_blocks = count;
        w.ms_image_offset = ~u64(0);
        return w;
    }
    ImagePageInfo whole_image() { return window(0, image_blocks()); }
    u32 program() {
        ImagePageInfo w = whole_image();
        return paging().Program(w);
    }
    u32 verify() {
        ImagePageInfo w = whole_image();
        return paging().Verify(w);
    }

    std::vector<u8> image_page(u32 block, u32 page) const {
        auto at = image_.begin() + std::ptrdiff_t(std::size_t(block) * kBlockBytes + page * kPageBytes);
        return std::vector<u8>(at, at + kPageBytes);
    }
    // The number of pages of DUT dut that do not hold the image where the
    // skip rule puts each logical block.
    u32 misplaced_pages(int dut) {
        u32 n = 0;
        for (u32 b = 0; b < image_blocks(); ++b)
            for (u32 p = 0; p < kPages; ++p)
                if (dev(dut).page(skip_rule(bad_[dut], b), p) != image_page(b, p)) ++n;
        return n;
    }
    // Every socket's device as a program of the image would leave it.
    void preload_image() {
        for (int i = 0; i < 4; ++i)
            for (u32 b = 0; b < image_blocks(); ++b)
                for (u32 p = 0; p < kPages; ++p) dev(i).set_page(skip_rule(bad_[i], b), p, image_page(b, p));
    }
    // The maker's mark: every byte of pages 0 and 1 is 00h, the rest of the block erased.
    bool factory_mark_intact(int dut, u32 block) {
        const std::vector<u8> marked(kPageBytes, 0x00);
        return dev(dut).page(block, 0) == marked && dev(dut).page(block, 1) == marked &&
               dev(dut).page_erased(block, 2);
    }

    // The failure record LM_Phapi keeps for DUT dut.
    std::pair<AlgorithmTypes::DEV_OP_E, u64> fail_status(int dut) {
        AlgorithmTypes::DEV_OP_E op;
        u64 a;
        theLM_Phapi.SocketFailStatusGet(dut, op, a);
        return {op, a};
    }

    std::vector<u8> image_;
    sim::AlgorithmViews views_;
};

// A test run on every engine: Param is the Engine, or (Engine, case).
template <class Param>
class OpsEngineTest : public OpsTest, public ::testing::WithParamInterface<Param> {
protected:
    static constexpr bool kWithCase = !std::is_same_v<Param, Engine>;

    Engine engine() const override {
        if constexpr (kWithCase)
            return std::get<0>(this->GetParam());
        else
            return this->GetParam();
    }
    // The case beside the engine.
    const auto& param() const
        requires kWithCase
    {
        return std::get<1>(this->GetParam());
    }
};

}  // namespace opstest
