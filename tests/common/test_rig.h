// What every test area builds on: the programmer's board with its FPGA
// engine, the sockets and the host object; LM_Phapi and the debug console
// back in their state at load around each test; and the checks of the host
// errors the module raises. Each area's fixture adds its own on top.
#pragma once

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "sim/board/board.h"
#include "sim/fpga/fpga.h"
#include "sim/host/host.h"
#include "sim/kernel/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace testrig {

// The host error that f raises, if any.
inline std::optional<HostException> raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const HostException& e) {
        return e;
    }
    return std::nullopt;
}

// Expects f to raise code at line of file, with message (null: none).
inline void expect_raise(const std::function<void()>& f, u32 code, u16 line, const char* file, const char* message) {
    std::optional<HostException> e = raised(f);
    ASSERT_TRUE(e.has_value()) << "no host error raised, expected " << code << " at " << file << " line " << line;
    EXPECT_EQ(e->code, code);
    EXPECT_EQ(e->line, line);
    EXPECT_EQ(e->file, file);
    EXPECT_EQ(e->has_message, message != nullptr) << e->message;
    if (message) {
        EXPECT_EQ(e->message, message);
    }
}

inline bool console_has(const std::string& text) { return sim::console::text().find(text) != std::string::npos; }

// LM_Phapi as the kernel loads it and the console cleared, before and after
// a piece of work that uses them.
inline void reset_module_state() {
    LM_Phapi::ResetForTest();
    sim::console::clear();
}

// A board with the FPGA engine attached, a device in each socket of
// `present` (bit i: DUT i), the DUTs of `active` switched on, and the host.
struct Programmer {
    sim::Board board;
    sim::Fpga fpga;
    sim::Host host;

    explicit Programmer(sim::BoardConfig boardCfg = {}, sim::FpgaConfig fpgaCfg = {}, u8 present = 0xF, u8 active = 0xF)
        : board(boardCfg), fpga(board.clock(), fpgaCfg), host(board) {
        fpga.attach(board);
        for (int i = 0; i < 4; ++i)
            if (present & (1 << i)) fpga.insert(i);
        set_active(active);
    }

    void set_active(u8 duts) { fpga.poke(sim::FpgaReg::DutCtrl, u32(duts) << 12); }
};

// LM_Phapi reset and the console cleared before and after each test.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { reset_module_state(); }
    void TearDown() override { LM_Phapi::ResetForTest(); }
};

}  // namespace testrig
