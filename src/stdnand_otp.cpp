// StdNand's OTP passes: program, read back, verify and blank-check the
// one-time-programmable pages of a device whose definition lists them
// (NAND_OTP_Info). Each entry names the image sector that holds its data and
// the logical block, page and column at which the device shows the OTP page
// once the list's entry commands have switched it into its OTP area; the die
// reset before each entry and die, and the caller's closing reset, leave the
// area again.
//
// What this file keeps true:
// - an entry's data is read from and written to the window's buffer only,
//   never beyond it;
// - data is read out of the device through the single-socket port (a gang
//   read answers mismatch masks, not data);
// - after the confirm command of a read or a program the devices are ready
//   before the next cycle: a reset must not abort a one-time program;
// - the row of each DUT is its whole row address (block x pages + page);
// - a failing DUT is reported once per entry and die, with the entry's page
//   address (block << 12 | page).
#include "stdnand.h"

#include "NANDAPI.h"
#include "dbg.h"
#include "hw.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr u8 CMD_READ = 0x00;
constexpr u8 CMD_PROGRAM = 0x80;
// NAND_OTP_Info::flags
constexpr u8 OTP_READ_CONFIRM = 0x01;
constexpr u8 OTP_PROG_CONFIRM = 0x02;
// Address-cycle styles above this one send no address phase.
constexpr u32 MAX_ALE_STYLE = 7;
constexpr u32 MAX_SECTOR_GROUPS = 0x0FFFFFFF;

}  // namespace

u32 StdNand::ReadOTP(ImagePageInfo& info) { return OTPPassRun(OtpPass::Read, &info); }
u32 StdNand::VerifyOTP(ImagePageInfo& info) { return OTPPassRun(OtpPass::Verify, &info); }
u32 StdNand::ProgramOTP(ImagePageInfo& info) { return OTPPassRun(OtpPass::Program, &info); }
u32 StdNand::BlankCheckOTP() { return OTPPassRun(OtpPass::BlankCheck, nullptr); }

bool StdNand::OTPSectorGeometry(u32 sector, u64& start, u64& length) {
    start = length = 0;
    if (m_DevSectors_p) {
        if (sector >= GetNumSectors()) return false;
        start = m_DevSectors_p[sector].first;
        length = u64(m_DevSectors_p[sector].last) - m_DevSectors_p[sector].first + 1;
        return true;
    }
    const DEVSECTORGROUPS* groups = m_DevSectorGroups_p;
    if (!groups) return false;
    u64 before = 0;  // sectors of the groups walked
    for (u32 k = 0; k < MAX_SECTOR_GROUPS; ++k) {
        const DEVSECTORGROUPS& g = groups[k];
        if (g.sector_count == 0 || g.sector_size == 0) return false;
        if (sector < before + g.sector_count) {
            start = g.start + (sector - before) * u64(g.sector_size);
            length = g.sector_size;
            return true;
        }
        before += g.sector_count;
    }
    return false;
}

