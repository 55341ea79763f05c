// Programmer services of the load module: the host interface pointer, the
// board type, the FPGA's control registers and socket ports, the FPGA access
// wait states, the active-device masks, the per-socket failure records, a
// small stack allocator for the objects that live as long as the algorithm,
// and wrappers of the host's error and event-log operations.
//
// One instance, theLM_Phapi, built at static initialisation. DUT i (0-3) is
// bit i of every DUT mask; its socket number is 4 - i. Register pointers hold
// bus addresses and are only ever accessed through hw::.
#pragma once

#include "AlgorithmTypes.h"
#include "NandTypes.h"
#include "ProgAPI.h"

class BadBlockMgr;

inline constexpr int MAX_SOCKET_NUM = 4;

// The last failure of one DUT: the operation and the device address word
// (block << 12 | page).
struct SocketFailStatus {
    AlgorithmTypes::DEV_OP_E op;
    u64 address;
};

class LM_Phapi {
public:
    // The aligned-buffer stack: at most this many live blocks in this many bytes.
    static constexpr u32 ALIGNED_BUF_MAX_ELEMENTS = 14;
    static constexpr u32 ALIGNED_BUF_SIZE = 14336;
    // Blocks start and end on this boundary: the strictest alignment of the
    // objects placed there (64-bit words, and pointers on a 64-bit host).
    static constexpr u32 ALIGNED_BUF_GRAIN = alignof(u64) > alignof(void*) ? alignof(u64) : alignof(void*);
    static constexpr u32 MAX_INIT_CALLBACKS = 10;

    // Constant-initialised, so it is ready before any static initialiser runs.
    constexpr LM_Phapi()
        : m_SavedWaitStates(8), m_BoardType(0), m_DutCtrlReg_p(nullptr), m_ModeCtrlReg_p(nullptr),
          m_OscCtrlReg_p(nullptr), m_OscFreqReg_p(nullptr), m_NandModeReg_p(nullptr), m_FPGAVerReg_p(nullptr),
          m_ScopeReg_p(nullptr), m_SingleSktBase_p(nullptr), m_GangSktBase_p(nullptr), m_CompData_p(nullptr),
          m_CompMask_p(nullptr), m_bDebugToEvtLog(false), m_SocketFail{} {}

    // Reads the register addresses from the host, determines the board type,
    // reads "Debug Messages in Eventlog", clears the failure records and runs
    // the init callbacks. Needs a registered host (does nothing without one).
    void Initialize();
    // Registers the host object; the first registration initialises. Null: nothing.
    void LMRegisterAPI(FlashProgAPI* api);
    // Remembers the bad block manager of the algorithm (set when a scheme initialises).
    static void RegisterAPI(BadBlockMgr* mgr);

    void SetFPGAAccessWS(int ws);  // -1: restore the wait states found at initialisation
    void SetNandLegacyMode(bool on);
    int FPGAVerGet();
    void EnableHWByteSwap(bool on);
    void EnableAddressShift(bool on);
    void Set32BitAddressShift(int mode);
    void SetGNGWSBit(bool on);
    void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);
    void ScopePinSet(bool on);
    void SetGangSktMode(u16 mask);
    void SetSingleSktMode(u16 dut);  // 0: no DUT active; 1-4: DUT dut - 1 alone
    u16 ActiveDUTMaskGet();
    u16 ActiveSocketMaskGet();
    bool ActiveReadDUTGet(u16* dut);
    bool ActiveReadSocketGet(u16* skt);
    volatile u16* SingleSktBaseAddrGet() { return m_SingleSktBase_p; }
    volatile u16* GangSktBaseAddrGet() { return m_GangSktBase_p; }
    volatile u16* CompareDataAddrGet() { return m_CompData_p; }
    volatile u16* CompareMaskAddrGet() { return m_CompMask_p; }

    // Last-in first-out allocator over a static buffer. Free pops the most
    // recent block whatever pointer it is given; it never underflows.
    static void* AlignedBufGet(u32 size);
    static void AlignedBufFree(void* p);
    static u32 AlignedBufCountGet();  // live blocks
    static u32 AlignedBufUsedGet();   // bytes from the buffer's start to the end of the top block

    // With a host registered, the host's ExceptionThrow (does not return).
    // Without one, the error goes to the debug console and the call returns.
    static void ExceptionThrow(u32 code, u16 line, const char* file, const char* msg);

    // Milliseconds from the run-time clock, counting its wraps.
    static u32 ClockMS();

    void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, uchar dutMask, u64 addr);
    void SocketFailStatusGet(int nDUT, AlgorithmTypes::DEV_OP_E& op, u64& addr);
    void SocketFailStatusClear();

    // Callbacks run at the end of Initialize, in order (at most 10).
    static void InitCallbackSet(void (*f)());

    int BoardTypeGet() const { return m_BoardType; }
    int SavedWaitStatesGet() const { return m_SavedWaitStates; }
    bool DebugToEvtLogGet() const { return m_bDebugToEvtLog; }

    // Back to the state at load (the real module is loaded once; tests run
    // many jobs in one process). Frees the allocation records.
    static void ResetForTest();

    static FlashProgAPI* m_flashapi_p;
    static bool m_initialized;
    static BadBlockMgr* m_BBMgr_p;

private:
    int m_SavedWaitStates;
    int m_BoardType;
    volatile u16* m_DutCtrlReg_p;
    volatile u16* m_ModeCtrlReg_p;
    volatile u32* m_OscCtrlReg_p;
    volatile u32* m_OscFreqReg_p;
    volatile u16* m_NandModeReg_p;
    volatile u32* m_FPGAVerReg_p;
    volatile u16* m_ScopeReg_p;
    volatile u16* m_SingleSktBase_p;
    volatile u16* m_GangSktBase_p;
    volatile u16* m_CompData_p;
    volatile u16* m_CompMask_p;
    bool m_bDebugToEvtLog;
    SocketFailStatus m_SocketFail[MAX_SOCKET_NUM];

    volatile u32* OptionRegister(int cs) const;
};

extern LM_Phapi theLM_Phapi;

// Free forms; each initialises LM_Phapi first when that has not happened yet.
u16 ActiveDUTMaskGet();
u16 ActiveSocketMaskGet();
void ScopePinSet(bool on);
volatile u16* SingleSktBaseAddrGet();
volatile u16* GangSktBaseAddrGet();
int SysEvtChk();
// The host's ExceptionThrow with these arguments. Never returns.
[[noreturn]] void ExcErrorMsg(u32 code, u16 line, const char* file, const char* msg);

// Posts a text to the event log line by line, in pieces of at most 85 characters.
void Post2EvtLog(const char* text);
// Formats into a 1000-byte buffer (longer output is cut) and sends it to the
// event log ("Debug Messages in Eventlog") or the debug console.
int fc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Records of live allocations, for leak hunting.
void AddMallocInfo(void* p, u32 line, const char* file);
void RemoveMallocInfo(void* p);
void DumpMallocInfo();
