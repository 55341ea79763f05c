// StdNand's mass-storage (Quillstream) path: program, verify or blank-check
// a window that the host delivers as a stream (source_kind 4). The QS FPGA's
// engine pulls the stream in 512-byte units into a ring of 0x4800 bytes and
// the page state machine programs or compares each page straight from the
// ring, while the engine already pulls the next one; the CPU only addresses
// the pages and collects each page's result while the next is prepared.
//
// The stream is counted in two levels, both in bytes from ring offset 0 of
// the engine's first buffer: the fill level (what the engine has been asked
// to load, starting with the 8 KB buffer the host's positioning primed) and
// the required level (what the pass needs up to the page at hand). Pages sit
// in the ring one after the other, so the ring offset of a page is the
// required level before it, modulo the ring.
//
// A page the scheme gives once for all sockets is written or compared from
// the ring; the scheme must hand back the window's own position for it (its
// data is the stream's, not the window's). A page it gives per socket is
// written or compared by the CPU from the scheme's buffers, made from the
// window's memory: for such schemes the host fills the window as for any
// other. The scheme must then make the whole page itself, which is checked
// by asking it again over a page of the algorithm's own.
//
// What this file keeps true:
// - every page of the window up to the pass's end takes its own bytes of
//   the stream, also in blocks the host deselected, so each block is
//   written with its own data;
// - a page's result is collected once, with that page's own address, before
//   the next transfer starts and before the pass ends;
// - a failure the host does not accept ends the pass with the operation's
//   failure result, on the first pass over a window as on any other;
// - host memory a pass takes is released before its own raises, and on
//   every other way out (a raise of the scheme's included);
// - the stream data of the pages left after the scheme's blocks goes only
//   into the window's buffer, each page to its own place.
#include "stdnand.h"

#include "NANDAPI.h"
#include "dbg.h"
#include "hw.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr u8 CMD_PROGRAM = 0x80;
constexpr u8 CMD_PROGRAM_CONFIRM = 0x10;

// The engine's ring: two 8 KB buffers, one of them primed with the stream's
// data at the stream position, then loads of whole units after it.
constexpr int QS_BUFFER_BYTES = 8192;
constexpr int QS_UNIT_BYTES = 512;
constexpr int QS_LOAD_PAGES = 16;

constexpr u8 ALL_DUTS = 0x0F;

// A page that begins or ends with more than 7 bytes of the one-page window's
// filler 0xDE was taken from the window, not made by the scheme.
constexpr uchar QS_FILLER = 0xDE;
bool QsPageFromFiller(const uchar* page, u32 n) {
    u32 head = 0, tail = 0;
    while (head < n && page[head] == QS_FILLER) ++head;
    while (tail < n && page[n - 1 - tail] == QS_FILLER) ++tail;
    return head > 7 || tail > 7;
}

struct QsOperation {
    AlgorithmTypes::DEV_OP_E op;
    u32 failResult;
    const char* name;  // 7 characters
};
constexpr QsOperation kQsOperations[] = {
    {AlgorithmTypes::PROGRAM, ALG_RESULT_PROGRAM_FAIL, "Program"},
    {AlgorithmTypes::VERIFY, ALG_RESULT_VERIFY_FAIL, "Verify "},
    {AlgorithmTypes::BLANK_CHECK, ALG_RESULT_VERIFY_FAIL, "Blank  "},
};

