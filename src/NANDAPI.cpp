// The FPGA NAND engine driver. Every register access goes through hw::; the
// order of the accesses is the order the engine expects them in.
//
// Invariants: a DUT mask handed to a caller names active DUTs 0-3 only (the
// state machine's time-out masks are reduced before anyone reports them);
// the register-test pattern lives as long as the module and keeps counting
// from run to run; a counting compare's record never lets its count spill
// into the position bits.
#include "NANDAPI.h"

#include "LM_Phapi.h"
#include "dbg.h"
#include "hw.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

const char* const kFile = "NANDAPI";

// Host hardware indexes.
enum : u32 {
    // HW_DUT_ADDR0 and HW_READ_BACK0 each start a run of four consecutive indexes, one per DUT;
    // Initialize adds 0 to 3 to them.
    HW_DUT_ADDR0 = 0,
    HW_SKT_CTRL = 4,
    HW_MODE_CTRL = 5,
    HW_ADDR_OVERRIDE = 7,
    HW_PIN_CTRL = 8,
    HW_INDEX9 = 9,
    HW_FPGA_VER = 12,
    HW_READ_BACK0 = 13,
    HW_STROBE_TIMING = 21,
    HW_NAND_MODE = 26,
};

// Offsets from the FPGA base.
enum : u32 {
    // OFS_SM_SWITCH_MASK0 is the first of three consecutive words. The two QS offsets lie 0x2400
    // bytes apart, and Initialize checks that this equals half of QS_PAGE_RAM_SIZE.
    OFS_SM_CTRL = 0x80,
    OFS_SM_COUNT = 0x84,
    OFS_SM_START_ADDR = 0x88,
    OFS_SM_COMP_Q = 0x8C,
    OFS_SM_SWITCH_MASK0 = 0x90,
    OFS_SM_STROBE_CFG = 0xA0,
    OFS_SM_BITERR = 0xA4,
    OFS_EXT_PIN = 0xA8,
    OFS_SM_BUSYWAIT = 0xAC,
    OFS_SM_OFFSET = 0xB0,
    OFS_MS_RAM_ADDR = 0x250,
    OFS_BRAM = 0x10000,
    OFS_BRAM2 = 0x12000,
    OFS_BRAM3 = 0x14000,
    OFS_ERR_RAM = 0x16000,
    OFS_QS_BRAM = 0x18000,
    OFS_QS_BRAM3 = 0x1A400,
};

// Fixed addresses of the controller board.
constexpr u32 MS_CTRL_ADDR = 0xFA800218;
// The spacing is uneven, so the addresses are listed rather than computed. Entries 1 and 5 receive
// the byte count of a transfer.
constexpr u32 MS_REG_ADDR[8] = {0xFA800224, 0xFA800228, 0xFA800230, 0xFA800234,
                                0xFA80023C, 0xFA800240, 0xFA800248, 0xFA80024C};
constexpr u32 MS_RAM_ADDR = 0xFA824000;
constexpr u32 TIMER_ADDR = 0xFA20099C;

// Socket control register.
constexpr u32 SKT_WP_ALL = 0x0000000F;
constexpr u32 SKT_DATA_DRIVE = 0x00000040;
// Index-8 register.
constexpr u32 PIN_DRIVE = 0x00000040;
// State-machine control register.
constexpr u32 SM_STATUS = 0x000000FF;
constexpr u32 SM_BUSY = 0x00000001;
// One bit per DUT, DUT 0 at bit 4; TimeoutMask shifts the field down by four to get a DUT mask.
constexpr u32 SM_DUT_TIMEOUT = 0x000000F0;
constexpr u32 SM_START_PROGRAM = 0x00000100;
constexpr u32 SM_START_CRC = 0x00000200;
constexpr u32 SM_START_COMPARE = 0x00000400;
constexpr u32 SM_RESET = 0x00010000;
constexpr u32 SM_DATA_INPUT = 0x00020000;
// SM_COUNT_REG.
constexpr u32 SM_INTERLEAVED_VERIFY = 0x00000020;
// m_SM_START_ADDR_REG.
constexpr u32 SM_SECOND_BUFFER = 0x20000000;
// Bits 16 to 28 hold the second buffer's offset, between the transfer length in bits 0 to 15 and
// the SM_SECOND_BUFFER flag in bit 29.
constexpr u32 SM_SECOND_OFFSET_FIELD = 0x1FFF0000;
// Mass-storage control register.
constexpr u32 MS_BUSY = 0x00000400;
constexpr u32 MS_ERRORS[3] = {0x00000800, 0x00001000, 0x00002000};
constexpr u32 MS_BUFFER = 0x00004000;
constexpr u32 MS_LOAD = 0x00020000;
constexpr u32 MS_WRAP = 0x00800000;
constexpr u32 MS_PAGES_SHIFT = 24;
// Six bits holding the page count less one, so 1 to 64 pages fit; 16 pages are stored as
// 0x0F000000.
constexpr u32 MS_PAGES = 0x3F000000;
// Covers both mux bits, so that a new selection leaves nothing of the old one behind; MS_MUX_RING
// is the upper of the two.
constexpr u32 MS_MUX_CLEAR = 0xC0000000;
constexpr u32 MS_MUX_RING = 0x80000000;
// NAND mode register.
constexpr u16 NAND_DUT_SPECIFIC = 0x0100;
// Mode register (index 5).
constexpr u16 MODE_EXT_PIN_ENABLE = 0x4000;

// The register test's pattern; it keeps its incremented values for the
// life of the module, so each run starts where the last one stopped.
u16 s_RegTestPattern[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA, 0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};

// FPGATest_BRAM repeats these eight words through its buffer, then adds random values to them from
// pass to pass.
constexpr u32 kRamPattern[8] = {0x12345678, 0x00000000, 0xFFFFFFFF, 0x55555555,
                                0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};

template <typename T>
T* At(u32 addr) {
    return hw::At<T>(addr);
}

// These helpers are a bus read followed by a bus write, so other bits keep their values. The pair
// is not atomic: a change made to the register between the two accesses would be overwritten.
void Set32(volatile u32* r, u32 bits) { hw::Write32(r, hw::Read32(r) | bits); }
void Clear32(volatile u32* r, u32 bits) { hw::Write32(r, hw::Read32(r) & ~bits); }
void Put32(volatile u32* r, u32 bits, bool on) { on ? Set32(r, bits) : Clear32(r, bits); }
void Set16(volatile u16* r, u16 bits) { hw::Write16(r, u16(hw::Read16(r) | bits)); }
void Clear16(volatile u16* r, u16 bits) { hw::Write16(r, u16(hw::Read16(r) & ~bits)); }

// The bus address a register pointer holds.
u32 AddrOf(const volatile void* p) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(p)); }

// Called ahead of the uses of theLM_Phapi here, because an object can be set up, or torn down,
// before anyone has initialised that interface.
void EnsurePhapi() {
    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
}

}  // namespace

// Maps pins 0xA0 to 0xBF to bits 0 to 31 and any other pin to 0, which InitPins takes as
// unsupported. Pin 178 (0xB2) gives 1 << 18 = 0x00040000, the same mask that InitPins writes out
// for that pin on accelerated FPGAs.
u32 GetAdxRegValue(PIN_NAME_E pin) { return (pin >= 0xA0 && pin <= 0xBF) ? (1u << (pin - 0xA0)) : 0; }

// ---- object ----

NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    // The object is built by placement new inside an aligned buffer, so it has to be released
    // through DeleteObj, which runs the destructor by hand before returning the buffer. A plain
    // delete would give the memory to the wrong allocator. A failed allocation yields nullptr.
    void* p = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
    return p ? new (p) NANDHardwareAPI() : nullptr;
}

void NANDHardwareAPI::DeleteObj() {
    this->~NANDHardwareAPI();
    LM_Phapi::AlignedBufFree(this);
}

