// StdNand's device operations: erase, blank check, program, verify and read
// of whole devices on every active socket at once, through the FPGA NAND
// engine, with the scheme deciding where each logical block lands and what
// goes into each page.
//
// What this file keeps true:
// - a page's program status is collected before the next page is addressed
//   and before any socket is suspended for it, and only the DUTs that took
//   the page are judged by it; the failure address is that page's logical
//   block and page (DeviceAddrCompute), never the page that follows;
// - every socket an operation suspends is resumed before it returns, also
//   when the host answers "stop";
// - every page a pass writes has its program status checked, whoever wrote
//   it (the CPU or the state machine), and a state-machine transfer is
//   collected before the next one starts, before any socket is suspended
//   for the next page and before the devices are reset;
// - the DUT masks reported name only DUTs 0 to 3 that took part;
// - the free-page marks of a block are rebuilt from the image being
//   programmed each time the block is programmed, never reused;
// - a page's bit errors are charged to its block's budget once;
// - host memory an operation takes is released on every way out.
#include "stdnand.h"

#include "NANDAPI.h"
#include "dbg.h"
#include "hw.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr u8 CMD_READ = 0x00;
constexpr u8 CMD_READ_CONFIRM = 0x30;
constexpr u8 CMD_PROGRAM = 0x80;
constexpr u8 CMD_PROGRAM_CONFIRM = 0x10;
constexpr u8 CMD_ERASE = 0x60;
constexpr u8 CMD_ERASE_CONFIRM = 0xD0;
constexpr u8 CMD_STATUS = 0x70;

// The status bits a program or erase must show besides ready: bit 7 (not
// write-protected) and a clear bit 0 (passed). The compare mask ignores the rest.
constexpr u16 STATUS_NOT_PROTECTED = 0x80;
constexpr u16 STATUS_FAIL = 0x01;

// Scheme id whose bad blocks get the fixed mark pattern on the first pass.
constexpr u32 BBM_ID_MARK_PATTERN = 88;

constexpr u32 ALL_DUTS = 0x0F;

// DEVPARMS::op_flags
constexpr u32 OP_TWO_CYCLE_READ = 0x00000011;    // either bit: read is 0x00, address, 0x30
constexpr u32 OP_READ_CONFIRM_AGAIN = 0x00000010;  // 0x30 again after the 0x00 that ends the wait
constexpr u32 OP_WRITE_NO_IRQ = 0x00000010;        // 8-bit page writes with external interrupts masked
constexpr u32 OP_STATUS_EACH_PAGE = 0x00001000;    // collect the program status right after each page
// DEVPARMS::timing_flags
constexpr u32 TF_RESET_ONCE_AFTER_ERASE = 0x08;  // one device reset after the erase, none per block
constexpr u32 TF_RESET_DIE_AFTER_VERIFY = 0x10;
// DEVPARMS::die_flags
constexpr u32 DF_NO_FULL_ERASE = 0x00000001;
constexpr u32 DF_LATCH_TWICE = 0x00000002;  // the status command again before each further poll
constexpr u32 DF_STD_PATH = 0x00000004;
constexpr u32 DF_READ_NO_IRQ = 0x40000000;  // read address cycles to 0x30 with external interrupts masked

// Host memory taken for the length of one operation.
class HostBuffer {
public:
    HostBuffer(FlashProgAPI* host, u32 bytes) : m_host(host), m_p(static_cast<uchar*>(host->MemAlloc(bytes))) {}
    ~HostBuffer() { Release(); }
    HostBuffer(const HostBuffer&) = delete;
    HostBuffer& operator=(const HostBuffer&) = delete;
    uchar* Get() const { return m_p; }
    void Release() {
        if (m_p) m_host->MemFree(m_p);
        m_p = nullptr;
    }

private:
    FlashProgAPI* m_host;
    uchar* m_p;
};

// A window over a buffer of the algorithm's own: one logical block, image
// offset and stream offset as the pre-programming and blank check need them.
ImagePageInfo OwnWindow(uchar* buf, u32 bytes) {
    ImagePageInfo info{};
    info.beg_data_p = buf;
    info.end_data_p = buf + bytes - 1;
    info.num_blocks = 1;
    info.host_flag20 = 0;
    info.host_flag21 = 1;
    info.host_flag22 = 1;
    info.host_flag24 = 1;
    info.host_flag26 = 0;
    info.ms_image_offset = ~u64(0);
    return info;
}

u32 BitCount(u32 v) {
    u32 n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

}  // namespace

// ======================================================================
// Shared helpers
// ======================================================================

bool StdNand::BlockSelected(u32 map, u32 block) {
    return m_FlashProgAPI_p->BlockEnableGet(map, u32(block + m_BlockOffset));
}

// The standard FPGA path: forced by the device, or no accelerated FPGA.
bool StdNand::StdPathSelected() const {
    return (m_DevParms_p->die_flags & DF_STD_PATH) || !m_nand_api_p->SpeedUpInstalled();
}

// The host's stop request, polled once: result becomes ALG_RESULT_ABORTED.
bool StdNand::StopRequested(u32& result) {
    if (!m_FlashProgAPI_p->SysEvtChk()) return false;
    result = ALG_RESULT_ABORTED;
    return true;
}

bool StdNand::DieSelect(int die, int* dieIndex) { return CheckDieExist(die, dieIndex) && SwitchToDie(die, dieIndex); }

// Brings a page into the devices' data registers and leaves them in data
// output at column 0. 0 done, 1 a device did not get ready (reported).
int StdNand::PageReadSetup(u32 block, u32* dieBlocks, u32 page) {
    const u32 opFlags = m_DevParms_p->op_flags;
    if ((opFlags & OP_TWO_CYCLE_READ) == 0)
        return BlkAddSet(CMD_READ, true, block, dieBlocks, page, m_read_timeout, false);

    const bool maskInts = (m_DevParms_p->die_flags & DF_READ_NO_IRQ) != 0;
    const u32 saved = maskInts ? hw::ExtIntMask() : 0;
    const int r = BlkAddSet(CMD_READ, false, block, dieBlocks, page, m_read_timeout, false);
    if (r == 0) CmdWrite(CMD_READ_CONFIRM);
    if (maskInts) hw::ExtIntRestore(saved);
    if (r != 0) return 1;
    if (BusyWait(m_read_timeout, READ, DeviceAddrCompute(block, page), true) != 0) return 1;
    CmdWrite(CMD_READ);
    if (opFlags & OP_READ_CONFIRM_AGAIN) CmdWrite(CMD_READ_CONFIRM);
    hw::Spin(10);
    return 0;
}

// Compare registers for a status read of a program or erase: ready, not
// protected and passed reads as 0.
void StdNand::ProgStatusCompareSet() {
    CompDataSet(u16(m_ReadyMask | STATUS_NOT_PROTECTED));
    CompMaskSet(u16(~(m_ReadyMask | STATUS_NOT_PROTECTED | STATUS_FAIL)));
}

// Polls the status of the program in progress up to prog_busy_count times.
// Returns the DUTs still not ready, protected or failed (0: all passed).
u16 StdNand::ProgStatusPoll() {
    CmdWrite(CMD_STATUS);
    u16 mask = 0;
    for (u32 i = 0; i < m_DevParms_p->prog_busy_count; ++i) {
        mask = GangRead();
        if (mask == 0) return 0;
        if (m_DevParms_p->die_flags & DF_LATCH_TWICE) CmdWrite(CMD_STATUS);
        hw::Spin(10);
    }
    return mask;
}

u8 StdNand::SmFailDuts(u16 mask, u8 duts) { return u8((mask | (mask >> 4)) & duts & ALL_DUTS); }

// Reports the DUTs of mask that took the pending page as failed, with that
// page's address, and forgets the page. A DUT that sat the page out still
// shows the status of an earlier page, already judged.
// 0, or ALG_RESULT_PROGRAM_FAIL when the host said stop.
u32 StdNand::ProgFailReport(u16 mask) {
    const PendingProgram pending = m_PendingProg;
    m_PendingProg = PendingProgram{};
    mask &= pending.duts;
    if (mask == 0) return ALG_RESULT_OK;
    dbgprintf("Program fail, log_blk %d, page %d\n", int(pending.block), int(pending.page));
    const u32 address = DeviceAddrCompute(pending.block, pending.page);
    return MisCompare(PROGRAM, u8(mask), address, CompDataGet()) ? ALG_RESULT_OK : ALG_RESULT_PROGRAM_FAIL;
}

// The working bit-error allowance of a block: the configured one, or the
// scheme's smaller one. The block's budget starts afresh.
void StdNand::VerifyAllowanceSet(u32 block) {
    m_ErrBitsAllowedPerPage2 =
        std::min(m_ErrBitsAllowedPerPage, u32(m_bb_mgr_p->ErrorBitsAllowedPerSector(int(block))));
    const u32 left = u32(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(int(block)));
    for (u32& e : m_ErrBitsLeftInBlock) e = left;
}

u8 StdNand::PlacedDuts(const u32* phys) const {
    u8 placed = 0;
    for (u32 i = 0; i < NUM_DUTS; ++i)
        if (phys[i] < m_DevBlocks) placed |= u8(1u << i);
    return placed;
}