// Runs f when it goes out of scope, unless dismissed.
template <class F>
class OnExit {
public:
    explicit OnExit(F f) : m_f(f) {}
    ~OnExit() { m_f(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F m_f;
};

const char* const kPullAssert = "assert failed: nNumPages_MS > 0";
const char* const kTailPullAssert = "assert failed: nNumPages_MS>0";
const char* const kFillAssert = "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS";

}  // namespace

int StdNand::QS_Seek(u64 position, int& fill, int& required, int& units, u32& ringOffset) {
    NANDHardwareAPI& api = *m_nand_api_p;
    FlashProgAPI* host = m_FlashProgAPI_p;
    api.SD_MassStorageWaitDone();
    // The query answers the stream's state and position in two words.
    u64 stream[2] = {0, 0};
    host->MassStorageCtrl(MS_CMD_QUERY, stream, 0, 0);
    if (stream[0] != 1) Fail(ERR_ALG_STATE, __LINE__, nullptr);
    if (stream[1] != position) {
        dbgprintf("StdNand::PV_QS: runnning Seek\n");
        u64 state[2] = {1, 0};
        if (!host->MassStorageCtrl(MS_CMD_SEEK, state, position, 0)) Fail(ERR_MASS_STORAGE_SEEK, __LINE__, nullptr);
    }
    fill = QS_BUFFER_BYTES;
    required = 0;
    ringOffset = 0;
    units = 0;
    // The primed data sits in the buffer the engine names.
    if (api.QS_MassStorageGetCurrentBRAMBuffer() == 1) {
        fill += QS_BUFFER_BYTES;
        required += QS_BUFFER_BYTES;
        ringOffset += QS_BUFFER_BYTES;
    }
    api.SD_MassStorageWaitDone();
    api.QS_MassStorageSetAddrWrapMode(true);
    api.QS_MassStorageSetBRAMAddr(u32(fill));
    return 1;
}

void StdNand::QS_Pull(int& fill, int required, int& units, const char* assertText) {
    if (required <= fill) return;
    const int n = GetNum512bPages(required - fill);
    if (n <= 0) Fail(ERR_ASSERT, __LINE__, assertText);
    NANDHardwareAPI& api = *m_nand_api_p;
    api.SD_MassStorageWaitDone();
    api.SD_MassStorageLoad(n);
    fill += QS_UNIT_BYTES * n;
    units += n;
}

void StdNand::QS_StreamBlock(int& fill, int& required, int& units, u32& ringOffset, u32 block, ImagePageInfo* window,
                             const char* assertText) {
    NANDHardwareAPI& api = *m_nand_api_p;
    u64 imageOffset = 0;
    u64 windowBytes = 0;
    if (window) {
        imageOffset = u64(window->beg_image_offset_hi) << 32 | window->beg_image_offset;
        const std::uintptr_t beg = reinterpret_cast<std::uintptr_t>(window->beg_data_p);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(window->end_data_p);
        if (window->beg_data_p && end >= beg) windowBytes = u64(end - beg) + 1;
    }
    required += int(m_PageBytes);
    QS_Pull(fill, required, units, assertText);
    for (u32 p = 0; p < m_PagesPerBlock; ++p) {
        if (p + 1 < m_PagesPerBlock) {
            required += int(m_PageBytes);
            QS_Pull(fill, required, units, assertText);
        }
        if (window) {
            const u64 at = (u64(block) * m_PagesPerBlock + p) * m_PageBytes;
            if (at >= imageOffset && at - imageOffset <= windowBytes && windowBytes - (at - imageOffset) >= m_PageBytes)
                api.QS_CopyBRAMBuffer(window->beg_data_p + (at - imageOffset), m_PageBytes, ringOffset, true);
        }
        ringOffset += m_PageBytes;
    }
    if (fill != required) Fail(ERR_ASSERT, __LINE__, kFillAssert);
}

u32 StdNand::QS_Collect(QsPending& pending, DEV_OP_E op, u32 failResult, bool last) {
    if (!pending.valid) return ALG_RESULT_OK;
    pending.valid = false;
    u16 m = m_nand_api_p->SM_VerData_GetResult();
    if (m == 0) return ALG_RESULT_OK;
    if (op == VERIFY) m = ProcessVerifyBitFail(pending.block, pending.page, m, nullptr);
    const u8 duts = SmFailDuts(m, pending.duts);
    if (duts == 0) return ALG_RESULT_OK;
    dbgprintf(last ? "Final Prog/Verify fail @ blk %d, page %d\n" : "Prog/Verify fail @ blk %d, page %d\n",
              int(pending.block), int(pending.page));
    return m_FlashProgAPI_p->DutFailSet(op, duts, DeviceAddrCompute(pending.block, pending.page), 0) ? ALG_RESULT_OK
                                                                                                   : failResult;
}

u32 StdNand::PV_QS(ImagePageInfo& info, DEV_OP_E op) {
    const QsOperation* t = nullptr;
    for (const QsOperation& o : kQsOperations)
        if (o.op == op) t = &o;
    if (!t) {
        Fail(ERR_ASSERT, __LINE__, nullptr);
        return ALG_RESULT_FAILED;
    }
    NANDHardwareAPI& api = *m_nand_api_p;
    FlashProgAPI* host = m_FlashProgAPI_p;

    const u32 windowEnd = info.first_block + info.num_blocks;
    const u32 end = VerifyEndBlock(info);
    dbgprintf("StdNand::PV_QS runs blk %d to %d (paging end block is %d)\n", int(info.first_block), int(end - 1),
              int(windowEnd - 1));
    const u64 imageOffset = u64(info.beg_image_offset_hi) << 32 | info.beg_image_offset;
    const u64 position = info.ms_image_offset == ~u64(0) ? imageOffset : info.ms_image_offset;
    // The first pass over a window (its start is new) also streams the rest of the window.
    const bool calcCrc = position != m_QSLastImageOffset;
    int fill = 0, required = 0, units = 0;
    u32 ring = 0;
    QS_Seek(position, fill, required, units, ring);

    u32 result = ALG_RESULT_OK;
    if (ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
    WPSet(false);
    if (result == ALG_RESULT_OK && host->SysEvtChk()) result = ALG_RESULT_ABORTED;
    if (info.first_block < end) dbgprintf("StdNand::%s_QS() blk %d to %d\n", t->name, int(info.first_block), int(end - 1));
    api.SM_Clear();

    QsPending pending;
    bool half = false;
    bool first = true;
    u32 b = info.first_block;
    for (; b < end && result == ALG_RESULT_OK; ++b) {
        if (StopRequested(result)) break;
        if (!BlockSelected(BLK_MAP_PROGRAM, b)) {
            // Not written, but its stream data is taken all the same.
            QS_StreamBlock(fill, required, units, ring, b, nullptr, kPullAssert);
            continue;
        }
        u32 skip = 0;
        if (op == VERIFY) {
            VerifyAllowanceSet(b);
            if (QueryExpOnChipECCState(int(b))) skip = m_SpareBytes;
        }
        BlockScope scope(*this, b);
        u32* dieBlocks = scope.dieBlocks;
        SetChipECC(QueryExpOnChipECCState(int(b)));
        if (!scope.Enter()) {
            // Placed on no socket: its stream data is taken all the same.
            QS_StreamBlock(fill, required, units, ring, b, nullptr, kPullAssert);
            continue;
        }
        for (u32 d = 0; d < DieCount() && result == ALG_RESULT_OK; ++d) {
            if (!DieSelect(int(d), scope.dieIndex)) continue;
            GangRead();
            api.SM_SetSwitchMask(2, 0);
            CompMaskSet(m_DataCompMask);
            required += int(m_PageBytes);
            QS_Pull(fill, required, units, kPullAssert);
            u32 p = 0;
            for (; p < m_PagesPerBlock && result == ALG_RESULT_OK; ++p) {
                const u32 words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
                if (words != m_PageWords) Fail(ERR_ALG_SETUP, __LINE__, "QS des not support  partial page yet\n");
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SAME;
                uchar* data[NUM_DUTS] = {};
                m_bb_mgr_p->PageDataGet(b, p, mode, data, info);
                // Judged before the per-socket pages are copied out of the window.
                const u8 ownMarks = op == PROGRAM ? OwnMarkDuts(info, b, p, words, mode, data) : u8(0);
                if (mode == BadBlockMgr::DATA_MODE_SAME) {
                    // The ring holds the stream's page: the scheme must not change it.
                    const u64 at = (u64(b) * m_PagesPerBlock + p) * m_PageBytes - imageOffset;
                    if (reinterpret_cast<std::uintptr_t>(data[0]) !=
                        reinterpret_cast<std::uintptr_t>(info.beg_data_p) + std::uintptr_t(at)) {
                        dbgprintf("This special BBM might can't run with QS\n");
                        Fail(ERR_ALG_SETUP, __LINE__, "buf_p != data_pp[0]");
                    }
                } else if (mode == BadBlockMgr::DATA_MODE_PER_DUT) {
                    // Written as the scheme made them for the window, whatever it
                    // does with its buffers for the one-page window below.
                    m_QSPerDutPages.resize(NUM_DUTS * m_PageBytes);
                    for (u32 i = 0; i < NUM_DUTS; ++i) {
                        if (!data[i]) continue;
                        uchar* copy = m_QSPerDutPages.data() + i * m_PageBytes;
                        std::memcpy(copy, data[i], m_PageBytes);
                        data[i] = copy;
                    }
                    // The scheme must make the whole page on its own: asked for
                    // it over a page of its own, it must leave nothing of it.
                    ImagePageInfo one{};
                    OnExit release([&] {
                        if (one.beg_data_p) host->MemFree(one.beg_data_p);
                    });
                    CreatePseudoImagePageInfo(one, int(b), int(p));
                    BadBlockMgr::DATA_MODE_E otherMode = mode;
                    uchar* other[NUM_DUTS] = {};
                    m_bb_mgr_p->PageDataGet(b, p, otherMode, other, one);
                    // The pages it hands out for that window are judged, not the
                    // window: a scheme that makes a whole page in a buffer of its
                    // own (a generated table page) never touches the window and
                    // is compatible, while one that copies the image page and
                    // patches it brings the filler along.
                    for (const uchar* made : other)
                        if (made && QsPageFromFiller(made, m_PageBytes))
                            Fail(ERR_ALG_STATE, __LINE__, "QS not compatible with this BBM\n");
                    DestroyPseudoImagePageInfo(one);
                } else {
                    Fail(ERR_ALG_SETUP, __LINE__, nullptr);
                }
                u32 addr[5];
                GenerateDevAddr(dieBlocks, p, addr);
                api.SM_SetNandAddr(addr, half);
                result = QS_Collect(pending, op, t->failResult, false);
                if (result != ALG_RESULT_OK) break;

                api.SD_MassStorageWaitDone();
                const u8 active = u8(ActiveDUTMaskGet() & ALL_DUTS);
                if (mode == BadBlockMgr::DATA_MODE_SAME) {
                    api.QS_StartOp(op, words - skip, ring, first, calcCrc, half);
                    first = false;
                    pending = QsPending{true, b, p, active};
                } else {
                    // Per socket: the CPU writes or compares the page, and its result is taken at once.
                    api.SM_ResetSwitchMask();
                    if (op == PROGRAM) {
                        if (BlkAddSet(CMD_PROGRAM, false, b, dieBlocks, p, m_DevParms_p->prog_busy_count) != 0) {
                            result = t->failResult;
                        } else {
                            PageProgramSet(data, words);
                            CmdWrite(CMD_PROGRAM_CONFIRM);
                            hw::Spin(10);
                            OwnMarkNote(b, ownMarks);
                            ProgStatusCompareSet();
                            const u8 failed = u8(ProgStatusPoll() & active);
                            if (failed) {
                                dbgprintf("Prog/Verify fail @ blk %d, page %d\n", int(b), int(p));
                                if (!host->DutFailSet(op, failed, DeviceAddrCompute(b, p), 0)) result = t->failResult;
                            }
                        }
                    } else if (op == VERIFY) {
                        if (PageReadSetup(b, dieBlocks, p) != 0)
                            result = ALG_RESULT_FAILED;
                        else
                            result = PageVerifySet(b, p, data, words - skip);
                    }
                    api.SM_SetSwitchMask(2, 0);
                }
                ring += m_PageBytes;
                half = !half;
                if (p + 1 < m_PagesPerBlock) {
                    required += int(m_PageBytes);
                    QS_Pull(fill, required, units, kPullAssert);
                }
            }
            if (result == ALG_RESULT_OK) result = QS_Collect(pending, op, t->failResult, true);
            // A pass that ends inside a block leaves the stream there.
            if (p == m_PagesPerBlock && fill != required) Fail(ERR_ASSERT, __LINE__, kFillAssert);
            api.SM_ResetSwitchMask();
        }
    }

    // The first pass streams the window's blocks beyond the scheme's through the ring too.
    if (result == ALG_RESULT_OK && calcCrc && b < windowEnd) {
        dbgprintf("StdNand::%s_QS() blk %d to %d - Calc CRC\n", t->name, int(b), int(windowEnd - 1));
        for (; b < windowEnd; ++b) QS_StreamBlock(fill, required, units, ring, b, &info, kTailPullAssert);
    }

    api.SD_MassStorageWaitDone();
    api.QS_MassStorageSetAddrWrapMode(false);
    api.SD_MassStorageSetNumPages(QS_LOAD_PAGES);
    api.SM_ResetSwitchMask();
    m_QSLastImageOffset = position;
    if (units) {
        u64 state[2] = {1, 0};
        host->MassStorageCtrl(MS_CMD_ADVANCE, state, position + u64(QS_UNIT_BYTES) * u64(units), 0);
    }
    if (result == ALG_RESULT_OK) result = ProgStatusCheck();
    if (ResetDevice() != 0) result = ALG_RESULT_PROGRAM_FAIL;
    return result;
}

int StdNand::CreatePseudoImagePageInfo(ImagePageInfo& info, int block, int page) {
    info = ImagePageInfo{};
    info.beg_data_p = static_cast<uchar*>(m_FlashProgAPI_p->MemAlloc(m_PageBytes));
    if (!info.beg_data_p) Fail(ERR_ASSERT, __LINE__, "assert failed: impi.beg_data_p != NULL");
    std::memset(info.beg_data_p, QS_FILLER, m_PageBytes);
    const u64 o = u64(m_PageBytes) * (u64(block) * m_PagesPerBlock + u64(page));
    dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", block, page, unsigned(u32(o)));
    info.end_data_p = info.beg_data_p + m_PageBytes - 1;
    info.beg_image_offset = u32(o);
    info.beg_image_offset_hi = u32(o >> 32);
    info.first_block = u32(block);
    info.num_blocks = 1;
    info.host_flag20 = 0;
    info.host_flag21 = 1;
    info.host_flag22 = 1;
    info.host_flag24 = 1;
    info.host_flag26 = 0;
    info.source_kind = 1;
    info.ms_image_offset = o;
    return 1;
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& info) {
    // The scheme's pages for the window were judged before (PV_QS).
    if (!info.beg_data_p) return;
    m_FlashProgAPI_p->MemFree(info.beg_data_p);
    info.beg_data_p = nullptr;
    info.end_data_p = nullptr;
}