// Touches no hardware: the register pointers stay null until Initialize fills them in. The null
// host pointer is what lets RestoreHWDefaults tell that there is nothing to undo.
NANDHardwareAPI::NANDHardwareAPI()
    : m_SingleSktBase_p(nullptr), m_GangSktBase_p(nullptr), m_CompData_p(nullptr), m_SktCtrlReg_p(nullptr),
      m_DutAddrReg_p{}, m_DutReadBackReg_p{}, m_AddrOverrideReg_p(nullptr), m_NandModeReg_p(nullptr),
      m_StrobeTimingReg_p(nullptr), m_PinCtrlReg_p(nullptr), m_Index9Reg_p(nullptr), m_ModeCtrlReg_p(nullptr),
      m_ExtPinReg_p(nullptr), m_FPGA_BRAM_p(nullptr), m_FPGA_BRAM2_p(nullptr), m_FPGA_BRAM3_p(nullptr),
      m_SM_CTRL_REG(nullptr), SM_COUNT_REG(nullptr), m_SM_START_ADDR_REG(nullptr), SM_COMP_Q_REG(nullptr),
      m_SM_SWITCH_MASK_REG{}, m_SM_STROBE_CFG_REG(nullptr), m_SM_BITERR_REG(nullptr), m_FPGA_ERR_RAM_p(nullptr),
      m_SM_BUSYWAIT_REG(nullptr), m_MS_CTRL_REG(nullptr), m_MS_REG{}, m_MS_RAM_ADDR_REG(nullptr),
      m_SM_OFFSET_REG(nullptr), m_MS_RAM_p(nullptr), m_Timer_p(nullptr), m_HalfPageOffset(0), m_CompMask(0),
      m_SwitchMask1(0), m_SwitchMask2(0), m_ALEMask(0), m_CLEMask(0), m_SecondBufOffset(0), m_host_p(nullptr),
      m_pinWP(PIN_NAME_E(0)), m_pinWE(PIN_NAME_E(0)), m_pinOE(PIN_NAME_E(0)), m_pinALE(PIN_NAME_E(0)),
      m_pinCLE(PIN_NAME_E(0)), m_FPGAVersion(12), m_FPGARevision(0), m_QSRevision(0), m_DataWidth(8),
      m_bDutSpecificAdapter(false), m_bSpeedUp(false), m_ErrBitsPerSector(0), m_SectorStructure(0) {}

// Restoring the hardware ends in register checks that can raise an error. Destructors are noexcept
// by default, and an exception leaving one would then end the program, so the specification is
// relaxed here.
NANDHardwareAPI::~NANDHardwareAPI() noexcept(false) { RestoreHWDefaults(); }

void NANDHardwareAPI::ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) {
    // The host gets the error first; ExcErrorMsg follows when there is no host or when the host's
    // handler returns.
    if (m_host_p) m_host_p->ExceptionThrow(code, line, file, msg);
    ExcErrorMsg(code, line, file, msg);
}

// Takes the line from the caller so that the report points at the failed check and not at this
// helper. Text beyond 159 characters is cut off by vsnprintf.
void NANDHardwareAPI::Raise(u32 code, u16 line, const char* format, ...) {
    char msg[160];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    ExcErrorMsg(code, line, kFile, msg);
}

// ---- discovery ----

