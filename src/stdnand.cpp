// StdNand: the object, its initialisation, dies and socket addressing,
// power-up and power-down, identification, the bad-block mark scan and the
// bad-block tables, the marking and zero fill of bad blocks, and on-die ECC.
// The erase, blank-check, program, verify and read passes are in
// stdnand_ops.cpp, the mass-storage path in stdnand_qs.cpp and the OTP passes
// in stdnand_otp.cpp.
//
// The device is driven through the gang data port: a write reaches every
// active DUT, a read is a compare read that answers one bit per DUT whose
// byte differs from the compare-data register under the compare mask (mask
// bits set are ignored) and leaves each DUT's byte in its read-back register.
#include "stdnand.h"

#include "LM_Phapi.h"
#include "NANDAPI.h"
#include "dbg.h"
#include "hw.h"
#include "ose.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

const char* const kFile = StdNand::FILE_NAME;

// DEVPARMS::op_flags
constexpr u32 OP_TWO_CYCLE_READ = 0x00000001;  // read: 0x00, address, 0x30
// This flag has two effects: the read sequences send 0x30 once more after the closing 0x00, and
// MarkPagesCompute adds the last page of a block to the mark pages. Setting it for one purpose
// brings the other with it.
constexpr u32 OP_READ_CONFIRM_AGAIN = 0x00000010;  // 0x30 again after the 0x00 that ends the wait; mark in the last page
constexpr u32 OP_MARK_SECOND_LAST = 0x00000020;
constexpr u32 OP_MARK_PAGE0 = 0x00000040;
constexpr u32 OP_ADDR_NO_IRQ = 0x00000100;  // per-DUT address cycles with external interrupts masked
constexpr u32 OP_MARK_PAGE1 = 0x00002000;
constexpr u32 OP_WP_PULSE_AFTER_CMD = 0x00010000;
// Without this flag Initialize takes bit 6 (0x40) as the ready bit and bits 20-22 are not looked
// at.
constexpr u32 OP_READY_BIT_SELECT = 0x00800000;  // bits 20-22 give the ready bit
// The union is 0x2070. MarkPagesCompute and GetRealBBMarkPage test it as a whole: when none of the
// four bits is set, the mark pages fall back to pages 0 and 1.
constexpr u32 OP_MARK_PAGE_BITS = OP_MARK_PAGE0 | OP_MARK_PAGE1 | OP_MARK_SECOND_LAST | OP_READ_CONFIRM_AGAIN;
// DEVPARMS::timing_flags
constexpr u32 TF_RESET_BEFORE_PROGRAM = 0x01;
constexpr u32 TF_DIE_RESET_PER_ID_PASS = 0x02;
constexpr u32 TF_RESET_BEFORE_READ = 0x04;
constexpr u32 TF_SUSPEND_DRIVES_FF = 0x20;
constexpr u32 TF_RESET_PER_MARK_PAGE = 0x40;
// DEVPARMS::die_flags
constexpr u32 DF_LATCH_TWICE = 0x00000002;
constexpr u32 DF_STD_PATH = 0x00000004;
constexpr u32 DF_MARK_ZERO_IS_BAD = 0x00000080;
// With this flag DieBlockOf makes block numbers relative to the start of their die; without it a
// die is addressed with the number of the whole device.
constexpr u32 DF_SUBTRACT_STARTBLK = 0x00001000;
constexpr u32 DF_SUPPLY_C_FIRST = 0x80000000;

// NAND commands.
constexpr u8 CMD_READ = 0x00;
constexpr u8 CMD_READ_CONFIRM = 0x30;
constexpr u8 CMD_READ_SPARE = 0x50;
constexpr u8 CMD_ERASE = 0x60;
constexpr u8 CMD_ERASE_CONFIRM = 0xD0;
constexpr u8 CMD_STATUS = 0x70;
constexpr u8 CMD_PROGRAM = 0x80;
constexpr u8 CMD_READ_ID = 0x90;
constexpr u8 CMD_GET_FEATURES = 0xEE;
constexpr u8 CMD_SET_FEATURES = 0xEF;
constexpr u8 CMD_RESET = 0xFF;
constexpr u8 FEATURE_ON_DIE_ECC = 0x90;
constexpr u8 ECC_ON = 0x08;

// Host pins driven by number.
constexpr PIN_NAME_E PIN_HOST_12 = PIN_NAME_E(12);
constexpr PIN_NAME_E PIN_HOST_179 = PIN_NAME_E(179);
constexpr u32 ADAPTER_NO_PIN179_A = 0x213;
constexpr u32 ADAPTER_NO_PIN179_B = 0x126;

// CtorInit looks the device's adapter code up in this list. A match sets m_bDutSpecificAdapter,
// which lets the constructor without pins be used, is passed to the engine's Initialize, and adds
// the write-protect switching to SetDutsState.
constexpr u32 kDutSpecificAdapters[] = {54,  55,  81,  84,  85,  94,  132, 154, 170, 292,  301,  327,
                                        402, 426, 507, 646, 674, 698, 718, 734, 812, 899, 2125, 2174};

const char* const kUnknownResetError = "Unknown error calling ResetDie";

// The socket numbers of a DUT mask as the event log names them ("1, " for DUT 3 ... "4, " for DUT 0).
std::string SocketList(u32 mask) {
    // Sockets are numbered in the opposite order to DUT bits, so bit i is socket 4 - i and the
    // loop runs downwards to list sockets in ascending order. Mask 0x05 (DUTs 0 and 2) gives "2,
    // 4, ". An empty mask gives an empty string, and bits above 3 are ignored.
    std::string s;
    for (int i = 3; i >= 0; --i)
        if (mask & (1u << i)) s += std::to_string(4 - i) + ", ";
    return s;
}

}  // namespace

// ======================================================================
// Construction and destruction
// ======================================================================

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, u32 dieAvailStart,
                 u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd, u32 wholeMaxSize, bool use8BitBBMarking)
    : StdNand(parms, pins, sectors, params, nullptr, nullptr, dieAvailStart, dieDataStart, dieAvailEnd, dieDataEnd,
              wholeMaxSize, use8BitBBMarking) {}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, NAND_OTP_Info* otp,
                 u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd, u32 wholeMaxSize,
                 bool use8BitBBMarking)
    : StdNand(parms, pins, sectors, params, otp, nullptr, dieAvailStart, dieDataStart, dieAvailEnd, dieDataEnd,
              wholeMaxSize, use8BitBBMarking) {}

// The two shorter constructors end here with null for what they lack. A null die list is accepted
// at this point; Initialize then builds a one-die list, or raises an error if die_flags says there
// is more than one die.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params, NAND_OTP_Info* otp,
                 NandDieInfo* dies, u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd, u32 dieDataEnd,
                 u32 wholeMaxSize, bool use8BitBBMarking)
    : FlashAlg64(parms, pins, sectors, ALGO_TYPE_PAGED_FLASH) {
    m_DieAvailStart = dieAvailStart;
    m_DieDataStart = dieDataStart;
    m_DieAvailEnd = dieAvailEnd;
    m_DieDataEnd = dieDataEnd;
    m_WholeMaxSize = wholeMaxSize;
    m_pOTPInfo = otp;
    m_pDieInfo = dies;
    m_bUse8BitBadBlockMarking = use8BitBBMarking;
    CopyPins(params);
    CtorInit();
}

// The variant for sector groups and 64-bit die bounds: it differs from the one above in the
// base-class constructor and in the width of the bounds. A member set in one of the two bodies has
// to be set in the other as well.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                 NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type, u64 dieAvailStart,
                 u64 dieDataStart, u64 dieAvailEnd, u64 dieDataEnd, u64 wholeMaxSize, bool use8BitBBMarking)
    : FlashAlg64(parms, pins, groups, parms64, type) {
    m_DieAvailStart = dieAvailStart;
    m_DieDataStart = dieDataStart;
    m_DieAvailEnd = dieAvailEnd;
    m_DieDataEnd = dieDataEnd;
    m_WholeMaxSize = wholeMaxSize;
    m_pOTPInfo = otp;
    m_pDieInfo = dies;
    m_bUse8BitBadBlockMarking = use8BitBBMarking;
    CopyPins(params);
    CtorInit();
}

// This form carries no pin numbers, so the parameter set is rebuilt with the fixed pins of a
// DUT-specific adapter. Whether the adapter really is one is known after CtorInit has searched the
// list, which is why the test follows that call.
StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params, bool use8BitBBMarking)
    : FlashAlg64(parms, pins, sectors, ALGO_TYPE_PAGED_FLASH) {
    m_bUse8BitBadBlockMarking = use8BitBBMarking;
    if (params) {
        StdNandParamsPins p{};
        p.num_blocks = params->num_blocks;
        p.die_blocks = params->die_blocks;
        p.pages_per_block = params->pages_per_block;
        p.max_bad_blocks = params->max_bad_blocks;
        p.main_bytes = params->main_bytes;
        p.spare_bytes = params->spare_bytes;
        p.ale_style = params->ale_style;
        p.read_busy_count = params->read_busy_count;
        p.reset_busy_count = params->reset_busy_count;
        p.block_offset = params->block_offset;
        p.wait_states = params->wait_states;
        // The pins of a DUT-specific adapter.
        p.pin_wp = PIN_NAME_WP;
        p.pin_we = PIN_NAME_WE;
        p.pin_oe = PIN_NAME_OE;
        p.pin_ale = PIN_NAME_ALE;
        p.pin_cle = PIN_NAME_CLE;
        p.pin_se = PIN_NAME_SE;
        CopyPins(&p);
    } else {
        m_bCtorFailed = true;
    }
    CtorInit();
    if (!m_bDutSpecificAdapter) {
        // No host is registered yet: the error goes to the debug console and
        // the object is not handed out.
        Fail(ERR_ALG_STATE, 854, "Obsolete ctor used; please use Parameterset with Pins");
        m_bCtorFailed = true;
    }
}

// The caller's set is copied value by value and is not referenced afterwards. A null set or null
// device parameters mark the construction as failed and leave the members below untouched. The bus
// width comes from the device parameters, not from this set.
void StdNand::CopyPins(const StdNandParamsPins* p) {
    if (!p || !m_DevParms_p) {
        m_bCtorFailed = true;
        return;
    }
    m_AleStyle = p->ale_style;
    m_DevBlocks = p->num_blocks;
    m_DieBlocks = p->die_blocks;
    m_BlkBadMax = p->max_bad_blocks;
    m_BlockOffset = p->block_offset;
    m_PagesPerBlock = p->pages_per_block;
    // Main and spare sizes count bus words, whatever the names say: CtorInit multiplies their sum
    // by the bytes per word to get m_PageBytes. On a 16-bit bus 1024 + 32 means 1056 words, or
    // 2112 bytes.
    m_MainBytes = p->main_bytes;
    m_SpareBytes = p->spare_bytes;
    m_read_timeout = p->read_busy_count;
    m_reset_timeout = p->reset_busy_count;
    m_WaitStates = p->wait_states;
    m_pinWE = PIN_NAME_E(p->pin_we);
    m_pinOE = PIN_NAME_E(p->pin_oe);
    m_pinALE = PIN_NAME_E(p->pin_ale);
    m_pinCLE = PIN_NAME_E(p->pin_cle);
    m_pinWP = PIN_NAME_E(p->pin_wp);
    m_pinSE = PIN_NAME_E(p->pin_se);
    m_BBMFeatureName = nullptr;
    m_DataWidth = m_DevParms_p->data_width;
    m_VerifyPageStep = 1;
}

// The shared tail of the constructors. It needs the values CopyPins has stored, above all the data
// width and the page sizes, because the mark defaults and the page buffer are derived from them.
void StdNand::CtorInit() {
    fc_printf("StdNand CtorInit\n");
    m_AlgoType |= ALGO_TYPE_IN_ALIGNED_BUF;
    m_PassFlags = 0;
    m_ChipECCState = 0xF0;
    m_NewBBResult = 2;
    m_bCheckBBMarkInFile = true;
    m_QSLastImageOffset = ~u64(0);
    for (u32& e : m_ErrBitsLeftInBlock) e = ~0u;
    for (u16& id : m_ExtraIDs) id = 0xFFFF;
    if (!m_DevParms_p) {
        m_bCtorFailed = true;
        return;
    }

    // The factory mark: its spare-area position and compare mask.
    const u32 cfg = m_DevParms_p->bbmark_cfg;
    // Bit 15 says that the definition gives the mark position itself in the low 15 bits: 0x8005
    // places it at spare position 5. Without that bit the position follows from the bus: 5 on 8
    // bits, 2 on 16 bits with 8-bit marking, otherwise 0.
    if (cfg & 0x8000) {
        m_BadBlkmarkOffset = cfg & 0x7FFF;
        m_DefaultBBMarkMask = m_DataWidth == 8 ? 0xFF00 : 0;
    } else if (m_DataWidth == 8) {
        m_BadBlkmarkOffset = 5;
        // Mask bits that are set are left out of the compare, so 0xFF00 looks at the low byte
        // alone and 0 looks at the whole word.
        m_DefaultBBMarkMask = 0xFF00;
    } else if (m_bUse8BitBadBlockMarking) {
        m_BadBlkmarkOffset = 2;
        m_DefaultBBMarkMask = 0;
    } else {
        m_BadBlkmarkOffset = 0;
        m_DefaultBBMarkMask = 0;
    }
    m_BBMarkCompMask = m_DefaultBBMarkMask;
    // The defaults are kept apart from the working values because special features and the scheme
    // may change the latter. Initialize starts again from these copies, so an override does not
    // carry over into the next job.
    m_DefBadBlkmarkOffset = m_BadBlkmarkOffset;
    m_DefBlkBadMax = m_BlkBadMax;
    // On an 8-bit bus the upper byte of a compare is not driven.
    m_DataCompMask = m_DataWidth == 8 ? 0xFF00 : 0;

    m_bTimingFlag0 = (m_DevParms_p->timing_flags & TF_RESET_BEFORE_PROGRAM) != 0;
    m_bTimingFlag2 = (m_DevParms_p->timing_flags & TF_RESET_BEFORE_READ) != 0;

    m_bDutSpecificAdapter = false;
    for (u32 code : kDutSpecificAdapters)
        if (m_DevParms_p->adapter_code == code) m_bDutSpecificAdapter = true;

    m_NewBadBlockCnt = new u32[NUM_DUTS]();
    m_NewBadBlockList = new u32*[NUM_DUTS]();
    m_PageWords = m_MainBytes + m_SpareBytes;
    m_PageBytes = m_PageWords * (m_DataWidth / 8u);
    // A page size of zero still allocates one byte, so the pointer is valid while the fill below
    // covers zero bytes. The 0xFF content is what GetBlocksToMarkBad receives as its page buffer,
    // and PowerDown restores it.
    m_NewBBPageData = new uchar[m_PageBytes ? m_PageBytes : 1];
    std::memset(m_NewBBPageData, 0xFF, m_PageBytes);

    if (m_DevParms_p->adapter_code == 54 && m_pinSE != PIN_NAME_SE) {
        Fail(ERR_ALG_STATE, 929, "m_pinSE must be A9 on adapter R862");
        m_bCtorFailed = true;
    }
}

