// The GBBM/XSR reserved-area frame: areas, replacement from the RBA, control
// block selection, translation, control page generation and the page
// writers shared by the family.

#include "schemes/shared/GbbmFrame.h"

#include "EccGen.h"
#include "codec/bytes.h"
#include "dbg.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Lines the host shows for the raises of the frame (in the member's file).
enum : u16 {
    LINE_RBA_TOO_SMALL = 176,
    LINE_RBA_TOO_LARGE = 177,
    LINE_BUFFER_ALLOC = 187,
    LINE_FEATURE = 222,
    LINE_IMAGE_BLOCKS = 229,
    LINE_UBA_EXCEEDS = 231,
    LINE_RBA_EXCEEDS = 233,
    LINE_RBA_NOT_AT_END = 235,
    LINE_UBA_IN_RBA = 237,
    LINE_UNLOCKED_BELOW_UBA = 239,
    LINE_UNLOCKED_IN_RBA = 241,
    LINE_IMAGE_TOO_SMALL = 246,
    LINE_RBA_OVERFLOW = 318,
    LINE_TRANSLATE_RANGE = 352,
    LINE_TRANSLATE_CTL = 357,
    LINE_TRANSLATE_DEVICE = 366,
    LINE_PAGE_RANGE = 401,
    LINE_PAGE_CTL = 407,
    LINE_UNDER_DEVELOPMENT = 416,
    LINE_SPARE_UNDEFINED = 420,
    LINE_SECTOR_GEOMETRY = 431,
    LINE_NOT_SPECIAL = 512,
};

// Flash erases to all ones, so a byte left at this value programs nothing.
constexpr uchar kFill = 0xFF;

}  // namespace

// Takes no buffers: all page pointers stay null until ReserveAndInitialize.
GbbmFrame::GbbmFrame(BB_SCHEME_CTOR_PARAMS, const Member& member)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_member(member),
      m_width_bits(widthBits),
      m_usRBAStartNo(0),
      m_usRBABlkAmount(0),
      m_usUBAStartNo(0),
      m_data_blocks(0),
      m_UnlockedAreaStartBlk(0),
      m_ctl_blk{},
      m_page_bytes(0),
      m_pcb_page_p{},
      m_sector_page_p{},
      m_blank_page_p(nullptr),
      m_pages_valid{},
      m_unlocked_feature_name("Unlocked area: Start block") {}

// Walks all MAX_PAGE_KINDS slots, though ReserveAndInitialize fills only the member's page_kinds;
// the rest are null, which delete[] ignores.
GbbmFrame::~GbbmFrame() {
    if (m_member.dtor_line) dbgprintf("%s", m_member.dtor_line);
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        for (u32 k = 0; k < MAX_PAGE_KINDS; ++k) delete[] m_pcb_page_p[k][d];
        delete[] m_sector_page_p[d];
    }
    delete[] m_blank_page_p;
}

// ---------------------------------------------------------------------------
// Initialize steps

void GbbmFrame::ReserveAndInitialize(u32 rbaSize) {
    // The list size comes from the RBA size: refuse a size that would wrap
    // or exceed the device before the lists are taken.
    if (rbaSize < CtlBlocks())
        FrameRaise(ERR_ALG_SETUP, LINE_RBA_TOO_SMALL, "RBA area is too small for the control blocks");
    if (rbaSize > m_dev_blocks) FrameRaise(ERR_ALG_SETUP, LINE_RBA_TOO_LARGE, "RBA area exceeds device size.");
    // What the control blocks leave of the RBA is the number of replacements one socket can have:
    // an RBA of 40 blocks with 2 control blocks gives 38. CalculateReplacementBlks fails a socket
    // that lists more.
    m_blk_bad_max = rbaSize - CtlBlocks();
    BadBlockMgr::Initialize();

    // Page and spare sizes count device words, so 1024 + 32 words of 2 bytes make a buffer of 2112
    // bytes.
    m_page_bytes = m_dev_word_size * (m_page_size + m_spare_size);
    // A buffer from an earlier Initialize is kept and only refilled, so repeated calls do not
    // leak. This relies on m_page_bytes not growing between them.
    auto take = [this](uchar*& p) {
        if (!p) p = new (std::nothrow) uchar[m_page_bytes];
        if (!p) FrameRaise(ERR_ALG_SETUP, LINE_BUFFER_ALLOC, "No enough memory for control pages");
        std::memset(p, kFill, m_page_bytes);
    };
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        // Kinds from page_kinds upwards get no buffer, so BuildKind and KindPerDut must not be
        // called with them.
        for (u32 k = 0; k < m_member.page_kinds; ++k) take(m_pcb_page_p[k][d]);
        take(m_sector_page_p[d]);
        m_pages_valid[d] = false;
    }
    // MapSectorPage copies whole sectors from this page, so it has to stay all 0xFF.
    take(m_blank_page_p);
}