int NANDHardwareAPI::Initialize(FlashProgAPI* host, bool dutSpecificAdapter) {
    // Both values are stored before the null test, so a null host leaves m_host_p null, returns 1
    // and makes the later RestoreHWDefaults a no-op. The pointers below must be in place before
    // the version is examined, because the version cases replace some of them and the register
    // tests use them.
    m_bDutSpecificAdapter = dutSpecificAdapter;
    m_host_p = host;
    if (!host) return 1;

    m_SingleSktBase_p = host->SingleSktBaseAddrGet();
    m_GangSktBase_p = host->GangSktBaseAddrGet();
    m_CompData_p = host->CompareDataAddrGet();
    m_SktCtrlReg_p = static_cast<volatile u32*>(host->HWAddrGet(HW_SKT_CTRL));
    for (u32 i = 0; i < 4; ++i) m_DutAddrReg_p[i] = static_cast<volatile u16*>(host->HWAddrGet(HW_DUT_ADDR0 + i));
    for (u32 i = 0; i < 4; ++i) m_DutReadBackReg_p[i] = static_cast<volatile u16*>(host->HWAddrGet(HW_READ_BACK0 + i));
    m_AddrOverrideReg_p = static_cast<volatile u16*>(host->HWAddrGet(HW_ADDR_OVERRIDE));
    m_NandModeReg_p = static_cast<volatile u16*>(host->HWAddrGet(HW_NAND_MODE));
    m_StrobeTimingReg_p = static_cast<volatile u16*>(host->HWAddrGet(HW_STROBE_TIMING));
    m_PinCtrlReg_p = static_cast<volatile u32*>(host->HWAddrGet(HW_PIN_CTRL));
    m_Index9Reg_p = static_cast<volatile u16*>(host->HWAddrGet(HW_INDEX9));
    m_ModeCtrlReg_p = static_cast<volatile u16*>(host->HWAddrGet(HW_MODE_CTRL));

    // The standard layout, from the 64 KB page of the socket control register.
    const u32 base = AddrOf(m_SktCtrlReg_p) & 0xFFFF0000u;
    m_ExtPinReg_p = At<volatile u32>(base + OFS_EXT_PIN);
    m_FPGA_BRAM_p = At<volatile u32>(base + OFS_BRAM);
    m_FPGA_BRAM2_p = At<volatile u32>(base + OFS_BRAM2);
    m_FPGA_BRAM3_p = At<volatile u32>(base + OFS_BRAM3);
    m_SM_CTRL_REG = At<volatile u32>(base + OFS_SM_CTRL);
    SM_COUNT_REG = At<volatile u32>(base + OFS_SM_COUNT);
    m_SM_START_ADDR_REG = At<volatile u32>(base + OFS_SM_START_ADDR);
    SM_COMP_Q_REG = At<volatile u32>(base + OFS_SM_COMP_Q);
    for (u32 i = 0; i < 3; ++i) m_SM_SWITCH_MASK_REG[i] = At<volatile u32>(base + OFS_SM_SWITCH_MASK0 + 4 * i);
    m_SM_STROBE_CFG_REG = At<volatile u32>(base + OFS_SM_STROBE_CFG);
    m_SM_BITERR_REG = At<volatile u32>(base + OFS_SM_BITERR);
    // Stays null unless the version cases below find an FPGA with error RAM. Null is how the rest
    // of the class knows that errors cannot be located by sector.
    m_FPGA_ERR_RAM_p = nullptr;
    m_SM_BUSYWAIT_REG = At<volatile u32>(base + OFS_SM_BUSYWAIT);
    m_MS_CTRL_REG = At<volatile u32>(MS_CTRL_ADDR);
    for (u32 i = 0; i < 8; ++i) m_MS_REG[i] = At<volatile u32>(MS_REG_ADDR[i]);
    m_MS_RAM_ADDR_REG = At<volatile u32>(base + OFS_MS_RAM_ADDR);
    m_SM_OFFSET_REG = At<volatile u32>(base + OFS_SM_OFFSET);
    m_MS_RAM_p = At<volatile u32>(MS_RAM_ADDR);
    m_Timer_p = At<volatile u16>(TIMER_ADDR);

    // The low 16 bits are the version and the top byte is the revision: 0x0500F110 reads as
    // version 0xF110, revision 5. Bits 16 to 23 are dropped.
    const u32 version = hw::Read32(static_cast<volatile u32*>(host->HWAddrGet(HW_FPGA_VER)));
    m_FPGAVersion = u16(version);
    m_FPGARevision = u8(version >> 24);
    m_QSRevision = 0;
    m_bSpeedUp = false;
    char line[128];
    std::snprintf(line, sizeof line, "FPGA version (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);
    dbgprintf("%s", line);
    host->EvtLogPost(line);

    // Both values are passed to every format. Formats with a single conversion ignore the second
    // one, which printf-style functions allow.
    auto post = [&](const char* format, unsigned v, int rev) {
        std::snprintf(line, sizeof line, format, v, rev);
        host->EvtLogPost(line);
    };
    auto obsolete = [&](u8 revision) {
        std::snprintf(line, sizeof line, "obsolete FPGA revision 0x%X", revision);
        dbgprintf("%s", line);
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, line);
    };
    if (m_FPGAVersion < 8) {
        post("I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n", m_FPGAVersion, 0);
        ExcErrorMsg(ERR_ALG_SETUP, __LINE__, kFile, "wrong FPGA version");
    } else if (m_FPGAVersion <= 0x0FFF) {
        post("Using standard FPGA (0x%X)\n", m_FPGAVersion, 0);
    } else {
        // A version above 0x0FFF that is not listed keeps the standard layout and leaves
        // m_bSpeedUp false, so its state machine is neither tested here nor reset by
        // RestoreHWDefaults.
        switch (m_FPGAVersion) {
        case 0xF019: post("Using Nandx16 TSOP FPGA (0x%X)\n", m_FPGAVersion, 0); break;
        case 0xF110:
        case 0xF111:
        case 0xF116:
            post("Using Nand accelerated FPGA (0x%X; revision %d)\n", m_FPGAVersion, m_FPGARevision);
            m_bSpeedUp = true;
            // 0xF116 is accepted at any revision and brings the error RAM; 0xF110 and 0xF111 need
            // revision 3 or higher.
            if (m_FPGAVersion == 0xF116)
                m_FPGA_ERR_RAM_p = At<volatile u32>(base + OFS_ERR_RAM);
            else if (m_FPGARevision < 3)
                obsolete(m_FPGARevision);
            break;
        case 0xF112:
        case 0xF117:
            // The revision byte of a QS FPGA is its QS revision.
            m_QSRevision = m_FPGARevision;
            // Cleared so that tests such as m_FPGARevision >= 4 do not mistake a QS revision for a
            // standard one. Code that needs the QS case asks for it separately, as CopyData2BRAM
            // does.
            m_FPGARevision = 0;
            post("Using Nand-QS FPGA (0x%X; revision %d)\n", m_FPGAVersion, m_QSRevision);
            m_bSpeedUp = true;
            if (m_FPGAVersion == 0xF112 && m_QSRevision < 2) obsolete(m_QSRevision);
            // On these FPGAs the third RAM pointer is the second half of one continuous page RAM.
            // FPGATest_BRAM therefore tests the whole range through m_FPGA_BRAM_p and skips the
            // separate third RAM.
            m_FPGA_BRAM_p = At<volatile u32>(base + OFS_QS_BRAM);
            m_FPGA_BRAM3_p = At<volatile u32>(base + OFS_QS_BRAM3);
            if (AddrOf(m_FPGA_BRAM3_p) - AddrOf(m_FPGA_BRAM_p) != QS_PAGE_RAM_SIZE / 2)
                ExcErrorMsg(ERR_ASSERT, __LINE__, kFile,
                            "assert failed: (DWORD)m_FPGA_BRAM3_p - (DWORD)m_FPGA_BRAM_p == QS_PAGE_RAM_SIZE/2");
            if (m_FPGAVersion == 0xF117) m_FPGA_ERR_RAM_p = At<volatile u32>(base + OFS_ERR_RAM);
            break;
        default: break;
        }
    }

    EnsurePhapi();
    theLM_Phapi.SetFPGAAccessWS(-1);

    // Runs after the version cases because the tests use the final RAM pointers and revisions.
    if (m_bSpeedUp) FPGARegisterTest();

    // Starts at 0 so that a lookup which leaves the variable untouched means no bit errors are
    // allowed and sector checking is off.
    u32 value = 0;
    host->SFValueGet("Error bits allowed per sector", &value);
    m_ErrBitsPerSector = u8(value);
    if (m_ErrBitsPerSector && !m_FPGA_ERR_RAM_p) {
        // Set to 0 before the error is raised, so sector checking is already disabled if execution
        // continues or the object is used afterwards.
        m_ErrBitsPerSector = 0;
        ExcErrorMsg(ERR_ALG_SETUP, __LINE__, kFile,
                    "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
    }
    if (m_ErrBitsPerSector)
        dbgprintf("ErrBitsAllowedPerSector = #%d \n", m_ErrBitsPerSector);
    else
        dbgprintf("Error Bits Checking for Sector Disabled\n");

    // Cleared again so that the error allowance read above cannot be taken for a sector structure
    // when the second lookup supplies nothing.
    value = 0;
    host->SFValueGet("sector structure for error bits", &value);
    m_SectorStructure = u8(value);
    if (m_ErrBitsPerSector) {
        if (m_SectorStructure == 0)
            dbgprintf("Sector Structre for Error Bits: 528B (continuous from main area to spare area)\n");
        else if (m_SectorStructure == 1)
            dbgprintf("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n");
    }
    return 0;
}

void NANDHardwareAPI::FPGARegisterTest() {
    dbgprintf("FPGARegisterTest\n");
    // The position in this table gives the reported code: m_CompData_p is 1 and m_Index9Reg_p is
    // 7.
    volatile u16* const regs[7] = {m_CompData_p,      m_DutAddrReg_p[0], m_DutAddrReg_p[1], m_DutAddrReg_p[2],
                                   m_DutAddrReg_p[3], m_AddrOverrideReg_p, m_Index9Reg_p};
    u16 saved[7];
    for (int k = 0; k < 7; ++k) saved[k] = hw::Read16(regs[k]);

    int code = 0;
    for (int pass = 0; pass < 1000; ++pass) {
        for (int w = 0; w < 4; ++w) {
            // All seven registers are written before any is read back, so a write that lands in a
            // neighbouring register shows up as a mismatch. The window slides with w: register k
            // gets pattern entries k to k + 3 in turn, and the highest index used is 3 + 6 = 9.
            for (int k = 0; k < 7; ++k) hw::Write16(regs[k], s_RegTestPattern[w + k]);
            for (int k = 0; k < 7; ++k) {
                const u16 diff = u16(hw::Read16(regs[k]) ^ s_RegTestPattern[w + k]);
                // Only the low 8 bits of the index-9 register are storage.
                if (k == 6 ? (diff & 0xFF) != 0 : diff != 0) code = k + 1;
            }
        }
        // Unsigned 16-bit values wrap from 0xFFFF to 0, so the counting can go on without limit.
        for (u16& e : s_RegTestPattern) ++e;
    }

    // The saved values go back before the error is raised, so a failed test still leaves the
    // registers as it found them. The code names the last register that differed, because the
    // loops do not stop at a failure.
    for (int k = 0; k < 7; ++k) hw::Write16(regs[k], saved[k]);
    if (code) Raise(ERR_ASSERT, __LINE__, "FPGARegisterTest failed - code %d", code);
    FPGATest_BRAM();
}

void NANDHardwareAPI::FPGATest_BRAM() {
    dbgprintf("FPGATest_BRAM\n");
    // A nonzero QS revision selects the single large page RAM. Otherwise there are 2048 page
    // words, 16 address words and, from revision 4, a third RAM of 2048 words. The pattern buffer
    // then has 4096 words: the first half for the page RAM and the second for the third RAM.
    const bool qs = m_QSRevision != 0;
    const u32 patternWords = qs ? QS_PAGE_RAM_SIZE / 4 : 4096;
    const u32 pageWords = qs ? QS_PAGE_RAM_SIZE / 4 : 2048;
    const u32 addrWords = qs ? 0 : 16;
    const u32 thirdWords = (!qs && m_FPGARevision >= 4) ? 2048 : 0;

    u32* pattern = static_cast<u32*>(m_host_p->MemAlloc(patternWords * 4));
    if (!pattern) Raise(ERR_ALG_SETUP, __LINE__, "FPGATest_BRAM: no memory for %u bytes", patternWords * 4);
    for (u32 j = 0; j < patternWords; ++j) pattern[j] = kRamPattern[j % 8];

    // First differing word of a RAM against its expected contents.
    auto differs = [](volatile u32* ram, u32 words, auto expected) {
        // With a length of 0 the loop does not run and the result is false, which is how RAMs that
        // are absent on this FPGA are passed over.
        for (u32 j = 0; j < words; ++j)
            if (hw::Read32(ram + j) != expected(j)) return true;
        return false;
    };

    int code = 0;
    for (u32 i = 0; i < 1000 && !code; ++i) {
        // The contents depend on the word index, which exposes address line faults. The third RAM
        // uses a different factor so that two RAMs answering at the same address are noticed: with
        // i = 1, word 5 should hold 5 in the page RAM and 10 in the third.
        for (u32 j = 0; j < pageWords; ++j) hw::Write32(m_FPGA_BRAM_p + j, j * i);
        for (u32 j = 0; j < thirdWords; ++j) hw::Write32(m_FPGA_BRAM3_p + j, j * (i + 1));
        if (differs(m_FPGA_BRAM_p, pageWords, [i](u32 j) { return j * i; }))
            code = qs ? 2 : 1;
        else if (differs(m_FPGA_BRAM3_p, thirdWords, [i](u32 j) { return j * (i + 1); }))
            code = 2;
    }

    // The second stage repeats the check with block copies and data patterns instead of single
    // index-based writes. It is skipped once the first stage has set a code.
    for (u32 pass = 0; pass < 100 && !code; ++pass) {
        hw::CopyToBus32(m_FPGA_BRAM_p, pattern, pageWords);
        hw::CopyToBus32(m_FPGA_BRAM2_p, pattern, addrWords);
        hw::CopyToBus32(m_FPGA_BRAM3_p, pattern + 2048, thirdWords);
        if (differs(m_FPGA_BRAM_p, pageWords, [pattern](u32 j) { return pattern[j]; }))
            code = qs ? 3 : 50;
        else if (differs(m_FPGA_BRAM2_p, addrWords, [pattern](u32 j) { return pattern[j]; }))
            code = 51;
        else if (differs(m_FPGA_BRAM3_p, thirdWords, [pattern](u32 j) { return pattern[2048 + j]; }))
            code = 52;
        // 4096 words fit both buffer sizes: the whole buffer on a standard FPGA, and all but its
        // tail on a QS one. The tail keeps the fixed pattern.
        for (u32 j = 0; j < 4096; ++j) pattern[j] += u32(std::rand());
    }

    // The RAMs are cleared and the buffer is freed before the code is reported, because raising
    // the error may leave this function.
    for (u32 j = 0; j < pageWords; ++j) hw::Write32(m_FPGA_BRAM_p + j, 0);
    for (u32 j = 0; j < addrWords; ++j) hw::Write32(m_FPGA_BRAM2_p + j, 0);
    for (u32 j = 0; j < thirdWords; ++j) hw::Write32(m_FPGA_BRAM3_p + j, 0);
    m_host_p->MemFree(pattern);
    if (code) Raise(ERR_ASSERT, __LINE__, "Reset to solve: BRAM failed - code %d", code);
}

// ---- page state machine set-up ----

void NANDHardwareAPI::SM_InitNandParameters(const NAND_API_PARMS* parms) {
    // Packs the settings into the count word: address bytes in bits 0 to 2, the two-byte read flag
    // in bit 4, the bus width in bits 8 to 10 and wait states in bits 12 to 14. Five address
    // bytes, a two-byte read, 8 bits and 2 wait states give 0x2315. The masks stop a large value
    // from reaching the next field.
    m_CompMask = 0;
    u32 count = (parms->NumAddrBytes & 0x7) | (parms->TwoByteReadCmd ? 0x10 : 0);
    m_DataWidth = u8(parms->DataWidth);
    if (parms->DataWidth == 8) {
        m_CompMask = 0xFF;
        m_SecondBufOffset = m_FPGARevision >= 4 ? 0x4000 : 0x1000;
        m_HalfPageOffset = 0x2400;
        count |= 0x300;
    } else if (parms->DataWidth == 16) {
        m_CompMask = 0xFFFF;
        m_SecondBufOffset = m_FPGARevision >= 4 ? 0x1000 : 0x800;
        // Offsets count bus units, so the 16-bit values are in words: 0x1200 words are the 0x2400
        // bytes of the 8-bit case. Below revision 4, 0x800 words are likewise the 4096 bytes at
        // which CopyData2BRAM places the second buffer.
        m_HalfPageOffset = 0x1200;
        count |= 0x400;
    } else {
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "unsupported data width");
    }
    count |= (parms->WaitStates << 12) & 0x7000;

    // A write to the page RAM between each write and its read-back turns the bus over.
    hw::Write32(SM_COUNT_REG, count);
    hw::Write32(m_FPGA_BRAM_p, 0);
    if (hw::Read32(SM_COUNT_REG) != count) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "SM_COUNT_REG verify fail");
    const u32 pageSize = parms->PageSize & 0xFFFF;
    hw::Write32(m_SM_START_ADDR_REG, pageSize);
    hw::Write32(m_FPGA_BRAM_p, 0);
    if (hw::Read32(m_SM_START_ADDR_REG) != pageSize)
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "m_SM_START_ADDR_REG verify fail");

    const u32 start = hw::Read32(m_SM_START_ADDR_REG), cnt = hw::Read32(SM_COUNT_REG);
    dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n", int(start & 0xFFFF),
              int(cnt & 0x7), int((cnt >> 4) & 1), int((cnt >> 12) & 0x7));

    const bool busyWait = m_bSpeedUp && (((m_FPGAVersion == 0xF110 || m_FPGAVersion == 0xF111) && m_FPGARevision >= 6) ||
                                         m_FPGAVersion == 0xF116);
    if (busyWait) {
        // A clock of 48 MHz gives 48 ticks per microsecond, so a delay of 10 is written as 480.
        // FPGAs without this register get a warning in the log when a delay was asked for.
        hw::Write32(m_SM_BUSYWAIT_REG, parms->BusyPollDelay * 48);
        dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", int(hw::Read32(m_SM_BUSYWAIT_REG)));
    } else if (parms->BusyPollDelay) {
        dbgprintf("*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
                  int(parms->BusyPollDelay));
    }
}