// Beyond the scheme's blocks every DUT uses the block itself.
StdNand::BlockScope::BlockScope(StdNand& alg, u32 block) : m_alg(alg), m_outer(alg.m_ScopePhys) {
    for (u32& p : phys) p = block;
    alg.BlockNumTranslate(block, phys, dieBlocks, dieIndex);
    alg.m_ScopePhys = phys;
}

// The physical blocks the scheme gave (pre-programmed blocks).
StdNand::BlockScope::BlockScope(StdNand& alg, const u32* given) : m_alg(alg), m_outer(alg.m_ScopePhys) {
    std::copy(given, given + NUM_DUTS, phys);
    alg.BlockNumTranslate(~u32(0), phys, dieBlocks, dieIndex);
    alg.m_ScopePhys = phys;
}

StdNand::BlockScope::~BlockScope() {
    Leave();
    m_alg.m_ScopePhys = m_outer;
}

bool StdNand::BlockScope::Partial() const {
    return (ActiveDUTMaskGet() & ~m_alg.PlacedDuts(phys) & ALL_DUTS) != 0;
}

bool StdNand::BlockScope::Enter(u8 need) {
    const u8 keep = u8(m_alg.PlacedDuts(phys) & need & ALL_DUTS);
    if (keep == 0) return false;
    // Nothing to suspend when every active socket takes part.
    if ((ActiveDUTMaskGet() & ~keep & ALL_DUTS) == 0) return true;
    m_suspended = true;
    m_alg.m_BlockDuts = keep;
    if (!m_alg.SetDutsState(keep)) {
        Leave();
        return false;
    }
    return true;
}

void StdNand::BlockScope::Leave() {
    if (!m_suspended) return;
    m_suspended = false;
    m_alg.m_BlockDuts = 0xFF;
    m_alg.SetDutsState(0xFF);
}

void StdNand::PageDutsEnter(u8 need) {
    if (need != ALL_DUTS) SetDutsState(need);
}

void StdNand::PageDutsLeave(u8 need) {
    if (need != ALL_DUTS) SetDutsState(m_BlockDuts);
}

// ======================================================================
// Erase
// ======================================================================

u32 StdNand::Erase() {
    SwitchToDie(0);
    if ((m_DevParms_p->die_flags & DF_NO_FULL_ERASE) || m_bb_mgr_p->NeedBBMStyleErase()) return EraseUsingBBM();
    return EraseFullDevice();
}

// Every block of every die, die by die. Blocks the scheme programs follow the
// host's erase map; the blocks above them are always erased. A socket whose
// block is factory bad sits the block out unless the scheme is "None" (id 0),
// whose users erase bad blocks too.
u32 StdNand::EraseFullDevice() {
    dbgprintf("StdNand::EraseFullDevice()\n");
    const u32 n = m_bb_mgr_p->NumBlocksProgGet();
    WPSet(true);
    u32 result = ALG_RESULT_OK;
    for (u32 d = 0; d < DieCount() && result == ALG_RESULT_OK; ++d) {
        SwitchToDie(int(d));
        for (u32 b = m_pDieInfo[d].start_block; b <= m_pDieInfo[d].end_block && result == ALG_RESULT_OK; ++b) {
            if (b < n && !BlockSelected(BLK_MAP_ERASE, b)) continue;
            if (StopRequested(result)) break;
            bool suspended[NUM_DUTS] = {};
            if (m_BBHandlingType != 0) {
                for (u32 i = 0; i < NUM_DUTS; ++i) {
                    const u32 socket = BadBlockMgr::SocketNumChange(i + 1);
                    if (IsBlockBad(int(i), b) && m_FlashProgAPI_p->SocketStateGet(socket) == SKT_STATE_ACTIVE) {
                        m_FlashProgAPI_p->SocketStateSet(SKT_STATE_SUSPENDED, socket);
                        suspended[i] = true;
                    }
                }
            }
            u32 dieBlocks[NUM_DUTS];
            BlockNumTranslate(b, nullptr, dieBlocks, nullptr);
            u32 msgBlocks[NUM_DUTS] = {b, b, b, b};
            // A failure on a socket that took part ends the erase when the host
            // says stop, whatever the suspended sockets were spared.
            if (EraseBlock(b, dieBlocks, msgBlocks) != 0) result = ALG_RESULT_ERASE_FAIL;
            for (u32 i = 0; i < NUM_DUTS; ++i)
                if (suspended[i])
                    m_FlashProgAPI_p->SocketStateSet(SKT_STATE_ACTIVE, BadBlockMgr::SocketNumChange(i + 1));
        }
    }
    if ((m_DevParms_p->timing_flags & TF_RESET_ONCE_AFTER_ERASE) && ResetDevice() != 0) result = ALG_RESULT_ERASE_FAIL;
    SwitchToDie(0);
    return result;
}

// The scheme's logical blocks, each erased where the scheme puts it.
u32 StdNand::EraseUsingBBM() {
    dbgprintf("StdNand::EraseUsingBBM()\n");
    const u32 n = m_bb_mgr_p->NumBlocksProgGet();
    WPSet(false);
    u32 result = ALG_RESULT_OK;
    for (u32 b = 0; b < n && result == ALG_RESULT_OK; ++b) {
        if (!BlockSelected(BLK_MAP_ERASE, b)) continue;
        if (StopRequested(result)) break;
        BlockScope scope(*this, b);
        if (!scope.Enter()) continue;
        for (u32 d = 0; d < DieCount() && result == ALG_RESULT_OK; ++d)
            if (DieSelect(int(d), scope.dieIndex) && EraseBlock(b, scope.dieBlocks, scope.phys) != 0)
                result = ALG_RESULT_ERASE_FAIL;
    }
    if ((m_DevParms_p->timing_flags & TF_RESET_ONCE_AFTER_ERASE) && ResetDevice() != 0) result = ALG_RESULT_ERASE_FAIL;
    return result;
}

// Erases block (each DUT its own die-relative block) and waits for the
// status. A failing DUT is reported with the block's address (page 0).
// 0, or ALG_RESULT_ERASE_FAIL when the host said stop or a device hung.
u32 StdNand::EraseBlock(u32 block, u32* dieBlocks, u32* msgBlocks) {
    WPSet(true);
    WPSet(false);
    if (BlkAddSet(CMD_ERASE, false, block, dieBlocks, 0, m_read_timeout, true) != 0) return ALG_RESULT_ERASE_FAIL;
    CmdWrite(CMD_ERASE_CONFIRM);
    hw::Spin(10);
    CmdWrite(CMD_STATUS);
    ProgStatusCompareSet();
    u16 mask = 0;
    for (u32 i = 0; i < m_DevParms_p->erase_busy_count; ++i) {
        mask = GangRead();
        if (mask == 0) break;
        hw::Spin(100);
    }
    if (mask != 0) {
        dbgprintf("StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, DUT2=#%d, "
                  "DUT3=#%d, DUT4=#%d\n",
                  int(block), int(msgBlocks[0]), int(msgBlocks[1]), int(msgBlocks[2]), int(msgBlocks[3]));
        if (!MisCompare(ERASE, u8(mask & 0xFF), DeviceAddrCompute(block, 0), CompDataGet()))
            return ALG_RESULT_ERASE_FAIL;
    }
    if (!(m_DevParms_p->timing_flags & TF_RESET_ONCE_AFTER_ERASE) && ResetDie() != 0) return ALG_RESULT_ERASE_FAIL;
    return ALG_RESULT_OK;
}

// ======================================================================
// Blank check
// ======================================================================

u32 StdNand::BlankCheck() {
    SwitchToDie(0);
    u32 result = StdPathSelected() ? BlankCheck_Std() : BlankCheck_SM();
    if (result == ALG_RESULT_OK && m_pOTPInfo) result = BlankCheckOTP();
    if (result == ALG_RESULT_OK && ResetDevice() != 0) result = ALG_RESULT_BLANK_FAIL;
    return result;
}

// Scratch window of a scheme whose own data makes parts of the image
// meaningless to a blank check (BBMDisturbBlankCheck): page 0 of each block
// is asked for, and sockets the scheme names no data for sit the block out.
// The window describes exactly the two pages it has.
StdNand::BlankScratch::BlankScratch(StdNand& alg) : m_alg(alg), m_buf(nullptr), m_info{} {
    if (!alg.m_bb_mgr_p->BBMDisturbBlankCheck()) return;
    const u32 bytes = 2 * alg.m_PageBytes;
    m_buf = static_cast<uchar*>(alg.m_FlashProgAPI_p->MemAlloc(bytes));
    if (!m_buf) alg.Fail(ERR_ALG_SETUP, __LINE__, "No Enough Memory!");
    if (!m_buf) return;
    std::memset(m_buf, 0xFF, bytes);
    m_info = OwnWindow(m_buf, bytes);
}

StdNand::BlankScratch::~BlankScratch() {
    if (m_buf) m_alg.m_FlashProgAPI_p->MemFree(m_buf);
}

u8 StdNand::BlankScratch::Need(u32 block) {
    if (!m_buf) return ALL_DUTS;
    m_info.first_block = block;
    m_info.beg_image_offset = block * m_alg.m_PagesPerBlock * m_alg.m_PageBytes;
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SAME;
    uchar* data[NUM_DUTS] = {};
    m_alg.m_bb_mgr_p->PageDataGet(block, 0, mode, data, m_info);
    return m_alg.CheckDutlife(mode, data) & ALL_DUTS;
}

