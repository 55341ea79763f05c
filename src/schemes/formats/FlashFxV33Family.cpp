/*
 * Builds a header per socket that records which reserved block replaces which bad block, and feeds
 * that header into the image as it is programmed. Initialize sizes the reserve, takes the buffers
 * and fixes the logical header block. After each bad block scan BadBlocksReadNotify picks the two
 * header blocks, assigns replacements and has BMPBufferGenerate write the headers. PageDataGet and
 * BlockNumTranslate then only look up those results, so they depend on the scan step having run.
 * The second word of each bad block list entry carries the replacement between these steps.
 */
#include "schemes/formats/FlashFxV33Family.h"
#include "codec/bytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "codec/crc.h"
#include "codec/hamming.h"
#include "dbg.h"

namespace flashfx {

namespace {

constexpr codec::Crc kCrc32(codec::crc::kCrc32IsoHdlc);

constexpr codec::ParityBit kSwEccLayout[24] = {
    codec::CP(1), codec::CP(3), codec::CP(5),  codec::LP(1),  codec::LP(3),  codec::LP(5),
    codec::LP(7), codec::LP(9), codec::LP(11), codec::LP(13), codec::LP(15), codec::LP(17),
    codec::CP(0), codec::CP(2), codec::CP(4),  codec::LP(0),  codec::LP(2),  codec::LP(4),
    codec::LP(6), codec::LP(8), codec::LP(10), codec::LP(12), codec::LP(14), codec::LP(16),
};

}  // namespace

u32 HeaderCrc32(std::span<const u8> data) {
    return kCrc32.Compute(data);
}

u32 NANDCalcSwEcc(const unsigned char* data, unsigned long count) {
    return codec::PackParity(codec::LineColumnParityOf(std::span<const u8>(data, count)), kSwEccLayout);
}

// Writes three bytes per whole 512-byte chunk, so a 2048-byte main area fills spare bytes 0 to 11.
// The complement makes an erased chunk's code read 0xFF like erased spare.
void SwEccChunksWrite(const uchar* main, u32 mainBytes, uchar* spare) {
    for (u32 c = 0; c < mainBytes / 512; ++c) {
        const u32 e = NANDCalcSwEcc(main + 512 * c, 512);
        spare[3 * c] = uchar(~e);
        spare[3 * c + 1] = uchar(~(e >> 8));
        spare[3 * c + 2] = uchar(~(e >> 16));
    }
}

}  // namespace flashfx

namespace {

// Lies just above the 28 block-number bits, so adding it to a masked block number never disturbs
// the number.
constexpr u32 kHeaderMark = 0x10000000u;  // slot value of a header block
constexpr u32 kBlockBits = 0x0FFFFFFFu;   // block numbers are 28 bits wide
constexpr u32 kHeadBytes = 48;            // header before the remap slots

}  // namespace

BBMgr_FlashFxV33Family::BBMgr_FlashFxV33Family(const FlashFxV33Record& record, BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_record(record) {}

BBMgr_FlashFxV33Family::~BBMgr_FlashFxV33Family() {
    dbgprintf("%s", m_record.dtor);
    BuffersFree();
}

// Clearing the pointers and the size makes a repeated call harmless and lets BuffersTake start
// afresh.
void BBMgr_FlashFxV33Family::BuffersFree() {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        delete[] m_HeaderBuf[s];
        delete[] m_PageBuf[s];
        m_HeaderBuf[s] = m_PageBuf[s] = nullptr;
    }
    m_HeaderBufBytes = 0;
}

