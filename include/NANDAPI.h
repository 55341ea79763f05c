// The driver of the programmer's FPGA NAND engine: the register block,
// buffer RAMs and data ports through which every command, address and data
// cycle of the algorithm reaches the sockets, the discovery and self-tests of
// the FPGA, the NAND control pins, the page state machine of the accelerated
// FPGAs and the mass-storage engine of the QS FPGAs.
//
// One object per algorithm, placed in the aligned-buffer stack of LM_Phapi
// (CreateObj / DeleteObj). Register members hold bus addresses and are only
// ever accessed through hw::. DUT i (0-3) is bit i of every DUT mask.
#pragma once

#include "AlgorithmTypes.h"
#include "NandTypes.h"
#include "ProgAPI.h"

// What the page state machine is configured from (StdNand::InitAPIParams).
struct NAND_API_PARMS {
    u32 PageSize;      // main plus spare bytes of a page
    u32 NumAddrBytes;  // address cycles of a page address, 3 to 5
    u32 DataWidth;     // 8 or 16
    u32 WaitStates;    // 0 to 7
    u8 TwoByteReadCmd; // 1: the read takes a second command cycle
    u32 BusyPollDelay; // microseconds to wait before polling the busy line
};

// The socket control bit that drives a latch pin of a standard FPGA:
// 1 << (pin - 0xA0) for pins 0xA0 to 0xBF, else 0.
u32 GetAdxRegValue(PIN_NAME_E pin);

class NANDHardwareAPI {
public:
    static constexpr u32 QS_PAGE_RAM_SIZE = 0x4800;
    static constexpr u32 MS_RAM_SIZE = 0x4800;
    // Rows of the per-sector table GetBitErrStatus fills; records of sectors
    // beyond it are not counted.
    static constexpr u32 ERR_SECTORS_MAX = 16;
    static constexpr u32 ERR_RECORDS_MAX = 255;
    typedef u32 SectorErrCounts[4];  // one row: the bit errors of DUT 0-3

    static NANDHardwareAPI* CreateObj();
    // Runs the destructor in place and pops the aligned-buffer stack.
    void DeleteObj();

    NANDHardwareAPI();
    // Hands the hardware back (RestoreHWDefaults); its failures are raised.
    virtual ~NANDHardwareAPI() noexcept(false);
    NANDHardwareAPI(const NANDHardwareAPI&) = delete;
    NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

    // ---- set-up ----
    // Discovery, version class, self-tests, per-sector error-bit features.
    // 0: done; 1: no host interface.
    int Initialize(FlashProgAPI* host, bool dutSpecificAdapter);
    void FPGARegisterTest();  // then FPGATest_BRAM
    void FPGATest_BRAM();
    void SM_InitNandParameters(const NAND_API_PARMS* parms);
    void SetFPGADefaults();
    void RestoreHWDefaults();
    void InitPins(PIN_NAME_E wp, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u8 dutMask);
    void ExtPinEnable(bool on);

    bool SpeedUpInstalled() const { return m_bSpeedUp; }
    bool IsDUTSpecificCESupported() const { return m_bSpeedUp && m_FPGARevision >= 5; }
    bool IsQSSupported() const { return m_QSRevision >= 2 || m_FPGAVersion == 0xF117; }
    bool HasErrorRecordRAM() const { return m_FPGA_ERR_RAM_p != nullptr; }
    u8 ErrBitsAllowedPerSectorGet() const { return m_ErrBitsPerSector; }
    u8 SectorStructureGet() const { return m_SectorStructure; }

    [[noreturn]] void ExceptionThrow(u32 code, u16 line, const char* file, const char* msg);

    // ---- cycles on the gang data port ----
    void SetCLE(bool on);
    void SetALE(bool on);
    void CmdWrite(u8 cmd);    // one command cycle on every active DUT
    void AddrWrite(u8 addr);  // one address cycle, the same byte for every DUT
    // One address cycle carrying addr[i] to DUT i.
    void AddrWriteSet(const u16 addr[4]);
    // DUT-specific adapters: drives the bus with value (drive) or reads it once.
    void SetDataPins(u16 value, bool drive);
    void DataWriteBuff8(const u8* buf, u32 len);
    void DataWriteBuff16(const u16* buf, u32 count);
    // The DUTs whose data differed from buf anywhere.
    u16 DataCompareBuff8(const u8* buf, u32 len);
    u16 DataCompareBuff16(const u16* buf, u32 count);
    // Counting compares: the DUTs whose differing bits passed allowed. With
    // first given, first[i] = position | count << 24 where DUT i passed, or
    // for a DUT that did not pass, len | count << 24 (count at most 255).
    u16 DataCompareBuff8(const u8* buf, u32 len, u32 allowed, u32* first);
    u16 DataCompareBuff16(const u16* buf, u32 count, u32 allowed, u32* first);