// Reads every word of every page of the selected blocks and fails the
// sockets whose data is not all ones, once per page, with the page's address.
u32 StdNand::BlankCheck_Std() {
    dbgprintf("StdNand::BlankCheck_Std()\n");
    BlankScratch scratch(*this);
    const u32 n = m_bb_mgr_p->NumBlocksProgGet();
    const u32 words = m_MainBytes + m_SpareBytes;
    SwitchToDie(0);
    WPSet(false);
    u32 result = ALG_RESULT_OK;
    for (u32 b = 0; b < n && result == ALG_RESULT_OK; ++b) {
        if (!BlockSelected(BLK_MAP_PROGRAM, b)) continue;
        if (StopRequested(result)) break;
        BlockScope scope(*this, b);
        if (!scope.Enter(scratch.Need(b))) continue;
        for (u32 d = 0; d < DieCount() && result == ALG_RESULT_OK; ++d) {
            if (!DieSelect(int(d), scope.dieIndex)) continue;
            for (u32 p = 0; p < m_PagesPerBlock && result == ALG_RESULT_OK; ++p) {
                if (PageReadSetup(b, scope.dieBlocks, p) != 0) {
                    result = ALG_RESULT_BLANK_FAIL;
                    break;
                }
                CompMaskSet(m_DataCompMask);
                CompDataSet(0xFFFF);
                u16 reported = 0;
                for (u32 w = 0; w < words; ++w) {
                    const u16 fresh = u16(GangRead() & ~reported & 0xFF);
                    if (fresh == 0) continue;
                    reported |= fresh;
                    if (!MisCompare(BLANK_CHECK, u8(fresh), DeviceAddrCompute(b, p), 0xFFFF)) {
                        result = ALG_RESULT_BLANK_FAIL;
                        break;
                    }
                }
            }
        }
    }
    if (ResetDevice() != 0) result = ALG_RESULT_BLANK_FAIL;
    return result;
}

// ======================================================================
// Program
// ======================================================================