void NANDHardwareAPI::SetFPGADefaults() {
    hw::Write32(SM_COUNT_REG, 0);
    hw::Write32(m_SM_START_ADDR_REG, 0);
    for (volatile u32* r : m_SM_SWITCH_MASK_REG) hw::Write32(r, 0);
    hw::Write32(m_SM_START_ADDR_REG, 0);
    hw::Write32(m_SM_STROBE_CFG_REG, 0);
    SM_Clear();
    // ExtPinEnable raises an error on hardware without these pins, even when asked to switch them
    // off, so support is tested first.
    if (IsDUTSpecificCESupported()) ExtPinEnable(false);
    // The read-back waits until all writes and the state-machine reset are done, so it also
    // catches a register disturbed by a later step.
    volatile u32* const check[] = {SM_COUNT_REG,          m_SM_START_ADDR_REG, m_SM_SWITCH_MASK_REG[0],
                                   m_SM_SWITCH_MASK_REG[2], m_SM_SWITCH_MASK_REG[1], m_SM_STROBE_CFG_REG,
                                   m_SM_START_ADDR_REG};
    for (volatile u32* r : check)
        if (hw::Read32(r) != 0) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "SetFPGADefaults: Register reset fail");
}

void NANDHardwareAPI::RestoreHWDefaults() {
    // An object that never met the hardware has nothing to hand back.
    if (!m_host_p) return;
    EnsurePhapi();
    theLM_Phapi.SetNandLegacyMode(false);
    EnsurePhapi();
    theLM_Phapi.SetFPGAAccessWS(-1);
    m_host_p->HWRestoreSet(0);
    // Takes back the mode bit that InitPins sets for a DUT-specific adapter.
    Clear16(m_NandModeReg_p, NAND_DUT_SPECIFIC);
    // The switch masks and the state machine are reset just for FPGAs that Initialize recognised
    // as accelerated.
    if (m_bSpeedUp) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}

