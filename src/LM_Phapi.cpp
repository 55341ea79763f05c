// Programmer services. Invariants: the aligned-buffer stack never holds more
// than ALIGNED_BUF_MAX_ELEMENTS blocks, never hands out memory beyond its
// buffer and never underflows; a DUT mask names DUTs 0-3 only; register
// pointers that the host did not provide are never accessed.
#include "LM_Phapi.h"

#include "dbg.h"
#include "hw.h"
#include "rtl.h"

#include <cinttypes>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const kFile = "LM_Phapi";

// Host hardware indexes of the FPGA registers.
enum : u32 {
    HW_MODE_CTRL = 5,
    HW_DUT_CTRL = 6,
    HW_OSC_CTRL = 8,
    HW_FPGA_VER = 12,
    HW_OSC_FREQ = 21,
    HW_NAND_MODE = 26,
};

// DUT control register.
constexpr u16 DUT_ACTIVE_MASK = 0xF000;
constexpr int DUT_ACTIVE_SHIFT = 12;
constexpr u16 DUT_READ_MASK = 0x0300;
constexpr int DUT_READ_SHIFT = 8;
constexpr u16 DUT_HW_BYTE_SWAP = 1u << 11;
// Mode register.
constexpr u16 MODE_SINGLE_SKT = 1u << 9;
constexpr u16 MODE_GNG_WS = 1u << 7;
constexpr u16 MODE_OSC_ON = 1u << 12;
// NAND mode register.
constexpr u16 NAND_LEGACY = 1u << 4;
constexpr u16 NAND_ADDR_SHIFT = 1u << 1;
constexpr u16 NAND_ADDR_SHIFT32 = 1u << 10;
// Oscillator registers.
constexpr u32 OSC_OFF = 1u << 31;
constexpr u32 OSC_FREQ_MASK = 0x00FF0000;
constexpr int OSC_FREQ_SHIFT = 16;
// Scope register: offset 0xC of the 64 KB page of the DUT control register.
constexpr u16 SCOPE_PIN = 1u << 7;

// PowerPC memory controller: chip-select base register n at 0x100 + 8n of the
// internal register block, its option register 4 bytes after it.
constexpr u32 MEMCTL_BR0 = 0x100;
constexpr u32 FPGA_BASE_TOP12 = 0xFA4;  // FPGA mapped at 0xFA400000
constexpr u32 OR_WAIT_STATES_MASK = 0xF0;
constexpr int OR_WAIT_STATES_SHIFT = 4;
constexpr u32 OR3_PATCH_BIT = 0x8000;

// A missing register reads as all bits clear, so the getters built on this report no active DUT
// and FPGA version 0 instead of touching a null address.
u16 Read16(const volatile u16* r) { return r ? hw::Read16(r) : 0; }
u32 Read32(const volatile u32* r) { return r ? hw::Read32(r) : 0; }
// Sets or clears the bits of a register; a register the host did not provide stays untouched.
void Modify16(volatile u16* r, u16 clear, u16 set) {
    // Clearing comes before setting, so passing a whole field as clear replaces its old value:
    // 0xA300 with clear 0xF000 and set 0x5000 becomes 0x5300. It is a separate read and write, not
    // an atomic update.
    if (r) hw::Write16(r, u16((hw::Read16(r) & ~clear) | set));
}
void Modify32(volatile u32* r, u32 clear, u32 set) {
    if (r) hw::Write32(r, (hw::Read32(r) & ~clear) | set);
}
void SetBit16(volatile u16* r, u16 bit, bool on) { Modify16(r, bit, on ? bit : 0); }

// Only the upper 16 bits of the IMMR give the base of the register block; the lower ones are
// masked off before the offset is added.
volatile u32* MemCtlReg(u32 offset) { return hw::At<volatile u32>((hw::ImmrGet() & 0xFFFF0000u) + offset); }

// ---- aligned-buffer stack ----

struct PsElement {
    u32 begin;  // offsets into PsHeapBuff
    u32 end;
};

alignas(16) unsigned char PsHeapBuff[LM_Phapi::ALIGNED_BUF_SIZE];
PsElement pPsElements[LM_Phapi::ALIGNED_BUF_MAX_ELEMENTS];
// Both the number of live blocks and the index of the next free element; the top block is at this
// value minus 1.
u32 pPSCurPtrNum = 0;