u32 StdNand::Program(ImagePageInfo& info) {
    SwitchToDie(0);
    if ((m_PassFlags & 0x1) && m_NewBBResult == 0) WriteNewBadBlocks();
    if (ResetDevice() != 0) return ALG_RESULT_PROGRAM_FAIL;
    WPSet(false);

    if (m_PassFlags & 0x1) {
        // New devices: nothing on them was compared while programming yet.
        std::fill(m_InterleavedDone.begin(), m_InterleavedDone.end(), u8(0));
        u32 fill = 0;
        if (!m_FlashProgAPI_p->SFValueGet("Fill bad block with zero", &fill)) fill = 0;
        if (m_bb_mgr_p->FillBadBlocksWithZeros() == 1) fill = 1;
        if (fill == 1) FillBadBlock();
        u32 type = 0;
        if (!m_FlashProgAPI_p->SFValueGet(BadBlockMgr::m_spec_func_BB_type, &type)) type = 0;
        if (type == BBM_ID_MARK_PATTERN) MarkBadBlock();
        // A failed pre-programming leaves the first pass pending: the next
        // call runs these steps again and retries the blocks not yet done.
        const u32 r = PreProgVeriBlocks();
        if (r != ALG_RESULT_OK) return r;
    }

    u32 result;
    if (StdPathSelected())
        result = Program_Std(info);
    else if (IsSupported(ALG_SUPPORT_MASS_STORAGE, nullptr) && info.source_kind == ImagePageInfo::SOURCE_MASS_STORAGE)
        result = PV_QS(info, PROGRAM);
    else
        result = Program_SM(info);
    if (result == ALG_RESULT_OK && m_pOTPInfo) result = ProgramOTP(info);
    if (result == ALG_RESULT_OK && ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
    m_PassFlags &= u8(~0x1);
    return result;
}

u32 StdNand::Program_Std(ImagePageInfo& info) {
    dbgprintf("StdNand::Program() blk %d to %d (same as paging end block)\n", int(info.first_block),
              int(info.first_block + info.num_blocks - 1));
    const u32 end = std::min(info.first_block + info.num_blocks, m_bb_mgr_p->NumBlocksProgGet());
    u32 result = ALG_RESULT_OK;
    if (ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
    m_PendingProg = PendingProgram{};
    WPSet(false);
    m_bProgramDone = false;
    bool aborted = false;
    for (u32 b = info.first_block; b < end && result == ALG_RESULT_OK; ++b) {
        if (StopRequested(result)) {
            aborted = true;
            break;
        }
        if (!BlockSelected(BLK_MAP_PROGRAM, b)) continue;
        BlockScope scope(*this, b);
        SetChipECC(QueryExpOnChipECCState(int(b)));
        // The page programmed last is judged on every DUT that took it,
        // before a socket sits this block out.
        if (scope.Partial() && (result = GetProgResult(b, scope.dieBlocks, 0)) != ALG_RESULT_OK) break;
        if (!scope.Enter()) continue;
        for (u32 d = 0; d < DieCount() && result == ALG_RESULT_OK; ++d)
            if (DieSelect(int(d), scope.dieIndex) && ProgramBlock_Std(info, b, scope.dieBlocks) != 0)
                result = ALG_RESULT_PROGRAM_FAIL;
    }
    if (result == ALG_RESULT_OK && !aborted) result = ProgStatusCheck();
    if (ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
    m_PendingProg = PendingProgram{};
    if (result == ALG_RESULT_OK) m_bProgramDone = true;
    return result;
}

// Programs the pages of one block on the selected die. The status of each
// page is collected when the next page is about to be addressed, before any
// socket is suspended for it; the block's last page is collected by the next
// block or by ProgStatusCheck. 0, ALG_RESULT_FAILED (a device did not get
// ready for the address) or ALG_RESULT_PROGRAM_FAIL (the host said stop).
u32 StdNand::ProgramBlock_Std(ImagePageInfo& info, u32 block, u32* dieBlocks) {
    CheckBlockFreePages(info, block);
    for (u32 p = 0; p < m_PagesPerBlock; ++p) {
        if (SkipPageAsFree(block, p)) continue;
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SAME;
        uchar* data[NUM_DUTS] = {};
        m_bb_mgr_p->PageDataGet(block, p, mode, data, info);
        const u8 need = CheckDutlife(mode, data) & ALL_DUTS;
        if (need == 0) continue;

        ImageMarkCheck(info, block, p, words, mode, data);

        u32 r = GetProgResult(block, dieBlocks, p);
        if (r != ALG_RESULT_OK) return r;
        PageDutsEnter(need);
        if (BlkAddSet(CMD_PROGRAM, false, block, dieBlocks, p, m_DevParms_p->prog_busy_count, false) != 0) {
            PageDutsLeave(need);
            return ALG_RESULT_FAILED;
        }
        if (mode == BadBlockMgr::DATA_MODE_SAME)
            PageProgramGang(data[0], words);
        else if (mode == BadBlockMgr::DATA_MODE_PER_DUT)
            PageProgramSet(data, words);
        CmdWrite(CMD_PROGRAM_CONFIRM);
        hw::Spin(10);
        OwnMarkNote(block, OwnMarkDuts(info, block, p, words, mode, data));
        m_PendingProg =
            PendingProgram{.valid = true, .block = block, .page = p, .duts = u8(ActiveDUTMaskGet() & ALL_DUTS)};
        r = (m_DevParms_p->op_flags & OP_STATUS_EACH_PAGE) ? GetProgResult(block, dieBlocks, p) : ALG_RESULT_OK;
        PageDutsLeave(need);
        if (r != ALG_RESULT_OK) return r;
    }
    return ALG_RESULT_OK;
}

// Until a pass has programmed the devices once, the image must not carry a
// bad-block mark in a mark page: the device keeps its factory mark there.
// Only page data taken from the image (the window) is judged: pages a scheme
// builds in its own buffers (tables, headers, boot pages) may hold anything
// at the mark position.
void StdNand::ImageMarkCheck(const ImagePageInfo& info, u32 block, u32 page, u32 words, BadBlockMgr::DATA_MODE_E mode,
                             uchar** data) {
    if (!m_bCheckBBMarkInFile || m_bProgramDone) return;
    uchar* image[NUM_DUTS] = {};
    bool any = false;
    const u32 n = mode == BadBlockMgr::DATA_MODE_PER_DUT ? NUM_DUTS : 1;
    for (u32 k = 0; k < n; ++k) {
        if (!InWindow(info, data[k], words * m_DataWidth / 8)) continue;
        image[k] = data[k];
        any = true;
    }
    if (!any || !IsMarkPage(block, page)) return;
    CheckImageBadBlkmark(words, image, mode, block, page, MarkCodes(words));
}

u16* StdNand::MarkCodes(u32 words) {
    if (m_bb_mgr_p->HasSpecialBBmark()) return m_bb_mgr_p->GetSpecialBBmark();
    if (m_DataWidth == 16 && words < 1024) return default_BBmark_16bitsmallpage;
    return nullptr;
}

bool StdNand::IsMarkPage(u32 block, u32 page) {
    const u32 markPages = GetBBMarkPages(block);
    for (u32 k = 0; k < markPages; ++k)
        if (GetRealBBMarkPage(block, k) == page) return true;
    return false;
}

// Only what the re-scan of power-down compares is noted: nothing while the
// check is off. A page taken from the window is the image's and was judged
// by the image check instead.
u8 StdNand::OwnMarkDuts(const ImagePageInfo& info, u32 block, u32 page, u32 words, BadBlockMgr::DATA_MODE_E mode,
                        uchar* const* data) {
    if (!m_bCheckBBMarkInFile || words <= m_MainBytes || !IsMarkPage(block, page)) return 0;
    u16* codes = MarkCodes(words);
    u8 duts = 0;
    for (u32 i = 0; i < NUM_DUTS; ++i) {
        const uchar* d = mode == BadBlockMgr::DATA_MODE_PER_DUT ? data[i] : data[0];
        if (!d || InWindow(info, d, words * m_DataWidth / 8)) continue;
        u32 at = 0;
        if (DataReadsAsMark(d, words, codes, at)) duts |= u8(1u << i);
    }
    return duts;
}

// Of duts, the DUTs the page went to: those active now.
void StdNand::OwnMarkNote(u32 block, u8 duts) {
    // The mask is read only when there is something to note: a register
    // read on every page would cost the program a bus cycle a page.
    if (!duts) return;
    duts = u8(duts & ActiveDUTMaskGet() & ALL_DUTS);
    if (!duts) return;
    u32 phys[NUM_DUTS];
    if (m_ScopePhys) {
        std::copy(m_ScopePhys, m_ScopePhys + NUM_DUTS, phys);
    } else {
        u32 dev[NUM_DUTS];
        for (u32& p : phys) p = block;
        BlockNumTranslate(block, phys, dev, nullptr);
    }
    if (m_OwnMarkDuts.size() < m_DevBlocks) m_OwnMarkDuts.resize(m_DevBlocks, 0);
    for (u32 i = 0; i < NUM_DUTS; ++i)
        if ((duts & (1u << i)) && phys[i] < m_DevBlocks) m_OwnMarkDuts[phys[i]] |= u8(1u << i);
}

// Whether bytes at data lie within the window's buffer.
bool StdNand::InWindow(const ImagePageInfo& info, const uchar* data, u32 bytes) {
    const std::uintptr_t beg = reinterpret_cast<std::uintptr_t>(info.beg_data_p);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(info.end_data_p);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(data);
    return data && info.beg_data_p && at >= beg && at <= end && end - at + 1 >= bytes;
}

// Collects the status of the page programmed last (if one is pending)
// before page of block is addressed, and reports its failing DUTs with the
// pending page's own address. 0, or ALG_RESULT_PROGRAM_FAIL when the host
// said stop.
u32 StdNand::GetProgResult(u32, u32*, u32) {
    if (!m_PendingProg.valid) return ALG_RESULT_OK;
    if (!m_PendingProg.sm && m_uSdelayBusyPoll) hw::Spin(m_uSdelayBusyPoll * 10);
    return PendingProgCollect();
}

// The status of the last page of a pass (nothing to do when no page is
// pending). 0, or ALG_RESULT_PROGRAM_FAIL when the host said stop.
u32 StdNand::ProgStatusCheck() { return PendingProgCollect(); }

// A page the CPU wrote has its status polled, also on the accelerated FPGA
// (the pre-programming and the per-socket pages of the state-machine pass):
// the state machine's result register knows only its own transfers.
u32 StdNand::PendingProgCollect() {
    if (!m_PendingProg.valid) return ALG_RESULT_OK;
    ProgStatusCompareSet();
    if (m_PendingProg.sm) return SmProgCollect();
    const u16 mask = ProgStatusPoll();
    if (mask == 0) {
        m_PendingProg = PendingProgram{};
        return ALG_RESULT_OK;
    }
    return ProgFailReport(mask);
}

u8 StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uchar** data) {
    if (mode == BadBlockMgr::DATA_MODE_SAME) return data[0] ? 0xFF : 0;
    if (mode != BadBlockMgr::DATA_MODE_PER_DUT) return 0;
    u8 present = 0;
    for (u32 i = 0; i < NUM_DUTS; ++i)
        if (data[i]) present |= u8(1u << i);
    if (present == ALL_DUTS) return 0xFF;
    if (present == 0) return 0;
    const u16 active = ActiveDUTMaskGet();
    const u16 m = u16(active & present);
    return m == active ? 0xFF : u8(m);
}

void StdNand::PageProgramGang(uchar* data, u32 words) {
    if (m_DataWidth == 16) {
        m_nand_api_p->DataWriteBuff16(reinterpret_cast<const u16*>(data), words);
        return;
    }
    const bool maskInts = (m_DevParms_p->op_flags & OP_WRITE_NO_IRQ) != 0;
    const u32 saved = maskInts ? hw::ExtIntMask() : 0;
    m_nand_api_p->DataWriteBuff8(data, words);
    if (maskInts) hw::ExtIntRestore(saved);
}

// Loads word j of each DUT's buffer into that DUT's register and writes them
// all in one gang cycle. A DUT without a buffer is suspended for the page;
// its register gets the erased value.
void StdNand::PageProgramSet(uchar** data, u32 words) {
    NANDHardwareAPI& api = *m_nand_api_p;
    for (u32 j = 0; j < words; ++j) {
        for (u32 i = 0; i < NUM_DUTS; ++i) hw::Write16(api.m_DutAddrReg_p[i], DutWord(data[i], j));
        const u16 saved = hw::Read16(api.m_AddrOverrideReg_p);
        hw::Write16(api.m_AddrOverrideReg_p, 0xFFFF);
        GangWrite(0);
        hw::Write16(api.m_AddrOverrideReg_p, saved);
        for (u32 i = 0; i < NUM_DUTS; ++i) hw::Write16(api.m_DutAddrReg_p[i], 0);
    }
}

// Word j of a DUT's page buffer as the bus carries it; the erased value
// without a buffer.
u16 StdNand::DutWord(const uchar* data, u32 j) const {
    if (!data) return m_DataWidth == 16 ? 0xFFFF : 0xFF;
    if (m_DataWidth != 16) return data[j];
    u16 w;
    std::memcpy(&w, data + 2 * j, sizeof w);
    return w;
}

int StdNand::PageProgramDut(int dut, u32 block, u32* dieBlocks, u32 page, uchar* data, u32 words) {
    bool suspended[NUM_DUTS] = {};
    WPSet(true);
    DisableAllDutsExcept(dut, suspended);
    WPSet(true);
    WPSet(false);
    int result;
    if (BlkAddSet(CMD_PROGRAM, false, block, dieBlocks, page, m_DevParms_p->prog_busy_count, false) != 0) {
        result = ALG_RESULT_FAILED;
    } else if (m_FlashProgAPI_p->SysEvtChk()) {
        result = ALG_RESULT_ABORTED;
    } else {
        PageProgramGang(data, words);
        CmdWrite(CMD_PROGRAM_CONFIRM);
        hw::Spin(10);
        result = int(PageStatusCheck(block, page));
    }
    EnableDutsExcept(dut, suspended);
    WPSet(true);
    WPSet(false);
    return result;
}

// ======================================================================
// Free pages
// ======================================================================

// Rebuilds the free-page marks of block from the image now being programmed:
// a page whose data for all sockets is all 0xFF is free. Marks of earlier
// images are cleared first, so they never carry over into another image.
int StdNand::CheckBlockFreePages(ImagePageInfo& info, u32 block) {
    if (!(m_bSkipFreePages || m_bSkipLastFreeSpace) || !m_pPageFreeStatus || block >= m_DieBlocks) return 1;
    for (u32 p = 0; p < m_PagesPerBlock; ++p) PageFreeMarkSet(block, p, false);
    if (m_pBlockLastFreeSpaceBgnPage) m_pBlockLastFreeSpaceBgnPage[block] = 0xFFFF;

    for (u32 p = 0; p < m_PagesPerBlock; ++p) {
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SAME;
        uchar* data[NUM_DUTS] = {};
        m_bb_mgr_p->PageDataGet(block, p, mode, data, info);
        // Per-socket pages are always programmed.
        if (mode == BadBlockMgr::DATA_MODE_SAME && data[0]) CheckPageFree(data[0], block, p, u16(words));
    }
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage) {
        for (u32 p = m_PagesPerBlock; p-- > 0 && PageFreeMarkGet(block, p);)
            m_pBlockLastFreeSpaceBgnPage[block] = u16(p);
    }
    return 1;
}

bool StdNand::SkipPageAsFree(u32 block, u32 page) {
    if (!m_pPageFreeStatus || block >= m_DieBlocks) return false;
    if (m_bSkipFreePages) return PageFreeMarkGet(block, page);
    if (m_bSkipLastFreeSpace && m_pBlockLastFreeSpaceBgnPage) return page >= m_pBlockLastFreeSpaceBgnPage[block];
    return false;
}

int StdNand::CheckPageFree(uchar* data, u32 block, u32 page, u16 words) {
    if (!(m_bSkipFreePages || m_bSkipLastFreeSpace) || !m_pPageFreeStatus || block >= m_DieBlocks) return 1;
    const u16 bytes = u16(u32(words) * m_DataWidth / 8);
    bool blank = true;
    for (u32 i = 0; i < bytes && blank; ++i) blank = data[i] == 0xFF;
    if (blank) PageFreeMarkSet(block, page, true);
    return 1;
}

bool StdNand::PageFreeMarkGet(u32 block, u32 page) const {
    const u32 bit = block * m_PagesPerBlock + page;
    return (m_pPageFreeStatus[bit / 8] >> (bit % 8)) & 1;
}

void StdNand::PageFreeMarkSet(u32 block, u32 page, bool free) {
    const u32 bit = block * m_PagesPerBlock + page;
    if (free)
        m_pPageFreeStatus[bit / 8] |= u8(1u << (bit % 8));
    else
        m_pPageFreeStatus[bit / 8] &= u8(~(1u << (bit % 8)));
}

// ======================================================================
// Pre-programmed blocks
// ======================================================================

// The image size of the job (job parameter 18) as a decimal number of bytes.
// Anything else is a setup error.
u64 StdNand::ImageSizeGet() {
    const char* text = m_FlashProgAPI_p->JobParamStrGet(JOB_PARAM_IMAGE_SIZE);
    u64 value = 0;
    bool ok = text && *text;
    for (const char* c = text; ok && *c; ++c) {
        const u32 digit = u32(*c - '0');
        ok = digit <= 9 && value <= (~u64(0) - digit) / 10;
        value = value * 10 + digit;
    }
    if (!ok) {
        char msg[120];
        std::snprintf(msg, sizeof msg, "Image size is not a decimal number of bytes: \"%.60s\"", text ? text : "");
        Fail(ERR_ALG_SETUP, __LINE__, msg);
    }
    return ok ? value : 0;
}

// Programs and verifies, before the image pass, the blocks the scheme wants
// written first (blocks at fixed physical places). Each block gets its
// image bytes, 0xFF where the block lies beyond the image, and whatever the
// scheme puts in its pages. A block is taken out of the host's program map
// only once it was programmed and verified, so that a failed block is tried
// again by the next call. 0, 1 (aborted), 6 or 11.
u32 StdNand::PreProgVeriBlocks() {
    const int count = m_bb_mgr_p->GetNumBlocksPreProg();
    if (count <= 0) return ALG_RESULT_OK;
    if (m_PreProgDone.size() < u32(count)) m_PreProgDone.resize(u32(count), 0);
    dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0);

    const u32 size = m_PageBytes * m_PagesPerBlock;
    const u64 imageSize = ImageSizeGet();
    HostBuffer buf(m_FlashProgAPI_p, size);
    if (!buf.Get()) Fail(ERR_ALG_SETUP, __LINE__, "No Enough Memory!");
    if (!buf.Get()) return ALG_RESULT_PROGRAM_FAIL;
    ImagePageInfo info = OwnWindow(buf.Get(), size);

    u32 result = ALG_RESULT_OK;
    for (u32 i = 0; i < u32(m_bb_mgr_p->GetNumBlocksPreProg()) && result == ALG_RESULT_OK; ++i) {
        u32 phys[NUM_DUTS] = {};
        const u32 block = u32(m_bb_mgr_p->GetPreProgBlock(i, phys));
        EvtLog("PreProgVeriBlocks() LogicBlock %d, ImageSize 0x%X", int(block), u32(imageSize));
        if (i >= m_PreProgDone.size()) m_PreProgDone.resize(i + 1, 0);
        if (!BlockSelected(BLK_MAP_PROGRAM, block)) continue;

        u64 start = 0, length = size;
        BlockImageRange(block, start, length);
        const u64 inside = start >= imageSize ? 0 : std::min<u64>(length, imageSize - start);
        std::memset(buf.Get(), 0xFF, size);
        if (inside) {
            u64 offset;
            if (m_DataWidth % 8 == 0) {
                offset = start * (m_DataWidth / 8);
            } else {
                dbgprintf("STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause problem\n");
                offset = (start / 8) * m_DataWidth;
            }
            const u32 want = u32(std::min<u64>(inside, size));
            if (m_FlashProgAPI_p->ImageBufGet(u32(offset), info, want) < want) {
                buf.Release();
                Fail(ERR_ALG_STATE, __LINE__, "ImageBufGet Failed");
                return ALG_RESULT_PROGRAM_FAIL;
            }
        }
        if (StopRequested(result)) break;
        info.beg_image_offset = block * size;
        info.first_block = block;
        BlockScope scope(*this, phys);
        SetChipECC(QueryExpOnChipECCState(int(block)));
        // Placed on no socket, the block counts as done: nothing of it is written.
        const bool placed = scope.Enter();
        for (u32 d = 0; placed && d < DieCount() && result == ALG_RESULT_OK; ++d) {
            if (!DieSelect(int(d), scope.dieIndex)) continue;
            if (ProgramBlock_Std(info, block, scope.dieBlocks) != 0 || ProgStatusCheck() != 0)
                result = ALG_RESULT_PROGRAM_FAIL;
            else if (VerifyBlock_Std(info, block, scope.dieBlocks) != 0)
                result = ALG_RESULT_VERIFY_FAIL;
        }
        if (result == ALG_RESULT_OK) {
            m_FlashProgAPI_p->BlockEnableSet(BLK_MAP_PROGRAM, u32(block + m_BlockOffset), false);
            m_PreProgDone[i] = 1;
        }
    }
    buf.Release();
    if (result != ALG_RESULT_OK) return result;
    const u32 r = ProgStatusCheck();
    if (r != ALG_RESULT_OK) return r;
    SwitchToDie(0);
    if (ResetDevice() != 0) return ALG_RESULT_PROGRAM_FAIL;
    WPSet(false);
    return ALG_RESULT_OK;
}