// ---- pins ----

void NANDHardwareAPI::InitPins(PIN_NAME_E wp, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle) {
    m_pinWP = wp;
    m_pinWE = we;
    m_pinOE = oe;
    m_pinALE = ale;
    m_pinCLE = cle;
    // The pin cases below OR their bits into these masks and into the strobe register, so all
    // three start from zero; otherwise a second call would keep the bits of the previous pins. The
    // masks reach the hardware later, through SM_SetSwitchMask.
    m_SwitchMask1 = 0;
    m_SwitchMask2 = 0;
    hw::Write32(m_SM_STROBE_CFG_REG, 0);
    m_host_p->PinSetupBegin(16);

    if (m_bDutSpecificAdapter) {
        EnsurePhapi();
        theLM_Phapi.SetNandLegacyMode(true);
        Set32(m_PinCtrlReg_p, 0x0F);
        Set32(m_PinCtrlReg_p, 0x30);
        Clear32(m_PinCtrlReg_p, 0xC0);
        Clear16(m_Index9Reg_p, 0x03);
        m_CLEMask = 0x10;
        m_ALEMask = 0x20;
        Set16(m_NandModeReg_p, NAND_DUT_SPECIFIC);
        // The adapter has fixed wiring: CLE and ALE are bits 4 and 5 of the socket control
        // register, and the switch mask covers both. This is why the check below accepts just the
        // default pin names.
        m_SwitchMask1 = 0xF0;
        m_SwitchMask2 = 0;
        if (we != PIN_NAME_WE || oe != PIN_NAME_OE || ale != PIN_NAME_ALE || cle != PIN_NAME_CLE)
            ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, nullptr);
    } else {
        switch (u32(oe)) {
        case 5:
        case 9: m_SwitchMask2 |= 0x1; break;
        case 187:
            // Replaces the low 12 bits of the timing register. The WE case below replaces the low
            // 10, which lie inside that range, so OE has to come first or it would erase the WE
            // setting. With pins 187 and 186 the 12 bits end as 0x800 | 0x100 = 0x900.
            hw::Write16(m_StrobeTimingReg_p, u16((hw::Read16(m_StrobeTimingReg_p) & 0xF000) | 0x0800));
            m_SwitchMask1 |= 0x08000000;
            Set32(m_SM_STROBE_CFG_REG, 0x00400000);
            break;
        default: ExcErrorMsg(ERR_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for OE pin");
        }
        switch (u32(we)) {
        case 6:
        case 10: m_SwitchMask2 |= 0x2; break;
        case 186:
            hw::Write16(m_StrobeTimingReg_p, u16((hw::Read16(m_StrobeTimingReg_p) & 0xFC00) | 0x0100));
            // The mask follows the GetAdxRegValue numbering: pin 186 is 0xBA, hence bit 26.
            m_SwitchMask1 |= 0x04000000;
            break;
        default: ExcErrorMsg(ERR_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for WE pin");
        }
        // Without acceleration any pin from 0xA0 to 0xBF can serve as ALE or CLE. With it, just
        // the listed pins are accepted, and their masks also go into m_SwitchMask1.
        if (!m_bSpeedUp) {
            m_ALEMask = GetAdxRegValue(ale);
            m_CLEMask = GetAdxRegValue(cle);
            if (!m_ALEMask) ExcErrorMsg(ERR_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for ALE pin");
            if (!m_CLEMask) ExcErrorMsg(ERR_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for CLE pin");
        } else {
            switch (u32(ale)) {
            case 178: m_ALEMask = 0x00040000; break;
            case 188:
                m_ALEMask = 0x10000000;
                Set32(m_SM_STROBE_CFG_REG, 0x02000000);
                break;
            case 190:
                m_ALEMask = 0x40000000;
                Set32(m_SM_STROBE_CFG_REG, 0x20000000);
                break;
            default: ExcErrorMsg(ERR_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for ALE pin");
            }
            m_SwitchMask1 |= m_ALEMask;
            switch (u32(cle)) {
            case 177: m_CLEMask = 0x00020000; break;
            case 189:
                m_CLEMask = 0x20000000;
                Set32(m_SM_STROBE_CFG_REG, 0x0C000000);
                break;
            default: ExcErrorMsg(ERR_NOT_SUPPORTED, __LINE__, kFile, "unsupported setting for CLE pin");
            }
            m_SwitchMask1 |= m_CLEMask;
        }
        // Puts the lines at their idle levels: ALE and CLE are active high, while WP, WE and OE
        // are active low.
        m_host_p->PinModeSet(ale, 1, PIN_LOW);
        m_host_p->PinModeSet(cle, 1, PIN_LOW);
        m_host_p->PinModeSet(wp, 1, PIN_HIGH);
        m_host_p->PinModeSet(we, 4, PIN_HIGH);
        m_host_p->PinModeSet(oe, 4, PIN_HIGH);
    }
    // Has to follow the pin selection, because SetCLE and SetALE act through the masks chosen
    // above.
    SetCLE(false);
    SetALE(false);
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    if (m_bDutSpecificAdapter && pin == PIN_NAME_WP) {
        // Low acts on the active DUTs alone, while high releases all four. With active mask 0x5,
        // write protect goes low for DUTs 0 and 2, and DUTs 1 and 3 keep their level.
        if (level == PIN_LOW)
            Clear32(m_SktCtrlReg_p, ActiveDUTMaskGet() & SKT_WP_ALL);
        else if (level == PIN_HIGH)
            Set32(m_SktCtrlReg_p, SKT_WP_ALL);
        else
            ExcErrorMsg(ERR_ALG_SETUP, __LINE__, kFile, nullptr);
        return;
    }
    m_host_p->PinSet(pin, level, 0, 0);
}

void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 dutMask) {
    if (!IsDUTSpecificCESupported())
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: IsDUTSpecificCESupported()==true");
    u32 shift;
    switch (u32(pin)) {
    case 0xE1: shift = 0; break;
    case 0xE2: shift = 4; break;
    case 0xE3: shift = 8; break;
    case 0xE4: shift = 12; break;
    case 4:
    case 8: shift = 16; break;
    case 26: shift = 20; break;
    default: ExcErrorMsg(ERR_BAD_ARGUMENT, __LINE__, kFile, nullptr);
    }
    // One bit per DUT: a wider mask would reach the neighbouring group.
    const u32 bits = u32(dutMask & 0x0F) << shift;
    // The pin chooses a group of four bits and the mask chooses DUTs inside it: pin 0xE2 with mask
    // 0x3 changes bits 0x30. The read-modify-write leaves the other groups as they are.
    if (level == PIN_HIGH)
        Set32(m_ExtPinReg_p, bits);
    else if (level == PIN_LOW)
        Clear32(m_ExtPinReg_p, bits);
    else
        ExcErrorMsg(ERR_BAD_ARGUMENT, __LINE__, kFile, nullptr);
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported())
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: IsDUTSpecificCESupported()==true");
    if (!on) {
        Clear16(m_ModeCtrlReg_p, MODE_EXT_PIN_ENABLE);
        return;
    }
    // Each selected group drives its four DUT lines.
    static constexpr struct {
        u16 modeBit;
        u32 group;
    } kGroups[] = {{1u << 3, 0x0000000F}, {1u << 4, 0x000000F0}, {1u << 5, 0x00000F00},
                   {1u << 6, 0x0000F000}, {1u << 2, 0x000F0000}, {1u << 15, 0x00F00000}};
    // The mode bits tell which groups are in use, and their lines start high: mode bits 2 and 3
    // together give 0x000F000F. The levels are written before the enable bit so that the pins do
    // not come up with old contents of the register.
    const u16 mode = hw::Read16(m_ModeCtrlReg_p);
    u32 pins = 0;
    for (const auto& g : kGroups)
        if (mode & g.modeBit) pins |= g.group;
    hw::Write32(m_ExtPinReg_p, pins);
    Set16(m_ModeCtrlReg_p, MODE_EXT_PIN_ENABLE);
}

// ---- cycles ----

void NANDHardwareAPI::SetCLE(bool on) { Put32(m_SktCtrlReg_p, m_CLEMask, on); }
void NANDHardwareAPI::SetALE(bool on) { Put32(m_SktCtrlReg_p, m_ALEMask, on); }

// A NAND device takes a byte written while CLE is high as a command, and one written while ALE is
// high as an address. The latch line must drop again afterwards, or the next data write would be
// taken the same way.
void NANDHardwareAPI::CmdWrite(u8 cmd) {
    SetCLE(true);
    hw::Write16(m_GangSktBase_p, cmd);
    SetCLE(false);
}

void NANDHardwareAPI::AddrWrite(u8 addr) {
    SetALE(true);
    hw::Write16(m_GangSktBase_p, addr);
    SetALE(false);
}

void NANDHardwareAPI::AddrWriteSet(const u16 addr[4]) {
    // Gives each DUT its own address within one address cycle. The values wait in the per-DUT
    // registers while the override is set to all ones, and the single gang write with ALE high
    // supplies the cycle; its 0 is not the address. The override is then restored and the
    // registers cleared, so later cycles are unaffected.
    for (int i = 0; i < 4; ++i) hw::Write16(m_DutAddrReg_p[i], addr[i]);
    const u16 saved = hw::Read16(m_AddrOverrideReg_p);
    hw::Write16(m_AddrOverrideReg_p, 0xFFFF);
    SetALE(true);
    hw::Write16(m_GangSktBase_p, 0);
    SetALE(false);
    hw::Write16(m_AddrOverrideReg_p, saved);
    for (int i = 0; i < 4; ++i) hw::Write16(m_DutAddrReg_p[i], 0);
}

void NANDHardwareAPI::SetDataPins(u16 value, bool drive) {
    if (!m_bDutSpecificAdapter) return;
    Set32(m_SktCtrlReg_p, SKT_DATA_DRIVE);
    Set32(m_PinCtrlReg_p, PIN_DRIVE);
    if (drive)
        hw::Write16(m_GangSktBase_p, value);
    else
        (void)hw::Read16(m_GangSktBase_p);
    Clear32(m_PinCtrlReg_p, PIN_DRIVE);
}

// The target fetches aligned buffers 32 bits at a time, most significant byte
// first; on its big-endian bus that is the buffer order, which is what the
// port sees here for any buffer.
void NANDHardwareAPI::DataWriteBuff8(const u8* buf, u32 len) {
    for (u32 i = 0; i < len; ++i) hw::Write16(m_GangSktBase_p, buf[i]);
}

void NANDHardwareAPI::DataWriteBuff16(const u16* buf, u32 count) {
    for (u32 i = 0; i < count; ++i) hw::Write16(m_GangSktBase_p, buf[i]);
}

// Writing the expected value first makes the following gang read return mismatch flags, one bit
// per DUT, instead of data. The flags are ORed together, so a DUT that failed once stays failed,
// and the whole buffer is read even after all have failed.
u16 NANDHardwareAPI::DataCompareBuff8(const u8* buf, u32 len) {
    u16 failed = 0;
    for (u32 i = 0; i < len; ++i) {
        hw::Write16(m_CompData_p, buf[i]);
        failed |= hw::Read16(m_GangSktBase_p);
    }
    return failed;
}

u16 NANDHardwareAPI::DataCompareBuff16(const u16* buf, u32 count) {
    u16 failed = 0;
    for (u32 i = 0; i < count; ++i) {
        hw::Write16(m_CompData_p, buf[i]);
        failed |= hw::Read16(m_GangSktBase_p);
    }
    return failed;
}

template <typename T>
u16 NANDHardwareAPI::CountingCompare(const T* buf, u32 count, u32 allowed, u32* first) {
    // Drops the upper byte of the 16-bit read-back register in a byte-wide compare, since it would
    // otherwise be counted as errors.
    constexpr u32 kBits = sizeof(T) == 1 ? 0xFFu : 0xFFFFu;
    // A record keeps the position in bits 0-23 and the count in bits 24-31.
    auto record = [](u32 position, u32 bits) { return (position & 0x00FFFFFFu) | (std::min(bits, 255u) << 24); };
    u32 bitErrors[4] = {0, 0, 0, 0};
    // A set bit means that the DUT has gone past the allowed number of bit errors, so the returned
    // mask names the failed DUTs.
    u16 passed = 0;
    for (u32 j = 0; j < count; ++j) {
        hw::Write16(m_CompData_p, buf[j]);
        const u16 differs = hw::Read16(m_GangSktBase_p);
        for (int i = 0; i < 4; ++i) {
            const u16 bit = u16(1u << i);
            // The read-back registers are read just for DUTs that differ here and are still within
            // the limit. A DUT over the limit is left alone, so its record keeps the position
            // where the limit was crossed.
            if (!(differs & bit) || (passed & bit)) continue;
            bitErrors[i] += u32(std::popcount((u32(buf[j]) ^ hw::Read16(m_DutReadBackReg_p[i])) & kBits));
            // With 2 errors allowed and 3 wrong bits at position 10, the count 3 exceeds the limit
            // and the record becomes 0x0300000A. A DUT without errors over 2048 bytes ends with
            // 0x00000800, the position being the full length.
            if (bitErrors[i] > allowed) {
                passed |= bit;
                if (first) first[i] = record(j, bitErrors[i]);
            }
        }
    }
    // Every record ends holding its DUT's count, so callers never read one unwritten.
    if (first)
        for (int i = 0; i < 4; ++i)
            if (!(passed & (1u << i))) first[i] = record(count, bitErrors[i]);
    return passed;
}

u16 NANDHardwareAPI::DataCompareBuff8(const u8* buf, u32 len, u32 allowed, u32* first) {
    return CountingCompare(buf, len, allowed, first);
}

// Positions in the records count 16-bit words here, not bytes. A null first gives just the mask.
u16 NANDHardwareAPI::DataCompareBuff16(const u16* buf, u32 count, u32 allowed, u32* first) {
    return CountingCompare(buf, count, allowed, first);
}

// ---- page state machine ----

void NANDHardwareAPI::SM_SetNandAddr(const u32 addr[5], bool second) {
    // The two address sets start 8 words apart and use five words each, which fits the 16 words
    // that FPGATest_BRAM tests in this RAM.
    volatile u32* dst = m_FPGA_BRAM2_p + (second ? 8 : 0);
    for (int k = 0; k < 5; ++k) hw::Write32(dst + k, addr[k]);
}

// SM_InitNandParameters rewrites the whole count register without this bit, so the verify mode has
// to be chosen after it.
void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) { Put32(SM_COUNT_REG, SM_INTERLEAVED_VERIFY, on); }

void NANDHardwareAPI::SM_SetSwitchMask(int mux, int input) {
    // Writes masks collected earlier: the compare mask comes from SM_InitNandParameters and the
    // other two from InitPins, so both must have run before this.
    hw::Write32(m_SM_SWITCH_MASK_REG[0], m_CompMask);
    hw::Write32(m_SM_SWITCH_MASK_REG[1], m_SwitchMask1);
    hw::Write32(m_SM_SWITCH_MASK_REG[2], m_SwitchMask2);
    QS_DataInputSel(input);
    QS_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    for (volatile u32* r : m_SM_SWITCH_MASK_REG) hw::Write32(r, 0);
    QS_DataInputSel(0);
    QS_SetBRAM_Mux(0);
}

volatile u32* NANDHardwareAPI::CopyData2BRAM(const void* src, bool second, u32 bytes) {
    volatile u32* dst = m_FPGA_BRAM_p;
    // From revision 4, and on QS FPGAs, the second buffer is the third RAM pointer; otherwise it
    // starts 4096 bytes into the page RAM, so the first buffer must not exceed that size.
    if (second) dst = (m_FPGARevision > 3 || IsQSFPGA()) ? m_FPGA_BRAM3_p : m_FPGA_BRAM_p + 4096 / 4;
    // Bytes in address order; the last word is made up with erased bytes
    // rather than read from beyond the source.
    const u8* s = static_cast<const u8*>(src);
    // Rounds up to whole words. Five bytes take two words, the second being the fifth byte
    // followed by FF FF FF; zero bytes write nothing. 0xFF is the erased state of NAND, so
    // programming the padding changes no cell.
    const u32 words = (bytes + 3) / 4;
    for (u32 w = 0; w < words; ++w) {
        u32 v = 0;
        for (u32 k = 0; k < 4; ++k) {
            const u32 i = 4 * w + k;
            v = (v << 8) | (i < bytes ? s[i] : 0xFFu);
        }
        hw::Write32(dst + w, v);
    }
    // Points just past the last word written, so a caller can append more data, beginning at a
    // word boundary.
    return dst + words;
}

void NANDHardwareAPI::SM_StartTransfer(u32 bytes, bool second, u32 startBit) {
    // For 2048 bytes from a second buffer at offset 0x1000, the word is 0x800 | 0x20000000 |
    // 0x10000000 = 0x30000800.
    u32 start = bytes & 0xFFFF;
    if (second) start |= SM_SECOND_BUFFER | ((m_SecondBufOffset << 16) & SM_SECOND_OFFSET_FIELD);
    hw::Write32(m_SM_START_ADDR_REG, start);
    if (IsQSFPGA()) hw::Write32(m_SM_OFFSET_REG, second ? m_HalfPageOffset : 0);
    // The start bit comes last because length, buffer and offset must be in place when the state
    // machine begins.
    Set32(m_SM_CTRL_REG, startBit);
}

void NANDHardwareAPI::SM_DataWriteBuff8(u32 bytes, bool second) { SM_StartTransfer(bytes, second, SM_START_PROGRAM); }

int NANDHardwareAPI::SM_DataCompareBuff8(u32 bytes, bool second, bool crc) {
    // Starts the compare without waiting for it. The return value is 0 in all cases; the outcome
    // comes from SM_VerData_GetResult.
    SM_StartTransfer(bytes, second, crc ? SM_START_CRC : SM_START_COMPARE);
    return 0;
}

// Polls the state machine until its status clears. On a time-out: 0xFF for
// a state-machine time-out or an unknown failure, the timed-out DUTs x 0x11
// otherwise, reduced to the active DUTs; the state machine is then reset.
// With compQ given, SM_COMP_Q_REG is read into it before any reset clears it.
u8 NANDHardwareAPI::TimeoutMask(u32 polls, u8 active, const char* who, u32* compQ) {
    u32 status = 0;
    // The limit is a number of polls rather than a time, so the real time-out depends on how fast
    // the bus is read.
    for (u32 i = 0; i < polls; ++i) {
        status = hw::Read32(m_SM_CTRL_REG) & SM_STATUS;
        if (!status) break;
    }
    // Read before the success return as well, so the caller gets the compare result whether or not
    // a time-out occurred.
    if (compQ) *compQ = hw::Read32(SM_COMP_Q_REG);
    if (!status) return 0;
    // Multiplying by 0x11 copies the DUT mask into both nibbles: 0x5 becomes 0x55.
    const u8 duts = u8(active * 0x11);
    u8 result;
    // A state machine that is still busy outranks the DUT flags and blames all active DUTs.
    // Otherwise the flags decide: with all four active, status 0x20 gives 2 * 0x11 = 0x22, which
    // is DUT 1 in both nibbles.
    if (status & SM_BUSY) {
        dbgprintf("%s: SM timeout\n", who);
        result = 0xFF & duts;
    } else if (status & SM_DUT_TIMEOUT) {
        result = u8(((status >> 4) & 0xF) * 0x11) & duts;
        dbgprintf("%s: DUT timeout, mask 0x%X\n", who, unsigned(result & 0xF));
    } else {
        dbgprintf("%s: unexpected failure \n", who);
        result = 0xFF & duts;
    }
    Set32(m_SM_CTRL_REG, SM_RESET);
    Clear32(m_SM_CTRL_REG, SM_RESET);
    return result;
}

u8 NANDHardwareAPI::SM_ProgData_GetResult() {
    const u8 r = TimeoutMask(1000001, u8(ActiveDUTMaskGet() & 0xF), "ProgData_GetResult");
    // Folds the two nibbles into one bit per DUT, so 0x22 becomes 0x02.
    return u8((r | (r >> 4)) & 0x0F);
}

u16 NANDHardwareAPI::SM_VerData_GetResult() {
    const u8 active = u8(ActiveDUTMaskGet() & 0xF);
    // The other DUTs' compare failures stand beside a DUT's time-out.
    u32 compQ = 0;
    u32 r = TimeoutMask(100000, active, "VerData_GetResult", &compQ);
    // Time-outs and compare failures are merged, and both nibbles are kept, unlike in
    // SM_ProgData_GetResult. Any bit above the low eight is raised as an error before the mask for
    // active DUTs could hide it.
    r |= compQ;
    if (r >= 256) {
        dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", unsigned(r));
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return u16(r & (active * 0x11u));
}

void NANDHardwareAPI::SM_Clear() {
    Set32(m_SM_CTRL_REG, SM_RESET);
    // Hold the reset for one tick of the controller's timer.
    const u16 t0 = hw::Read16(m_Timer_p);
    // Waits for the timer to change, with a limit on the reads so that a stopped timer cannot hang
    // the program.
    for (u32 i = 0; i < 1000000 && hw::Read16(m_Timer_p) == t0; ++i) {
    }
    // Writing 0 ends the reset and also drops any start or data-input bit, so SM_SetSwitchMask has
    // to be called again if the data input is to stay selected.
    hw::Write32(m_SM_CTRL_REG, 0);
    hw::Write32(m_SM_START_ADDR_REG, 0);
    // Busy is tested before the general nonzero check so that the message names the more specific
    // fault. The result registers must read 0 as well, or old failures would be counted in the
    // next compare.
    const u32 ctrl = hw::Read32(m_SM_CTRL_REG);
    if (ctrl & SM_BUSY) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "Clear: SM busy fail");
    if (ctrl != 0) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "Clear: SM reset failed");
    if (hw::Read32(SM_COMP_Q_REG) != 0) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "Clear: Compare result reset failed");
    if (hw::Read32(m_SM_BITERR_REG) != 0)
        ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "Clear: BitError result reset failed");
}