// The offset of the first address at or after the buffer's start + offset
// that lies on the grain.
u64 AlignUp(u64 offset) {
    // Aligns the real address, not the offset, because the buffer itself is only guaranteed
    // 16-byte alignment. With a base of 0x1010 and a grain of 32, offset 0 becomes 16, which is
    // address 0x1020. The 64-bit sums keep a size near 2^32 from wrapping.
    const u64 base = reinterpret_cast<std::uintptr_t>(PsHeapBuff);
    const u64 g = LM_Phapi::ALIGNED_BUF_GRAIN;
    return ((base + offset + g - 1) / g) * g - base;
}

// ---- init callbacks ----

void (*InitializeCallBacks[LM_Phapi::MAX_INIT_CALLBACKS])();
u32 nNumInitCB = 0;

// ---- clock wraps ----

u32 g_LastClock = 0;
u32 g_ClockWraps = 0;

// ---- allocation records ----

struct MallocRecord {
    void* pointer;
    u32 line;
    char file[100];
};

// Pointers to the records, grown by one per record; emptied at static destruction.
struct DynPtrArray {
    std::vector<MallocRecord*> items;
    // Deletes the records only; the memory that they describe belongs to others and is left alone.
    void clear() {
        for (MallocRecord* r : items) delete r;
        items.clear();
    }
    ~DynPtrArray() { clear(); }
} MallocInfo;

char g_PrintBuf[1000];

// Initialises LM_Phapi when that has not happened yet (the free forms' first use).
void EnsureInitialized() {
    // Without a registered host, Initialize returns early and the flag stays false, so each later
    // call tries again.
    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
}

// Posts one line in pieces of at most 85 characters.
void PostLine(const char* line, std::size_t length) {
    constexpr std::size_t kPiece = 85;
    // A line of 200 characters goes out as pieces of 85, 85 and 30. Only the console form needs a
    // newline added to each piece.
    for (std::size_t at = 0; at < length; at += kPiece) {
        const std::size_t n = length - at < kPiece ? length - at : kPiece;
        std::string piece(line + at, n);
        if (LM_Phapi::m_flashapi_p) {
            LM_Phapi::m_flashapi_p->EvtLogPost(piece.c_str());
        } else {
            piece += '\n';
            dbgwrite(piece.data(), piece.size());
        }
    }
}

}  // namespace

FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
bool LM_Phapi::m_initialized = false;
BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;

constinit LM_Phapi theLM_Phapi;

void LM_Phapi::ResetForTest() {
    // Assigning a fresh object resets the instance members only; the static members and the
    // file-level state have to be reset one by one below.
    theLM_Phapi = LM_Phapi();
    m_flashapi_p = nullptr;
    m_initialized = false;
    m_BBMgr_p = nullptr;
    pPSCurPtrNum = 0;
    nNumInitCB = 0;
    for (auto& cb : InitializeCallBacks) cb = nullptr;
    g_LastClock = 0;
    g_ClockWraps = 0;
    MallocInfo.clear();
}