// Both values are 0 until this runs, so it has to come before CheckLayout and ComputeDataBlocks.
void GbbmFrame::ReadRbaArea() {
    SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, LINE_FEATURE, m_member.file);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, LINE_FEATURE, m_member.file);
    char line[96];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%u, m_usRBABlkAmount=%u", m_usRBAStartNo, m_usRBABlkAmount);
    m_flashapi_p->EvtLogPost(line);
}

// Without this call the UBA start stays 0, and logical block 0 is device block 0.
void GbbmFrame::ReadUbaArea() {
    SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, LINE_FEATURE, m_member.file);
    char line[64];
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%u", m_usUBAStartNo);
    m_flashapi_p->EvtLogPost(line);
}

// The border decides from which end of the RBA a bad block is replaced: blocks below it from the
// top, blocks at or above it from the bottom (CalculateReplacementBlks).
void GbbmFrame::UnlockedStartSet(u32 unlockedStart) {
    m_UnlockedAreaStartBlk = unlockedStart;
    char line[64];
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%u", m_UnlockedAreaStartBlk);
    m_flashapi_p->EvtLogPost(line);
}

// Past these checks UBA start <= unlocked start < RBA start holds, and the RBA ends exactly at the
// device end. The replacement search depends on this, since it walks down from the last device
// block and up from the RBA start.
void GbbmFrame::CheckLayout() {
    // Summed in 64 bits: two large 32-bit values could otherwise wrap to a small end and pass the
    // comparison below.
    const u64 rbaEnd = u64(m_usRBAStartNo) + m_usRBABlkAmount;
    if (m_img_blocks > m_dev_blocks) FrameRaise(ERR_ALG_SETUP, LINE_IMAGE_BLOCKS, "Image blks exceed device blks");
    if (m_usUBAStartNo >= m_dev_blocks) FrameRaise(ERR_ALG_SETUP, LINE_UBA_EXCEEDS, "UBA area exceeds device size.");
    if (rbaEnd > m_dev_blocks) FrameRaise(ERR_ALG_SETUP, LINE_RBA_EXCEEDS, "RBA area exceeds device size.");
    if (rbaEnd != m_dev_blocks)
        FrameRaise(ERR_ALG_SETUP, LINE_RBA_NOT_AT_END, "RBA area is not at the end of the device");
    if (m_usUBAStartNo >= m_usRBAStartNo && m_usUBAStartNo <= rbaEnd)
        FrameRaise(ERR_ALG_SETUP, LINE_UBA_IN_RBA, "UBA start block is in RBA area.");
    // An equal start is allowed; no data block then lies below the unlocked area.
    if (m_UnlockedAreaStartBlk < m_usUBAStartNo)
        FrameRaise(ERR_ALG_SETUP, LINE_UNLOCKED_BELOW_UBA, "Start of second partition is below UBA start");
    if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
        FrameRaise(ERR_ALG_SETUP, LINE_UNLOCKED_IN_RBA, "Start of second partition overlaps with RBA area");
}

void GbbmFrame::ComputeDataBlocks() {
    // The RBA is taken off only when it lies above the UBA start. An image of 1024 blocks with the
    // UBA at 4 and an RBA of 40 blocks at 984 skips 44, which leaves 980 data blocks on device
    // blocks 4 to 983.
    const u64 skipped = m_usRBAStartNo > m_usUBAStartNo ? u64(m_usUBAStartNo) + m_usRBABlkAmount : m_usUBAStartNo;
    // The image is a whole-device image: it must reach past the RBA, or the
    // count of data blocks would wrap.
    if (m_img_blocks < skipped)
        FrameRaise(ERR_ALG_SETUP, LINE_IMAGE_TOO_SMALL, "Image blks do not cover the UBA and RBA area");
    m_data_blocks = u32(m_img_blocks - skipped);
}