u32 NANDHardwareAPI::GetBitErrStatus(SectorErrCounts* perSector, u16 mainBytes) {
    const u32 status = hw::Read32(m_SM_BITERR_REG);
    // Callers get the raw status in all cases; the sector breakdown is added when error RAM, an
    // error allowance and a destination all exist. Counts are added to perSector without clearing
    // it, so the caller decides where a total begins.
    if (!m_FPGA_ERR_RAM_p || !status || !m_ErrBitsPerSector || !perSector) return status;
    const u16 active = ActiveDUTMaskGet();
    u32 sum = 0;
    for (int i = 0; i < 4; ++i)
        if (active & (1u << i)) sum += (status >> (8 * i)) & 0xFF;
    if (!sum) return status;

    dbgprintf("dwErrBRegValue = 0x%X\n", unsigned(status));
    const u32 bytesPerWord = m_DataWidth / 8;
    u32 counted = 0;
    // Reading stops once the records account for the total, so entries beyond the current errors
    // are not mixed in. ERR_RECORDS_MAX bounds the search if they never add up.
    for (u32 r = 0; r < ERR_RECORDS_MAX && counted < sum; ++r) {
        const u32 rec = hw::Read32(m_FPGA_ERR_RAM_p + r);
        dbgprintf("ErrBRecord = 0x%X\n", unsigned(rec));
        // A record has the position in its upper half, in bus units, and four error counts of 4
        // bits in its lower half. On an 8-bit bus 0x02100010 is byte 528 with 1 error for DUT 1.
        // That is sector 1 under structure 0, since 528 / 528 = 1.
        const u32 pos = (rec >> 16) * bytesPerWord;
        // Structure 0: 528-byte sectors straight through the page; else sector
        // k is 512 main bytes plus spare bytes 16k to 16k + 15.
        const u32 sector = m_SectorStructure == 0 ? pos / 528 : (pos < mainBytes ? pos / 512 : (pos - mainBytes) / 16);
        for (int i = 0; i < 4; ++i) {
            const u32 n = (rec >> (4 * i)) & 0xF;
            if (!(active & (1u << i)) || !n) continue;
            // Counted before the range check, so an error outside the table still brings the loop
            // closer to its end.
            counted += n;
            if (sector < ERR_SECTORS_MAX) perSector[sector][i] += n;
        }
    }
    return status;
}