StdNand::~StdNand() {
    fc_printf("StdNand dtor\n");
    // The engine object and the scheme are the two most recent blocks of the
    // aligned-buffer stack; each release pops one of them.
    try {
        // An exception that leaves a destructor ends the program. One raised by the engine's
        // release is therefore caught and logged, and the rest of the teardown goes on.
        if (m_nand_api_p) m_nand_api_p->DeleteObj();
    } catch (const std::exception& e) {
        dbgprintf("StdNand dtor: %s\n", e.what());
    }
    m_nand_api_p = nullptr;
    if (m_bb_mgr_p) m_bb_mgr_p->DeleteObj();
    m_bb_mgr_p = nullptr;

    // These five buffers were obtained with the host's MemAlloc in Initialize and have to go back
    // through its MemFree, while the arrays further down come from new[]. The die list is not
    // released: it is either the caller's or the member m_DefaultDieInfo.
    if (m_FlashProgAPI_p) {
        for (void* p : {static_cast<void*>(m_PrimaryBadBlockInfo_p), static_cast<void*>(m_SecondaryBadBlockInfo_p),
                        static_cast<void*>(m_pBlankPage), static_cast<void*>(m_pPageFreeStatus),
                        static_cast<void*>(m_pBlockLastFreeSpaceBgnPage)})
            if (p) m_FlashProgAPI_p->MemFree(p);
    }
    m_PrimaryBadBlockInfo_p = m_SecondaryBadBlockInfo_p = nullptr;
    m_pBlankPage = m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    delete[] m_NewBadBlockCnt;
    delete[] m_NewBadBlockList;
    m_NewBadBlockCnt = nullptr;
    m_NewBadBlockList = nullptr;
    delete[] m_PowerUpBadBlockInfo_p;
    m_PowerUpBadBlockInfo_p = nullptr;
    delete[] m_NewBBPageData;
    m_NewBBPageData = nullptr;
}

// ======================================================================
// Small services
// ======================================================================

void StdNand::Fail(u32 code, u16 line, const char* msg) {
    // The host's raise comes first; without a host, or if that call returns, the static one
    // follows. Callers that put a return or a flag after Fail are covered even if control comes
    // back. Some callers pass a literal line number, which does not move with the source.
    if (m_FlashProgAPI_p) m_FlashProgAPI_p->ExceptionThrow(code, line, kFile, msg);
    LM_Phapi::ExceptionThrow(code, line, kFile, msg);
}

void StdNand::EvtLog(const char* format, ...) {
    if (!m_FlashProgAPI_p) return;
    // vsnprintf cuts a longer message at 511 characters and still terminates it. Text that is
    // already formatted should be passed through "%s", as the callers with composed messages do,
    // so that a percent sign in it is not read as a format.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_FlashProgAPI_p->EvtLogPost(text);
}

bool StdNand::ReadFeature(const char* name, u32* value) {
    // Without a host the answer is false and *value is not touched. Callers rely on this pattern:
    // they preset the default and then ignore the result, or they test it when absence matters.
    return m_FlashProgAPI_p && m_FlashProgAPI_p->SFValueGet(name, value);
}

void StdNand::CmdWrite(u8 cmd) { m_nand_api_p->CmdWrite(cmd); }
void StdNand::AddrWrite(u8 addr) { m_nand_api_p->AddrWrite(addr); }

// One address cycle in which each DUT receives its own byte. With OP_ADDR_NO_IRQ the cycle runs
// with external interrupts masked, and the earlier mask state is put back afterwards rather than
// interrupts being enabled outright.
void StdNand::AddrCycleSet(const u16* perDut) {
    if (m_DevParms_p->op_flags & OP_ADDR_NO_IRQ) {
        const u32 saved = hw::ExtIntMask();
        m_nand_api_p->AddrWriteSet(perDut);
        hw::ExtIntRestore(saved);
    } else {
        m_nand_api_p->AddrWriteSet(perDut);
    }
}

u16 StdNand::GangRead() { return hw::Read16(m_SktAddr[0].gang_p); }
void StdNand::GangWrite(u16 value) { hw::Write16(m_SktAddr[0].gang_p, value); }
void StdNand::CompDataSet(u16 value) { hw::Write16(m_CompDataReg_p, value); }
u16 StdNand::CompDataGet() { return hw::Read16(m_CompDataReg_p); }
void StdNand::CompMaskSet(u16 value) { hw::Write16(m_CompMaskReg_p, value); }
u16 StdNand::CompMaskGet() { return hw::Read16(m_CompMaskReg_p); }
void StdNand::WPSet(bool high) { m_nand_api_p->PinSet(m_pinWP, high ? PIN_HIGH : PIN_LOW); }
// Bits 8-11 of die_flags hold the number of dies less one: 0x0100 means two dies and 0 means one,
// so the result lies between 1 and 16.
u32 StdNand::DieCount() const { return ((m_DevParms_p->die_flags >> 8) & 0xF) + 1; }

u32 StdNand::AlgoTypeGet() { return m_AlgoType & 0xFFFFu; }

void StdNand::_FLUSH_CACHE(u32 address, u32 length) {
    const u32 version = hw::PvrGet() >> 16;
    // The line size depends on the processor version, and the start is rounded down to a line so
    // that the first partial line is included. With 16-byte lines, address 0x1005 and length 0x20
    // flush the lines at 0x1000, 0x1010 and 0x1020.
    const u32 line = (version == 0x50 || version == 0x20) ? 16 : 32;
    const u32 end = address + length;
    for (u32 a = address & ~(line - 1); a < end; a += line) hw::CacheFlush(hw::At<const volatile u8>(a), line);
}

// ======================================================================
// Initialisation
// ======================================================================

