// A board with the FPGA NAND engine model and four sockets, the host object
// handing out the engine's registers, and LM_Phapi registered with the host
// as the handshake leaves it: the set-up every driver test starts from.
#pragma once

#include "NANDAPI.h"
#include "common/test_rig.h"
#include "hw.h"

namespace enginetest {

using testrig::console_has;
using testrig::raised;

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

struct Rig : testrig::Programmer {
    NANDHardwareAPI* api = nullptr;

    // Devices in the sockets of `present`, the DUTs of `active` active.
    explicit Rig(sim::FpgaConfig cfg = {}, u8 present = 0xF, u8 active = 0xF) : Programmer({}, cfg, present, active) {
        testrig::reset_module_state();
        theLM_Phapi.LMRegisterAPI(&host);
    }
    ~Rig() { LM_Phapi::ResetForTest(); }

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