void LM_Phapi::Initialize() {
    FlashProgAPI* api = m_flashapi_p;
    // Leaves m_initialized false, so that setup can still happen once a host is registered.
    if (!api) return;

    m_DutCtrlReg_p = static_cast<volatile u16*>(api->HWAddrGet(HW_DUT_CTRL));
    m_ModeCtrlReg_p = static_cast<volatile u16*>(api->HWAddrGet(HW_MODE_CTRL));
    m_NandModeReg_p = static_cast<volatile u16*>(api->HWAddrGet(HW_NAND_MODE));
    m_FPGAVerReg_p = static_cast<volatile u32*>(api->HWAddrGet(HW_FPGA_VER));
    if (m_DutCtrlReg_p) {
        const u32 dutCtrl = static_cast<u32>(reinterpret_cast<std::uintptr_t>(m_DutCtrlReg_p));
        // The register is found from its neighbour's page: a DUT control register at 0xFA400006
        // gives 0xFA40000C.
        m_ScopeReg_p = hw::At<volatile u16>((dutCtrl & 0xFFFF0000u) | 0xC);
    }
    m_SingleSktBase_p = api->SingleSktBaseAddrGet();
    m_GangSktBase_p = api->GangSktBaseAddrGet();
    m_CompData_p = api->CompareDataAddrGet();
    m_CompMask_p = api->CompareMaskAddrGet();
    m_OscCtrlReg_p = static_cast<volatile u32*>(api->HWAddrGet(HW_OSC_CTRL));
    m_OscFreqReg_p = static_cast<volatile u32*>(api->HWAddrGet(HW_OSC_FREQ));

    // Where the board's boot code mapped the FPGA tells the board type.
    if ((hw::Read32(MemCtlReg(MEMCTL_BR0 + 8 * 3)) >> 20) == FPGA_BASE_TOP12) {
        m_BoardType = 1;
        // Kept so that SetFPGAAccessWS(-1) can restore the setting found at startup. An option
        // register ending in 0x70 gives 7.
        m_SavedWaitStates = int((hw::Read32(OptionRegister(3)) & OR_WAIT_STATES_MASK) >> OR_WAIT_STATES_SHIFT);
    } else if ((hw::Read32(MemCtlReg(MEMCTL_BR0)) >> 20) == FPGA_BASE_TOP12) {
        m_BoardType = 2;
        m_SavedWaitStates = int((hw::Read32(OptionRegister(0)) & OR_WAIT_STATES_MASK) >> OR_WAIT_STATES_SHIFT);
    } else {
        m_BoardType = 0;
        // If this call returns, setup carries on with board type 0, and SetFPGAAccessWS then
        // refuses every request.
        ExceptionThrow(ERR_BOARD_TYPE, 240, kFile, "unable to determine Controller Board type");
    }

    u32 value = 0;
    // When the host does not supply the value, the current setting stays.
    if (api->SFValueGet("Debug Messages in Eventlog", &value)) m_bDebugToEvtLog = value != 0;

    SocketFailStatusClear();
    // Must be set before the callbacks run: a callback that uses a free form such as ScopePinSet
    // would otherwise enter Initialize again through EnsureInitialized.
    m_initialized = true;

    // The count is read again on each pass, so a callback registered by another callback still
    // runs in this loop.
    for (u32 i = 0; i < nNumInitCB; ++i) {
        dbgprintf("LM_Phapi: InitializeCallBack_%i\n", int(i));
        if (InitializeCallBacks[i]) InitializeCallBacks[i]();
    }
}

// The register addresses are taken once. A later host replaces the pointer used for calls, but
// Initialize does not run again. A null api changes nothing.
void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
    if (!api) return;
    m_flashapi_p = api;
    if (!m_initialized) Initialize();
}

void LM_Phapi::RegisterAPI(BadBlockMgr* mgr) { m_BBMgr_p = mgr; }

// Chip select 0 gives offset 0x104 and chip select 3 gives 0x11C.
volatile u32* LM_Phapi::OptionRegister(int cs) const { return MemCtlReg(MEMCTL_BR0 + 8 * u32(cs) + 4); }

void LM_Phapi::SetFPGAAccessWS(int ws) {
    if (m_BoardType == 0) {
        ExceptionThrow(ERR_BOARD_TYPE, 291, kFile, "unknown Controller Board type");
        return;
    }
    // -1 asks for the startup value saved by Initialize. It passes the same 0-15 range check as an
    // explicit value, because the field is four bits wide and a larger number would spill into its
    // neighbours.
    if (ws == -1) {
        ws = m_SavedWaitStates;
        if (ws < 0 || ws > 15) {
            ExceptionThrow(ERR_BAD_ARGUMENT, 320, kFile, nullptr);
            return;
        }
    } else if (ws < 0 || ws > 15) {
        ExceptionThrow(ERR_BAD_ARGUMENT, 298, kFile, nullptr);
        return;
    }
    // The FPGA hangs on chip select 3 on board type 1 and on chip select 0 on type 2, as detected
    // in Initialize.
    volatile u32* orReg = OptionRegister(m_BoardType == 1 ? 3 : 0);
    Modify32(orReg, OR_WAIT_STATES_MASK, u32(ws) << OR_WAIT_STATES_SHIFT);
    if (m_BoardType == 1 && (hw::Read32(orReg) & OR3_PATCH_BIT)) {
        dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
        Modify32(orReg, OR3_PATCH_BIT, 0);
    }
}

void LM_Phapi::SetNandLegacyMode(bool on) { SetBit16(m_NandModeReg_p, NAND_LEGACY, on); }

int LM_Phapi::FPGAVerGet() { return int(Read32(m_FPGAVerReg_p) & 0xFFFF); }

void LM_Phapi::EnableHWByteSwap(bool on) { SetBit16(m_DutCtrlReg_p, DUT_HW_BYTE_SWAP, on); }