void StdNand::Initialize() {
    fc_printf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
    FlashProgAPI* host = m_FlashProgAPI_p;
    if (!host) return;  // nothing can be set up before the host is known
    m_bSetUpComplete = false;  // set again once every step below has run
    u32 v = 0;

    // Per-block tables, made once.
    if (!m_PrimaryBadBlockInfo_p) {
        // One byte per block, with bit i set when the block is bad on DUT i; 0x05 means bad on
        // DUTs 0 and 2. The primary table holds the power-up state, the secondary one the state
        // found at power-down.
        m_PrimaryBadBlockInfo_p = static_cast<u8*>(host->MemAlloc(m_DevBlocks));
        if (!m_PrimaryBadBlockInfo_p) Fail(ERR_ALG_SETUP, 1472, "No enough memory m_PrimaryBadBlockInfo_p");
        std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    }
    if (!m_SecondaryBadBlockInfo_p) {
        m_SecondaryBadBlockInfo_p = static_cast<u8*>(host->MemAlloc(m_DevBlocks));
        if (!m_SecondaryBadBlockInfo_p) Fail(ERR_ALG_SETUP, 1481, "No enough memory m_SecondaryBadBlockInfo_p");
        std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    }

    FlashAlg64::Initialize();

    // The FPGA engine: made once, brought up every time.
    if (!m_nand_api_p) m_nand_api_p = NANDHardwareAPI::CreateObj();
    if (!m_nand_api_p || m_nand_api_p->Initialize(host, m_bDutSpecificAdapter) != 0)
        Fail(ERR_ALG_STATE, 1493, "NandAPI initialize failed");

    // Each job starts from the device definition's values.
    m_BlkBadMax = m_DefBlkBadMax;
    m_BadBlkmarkOffset = m_DefBadBlkmarkOffset;
    // A limit at or above the block count is ignored and the device's own limit stays. The same
    // approach holds for the mark position below, where a value outside the spare area has no
    // effect.
    if (ReadFeature("BB: max allowed", &v) && v < m_DevBlocks) m_BlkBadMax = v;
    const bool x16SmallPage = m_DataWidth == 16 && m_MainBytes < 1024;
    if (ReadFeature("BB: mark position", &v) && v < m_SpareBytes) {
        m_BadBlkmarkOffset = v;
        if (x16SmallPage && v < 32) {
            // The table is indexed by spare position. For position 5, entry 5 gets the word code,
            // the other entries below 32 get 0, and the end code sits at 32. SpecialBBmarkCompare
            // starts at m_BadBlkmarkOffset, so it meets this entry first.
            for (int i = 0; i < 32; ++i) default_BBmark_16bitsmallpage[i] = 0;
            default_BBmark_16bitsmallpage[32] = BadBlockMgr::BBMARK_CODE_END;
            default_BBmark_16bitsmallpage[v] = BadBlockMgr::BBMARK_CODE_WORD_OR;
        }
    }
    m_BBMarkCompMask = m_DefaultBBMarkMask;
    // A mask of 0xFFFF would exclude all bits from the compare, so no mark could ever show; it is
    // treated as not given. The feature has no meaning on an 8-bit bus or with 8-bit marking,
    // where the byte to look at is already settled.
    if (ReadFeature("BB: mark mask", &v) && v != 0xFFFF && m_DataWidth > 8 && !m_bUse8BitBadBlockMarking) {
        m_BBMarkCompMask = u16(v);
        if (x16SmallPage) {
            // Recode the table for the lanes the mask leaves compared.
            u16 orCode = 0, andCode = 0;
            // The codes come in pairs, the even one combining by OR and the odd one by AND: 1 and
            // 2 compare the whole word, 3 and 4 the low byte, 5 and 6 the high byte. Recoding
            // changes the lane and keeps the way of combining; other masks leave the table as it
            // is.
            if (v == 0) orCode = 2, andCode = 1;
            else if (v == 0xFF00) orCode = 4, andCode = 3;
            else if (v == 0x00FF) orCode = 6, andCode = 5;
            if (orCode)
                for (int i = 0; i < 32; ++i) {
                    u16& c = default_BBmark_16bitsmallpage[i];
                    if (c == 2 || c == 4 || c == 6) c = orCode;
                    else if (c == 1 || c == 3 || c == 5) c = andCode;
                }
        }
    }
    fc_printf("m_BlkBadMax = #%d, m_BadBlkmarkOffset = #%d, m_BBMarkCompMask = 0x%X\n", int(m_BlkBadMax),
              int(m_BadBlkmarkOffset), unsigned(m_BBMarkCompMask));

    // Bits 8-11 of timing_flags select the delay: code 0 gives 0, 1 gives 50, 2 gives 150 and 3
    // gives 350 microseconds. It has to be known before InitAPIParams runs, which passes it on to
    // the engine.
    const u32 delayCode = (m_DevParms_p->timing_flags >> 8) & 0xF;
    m_uSdelayBusyPoll = 50u * ((1u << delayCode) - 1u);
    fc_printf("m_uSdelayBusyPoll = #%d(uS)\n", int(m_uSdelayBusyPoll));

    if (m_nand_api_p->SpeedUpInstalled()) {
        NAND_API_PARMS parms;
        // The defaults are loaded before the device's own parameters are sent; in the opposite
        // order the defaults would come last. SetUpPrePowerUp repeats the same sequence for each
        // power-up.
        InitAPIParams(&parms);
        m_nand_api_p->SetFPGADefaults();
        m_nand_api_p->SM_InitNandParameters(&parms);
    }
    m_nand_api_p->InitPins(m_pinWP, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);

    BadBlockMgr::GetAllBBSchemes();

    // The scheme: built once; every Initialize initialises it again.
    if (!m_bb_mgr_p) {
        BadBlockMgr::BB_SCHEME_PARAMS params{};
        params.dev_blocks = m_DevBlocks;
        params.img_blocks = m_DieBlocks;
        params.pages_per_block = m_PagesPerBlock;
        params.blk_bad_max = m_BlkBadMax;
        params.page_size = m_MainBytes;
        params.spare_size = m_SpareBytes;
        params.flashapi_p = host;
        params.dev_width_bits = m_DevParms_p->data_width;
        params.die_avail_start = u32(m_DieAvailStart);
        params.die_data_start = u32(m_DieDataStart);
        params.die_avail_end = u32(m_DieAvailEnd);
        params.die_data_end = u32(m_DieDataEnd);
        params.whole_max_size = u32(m_WholeMaxSize);
        m_bb_mgr_p = BadBlockMgr::Construct(&params, m_BBMFeatureName);
    }
    if (m_bb_mgr_p) {
        // A nonzero offset from the scheme overrides both the device definition and "BB: mark
        // position"; zero means that the scheme has no wish. The low eight bits are used.
        if (const u32 offset = m_bb_mgr_p->GetBadBlockMarkOffset()) m_BadBlkmarkOffset = offset & 0xFF;
        m_bb_mgr_p->Initialize();
        m_bb_mgr_p->NewImageDataNotify();
        m_bInitialized = true;
    }
    if (!m_bInitialized) Fail(ERR_ALG_SETUP, 1652, "Initialization failed");

    // Settings, re-read by every Initialize; an absent one keeps its default.
    v = 1;
    ReadFeature("Check BB Marker In DataFile", &v);
    m_bCheckBBMarkInFile = v != 0;

    v = 0;
    ReadFeature("Error bits allowed in one page", &v);
    m_ErrBitsAllowedPerPage = m_ErrBitsAllowedPerPage2 = v;
    EvtLog("Error bits allowed in one page=%d", int(v));
    // Values from 15 to 254 need one of the two listed FPGA versions. From 255 on, the value is
    // accepted only when the engine reports a nonzero per-sector limit, and the log then says that
    // this feature is not checked. So 20 passes on 0xF117 and fails on other versions.
    if (v > 14) {
        const u16 version = m_nand_api_p->m_FPGAVersion;
        if (version != 0xF116 && version != 0xF117)
            Fail(ERR_ALG_SETUP, 1675, "Error bits allowed per page exceeds maximum of 14");
        if (v > 254) {
            if (m_nand_api_p->ErrBitsAllowedPerSectorGet() != 0)
                EvtLog("We don't check SF <Error bits allowed in one page>");
            else
                Fail(ERR_ALG_SETUP, 1680, "Error bits allowed per page exceeds maximum of 254");
        }
    }

    v = 0;
    ReadFeature("Force OTP Blank Check", &v);
    m_bForceOTPBlankCheck = v != 0;
    if (m_bForceOTPBlankCheck) fc_printf("Force OTP Blank Check Enabled \n");

    // The default of 1 matters: an absent feature must not look like type 0, which stands for no
    // bad-block management and is announced as allowing bad blocks to be erased.
    v = 1;
    ReadFeature(BadBlockMgr::m_spec_func_BB_type, &v);
    m_BBHandlingType = v;
    if (v == 0) fc_printf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");

    v = 0;
    ReadFeature("Fill00 to Initial BB", &v);
    m_bFillInitialBBWith00 = v != 0;
    if (m_bFillInitialBBWith00) {
        // This option makes the mark scan itself write to the devices, since ScanDefault programs
        // the mark pages it finds. It is therefore refused in any job other than programming.
        if (host->JobTypeGet() != JOB_TYPE_PROGRAM)
            Fail(ERR_ALG_SETUP, 1711, "\"Fill00 to Initial BB\" can only be used in Program Job");
        fc_printf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    }

    // Host addresses 13 to 16 are the read-back registers of DUTs 0 to 3. The mark scan,
    // GetDutsValue and the table scan take each DUT's own data from them after a gang read.
    for (u32 i = 0; i < NUM_DUTS; ++i) m_DutValueReg_p[i] = static_cast<volatile u16*>(host->HWAddrGet(13 + i));
    m_ReadyMask = 0x40;
    if (m_DevParms_p->op_flags & OP_READY_BIT_SELECT) {
        // A field value of 5 gives 1 << 5 = 0x20. BusyWait uses the mask both as the expected data
        // and, inverted, as the compare mask, so exactly one bit may be set.
        m_ReadyMask = u16(1u << ((m_DevParms_p->op_flags >> 20) & 7));
        fc_printf("Ready Bit status is 0x%X\n", unsigned(m_ReadyMask));
    }

    char msg[128];
    const char* const verifyAfter = "Verify After Programming";
    m_bVerifyAfterProgram = false;
    if (ReadFeature(verifyAfter, &v)) {
        EvtLog("%s=%d", verifyAfter, int(v));
        if (v > 1) {
            std::snprintf(msg, sizeof msg, "Unexpected setting for %s", verifyAfter);
            Fail(ERR_ALG_SETUP, 1753, msg);
        }
        m_bVerifyAfterProgram = v == 1;
    }
    const char* const verifyLevel = "Verify Level";
    m_VerifyPageStep = 1;
    if (ReadFeature(verifyLevel, &v)) {
        EvtLog("%s=%d", verifyLevel, int(v));
        // The step is 100 divided by the level in percent: 25 becomes 4 and 10 becomes 10. Other
        // levels are refused instead of being rounded.
        switch (v) {
        case 10: m_VerifyPageStep = 10; break;
        case 25: m_VerifyPageStep = 4; break;
        case 50: m_VerifyPageStep = 2; break;
        case 100: m_VerifyPageStep = 1; break;
        default:
            std::snprintf(msg, sizeof msg, "Unexpected setting for %s", verifyLevel);
            Fail(ERR_ALG_SETUP, 1770, msg);
        }
    }

    if (m_pBlankPage) host->MemFree(m_pBlankPage);
    m_pBlankPage = static_cast<uchar*>(host->MemAlloc(m_PageBytes));
    if (m_pBlankPage) std::memset(m_pBlankPage, 0xFF, m_PageBytes);

    v = 0;
    ReadFeature("Skip Free Pages", &v);
    m_bSkipFreePages = v != 0;
    v = 0;
    ReadFeature("Skip Last Free Space", &v);
    m_bSkipLastFreeSpace = v != 0;
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        if (m_bSkipFreePages) fc_printf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
        if (m_bSkipLastFreeSpace)
            fc_printf("Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
                      "programming\n");
        // One bit per page, against two bytes per block for the other table. With 1024 blocks of
        // 64 pages that is 8192 bytes and 2048 bytes. Both sizes follow from the fixed geometry,
        // so buffers kept from an earlier Initialize still fit.
        const u32 statusBytes = m_DieBlocks * m_PagesPerBlock / 8;
        const u32 tableBytes = m_DieBlocks * 2;
        if (!m_pPageFreeStatus) {
            m_pPageFreeStatus = static_cast<uchar*>(host->MemAlloc(statusBytes));
            if (!m_pPageFreeStatus) Fail(ERR_ALG_SETUP, 1810, "No enough space for m_pPageFreeStatus");
        }
        if (!m_pBlockLastFreeSpaceBgnPage) {
            m_pBlockLastFreeSpaceBgnPage = static_cast<u16*>(host->MemAlloc(tableBytes));
            if (!m_pBlockLastFreeSpaceBgnPage) Fail(ERR_ALG_SETUP, 1814, "No enough space for m_pBlockLastFreeSpaceBgnPage");
        }
        // Every job starts with no page known to be free: what an earlier
        // image left here says nothing about this one's data.
        std::memset(m_pPageFreeStatus, 0, statusBytes);
        // Filling with 0xFF makes each 16-bit entry 0xFFFF, a page number that stands for no free
        // space found yet.
        std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, tableBytes);
    }

    v = 0;
    ReadFeature("bad block detection", &v);
    // BadBlockMemUpdate distinguishes the nonzero values: with 1 a failure of the scheme's own
    // scan ends the update, while with other values the default mark scan takes over.
    m_BBDetection = v;
    m_BBMarkStyle = BadBlockMgr::BBMARK_DEFAULT;
    if (m_BBDetection) {
        m_BBMarkStyle = u32(m_bb_mgr_p->BB_QueryStyle());
        EvtLog("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
        EvtLog("Please NOT insert programmed chips and blank chips together!\n");
        switch (m_BBMarkStyle) {
        case BadBlockMgr::BBMARK_DEFAULT:
            EvtLog("BBM Use BBMARK_DEFAULT BB mark style\n");
            if (m_DevParms_p->die_flags & DF_MARK_ZERO_IS_BAD)
                EvtLog("value 0x00 of BB mark means bad block, otherwise good block\n");
            break;
        case BadBlockMgr::BBMARK_PAGECHECK: EvtLog("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
        case BadBlockMgr::BBMARK_TABLE: EvtLog("BBM Use BBMARK_TABLE BB mark style\n"); break;
        default: Fail(ERR_ALG_SETUP, 1847, "Error: Unknown BB MARK STYLE");
        }
    }

    if (!m_pDieInfo) {
        if (DieCount() > 1) Fail(ERR_ALG_SETUP, 1894, "Error: No die info while die numbers > 1");
        // The single entry spans blocks 0 to m_DevBlocks - 1; the end block is inclusive, as the
        // scan loops expect. Later code can then walk m_pDieInfo without a special case for
        // devices with one die.
        m_DefaultDieInfo[0] = NandDieInfo{m_DevParms_p->device_id, m_pinWP, 0, m_DevBlocks - 1};
        m_pDieInfo = m_DefaultDieInfo;
        m_bOwnDieInfo = true;
    }

    fc_printf("bad block detection is #%d\n", int(m_BBDetection));
    fc_printf("StdNand::Initialize DieNumber = #%d\n", int(DieCount()));
    if (m_DevParms_p->die_flags & DF_SUBTRACT_STARTBLK) fc_printf("SUBTRACT_STARTBLK for die block translate = true\n");
    if (m_DevParms_p->die_flags & DF_STD_PATH) fc_printf("Force QVM2 to use std mode\n");
    const u32 rawPageBytes = (m_MainBytes + m_SpareBytes) * m_DataWidth / 8;
    if (rawPageBytes % 4) fc_printf("Warnning, pagesize = #%dB not 4bytes aligned!\n", int(rawPageBytes));
    if (m_bb_mgr_p->BBMDisturbBlankCheck())
        fc_printf("BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
                  "supportted!\n");

    const int preProg = m_bb_mgr_p->GetNumBlocksPreProg();
    // The pre-programming pass sizes its per-block flags (m_PreProgDone) from
    // the scheme's count each time it runs: the count may change after the scan.
    if (preProg > 0) fc_printf("#%d blocks needs to be pre-programmed!\n", preProg);

    // Block 3, page 5 thus appears as 0x3005.
    EvtLog("While an addressed error report, The address is formatted as:\n");
    EvtLog("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

    v = 0;
    ReadFeature("forcely close safety ID check", &v);
    m_bNoSafetyIDCheck = v != 0;
    if (m_bNoSafetyIDCheck)
        EvtLog("safety ID check(what is designed to make sure the chip is properly working while detect BB) had "
               "been forcely closed, NOT recommend!\n");
    v = 0;
    // This has to be read before the block loop below, because QueryExpOnChipECCState takes
    // m_bHardwareECC into account. Values other than 1 count as off.
    ReadFeature("Hardware ECC", &v);
    m_bHardwareECC = v == 1;

    // The mass-storage engine cannot serve every setting.
    if (m_bSkipFreePages || m_bSkipLastFreeSpace) {
        bDisable_QS = 1;
        EvtLog("Disable QS as Skip Free Pages enabled.\n");
    }
    const u32 progBlocks = m_bb_mgr_p->NumBlocksProgGet();
    for (u32 b = 0; b < progBlocks; ++b) {
        // The host's block map is shifted by m_BlockOffset, while the scheme is asked with the
        // unshifted number. One enabled block that expects ECC on some DUT is enough, so the
        // search stops there.
        if (host->BlockEnableGet(BLK_MAP_PROGRAM, u32(b + m_BlockOffset)) && QueryExpOnChipECCState(int(b))) {
            bDisable_QS = 1;
            EvtLog("Disable QS as On-Chip ECC enabled.\n");
            break;
        }
    }
    if (DieCount() > 1) {
        bDisable_QS = 1;
        EvtLog("Disable QS as Multi-Dies not supported yet\n");
    }
    v = 0;
    if (ReadFeature("Disable Quillstream", &v) && v) {
        bDisable_QS = 1;
        EvtLog("Disable QS as special feature disabled it\n");
    }
    // The answer depends on bDisable_QS, so the question is asked after all the settings above
    // have had their say.
    if (IsSupported(ALG_SUPPORT_MASS_STORAGE, nullptr)) {
        EvtLog("WARNNING: Quillstream can't fully support checking BB mark within data file\n");
        EvtLog("Quillstream can be disabled via speical feature [Disable Quillstream]\n");
    }

    // Extra ID bytes after the device code.
    v = 0;
    ReadFeature("extra ID: check extra IDs", &v);
    // A count outside 1 to MAX_EXTRA_IDS turns the check off rather than being clipped. The
    // feature names count from 1 and the array from 0, and a value that is missing stays 0xFFFF
    // and is compared as such.
    m_ExtraIDCount = (v >= 1 && v <= MAX_EXTRA_IDS) ? v : 0;
    if (m_ExtraIDCount) {
        std::string line = "check #" + std::to_string(m_ExtraIDCount) + " extra IDs: ";
        for (u32 i = 1; i <= m_ExtraIDCount; ++i) {
            char name[48];
            std::snprintf(name, sizeof name, "extra ID: %dth ID value", int(i));
            u32 id = 0xFFFF;
            ReadFeature(name, &id);
            m_ExtraIDs[i - 1] = u16(id);
            char hex[16];
            std::snprintf(hex, sizeof hex, "_0x%X", unsigned(m_ExtraIDs[i - 1]));
            line += hex;
        }
        EvtLog("%s", line.c_str());
    }
    // PowerUp, PowerDown and IDCheck refuse to run without this flag. Since it is cleared on entry
    // and set as the last step, an Initialize that ended in an exception leaves the object locked.
    m_bSetUpComplete = true;
}

bool StdNand::IsSupported(ALG_SUPPORT_QUERY_E query, void** out) {
    // The out pointer is cleared before the query is examined, so a caller sees null for supported
    // and unsupported queries alike.
    if (out) *out = nullptr;
    switch (query) {
    case ALG_SUPPORT_BASIC: return true;
    case ALG_SUPPORT_MASS_STORAGE:
        if (!m_nand_api_p) {
            Fail(ERR_ALG_STATE, 1425, nullptr);
            return false;
        }
        return !bDisable_QS && m_nand_api_p->IsQSSupported();
    default: return false;
    }
}

u32 StdNand::Protect() {
    fc_printf("StdNand::Protect()\n");
    SwitchToDie(0);
    return ALG_RESULT_OK;
}

u32 StdNand::VerifySecProt() {
    SwitchToDie(0);
    return ALG_RESULT_OK;
}

u32 StdNand::ReadSecProt() {
    SwitchToDie(0);
    return ALG_RESULT_OK;
}

// ======================================================================
// Dies, sockets and addressing
// ======================================================================

bool StdNand::SwitchToDie(int die, int* dieOfDut) {
    // With several dies, the pin of the current die goes high before the sockets change, and the
    // new die's pin goes low last. The result is false when no active DUT is left for the die, and
    // m_pinWP and the device code then still belong to the previous one; callers skip such a die.
    if (DieCount() == 1) return true;
    WPSet(true);
    // Without a map all four DUTs take part. With the map {0, 1, 0, 0} and die 1 the mask becomes
    // 0x02, so just the DUT whose block lies on that die stays active.
    u32 keep = 0x0F;
    if (dieOfDut) {
        keep = 0;
        for (u32 i = 0; i < NUM_DUTS; ++i)
            if (dieOfDut[i] == die) keep |= 1u << i;
    }
    if (!SetDutsState(keep)) return false;
    m_pinWP = m_pDieInfo[die].pin;
    WPSet(false);
    // The device code in the shared parameters follows the selected die. IDCheck, IDCheckLoop and
    // ScanIDCheck compare against this field, which is why they switch dies before reading the ID.
    m_DevParms_p->device_id = u16(m_pDieInfo[die].device_id);
    return true;
}

// Tells WriteNewBadBlocks whether a block falls on this die for at least one DUT. With a single
// die or without a map the answer is true, because there is nothing to tell apart.
bool StdNand::CheckDieExist(int die, int* dieOfDut) {
    if (DieCount() == 1 || !dieOfDut) return true;
    for (u32 i = 0; i < NUM_DUTS; ++i)
        if (dieOfDut[i] == die) return true;
    return false;
}

// Sockets outside the mask are suspended, and those inside are resumed only if this object
// suspended them, as recorded in m_SuspendedDutMask. A socket that is inactive for another reason
// is not brought back, so passing 0xFF after a die restores exactly the set it had. The result
// tells whether any DUT is active.
bool StdNand::SetDutsState(u32 keep) {
    if (m_DevParms_p->timing_flags & TF_SUSPEND_DRIVES_FF) GangWrite(0xFF);
    for (u32 i = 0; i < NUM_DUTS; ++i) {
        const u32 bit = 1u << i;
        const u32 socket = 4 - i;
        const bool active = (theLM_Phapi.ActiveDUTMaskGet() & bit) != 0;
        if (!(keep & bit) && active) {
            m_FlashProgAPI_p->SocketStateSet(SKT_STATE_SUSPENDED, socket);
            m_SuspendedDutMask |= bit;
            // The suspended DUT keeps its write protect high; the others go back low.
            if (m_bDutSpecificAdapter) {
                WPSet(true);
                WPSet(false);
            }
        } else if ((keep & bit) && !active && (m_SuspendedDutMask & bit)) {
            m_FlashProgAPI_p->SocketStateSet(SKT_STATE_ACTIVE, socket);
            m_SuspendedDutMask &= ~bit;
            if (m_bDutSpecificAdapter) WPSet(false);
        }
    }
    return theLM_Phapi.ActiveDUTMaskGet() != 0;
}

// The flags note which sockets this call suspended, so EnableDutsExcept can resume those and leave
// others alone. Keep the array and the DUT number unchanged between the two calls. The return
// value is the state of the last socket asked, read before it was suspended.
u32 StdNand::DisableAllDutsExcept(int dut, bool* flags) {
    u32 answer = 0;
    for (u32 i = 0; i < NUM_DUTS; ++i) {
        flags[i] = false;
        if (int(i) == dut) continue;
        const u32 socket = 4 - i;
        answer = m_FlashProgAPI_p->SocketStateGet(socket);
        if (answer == SKT_STATE_ACTIVE) {
            m_FlashProgAPI_p->SocketStateSet(SKT_STATE_SUSPENDED, socket);
            flags[i] = true;
        }
    }
    return answer;
}

// The answer stays 0 when no flag led to a socket being resumed; otherwise it is the state read
// back from the last one.
u32 StdNand::EnableDutsExcept(int dut, bool* flags) {
    u32 answer = 0;
    for (u32 i = 0; i < NUM_DUTS; ++i) {
        if (int(i) == dut || !flags[i]) continue;
        m_FlashProgAPI_p->SocketStateSet(SKT_STATE_ACTIVE, 4 - i);
        answer = m_FlashProgAPI_p->SocketStateGet(4 - i);
    }
    return answer;
}

u32 StdNand::GetSocketEnumFromWord(u32 socket) { return socket <= 4 ? socket : 0; }

namespace {

// Column and row cycles of an address-cycle style.
struct AddrCycles {
    u32 columns;
    u32 rows;
};

// The single source for the length of an address. Style 3 gives 2 + 3 = 5 cycles, style 0 gives 1
// + 2 = 3. An unknown style returns false and leaves c unchanged, so callers start from a zeroed
// structure.
bool CyclesOfStyle(u32 style, AddrCycles& c) {
    switch (style) {
    case 0: c = {1, 2}; return true;
    case 1: c = {1, 3}; return true;
    case 2:
    case 4: c = {2, 2}; return true;
    case 3:
    case 5:
    case 6:
    case 7: c = {2, 3}; return true;
    default: return false;
    }
}

}  // namespace

// Here block serves the error address alone; the rows sent come from blocks[], one device block
// per DUT. The result is 1 when the host stops the operation and 0 otherwise.
int StdNand::BlkAddSet(u8 cmd, bool wait, u32 block, u32* blocks, u32 page, u32 count, bool rowOnly) {
    const u32 address = DeviceAddrCompute(block, page);
    if (BusyWait(count, READ, address, true)) return 1;
    // Some devices need a reset directly before a program or read command. It comes after the
    // first wait, when the devices are no longer busy, and before the address, which a reset would
    // discard.
    if ((m_bTimingFlag0 && cmd == CMD_PROGRAM) || (m_bTimingFlag2 && (cmd == CMD_READ || cmd == CMD_READ_CONFIRM))) {
        WPSet(true);
        WPSet(false);
        CmdWrite(CMD_RESET);
        if (BusyWait(m_reset_timeout, READ, 0, true)) return 1;
    }
    u32 rows[NUM_DUTS];
    // Block 10 with 64 pages per block and page 3 gives row 643, or 0x283.
    for (u32 i = 0; i < NUM_DUTS; ++i) rows[i] = blocks[i] * m_PagesPerBlock + page;
    SendAddress(cmd, 0, rows, rowOnly);
    if (!wait) return 0;
    if (BusyWait(count, READ, address, true)) return 1;
    // The wait has left the devices answering with their status. Sending the command again returns
    // them to data output; without it the following reads would fetch status bytes.
    CmdWrite(cmd);
    return 0;
}

int StdNand::BlkAddSet(u8 cmd, bool wait, u32 block, u32 page, u32 count, bool rowOnly) {
    // The array is preset because BlockNumTranslate consults the scheme only for blocks within its
    // range. Beyond that range the given number stands for all four DUTs.
    u32 phys[NUM_DUTS] = {block, block, block, block};
    u32 dev[NUM_DUTS];
    BlockNumTranslate(block, phys, dev, nullptr);
    return BlkAddSet(cmd, wait, block, dev, page, count, rowOnly);
}

void StdNand::SendAddress(u8 cmd, u32 column, const u32* rows, bool rowOnly) {
    AddrCycles c{};
    if (!CyclesOfStyle(m_AleStyle, c)) {
        Fail(ERR_ALG_STATE, __LINE__, "m_AleStyle invalid");
        return;
    }
    // The style is checked before this point, so an invalid one sends nothing at all instead of a
    // command without its address.
    CmdWrite(cmd);
    if (m_DevParms_p->op_flags & OP_WP_PULSE_AFTER_CMD) {
        WPSet(true);
        WPSet(false);
    }
    u16 bytes[NUM_DUTS];
    // Erase addresses have no column, hence rowOnly. The column is the same for all DUTs and goes
    // out low byte first: 2053 (0x0805) is sent as 0x05, then 0x08.
    if (!rowOnly) {
        for (u32 k = 0; k < c.columns; ++k) {
            for (u16& b : bytes) b = u16((column >> (8 * k)) & 0xFF);
            AddrCycleSet(bytes);
        }
    }
    for (u32 k = 0; k < c.rows; ++k) {
        // Rows differ between DUTs, because each may have its blocks remapped differently. Row
        // 0x283 goes out as 0x83, 0x02 and, on styles with three row cycles, 0x00.
        for (u32 i = 0; i < NUM_DUTS; ++i) bytes[i] = u16((rows[i] >> (8 * k)) & 0xFF);
        AddrCycleSet(bytes);
    }
}

// Builds the address as five words, one per cycle, with DUT i in bits 8i to 8i + 7. Rows 0x40 on
// DUT 0 and 0x80 on DUT 1 give 0x8040 in the low half of the first row word. Column words are
// zero, and styles 0 and 1 have one column cycle, so their rows start at word 1.
void StdNand::GenerateDevAddr(u32* blocks, u32 page, u32* addr) {
    u32 row[3] = {0, 0, 0};
    for (u32 i = 0; i < NUM_DUTS; ++i) {
        const u32 r = blocks[i] * m_PagesPerBlock + page;
        for (u32 k = 0; k < 3; ++k) row[k] |= ((r >> (8 * k)) & 0xFF) << (8 * i);
    }
    if (m_AleStyle <= 1) {
        addr[0] = 0;
        addr[1] = row[0];
        addr[2] = row[1];
        addr[3] = row[2];
        addr[4] = 0;
    } else {
        addr[0] = 0;
        addr[1] = 0;
        addr[2] = row[0];
        addr[3] = row[1];
        addr[4] = row[2];
    }
}

// Dies without an active DUT are passed over, and the first failure ends the loop. On return die 0
// is selected and its pin is high, so a caller that wants to send commands next has to bring the
// pin low again, as BadBlockMemUpdate does.
int StdNand::ResetDevice() {
    int failed = 0;
    for (u32 die = 0; die < DieCount() && !failed; ++die)
        if (SwitchToDie(int(die))) failed |= ResetDie();
    SwitchToDie(0);
    WPSet(true);
    return failed;
}

int StdNand::ResetDie() {
    WPSet(true);
    WPSet(false);
    CmdWrite(CMD_RESET);
    if (BusyWait(m_reset_timeout, READ, 0, true)) return 1;
    // A read of page 0 leaves the devices in read mode.
    u32 zeros[NUM_DUTS] = {0, 0, 0, 0};
    const int failed = BlkAddSet(CMD_READ, true, 0, zeros, 0, m_read_timeout);
    WPSet(true);
    return failed ? 1 : 0;
}

// Expected data and mask reduce the compare to the ready bit, so a gang read of 0 means that all
// active DUTs are ready. For ready bit 0x40 the mask is 0xFFBF. On return the devices are in
// status mode and both compare registers are changed; callers that go on to read data must set
// them again.
int StdNand::BusyWait(u32 count, DEV_OP_E op, u32 address, bool report, u32 spin) {
    CompDataSet(m_ReadyMask);
    CompMaskSet(u16(~m_ReadyMask));
    CmdWrite(CMD_STATUS);
    u16 busy = 0;
    for (u32 n = 0; n < count; ++n) {
        busy = GangRead();
        if (busy == 0) return 0;
        if (m_DevParms_p->die_flags & DF_LATCH_TWICE) CmdWrite(CMD_STATUS);
        hw::Spin(spin);
    }
    // A return of 0 does not prove that the devices are ready: a timeout also gives 0 when report
    // is false or when the host lets the job go on. With a count of 0 no status is read and the
    // result is 0.
    if (busy && report && !MisCompare(op, u8(busy & 0xFF), address, 0)) return 1;
    return 0;
}

// True means go on, false means stop. An engine result of 0x21 is folded to 0x03, that is DUTs 0
// and 1. An empty mask yields false, so callers test for a mismatch before they call.
bool StdNand::MisCompare(DEV_OP_E op, u8 dutMask, u32 address, u16 data) {
    // Only DUTs 0 to 3 exist; the upper bits of an engine result name the same DUTs.
    const u8 duts = u8((dutMask | (dutMask >> 4)) & 0x0F);
    if (!duts) return false;
    theLM_Phapi.SocketFailStatusSet(op, duts, address);
    // The host decides: true lets the operation go on with the other sockets.
    return m_FlashProgAPI_p->DutFailSet(op, duts, address, data);
}

// Returns 0 when all DUTs passed and also when some failed but the host allows the rest to
// continue; the failing ones have then been reported.
u32 StdNand::PageStatusCheck(u32 block, u32 page) {
    ProgStatusCompareSet();
    const u16 failing = ProgStatusPoll();
    if (failing && !MisCompare(PROGRAM, u8(failing & 0xFF), DeviceAddrCompute(block, page), CompDataGet()))
        return ALG_RESULT_PROGRAM_FAIL;
    return 0;
}

// ======================================================================
// Power-up, power-down and identification
// ======================================================================

void StdNand::PowerUp() {
    fc_printf("StdNand::PowerUp\n");
    if (!m_bInitialized || !m_bSetUpComplete) {
        Fail(ERR_ALG_STATE, __LINE__, "StdNand::PowerUp before Initialize");
        return;
    }
    // The engine and the control pins are prepared before any supply comes up, and the devices are
    // addressed only after all three are set. DF_SUPPLY_C_FIRST swaps A and C; B is last in both
    // cases.
    SetUpPrePowerUp();
    const DEVPARMS& d = *m_DevParms_p;
    if (d.die_flags & DF_SUPPLY_C_FIRST) {
        m_FlashProgAPI_p->SupplyLevelCSet(d.supply_level_c, false);
        m_FlashProgAPI_p->SupplyLevelASet(d.supply_level_a, false);
    } else {
        m_FlashProgAPI_p->SupplyLevelASet(d.supply_level_a, false);
        m_FlashProgAPI_p->SupplyLevelCSet(d.supply_level_c, false);
    }
    m_FlashProgAPI_p->SupplyLevelBSet(d.supply_level_b, true);
    SetUpPostPowerUp();
    m_QSLastImageOffset = ~u64(0);
}

void StdNand::SetUpPrePowerUp() {
    fc_printf("StdNand::SetUpPrePowerUp\n");
    m_SuspendedDutMask = 0;
    m_PassFlags = 0xFF;
    m_ChipECCState = 0xF0;  // no mask equals it: the first request reaches the devices
    for (u32& e : m_ErrBitsLeftInBlock) e = ~0u;
    if (m_PrimaryBadBlockInfo_p) std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    if (m_SecondaryBadBlockInfo_p) std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    // Assigning zeros over the present size clears the record of marks written by the job and
    // keeps its length.
    m_OwnMarkDuts.assign(m_OwnMarkDuts.size(), 0);
    if (m_nand_api_p->SpeedUpInstalled()) {
        NAND_API_PARMS parms;
        InitAPIParams(&parms);
        m_nand_api_p->SetFPGADefaults();
        m_nand_api_p->SM_InitNandParameters(&parms);
    }
    m_nand_api_p->InitPins(m_pinWP, m_pinWE, m_pinOE, m_pinALE, m_pinCLE);
    FlashProgAPI* host = m_FlashProgAPI_p;
    if (host->PinAvailableGet(m_pinSE)) host->PinSet(m_pinSE, PIN_LOW, 0, 0);
    host->PinSet(PIN_HOST_12, PIN_LOW, 0, 0);
    const u32 adapter = m_DevParms_p->adapter_code;
    if (adapter != ADAPTER_NO_PIN179_A && adapter != ADAPTER_NO_PIN179_B) host->PinSet(PIN_HOST_179, PIN_LOW, 0, 0);
    WPSet(true);
}

void StdNand::InitAPIParams(NAND_API_PARMS* parms) {
    std::memset(parms, 0, sizeof *parms);
    // The engine gets the page length in bus words. Its address byte count comes from the same
    // table that SendAddress uses, so engine and direct access agree on the number of cycles.
    parms->PageSize = m_MainBytes + m_SpareBytes;
    AddrCycles c{};
    if (!CyclesOfStyle(m_AleStyle, c)) Fail(ERR_ALG_STATE, __LINE__, "m_AleStyle invalid");
    parms->NumAddrBytes = c.columns + c.rows;
    parms->TwoByteReadCmd = (m_DevParms_p->op_flags & (OP_TWO_CYCLE_READ | OP_READ_CONFIRM_AGAIN)) ? 1 : 0;
    parms->DataWidth = m_DataWidth;
    parms->WaitStates = m_WaitStates;
    parms->BusyPollDelay = m_uSdelayBusyPoll;
}

u32 StdNand::SetUpPostPowerUp() {
    fc_printf("StdNand::SetUpPostPowerUp\n");
    hw::Spin(10000);
    FlashProgAPI* host = m_FlashProgAPI_p;
    SwitchToDie(0);
    host->PinSet(PIN_HOST_12, PIN_HIGH, 0, 0);
    const u32 adapter = m_DevParms_p->adapter_code;
    if (adapter != ADAPTER_NO_PIN179_A && adapter != ADAPTER_NO_PIN179_B) host->PinSet(PIN_HOST_179, PIN_LOW, 0, 0);
    WPSet(true);
    // The pin drivers are switched on only now, after the supplies are up and the pin levels have
    // been chosen. The delay that follows comes before the first command.
    host->PinDriversEnable(true);
    ose::delay(10);

    if (ResetDevice()) Fail(ERR_ALG_SETUP, __LINE__, kUnknownResetError);
    // The scan below trusts what it reads from the devices, so 256 identification passes run
    // first. A failure is reported through MisCompare inside the loop, and the return value is not
    // needed here.
    if (!m_bNoSafetyIDCheck) IDCheckLoop(256);
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p))
        Fail(ERR_ALG_SETUP, __LINE__, "Unknown error calling BadBlockMemUpdate");

    // Counts and lists are cleared so that the scheme starts with nothing; it fills in, per DUT,
    // the blocks it wants marked. A result of 2 means that there is nothing to mark, and the table
    // is then left as scanned.
    for (u32 i = 0; i < NUM_DUTS; ++i) {
        m_NewBBCount[i] = 0;
        m_NewBBList[i] = nullptr;
    }
    m_NewBBNumPages = 0;
    m_NewBBResult = m_bb_mgr_p->GetBlocksToMarkBad(m_NewBBCount, m_NewBBList, m_NewBBPageData, &m_NewBBNumPages);
    if (m_NewBBResult != 2) {
        if (m_PowerUpBadBlockInfo_p) Fail(ERR_ALG_SETUP, __LINE__, "Memory Leak Detected");
        // The table as scanned is saved before the wanted blocks are added. WriteNewBadBlocks
        // compares with this copy to leave out blocks that already carried a mark. PowerDown
        // releases it, so each power-up needs its matching power-down.
        m_PowerUpBadBlockInfo_p = new u8[m_DevBlocks];
        std::memcpy(m_PowerUpBadBlockInfo_p, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        // From now on the scheme sees the blocks to be marked as bad.
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }

    // The scheme is first told that there are new devices, then receives each block with a nonzero
    // DUT mask in ascending order, and finally judges the whole set in BadBlocksReadNotify.
    // SetBadBlockMarks uses the same order.
    m_bb_mgr_p->NewDevicesNotify();
    for (u32 b = 0; b < m_DevBlocks; ++b)
        if (m_PrimaryBadBlockInfo_p[b] && m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b))
            Fail(ERR_ALG_SETUP, __LINE__, "Unknown error calling ReportBadBlock");
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify())
        Fail(ERR_ALG_SETUP, __LINE__, "unexpected number or position of bad blocks see eventlog");
    if (ResetDevice()) Fail(ERR_ALG_SETUP, __LINE__, kUnknownResetError);
    return PreProgVeriBlocksFlagRestore();
}