// The extra raw page is needed because PageDataGet copies whole main areas: the last header page
// can begin at or just before the header's end and still reads a full main area from the buffer.
void BBMgr_FlashFxV33Family::BuffersTake() {
    // Taken once; a header buffer that a larger reserve no longer fits is
    // taken again, so the header never runs past it.
    const u32 headerBuf = m_HeaderBytes + m_raw_page_bytes;
    if (headerBuf > m_HeaderBufBytes) {
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            delete[] m_HeaderBuf[s];
            m_HeaderBuf[s] = nullptr;
        }
        m_HeaderBufBytes = 0;
    }
    bool missing = false;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!m_HeaderBuf[s]) m_HeaderBuf[s] = new (std::nothrow) uchar[headerBuf];
        if (!m_PageBuf[s]) m_PageBuf[s] = new (std::nothrow) uchar[m_raw_page_bytes];
        missing = missing || !m_HeaderBuf[s] || !m_PageBuf[s];
    }
    // Allocation failures are collected over all sockets and everything is released before
    // raising, so no half-taken set of buffers remains.
    if (missing) {
        BuffersFree();
        Raise(ERR_ALG_SETUP, m_record.line_alloc_init, m_record.file, "NO enough memory gotten\n");
    }
    m_HeaderBufBytes = headerBuf;
    // The whole buffer erased: the slack past a shorter header stays 0xFF.
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        std::memset(m_HeaderBuf[s], 0xFF, m_HeaderBufBytes);
        std::memset(m_PageBuf[s], 0xFF, m_raw_page_bytes);
    }
}

void BBMgr_FlashFxV33Family::Initialize() {
    const u32 n = m_dev_blocks;
    if (m_img_blocks > n) Raise(ERR_ALG_SETUP, m_record.line_image, m_record.file, "Image blks exceed device blks");
    // H counts back from the image end and must stay inside the image.
    if (m_img_blocks < m_record.header_from_end)
        Raise(ERR_ALG_SETUP, m_record.line_image, m_record.file, "Image blks too few for the header block");

    // The product is formed in 64 bits before dividing: 4096 blocks at 20 per 1024 give 80. A "BB:
    // max allowed" setting below the device size replaces this result.
    u32 r = u32(u64(n) * m_record.reserve_per_1024 / 1024);
    u32 most = 0;
    if (m_flashapi_p->SFValueGet("BB: max allowed", &most) && most < n) r = most;
    m_blk_bad_max = r;
    // The two extra blocks are the header blocks, so the header has remap slots for R + 2 blocks.
    m_ReservedAreaBlocks = r + 2;
    dbgprintf("m_blk_bad_max = 0x%X m_ReservedAreaBlocks = 0x%X\n", m_blk_bad_max, m_ReservedAreaBlocks);
    m_SerialNumber = SFValueGetOr("Serial Number", 0);
    dbgprintf("Serial Number = 0x%X\n", m_SerialNumber);

    BadBlockMgr::Initialize();
    // Needs the final reserve size, and must precede BuffersTake, which sizes the header buffers
    // from it. A reserve of 22 blocks gives 4 x 22 + 48 = 136 bytes.
    m_HeaderBytes = 4 * m_ReservedAreaBlocks + kHeadBytes;
    BuffersTake();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_HeaderFailed[s] = false;

    const u32 h = m_img_blocks - m_record.header_from_end;
    m_HeaderLogicalBlock = h;
    char line[320];
    if (m_img_blocks < n) {
        std::snprintf(line, sizeof line,
                      "WARNNING!!!!Only #%d blocks had been supported by the algo while this chips has #%d blocks, "
                      "Please note the block#%dth within your data file have to be empty, otherwise this BBM "
                      "CANNOT work properly!\n",
                      int(m_img_blocks), int(n), int(h));
        m_flashapi_p->EvtLogPost(line);
    }
    std::snprintf(line, sizeof line,
                  "Please note the blocks from #%d to #%d of data file will be truncated as this is bad block "
                  "reserved area!\n",
                  int(n - r), int(n - 1));
    m_flashapi_p->EvtLogPost(line);

    // Visits n - 1 down to n - r. Image blocks there are not programmed from the file because the
    // reserve uses these places; h is left out since it carries the header.
    for (u32 b = n; b-- > n - r;)
        if (b < m_img_blocks && b != h) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, h, true);
    m_flashapi_p->BlockEnableCommit();

    m_flashapi_p->EvtLogPost("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n");
}

// Signed 64-bit so that the search can end below block 0. A negative start is returned unchanged,
// which callers treat as nothing found.
long long BBMgr_FlashFxV33Family::HighestGood(u32 dut, long long from) const {
    long long b = from;
    while (b >= 0 && Listed(dut, u32(b))) --b;
    return b;
}