void GbbmFrame::SelectControlBlocks() {
    // The range is the control blocks that are programmed but not read back. With ctl_read_back
    // set both counts are equal and nothing is selected here. The counts need m_data_blocks, so
    // ComputeDataBlocks has to run first.
    for (u32 b = NumBlocksReadGet(); b < NumBlocksProgGet(); ++b) {
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
        m_flashapi_p->BlockEnableSet(BLK_MAP_ERASE, b, true);
    }
    m_flashapi_p->BlockEnableCommit();
}

// ---------------------------------------------------------------------------
// Block counts and translation

u32 GbbmFrame::NumBlocksProgGet() { return m_data_blocks + CtlBlocks(); }

u32 GbbmFrame::NumBlocksReadGet() { return m_data_blocks + (m_member.ctl_read_back ? CtlBlocks() : 0); }

u32 GbbmFrame::NumWordsProgPerPageGet(u32 block, u32) {
    // Control blocks carry their spare area whatever the setting, because the spare writers put
    // marks there that belong to the page.
    return m_page_size + ((m_prog_spare_area || block >= m_data_blocks) ? m_spare_size : 0);
}

// Only the value 1 reads the spare area back, while any nonzero value programs it for data blocks.
u32 GbbmFrame::NumWordsReadPerPageGet(u32, u32) { return m_page_size + (m_prog_spare_area == 1 ? m_spare_size : 0); }

bool GbbmFrame::Listed(u32 dut, u32 block) const {
    // Compares the bad block numbers only, not the replacements handed out.
    // CalculateReplacementBlks avoids giving a block twice by moving its runs on after each one
    // taken.
    for (u32 i = 0; i < m_bad_blk_listed[dut]; ++i)
        if (m_bad_blk_list_p[dut][i].block == block) return true;
    return false;
}

