// A board with its host object and LM_Phapi back in its state at load, for
// the tests of the module's core classes.
#pragma once

#include "common/test_rig.h"
#include "hw.h"

namespace coretest {

using testrig::expect_raise;
using testrig::raised;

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
class CoreTest : public testrig::ModuleTest {};

}  // namespace coretest