void StdNand::PowerDown() {
    fc_printf("StdNand::PowerDown()\n");
    if (!m_bInitialized || !m_bSetUpComplete) {
        Fail(ERR_ALG_STATE, __LINE__, "StdNand::PowerDown before Initialize");
        return;
    }
    FlashProgAPI* host = m_FlashProgAPI_p;
    SwitchToDie(0);
    ResetDevice();

    // Marks that changed during the job fail their sockets. A mark that a
    // page of the scheme's own (a table, a boot page) put into a good block
    // on this job is the layout, not a block gone bad.
    u8 failMask = 0;
    // The conditions are tested in this order, so the second scan does not run when the check is
    // switched off or a system event is pending. A scan that fails also skips the comparison.
    if (m_bCheckBBMarkInFile && !host->SysEvtChk() && BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0) {
        // The primary table already contains the blocks the scheme wanted marked. In these cases
        // they are added here too, since otherwise each one would be reported as a change.
        if (m_NewBBResult != 2 && (m_NewBBResult == 1 || m_bReadDone)) AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
        m_bReadDone = false;
        for (u32 b = 0; b < m_DevBlocks; ++b) {
            const u8 was = m_PrimaryBadBlockInfo_p[b];
            const u8 now = m_SecondaryBadBlockInfo_p[b];
            // With was = 0x01, now = 0x07 and own marks on 0x02, own becomes 0x02 and changed
            // becomes 0x04: DUT 2 fails and DUT 1 does not. The XOR also catches marks that have
            // disappeared, and own marks excuse new ones only.
            const u8 own = b < m_OwnMarkDuts.size() ? u8(m_OwnMarkDuts[b] & now & ~was) : u8(0);
            const u8 changed = u8((was ^ now) & ~own & theLM_Phapi.ActiveDUTMaskGet());
            if (changed) {
                EvtLog("Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n", int(b), unsigned(was),
                       unsigned(now));
                failMask |= changed;
            }
        }
    }
    if (failMask) MisCompare(READ, failMask, 0, 0);

    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    m_OwnMarkDuts.assign(m_OwnMarkDuts.size(), 0);
    // SetUpPostPowerUp raises an error if this pointer is still set, so it has to be cleared
    // before the next devices are powered.
    delete[] m_PowerUpBadBlockInfo_p;
    m_PowerUpBadBlockInfo_p = nullptr;
    std::memset(m_NewBBPageData, 0xFF, m_PageBytes);
    // The scheme needs the lists it handed out in order to clean them up, so this call must come
    // before the counts and pointers are cleared below.
    m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_NewBBCount, m_NewBBList);
    // What the scheme handed out is gone with the devices.
    m_NewBBResult = 2;
    for (u32 i = 0; i < NUM_DUTS; ++i) {
        m_NewBBCount[i] = 0;
        m_NewBBList[i] = nullptr;
    }

    // The order is the reverse of power-up: the pins go to rest, the drivers are switched off, and
    // only then are the supplies taken to zero, so no pin is driven into an unpowered device.
    WPSet(true);
    host->PinSet(PIN_HOST_12, PIN_LOW, 0, 0);
    hw::Spin(1000);
    host->PinDriversEnable(false);
    host->SupplyLevelASet(0, false);
    host->SupplyLevelBSet(0, false);
    host->SupplyLevelCSet(0, true);
    if (m_nand_api_p->SpeedUpInstalled()) m_nand_api_p->QS_Reset();
}