// Puts the blocks the last pre-programming took out back into the host's
// program map (at the power-up of the next set of devices).
u32 StdNand::PreProgVeriBlocksFlagRestore() {
    const int count = m_bb_mgr_p ? m_bb_mgr_p->GetNumBlocksPreProg() : 0;
    for (u32 i = 0; i < u32(std::max(count, 0)) && i < m_PreProgDone.size(); ++i) {
        u32 phys[NUM_DUTS] = {};
        const u32 block = u32(m_bb_mgr_p->GetPreProgBlock(i, phys));
        if (block < m_DieBlocks && m_PreProgDone[i] == 1) {
            m_FlashProgAPI_p->BlockEnableSet(BLK_MAP_PROGRAM, u32(block + m_BlockOffset), true);
            m_PreProgDone[i] = 0;
        }
    }
    return 0;
}

// First byte address and length of a block's data in the image, from the
// sector table (or the sector groups where there is none).
void StdNand::BlockImageRange(u32 block, u64& start, u64& length) {
    const u32 bytes = m_PageBytes * m_PagesPerBlock;
    if (m_DevSectors_p && block < GetNumSectors()) {
        start = m_DevSectors_p[block].first;
        length = u64(m_DevSectors_p[block].last) - m_DevSectors_p[block].first + 1;
    } else {
        start = u64(block) * bytes;
        length = bytes;
    }
}

// ======================================================================
// Verify
// ======================================================================

u32 StdNand::Verify(ImagePageInfo& info) {
    SwitchToDie(0);
    u32 result;
    if (StdPathSelected())
        result = Verify_Std(info);
    else if (IsSupported(ALG_SUPPORT_MASS_STORAGE, nullptr) && info.source_kind == ImagePageInfo::SOURCE_MASS_STORAGE)
        result = PV_QS(info, VERIFY);
    else
        result = Verify_SM(info);
    if (result == ALG_RESULT_OK && m_pOTPInfo) result = VerifyOTP(info);
    if (result == ALG_RESULT_OK && ResetDevice() != 0) result = ALG_RESULT_VERIFY_FAIL;
    return result;
}

// End of a verify window: reads verify up to the scheme's read count, other
// operations up to its program count.
u32 StdNand::VerifyEndBlock(const ImagePageInfo& info) {
    const u32* op = m_FlashProgAPI_p->CurOperationGet();
    const u32 limit = op && op[0] == HOST_OP_READ_VERIFY ? m_bb_mgr_p->NumBlocksReadGet()
                                                          : m_bb_mgr_p->NumBlocksProgGet();
    return std::min(info.first_block + info.num_blocks, limit);
}

u32 StdNand::Verify_Std(ImagePageInfo& info) {
    dbgprintf("StdNand::Verify() blk %d to %d (same as paging end block)\n", int(info.first_block),
              int(info.first_block + info.num_blocks - 1));
    const u32 end = VerifyEndBlock(info);
    WPSet(false);
    u32 result = ALG_RESULT_OK;
    for (u32 b = info.first_block; b < end && result == ALG_RESULT_OK; ++b) {
        if (!BlockSelected(BLK_MAP_PROGRAM, b)) continue;
        if (StopRequested(result)) break;
        BlockScope scope(*this, b);
        SetChipECC(QueryExpOnChipECCState(int(b)));
        if (!scope.Enter()) continue;
        for (u32 d = 0; d < DieCount() && result == ALG_RESULT_OK; ++d)
            if (DieSelect(int(d), scope.dieIndex) && VerifyBlock_Std(info, b, scope.dieBlocks) != 0)
                result = ALG_RESULT_VERIFY_FAIL;
    }
    if (ResetDevice() != 0) result = ALG_RESULT_VERIFY_FAIL;
    return result;
}