void LM_Phapi::EnableAddressShift(bool on) {
    // The meaning of the bit depends on the byte swap: with the swap on it follows the argument,
    // with the swap off it is the inverse. Set EnableHWByteSwap first, since changing it later
    // does not update this bit.
    const bool swapped = (Read16(m_DutCtrlReg_p) & DUT_HW_BYTE_SWAP) != 0;
    SetBit16(m_NandModeReg_p, NAND_ADDR_SHIFT, swapped ? on : !on);
}

void LM_Phapi::Set32BitAddressShift(int mode) {
    // Mode 1 selects the 32-bit shift, mode 0 the ordinary one, and any other value clears both. A
    // single write replaces both bits, so they are never set together.
    const u16 set = mode == 1 ? NAND_ADDR_SHIFT32 : mode == 0 ? NAND_ADDR_SHIFT : 0;
    Modify16(m_NandModeReg_p, NAND_ADDR_SHIFT32 | NAND_ADDR_SHIFT, set);
}

void LM_Phapi::SetGNGWSBit(bool on) { SetBit16(m_ModeCtrlReg_p, MODE_GNG_WS, on); }

void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq) {
    if (on) {
        // The oscillator is released and its frequency set before the mode bit turns it on;
        // switching off goes in the reverse order.
        Modify32(m_OscCtrlReg_p, OSC_OFF, 0);
        Modify32(m_OscFreqReg_p, OSC_FREQ_MASK, u32(freq) << OSC_FREQ_SHIFT);
        SetBit16(m_ModeCtrlReg_p, MODE_OSC_ON, true);
    } else {
        SetBit16(m_ModeCtrlReg_p, MODE_OSC_ON, false);
        Modify32(m_OscCtrlReg_p, 0, OSC_OFF);
    }
}

void LM_Phapi::ScopePinSet(bool on) { SetBit16(m_ScopeReg_p, SCOPE_PIN, on); }

void LM_Phapi::SetGangSktMode(u16 mask) {
    if (mask > 15) {
        ExceptionThrow(ERR_BAD_ARGUMENT, 438, kFile, nullptr);
        return;
    }
    SetBit16(m_ModeCtrlReg_p, MODE_SINGLE_SKT, false);
    // A mask of 5 writes 0x5000, activating DUTs 0 and 2. The read-select bits keep their value.
    Modify16(m_DutCtrlReg_p, DUT_ACTIVE_MASK, u16(mask << DUT_ACTIVE_SHIFT));
}

void LM_Phapi::SetSingleSktMode(u16 dut) {
    if (dut > 4) {
        ExceptionThrow(ERR_BAD_ARGUMENT, 402, kFile, nullptr);
        return;
    }
    SetBit16(m_ModeCtrlReg_p, MODE_SINGLE_SKT, true);
    u16 set = 0;
    // Here dut counts from 1, and 0 leaves no DUT active. For dut 3 the result is 0x4200: active
    // bit 14, and read select 2 in bits 8-9.
    if (dut >= 1) set = u16((1u << (DUT_ACTIVE_SHIFT + dut - 1)) | ((dut - 1u) << DUT_READ_SHIFT));
    Modify16(m_DutCtrlReg_p, DUT_ACTIVE_MASK | DUT_READ_MASK, set);
}

u16 LM_Phapi::ActiveDUTMaskGet() { return u16((Read16(m_DutCtrlReg_p) & DUT_ACTIVE_MASK) >> DUT_ACTIVE_SHIFT); }

u16 LM_Phapi::ActiveSocketMaskGet() {
    const u16 duts = ActiveDUTMaskGet();
    u16 sockets = 0;
    // Sockets are numbered in the opposite direction to DUTs, so the mask is mirrored: DUT mask
    // 0x3 gives socket mask 0xC.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i)
        if (duts & (1u << i)) sockets |= u16(1u << (MAX_SOCKET_NUM - 1 - i));
    return sockets;
}