// READ ID: every following gang read strobes the next ID byte out of every DUT.
void StdNand::IDCycle() {
    CmdWrite(CMD_READ_ID);
    AddrWrite(0x00);
    // These devices get the command and address twice. Callers may rely on the next gang read
    // being the maker code in both cases.
    if (m_DevParms_p->die_flags & DF_LATCH_TWICE) {
        CompDataSet(m_DevParms_p->maker_id);
        CmdWrite(CMD_READ_ID);
        AddrWrite(0x00);
    }
}

bool StdNand::IDCheck() {
    fc_printf("StdNand::IDCheck()\n");
    if (!m_bInitialized || !m_bSetUpComplete) {
        Fail(ERR_ALG_STATE, __LINE__, "StdNand::IDCheck before Initialize");
        return false;
    }
    SwitchToDie(0);
    bool pass = true;
    // The IDs arrive as a sequence: maker, device, then the extra ones, one per gang read. The
    // expected value has to be loaded before each read, and leaving one out would shift all later
    // comparisons. A mismatch that the host accepts does not end the check.
    for (u32 die = 0; die < DieCount() && pass; ++die) {
        if (!SwitchToDie(int(die))) continue;
        WPSet(false);
        IDCycle();
        CompDataSet(m_DevParms_p->maker_id);
        CompMaskSet(m_DataCompMask);
        u16 r = GangRead();
        if (r && !MisCompare(ID_CHECK, u8(r & 0xFF), 0, m_DevParms_p->maker_id)) pass = false;
        if (!pass) break;
        CompDataSet(m_DevParms_p->device_id);
        r = GangRead();
        bool stop = r && !MisCompare(ID_CHECK, u8(r & 0xFF), 0, m_DevParms_p->device_id);
        for (u32 j = 0; j < m_ExtraIDCount && !stop; ++j) {
            CompDataSet(m_ExtraIDs[j]);
            r = GangRead();
            // The error address encodes which extra ID differed: 0xED00 is the first, 0xED01 the
            // second.
            stop = r && !MisCompare(ID_CHECK, u8(r & 0xFF), 0xED00 + j, m_ExtraIDs[j]);
        }
        if (stop) {
            // The devices leave identification mode before the job stops.
            ResetDevice();
            return false;
        }
    }
    if (ResetDevice()) pass = false;
    return pass;
}