// Compares every page of one block on the selected die with its data.
// 0, ALG_RESULT_FAILED (a device did not get ready) or ALG_RESULT_VERIFY_FAIL.
u32 StdNand::VerifyBlock_Std(ImagePageInfo& info, u32 block, u32* dieBlocks) {
    VerifyAllowanceSet(block);
    if (u32(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(int(block))) < 0x0FFFFFFF) {
        dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
        Fail(ERR_ALG_STATE, __LINE__, "TotallyErrorBitsAllowedInBlock not supported on QVM1");
        return ALG_RESULT_VERIFY_FAIL;
    }
    // With on-die ECC the devices keep their own ECC in the spare area.
    const u32 skip = QueryExpOnChipECCState(int(block)) ? m_SpareBytes : 0;
    u32 result = ALG_RESULT_OK;
    for (u32 p = 0; p < m_PagesPerBlock && result == ALG_RESULT_OK; ++p) {
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SAME;
        uchar* data[NUM_DUTS] = {};
        m_bb_mgr_p->PageDataGet(block, p, mode, data, info);
        const u8 need = CheckDutlife(mode, data) & ALL_DUTS;
        if (need == 0) continue;
        PageDutsEnter(need);
        const u32 cmpWords = words > skip ? words - skip : 0;
        if (PageReadSetup(block, dieBlocks, p) != 0)
            result = ALG_RESULT_FAILED;
        else if (mode == BadBlockMgr::DATA_MODE_SAME)
            result = PageVerifyGang(block, p, data[0], cmpWords);
        else if (mode == BadBlockMgr::DATA_MODE_PER_DUT)
            result = PageVerifySet(block, p, data, cmpWords);
        PageDutsLeave(need);
    }
    if (result == ALG_RESULT_OK && (m_DevParms_p->timing_flags & TF_RESET_DIE_AFTER_VERIFY) && ResetDie() != 0)
        result = ALG_RESULT_VERIFY_FAIL;
    return result;
}

// One page against one buffer on every socket, bit errors counted when an
// allowance is set. 0, or ALG_RESULT_VERIFY_FAIL when the host said stop.
u32 StdNand::PageVerifyGang(u32 block, u32 page, uchar* data, u32 words) {
    CompMaskSet(m_DataCompMask);
    const u32 allowed = m_ErrBitsAllowedPerPage2;
    u32 records[NUM_DUTS] = {};
    u16 mask;
    if (allowed) {
        mask = m_DataWidth == 16
                   ? m_nand_api_p->DataCompareBuff16(reinterpret_cast<const u16*>(data), words, allowed, records)
                   : m_nand_api_p->DataCompareBuff8(data, words, allowed, records);
        int counts[NUM_DUTS];
        for (u32 i = 0; i < NUM_DUTS; ++i) counts[i] = int(records[i] >> 24);
        ProcessVerifyBitFail(block, page, 0, counts);
    } else {
        mask = m_DataWidth == 16 ? m_nand_api_p->DataCompareBuff16(reinterpret_cast<const u16*>(data), words)
                                 : m_nand_api_p->DataCompareBuff8(data, words);
    }
    mask &= ALL_DUTS;
    if (mask == 0) return ALG_RESULT_OK;
    const bool goOn = MisCompare(VERIFY, u8(mask), DeviceAddrCompute(block, page), CompDataGet());
    if (allowed) {
        for (u32 i = 0; i < NUM_DUTS; ++i)
            if (mask & (1u << i))
                EvtLog("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page=#%d\n", int(i),
                       int(records[i] >> 24), int(records[i] & 0xFFFFFF), int(block), int(page));
    }
    return goOn ? ALG_RESULT_OK : ALG_RESULT_VERIFY_FAIL;
}

// One page against one buffer per socket: each word is compared on every
// socket with that socket's own expected word. The page's bit errors are
// counted per socket and judged once, at the end of the page.
u32 StdNand::PageVerifySet(u32 block, u32 page, uchar** data, u32 words) {
    NANDHardwareAPI& api = *m_nand_api_p;
    CompMaskSet(m_DataCompMask);
    const u32 allowed = m_ErrBitsAllowedPerPage2;
    const u16 busMask = m_DataWidth == 16 ? 0xFFFF : 0x00FF;
    int counts[NUM_DUTS] = {};
    u32 till[NUM_DUTS] = {};
    for (u32 j = 0; j < words; ++j) {
        u16 expected[NUM_DUTS];
        for (u32 i = 0; i < NUM_DUTS; ++i) {
            expected[i] = DutWord(data[i], j);
            hw::Write16(api.m_DutAddrReg_p[i], expected[i]);
        }
        const u16 mode = hw::Read16(api.m_NandModeReg_p);
        hw::Write16(api.m_NandModeReg_p, u16(mode | 0x08));
        const u16 differ = GangRead();
        hw::Write16(api.m_NandModeReg_p, mode);
        for (u32 i = 0; i < NUM_DUTS; ++i) hw::Write16(api.m_DutAddrReg_p[i], 0);
        if ((differ & ALL_DUTS) == 0) continue;
        for (u32 i = 0; i < NUM_DUTS; ++i) {
            if (!(differ & (1u << i)) || !data[i] || u32(counts[i]) > allowed) continue;
            const u16 got = hw::Read16(api.m_DutReadBackReg_p[i]);
            counts[i] += int(BitCount(u32(got ^ expected[i]) & busMask));
            if (u32(counts[i]) > allowed) till[i] = j;
        }
    }
    const u16 fail = ProcessVerifyBitFail(block, page, 0, counts);
    if (fail == 0) return ALG_RESULT_OK;
    if (allowed) {
        for (u32 i = 0; i < NUM_DUTS; ++i)
            if (fail & (1u << i))
                EvtLog("Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, page =#%d\n", int(i),
                       counts[i], int(till[i]), int(block), int(page));
    }
    return MisCompare(VERIFY, u8(fail & 0xFF), DeviceAddrCompute(block, page), 0) ? ALG_RESULT_OK
                                                                                : ALG_RESULT_VERIFY_FAIL;
}

// Judges a page's bit errors per socket against the page allowance and the
// block's budget, charging the budget once per page. counts given: the
// page's counts of the standard compares, the result starts empty. counts
// null: the state machine's bit-error status, the result starts at failMask.
u16 StdNand::ProcessVerifyBitFail(u32 block, u32 page, u16 failMask, int* counts) {
    const bool errRam = m_nand_api_p->HasErrorRecordRAM();
    const u32 mainBytes = m_MainBytes * m_DataWidth / 8;
    NANDHardwareAPI::SectorErrCounts perSector[NANDHardwareAPI::ERR_SECTORS_MAX] = {};
    u32 status = 0;
    u16 result;
    if (counts) {
        result = 0;
    } else {
        status = m_nand_api_p->GetBitErrStatus(perSector, u16(mainBytes));
        if (status == 0) return failMask;
        result = failMask;
    }
    const u32 allowed = m_ErrBitsAllowedPerPage2;
    for (u32 i = 0; i < NUM_DUTS; ++i) {
        u32 e;
        if (counts) {
            if (counts[i] <= 0) continue;
            e = u32(counts[i]);
        } else {
            if (!(failMask & (1u << i)) || (failMask & (1u << (i + 4)))) continue;
            e = errRam ? (status >> (8 * i)) & 0xFF : (status >> (4 * i)) & 0xF;
        }
        const int socket = int(NUM_DUTS - i);
        if (e <= allowed && e <= m_ErrBitsLeftInBlock[i]) {
            result &= u16(~(1u << i));
            dbgprintf("Verify blk %d page %d - pass Skt%d (%d bit-errors)\n", int(block), int(page), socket, int(e));
        } else {
            if (counts) result |= u16(1u << i);
            EvtLog("Verify blk %d page %d - fail Skt%d (%d bit-errors) - PageErrorBitsAllowed %d\n", int(block),
                   int(page), socket, int(e), int(m_ErrBitsAllowedPerPage));
        }
        if (m_ErrBitsLeftInBlock[i] >= e) {
            m_ErrBitsLeftInBlock[i] -= e;
        } else {
            EvtLog("Verify blk %d page %d - fail Skt%d (%d bit-errors, only %d bit-errors left allowed in this "
                   "block)\n",
                   int(block), int(page), socket, int(e), int(m_ErrBitsLeftInBlock[i]));
            m_ErrBitsLeftInBlock[i] = 0;
        }
    }
    // Per-sector counts exist only where the engine's error records filled them.
    const u32 sectorAllowed = m_nand_api_p->ErrBitsAllowedPerSectorGet();
    if (!counts && errRam && sectorAllowed > 0) {
        const u32 sectors = std::min<u32>(mainBytes / 512, NANDHardwareAPI::ERR_SECTORS_MAX);
        for (u32 i = 0; i < NUM_DUTS; ++i) {
            for (u32 s = 0; s < sectors; ++s) {
                if (perSector[s][i] <= sectorAllowed) continue;
                result |= u16(1u << i);
                EvtLog("Verify blk %d page %d sector %d - fail Skt%d (%d bit-errors)- ErrBitsAllowedPerSector %d\n",
                       int(block), int(page), int(s), int(NUM_DUTS - i), int(perSector[s][i]), int(sectorAllowed));
                break;
            }
        }
    }
    return result;
}

// ======================================================================
// Read
// ======================================================================

