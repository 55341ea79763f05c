// A board with the FPGA NAND engine model and four sockets, the host object
// handing out the engine's registers, and LM_Phapi registered with the host
// as the handshake leaves it: the set-up every driver test starts from.
#pragma once

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "ProgAPI.h"
#include "hw.h"
#include "sim/board/board.h"
#include "sim/fpga/fpga.h"
#include "sim/host/host.h"
#include "sim/kernel/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace enginetest {

// The host error f raises, if any.
inline std::optional<HostException> raised(const std::function<void()>& f) {
    try {
        f();
    } catch (const HostException& e) {
        return e;
    }
    return std::nullopt;
}

// Expects f to raise code from NANDAPI with message (null: none).
inline void expect_raise(const std::function<void()>& f, u32 code, const char* message) {
    std::optional<HostException> e = raised(f);
    ASSERT_TRUE(e.has_value()) << "no host error raised, expected " << code << " " << (message ? message : "");
    EXPECT_EQ(e->code, code);
    EXPECT_EQ(e->file, "NANDAPI");
    EXPECT_EQ(e->has_message, message != nullptr);
    if (message) {
        EXPECT_EQ(e->message, message);
    }
}

inline bool console_has(const std::string& text) { return sim::console::text().find(text) != std::string::npos; }

struct Rig {
    sim::Board board;
    sim::Fpga fpga;
    sim::Host host;
    NANDHardwareAPI* api = nullptr;

    // Devices in the sockets of `present`, the DUTs of `active` active.
    explicit Rig(sim::FpgaConfig cfg = {}, u8 present = 0xF, u8 active = 0xF)
        : fpga(board.clock(), cfg), host(board) {
        fpga.attach(board);
        for (int i = 0; i < 4; ++i)
            if (present & (1 << i)) fpga.insert(i);
        set_active(active);
        LM_Phapi::ResetForTest();
        sim::console::clear();
        theLM_Phapi.LMRegisterAPI(&host);
    }
    ~Rig() { LM_Phapi::ResetForTest(); }

    void set_active(u8 duts) { fpga.poke(sim::FpgaReg::DutCtrl, u32(duts) << 12); }
    u32 reg(sim::FpgaReg r) const { return fpga.reg(r); }
    sim::NandDevice& dev(int i) { return *fpga.device(i); }

    // The driver, made and initialised the way the algorithm does it.
    NANDHardwareAPI& make(bool dutSpecific = true) {
        api = NANDHardwareAPI::CreateObj();
        EXPECT_EQ(api->Initialize(&host, dutSpecific), 0);
        return *api;
    }
};

}  // namespace enginetest
