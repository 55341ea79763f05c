// The bad block manager base class: construction, the default operations,
// the per-socket bad block lists with their checks and report, linear image
// paging, the skip translation, byte-order and table copies, the user data
// size check, required special features, and the scheme registry.
//
// Every raise of this file names the file "BadBlockMgr" and passes the line
// the host shows for it. Messages are always built into a buffer of their
// own, never formatted into themselves.

#include "BadBlockMgr.h"

#include "LM_Phapi.h"
#include "dbg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

// Passed as the file argument of the raises below, except in helpers such as SpecialBBMarkAlloc
// and SFValueGetPrivate, which take the file and line of their caller.
const char* const kFile = "BadBlockMgr";

// Lines the host shows for the raises of this file.
enum : u16 {
    LINE_PLACEMENT = 120,
    LINE_LIST_NULL_ENTRY = 180,
    LINE_MISSING_FEATURE = 395,
    LINE_UNSUPPORTED_ID = 404,
    LINE_QUERY_NAME = 409,
    LINE_NO_FACTORY = 417,
    LINE_NEEDED_GOOD_AREA = 545,
    LINE_LIST_ALLOC = 547,
    LINE_IMAGE_SIZE_TEXT = 612,
    LINE_IMAGE_SIZE = 617,
    LINE_WHOLE_SIZE = 627,
    LINE_DIE_DATA_SIZE = 637,
    LINE_DIE_AREA_SIZE = 647,
    LINE_NOTIFY_NOT_INIT = 684,
    LINE_POST_BUFFER = 742,
    LINE_PAGE_RANGE = 993,
    LINE_PAGE_WINDOW = 1003,
    LINE_SWAP_NULL = 1055,
    LINE_SWAP_16 = 1076,
    LINE_SWAP_32 = 1089,
    LINE_SWAP_WIDTH = 1104,
    LINE_SKIP_RANGE = 1164,
    LINE_FLEXMEMCPY = 1217,
    LINE_REPORT_NOT_INIT = 1243,
    LINE_REPORT_ORDER = 1245,
    LINE_TABLE_NULL_OUT = 1304,
    LINE_TABLE_DUT = 1305,
    LINE_TABLE_NOT_INIT = 1306,
};

// Event-log pieces of MgrLogMsg.
constexpr std::size_t kLogPiece = 85;

// Formats into a buffer of its own.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first, with no buffer, only measures the text, and the second writes
// it. The first pass uses up ap, so the second needs the copy in ap2. The string is sized one
// larger for the terminator and then cut back, so its length equals the text. Empty or failed
// formatting returns an empty string.
std::string Format(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    va_list ap2;
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, format, ap);
    va_end(ap);
    std::string out;
    if (n > 0) {
        out.resize(std::size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, ap2);
        out.resize(std::size_t(n));
    }
    va_end(ap2);
    return out;
}

// The registry: a function-local static of trivial type is zero-initialised
// before any scheme file's dynamic initialisation, whatever their order.
struct Registry {
    // The first count entries are in use. AddBBScheme keeps them in ascending id order; the
    // lookups rely only on count.
    BadBlockMgr::BB_QUERY_FUNC entries[BadBlockMgr::BB_MAX_SCHEMES];
    int count;
};

Registry& registry() {
    static Registry r{};
    return r;
}

// Asks one registry entry for its id. A null entry or one that declines the query gives false and
// leaves *id untouched, so callers must test the result before using the id.
bool QueryId(BadBlockMgr::BB_QUERY_FUNC q, u32* id) {
    if (!q) return false;
    BadBlockMgr::BB_QUERY_OUT out;
    out.id = 0;
    if (!q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &out)) return false;
    *id = out.id;
    return true;
}

// Indexed by the value of the spare area feature, 0 to 5. Initialize checks the range before it
// indexes, so a new word must be added at the position of its value.
const char* const kSpareAreaWords[] = {"unused", "enabled", "ecc", "ecc linux", "update ecc field", "ecc imx31"};

}  // namespace

// ---------------------------------------------------------------------------
// Construction

BadBlockMgr::BadBlockMgr(u32 devBlocks, u32 imgBlocks, u32 pagesPerBlock, u32 blkBadMax, u32 pageWords, u32 spareWords,
                         FlashProgAPI* flashapi, uchar widthBits, u32 dieAvailStart, u32 dieDataStart, u32 dieAvailEnd,
                         u32 dieDataEnd, u32 wholeMaxSize, u32 bbMarkOffset)
    : m_dev_blocks(devBlocks),
      m_img_blocks(imgBlocks),
      m_die_avail_start(dieAvailStart),
      m_die_data_start(dieDataStart),
      m_whole_max_size(wholeMaxSize),
      m_die_avail_end(dieAvailEnd),
      m_die_data_end(dieDataEnd),
      m_pages_per_block(pagesPerBlock),
      m_page_size(pageWords),
      m_main_words(pageWords),
      m_spare_size(spareWords),
      m_page_words(pageWords + spareWords),
      m_mainarea_sz_bytes(pageWords * widthBits / 8),
      m_spare_sz_bytes(spareWords * widthBits / 8),
      m_raw_page_bytes((widthBits / 8) * (pageWords + spareWords)),
      m_page_sz_bytes((widthBits / 8) * (pageWords + spareWords)),
      m_dev_word_size(widthBits >> 3),
      m_dev_width_bits(widthBits),
      m_prog_spare_area(0),
      m_blk_bad_max(blkBadMax),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_initialized(0),
      m_flashapi_p(flashapi),
      m_bad_blk_list_p{},
      m_bad_blk_table_p(nullptr),
      m_bad_blk_listed{},
      m_bad_blk_found{},
      m_bb_mark_offset(bbMarkOffset),
      m_report_count(0),
      m_bad_blk_capacity(0) {}

BadBlockMgr::~BadBlockMgr() {
    dbgprintf("BadBlockMgr: dtor\n");
    // Lists that were never allocated are still null from the constructor, and delete[] on null
    // does nothing, so an object that was never initialised can be destroyed too.
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        delete[] m_bad_blk_list_p[i];
        m_bad_blk_list_p[i] = nullptr;
    }
    delete[] m_bad_blk_table_p;
    m_bad_blk_table_p = nullptr;
    // LM_Phapi must not keep a scheme that no longer exists.
    if (LM_Phapi::m_BBMgr_p == this) LM_Phapi::m_BBMgr_p = nullptr;
}