bool LM_Phapi::ActiveReadDUTGet(u16* dut) {
    // The two-bit field holds 0-3 and is reported as 1-4. The number is filled in even in gang
    // mode; the return value tells whether single-socket mode is on.
    if (dut) *dut = u16(((Read16(m_DutCtrlReg_p) & DUT_READ_MASK) >> DUT_READ_SHIFT) + 1);
    return (Read16(m_ModeCtrlReg_p) & MODE_SINGLE_SKT) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(u16* skt) {
    u16 dut = 0;
    const bool single = ActiveReadDUTGet(&dut);
    // DUT 1 is socket 4 and DUT 4 is socket 1, the same mirroring as in ActiveSocketMaskGet.
    if (skt) *skt = u16(5 - dut);
    return single;
}

// Pushes a block directly above the current top one. On failure the stack stays as it was, and the
// caller gets null if the raise returns.
void* LM_Phapi::AlignedBufGet(u32 size) {
    if (pPSCurPtrNum >= ALIGNED_BUF_MAX_ELEMENTS) {
        ExceptionThrow(ERR_ALIGNED_BUF, 136, kFile, "too many elements allocated");
        return nullptr;
    }
    // An empty request still takes one byte, so that each block has an address of its own.
    const u32 n = size == 0 ? 1 : size;
    const u64 begin = AlignUp(pPSCurPtrNum == 0 ? 0 : pPsElements[pPSCurPtrNum - 1].end);
    // The end is rounded up as well, so the next block starts right there and the size check
    // covers the padding.
    const u64 end = AlignUp(begin + n);
    if (end > ALIGNED_BUF_SIZE) {
        char msg[48];
        std::snprintf(msg, sizeof msg, "unable to alloc %u bytes", n);
        ExceptionThrow(ERR_ALIGNED_BUF, 153, kFile, msg);
        return nullptr;
    }
    pPsElements[pPSCurPtrNum] = PsElement{u32(begin), u32(end)};
    ++pPSCurPtrNum;
    return PsHeapBuff + begin;
}

void LM_Phapi::AlignedBufFree(void*) {
    // Releases come in reverse order of allocation, or as a run that releases
    // everything: the top block goes whatever pointer is given.
    if (pPSCurPtrNum > 0) --pPSCurPtrNum;
}

u32 LM_Phapi::AlignedBufCountGet() { return pPSCurPtrNum; }

// Measured from the start of the buffer to the end of the top block, so alignment gaps are
// included.
u32 LM_Phapi::AlignedBufUsedGet() { return pPSCurPtrNum == 0 ? 0 : pPsElements[pPSCurPtrNum - 1].end; }

void LM_Phapi::ExceptionThrow(u32 code, u16 line, const char* file, const char* msg) {
    // The host hears of the error first; if it unwinds from here, the debug line is not printed.
    // Otherwise control returns to the caller, which therefore has to stop by itself.
    if (m_flashapi_p) m_flashapi_p->ExceptionThrow(code, line, file, msg);
    if (msg)
        dbgprintf("Error at %s line %d: %s\n", file, int(line), msg);
    else
        dbgprintf("Error at %s line %d\n", file, int(line));
}

u32 LM_Phapi::ClockMS() {
    const u32 now = rtl::clock();
    // A smaller reading than last time counts as one wrap, so this must be called at least once
    // per wrap period, about 71 minutes. After one wrap, a reading of 5000 gives 5 + 4294967 =
    // 4294972.
    if (now < g_LastClock) ++g_ClockWraps;
    g_LastClock = now;
    // 2^32 microseconds are 4294967 whole milliseconds.
    return now / 1000 + g_ClockWraps * 4294967u;
}

void LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uchar dutMask, u64 addr) {
    // Bits 4-7 of a mask name no DUT and are ignored.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        // A mask of 0x05 updates entries 0 and 2. A newer failure replaces the older one for the
        // same DUT.
        if (dutMask & (1u << i)) m_SocketFail[i] = SocketFailStatus{op, addr};
    }
}

void LM_Phapi::SocketFailStatusGet(int nDUT, AlgorithmTypes::DEV_OP_E& op, u64& addr) {
    // For an index out of range, op and addr are left unwritten.
    if (nDUT < 0) {
        ExceptionThrow(ERR_ASSERT, 880, kFile, "assert failed: nDUT>=0");
        return;
    }
    if (nDUT >= MAX_SOCKET_NUM) {
        ExceptionThrow(ERR_ASSERT, 881, kFile, "assert failed: nDUT<MAX_SOCKET_NUM");
        return;
    }
    op = m_SocketFail[nDUT].op;
    addr = m_SocketFail[nDUT].address;
}

void LM_Phapi::SocketFailStatusClear() {
    for (auto& f : m_SocketFail) f = SocketFailStatus{AlgorithmTypes::NO_DEV_OP, 0};
}