    // ---- page state machine ----
    void SM_SetNandAddr(const u32 addr[5], bool second);
    void SM_SetInterleavedVerify(bool on);
    void SM_SetSwitchMask(int mux, int input);
    void SM_ResetSwitchMask();
    // Copies bytes into the page area (second: the second one); returns the
    // end of the copied words.
    volatile u32* CopyData2BRAM(const void* src, bool second, u32 bytes);
    void SM_DataWriteBuff8(u32 bytes, bool second);
    int SM_DataCompareBuff8(u32 bytes, bool second, bool crc);
    // The failing DUTs of the last program transfer, active DUTs only.
    u8 SM_ProgData_GetResult();
    // The failing DUTs of the last compare transfer, active DUTs only: bit i
    // for DUT i, and also bit i + 4 when DUT i timed out.
    u16 SM_VerData_GetResult();
    void SM_Clear();
    // The bit-error status; with per-sector error bits on and a table of
    // ERR_SECTORS_MAX rows, adds the error records' counts to it.
    u32 GetBitErrStatus(SectorErrCounts* perSector, u16 mainBytes);

    // ---- mass-storage engine (QS FPGA) ----
    void QS_StartOp(AlgorithmTypes::DEV_OP_E op, u32 length, u32 byteAddr, bool crc, bool setCount, bool second);
    void QS_MassStorageSetBRAMAddr(u32 addr);
    void SD_MassStorageWaitDone();
    void SD_MassStorageLoad(bool buffer);
    void SD_MassStorageLoad(int pages);
    void SD_MassStorageSetNumPages(int pages);
    void QS_SetBRAM_Mux(int mux);
    void QS_MassStorageSetAddrWrapMode(bool on);
    int QS_MassStorageGetCurrentBRAMBuffer();
    void QS_DataInputSel(int sel);
    void QS_Reset();
    void QS_CopyBRAMBuffer(void* dst, u32 bytes, u32 byteAddr, bool setCount);

    // ---- data ports and compare registers, from the host ----
    volatile u16* m_SingleSktBase_p;
    volatile u16* m_GangSktBase_p;
    volatile u16* m_CompData_p;
    // ---- registers by host hardware index ----
    volatile u32* m_SktCtrlReg_p;          // 4
    volatile u16* m_DutAddrReg_p[4];       // 0-3
    volatile u16* m_DutReadBackReg_p[4];   // 13-16
    volatile u16* m_AddrOverrideReg_p;     // 7
    volatile u16* m_NandModeReg_p;         // 26
    volatile u16* m_StrobeTimingReg_p;     // 21 (its upper half)
    volatile u32* m_PinCtrlReg_p;          // 8
    volatile u16* m_Index9Reg_p;           // 9
    volatile u16* m_ModeCtrlReg_p;         // 5
    // ---- derived from the FPGA base, and fixed addresses ----
    volatile u32* m_ExtPinReg_p;
    volatile u32* m_FPGA_BRAM_p;
    volatile u32* m_FPGA_BRAM2_p;
    volatile u32* m_FPGA_BRAM3_p;
    volatile u32* m_SM_CTRL_REG;
    volatile u32* SM_COUNT_REG;
    volatile u32* m_SM_START_ADDR_REG;
    volatile u32* SM_COMP_Q_REG;
    volatile u32* m_SM_SWITCH_MASK_REG[3];
    volatile u32* m_SM_STROBE_CFG_REG;
    volatile u32* m_SM_BITERR_REG;
    volatile u32* m_FPGA_ERR_RAM_p;
    volatile u32* m_SM_BUSYWAIT_REG;
    volatile u32* m_MS_CTRL_REG;
    // 0xFA800224, 0228, 0230, 0234, 023C, 0240, 0248, 024C; [1] and [5] take lengths.
    volatile u32* m_MS_REG[8];
    volatile u32* m_MS_RAM_ADDR_REG;
    volatile u32* m_SM_OFFSET_REG;
    volatile u32* m_MS_RAM_p;
    volatile u16* m_Timer_p;
    // ---- state-machine values ----
    u32 m_HalfPageOffset;
    u32 m_CompMask;
    u32 m_SwitchMask1;
    u32 m_SwitchMask2;
    u32 m_ALEMask;
    u32 m_CLEMask;
    u32 m_SecondBufOffset;
    FlashProgAPI* m_host_p;
    PIN_NAME_E m_pinWP;
    PIN_NAME_E m_pinWE;
    PIN_NAME_E m_pinOE;
    PIN_NAME_E m_pinALE;
    PIN_NAME_E m_pinCLE;
    u16 m_FPGAVersion;
    u8 m_FPGARevision;
    u8 m_QSRevision;
    u8 m_DataWidth;
    bool m_bDutSpecificAdapter;
    bool m_bSpeedUp;
    u8 m_ErrBitsPerSector;  // 0: off
    u8 m_SectorStructure;

private:
    bool IsQSFPGA() const { return m_FPGAVersion == 0xF112 || m_FPGAVersion == 0xF117; }
    u8 TimeoutMask(u32 polls, u8 active, const char* who, u32* compQ = nullptr);
    void SM_StartTransfer(u32 bytes, bool second, u32 startBit);
    template <typename T>
    u16 CountingCompare(const T* buf, u32 count, u32 allowed, u32* first);
    [[noreturn]] void Raise(u32 code, u16 line, const char* format, ...) __attribute__((format(printf, 4, 5)));
};