void* BadBlockMgr::operator new(std::size_t size, ALIGNED_BUF_E) {
    void* p = LM_Phapi::AlignedBufGet(u32(size));
    // Without a host the stack reports on the debug console and gives null;
    // the object must not be built at null.
    if (!p) ExcErrorMsg(ERR_ALIGNED_BUF, LINE_PLACEMENT, kFile, "unable to place the scheme object");
    return p;
}

// The language calls this form when a constructor throws after the matching placement new, so the
// aligned buffer is given back even though no object came to exist.
void BadBlockMgr::operator delete(void* p, ALIGNED_BUF_E) { LM_Phapi::AlignedBufFree(p); }

// A plain delete must return the memory to the aligned buffer it was taken from; the global heap
// does not own it.
void BadBlockMgr::operator delete(void* p) { LM_Phapi::AlignedBufFree(p); }

// Runs the destructor by hand and then frees the storage, for objects placed with the
// ALIGNED_BUF_E form of new. The pointer is dead afterwards, so the caller must not also delete
// it.
void BadBlockMgr::DeleteObj() {
    this->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(this);
}

// With a host interface the error goes to its ExceptionThrow. ExcErrorMsg is reached when there is
// no interface, or when ExceptionThrow returns. The callers carry on as if this never returns:
// they place no return after it.
void BadBlockMgr::Raise(u32 code, u16 line, const char* file, const char* msg) {
    if (m_flashapi_p) m_flashapi_p->ExceptionThrow(code, line, file, msg);
    ExcErrorMsg(code, line, file, msg);
}

// ---------------------------------------------------------------------------
// Initialisation and the per-socket lists

void BadBlockMgr::Initialize() {
    // Size 0 means an empty area: BadBlocksReadNotify tests start <= block < start + size, which
    // no block then meets.
    u32 start = 0;
    u32 size = 0;
    m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &start);
    m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &size);
    m_needed_good_blk_start = start;
    m_needed_good_blk_size = size;
    // In 64 bits: an area that wraps past 2^32 is past the device too.
    if (u64(start) + size > m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_NEEDED_GOOD_AREA, kFile, "NeededGoodBlock area exceeds device size.");

    // Makes NumWordsProgPerPageGet add the spare words to the main words, for example 2048 + 64 =
    // 2112 words a page.
    m_prog_spare_area = 1;

    u32 spare = 0;
    // The value only picks the wording of a log line here; m_prog_spare_area stays 1 whichever
    // option is set. Values of 6 and above get the fallback text instead of an index past the
    // table.
    if (m_flashapi_p->SFValueGet(m_spec_func_spare_area_type, &spare)) {
        const char* word = spare < std::size(kSpareAreaWords) ? kSpareAreaWords[spare] : "unkonw option";
        std::string line = std::string("Spare Area settings = ") + word;
        m_flashapi_p->EvtLogPost(line.c_str());
        dbgprintf(
            "Please note spare area will normally programmed even set as DISABLED unless BBM has other "
            "handling\n");
    }
    dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    // The lists are taken once and reused by later calls; they grow only when
    // a scheme has raised m_blk_bad_max since.
    const u64 need = u64(m_blk_bad_max) + 1;
    // The sum is made in 64 bits, so a maximum of 0xFFFFFFFF gives 4294967296 and is refused here
    // instead of wrapping to 0 entries. The one entry beyond the maximum is where ReportBadBlock
    // records that a socket has too many bad blocks.
    if (need > 0x01000000u) Raise(ERR_ALG_SETUP, LINE_LIST_ALLOC, kFile, "Bad block maximum too large");
    if (!m_bad_blk_table_p || need > m_bad_blk_capacity) {
        // Every pointer is nulled and the capacity set to 0 before anything new is taken. If an
        // allocation below raises, the destructor then frees nothing twice, and a later Initialize
        // finds the table null and starts again.
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            delete[] m_bad_blk_list_p[i];
            m_bad_blk_list_p[i] = nullptr;
        }
        delete[] m_bad_blk_table_p;
        m_bad_blk_table_p = nullptr;
        m_bad_blk_capacity = 0;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            m_bad_blk_list_p[i] = new (std::nothrow) BB_LIST_ENTRY[need];
            if (!m_bad_blk_list_p[i])
                Raise(ERR_ALG_SETUP, LINE_LIST_ALLOC, kFile, "No enough memory for bad block list");
        }
        // The table is allocated last, so a non-null table also means that all the per-socket
        // lists exist. The test that guards this block depends on that order.
        m_bad_blk_table_p = new (std::nothrow) u32[need];
        if (!m_bad_blk_table_p) Raise(ERR_ALG_SETUP, LINE_LIST_ALLOC, kFile, "No enough memory for bad block table");
        m_bad_blk_capacity = u32(need);
    }
    // Runs on every call, also when the buffers are reused. It clears the full capacity, which can
    // be larger than the present maximum needs.
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        std::memset(m_bad_blk_list_p[i], 0, sizeof(BB_LIST_ENTRY) * m_bad_blk_capacity);
        m_bad_blk_listed[i] = 0;
        m_bad_blk_found[i] = 0;
    }
    std::memset(m_bad_blk_table_p, 0, sizeof(u32) * m_bad_blk_capacity);

    m_report_count = 0;
    // Set only after the allocations, so a first call that leaves by a raise still counts as
    // uninitialised, and ReportBadBlock and NewDevicesNotify refuse to run.
    m_initialized = 1;

    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
    LM_Phapi::RegisterAPI(this);
}

// Adds one bad block to the list of each socket in the mask. Blocks must arrive in ascending order
// per socket. Listing stops at one more than the maximum, while the found count goes on. With a
// maximum of 2, reporting blocks 5, 9, 12 and 20 leaves 3 listed and 4 found; BadBlocksReadNotify
// reads 3 > 2 as too many.
int BadBlockMgr::ReportBadBlock(u16 dutMask, u32 block) {
    if (!m_initialized) Raise(ERR_ASSERT, LINE_REPORT_NOT_INIT, kFile, "not intialized");
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (!(dutMask & (1u << i))) continue;
        u32& listed = m_bad_blk_listed[i];
        // The first test allows the one overflow entry beyond the maximum; the second keeps the
        // write inside the allocation even if a scheme raised m_blk_bad_max after Initialize.
        if (listed <= m_blk_bad_max && listed < m_bad_blk_capacity) {
            // The comparison includes equality, so reporting the same block twice for a socket
            // raises as well. The first block of a list has nothing to be compared with.
            if (listed > 0 && m_bad_blk_list_p[i][listed - 1].block >= block)
                Raise(ERR_ASSERT, LINE_REPORT_ORDER, kFile, "assert failed: block > last listed block");
            m_bad_blk_list_p[i][listed].block = block;
            m_bad_blk_list_p[i][listed].value = 0;
            ++listed;
        }
        // Counted outside the capacity test, so PostBadBlockInfo can show that more blocks were
        // found than listed.
        ++m_bad_blk_found[i];
    }
    return 0;
}

