// The host programming interface: the object the programmer's firmware hands
// to the algorithm in the handshake. ProgAPI is the basic view; FlashProgAPI
// extends it with everything a flash algorithm calls. The slot order of the
// virtual operations is the host's and must not change.
#pragma once

#include "AlgorithmTypes.h"
#include "NandTypes.h"

#include <exception>
#include <string>

// Host error codes passed to ExceptionThrow.
enum : u32 {
    ERR_ALIGNED_BUF = 31,
    ERR_ASSERT = 32,
    ERR_NOT_SUPPORTED = 33,
    ERR_BOARD_TYPE = 37,
    ERR_BAD_ARGUMENT = 39,
    ERR_RANGE = 40,
    ERR_IMAGE_SIZE = 41,
    ERR_WORK_SPACE = 545,
    ERR_ALG_STATE = 552,
    ERR_ALG_SETUP = 553,
    ERR_MASS_STORAGE_SEEK = 689,
};

// Programmer pin codes of the NAND control lines and the other pins the
// algorithm drives. The type is open: any 32-bit pin code may be passed.
enum PIN_NAME_E : u32 {
    PIN_NAME_WP = 8,
    PIN_NAME_CLE = 0xA4,
    PIN_NAME_ALE = 0xA5,
    PIN_NAME_WE = 0xA6,
    PIN_NAME_OE = 0xA7,
    PIN_NAME_SE = 0xA9,
};

enum PIN_LEVEL_E : u32 {
    PIN_LOW = 0,
    PIN_HIGH = 1,
};

enum PIN_MODE_E : u32 {
    PIN_MODE_STATIC = 1,
    PIN_MODE_STROBE = 4,
};

// Host block-selection maps.
enum : u32 {
    BLK_MAP_ERASE = 0,
    BLK_MAP_PROGRAM = 1,
};

// Socket states.
enum SKT_STATE_E : u32 {
    SKT_STATE_ACTIVE = 1,
    SKT_STATE_SUSPENDED = 4,
};

// Word 0 of CurOperationGet.
enum : u32 {
    HOST_OP_PROGRAM = 3,
    HOST_OP_AUTO_PROGRAM = 10,
    HOST_OP_READ_VERIFY = 13,
};

enum : u32 {
    JOB_TYPE_PROGRAM = 1,
};

// JobParamStrGet index of the image size in bytes, as decimal text.
enum : u32 {
    JOB_PARAM_IMAGE_SIZE = 18,
};

enum : u32 {
    OPTION_X16_BYTE_ORDER = 8,
};

// MassStorageCtrl commands.
enum : u32 {
    MS_CMD_QUERY = 1,
    MS_CMD_ADVANCE = 2,
    MS_CMD_SEEK = 3,
};

// What the host's ExceptionThrow raises. It unwinds from the point of the
// raise to the host's own call site, which reports it; the module never
// catches it except where a reader ends a list at the first missing setting
// and where binding the host fails inside the handshake process.
struct HostException : std::exception {
    u32 code = 0;
    u16 line = 0;
    std::string file;
    std::string message;
    bool has_message = false;

    HostException(u32 c, u16 l, const char* f, const char* m)
        : code(c), line(l), file(f ? f : ""), message(m ? m : ""), has_message(m != nullptr) {
        what_ = file + " line " + std::to_string(line) + ": error " + std::to_string(code);
        if (has_message) what_ += ": " + message;
    }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    std::string what_;
};

class ProgAPI {
public:
    virtual void SupplyLevelASet(u16 level, bool settle) = 0;
    virtual void SupplyLevelBSet(u16 level, bool settle) = 0;
    virtual void SupplyLevelCSet(u16 level, bool settle) = 0;
    virtual void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u32 arg3, u32 arg4) = 0;
    virtual int SysEvtChk() = 0;
    virtual void PinModeSet(PIN_NAME_E pin, u32 mode, PIN_LEVEL_E idle) = 0;
    virtual void DelayNs(u32 ns) = 0;
    virtual void DelayUs(u32 us) = 0;
    virtual u32 SktBaseAddrGet() = 0;
    virtual volatile u16* GangSktBaseAddrGet() = 0;
    virtual volatile u16* SingleSktBaseAddrGet() = 0;
    virtual volatile u16* CompareDataAddrGet() = 0;
    virtual volatile u16* CompareMaskAddrGet() = 0;

protected:
    ~ProgAPI() = default;
};

class FlashProgAPI : public ProgAPI {
public:
    virtual const char* JobParamStrGet(u32 index) = 0;
    virtual bool OptionFlagGet(u32 option) = 0;
    virtual void PinSetupBegin(u32 count) = 0;
    virtual bool DutFailSet(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u32 address, u16 data) = 0;
    virtual bool BlockEnableGet(u32 map, u32 block) = 0;
    virtual void BlockEnableSet(u32 map, u32 block, bool enable) = 0;
    virtual void HWRestoreSet(u32 arg) = 0;
    virtual void* MemAlloc(u32 bytes) = 0;
    virtual void MemFree(void* p) = 0;
    virtual bool SFValueGet(const char* name, u32* value) = 0;
    virtual bool SFStringGet(const char* name, char** text) = 0;
    virtual void EvtLogPost(const char* line) = 0;
    virtual bool PinAvailableGet(PIN_NAME_E pin) = 0;
    // Raises a host error. Never returns.
    [[noreturn]] virtual void ExceptionThrow(u32 code, u16 line, const char* file, const char* message) = 0;
    virtual void SocketStateSet(SKT_STATE_E state, u32 socket) = 0;
    virtual SKT_STATE_E SocketStateGet(u32 socket) = 0;
    virtual const u32* CurOperationGet() = 0;
    virtual u32 WorkSpaceGet(void** start) = 0;
    virtual u32 ImageBufGet(u32 offset, ImagePageInfo& dest, u32 length) = 0;
    virtual void ReadPhaseSet(u32 phase) = 0;
    virtual void BBScanPhaseSet(u32 phase) = 0;
    virtual volatile void* HWAddrGet(u32 index) = 0;
    virtual void PinDriversEnable(bool enable) = 0;
    virtual void BlockEnableCommit() = 0;
    virtual u32 JobTypeGet() = 0;
    virtual bool MassStorageCtrl(u32 cmd, u64* state, u64 position, u64 aux) = 0;

protected:
    ~FlashProgAPI() = default;
};