// Logical numbers run over the data blocks first and the control blocks after them. Data blocks
// are shifted by the UBA start, then redirected per socket through the bad-block list; control
// blocks come from m_ctl_blk, so CalculateReplacementBlks must have run for the current devices.
void GbbmFrame::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical > NumBlocksProgGet()) FrameRaise(ERR_RANGE, LINE_TRANSLATE_RANGE, nullptr);
    if (logical >= m_data_blocks) {
        const u32 k = logical - m_data_blocks;
        // A number equal to NumBlocksProgGet passes the first range check and is stopped here,
        // before it can index past the control blocks.
        if (k >= CtlBlocks()) FrameRaise(ERR_RANGE, LINE_TRANSLATE_CTL, nullptr);
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) phys[d] = m_ctl_blk[k][d];
        return;
    }
    // With the UBA at 4, logical block 979 becomes device block 983. A result that reaches the RBA
    // at 984 jumps over its 40 blocks to 1024, which the device size check below refuses.
    u64 p = u64(logical) + m_usUBAStartNo;
    if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) p += m_usRBABlkAmount;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (p >= m_dev_blocks)
            FrameRaise(ERR_ALG_SETUP, LINE_TRANSLATE_DEVICE, "effective block number exceeds device size");
        phys[d] = u32(p);
        // A block not in the list keeps its own number; a listed one goes to the replacement
        // stored in value.
        for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
            if (m_bad_blk_list_p[d][i].block == p) {
                phys[d] = m_bad_blk_list_p[d][i].value;
                break;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Replacement and generation

int GbbmFrame::CalculateReplacementBlks() {
    int result = 0;
    // Two runs share the RBA, one down from the device end and one up from the RBA start, both
    // stepping over listed blocks. Example: RBA 984 to 1023, one control block at each end, no
    // boot blocks, unlocked start 500, bad blocks 10, 600 and 1023. The control blocks become 984
    // and 1022, block 10 goes to 1021, block 600 to 985, and 1023 keeps its own number.
    const u32 bottom = m_member.ctl_from_bottom;
    const u32 top = m_member.ctl_from_top;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        const u32 n = m_bad_blk_listed[d];
        // Cleared before anything can fail, so a socket that drops out below is not served pages
        // built for an earlier list.
        m_pages_valid[d] = false;
        if (n > m_blk_bad_max) {
            char line[96];
            std::snprintf(line, sizeof line, "Reserved block array too small, need:%u blocks on DUT%u \n", n, d + 1);
            // A false return from SocketFail makes the whole result 1. After a true return only
            // this socket is left out and the others go on.
            if (!SocketFail(d, line)) result = 1;
            continue;
        }
        // Signed 64-bit runs: at most m_blk_bad_max listed blocks are
        // skipped, but the runs are compared after they may have crossed.
        std::int64_t down = std::int64_t(m_dev_blocks) - 1;
        // Control blocks are chosen before any replacement, so they get the outermost good blocks.
        // In m_ctl_blk those from the bottom come first and those from the top follow.
        for (u32 t = 0; t < top; ++t) {
            while (down >= 0 && Listed(d, u32(down))) --down;
            m_ctl_blk[bottom + t][d] = u32(down);
            --down;
        }
        std::int64_t up = m_usRBAStartNo;
        for (u32 b = 0; b < bottom; ++b) {
            while (Listed(d, u32(up))) ++up;
            m_ctl_blk[b][d] = u32(up);
            ++up;
        }
        // Replacements are dealt out in list order, so the same list in another order gives other
        // pairs.
        for (u32 i = 0; i < n; ++i) {
            BB_LIST_ENTRY& e = m_bad_blk_list_p[d][i];
            if (e.block < m_member.boot_blocks) {
                e.value = e.block;  // the boot area is skipped, not replaced
            } else if (e.block < m_UnlockedAreaStartBlk) {
                while (down >= 0 && Listed(d, u32(down))) --down;
                e.value = u32(down);
                --down;
            } else if (e.block < m_usRBAStartNo) {
                while (Listed(d, u32(up))) ++up;
                e.value = u32(up);
                ++up;
            } else {
                // A bad block inside the RBA needs no replacement: no data block maps there, and
                // both runs step over it.
                e.value = e.block;
            }
        }
        // up - 1 is the last block taken from below and down + 1 the last from above. If they
        // meet, one block was given out twice: up = 1000 and down = 998 both mean block 999.
        if (up - 1 >= down + 1) FrameRaise(ERR_ALG_STATE, LINE_RBA_OVERFLOW, "RBA table overflow");
    }
    return result;
}

int GbbmFrame::PCBBufferGenerate() {
    int result = CalculateReplacementBlks();
    // No page is built after a nonzero result, and the sockets' pages are all marked invalid by
    // then.
    if (result) return result;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        const u32 n = m_bad_blk_listed[d];
        if (n > m_blk_bad_max) continue;  // failed above, no replacement pairs
        if (n > m_member.map_limit) {
            char line[96];
            std::snprintf(line, sizeof line, "Map table is too small for %u blocks on DUT%u \n", n, d + 1);
            if (!SocketFail(d, line)) result = 1;
            continue;
        }
        for (u32 k = 0; k < m_member.page_kinds; ++k) BuildKind(d, uchar(k));
        // Set only once all kinds are built, so a raise part way leaves the socket without pages.
        m_pages_valid[d] = true;
    }
    return result;
}

void GbbmFrame::SpareWriterCheck() {
    // Every spare writer fills at least one 16-byte spare piece.
    if (m_spare_sz_bytes < SPARE_PIECE_BYTES) PageSizeRaise(false);
    // The size is in words, so 1024 also covers an x16 device with 2048-byte pages.
    switch (m_page_size) {
        case 512:
        case 1024:
        case 2048:
            return;
        case 256:
            PageSizeRaise(true);
        default:
            PageSizeRaise(false);
    }
}