// Empties the lists and counts for a new set of devices but keeps the buffers. It has to run
// before the new devices are reported: otherwise their first, lower block numbers would break the
// ascending order against the old entries.
void BadBlockMgr::NewDevicesNotify() {
    if (!m_initialized) Raise(ERR_ASSERT, LINE_NOTIFY_NOT_INIT, kFile, "not intialized");
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (m_bad_blk_list_p[i]) std::memset(m_bad_blk_list_p[i], 0, sizeof(BB_LIST_ENTRY) * m_bad_blk_capacity);
        m_bad_blk_listed[i] = 0;
        m_bad_blk_found[i] = 0;
    }
}

// Posts the reason and then fails this one socket, given as a single bit of the mask. The result
// is that of DutFailSet; BadBlocksReadNotify turns a false into its own true.
bool BadBlockMgr::SocketFail(u32 dut, const char* line) {
    m_flashapi_p->EvtLogPost(line);
    return m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << dut), 0, 1);
}

void BadBlockMgr::DropUnplacedSockets(const u32 phys[BB_NUM_DUTS], DATA_MODE_E& mode,
                                      uchar* data[BB_NUM_DUTS]) const {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        // A number at or past the device size means the skip found no place for the block;
        // SkipFrom saturates to 0xFFFFFFFF for the extreme case. Such a socket gets a null
        // pointer, and the mode becomes per-DUT because the sockets no longer share one source. If
        // all sockets are placed, mode and pointers stay as they were.
        if (phys[s] < m_dev_blocks) continue;
        mode = DATA_MODE_PER_DUT;
        data[s] = nullptr;
    }
}

// Judges the lists once all bad blocks are reported. Each socket gets at most one message, for the
// first reason that applies: too many blocks, block 0 bad, or a bad block in the required good
// area. Returns true if SocketFail returned false for at least one socket.
bool BadBlockMgr::BadBlocksReadNotify() {
    bool result = false;
    // Held in 64 bits so that start + size cannot wrap. The end is exclusive: start 10 and size 5
    // cover blocks 10 to 14.
    const u64 areaStart = m_needed_good_blk_start;
    const u64 areaEnd = areaStart + m_needed_good_blk_size;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        const u32 socket = SocketNumChange(i + 1);
        std::string msg;
        // Only the overflow entry can bring the count above the maximum.
        if (m_bad_blk_listed[i] > m_blk_bad_max) {
            msg = Format("To many bad blocks on Skt%u, need:%u blocks", socket, m_bad_blk_listed[i] + 1);
            // Drops the overflow entry, so later tables and reports hold at most the maximum. With
            // a maximum of 40 and 41 listed, the message says 42 and the count returns to 40;
            // m_bad_blk_found keeps the full number.
            m_bad_blk_listed[i] = m_blk_bad_max;
        } else if (m_bad_blk_listed[i] == 0) {
            continue;
        } else {
            for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
                const u32 b = m_bad_blk_list_p[i][k].block;
                // The list is ascending, so block 0 can only be its first entry and this reason
                // wins over the area test below.
                if (b == 0) {
                    msg = Format("Block 0 is bad on Skt%u", socket);
                    break;
                }
                if (b >= areaStart && b < areaEnd) {
                    msg = Format("Bad block in Required good block area on Skt%u", socket);
                    break;
                }
            }
            if (msg.empty()) continue;
        }
        if (!SocketFail(i, msg.c_str())) result = true;
    }
    return result;
}

// Posts one line per socket with the found count and the listed blocks. An inactive socket is
// shown as disabled instead of with a count.
void BadBlockMgr::PostBadBlockInfo() {
    ++m_report_count;
    u32 most = 0;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) most = std::max(most, m_bad_blk_listed[i]);
    // Allows 8 characters per block of the longest list and 60 for the heading. An entry such as "
    // 1234," takes 6, and the longest usual heading, with the "only listed" note, is a little over
    // 40.
    const u64 bufLen = u64(most) * 8 + 60;
    const u16 active = ActiveDUTMaskGet();
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        std::string text = Format("Skt%u bad blocks= ", SocketNumChange(i + 1));
        if (active & (1u << i)) {
            text += Format("<%2u>", m_bad_blk_found[i]);
            if (m_bad_blk_found[i] > m_bad_blk_listed[i])
                text += Format(" found(only %2u listed)", m_bad_blk_listed[i]);
        } else {
            text += "<disabled> ";
        }
        for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
            if (text.size() + 6 >= bufLen)
                ExcErrorMsg(ERR_ASSERT, LINE_POST_BUFFER, kFile, "assert failed: strlen(msg)+6 < buf_len");
            text += Format(" %u,", m_bad_blk_list_p[i][k].block);
        }
        // The choice depends on the longest list of all sockets, not on this line. Three blocks
        // give 3 * 8 + 60 = 84 and one direct post; four give 92, so every socket's line then goes
        // through the splitter.
        if (bufLen > kLogPiece)
            MgrLogMsg(text.c_str(), int(bufLen));
        else
            m_flashapi_p->EvtLogPost(text.c_str());
    }
}

// Posts a long text as several log entries of at most 85 characters, cut after a comma where
// possible so that a block number is not torn apart. A null text is ignored; an empty one, or a
// length of 0 or less, is posted unsplit.
void BadBlockMgr::MgrLogMsg(const char* msg, int bufLen) {
    if (!msg) return;
    if (bufLen <= 0 || msg[0] == 0) {
        m_flashapi_p->EvtLogPost(msg);
        return;
    }
    // The length bounds the search for the terminator, so no byte beyond bufLen is read.
    const std::string text(msg, strnlen(msg, std::size_t(bufLen)));
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (n - i <= kLogPiece) {
            m_flashapi_p->EvtLogPost(text.substr(i).c_str());
            return;
        }
        // The piece ends after the last comma in (i, i + 84]; with none it is
        // cut at 85 characters.
        std::size_t end = i + kLogPiece - 1;
        // More than 85 characters remain here, so i + 84 is a valid index. The search runs
        // backwards to get the longest piece. For 100 characters with commas at 40, 80 and 95, the
        // first piece is 0 to 80 and the remaining 19 characters go out whole.
        for (std::size_t j = i + kLogPiece - 1; j > i; --j) {
            if (text[j] == ',') {
                end = j;
                break;
            }
        }
        m_flashapi_p->EvtLogPost(text.substr(i, end - i + 1).c_str());
        // The comma stays with the piece it ends. Since end is greater than i, each round moves
        // forward and the loop finishes.
        i = end + 1;
    }
}