// ---- mass-storage engine ----

void NANDHardwareAPI::QS_StartOp(AlgorithmTypes::DEV_OP_E op, u32 length, u32 byteAddr, bool crc, bool setCount,
                                 bool second) {
    if (hw::Read32(m_SM_CTRL_REG) & SM_BUSY) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "QS_StartOp: SM is busy!");
    const bool wide = m_DataWidth == 16;
    if (setCount) {
        // The length is in bus units, but these two registers take bytes, hence the doubling for
        // 16-bit devices: 1056 words become 2112.
        const u32 n = wide ? length * 2 : length;
        hw::Write32(m_MS_REG[1], n);
        hw::Write32(m_MS_REG[5], n);
    }
    hw::Write32(m_SM_START_ADDR_REG, (length & 0xFFFF) | (second ? SM_SECOND_BUFFER : 0));
    // The RAM is used as a ring, so an address beyond its end wraps to the start. The offset
    // register counts bus units, so a 16-bit device gets half the byte offset.
    const u32 offset = byteAddr % MS_RAM_SIZE;
    hw::Write32(m_SM_OFFSET_REG, wide ? offset / 2 : offset);
    switch (op) {
    // A blank check runs as a compare like a verify. An operation other than these three leaves
    // the registers prepared and starts nothing.
    case AlgorithmTypes::BLANK_CHECK:
    case AlgorithmTypes::VERIFY: Set32(m_SM_CTRL_REG, crc ? SM_START_CRC : SM_START_COMPARE); break;
    case AlgorithmTypes::PROGRAM: Set32(m_SM_CTRL_REG, SM_START_PROGRAM); break;
    default: break;
    }
}