void LM_Phapi::InitCallbackSet(void (*f)()) {
    if (nNumInitCB >= MAX_INIT_CALLBACKS) {
        dbgprintf("LM_Phapi::InitCallbackSet: Max exceeded\n");
        return;
    }
    // Only stores the function; one added after Initialize has finished its loop is not called
    // from here.
    InitializeCallBacks[nNumInitCB++] = f;
}

// ---- free forms ----

u16 ActiveDUTMaskGet() {
    EnsureInitialized();
    return theLM_Phapi.ActiveDUTMaskGet();
}

u16 ActiveSocketMaskGet() {
    EnsureInitialized();
    return theLM_Phapi.ActiveSocketMaskGet();
}

void ScopePinSet(bool on) {
    EnsureInitialized();
    theLM_Phapi.ScopePinSet(on);
}

volatile u16* SingleSktBaseAddrGet() {
    EnsureInitialized();
    return theLM_Phapi.SingleSktBaseAddrGet();
}

volatile u16* GangSktBaseAddrGet() {
    EnsureInitialized();
    return theLM_Phapi.GangSktBaseAddrGet();
}

int SysEvtChk() {
    EnsureInitialized();
    // Without a host there are no events to report, so the answer is 0.
    return LM_Phapi::m_flashapi_p ? LM_Phapi::m_flashapi_p->SysEvtChk() : 0;
}

void ExcErrorMsg(u32 code, u16 line, const char* file, const char* msg) {
    EnsureInitialized();
    LM_Phapi::ExceptionThrow(code, line, file, msg);
    // No host to unwind to: the error is on the debug console; unwind to
    // whoever runs this code (the kernel's process wrapper) rather than go on.
    throw HostException(code, line, file, msg);
}

void Post2EvtLog(const char* text) {
    if (!text) return;
    if (LM_Phapi::m_flashapi_p) EnsureInitialized();
    // A private copy is needed because fc_printf passes in the shared g_PrintBuf, which another
    // fc_printf during posting would overwrite.
    const std::string copy(text);
    const std::size_t length = copy.size();
    std::size_t pos = 0;
    while (pos < length) {
        std::size_t end = copy.find('\n', pos);
        if (end == std::string::npos) end = copy.find('\r', pos);
        if (end == std::string::npos) end = length;
        // Empty lines are not posted: "a\n\nb" gives "a" and "b". The test matters for text that
        // begins with a line break.
        if (end > pos) PostLine(copy.data() + pos, end - pos);
        pos = end;
        while (pos < length && (copy[pos] == '\n' || copy[pos] == '\r')) ++pos;
    }
}

int fc_printf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    const int n = std::vsnprintf(g_PrintBuf, sizeof g_PrintBuf, format, ap);
    va_end(ap);
    if (n < 0) return n;
    // The stored length counts, not n, which is the untruncated length: a 1500-character message
    // is cut to 999, and 999 is returned.
    const std::size_t length = std::strlen(g_PrintBuf);
    if (LM_Phapi::m_initialized && theLM_Phapi.DebugToEvtLogGet())
        Post2EvtLog(g_PrintBuf);
    else
        dbgwrite(g_PrintBuf, length);
    return int(length);
}

void AddMallocInfo(void* p, u32 line, const char* file) {
    // The empty initialiser zeroes the name, so a null file leaves an empty string that
    // DumpMallocInfo can still print.
    auto* r = new MallocRecord{p, line, {}};
    if (file) std::snprintf(r->file, sizeof r->file, "%s", file);  // at most 99 characters and the NUL
    MallocInfo.items.push_back(r);
}

void RemoveMallocInfo(void* p) {
    auto& items = MallocInfo.items;
    for (auto it = items.begin(); it != items.end(); ++it) {
        // Removes the first match only, and an unknown pointer changes nothing. The erase
        // invalidates the iterator, so the function returns at once.
        if ((*it)->pointer == p) {
            delete *it;
            items.erase(it);
            return;
        }
    }
}

void DumpMallocInfo() {
    dbgprintf("DumpMallocInfo:\n");
    // Lists the records in the order they were added and leaves them in place.
    for (const MallocRecord* r : MallocInfo.items)
        dbgprintf("MALLOC: p=0x%" PRIXPTR ", %s line %d\n", reinterpret_cast<std::uintptr_t>(r->pointer), r->file,
                  int(r->line));
}