bool StdNand::IDCheckLoop(int count) {
    EvtLog("StdNand::IDCheckLoop: count = %d", count);
    SwitchToDie(0);
    CompMaskSet(m_DataCompMask);
    bool pass = true;
    for (u32 die = 0; die < DieCount() && pass; ++die) {
        if (!SwitchToDie(int(die))) continue;
        for (int j = 0; j < count; ++j) {
            WPSet(false);
            IDCycle();
            // Pre-charge the bus to the opposite level each pass, so a DUT
            // that does not drive it cannot pass by chance.
            m_nand_api_p->SetDataPins((j & 1) ? 0x0000 : 0xFFFF, true);
            CompDataSet(m_DevParms_p->maker_id);
            u16 r = GangRead();
            // The device code is read only when the maker code matched on all DUTs. CompDataGet
            // then still holds the value that was being compared, so the report names the right
            // one without a separate variable.
            if (r == 0) {
                CompDataSet(m_DevParms_p->device_id);
                r = GangRead();
            }
            if (r) {
                if (!MisCompare(ID_CHECK, u8(r & 0xFF), 0, CompDataGet())) pass = false;
                EvtLog("StdNand::IDCheckLoop(): failed on socket(s): %s", SocketList(r & 0x0F).c_str());
            }
            if ((m_DevParms_p->timing_flags & TF_DIE_RESET_PER_ID_PASS) && ResetDie()) pass = false;
            if (!pass) break;
            WPSet(true);
        }
    }
    WPSet(true);
    if (ResetDevice()) pass = false;
    return pass;
}

// ======================================================================
// Bad-block marks and the bad-block tables
// ======================================================================

void StdNand::MarkPagesCompute() {
    if (m_bMarkPagesKnown) return;
    const u32 flags = m_DevParms_p->op_flags;
    m_MarkPageCount = 0;
    if (!(flags & OP_MARK_PAGE_BITS)) {
        // The factory marks of this family sit in pages 0 and 1.
        m_MarkPages[m_MarkPageCount++] = 0;
        m_MarkPages[m_MarkPageCount++] = 1;
    } else {
        // Pages are listed in this fixed order, at most four of them. With the page 0 and
        // second-last flags and 64 pages per block the list is {0, 62}. The result is cached, as
        // it depends on the device parameters and the geometry alone.
        if (flags & OP_MARK_PAGE0) m_MarkPages[m_MarkPageCount++] = 0;
        if (flags & OP_MARK_PAGE1) m_MarkPages[m_MarkPageCount++] = 1;
        if (flags & OP_MARK_SECOND_LAST) m_MarkPages[m_MarkPageCount++] = m_PagesPerBlock - 2;
        if (flags & OP_READ_CONFIRM_AGAIN) m_MarkPages[m_MarkPageCount++] = m_PagesPerBlock - 1;
    }
    m_bMarkPagesKnown = true;
}

// The block number does not matter; all blocks share one list. Calling this also fills
// m_MarkPages, which ScanDefault later passes directly to ProgramOnDuts.
u32 StdNand::GetBBMarkPages(u32 block) {
    MarkPagesCompute();
    return m_MarkPageCount;
}

u32 StdNand::GetRealBBMarkPage(u32 block, u32 index) {
    MarkPagesCompute();
    if (index > 3) {
        fc_printf("GetRealBBMarkPage non right condition met!\n");
        return index;
    }
    // Without mark flags the index itself is the page, which matches the default list of pages 0
    // and 1. An index past the end of the list is also returned unchanged.
    if (!(m_DevParms_p->op_flags & OP_MARK_PAGE_BITS) || index >= m_MarkPageCount) return index;
    return m_MarkPages[index];
}

// For a die that starts at block 2048, block 2050 gives 2 with DF_SUBTRACT_STARTBLK and 2050
// without it. A block that lies on no die is returned unchanged and counted as die 0.
u32 StdNand::DieBlockOf(u32 phys, int* die) {
    const u32 dies = m_pDieInfo ? DieCount() : 1;
    for (u32 d = 0; d < dies && m_pDieInfo; ++d) {
        const NandDieInfo& info = m_pDieInfo[d];
        if (phys >= info.start_block && phys <= info.end_block) {
            if (die) *die = int(d);
            return (m_DevParms_p->die_flags & DF_SUBTRACT_STARTBLK) ? phys - info.start_block : phys;
        }
    }
    if (die) *die = 0;
    return phys;
}

// The number goes through two stages: the scheme maps a logical block to one physical block per
// DUT, then the die list turns that into the block sent to the device. A null phys skips the first
// stage, so block is taken as physical and equal on all DUTs. The die output is optional.
int StdNand::BlockNumTranslate(u32 block, u32* phys, u32* dev, int* die) {
    if (phys && m_bb_mgr_p && (block < m_bb_mgr_p->NumBlocksProgGet() || block < m_bb_mgr_p->NumBlocksReadGet()))
        m_bb_mgr_p->BlockNumTranslate(block, phys);
    // Beyond the scheme's blocks a caller's physical blocks stay as given.
    for (u32 i = 0; i < NUM_DUTS; ++i) dev[i] = DieBlockOf(phys ? phys[i] : block, die ? &die[i] : nullptr);
    return 1;
}

bool StdNand::IsBlockBad(int dut, u32 block) {
    if (block >= m_DevBlocks) {
        Fail(ERR_ASSERT, __LINE__, "assert failed: nBlockNum<m_DevBlocks");
        return false;
    }
    return (m_PrimaryBadBlockInfo_p[block] >> dut) & 1;
}

void StdNand::AddNewBadBlocksToTable(u8* table) {
    const u16 active = theLM_Phapi.ActiveDUTMaskGet();
    for (u32 i = 0; i < NUM_DUTS; ++i) {
        // Suspended or failed DUTs add nothing, and block numbers beyond the device are dropped.
        // Bits are ORed in, so what the scan found for other DUTs stays.
        if (!(active & (1u << i)) || !m_NewBBList[i]) continue;
        for (int k = 0; k < m_NewBBCount[i]; ++k)
            if (m_NewBBList[i][k] < m_DevBlocks) table[m_NewBBList[i][k]] |= u8(1u << i);
    }
}

// Run between mark reads so that a device that has stopped answering properly is not taken for one
// with many bad blocks, or none. True means that the scan may go on, either because the IDs match
// or because the host continues without the failing sockets.
bool StdNand::ScanIDCheck(u32 block) {
    IDCycle();
    CompMaskSet(m_DataCompMask);
    CompDataSet(m_DevParms_p->maker_id);
    u16 r = GangRead() & 0x0F;
    u16 expected = m_DevParms_p->maker_id;
    CompDataSet(m_DevParms_p->device_id);
    const u16 d = GangRead() & 0x0F;
    // Both codes are read in any case, and the mismatches are merged. The value reported is the
    // maker code if that one differed, otherwise the device code.
    if (!r) expected = m_DevParms_p->device_id;
    r |= d;
    if (!r) return true;
    EvtLog("StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): %s", int(block),
           SocketList(r).c_str());
    return MisCompare(ID_CHECK, u8(r), 0, expected);
}

// Reads the spare area step by step and reduces it to one bit per DUT, set when the block counts
// as bad. The caller must have left the devices in data output at the start position. The compare
// mask is restored at the end, while the compare data stays at 0xFFFF.
u8 StdNand::SpecialBBmarkCompare(u16* codes) {
    const u16 savedMask = CompMaskGet();
    u32 type = 0;
    u32 flag = 0;
    const bool special = ReadFeature("Bad Block Flag Type", &type) && type != 0;
    if (special) {
        if (!ReadFeature("Special BB flag", &flag)) Fail(ERR_ALG_STATE, __LINE__, "Cannot find Special BB mark");
        CompDataSet(u16(flag));
    }
    u8 activeSockets = 0;
    if (special)
        for (u32 i = 0; i < NUM_DUTS; ++i)
            if (m_FlashProgAPI_p->SocketStateGet(4 - i) == SKT_STATE_ACTIVE) activeSockets |= u8(1u << i);

    // The codes follow the positions as the bus delivers them from where the
    // reading started: the mark position, or spare position 0 for a scheme's array.
    const bool schemeArray = m_bb_mgr_p && m_bb_mgr_p->HasSpecialBBmark();
    const u32 start = schemeArray ? 0 : m_BadBlkmarkOffset;
    const u32 limit = schemeArray ? 0x1000 : 33;
    u8 result = 0;
    bool started = false;
    for (u32 pos = start; pos < limit; ++pos) {
        const u16 code = codes[pos];
        if (code == BadBlockMgr::BBMARK_CODE_END) break;
        if (code == BadBlockMgr::BBMARK_CODE_NONE || code > BadBlockMgr::BBMARK_CODE_HIGH_OR) {
            // The value is not used, but the read moves the devices to the next position. Without
            // it, all later codes would be applied one position too early.
            GangRead();
            continue;
        }
        CompMaskSet(code <= 2 ? 0x0000 : code <= 4 ? 0xFF00 : 0x00FF);
        u8 r = u8(GangRead() & 0x0F);
        // With a special flag the sense is reversed: the compare data is the bad mark itself, so a
        // DUT that matches is bad. A result of 0x1 with all sockets active becomes 0xE. Inactive
        // sockets are masked out, as inversion would otherwise turn them bad.
        if (special) r = u8(~r & 0x0F & activeSockets);
        // The first code sets the result whatever its kind, since there is nothing to combine it
        // with. After 0x3, an AND code that reads 0x1 leaves 0x1, and an OR code that then reads
        // 0x4 gives 0x5.
        if (!started) {
            result = r;
            started = true;
        } else if (code & 1) {
            result &= r;
        } else {
            result |= r;
        }
        // Once an AND code has cleared the result for all DUTs the evaluation ends, and later
        // codes are not read.
        if ((code & 1) && !result) break;
    }
    CompMaskSet(savedMask);
    CompDataSet(0xFFFF);
    return result;
}

// Fills the table with one DUT mask per block; a nonzero result means that the scan could not be
// completed. The scheme's own way of finding bad blocks is tried first when it is enabled, and the
// default mark scan covers the other cases.
int StdNand::BadBlockMemUpdate(u8* table) {
    FlashProgAPI* host = m_FlashProgAPI_p;
    const bool x16Order = host->OptionFlagGet(OPTION_X16_BYTE_ORDER);
    host->BBScanPhaseSet(0);
    hw::Spin(5000);
    if (ResetDevice()) return 1;
    // The scan runs with on-die ECC off for all DUTs. If the devices are already known to be in
    // that state, the call returns at once.
    SetChipECC(0);
    m_bb_mgr_p->BB_InitialHandleBBMark();

    int result = 0;
    bool defaultScan = true;
    if (m_BBDetection && m_BBMarkStyle != BadBlockMgr::BBMARK_DEFAULT) {
        WPSet(false);
        if (m_BBMarkStyle == BadBlockMgr::BBMARK_TABLE)
            ScanStyleTable();
        else if (m_BBMarkStyle == BadBlockMgr::BBMARK_PAGECHECK)
            ScanStylePageCheck();
        const u16 active = theLM_Phapi.ActiveDUTMaskGet();
        if (!active) {
            fc_printf("No active sockets left!\n");
            return 1;
        }
        if (m_bb_mgr_p->BB_GetBadBlockInfo(table)) {
            fc_printf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
            defaultScan = false;
        } else if (m_BBDetection == 1) {
            EvtLog("BB mark style As error met\n");
            // In strict mode all active sockets are reported as failed, because the scheme's
            // verdict covers the set as a whole and not a single DUT.
            MisCompare(BB_MARK_READ, u8(active), 0, 0);
            return 1;
        } else {
            EvtLog("Use BBMARK_DEFAULT BB mark style As error met\n");
            if (ResetDevice()) return 1;
        }
    }
    if (defaultScan) result = ScanDefault(table, x16Order);

    if (ResetDevice()) result = 1;
    CompMaskSet(m_DataCompMask);
    host->BBScanPhaseSet(1);
    return result;
}