// Copies the window's pages from the read socket (single-socket port) into
// the buffers the scheme names. The host's block maps are not consulted.
u32 StdNand::Read(ImagePageInfo& info) {
    const u32 end = std::min(info.first_block + info.num_blocks, m_bb_mgr_p->NumBlocksReadGet());
    dbgprintf("StdNand::Read()  blk %d to %d (paging end block is %d)\n", int(info.first_block), int(end - 1),
              int(info.first_block + info.num_blocks - 1));
    m_bReadDone = true;
    SwitchToDie(0);
    WPSet(false);
    volatile u16* port = m_nand_api_p->m_SingleSktBase_p;
    const u32 step = m_DataWidth / 8;
    u32 result = ALG_RESULT_OK;
    for (u32 b = info.first_block; b < end && result == ALG_RESULT_OK; ++b) {
        if (StopRequested(result)) break;
        // A read socket the block has no place on reads nothing of it.
        BlockScope scope(*this, b);
        if (!scope.Enter()) continue;
        for (u32 d = 0; d < DieCount() && result == ALG_RESULT_OK; ++d) {
            if (!DieSelect(int(d), scope.dieIndex)) continue;
            for (u32 p = 0; p < m_PagesPerBlock && result == ALG_RESULT_OK; ++p) {
                const u32 words = m_bb_mgr_p->NumWordsReadPerPageGet(b, p);
                uchar* dst = nullptr;
                m_bb_mgr_p->PageDataGetRead(b, p, dst, info);
                if (!dst) continue;
                m_FlashProgAPI_p->ReadPhaseSet(1);
                const int r = PageReadSetup(b, scope.dieBlocks, p);
                m_FlashProgAPI_p->ReadPhaseSet(2);
                if (r != 0) {
                    result = ALG_RESULT_READ_FAIL;
                    break;
                }
                for (u32 w = 0; w < words; ++w, dst += step) {
                    const u16 v = hw::Read16(port);
                    if (step == 2)
                        std::memcpy(dst, &v, sizeof v);
                    else
                        *dst = u8(v);
                }
            }
        }
    }
    if (result == ALG_RESULT_OK && m_pOTPInfo) result = ReadOTP(info);
    m_FlashProgAPI_p->ReadPhaseSet(1);
    if (ResetDevice() != 0) result = ALG_RESULT_READ_FAIL;
    m_FlashProgAPI_p->ReadPhaseSet(2);
    if (result == ALG_RESULT_OK) m_bb_mgr_p->NewImageDataNotify();
    return result;
}

// ======================================================================
// State-machine passes (accelerated FPGA)
// ======================================================================
// The engine's page state machine moves a page between its page RAM and the
// devices while the CPU prepares the next one; two halves of the page RAM
// are used in turn. Its result of a page is collected before the next
// transfer starts and before any socket is suspended for the next page (the
// driver reads the result for the active DUTs only).

// Compares the first pages of each selected block (all of them at "Verify
// Level" 100) with an erased page kept in half 0 of the page RAM.
u32 StdNand::BlankCheck_SM() {
    dbgprintf("StdNand::BlankCheck_SM()\n");
    const u32 n = m_bb_mgr_p->NumBlocksProgGet();
    BlankScratch scratch(*this);
    const u32 pages = m_PagesPerBlock / m_VerifyPageStep;
    if (pages != m_PagesPerBlock)
        dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n", int(pages));
    if (ResetDevice() != 0) return ALG_RESULT_BLANK_FAIL;
    if (m_FlashProgAPI_p->SysEvtChk()) return ALG_RESULT_ABORTED;

    NANDHardwareAPI& api = *m_nand_api_p;
    const u32 words = m_MainBytes + m_SpareBytes;
    const u32 bytes = words * m_DataWidth / 8;
    auto prepare = [&] {
        GangRead();
        WPSet(false);
        api.SM_Clear();
        api.SM_SetSwitchMask(2, 1);
        CompMaskSet(m_DataCompMask);
    };
    prepare();
    {
        HostBuffer blank(m_FlashProgAPI_p, bytes + 10);
        if (!blank.Get()) Fail(ERR_ALG_SETUP, __LINE__, "No Enough Memory!");
        if (!blank.Get()) return ALG_RESULT_BLANK_FAIL;
        std::memset(blank.Get(), 0xFF, bytes + 10);
        api.CopyData2BRAM(blank.Get(), false, bytes);
    }
    prepare();

    u32 result = ALG_RESULT_OK;
    for (u32 b = 0; b < n && result == ALG_RESULT_OK; ++b) {
        if (!BlockSelected(BLK_MAP_PROGRAM, b)) continue;
        if (StopRequested(result)) break;
        BlockScope scope(*this, b);
        if (!scope.Enter(scratch.Need(b))) continue;
        for (u32 d = 0; d < DieCount() && result == ALG_RESULT_OK; ++d) {
            if (!DieSelect(int(d), scope.dieIndex)) continue;
            for (u32 p = 0; p < pages; ++p) {
                u32 addr[5];
                GenerateDevAddr(scope.dieBlocks, p, addr);
                api.SM_SetNandAddr(addr, false);
                const u8 duts = u8(ActiveDUTMaskGet() & ALL_DUTS);
                api.SM_DataCompareBuff8(words, false, true);
                const u8 m = SmFailDuts(api.SM_VerData_GetResult(), duts);
                if (m == 0) continue;
                dbgprintf("BlankCheck fail, blk %d, page %d\n", int(b), int(p));
                if (!MisCompare(BLANK_CHECK, m, DeviceAddrCompute(b, p), 0xFFFF)) {
                    result = ALG_RESULT_BLANK_FAIL;
                    break;
                }
            }
        }
    }
    api.SM_ResetSwitchMask();
    if (ResetDevice() != 0) result = ALG_RESULT_BLANK_FAIL;
    return result;
}