void NANDHardwareAPI::QS_MassStorageSetBRAMAddr(u32 addr) {
    if (hw::Read32(m_MS_CTRL_REG) & MS_BUSY) ExcErrorMsg(ERR_ALG_SETUP, __LINE__, kFile, "SM_BUSY\n");
    const u32 value = addr * 2;
    hw::Write32(m_MS_RAM_ADDR_REG, value);
    // The engine must stay idle after its address has changed, so busy is polled again before the
    // read-back.
    for (int i = 0; i < 10; ++i)
        if (hw::Read32(m_MS_CTRL_REG) & MS_BUSY) Raise(ERR_ALG_SETUP, __LINE__, "SM_BUSY: i=%03d\n", i);
    // The comparison ignores the low three bits. The value has to hold for 10000 reads in a row,
    // and the reported i tells at which read it changed.
    for (int i = 0; i < 10000; ++i)
        if ((hw::Read32(m_MS_RAM_ADDR_REG) ^ value) & ~0x7u) Raise(ERR_ALG_SETUP, __LINE__, "i=%03d\n", i);
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
    for (u32 i = 0; i < 750001; ++i) {
        const u32 ctrl = hw::Read32(m_MS_CTRL_REG);
        // The error bits are judged at the first poll that finds the engine idle. Running out of
        // polls is raised with the same code as an engine error.
        if (ctrl & MS_BUSY) continue;
        for (u32 err : MS_ERRORS)
            if (ctrl & err) ExcErrorMsg(ERR_ALG_SETUP, __LINE__, kFile, nullptr);
        return;
    }
    ExcErrorMsg(ERR_ALG_SETUP, __LINE__, kFile, nullptr);
}

// Overloaded with the int version below, so the argument type decides: true selects a buffer,
// while 1 sets a count of one page. The load bit goes out in the same write as the buffer choice.
void NANDHardwareAPI::SD_MassStorageLoad(bool buffer) {
    u32 ctrl = hw::Read32(m_MS_CTRL_REG);
    ctrl = buffer ? (ctrl | MS_BUFFER) : (ctrl & ~MS_BUFFER);
    hw::Write32(m_MS_CTRL_REG, ctrl | MS_LOAD);
}

void NANDHardwareAPI::SD_MassStorageLoad(int pages) {
    const u32 ctrl = hw::Read32(m_MS_CTRL_REG);
    if (ctrl & MS_BUSY) ExcErrorMsg(ERR_ALG_SETUP, __LINE__, kFile, nullptr);
    // The new count and the load bit go out in one write, so the load starts with the right
    // length. Pages must be 1 to 64, since 0 would wrap and be stored as 63.
    hw::Write32(m_MS_CTRL_REG, (ctrl & ~MS_PAGES) | ((u32(pages - 1) << MS_PAGES_SHIFT) & MS_PAGES) | MS_LOAD);
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int pages) {
    const u32 ctrl = hw::Read32(m_MS_CTRL_REG);
    // Changes the count alone, without starting a load and without testing for busy.
    hw::Write32(m_MS_CTRL_REG, (ctrl & ~MS_PAGES) | ((u32(pages - 1) << MS_PAGES_SHIFT) & MS_PAGES));
}

void NANDHardwareAPI::QS_SetBRAM_Mux(int mux) {
    u32 ctrl = hw::Read32(m_MS_CTRL_REG) & ~MS_MUX_CLEAR;
    if (mux == 2) ctrl |= MS_MUX_RING;
    // The cleared selection is written before the argument is checked, so an unknown mux value
    // leaves both bits at 0 when the error is raised.
    hw::Write32(m_MS_CTRL_REG, ctrl);
    if (mux != 0 && mux != 2) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: false");
}

void NANDHardwareAPI::QS_MassStorageSetAddrWrapMode(bool on) { Put32(m_MS_CTRL_REG, MS_WRAP, on); }

int NANDHardwareAPI::QS_MassStorageGetCurrentBRAMBuffer() { return (hw::Read32(m_MS_CTRL_REG) & MS_BUFFER) ? 1 : 0; }

void NANDHardwareAPI::QS_DataInputSel(int sel) {
    // Checked before the write, so a bad selection leaves the register unchanged.
    if (sel != 0 && sel != 1) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: false");
    Put32(m_SM_CTRL_REG, SM_DATA_INPUT, sel == 1);
}

void NANDHardwareAPI::QS_Reset() {
    QS_MassStorageSetAddrWrapMode(false);
    SM_ResetSwitchMask();
    SD_MassStorageSetNumPages(16);
}

void NANDHardwareAPI::QS_CopyBRAMBuffer(void* dst, u32 bytes, u32 byteAddr, bool setCount) {
    // The engine RAM is read in 32-bit words, so both the length and the address must be multiples
    // of four; odd bytes at either end would be lost.
    if (bytes % 4) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: (nBytes%4)==0");
    if (byteAddr % 4) ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: (byte_addr%4)==0");
    if (setCount) {
        hw::Write32(m_MS_REG[1], bytes);
        hw::Write32(m_MS_REG[5], bytes);
    }
    u8* d = static_cast<u8*>(dst);
    u32 offset = byteAddr % MS_RAM_SIZE;
    for (u32 w = 0; w < bytes / 4; ++w) {
        const u32 v = hw::Read32(m_MS_RAM_p + offset / 4);
        // Unpacks the most significant byte first: 0x11223344 is stored as 11 22 33 44 whatever
        // the byte order of the processor. CopyData2BRAM packs its words in the same order.
        for (u32 k = 0; k < 4; ++k) d[4 * w + k] = u8(v >> (24 - 8 * k));
        // Wraps at the end of the RAM, so a block that crosses it continues from the beginning.
        offset = (offset + 4) % MS_RAM_SIZE;
    }
}