void GbbmFrame::BuildKind(u32 dut, uchar kind) {
    // The main bytes of a kind must never be written into a page size that
    // no spare writer serves: such a page may be smaller than a map sector.
    SpareWriterCheck();
    uchar* page = m_pcb_page_p[kind][dut];
    // Refilled for each build; a shorter bad-block list would otherwise leave map entries of
    // earlier devices behind the new ones.
    std::memset(page, kFill, m_page_bytes);
    BuildPageMain(dut, kind, page);
    // The order matters: the small-page spare holds an ECC computed over the main bytes, so these
    // must be complete. The byte swap comes last and covers main and spare alike, since the
    // writers address single bytes in unswapped order.
    SpareAreaWrite(kind, page, SpareOf(page));
    if (X16Swap()) SwapEndianBuff(page, m_page_bytes);
}

bool GbbmFrame::BadBlocksReadNotify() {
    // Pages of earlier devices are never handed out for new ones.
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) m_pages_valid[d] = false;
    // True means failure. The base call comes first, and a failure there ends the work before any
    // control page is generated.
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate() != 0;
}

// Control pages are generated in BadBlocksReadNotify, when the lists are known, not on new image
// data.
void GbbmFrame::NewImageDataNotify() {}

bool GbbmFrame::X16Swap() { return m_dev_word_size == 2 && !m_flashapi_p->OptionFlagGet(OPTION_X16_BYTE_ORDER); }

// ---------------------------------------------------------------------------
// Spare writers

void GbbmFrame::SpareAreaWrite(uchar kind, uchar* page, uchar* spare) {
    switch (m_page_size) {
        case 512:
            // An x16 device with 512-word pages follows the member's choice: the 8-bit layout, two
            // fixed marks, or a spare area left at 0xFF.
            if (m_width_bits == 8 || m_member.x16_small_spare == X16_SPARE_SMALL) {
                SetSpareAreaValues(page, spare, kind);
            } else if (m_member.x16_small_spare == X16_SPARE_FIXED && m_spare_sz_bytes >= 22) {
                // Byte 5 of the first and of the second 16-byte spare piece; the second mark is
                // why at least 22 spare bytes are required.
                spare[5] = 0xFE;
                spare[21] = 0xFE;
            }
            return;
        case 1024:
        case 2048:
            SetSpareAreaValuesLargeDW(page, spare, kind);
            return;
        case 256:
            PageSizeRaise(true);
        default:
            PageSizeRaise(false);
    }
}

void GbbmFrame::SetSpareAreaValues(uchar* page, uchar* spare, uchar kind) {
    // A partition page keeps its spare area at 0xFF, without mark or ECC.
    if (kind == KIND_PARTITION) return;
    // Leaves its result in ecc_gen, which is copied into the spare bytes below.
    EccGen3(page, false);
    uchar* s = spare;
    // These kinds start with a three-byte page number, low byte first, which moves the mark and
    // ECC up by 3. That makes 11 bytes, within the 16 that SpareWriterCheck demands.
    if (kind == KIND_UPCB || kind == KIND_LPCB || kind == KIND_UNLOCKED_MAP) {
        // With the RBA at block 984 and 32 pages per block the number is 31488 (0x7B00), stored as
        // 00 7B 00; KIND_UNLOCKED_MAP gets 0x7B02. On a device of 1024 blocks KIND_LPCB gets 1023
        // * 32 = 32736 (0x7FE0).
        u32 pageNo = m_usRBAStartNo * m_pages_per_block;
        if (kind == KIND_LPCB) pageNo = (m_dev_blocks - 1) * m_pages_per_block;
        if (kind == KIND_UNLOCKED_MAP) pageNo += 2;
        s[0] = uchar(pageNo);
        s[1] = uchar(pageNo >> 8);
        s[2] = uchar(pageNo >> 16);
        s += 3;
    }
    s[0] = 0xFE;
    s[1] = 0xFF;
    s[2] = 0xFF;
    s[3] = ecc_gen[0];
    s[4] = ecc_gen[1];
    s[5] = ecc_gen[2];
    s[6] = 0x00;
    s[7] = 0x00;
}