// As Program_Std, with the blocks written by ProgramBlock_SM. Each block
// remembers whether the interleaved verify compared all of it.
u32 StdNand::Program_SM(ImagePageInfo& info) {
    const u32 end = std::min(info.first_block + info.num_blocks, m_bb_mgr_p->NumBlocksProgGet());
    dbgprintf("StdNand::Program_SM() blk %d to %d (paging end block is %d)\n", int(info.first_block), int(end - 1),
              int(info.first_block + info.num_blocks - 1));
    if (info.first_block >= end) return ALG_RESULT_OK;
    NANDHardwareAPI& api = *m_nand_api_p;
    m_PendingProg = PendingProgram{};
    if (m_InterleavedDone.size() < end) m_InterleavedDone.resize(end, 0);
    u32 result = ALG_RESULT_OK;
    if (ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
    WPSet(false);
    if (result == ALG_RESULT_OK && m_FlashProgAPI_p->SysEvtChk()) result = ALG_RESULT_ABORTED;
    if (result == ALG_RESULT_OK) {
        GangRead();
        api.SM_Clear();
        api.SM_SetInterleavedVerify(m_bVerifyAfterProgram);
        CompMaskSet(m_DataCompMask);
    }
    for (u32 b = info.first_block; b < end && result == ALG_RESULT_OK; ++b) {
        if (StopRequested(result)) break;
        if (!BlockSelected(BLK_MAP_PROGRAM, b)) continue;
        BlockScope scope(*this, b);
        api.SM_ResetSwitchMask();
        SetChipECC(QueryExpOnChipECCState(int(b)));
        m_InterleavedDone[b] = 0;
        m_bBlockInterleaved = true;
        // The verify leaves out the sockets that sit the block out, as here.
        if (!scope.Enter()) {
            m_InterleavedDone[b] = 1;
            continue;
        }
        for (u32 d = 0; d < DieCount() && result == ALG_RESULT_OK; ++d)
            if (DieSelect(int(d), scope.dieIndex) && ProgramBlock_SM(info, b, scope.dieBlocks) != 0)
                result = ALG_RESULT_PROGRAM_FAIL;
        m_InterleavedDone[b] = u8(result == ALG_RESULT_OK && m_bBlockInterleaved);
    }
    api.SM_ResetSwitchMask();
    if (result == ALG_RESULT_OK) result = ProgStatusCheck();
    if (ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
    m_PendingProg = PendingProgram{};
    return result;
}

// As ProgramBlock_Std, with the state machine writing the pages of one
// buffer for all sockets from the page RAM; a page with one buffer per
// socket is written by the CPU and its status polled at once. The block's
// last transfer is collected before it returns; when the host said stop,
// the page already started is collected too and the engine cleared, so the
// devices are idle for whatever follows.
u32 StdNand::ProgramBlock_SM(ImagePageInfo& info, u32 block, u32* dieBlocks) {
    NANDHardwareAPI& api = *m_nand_api_p;
    CheckBlockFreePages(info, block);
    // The interleaved verify reads the whole page back, spare area included,
    // where on-die ECC puts the devices' own ECC: those blocks are left to
    // the verify, which skips the spare area.
    const bool compare = m_bVerifyAfterProgram && !QueryExpOnChipECCState(int(block));
    api.SM_SetInterleavedVerify(compare);
    if (compare)
        VerifyAllowanceSet(block);
    else
        m_bBlockInterleaved = false;
    api.SM_SetSwitchMask(2, 1);
    bool half = false;
    u32 r = ALG_RESULT_OK;
    for (u32 p = 0; p < m_PagesPerBlock && r == ALG_RESULT_OK; ++p) {
        if (SkipPageAsFree(block, p)) {
            m_bBlockInterleaved = false;  // the verify still compares it
            continue;
        }
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SAME;
        uchar* data[NUM_DUTS] = {};
        m_bb_mgr_p->PageDataGet(block, p, mode, data, info);
        const u8 need = CheckDutlife(mode, data) & ALL_DUTS;
        if (need == 0) continue;
        ImageMarkCheck(info, block, p, words, mode, data);

        u32 addr[5];
        GenerateDevAddr(dieBlocks, p, addr);
        api.SM_SetNandAddr(addr, half);
        const bool gang = mode == BadBlockMgr::DATA_MODE_SAME;
        if (gang) api.CopyData2BRAM(data[0], half, words * m_DataWidth / 8);
        r = GetProgResult(block, dieBlocks, p);
        PageDutsEnter(need);
        const u8 duts = u8(ActiveDUTMaskGet() & ALL_DUTS);
        if (gang) {
            api.SM_DataWriteBuff8(words, half);
            OwnMarkNote(block, OwnMarkDuts(info, block, p, words, mode, data));
            m_PendingProg = PendingProgram{
                .valid = true, .sm = true, .compared = compare, .block = block, .page = p, .duts = duts};
        } else {
            m_bBlockInterleaved = false;
            api.SM_ResetSwitchMask();
            if (BlkAddSet(CMD_PROGRAM, false, block, dieBlocks, p, m_DevParms_p->prog_busy_count, false) == 0) {
                PageProgramSet(data, words);
                CmdWrite(CMD_PROGRAM_CONFIRM);
                hw::Spin(10);
                OwnMarkNote(block, OwnMarkDuts(info, block, p, words, mode, data));
                m_PendingProg = PendingProgram{.valid = true, .block = block, .page = p, .duts = duts};
                const u32 s = PendingProgCollect();
                if (r == ALG_RESULT_OK) r = s;
            } else if (r == ALG_RESULT_OK) {
                r = ALG_RESULT_FAILED;  // a device hung and the host said stop
            }
            api.SM_SetSwitchMask(2, 1);
        }
        half = !half;
        PageDutsLeave(need);
    }
    if (r == ALG_RESULT_OK) {
        r = GetProgResult(block, dieBlocks, m_PagesPerBlock);
    } else {
        PendingProgCollect();  // its failures are reported; the result stays
        api.SM_Clear();
    }
    api.SM_ResetSwitchMask();
    return r;
}

// The result of the program transfer of the pending page and, when it
// compared the page too, of that compare.
u32 StdNand::SmProgCollect() {
    const PendingProgram pending = m_PendingProg;
    const u8 raw = m_nand_api_p->SM_ProgData_GetResult();
    if (raw != 0) {
        // The driver reset the engine, and with it the compare results of
        // the DUTs that passed: the verify has to compare this block.
        m_bBlockInterleaved = false;
        return ProgFailReport(SmFailDuts(raw, pending.duts));
    }
    m_PendingProg = PendingProgram{};
    return pending.compared ? SmVerifyCollect(pending.block, pending.page, pending.duts) : ALG_RESULT_OK;
}

// True when every block of the verify window that the host selected was
// programmed on these devices with every page compared by the interleaved
// verify.
bool StdNand::InterleavedCovers(const ImagePageInfo& info, u32 end) {
    if (m_PassFlags & 0x1) return false;  // nothing programmed since power-up
    for (u32 b = info.first_block; b < end; ++b)
        if (BlockSelected(BLK_MAP_PROGRAM, b) && !(b < m_InterleavedDone.size() && m_InterleavedDone[b]))
            return false;
    return true;
}

u32 StdNand::Verify_SM(ImagePageInfo& info) {
    const u32 pages = m_PagesPerBlock / m_VerifyPageStep;
    const u32 end = VerifyEndBlock(info);
    dbgprintf("StdNand::Verify_SM() blk %d to %d (paging end block is %d)\n", int(info.first_block), int(end - 1),
              int(info.first_block + info.num_blocks - 1));
    if (pages != m_PagesPerBlock)
        dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n", int(pages));
    if (info.first_block >= end) return ALG_RESULT_OK;
    const char* const verifyAfter = "Verify After Programming";
    const u32* op = m_FlashProgAPI_p->CurOperationGet();
    if (m_bVerifyAfterProgram && op && op[0] == HOST_OP_AUTO_PROGRAM) {
        if (InterleavedCovers(info, end)) {
            dbgprintf("%s - Skip separate Verify\n", verifyAfter);
            return ALG_RESULT_OK;
        }
        dbgprintf("%s - not every page was compared while programming\n", verifyAfter);
    }

    NANDHardwareAPI& api = *m_nand_api_p;
    u32 result = ALG_RESULT_OK;
    bool run = true;
    if (ResetDevice() != 0) {
        result = ALG_RESULT_VERIFY_FAIL;
        run = false;
    } else if (m_FlashProgAPI_p->SysEvtChk()) {
        result = ALG_RESULT_ABORTED;
        run = false;
    }
    if (run) {
        GangRead();
        WPSet(false);
        api.SM_Clear();
        api.SM_SetSwitchMask(2, 1);
        CompMaskSet(m_DataCompMask);
    }
    for (u32 b = info.first_block; run && b < end && result == ALG_RESULT_OK; ++b) {
        if (!BlockSelected(BLK_MAP_PROGRAM, b)) continue;
        if (StopRequested(result)) break;
        BlockScope scope(*this, b);
        api.SM_ResetSwitchMask();
        SetChipECC(QueryExpOnChipECCState(int(b)));
        api.SM_SetSwitchMask(2, 1);
        if (!scope.Enter()) continue;
        for (u32 d = 0; d < DieCount() && result == ALG_RESULT_OK; ++d)
            if (DieSelect(int(d), scope.dieIndex) && VerifyBlock_SM(info, b, scope.dieBlocks) != 0)
                result = ALG_RESULT_VERIFY_FAIL;
    }
    api.SM_ResetSwitchMask();
    if (ResetDevice() != 0) result = ALG_RESULT_VERIFY_FAIL;
    return result;
}

// The result of the compare transfer started for page of block on duts:
// judged against the bit-error allowances and reported with that page's
// address. 0, or ALG_RESULT_VERIFY_FAIL when the host said stop.
u32 StdNand::SmVerifyCollect(u32 block, u32 page, u8 duts) {
    const u16 m = m_nand_api_p->SM_VerData_GetResult();
    if (m == 0) return ALG_RESULT_OK;
    const u8 f = SmFailDuts(ProcessVerifyBitFail(block, page, m, nullptr), duts);
    if (f == 0) return ALG_RESULT_OK;
    dbgprintf("Verify fail, blk %d, page %d\n", int(block), int(page));
    return MisCompare(VERIFY, f, DeviceAddrCompute(block, page), CompDataGet()) ? ALG_RESULT_OK
                                                                              : ALG_RESULT_VERIFY_FAIL;
}

// Compares the first pages of one block (all of them at "Verify Level" 100)
// on the selected die. The compare of a page is collected while the next
// one is prepared; only a compare that was started is collected, so nothing
// is reported before the block's first page. After the host said stop no
// further compare is started.
u32 StdNand::VerifyBlock_SM(ImagePageInfo& info, u32 block, u32* dieBlocks) {
    NANDHardwareAPI& api = *m_nand_api_p;
    VerifyAllowanceSet(block);
    const u32 skip = QueryExpOnChipECCState(int(block)) ? m_SpareBytes : 0;
    const u32 pages = m_PagesPerBlock / m_VerifyPageStep;
    bool half = false;
    bool pending = false;
    u32 pendingPage = 0;
    u8 pendingDuts = 0;
    u32 result = ALG_RESULT_OK;
    for (u32 p = 0; p < pages && result == ALG_RESULT_OK; ++p) {
        const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(block, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SAME;
        uchar* data[NUM_DUTS] = {};
        m_bb_mgr_p->PageDataGet(block, p, mode, data, info);
        const u8 need = CheckDutlife(mode, data) & ALL_DUTS;
        if (need == 0) continue;
        const u32 cmpWords = words > skip ? words - skip : 0;

        u32 addr[5];
        GenerateDevAddr(dieBlocks, p, addr);
        api.SM_SetNandAddr(addr, half);
        if (mode == BadBlockMgr::DATA_MODE_SAME) api.CopyData2BRAM(data[0], half, words * m_DataWidth / 8);
        if (pending) {
            pending = false;
            result = SmVerifyCollect(block, pendingPage, pendingDuts);
            if (result != ALG_RESULT_OK) break;
        }
        PageDutsEnter(need);
        if (mode == BadBlockMgr::DATA_MODE_SAME) {
            api.SM_DataCompareBuff8(cmpWords, half, true);
            pending = true;
            pendingPage = p;
            pendingDuts = u8(ActiveDUTMaskGet() & ALL_DUTS);
        } else {
            api.SM_ResetSwitchMask();
            if (PageReadSetup(block, dieBlocks, p) != 0)
                result = ALG_RESULT_FAILED;
            else
                result = PageVerifySet(block, p, data, cmpWords);
            api.SM_SetSwitchMask(2, 1);
        }
        half = !half;
        PageDutsLeave(need);
    }
    if (result == ALG_RESULT_OK && pending) result = SmVerifyCollect(block, pendingPage, pendingDuts);
    return result;
}