// Copies the block numbers of one socket into a table shared by all sockets. The next call for any
// socket overwrites it, and the object keeps ownership, so callers must copy what they want to
// keep and must not free it.
u32 BadBlockMgr::GetBadBlockTable(u32 dut, u32** out) {
    if (!out) ExcErrorMsg(ERR_ASSERT, LINE_TABLE_NULL_OUT, kFile, "assert failed: pBBTable != NULL");
    if (dut >= BB_NUM_DUTS) ExcErrorMsg(ERR_ASSERT, LINE_TABLE_DUT, kFile, "assert failed: nDUT < MAX_SOCKET_NUM");
    if (!m_bad_blk_table_p)
        ExcErrorMsg(ERR_ASSERT, LINE_TABLE_NOT_INIT, kFile, "assert failed: m_bad_blk_table_p != NULL");
    // Entries after the list are 0, which is also a valid block number, so the returned count, not
    // a zero entry, marks the end.
    std::memset(m_bad_blk_table_p, 0, sizeof(u32) * m_bad_blk_capacity);
    for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k) m_bad_blk_table_p[k] = m_bad_blk_list_p[dut][k].block;
    *out = m_bad_blk_table_p;
    return m_bad_blk_listed[dut];
}

// ---------------------------------------------------------------------------
// Paging

u32 BadBlockMgr::NumWordsProgPerPageGet(u32, u32) { return m_page_size + (m_prog_spare_area ? m_spare_size : 0); }

// Delegates to the program size so that a page is read with the same length as it was programmed.
u32 BadBlockMgr::NumWordsReadPerPageGet(u32 block, u32 page) { return NumWordsProgPerPageGet(block, page); }

// Finds a page by its linear place in the image, with no bad block skipping. With 64 pages per
// block and 2112 bytes per page, block 2 page 3 is page 131 at offset 276672. The image window in
// info must already cover that page.
void BadBlockMgr::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) {
    mode = DATA_MODE_SAME;
    const u64 pageIndex = u64(block) * m_pages_per_block + page;
    const u64 offset = pageIndex * m_page_sz_bytes;
    const u64 imageBytes = u64(m_img_blocks) * m_pages_per_block * m_page_sz_bytes;
    // A page number past the block would silently address the next block, so it is refused even
    // when the offset lies in the image. The block clause raises only if the block is above both
    // the program and the read count.
    if (offset >= imageBytes || page >= m_pages_per_block || (block > NumBlocksProgGet() && block > NumBlocksReadGet()))
        Raise(ERR_RANGE, LINE_PAGE_RANGE, kFile, nullptr);

    // The whole page must lie in the window [beg_data_p, end_data_p].
    const std::uintptr_t beg = reinterpret_cast<std::uintptr_t>(info.beg_data_p);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(info.end_data_p);
    // The offset test must come before the subtraction below, which is unsigned and would wrap for
    // a page in front of the window.
    if (!info.beg_data_p || end < beg || offset < info.beg_image_offset)
        Raise(ERR_RANGE, LINE_PAGE_WINDOW, kFile, nullptr);
    const u64 rel = offset - info.beg_image_offset;
    // The end pointer is inclusive, hence the + 1. A window of 4224 bytes accepts a 2112-byte page
    // at 0 or 2112, but not at 2113.
    if (rel + m_page_sz_bytes > u64(end - beg) + 1) Raise(ERR_RANGE, LINE_PAGE_WINDOW, kFile, nullptr);

    uchar* p = info.beg_data_p + rel;
    // One pointer for every socket, as DATA_MODE_SAME promises.
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) data[i] = p;
}

// The qualified call takes this class's own PageDataGet even when a scheme overrides it, so the
// destination is the linear image position. That version fills all sockets alike, so data[0]
// stands for them all.
void BadBlockMgr::PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) {
    DATA_MODE_E mode;
    uchar* data[BB_NUM_DUTS] = {};
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    dst = data[0];
}

// ---------------------------------------------------------------------------
// Skip translation

u32 BadBlockMgr::ListedInRange(u32 dut, u64 from, u64 to) const {
    u32 n = 0;
    for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k) {
        const u32 b = m_bad_blk_list_p[dut][k].block;
        // Both ends are inclusive; a range whose start lies above its end counts nothing.
        if (b >= from && b <= to) ++n;
    }
    return n;
}

// Translates for all sockets without a range check; BlockNumTranslate_Skip adds the check for
// active sockets.
void BadBlockMgr::SkipWalk(u32 logical, u32* phys, u32 start) {
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) phys[i] = SkipFrom(i, logical, start);
}

// Finds the physical block of a logical one by moving it up by the bad blocks passed on the way.
// With 2, 3 and 6 bad, logical 4 and start 0: two lie in 0 to 4, giving 6; one lies in 5 to 6,
// giving 7; none lies in 7, so the result is 7. Bad blocks below start do not shift anything.
u32 BadBlockMgr::SkipFrom(u32 dut, u32 logical, u32 start) const {
    u64 cur = logical;
    u64 from = start;
    for (;;) {
        const u32 n = ListedInRange(dut, from, cur);
        // The next round looks only at the blocks newly passed, so no bad block is counted twice.
        // As the list is finite, some round counts 0 and ends the loop.
        from = cur + 1;
        cur += n;
        if (n == 0) break;
    }
    // The sum is kept in 64 bits and saturated, so an overflow shows as a block beyond the device
    // and not as a small, valid-looking number.
    return cur > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(cur);
}