void GbbmFrame::SetSpareAreaValuesLargeDW(uchar*, uchar* spare, uchar kind) {
    // The kind is only checked: large pages get the same eight bytes for each valid kind and no
    // ECC.
    if (kind >= m_member.page_kinds) {
        dbgprintf("special_block = %d\n", int(kind));
        FrameRaise(ERR_ALG_STATE, LINE_NOT_SPECIAL, "Not a special block.");
    }
    static constexpr uchar kLarge[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(spare, kLarge, sizeof kLarge);
}

void GbbmFrame::PageSizeRaise(bool underDevelopment) {
    if (underDevelopment) FrameRaise(ERR_ALG_STATE, LINE_UNDER_DEVELOPMENT, "Under development.");
    // The raise text does not carry the size, so it goes to the debug output first.
    dbgprintf("m_page_size = %d\n", int(m_page_size));
    FrameRaise(ERR_ALG_STATE, LINE_SPARE_UNDEFINED, "Not defined spare area.");
}

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
u32 GbbmFrame::SwapEndian(u32 v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

void GbbmFrame::SwapEndianBuff(uchar* buf, u32 count) {
    // Swaps whole pairs only; with an odd count the last byte stays where it is.
    for (u32 i = 0; i + 1 < count; i += 2) {
        const uchar t = buf[i];
        buf[i] = buf[i + 1];
        buf[i + 1] = t;
    }
}

// ---------------------------------------------------------------------------
// Page writers

void GbbmFrame::PcbPageWrite(uchar* page, const char* signature, u32 block) {
    // Copies exactly 8 bytes without a terminator, so the signature must be at least that long.
    // Bytes from 20 on are left as the caller filled them.
    std::memcpy(page, signature, 8);
    codec::PutLe16(page + 8, 1);
    codec::PutLe16(page + 10, block);
    std::memset(page + 12, 0, 8);
}

void GbbmFrame::PartitionPageWrite(uchar* page, const uchar* signature8, u32 version, u32 count,
                                   const PartitionEntry* entries) {
    std::memcpy(page, signature8, 8);
    codec::PutLe32(page + 8, version);
    codec::PutLe32(page + 12, count);
    // entries must hold at least this many records. Record j starts at byte 16 + 16 * j, so record
    // 2 lies at byte 48.
    const u32 written = count < MAX_PARTITIONS ? count : MAX_PARTITIONS;
    for (u32 j = 0; j < written; ++j) {
        uchar* e = page + 16 + 16 * j;
        codec::PutLe32(e, entries[j].id);
        codec::PutLe32(e + 4, entries[j].attribute);
        codec::PutLe32(e + 8, entries[j].start);
        codec::PutLe32(e + 12, entries[j].length);
    }
}

// Writes the pairs whose bad block lies in lo (included) to hi (excluded). examine limits how many
// list entries are looked at, not how many are written, so entries outside the range use it up
// too.
void GbbmFrame::MapPageWrite(uchar* page, const uchar* header4, u32 dut, u32 lo, u32 hi, u32 examine, u32 sectors) {
    // Never past the main area, whatever the member asks.
    const u32 fit = m_mainarea_sz_bytes / SECTOR_BYTES;
    if (sectors > fit) sectors = fit;
    // Each sector gets the header, even one that no entry reaches.
    for (u32 s = 0; s < sectors; ++s) std::memcpy(page + SECTOR_BYTES * s, header4, 4);
    const u32 n = m_bad_blk_listed[dut] < examine ? m_bad_blk_listed[dut] : examine;
    const u32 most = sectors * MAP_ENTRIES_PER_SECTOR;
    u32 written = 0;
    // Stops without an error when the sectors are full. Entries are packed in list order and run
    // on behind the header of the next sector.
    for (u32 i = 0; i < n && written < most; ++i) {
        const BB_LIST_ENTRY& e = m_bad_blk_list_p[dut][i];
        if (e.block < lo || e.block >= hi) continue;
        uchar* p =
            page + SECTOR_BYTES * (written / MAP_ENTRIES_PER_SECTOR) + 4 + 4 * (written % MAP_ENTRIES_PER_SECTOR);
        codec::PutLe16(p, e.block);
        // The replacement is stored relative to the RBA start: block 1021 with the RBA at 984 is
        // written as 37. CalculateReplacementBlks must have set value before.
        codec::PutLe16(p + 2, e.value - m_usRBAStartNo);
        ++written;
    }
}

// ---------------------------------------------------------------------------
// Paging

uchar* GbbmFrame::ImagePage(u32 block, u32 page, ImagePageInfo& info) {
    DATA_MODE_E mode;
    uchar* data[BB_NUM_DUTS] = {};
    // Calls the base version by name, so a control page can use an image page without coming back
    // through this class's PageDataGet.
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    return data[0];
}

void GbbmFrame::AllDuts(DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], DATA_MODE_E m, uchar* p) {
    mode = m;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) data[d] = p;
}

