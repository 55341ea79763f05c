// The programmer as a job sees it: a board with the standard FPGA engine and
// four NAND sockets, the host object, and the load module started on the
// kernel stand-in and bound to the host through the handshake. Each test
// starts from a freshly loaded module and ends by destroying the algorithm
// with SIG_ALG_DESTROY, after which the aligned-buffer stack must be empty
// and every host allocation freed.
#pragma once

#include "common/test_rig.h"
#include "lm_alg.h"
#include "process_wait.h"
#include "setup_scheme.h"
#include "sim/host/loader.h"
#include "sim/kernel/kernel.h"
#include "stdnand.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace algtest {

using testrig::console_has;
using testrig::raised;

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
inline std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    return std::size_t(std::count(lines.begin(), lines.end(), line));
}
inline std::size_t console_count(const std::string& text) {
    const std::string all = sim::console::text();
    std::size_t n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

// The module's process prints after it answers: wait for its line.
using testwait::console_gets;
using testwait::kProcessWait;

// A device of the default settings (made out of line: GCC's optimiser
// misreads the inlined default member initialisers).
sim::NandConfig nand_config();
// A device with these factory bad blocks, marked as the maker marks them
// (00h in every byte of pages 0 and 1), or with the guaranteed minimum only
// (00h in the first spare byte of pages 0 and 1).
sim::NandConfig with_bad_blocks(std::initializer_list<u32> blocks);
sim::NandConfig with_first_byte_marks(std::initializer_list<u32> blocks);

// The board's costs: an empty busy-loop pass of 100 ns makes a status poll
// (one bus read and ten passes) about a microsecond, so the devices' program,
// erase, read and reset times fit the poll budgets of the device definition
// (750 polls cover the longest page program of 600 us).
inline sim::BoardConfig board_config() {
    sim::BoardConfig c;
    c.spin_pass_ns = 100;
    return c;
}

struct Rig : testrig::Programmer {
    sim::ModuleLoader loader{kProcessWait};

    explicit Rig(sim::FpgaConfig cfg, sim::BoardConfig boardCfg = board_config()) : Programmer(boardCfg, cfg) {}
};

class AlgTest : public ::testing::Test {
protected:
    // Also called again by tests that run several jobs from a fresh start.
    void SetUp() override {
        if (loaded_) unload();
        rig_.reset();
        LM_Phapi::ResetForTest();
        TestScheme::reset();
        bDisable_QS = 0;
        sim::console::clear();
        sim::kernel::clear_delays();
        rig_ = std::make_unique<Rig>(sim::FpgaConfig::standard());
        host().set_feature("Bad block handling type", TestScheme::kId);
    }

    void TearDown() override {
        if (loaded_) unload();
        rig_.reset();
        LM_Phapi::ResetForTest();
    }

    // Another FPGA version: a new board, before the module is loaded.
    void use_fpga(sim::FpgaConfig cfg) {
        rig_.reset();
        rig_ = std::make_unique<Rig>(cfg);
        host().set_feature("Bad block handling type", TestScheme::kId);
    }

    // Another controller board, before the module is loaded.
    void use_board(sim::BoardConfig cfg) {
        rig_.reset();
        rig_ = std::make_unique<Rig>(sim::FpgaConfig::standard(), cfg);
        host().set_feature("Bad block handling type", TestScheme::kId);
    }

    // The device in DUT i's socket, replaced by one of cfg (absent: an empty socket).
    void insert(int dut, const sim::NandConfig& cfg) {
        rig_->fpga.remove(dut);
        rig_->fpga.insert(dut, cfg);
    }
    void remove(int dut) { rig_->fpga.remove(dut); }

    // Loads the module and binds it to the host.
    void load() {
        ASSERT_TRUE(rig_->loader.load(lm_alg_main, host())) << rig_->loader.error();
        loaded_ = true;
        alg_ = static_cast<StdNand*>(rig_->loader.views().complete);
    }

    // Destroys the algorithm; nothing of it may stay behind.
    void unload() {
        ASSERT_TRUE(rig_->loader.destroy()) << rig_->loader.error();
        loaded_ = false;
        alg_ = nullptr;
        EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
        EXPECT_EQ(host().live_allocations(), 0u) << host().leak_report();
        EXPECT_EQ(host().bad_frees(), 0u);
    }

    // Load, Initialize and PowerUp: the start of every job.
    void power_up() {
        load();
        alg().Initialize();
        alg().PowerUp();
    }

    sim::Host& host() { return rig_->host; }
    sim::Fpga& fpga() { return rig_->fpga; }
    sim::Board& board() { return rig_->board; }
    sim::ModuleLoader& loader() { return rig_->loader; }
    sim::NandDevice& dev(int i) { return *rig_->fpga.device(i); }
    StdNand& alg() { return *alg_; }
    const std::vector<std::string>& log() { return host().event_log(); }

    // The socket control word the FPGA shows (bits 0-3: write protect per DUT).
    u32 socket_control() const { return rig_->fpga.reg(sim::FpgaReg::SocketCtrl); }

private:
    std::unique_ptr<Rig> rig_;
    StdNand* alg_ = nullptr;
    bool loaded_ = false;
};

}  // namespace algtest