// The scheme's table pages: each word of a page read into four per-DUT
// buffers (from the read-back registers) and handed to the scheme.
void StdNand::ScanStyleTable() {
    FlashProgAPI* host = m_FlashProgAPI_p;
    u16* buffers[NUM_DUTS] = {};
    for (u16*& b : buffers) {
        // Four full-page buffers, one per DUT, with a 16-bit word per position even on an 8-bit
        // bus. If one cannot be had, those already obtained are returned before the error is
        // raised, because Fail may not come back.
        b = static_cast<u16*>(host->MemAlloc(m_PageWords * sizeof(u16)));
        if (!b) {
            for (u16* p : buffers)
                if (p) host->MemFree(p);
            Fail(ERR_ALG_SETUP, __LINE__, "No enough memory allocated\n");
            return;
        }
    }
    const bool twoCycle = m_DevParms_p->op_flags & (OP_TWO_CYCLE_READ | OP_READ_CONFIRM_AGAIN);
    const int pages = m_bb_mgr_p->BB_TableGetNumPages();
    // The bound is computed in 64 bits so that pages times blocks cannot overflow. It limits the
    // loop to the pages the device has, whatever count the scheme gives.
    for (int i = 0; i < pages && u64(i) < u64(m_PagesPerBlock) * m_DevBlocks; ++i) {
        int block = 0;
        int page = 0;
        m_bb_mgr_p->BB_TableQueryPage(i, block, page);
        // Physical blocks: the scheme's maps are built only after the scan.
        int die[NUM_DUTS];
        u32 dev[NUM_DUTS];
        BlockNumTranslate(u32(block), nullptr, dev, die);
        // The block is physical and the same for all DUTs, so the die found for DUT 0 holds for
        // the others too.
        SwitchToDie(die[0]);
        if (!ScanIDCheck(u32(block))) break;
        const u32 addr = DeviceAddrCompute(u32(block), u32(page));
        if (twoCycle) {
            if (BlkAddSet(CMD_READ, false, u32(block), dev, u32(page), m_read_timeout)) {
                fc_printf("BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                          "m_read_timeout) != 0\n");
                break;
            }
            CmdWrite(CMD_READ_CONFIRM);
            if (BusyWait(m_read_timeout, READ, addr, true)) {
                fc_printf("BusyWait(m_read_timeout, READ, addr) != 0\n");
                break;
            }
            // BusyWait leaves the devices in status mode; 0x00 returns them to the page data. In
            // the one-cycle case BlkAddSet has already done this by repeating the command.
            CmdWrite(CMD_READ);
            if (m_DevParms_p->op_flags & OP_READ_CONFIRM_AGAIN) CmdWrite(CMD_READ_CONFIRM);
        } else if (BlkAddSet(CMD_READ, true, u32(block), dev, u32(page), m_read_timeout)) {
            fc_printf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, m_read_timeout) != 0\n");
            break;
        }
        // Each word: one real read cycle, every DUT's word kept from its read-back register.
        for (u32 w = 0; w < m_PageWords; ++w) {
            m_nand_api_p->SetDataPins(0xFFFF, false);
            for (u32 d = 0; d < NUM_DUTS; ++d) buffers[d][w] = hw::Read16(m_DutValueReg_p[d]);
        }
        // A false answer lets the scheme end the scan early. As with the error exits above, the
        // loop is left with break so that the buffers below are still released.
        if (!m_bb_mgr_p->BB_TableAnalyzeResult(i, buffers)) break;
    }
    for (u16* p : buffers) host->MemFree(p);
}

// The scheme's check pages: each word compared under the scheme's data and
// mask, one result word (the DUTs that differ) per page word.
void StdNand::ScanStylePageCheck() {
    FlashProgAPI* host = m_FlashProgAPI_p;
    const u32 bytes = m_PageWords * sizeof(u16);
    u16* data = static_cast<u16*>(host->MemAlloc(bytes));
    // Each allocation is attempted only if the previous one succeeded, so a valid results pointer
    // implies that the other two are valid. The message is chosen by the first pointer that is
    // null.
    u16* mask = data ? static_cast<u16*>(host->MemAlloc(bytes)) : nullptr;
    u16* results = mask ? static_cast<u16*>(host->MemAlloc(bytes)) : nullptr;
    if (!results) {
        const char* what = !data ? "NO enough memory for pcompdata\n"
                                 : !mask ? "NO enough memory for pcompmask\n" : "NO enough memory for pcompresult\n";
        if (mask) host->MemFree(mask);
        if (data) host->MemFree(data);
        Fail(ERR_ALG_SETUP, __LINE__, what);
        return;
    }
    const bool twoCycle = m_DevParms_p->op_flags & (OP_TWO_CYCLE_READ | OP_READ_CONFIRM_AGAIN);
    bool stop = false;
    for (u32 die = 0; die < DieCount() && !stop; ++die) {
        if (!SwitchToDie(int(die))) continue;
        for (u32 b = m_pDieInfo[die].start_block; b <= m_pDieInfo[die].end_block && !stop; ++b) {
            if (!ScanIDCheck(b)) {
                stop = true;
                break;
            }
            u32 dev[NUM_DUTS];
            BlockNumTranslate(b, nullptr, dev, nullptr);
            const int pages = m_bb_mgr_p->BB_MarkGetNumPages(int(b));
            for (int j = 0; j < pages && u32(j) < m_PagesPerBlock && !stop; ++j) {
                int page = 0;
                // The page is preset to 0xFF with a mask of zero, so words the scheme does not
                // change are compared in full against blank data. The presets are renewed for each
                // page, and nothing remains from the previous query.
                std::memset(data, 0xFF, bytes);
                std::memset(mask, 0, bytes);
                m_bb_mgr_p->BB_MarkQueryPage(j, int(b), page, data, mask);
                if (BlkAddSet(CMD_READ, !twoCycle, b, dev, u32(page), m_read_timeout)) {
                    if (twoCycle)
                        fc_printf("BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, checkpageindex, "
                                  "m_read_timeout) != 0\n");
                    else
                        fc_printf("BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpageindex, "
                                  "m_read_timeout) != 0\n");
                    stop = true;
                    break;
                }
                if (twoCycle) {
                    CmdWrite(CMD_READ_CONFIRM);
                    if (BusyWait(m_read_timeout, READ, DeviceAddrCompute(b, u32(page)), true)) {
                        stop = true;
                        break;
                    }
                    CmdWrite(CMD_READ);
                    if (m_DevParms_p->op_flags & OP_READ_CONFIRM_AGAIN) CmdWrite(CMD_READ_CONFIRM);
                }
                for (u32 w = 0; w < m_PageWords; ++w) {
                    CompMaskSet(mask[w]);
                    CompDataSet(data[w]);
                    m_nand_api_p->SetDataPins(0xFFFF, true);
                    results[w] = GangRead();
                }
                const int r = m_bb_mgr_p->BB_MarkAnalyzePageResult(j, int(b), results);
                // The second byte of the scheme's answer is a DUT mask; if it names an active DUT
                // the scan stops. A value of 0x0200 stops it when DUT 1 is active, while the low
                // byte has no effect here.
                if ((r >> 8) & theLM_Phapi.ActiveDUTMaskGet()) stop = true;
            }
        }
        // SwitchToDie may have suspended sockets for this die. They are resumed before the next
        // one, so that a later SwitchToDie starts from the full set.
        SetDutsState(0xFF);
    }
    CompMaskSet(m_DataCompMask);
    host->MemFree(results);
    host->MemFree(mask);
    host->MemFree(data);
}

int StdNand::ScanDefault(u8* table, bool x16Order) {
    const DEVPARMS& d = *m_DevParms_p;
    const bool twoCycle = d.op_flags & (OP_TWO_CYCLE_READ | OP_READ_CONFIRM_AGAIN);
    const bool schemeMark = m_bb_mgr_p->HasSpecialBBmark() != 0;
    const bool x16SmallPage = m_DataWidth == 16 && m_MainBytes < 1024;
    u16 markMask = m_BBMarkCompMask;
    // With 8-bit marking on a 16-bit bus the byte order decides which half of the word carries the
    // mark: 0xFF00 compares the low byte, 0x00FF the high byte. DataReadsAsMark makes the matching
    // choice for file data.
    if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking) markMask = x16Order ? 0xFF00 : 0x00FF;
    // With a two-cycle read the column counts from the start of the page: 2048 + 5 = 2053. The
    // spare read command of small pages counts from the start of the spare area, so the mark
    // position alone is enough. A scheme's mark array begins at spare position 0.
    const u32 column = (schemeMark ? 0 : m_BadBlkmarkOffset) + (twoCycle ? m_MainBytes : 0);

    WPSet(false);
    u32 markedPages = 0;
    for (u32 die = 0; die < DieCount(); ++die) {
        if (!SwitchToDie(int(die))) continue;
        for (u32 b = m_pDieInfo[die].start_block; b <= m_pDieInfo[die].end_block; ++b) {
            if (!m_bNoSafetyIDCheck) {
                // On devices with DF_LATCH_TWICE the block that follows one with marked pages goes
                // without the ID check. Clearing the count limits this to that one block, unless
                // it has marks of its own.
                if ((d.die_flags & DF_LATCH_TWICE) && markedPages) {
                    markedPages = 0;
                } else if (!ScanIDCheck(b)) {
                    return 1;
                }
            }
            // Physical blocks: the scheme's maps are built only after the scan.
            u32 dev[NUM_DUTS];
            BlockNumTranslate(b, nullptr, dev, nullptr);
            u8 blockMask = 0;
            const u32 pages = GetBBMarkPages(b);
            for (u32 j = 0; j < pages; ++j) {
                const u32 page = GetRealBBMarkPage(b, j);
                if (d.timing_flags & TF_RESET_PER_MARK_PAGE) {
                    WPSet(true);
                    WPSet(false);
                    CmdWrite(CMD_RESET);
                    if (BusyWait(m_reset_timeout, READ, 0, true)) return 1;
                }
                u32 rows[NUM_DUTS];
                // The rows are computed here instead of through BlkAddSet because the read starts
                // at the mark column, and BlkAddSet sends column 0.
                for (u32 i = 0; i < NUM_DUTS; ++i) rows[i] = dev[i] * m_PagesPerBlock + page;
                SendAddress(twoCycle ? CMD_READ : CMD_READ_SPARE, column, rows, false);
                if (twoCycle) CmdWrite(CMD_READ_CONFIRM);
                if (BusyWait(m_read_timeout, READ, DeviceAddrCompute(b, page), true)) return 1;
                // Back to data output at the mark column.
                if (twoCycle) {
                    CmdWrite(CMD_READ);
                    if (d.op_flags & OP_READ_CONFIRM_AGAIN) CmdWrite(CMD_READ_CONFIRM);
                } else {
                    CmdWrite(CMD_READ_SPARE);
                }
                CompMaskSet(markMask);
                CompDataSet((d.die_flags & DF_MARK_ZERO_IS_BAD) ? 0x0000 : 0xFFFF);
                m_nand_api_p->SetDataPins(0xFFFF, true);
                u8 c;
                if (schemeMark)
                    c = SpecialBBmarkCompare(m_bb_mgr_p->GetSpecialBBmark());
                else if (x16SmallPage)
                    c = SpecialBBmarkCompare(default_BBmark_16bitsmallpage);
                else
                    c = u8(GangRead() & 0x0F);
                // With 0x0000 as compare data a set bit means that the DUT is not zero, hence
                // good, so the result is inverted within the active DUTs: 0xE with all four active
                // becomes 0x1, and DUT 0 is bad.
                if (d.die_flags & DF_MARK_ZERO_IS_BAD) c = u8(theLM_Phapi.ActiveDUTMaskGet() & ~c & 0x0F);
                CompMaskSet(m_DataCompMask);
                if (!c) continue;
                for (u32 i = 0; i < NUM_DUTS; ++i) {
                    if (!(c & (1u << i))) continue;
                    // The loop only writes to the debug console; the verdict is already in c. The
                    // read-back register shows the last byte or word read, which need not be the
                    // deciding one when several positions were examined.
                    u16 value = hw::Read16(m_DutValueReg_p[i]);
                    if (m_DataWidth == 8) value &= 0xFF;
                    if (u16(value | markMask) != 0xFFFF)
                        fc_printf("StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on DUT%d\n",
                                  unsigned(value), int(b), int(page), int(i + 1));
                }
                ++markedPages;
                blockMask |= c;
            }
            if (m_bFillInitialBBWith00 && blockMask) {
                uchar* zeros = static_cast<uchar*>(m_FlashProgAPI_p->MemAlloc(m_PageBytes));
                if (zeros) {
                    std::memset(zeros, 0, m_PageBytes);
                    // Zeros go to every mark page of the block, on the DUTs where at least one
                    // page had a mark. The length is the main area alone, so the spare area with
                    // the mark is not part of the data.
                    ProgramOnDuts(blockMask, b, dev, m_MarkPages, pages, zeros, m_MainBytes, false);
                    m_FlashProgAPI_p->MemFree(zeros);
                }
            }
            // The entry is overwritten, not ORed, so the table shows this scan and nothing from an
            // earlier one.
            table[b] = blockMask;
        }
        SetDutsState(0xFF);
    }
    return 0;
}