bool BBMgr_FlashFxV33Family::HeaderBlocksFind(u32 dut, bool& stop) {
    const long long n = m_dev_blocks;
    const long long low = n - m_blk_bad_max;
    char line[64];
    bool ok = true;

    // The first block from the top, then the next one below it. v33 records
    // the top one as the next header location and writes the header below
    // it; the family's other member writes the header on top.
    const long long first = HighestGood(dut, n - 1);
    // A block other than the very top one must lie above low, leaving room for the second header
    // block below it. With 1024 blocks and R = 20, low is 1004: a first block at 1005 passes, one
    // at 1004 fails.
    if (first < 0 || (first != n - 1 && first <= low)) {
        std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlockNext at dut%d", int(dut));
        if (!SocketFail(dut, line)) stop = true;
        ok = false;
    }
    if (stop) return false;
    const long long second = HighestGood(dut, first - 1);
    if (second < 0 || (second != first - 1 && second < low)) {
        std::snprintf(line, sizeof line, "FAILED to found m_HeaderPhyBlock at dut%d", int(dut));
        if (!SocketFail(dut, line)) stop = true;
        ok = false;
    }
    // A failed search may have left a negative number; it becomes 0 here so the conversion stays
    // in range, and the caller flags the socket as having no header.
    const u32 top = u32(std::max(first, 0LL)), below = u32(std::max(second, 0LL));
    m_HeaderPhyBlock[dut] = m_record.header_on_top ? top : below;
    m_HeaderPhyBlockNext[dut] = m_record.header_on_top ? below : top;
    return ok;
}

bool BBMgr_FlashFxV33Family::ReplacementsAssign(u32 dut, bool& stop) {
    const long long n = m_dev_blocks;
    const long long low = n - m_blk_bad_max;
    BB_LIST_ENTRY* list = m_bad_blk_list_p[dut];
    const u32 listed = m_bad_blk_listed[dut];
    // Until a replacement is found each block stands for itself.
    for (u32 k = 0; k < listed; ++k) list[k].value = list[k].block;

    auto isHeader = [&](long long b) { return b == m_HeaderPhyBlock[dut] || b == m_HeaderPhyBlockNext[dut]; };
    // The cursor only moves down, so no reserved block is handed out twice. With 1024 blocks,
    // headers in 1023 and 1022, and bad blocks 5 and 9, block 5 gets 1021 and block 9 gets 1020.
    long long cursor = n;
    for (u32 k = 0; k < listed; ++k) {
        if (list[k].block > low) continue;  // a bad reserved block stands for itself
        --cursor;
        while (cursor >= low && (isHeader(cursor) || Listed(dut, u32(cursor)))) --cursor;
        // Replacements stay inside the reserve, over no image data.
        if (cursor < low) {
            char line[80];
            std::snprintf(line, sizeof line, "FAILED to find a replacement block for block %d at dut%d",
                          int(list[k].block), int(dut));
            if (!SocketFail(dut, line)) stop = true;
            // This entry and the ones after it keep the value set at the start, their own block
            // number.
            return false;
        }
        list[k].value = u32(cursor);
    }
    return true;
}

// The base call comes first because the later steps work on the bad block lists. Header blocks are
// chosen before replacements, since the replacement search has to step around them. A true result
// means stop.
bool BBMgr_FlashFxV33Family::BadBlocksReadNotify() {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_HeaderFailed[s] = false;
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (u32 s = 0; s < BB_NUM_DUTS && !stop; ++s) {
        bool ok = HeaderBlocksFind(s, stop);
        // The call stands to the left of && so that it runs even after a header failure; otherwise
        // the list entries would be left without valid second words.
        if (!stop) ok = ReplacementsAssign(s, stop) && ok;
        m_HeaderFailed[s] = !ok;
    }
    if (stop) return true;
    return BMPBufferGenerate() != 0;
}