void GbbmFrame::KindPerDut(DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], u32 kind) {
    mode = DATA_MODE_PER_DUT;
    // Sockets without valid pages get a pointer here too; PageDataGet takes it away again
    // afterwards.
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) data[d] = m_pcb_page_p[kind][d];
}

// Each sectors entry points at the sector itself, but each spares entry points at the start of a
// page, whose first spare piece is copied to piece i. A null entry leaves what base, or the 0xFF
// fill, put there.
uchar* GbbmFrame::SectorPageCompose(u32 dut, const uchar* base, const uchar* const sectors[SECTORS_PER_PAGE],
                                    const uchar* const spares[SECTORS_PER_PAGE]) {
    // Four sectors need 2048 main bytes and four spare pieces 64 spare bytes;
    // any other geometry would be written past the page buffers.
    if (m_mainarea_sz_bytes < SECTORS_PER_PAGE * SECTOR_BYTES ||
        m_spare_sz_bytes < SECTORS_PER_PAGE * SPARE_PIECE_BYTES)
        FrameRaise(ERR_ALG_SETUP, LINE_SECTOR_GEOMETRY, "Page geometry does not fit the sector layout");
    // There is one buffer per socket, so the next call for the same socket overwrites the page
    // returned before. base and the sources must not lie in this buffer, as memcpy does not allow
    // overlap.
    uchar* out = m_sector_page_p[dut];
    if (base)
        std::memcpy(out, base, m_page_bytes);
    else
        std::memset(out, kFill, m_page_bytes);
    for (u32 i = 0; i < SECTORS_PER_PAGE; ++i) {
        if (sectors[i]) std::memcpy(out + SECTOR_BYTES * i, sectors[i], SECTOR_BYTES);
        if (spares[i])
            std::memcpy(out + m_mainarea_sz_bytes + SPARE_PIECE_BYTES * i, spares[i] + m_mainarea_sz_bytes,
                        SPARE_PIECE_BYTES);
    }
    return out;
}

// Spreads the first map sector over a four-sector page: two full copies, then two blank sectors
// with only the header, each with the map's first spare piece.
uchar* GbbmFrame::MapSectorPage(u32 dut, const uchar* map) {
    const uchar* b = m_blank_page_p;
    const uchar* const sectors[SECTORS_PER_PAGE] = {map, map, b, b};
    const uchar* const spares[SECTORS_PER_PAGE] = {map, map, map, map};
    uchar* out = SectorPageCompose(dut, nullptr, sectors, spares);
    // The headers go in after the compose step, which would overwrite them with blank sectors.
    // They come from the built map page and so already have the device's byte order.
    std::memcpy(out + 2 * SECTOR_BYTES, map, 4);
    std::memcpy(out + 3 * SECTOR_BYTES, map, 4);
    return out;
}

void GbbmFrame::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) {
    // A page equal to the page count is out of range as well.
    if (block > NumBlocksProgGet() || page >= m_pages_per_block) FrameRaise(ERR_RANGE, LINE_PAGE_RANGE, nullptr);
    // Data blocks come straight from the base class and need no valid control pages.
    if (block < m_data_blocks) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    const u32 k = block - m_data_blocks;
    // Catches the block equal to NumBlocksProgGet, which the range check above lets through.
    if (k >= CtlBlocks()) FrameRaise(ERR_RANGE, LINE_PAGE_CTL, nullptr);
    ControlPageGet(k, block, page, mode, data, info);
    // A DUT without control pages gets nothing written to its control blocks.
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (m_pages_valid[d]) continue;
        // The mode has to become per socket for a null to count for one socket alone. The other
        // entries keep the pointers that ControlPageGet set, even when all shared one buffer.
        mode = DATA_MODE_PER_DUT;
        data[d] = nullptr;
    }
}