void StdNand::CheckImageBadBlkmark(u32 length, uchar** buffers, BadBlockMgr::DATA_MODE_E mode, u32 block, u32 page,
                                   u16* codes) {
    // The length is in bus words. An image without spare data cannot contain a mark, so there is
    // nothing to examine. With one buffer per DUT all four are checked, otherwise the common one.
    if (!m_bCheckBBMarkInFile || length <= m_MainBytes) return;
    const u32 n = mode == BadBlockMgr::DATA_MODE_PER_DUT ? NUM_DUTS : 1;
    char msg[200];
    for (u32 k = 0; k < n; ++k) {
        const uchar* data = buffers[k];
        u32 at = 0;
        // A null buffer is skipped. A hit means that the image itself would make a good block look
        // bad to the next mark scan, which is why it is treated as an error.
        if (!data || !DataReadsAsMark(data, length, codes, at)) continue;
        if (codes) {
            if (mode == BadBlockMgr::DATA_MODE_PER_DUT)
                std::snprintf(msg, sizeof msg,
                              "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark != NULL i =  %d\n",
                              int(block), int(page), int(4 - k), int(at));
            else
                std::snprintf(msg, sizeof msg,
                              "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                              int(block), int(page), int(at));
            EvtLog("%s", msg);
            Fail(ERR_ALG_SETUP, __LINE__, msg);
            continue;
        }
        std::snprintf(msg, sizeof msg, "Datafile has invalid bad block mark: blk=%d, page=%d\n", int(block), int(page));
        EvtLog("%s", msg);
        EvtLog("m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = %d, m_BadBlkmarkOffset = "
               "%d\n",
               int(m_DataWidth), int(m_bUse8BitBadBlockMarking), int(at), int(m_BadBlkmarkOffset));
        Fail(ERR_ALG_SETUP, __LINE__, msg);
    }
}

bool StdNand::DataReadsAsMark(const uchar* data, u32 length, const u16* codes, u32& at) {
    const u32 wordBytes = m_DataWidth / 8u;
    const u32 bytes = length * wordBytes;
    const u32 spare = m_MainBytes * wordBytes;
    if (codes) {
        // The codes as the mark scan applies them, on the page's spare words.
        bool started = false;
        bool bad = false;
        for (u32 pos = 0; pos < 0x1000; ++pos) {
            const u16 code = codes[pos];
            if (code == BadBlockMgr::BBMARK_CODE_END) break;
            const u32 off = spare + pos * wordBytes;
            if (code == BadBlockMgr::BBMARK_CODE_NONE || code > BadBlockMgr::BBMARK_CODE_HIGH_OR) continue;
            if (off + wordBytes > bytes) break;
            // The first byte in the file is taken as the high half of the word. On an 8-bit bus
            // the high half is filled with 0xFF, so it can never count as a difference.
            const u16 word = wordBytes == 2 ? u16(data[off] << 8 | data[off + 1]) : u16(0xFF00 | data[off]);
            bool r;
            if (code <= 2) r = word != 0xFFFF;
            else if (code <= 4) r = (word & 0xFF) != 0xFF;
            else r = (word >> 8) != 0xFF;
            if (!started) bad = r, started = true;
            else if (code & 1) bad = bad && r;
            else bad = bad || r;
            if (bad) at = pos;
        }
        return bad;
    }
    if (m_DataWidth == 8) {
        at = m_BadBlkmarkOffset;
        return spare + at < bytes && data[spare + at] != 0xFF;
    }
    if (m_bUse8BitBadBlockMarking) {
        // The mark position counts words and is doubled to a byte offset, with the byte order
        // choosing the half. With 1024 main words and position 2 the byte examined is 2052, or
        // 2053 with the byte-order option.
        at = 2 * m_BadBlkmarkOffset + (m_FlashProgAPI_p->OptionFlagGet(OPTION_X16_BYTE_ORDER) ? 1 : 0);
        return spare + at < bytes && data[spare + at] != 0xFF;
    }
    at = 2 * m_BadBlkmarkOffset;
    u16 word = 0xFFFF;
    // If the word lies beyond the data it keeps the value 0xFFFF and does not count as a mark.
    // Bits set in the compare mask are forced to 1 below, so they cannot cause a hit.
    if (spare + at + 1 < bytes) std::memcpy(&word, data + spare + at, 2);
    return u16(word | m_BBMarkCompMask) != 0xFFFF;
}

// ======================================================================
// Marking and zero fill of bad blocks
// ======================================================================

bool StdNand::ProgramOnDuts(u8 duts, u32 block, u32* dieBlocks, const u32* pages, u32 count, uchar* data, u32 words,
                            bool pulse) {
    // The selected DUTs are programmed one after another, because each can have its own set of bad
    // blocks. False tells the callers to end their loops; it comes from an abort or a failure that
    // may not be passed over, and other results continue with the next page.
    for (u32 i = 0; i < NUM_DUTS; ++i) {
        if (!(duts & (1u << i))) continue;
        for (u32 k = 0; k < count; ++k) {
            const int r = PageProgramDut(int(i), block, dieBlocks, pages[k], data, words);
            if (pulse) {
                WPSet(true);
                WPSet(false);
            }
            if (r == ALG_RESULT_ABORTED || r == ALG_RESULT_PROGRAM_FAIL) return false;
        }
    }
    return true;
}

void StdNand::WriteNewBadBlocks() {
    fc_printf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice()) Fail(ERR_ALG_SETUP, __LINE__, kUnknownResetError);
    const u16 active = theLM_Phapi.ActiveDUTMaskGet();
    bool go = true;
    u32 pages[64];
    // The scheme's page data goes into pages 0 to count - 1 of the block, limited to the 64
    // entries of the local array.
    const u32 count = u32(m_NewBBNumPages) < 64 ? u32(m_NewBBNumPages) : 64;
    for (u32 l = 0; l < count; ++l) pages[l] = l;
    for (u32 i = 0; i < NUM_DUTS && go; ++i) {
        if (!(active & (1u << i)) || !m_NewBBList[i]) continue;
        for (int k = 0; k < m_NewBBCount[i] && go; ++k) {
            const u32 b = m_NewBBList[i][k];
            if (b >= m_DevBlocks) continue;
            // A block that was already marked when the devices were powered up is not programmed
            // again. The primary table cannot answer this, because the new blocks have been added
            // to it.
            if (m_PowerUpBadBlockInfo_p && (m_PowerUpBadBlockInfo_p[b] & (1u << i))) continue;
            fc_printf("DUT%d-%d, ", int(i), int(b));
            // The list names physical blocks (those of the bad-block table).
            u32 dev[NUM_DUTS];
            int die[NUM_DUTS];
            BlockNumTranslate(b, nullptr, dev, die);
            for (u32 d = 0; d < DieCount() && go; ++d) {
                // The map restricts the switch to the DUTs whose block lies on this die. With one
                // die both calls return true and the loop runs once.
                if (!CheckDieExist(int(d), die) || !SwitchToDie(int(d), die)) continue;
                go = ProgramOnDuts(u8(1u << i), b, dev, pages, count, m_NewBBPageData, m_PageWords, false);
            }
        }
    }
    fc_printf("\n");
    if (ResetDevice()) Fail(ERR_ALG_SETUP, __LINE__, kUnknownResetError);
}

void StdNand::FillBadBlock() {
    FlashProgAPI* host = m_FlashProgAPI_p;
    uchar* zeros = static_cast<uchar*>(host->MemAlloc(m_PageBytes));
    if (!zeros) return;
    std::memset(zeros, 0, m_PageBytes);
    const bool eraseFirst = m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros() == 1;
    static const u32 kPages[] = {0, 1};
    bool go = true;
    for (u32 die = 0; die < DieCount() && go; ++die) {
        if (!SwitchToDie(int(die))) continue;
        for (u32 b = m_pDieInfo[die].start_block; b <= m_pDieInfo[die].end_block && go; ++b) {
            const u8 bad = m_PrimaryBadBlockInfo_p[b];
            if (!bad) continue;
            u32 dev[NUM_DUTS];
            BlockNumTranslate(b, nullptr, dev, nullptr);
            if (eraseFirst) {
                // An erase takes a row address only, so the column cycles are left out. The call
                // does not wait afterwards, because the devices start to work only with the
                // confirm command.
                if (BlkAddSet(CMD_ERASE, false, b, dev, 0, m_read_timeout, true)) {
                    go = false;
                    break;
                }
                CmdWrite(CMD_ERASE_CONFIRM);
                hw::Spin(100);
                // The erase must end before the pages are programmed: the
                // erase's own budget, polled as a block erase is.
                if (BusyWait(m_DevParms_p->erase_busy_count, ERASE, DeviceAddrCompute(b, 0), true, 100)) {
                    go = false;
                    break;
                }
            }
            u8 duts = 0;
            for (u32 i = 0; i < NUM_DUTS; ++i)
                if (IsBlockBad(int(i), b)) duts |= u8(1u << i);
            // Main and spare area of pages 0 and 1 are filled, unlike the fill during the scan,
            // which covers the main area of the mark pages. The pin is pulsed after each page.
            go = ProgramOnDuts(duts, b, dev, kPages, 2, zeros, m_PageWords, true);
        }
    }
    host->MemFree(zeros);
}

void StdNand::MarkBadBlock() {
    if (m_MainBytes != 2048) {
        Fail(ERR_ALG_STATE, __LINE__, "MarkBadBlock() can only run with large page device!");
        return;
    }
    FlashProgAPI* host = m_FlashProgAPI_p;
    uchar* mark = static_cast<uchar*>(host->MemAlloc(m_PageBytes));
    if (!mark) return;
    // 0x00 at byte 5 of each 16-byte quarter of the spare area.
    std::memset(mark, 0xFF, m_PageBytes);
    for (u32 at : {2053u, 2069u, 2085u, 2101u})
        if (at < m_PageBytes) mark[at] = 0x00;
    u32 pages[256];
    // Every page of the block is programmed, up to the 256 entries of the list; a block of 64
    // pages gets its mark in all 64.
    const u32 count = m_PagesPerBlock < 256 ? m_PagesPerBlock : 256;
    for (u32 p = 0; p < count; ++p) pages[p] = p;
    bool go = true;
    for (u32 die = 0; die < DieCount() && go; ++die) {
        if (!SwitchToDie(int(die))) continue;
        for (u32 b = m_pDieInfo[die].start_block; b <= m_pDieInfo[die].end_block && go; ++b) {
            if (!m_PrimaryBadBlockInfo_p[b]) continue;
            u32 dev[NUM_DUTS];
            BlockNumTranslate(b, nullptr, dev, nullptr);
            for (u32 i = 0; i < NUM_DUTS && go; ++i) {
                if (!IsBlockBad(int(i), b)) continue;
                go = ProgramOnDuts(u8(1u << i), b, dev, pages, count, mark, m_PageWords, false);
                WPSet(false);
            }
        }
    }
    host->MemFree(mark);
    ResetDevice();
    WPSet(false);
}

int StdNand::SetBadBlockMarks() {
    FlashProgAPI* host = m_FlashProgAPI_p;
    uchar* page = static_cast<uchar*>(host->MemAlloc(m_PageBytes));
    if (page) std::memset(page, 1, m_PageBytes);
    // The scheme is brought up to date in the same order as at power-up, and the fresh scan
    // replaces the primary table. This has to be finished before Erase is called, so that the
    // scheme knows the current bad blocks by then.
    m_bb_mgr_p->NewDevicesNotify();
    BadBlockMemUpdate(m_PrimaryBadBlockInfo_p);
    for (u32 b = 0; b < m_DevBlocks; ++b)
        if (m_PrimaryBadBlockInfo_p[b] && m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b)) {
            if (page) host->MemFree(page);
            Fail(ERR_ALG_SETUP, __LINE__, "Unknown error calling ReportBadBlock");
        }
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify()) {
        // The buffer is released before the error is raised, since control may not return from
        // Fail.
        if (page) host->MemFree(page);
        Fail(ERR_ALG_SETUP, __LINE__, "unexpected number or position of bad blocks see eventlog");
    }
    Erase();
    WPSet(false);
    if (page) host->MemFree(page);
    if (ResetDevice()) Fail(ERR_ALG_SETUP, __LINE__, kUnknownResetError);
    return 0;
}

// ======================================================================
// On-die ECC
// ======================================================================

u8 StdNand::QueryExpOnChipECCState(int block) {
    u32 mask = u32(m_bb_mgr_p->QueryExpOnChipECCState(block));
    // "Hardware ECC" turns it on for every DUT, whatever the scheme expects.
    if (m_bHardwareECC) mask |= 0x0F;
    return u8(mask & 0xFF);
}

void StdNand::SetChipECC(u8 mask) {
    // The last mask sent is remembered, and an unchanged request costs no bus access. This holds
    // as long as nothing else alters the setting; power-up therefore stores 0xF0, which forces the
    // next request through.
    if (mask == m_ChipECCState) return;
    FlashProgAPI* host = m_FlashProgAPI_p;
    for (u32 die = 0; die < DieCount(); ++die) {
        // The setting belongs to each die, so all are visited. On return the last die is still
        // selected and its pin is low; callers that need another die have to switch to it.
        SwitchToDie(int(die));
        WPSet(false);
        CmdWrite(CMD_SET_FEATURES);
        AddrWrite(FEATURE_ON_DIE_ECC);
        // P1 to P4 per DUT: P1 = 0x08 (on) or 0x00 (off), P2 to P4 = 0.
        uchar params[NUM_DUTS][4] = {};
        uchar* perDut[NUM_DUTS];
        for (u32 i = 0; i < NUM_DUTS; ++i) {
            params[i][0] = (mask & (1u << i)) ? ECC_ON : 0x00;
            perDut[i] = params[i];
        }
        // The four parameter bytes are written through the page-data path because it can send
        // different data to each DUT. Mask 0x05 sends 0x08 as the first byte to DUTs 0 and 2 and
        // 0x00 to the others.
        PageProgramSet(perDut, 4);
        host->DelayUs(1);
        CmdWrite(CMD_GET_FEATURES);
        AddrWrite(FEATURE_ON_DIE_ECC);
        host->DelayUs(1);
        // The first of the four feature bytes is read so that its value can be logged from the
        // read-back registers; it is not compared with what was sent. The three remaining bytes
        // are read below to complete the transfer.
        GangRead();
        u16 values[NUM_DUTS];
        GetDutsValue(values);
        fc_printf("SetChipECC die%d, dut(0~3) value is 0x%X 0x%X 0x%X 0x%X\n", int(die), unsigned(values[0]),
                  unsigned(values[1]), unsigned(values[2]), unsigned(values[3]));
        for (int k = 0; k < 3; ++k) GangRead();
    }
    m_ChipECCState = mask;
}

void StdNand::GetDutsValue(u16* values) {
    // Returns what the last gang read left in each register. It has to be called before another
    // read replaces the values, and a DUT without a register yields 0.
    for (u32 i = 0; i < NUM_DUTS; ++i) values[i] = m_DutValueReg_p[i] ? hw::Read16(m_DutValueReg_p[i]) : 0;
}