void BadBlockMgr::BlockNumTranslate_Skip(u32 logical, u32* phys, u32 start) {
    SkipWalk(logical, phys, start);
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        // Only active sockets raise. An inactive one keeps its out-of-range number in phys, so
        // callers must not use that entry unchecked.
        if (phys[i] >= m_dev_blocks && (ActiveDUTMaskGet() & (1u << i)))
            Raise(ERR_RANGE, LINE_SKIP_RANGE, kFile, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Byte-order and table copies

void BadBlockMgr::BBMgr_SwapEndian(uchar* src, u32 count, uchar* dst, uchar width) {
    // Reverses the byte order within units of the given width. A null dst means in place, width 0
    // means the device word and count 0 a whole page. The count is in bytes and must be a multiple
    // of the unit, or the last unit would reach past the data.
    if (!dst) dst = src;
    if (!src) Raise(ERR_ALG_SETUP, LINE_SWAP_NULL, kFile, "wrong parameters 1\n");
    if (width == 0) width = uchar(m_dev_word_size * 8);
    if (count == 0) count = m_page_sz_bytes;
    switch (width) {
        case 8:
            if (dst != src) std::memmove(dst, src, count);
            break;
        case 16:
            if (count % 2) Raise(ERR_ALG_SETUP, LINE_SWAP_16, kFile, "wrong parameters A\n");
            for (u32 k = 0; k < count; k += 2) {
                // Both bytes are read before either is written, which is what makes the in-place
                // swap work.
                const uchar a = src[k], b = src[k + 1];
                dst[k] = b;
                dst[k + 1] = a;
            }
            break;
        case 32:
            if (count % 4) Raise(ERR_ALG_SETUP, LINE_SWAP_32, kFile, "wrong parameters A\n");
            for (u32 k = 0; k < count; k += 4) {
                // Turns 11 22 33 44 into 44 33 22 11, again reading the whole unit first.
                const uchar a = src[k], b = src[k + 1], c = src[k + 2], d = src[k + 3];
                dst[k] = d;
                dst[k + 1] = c;
                dst[k + 2] = b;
                dst[k + 3] = a;
            }
            break;
        default:
            Raise(ERR_ALG_SETUP, LINE_SWAP_WIDTH, kFile, "wrong parameters 2\n");
    }
}

// Copies a table of 16-bit units, whole for width 16 and one byte per unit for width 8. The source
// must hold 2 * words bytes in both cases; the destination needs only words bytes for width 8.
// There, 12 34 56 78 becomes 34 78. Unlike the swap, width 32 is refused.
void BadBlockMgr::BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) {
    if (width == 0) width = uchar(m_dev_word_size * 8);
    if (words == 0) words = m_page_words;
    if (!dst || !src || (width != 8 && width != 16))
        Raise(ERR_ALG_SETUP, LINE_FLEXMEMCPY, kFile, "BBTable_Flexmemcpy Error\n");
    if (width == 16) {
        std::memmove(dst, src, std::size_t(words) * 2);
    } else {
        // The second byte of every 16-bit unit, by index on every host.
        for (u32 k = 0; k < words; ++k) dst[k] = src[2 * k + 1];
    }
}

// ---------------------------------------------------------------------------
// Job values and special features

u32 BadBlockMgr::UserDataSizeCheck(u32 maxBytes) {
    // Checks the job's image size against the limits and returns it. Without a whole-device limit
    // only maxBytes counts; with one, the die ranges given to the constructor are checked too.
    const char* text = m_flashapi_p->JobParamStrGet(JOB_PARAM_IMAGE_SIZE);
    // Decimal digits only, and a value that fits 32 bits: anything else is not
    // an image size, and taking it as 0 would pass every limit.
    u64 provided = 0;
    bool ok = text && *text;
    for (const char* c = text; ok && *c; ++c) {
        if (*c < '0' || *c > '9') {
            ok = false;
            break;
        }
        provided = provided * 10 + u64(*c - '0');
        // Clearing ok also ends the loop, so the 64-bit value stops growing right after it leaves
        // 32 bits, and a very long digit string cannot overflow it.
        if (provided > 0xFFFFFFFFu) ok = false;
    }
    if (!ok) {
        std::string msg = Format("Invalid image size \"%s\"", text ? text : "");
        Raise(ERR_ALG_SETUP, LINE_IMAGE_SIZE_TEXT, kFile, msg.c_str());
    }
    const u32 size = u32(provided);
    auto fail = [&](u16 line, const char* what, u32 a, u32 b) {
        std::string msg = Format("%s (%u bytes provided, %u bytes max)", what, a, b);
        Raise(ERR_IMAGE_SIZE, line, kFile, msg.c_str());
    };
    if (m_whole_max_size == 0) {
        if (size > maxBytes)
            fail(LINE_IMAGE_SIZE, "User data image size exceeds maximum available size", size, maxBytes);
        return size;
    }
    if (size > m_whole_max_size)
        fail(LINE_WHOLE_SIZE, "Whole user data image size exceeds whole maximum available size on the devic", size,
             m_whole_max_size);
    // Unsigned differences: each end must not lie below its start, or the result wraps to a huge
    // size.
    const u32 dieData = m_die_data_end - m_die_data_start;
    const u32 dieArea = m_die_avail_end - m_die_avail_start;
    if (dieData > dieArea)
        fail(LINE_DIE_DATA_SIZE, "User data image size for the Die exceeds maximum available size on the Die", dieData,
             dieArea);
    // Here the die's whole available area is compared with maxBytes, not the image or the die's
    // share of it.
    if (dieArea > maxBytes)
        fail(LINE_DIE_AREA_SIZE,
             "User data image size exceeds maximum available size on the Die for the requirement of the BadBlockScheme",
             dieArea, maxBytes);
    // The size of the whole image, also in the case with die ranges.
    return size;
}

// Reads a feature the scheme cannot work without. The line and file belong to the caller, so the
// host shows where the value was needed and not this helper.
bool BadBlockMgr::SFValueGetPrivate(const char* name, u32* value, u16 line, const char* file) {
    if (!m_flashapi_p->SFValueGet(name, value)) {
        std::string msg = Format("Missing parameter: %s", name);
        m_flashapi_p->ExceptionThrow(ERR_ALG_SETUP, line, file, msg.c_str());
    }
    return true;
}

u32 BadBlockMgr::SFValueGetOr(const char* name, u32 dflt) {
    u32 value = dflt;
    // The default is put back after a failed read, so nothing the failed call may have stored gets
    // through.
    if (!m_flashapi_p->SFValueGet(name, &value)) value = dflt;
    return value;
}

// Mirrors the socket numbers: callers pass index + 1, so index 0 is shown as Skt4 and index 3 as
// Skt1. The argument must not exceed 5, as the subtraction is unsigned.
u32 BadBlockMgr::SocketNumChange(u32 n) { return 5 - n; }

// ---------------------------------------------------------------------------
// Special bad-block mark arrays

u16* BadBlockMgr::SpecialBBMarkAlloc(u32 entries, u16 line, const char* file) {
    // Builds an array with no marks: 64 entries take 128 bytes, 0 to 62 hold the none code and 63
    // the end code. Two entries are the least that leave room for a mark before the end. The
    // memory comes from the host's MemAlloc and has to go back to the host.
    if (entries < 2) Raise(ERR_ALG_SETUP, line, file, "Spare area too small for a special bad block mark array");
    u16* p = static_cast<u16*>(m_flashapi_p->MemAlloc(entries * 2));
    if (!p) Raise(ERR_ALG_SETUP, line, file, "No enough memory for special bad block mark array");
    for (u32 k = 0; k < entries; ++k) p[k] = BBMARK_CODE_NONE;
    p[entries - 1] = BBMARK_CODE_END;
    return p;
}

void BadBlockMgr::SpecialBBMarkCheck(u32 entries, u32 position, u32 code, const char* feature, u16 line,
                                     const char* file) {
    // The last entry holds the end code; a mark there or beyond would
    // overwrite it or write past the array.
    if (entries < 2 || position > entries - 2 || code > BBMARK_CODE_HIGH_OR) {
        std::string msg = Format("Invalid setting for \"%s\"", feature ? feature : "special bad block mark");
        Raise(ERR_ALG_SETUP, line, file, msg.c_str());
    }
}

void BadBlockMgr::SpecialBBMarkSet(u16* array, u32 entries, u32 position, u32 code, const char* feature, u16 line,
                                   const char* file) {
    // The position is checked before the write, but only against the entry count passed in, which
    // must not exceed the real size of the array.
    SpecialBBMarkCheck(entries, position, code, feature, line, file);
    if (!array) Raise(ERR_ALG_SETUP, line, file, "No special bad block mark array");
    array[position] = u16(code);
}

bool BadBlockMgr::HostMemTake(uchar*& buf, u32 bytes, uchar fill) {
    // A buffer already present is kept as it is, neither resized nor refilled, so repeated calls
    // must ask for the same size. Failure is returned as false and not raised.
    if (buf) return true;
    buf = static_cast<uchar*>(m_flashapi_p->MemAlloc(bytes));
    if (!buf) return false;
    std::memset(buf, fill, bytes);
    return true;
}

// Sets the caller's pointer to null, so a second release does nothing.
void BadBlockMgr::HostMemRelease(uchar*& buf) {
    if (buf && m_flashapi_p) m_flashapi_p->MemFree(buf);
    buf = nullptr;
}

std::vector<u16> BadBlockMgr::SpecialBBMarkCodes(const SpecialMarkLayout& layout, u16 line, const char* file) {
    static const char* const kMarkValid = "Special BB Mark Valid";
    static const char* const kMarkOffset = "Bad Block Marker Offset";
    static const char* const kMarkMasks = "Bad Block Mark Masks";
    const u32 valid = SFValueGetOr(kMarkValid, 0);
    const u32 offset = SFValueGetOr(kMarkOffset, 0);
    const u32 masks = SFValueGetOr(kMarkMasks, 0);

    // layout.entries sizes the array, while layout.checked is the bound for mark positions; the
    // latter must not exceed the size made here, because SpecialBBMarkSet writes through a plain
    // pointer.
    std::vector<u16> codes(std::max<u32>(layout.entries, 2), BBMARK_CODE_NONE);
    codes.back() = BBMARK_CODE_END;
    auto set = [&](u32 position, u32 code, const char* feature) {
        SpecialBBMarkSet(codes.data(), layout.checked, position, code, feature, line, file);
    };
    // 512 main bytes per page: 512 words of one byte or 256 words of two.
    const bool smallPage = m_page_size * m_dev_word_size == 512;

    if (m_dev_word_size == 1) {
        // On byte-wide devices a large page carries the mark at spare position 0 and a small page
        // at 5, plus 0 if the layout keeps it.
        if (!smallPage || layout.small_page_keeps_0) set(0, BBMARK_CODE_LOW_AND, nullptr);
        if (smallPage) set(5, BBMARK_CODE_LOW_AND, nullptr);
        // The configured offset is added to the standard positions and does not replace them. One
        // that does not fit raises with the feature's name in the message.
        if (valid) set(offset, BBMARK_CODE_LOW_AND, kMarkOffset);
        return codes;
    }
    u32 code = BBMARK_CODE_WORD_AND;
    // The mask choice counts only while the special mark is enabled; otherwise, and for other mask
    // values, the whole word is tested.
    if (valid && masks == 1) code = BBMARK_CODE_LOW_AND;
    if (valid && masks == 2) code = BBMARK_CODE_HIGH_AND;
    set(0, code, nullptr);
    if (smallPage) set(5, code, nullptr);
    if (valid) set(offset, code, kMarkOffset);
    return codes;
}

// Copies finished codes into host memory. The codes bring their own end entry and replace
// everything SpecialBBMarkAlloc filled in.
u16* BadBlockMgr::SpecialBBMarkKeep(const std::vector<u16>& codes, u16 line, const char* file) {
    u16* array = SpecialBBMarkAlloc(u32(codes.size()), line, file);
    std::copy(codes.begin(), codes.end(), array);
    return array;
}

// ---------------------------------------------------------------------------
// Defaults of the remaining slots

void BadBlockMgr::NewImageDataNotify() {}
u32 BadBlockMgr::GetBadBlockMarkOffset() { return m_bb_mark_offset; }
int BadBlockMgr::ReportBackBadBlock(uchar*) { return 0; }
int BadBlockMgr::GetBlocksToMarkBad(int*, u32**, uchar*, int*) { return 2; }
void BadBlockMgr::CleanUpGetBlocksToMarkBad(int*, u32**) {}
int BadBlockMgr::FillBadBlocksWithZeros() { return 0; }
int BadBlockMgr::EraseBadBlockBeforeFillWithZeros() { return 0; }
int BadBlockMgr::HasSpecialBBmark() { return 0; }
u16* BadBlockMgr::GetSpecialBBmark() { return nullptr; }
int BadBlockMgr::GetNumBlocksPreProg() { return 0; }
int BadBlockMgr::GetPreProgBlock(u32, u32*) { return -1; }
int BadBlockMgr::BBMDisturbBlankCheck() { return 0; }
int BadBlockMgr::BB_QueryStyle() { return BBMARK_DEFAULT; }
int BadBlockMgr::BB_InitialHandleBBMark() { return 1; }
int BadBlockMgr::BB_MarkQueryPage(int, int, int&, u16*, u16*) { return 0; }
int BadBlockMgr::BB_MarkAnalyzePageResult(int, int, u16*) { return 0xFF00; }
int BadBlockMgr::BB_MarkGetNumPages(int) { return 0; }
int BadBlockMgr::BB_TableQueryPage(int, int&, int&) { return 0; }
int BadBlockMgr::BB_TableAnalyzeResult(int, u16**) { return 0; }
int BadBlockMgr::BB_TableGetNumPages() { return 0; }
int BadBlockMgr::BB_GetBadBlockInfo(uchar*) { return 0; }
int BadBlockMgr::GetPIValue(u32*, u32) { return 0; }
int BadBlockMgr::QueryExpOnChipECCState(int) { return 0; }
int BadBlockMgr::NeedBBMStyleErase() { return 0; }
int BadBlockMgr::ErrorBitsAllowedPerSector(int) { return -1; }
int BadBlockMgr::TotallyErrorBitsAllowedInBlock(int) { return -1; }

// ---------------------------------------------------------------------------
// Registry

int BadBlockMgr::AddBBScheme(BB_QUERY_FUNC query) {
    // Inserts a scheme and returns the new number of schemes, or -1 when the table is full.
    Registry& r = registry();
    if (r.count >= BB_MAX_SCHEMES) {
        dbgprintf("BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #%d\n", r.count);
        return -1;
    }
    // Kept in ascending unique id order (equal ids in registration order), so
    // listing and lookup do not depend on the order the files initialise in.
    // An entry that gives no id goes last.
    int pos = r.count;
    u32 id = 0;
    if (QueryId(query, &id)) {
        // Steps back past higher ids and entries without an id, and stops behind an equal one.
        // Adding id 3 to 1, 3, 3, 7 steps over 7 and lands at index 3, after both earlier threes.
        while (pos > 0) {
            u32 prev = 0;
            if (QueryId(r.entries[pos - 1], &prev) && prev <= id) break;
            --pos;
        }
    }
    // Shifts from the top down, so each entry is moved before its slot is overwritten.
    for (int k = r.count; k > pos; --k) r.entries[k] = r.entries[k - 1];
    r.entries[pos] = query;
    return ++r.count;
}

int BadBlockMgr::NumBBSchemesGet() { return registry().count; }

BadBlockMgr::BB_QUERY_FUNC BadBlockMgr::BBSchemeGetAt(int index) {
    const Registry& r = registry();
    return index >= 0 && index < r.count ? r.entries[index] : nullptr;
}

void BadBlockMgr::RegistrySnapshotGet(BB_REGISTRY_SNAPSHOT& out) {
    const Registry& r = registry();
    std::copy(std::begin(r.entries), std::end(r.entries), std::begin(out.entries));
    out.count = r.count;
}

void BadBlockMgr::RegistrySnapshotSet(const BB_REGISTRY_SNAPSHOT& in) {
    Registry& r = registry();
    std::copy(std::begin(in.entries), std::end(in.entries), std::begin(r.entries));
    // The count is limited to the table, so the loops over it cannot index outside. The order of
    // the entries is taken over as given and not sorted again.
    r.count = std::clamp(in.count, 0, BB_MAX_SCHEMES);
}

// Answers a query from a scheme's fixed data. Only the field belonging to the query is set, so the
// caller must read that one alone. The text pointers are handed on without a copy, so the strings
// must outlive the registration.
bool BadBlockMgr::BBSchemeRecordQuery(BB_SUPPORT_QUERY_E query, BB_QUERY_OUT* out, const char* name, const char* file,
                                      int id, BB_SCHEME_CTR ctor) {
    if (!out) return false;
    switch (query) {
        case BB_QUERY_NAME:
            out->text = name;
            return true;
        case BB_QUERY_UNIQUE_ID:
            out->id = u32(id);
            return true;
        case BB_QUERY_FILE_NAME:
            out->text = file;
            return true;
        case BB_QUERY_CONSTRUCTOR:
            out->ctor = ctor;
            return true;
    }
    return false;
}

int BadBlockMgr::GetAllBBSchemes() {
    const Registry& r = registry();
    std::string buf = "Registered Bad Blocking schemes are:\n";
    for (int i = 0; i < r.count; ++i) {
        BB_QUERY_FUNC q = r.entries[i];
        if (!q) ExcErrorMsg(ERR_ASSERT, LINE_LIST_NULL_ENTRY, kFile, "assert failed: fpQuery!=NULL");
        // Each answer gets its own record, so one query cannot overwrite the text or id of
        // another.
        BB_QUERY_OUT name{}, id{}, file{}, ctor{};
        const bool ok = q(BB_QUERY_NAME, &name) && q(BB_QUERY_UNIQUE_ID, &id) && q(BB_QUERY_FILE_NAME, &file) &&
                        q(BB_QUERY_CONSTRUCTOR, &ctor);
        if (ok)
            buf += Format("    %-30s\tID=0x%2X  FileName=%-20s\n", name.text ? name.text : "", id.id,
                          file.text ? file.text : "");
        else
            buf += "Error querying BadBlocking Scheme\n";
        // Written out in portions so the text does not grow with the number of schemes. The test
        // follows the append, so a portion can pass 1024 bytes by part of a line.
        if (buf.size() >= 1024) {
            dbgwrite(buf.data(), buf.size());
            buf.clear();
        }
    }
    if (!buf.empty()) dbgwrite(buf.data(), buf.size());
    return r.count;
}

// Returns the first entry with the id. Equal ids stand in registration order, so the one
// registered first wins. On a miss *out is null.
bool BadBlockMgr::GetBBSchemeCallBack(int id, BB_QUERY_FUNC* out) {
    if (!out) return false;
    *out = nullptr;
    const Registry& r = registry();
    for (int i = 0; i < r.count; ++i) {
        u32 entryId = 0;
        if (QueryId(r.entries[i], &entryId) && entryId == u32(id)) {
            *out = r.entries[i];
            return true;
        }
    }
    return false;
}

bool BadBlockMgr::BBSchemeGetName(BB_QUERY_FUNC query, const char** name) {
    if (!name) return false;
    *name = nullptr;
    if (!query) return false;
    BB_QUERY_OUT out;
    out.text = nullptr;
    if (!query(BB_QUERY_NAME, &out) || !out.text) return false;
    *name = out.text;
    return true;
}

// Asks the entry for its constructor and calls it. A true result means the constructor was called;
// false means that the entry was null or offered none.
bool BadBlockMgr::BBSchemeContruct(BB_QUERY_FUNC query, BB_SCHEME_PARAMS* params, BadBlockMgr** out) {
    if (!query) return false;
    BB_QUERY_OUT ctor;
    ctor.ctor = nullptr;
    if (!query(BB_QUERY_CONSTRUCTOR, &ctor) || !ctor.ctor) return false;
    BadBlockMgr* obj = ctor.ctor(params);
    if (out) *out = obj;
    return true;
}

// Creates the scheme chosen by a job feature: read the id, find its registry entry, log its name,
// call its constructor. A failing step raises through the host interface, so without one the error
// goes to LM_Phapi and null is returned.
BadBlockMgr* BadBlockMgr::Construct(BB_SCHEME_PARAMS* params, const char* featureName) {
    const char* feature = featureName ? featureName : m_spec_func_BB_type;
    FlashProgAPI* api = params ? params->flashapi_p : nullptr;
    if (!api) {
        LM_Phapi::ExceptionThrow(ERR_ALG_SETUP, LINE_MISSING_FEATURE, kFile, "No host interface for the scheme");
        return nullptr;
    }
    u32 id = 0;
    if (!api->SFValueGet(feature, &id)) {
        std::string msg = Format("Missing parameter: %s", feature);
        api->ExceptionThrow(ERR_ALG_SETUP, LINE_MISSING_FEATURE, kFile, msg.c_str());
    }
    BB_QUERY_FUNC query = nullptr;
    if (!GetBBSchemeCallBack(int(id), &query)) {
        const std::string unsupported = std::string("Unsupported ") + feature;
        const std::string msg = Format("%s ID=0x%2X", unsupported.c_str(), id);
        api->ExceptionThrow(ERR_ALG_SETUP, LINE_UNSUPPORTED_ID, kFile, msg.c_str());
    }
    const char* name = nullptr;
    if (!BBSchemeGetName(query, &name))
        api->ExceptionThrow(ERR_ALG_SETUP, LINE_QUERY_NAME, kFile, "Error querying BadBlocking Scheme");
    // Logged before construction, so the chosen scheme is already on record if its constructor
    // raises.
    const std::string line = std::string("Bad blocking scheme = ") + name;
    api->EvtLogPost(line.c_str());
    BadBlockMgr* scheme = nullptr;
    if (!BBSchemeContruct(query, params, &scheme))
        api->ExceptionThrow(ERR_ALG_SETUP, LINE_NO_FACTORY, kFile, "Error constructing BadBlocking Scheme");
    return scheme;
}

// ---------------------------------------------------------------------------
// BinaryGaloisField

namespace {

// Primitive polynomials of degrees 2 to 16.
const u32 kPrimitivePolynomials[] = {7, 11, 19, 37, 67, 137, 285, 529, 1033, 2053, 4179, 8219, 17475, 32771, 69643};

// Carry-less product modulo the field polynomial.
u32 SlowMultiply(u32 a, u32 b, u32 degree, u32 polynomial) {
    // Adds a shifted copy of a for each set bit of b and reduces at once when a reaches the top
    // bit, so a stays below 2^degree. For degree 3 and polynomial 11, 6 times 3: r = 6, a becomes
    // 12 ^ 11 = 7, r = 6 ^ 7 = 1.
    const u32 top = 1u << degree;
    u32 r = 0;
    while (b) {
        if (b & 1) r ^= a;
        b >>= 1;
        a <<= 1;
        if (a & top) a ^= polynomial;
    }
    return r;
}

}  // namespace

// Builds power and log tables by multiplying by the primitive element repeatedly. For degree 3,
// polynomial 11 and primitive 2 the powers are 1, 2, 4, 3, 6, 7, 5 and then 1 again. Unusable
// parameters do not raise; they leave m_valid false.
BinaryGaloisField::BinaryGaloisField(u32 degree, u32 polynomial, u32 primitive)
    : m_degree(degree), m_polynomial(polynomial), m_primitive(primitive), m_valid(false) {
    // The shift must leave exactly 1, meaning that the polynomial's highest term is that of the
    // given degree.
    if (degree < 1 || degree > 16 || (polynomial >> degree) != 1) return;
    const u32 size = 1u << degree;
    const u32 order = size - 1;
    if (primitive == 0 || primitive >= size) return;
    m_power.assign(order, 0);
    m_log.assign(size, 0);
    std::vector<bool> seen(size, false);
    u32 x = 1;
    for (u32 i = 0; i < order; ++i) {
        if (seen[x]) return;  // the powers repeat: not a primitive element of a field
        seen[x] = true;
        m_power[i] = x;
        m_log[x] = i;
        x = SlowMultiply(x, primitive, degree, polynomial);
    }
    // All order values were different; returning to 1 closes the cycle, so every nonzero element
    // has a log.
    m_valid = x == 1;
}

// Adds logs modulo the order: in the degree 3 field above, 6 times 7 has logs 4 + 5 = 9, which is
// 2, giving 4. Zero has no log and is handled first. Without valid tables the slow product is
// used.
u32 BinaryGaloisField::Multiply(u32 a, u32 b) const {
    if (!a || !b) return 0;
    if (!m_valid) return SlowMultiply(a, b, m_degree, m_polynomial);
    return m_power[(m_log[a & Order()] + m_log[b & Order()]) % Order()];
}

u32 BinaryGaloisField::Divide(u32 a, u32 b) const {
    if (!a || !b || !m_valid) return 0;
    // The order is added before subtracting to keep the unsigned value from wrapping: 2 / 6 gives
    // 1 + 7 - 4 = 4, which is 6. Dividing by zero returns 0 and does not raise.
    return m_power[(m_log[a & Order()] + Order() - m_log[b & Order()]) % Order()];
}

u32 BinaryGaloisField::Inverse(u32 a) const { return Divide(1, a); }

u32 BinaryGaloisField::AlphaFromIndex(u32 index) const { return m_valid ? m_power[index % Order()] : 0; }

// Zero gives index 0, the same as element 1, so callers must test for zero themselves.
u32 BinaryGaloisField::IndexFromAlpha(u32 a) const { return m_valid ? m_log[a & Order()] : 0; }

u32 BinaryGaloisField::PrimitivePolynomial(u32 degree) {
    // The table starts at degree 2, so degree 8 reads entry 6, which is 285. Degrees outside 2 to
    // 16 give 0, which the constructor rejects as a polynomial.
    return degree >= 2 && degree <= 16 ? kPrimitivePolynomials[degree - 2] : 0;
}
