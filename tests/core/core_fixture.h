// A board with its host object and LM_Phapi back in its state at load, for
// the tests of the module's core classes.
#pragma once

#include "LM_Phapi.h"
#include "ProgAPI.h"
#include "hw.h"
#include "sim/board/board.h"
#include "sim/host/host.h"
#include "sim/kernel/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace coretest {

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
    EXPECT_EQ(e->has_message, message != nullptr);
    if (message) {
        EXPECT_EQ(e->message, message);
    }
}

struct BoardHost {
    explicit BoardHost(sim::BoardConfig cfg = {}) : board(cfg), host(board) {}
    sim::Board board;
    sim::Host host;

    // A register the host hands out by hardware index, as the bus sees it.
    u16 reg16(u32 index) { return board.bus().read16(board.addresses().hw[index]); }
    u32 reg32(u32 index) { return board.bus().read32(board.addresses().hw[index]); }
    void set_reg16(u32 index, u16 v) { board.bus().write16(board.addresses().hw[index], v); }
    void set_reg32(u32 index, u32 v) { board.bus().write32(board.addresses().hw[index], v); }
};

// LM_Phapi reset before and after each test; the console cleared.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        LM_Phapi::ResetForTest();
        sim::console::clear();
    }
    void TearDown() override { LM_Phapi::ResetForTest(); }
};

}  // namespace coretest