u32 StdNand::OTPPassRun(OtpPass pass, ImagePageInfo* info) {
    const bool blank = pass == OtpPass::BlankCheck;
    const bool program = pass == OtpPass::Program;
    if (blank) dbgprintf("StdNand::BlankCheckOTP()\n");
    const NAND_OTP_Info* otp = m_pOTPInfo;
    if (!otp || otp->count <= 0) return ALG_RESULT_OK;

    FlashProgAPI* host = m_FlashProgAPI_p;
    NANDHardwareAPI& api = *m_nand_api_p;
    const u32 wordBytes = m_DataWidth / 8u;
    const u32 resetFail = program ? ALG_RESULT_PROGRAM_FAIL : ALG_RESULT_READ_FAIL;
    u32 result = ALG_RESULT_OK;
    s32 i = 0;
    for (; i < otp->count && result == ALG_RESULT_OK; ++i) {
        const NAND_OTP_Page& e = otp->pages[i];
        if (blank) {
            if (!host->BlockEnableGet(BLK_MAP_PROGRAM, e.sector) && !m_bForceOTPBlankCheck) continue;
        } else {
            const bool inWindow = e.sector >= info->first_block && e.sector - info->first_block < info->num_blocks;
            if (!inWindow || !host->BlockEnableGet(BLK_MAP_PROGRAM, e.sector)) continue;
        }
        switch (pass) {
        case OtpPass::Read: dbgprintf("StdNand::ReadOTP() sector #%d\n", int(i)); break;
        case OtpPass::Verify: dbgprintf("StdNand_MT29FOTP::VerifyOTP() sector #%d\n", int(i)); break;
        case OtpPass::Program: dbgprintf("StdNand::ProgramOTP() sector #%d\n", int(i)); break;
        case OtpPass::BlankCheck: break;
        }

        u64 start = 0, words = 0;
        OTPSectorGeometry(e.sector, start, words);
        uchar* data = nullptr;
        if (!blank) {
            // The sector's place in the window, which must hold all of it.
            u64 windowStart = 0, firstLength = 0;
            OTPSectorGeometry(info->first_block, windowStart, firstLength);
            const u64 offset = (start - windowStart) * m_DataWidth / 8;
            const std::uintptr_t beg = reinterpret_cast<std::uintptr_t>(info->beg_data_p);
            const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(info->end_data_p);
            const u64 windowBytes = info->beg_data_p && end >= beg ? u64(end - beg) + 1 : 0;
            if (start < windowStart || offset > windowBytes || words * wordBytes > windowBytes - offset) {
                Fail(ERR_RANGE, __LINE__, nullptr);
                return resetFail;
            }
            data = info->beg_data_p + offset;
        }

        u32 phys[NUM_DUTS] = {e.block, e.block, e.block, e.block};
        u32 dieBlocks[NUM_DUTS];
        int dieIndex[NUM_DUTS];
        BlockNumTranslate(e.block, phys, dieBlocks, dieIndex);
        const u32 address = DeviceAddrCompute(phys[0], e.page);
        for (u32 d = 0; d < DieCount() && result == ALG_RESULT_OK; ++d) {
            if (!DieSelect(int(d), dieIndex)) continue;
            WPSet(false);
            if (ResetDie() != 0) {
                result = resetFail;
                break;
            }
            if (pass == OtpPass::Read && i == 0) host->DelayNs(50000);

            // Into the OTP area, then the page's address phase.
            WPSet(false);
            for (u32 k = 0; k < otp->cmd_len && k < sizeof otp->cmd_seq; ++k) CmdWrite(otp->cmd_seq[k]);
            if (m_AleStyle <= MAX_ALE_STYLE) {
                u32 rows[NUM_DUTS];
                for (u32 k = 0; k < NUM_DUTS; ++k) rows[k] = dieBlocks[k] * m_PagesPerBlock + e.page;
                SendAddress(program ? CMD_PROGRAM : CMD_READ, e.column, rows, false);
            }
            if (program) {
                if (wordBytes == 2)
                    api.DataWriteBuff16(reinterpret_cast<const u16*>(data), u32(words));
                else
                    api.DataWriteBuff8(data, u32(words));
                if (otp->flags & OTP_PROG_CONFIRM) {
                    CmdWrite(otp->prog_confirm_cmd);
                    if (BusyWait(m_DevParms_p->prog_busy_count, PROGRAM, address, true) != 0)
                        result = ALG_RESULT_PROGRAM_FAIL;
                }
            } else if (otp->flags & OTP_READ_CONFIRM) {
                CmdWrite(otp->read_confirm_cmd);
                if (BusyWait(m_read_timeout, READ, address, true) != 0)
                    result = ALG_RESULT_READ_FAIL;
                else
                    CmdWrite(CMD_READ);  // from the status back to the page's data
            }
            WPSet(false);
            host->DelayUs(5);
            if (result != ALG_RESULT_OK || program) continue;

            if (pass == OtpPass::Read) {
                // Each die visited writes the same window bytes.
                volatile u16* port = api.m_SingleSktBase_p;
                uchar* dst = data;
                for (u64 w = 0; w < words; ++w, dst += wordBytes) {
                    const u16 v = hw::Read16(port);
                    if (wordBytes == 2)
                        std::memcpy(dst, &v, sizeof v);
                    else
                        *dst = u8(v);
                }
                continue;
            }
            const bool verify = pass == OtpPass::Verify;
            CompMaskSet(m_DataCompMask);
            if (!verify) CompDataSet(0xFFFF);
            u16 reported = 0;
            for (u64 w = 0; w < words; ++w) {
                u16 expected = 0xFFFF;
                if (verify) {
                    if (wordBytes == 2)
                        std::memcpy(&expected, data + 2 * w, sizeof expected);
                    else
                        expected = data[w];
                    CompDataSet(expected);
                }
                const u16 fresh = u16(GangRead() & ~reported & 0x0F);
                if (fresh == 0) continue;
                reported |= fresh;
                if (!MisCompare(verify ? VERIFY : BLANK_CHECK, u8(fresh), address, expected)) {
                    result = verify ? ALG_RESULT_VERIFY_FAIL : ALG_RESULT_BLANK_FAIL;
                    break;
                }
            }
        }
    }
    if (blank && i == otp->count) dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return result;
}