int BBMgr_FlashFxV33Family::BMPBufferGenerate() {
    const u32 n = m_dev_blocks;
    const u32 ra = m_ReservedAreaBlocks;
    // Ends as the smallest exponent whose power of two reaches the main area size, so 2048 gives
    // 11.
    u32 log2Main = 1;
    while (log2Main < 31 && (1u << log2Main) < m_mainarea_sz_bytes) ++log2Main;

    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        uchar* h = m_HeaderBuf[s];
        if (!h) Raise(ERR_ALG_SETUP, m_record.line_alloc_header, m_record.file, "NO enough memory gotten\n");
        std::memset(h, 0xFF, m_HeaderBytes);
        std::memcpy(h, "dBBM5.00", 8);
        codec::PutLe32(h + 8, m_SerialNumber);
        codec::PutLe32(h + 12, 12);
        codec::PutLe16(h + 16, m_pages_per_block);
        h[18] = uchar(log2Main);
        h[19] = 0;
        codec::PutLe16(h + 20, ra);
        codec::PutLe16(h + 22, 0);
        codec::PutLe32(h + 24, n - ra);
        codec::PutLe32(h + 28, ra);
        codec::PutLe32(h + 32, 1);
        codec::PutLe32(h + 36, m_HeaderPhyBlockNext[s] & 0x00FFFFFFu);
        codec::PutLe32(h + 40, 0);
        // The checksum field must be zero while the CRC is computed; the real value goes in
        // afterwards.
        codec::PutLe32(h + 44, 0);

        // Slot k (1 to RA) stands for block N - k; other blocks have none.
        auto slot = [&](u32 block, u32 value) {
            if (block < n && n - block <= ra) codec::PutLe32(h + 44 + 4 * (n - block), value);
        };
        // The slot is chosen by the replacement and holds the bad block. With N = 1024, block 5
        // replaced by 1021 is slot 3, at offset 44 + 12 = 56. An entry that stands for itself
        // below the reserve is dropped by the range check in slot.
        for (u32 k = 0; k < m_bad_blk_listed[s]; ++k)
            slot(m_bad_blk_list_p[s][k].value, m_bad_blk_list_p[s][k].block & kBlockBits);
        // Written after the replacements so that a header block's mark wins should both address
        // the same slot.
        slot(m_HeaderPhyBlock[s], (m_HeaderPhyBlock[s] & kBlockBits) + kHeaderMark);
        slot(m_HeaderPhyBlockNext[s], (m_HeaderPhyBlockNext[s] & kBlockBits) + kHeaderMark);

        // The CRC covers the complete header in little-endian order, so it follows the last slot
        // and precedes the byte exchange. Any field changed later would invalidate it.
        codec::PutLe32(h + 44, flashfx::HeaderCrc32(std::span<const u8>(h, m_HeaderBytes)));
        if (m_dev_word_size == 2) BBMgr_SwapEndian(h, m_HeaderBytes, nullptr, 16);
    }
    return 0;
}

void BBMgr_FlashFxV33Family::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                         ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!IsHeaderPage(block, page)) return;
    // Saved before the loop, because data[0] is overwritten for the first socket while the others
    // still need the image page.
    const uchar* image = data[0];
    const u32 m = m_mainarea_sz_bytes;
    mode = DATA_MODE_PER_DUT;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (m_HeaderFailed[s]) {
            data[s] = nullptr;
            continue;
        }
        // The full raw page is taken from the image first and only its main area is replaced, so
        // the spare bytes stay those of the image.
        std::memcpy(m_PageBuf[s], image, m_raw_page_bytes);
        std::memcpy(m_PageBuf[s], m_HeaderBuf[s] + std::size_t(page) * m, m);
        data[s] = m_PageBuf[s];
    }
}

void BBMgr_FlashFxV33Family::BlockNumTranslate(u32 logical, u32* phys) {
    // Tested before the bad block list: the header block goes to the socket's chosen place even
    // when its logical number is itself listed as bad.
    if (logical == m_HeaderLogicalBlock) {
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = m_HeaderPhyBlock[s];
        dbgprintf("HEADER was programmed to phical block for [0~3]: #%d, #%d, #%d, #%d\n", int(phys[0]), int(phys[1]),
                  int(phys[2]), int(phys[3]));
        return;
    }
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        // An unlisted block maps to itself. A listed one takes the entry's second word, which
        // ReplacementsAssign has set for the whole list.
        phys[s] = logical;
        for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) {
            if (m_bad_blk_list_p[s][k].block == logical) {
                phys[s] = m_bad_blk_list_p[s][k].value;
                break;
            }
        }
    }
}

u32 BBMgr_FlashFxV33Family::NumBlocksProgGet() {
    return m_img_blocks;
}

u32 BBMgr_FlashFxV33Family::NumBlocksReadGet() {
    return NumBlocksProgGet();
}

void BBMgr_FlashFxV33Family::NewImageDataNotify() {}
