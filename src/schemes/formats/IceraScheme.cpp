// The ICERA header copies, boot copies, file-system partitions and the
// read-back of the bad block bitmaps.

#include "schemes/formats/IceraScheme.h"

#include "LM_Phapi.h"
#include "codec/bytes.h"
#include "dbg.h"
#include "schemes/shared/FlashBbtPage.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char* const kPartStartNames[IceraScheme::NUM_PARTITIONS] = {
    nullptr,  // partition 0 starts at "ICERA: Filesystem Start Block"
    "ICERA: Filesystem 2nd Partition Start Block",
    "ICERA: Filesystem 3rd Partition Start Block",
    "ICERA: Filesystem 4th Partition Start Block",
    "ICERA: Filesystem 5th Partition Start Block",
};
const char* const kPartBlocksNames[IceraScheme::NUM_PARTITIONS] = {
    "ICERA: Filesystem 1st Partition Blocks", "ICERA: Filesystem 2nd Partition Blocks",
    "ICERA: Filesystem 3rd Partition Blocks", "ICERA: Filesystem 4th Partition Blocks",
    "ICERA: Filesystem 5th Partition Blocks",
};

}  // namespace

// The starting numbers equal the fallbacks in ReadSettings. A last good header of -1 means that no
// bitmap copy has been accepted yet.
IceraScheme::IceraScheme(BB_SCHEME_CTOR_PARAMS, const Member& member)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_member(member),
      m_dwNumHeaderCpy(4),
      m_dwMaxBBallowedWithinHeaderArea(0),
      m_dwBootCodeBlocks(1),
      m_dwBootCodeCopies(4),
      m_dwImageFSStartBlock(16),
      m_dwSpareBootBlocks(0),
      m_dwPartStart{},
      m_dwPartBlocks{},
      m_dwPartMaxBB{},
      m_header_page_p{},
      m_bitmap_page_p{},
      m_ecc_page_p{},
      m_BadBlockInfo_p(nullptr),
      m_iLastGoodHeader(-1),
      m_rba_start(0),
      m_rba_size(0),
      m_uba_start(0) {}

IceraScheme::~IceraScheme() {
    dbgprintf("%s: dtor\n", m_member.name);
    // The pages come from the API's MemAlloc and must go back through its MemFree, so without the
    // API pointer there is nothing to release them with.
    if (!m_flashapi_p) return;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        for (uchar* p : {m_header_page_p[d], m_bitmap_page_p[d], m_ecc_page_p[d]})
            if (p) m_flashapi_p->MemFree(p);
    }
    if (m_BadBlockInfo_p) m_flashapi_p->MemFree(m_BadBlockInfo_p);
}

// ---------------------------------------------------------------------------
// Initialize

void IceraScheme::ReadSettings() {
    m_dwNumHeaderCpy = SFValueGetOr("ICERA: Header Copies", 4);
    // Must stay below the number of copies minus 1: with 4 copies the largest accepted value is 2,
    // and a single copy is rejected even with 0.
    m_dwMaxBBallowedWithinHeaderArea = SFValueGetOr("ICERA: Max BB in Header Area", 0);
    m_dwBootCodeBlocks = SFValueGetOr("ICERA: Boot Code Blocks", 1);
    m_dwBootCodeCopies = SFValueGetOr("ICERA: Boot Code Copies", 4);
    m_dwImageFSStartBlock = SFValueGetOr("ICERA: Filesystem Start Block", 16);
    // Signed: with no header copy at all (H = 0) the bound H - 1 must not
    // wrap into a limit every value passes.
    if (std::int64_t(m_dwMaxBBallowedWithinHeaderArea) >= std::int64_t(m_dwNumHeaderCpy) - 1)
        IceraRaise(m_member.lines.header_area, "Too many BB allowed in header area!");
}

// An unused partition is recognised by a start at or past the programmed range or by zero blocks,
// so there is no separate flag to keep in step.
bool IceraScheme::Used(u32 i) {
    return m_dwPartStart[i] < NumBlocksProgGet() && m_dwPartBlocks[i] != 0;
}

// The first pass fixes starts and sizes, the second derives each partition's bad block limit from
// the gap to the next one. They cannot be merged, because a limit depends on a later partition's
// start.
void IceraScheme::SetUpPartitions() {
    const u32 prog = NumBlocksProgGet();
    for (u32 i = 0; i < NUM_PARTITIONS; ++i) {
        if (i == 0) {
            m_dwPartStart[0] = m_dwImageFSStartBlock;
        } else {
            u32 start = 0;
            const bool given = m_flashapi_p->SFValueGet(kPartStartNames[i], &start);
            // Starts must rise. A missing or rejected start becomes prog, and no later start can
            // then pass both tests. With prog = 1000 and starts 16, 200, none, 600 the result is
            // 16, 200, 1000, 1000, 1000.
            m_dwPartStart[i] = (given && start > m_dwPartStart[i - 1] && start < prog) ? start : prog;
        }
        // A start at or past the programmed range leaves the partition empty.
        u32 blocks = m_dwPartStart[i] < prog ? prog - m_dwPartStart[i] : 0;
        const u32 setting = SFValueGetOr(kPartBlocksNames[i], 0);
        // A size setting can only shorten the partition. Zero, or a value at or above the
        // available blocks, leaves it running to the end of the programmed range.
        if (setting != 0 && setting < blocks) blocks = setting;
        m_dwPartBlocks[i] = blocks;
    }
    for (u32 i = 0; i < NUM_PARTITIONS; ++i) {
        // Stays in force when no later partition starts inside the programmed range; otherwise the
        // gap replaces it below.
        m_dwPartMaxBB[i] = m_blk_bad_max;
        if (!Used(i)) continue;
        for (u32 j = 0; j < NUM_PARTITIONS; ++j) {
            if (!(m_dwPartStart[j] < prog && m_dwPartStart[j] > m_dwPartStart[i])) continue;
            // Signed so that an overlap shows as a negative gap. Start 16 with 150 blocks before a
            // partition at 200 gives 200 - 166 = 34 allowed bad blocks. Without a size setting the
            // first partition would run to prog and be reported as overlapping.
            const std::int64_t gap =
                std::int64_t(m_dwPartStart[j]) - (std::int64_t(m_dwPartStart[i]) + m_dwPartBlocks[i]);
            if (gap < 0) {
                dbgprintf("ERROR, current FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n",
                          int(i), int(m_dwPartStart[i]), int(m_dwPartBlocks[i]), int(m_dwPartMaxBB[i]));
                dbgprintf("ERROR, next FS partition[#%d], start blok = #%d\n", int(j), int(m_dwPartStart[j]));
                IceraRaise(m_member.lines.overlap, "FS partition settings overlapped!");
            }
            m_dwPartMaxBB[i] = u32(gap);
            // Accepted starts rise with the index, so the first later start found is the nearest
            // and the search can end.
            break;
        }
    }
}

void IceraScheme::AllocatePages() {
    // The fragment ECC is laid out for raw pages of 2048 + 64 bytes.
    if (m_mainarea_sz_bytes != MAIN_BYTES || m_spare_sz_bytes != SPARE_BYTES)
        IceraRaise(m_member.lines.geometry, "Page geometry does not fit the fragment ECC");
    // A page already held is kept, so a second Initialize does not allocate it again.
    auto take = [this](uchar*& p) {
        if (!p) p = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
        if (!p) IceraRaise(m_member.lines.page_alloc, "No enough memory for the header pages");
    };
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        take(m_header_page_p[d]);
        take(m_bitmap_page_p[d]);
        take(m_ecc_page_p[d]);
    }
}

void IceraScheme::Initialize() {
    dbgprintf("%s::Initialize ()\n", m_member.name);
    dbgprintf("m_mainarea_sz_bytes = #%d, m_spare_sz_bytes = #%d, m_page_sz_bytes = #%d\n", int(m_mainarea_sz_bytes),
              int(m_spare_sz_bytes), int(m_page_sz_bytes));
    BadBlockMgr::Initialize();
    // Has to run before SetUpPartitions, which takes the start of partition 0 from these settings.
    ReadSettings();
    SetUpPartitions();

    // Formed in 64 bits so that large settings cannot wrap and pass the test below. The defaults
    // give 4 + 1 x 4 = 8, and with the file system at 16 that leaves 8 spare boot blocks.
    const u64 bootEnd = u64(m_dwNumHeaderCpy) + u64(m_dwBootCodeBlocks) * m_dwBootCodeCopies;
    if (m_dwImageFSStartBlock < bootEnd) IceraRaise(m_member.lines.fs_start, "Filesystem start block error");
    m_dwSpareBootBlocks = u32(m_dwImageFSStartBlock - bootEnd);

    AllocatePages();

    const u32 prog = NumBlocksProgGet();
    // The spare blocks, 8 to 15 with the defaults, are not programmed from the image. Their number
    // is the bad block allowance AreaChecks applies to the boot area.
    for (u32 b = m_dwImageFSStartBlock - m_dwSpareBootBlocks; b < m_dwImageFSStartBlock; ++b)
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    // Image blocks in a gap between partitions belong to no partition and are not programmed.
    for (u32 b = m_dwImageFSStartBlock; b < prog; ++b)
        if (FindFSPartition(b) < 0) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);

    for (u32 d = 0; d < BB_NUM_DUTS; ++d) m_bad_blk_listed[d] = 0;
    m_rba_size = m_blk_bad_max;
    // Falls back to 0 instead of wrapping when the allowance exceeds the device; the range test
    // below then raises.
    m_rba_start = m_blk_bad_max <= m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0;
    m_uba_start = 0;
    const u64 rbaEnd = u64(m_rba_start) + m_rba_size;
    if (m_img_blocks > m_dev_blocks) IceraRaise(m_member.lines.image_blocks, "Image blks exceed device blks");
    if (m_uba_start >= m_dev_blocks) IceraRaise(m_member.lines.uba_exceeds, "UBA area exceeds device size.");
    if (rbaEnd > m_dev_blocks || m_blk_bad_max > m_dev_blocks)
        IceraRaise(m_member.lines.rba_exceeds, "RBA area exceeds device size.");
    // With the UBA start at 0 this is reached only when the reserve also starts at 0, for instance
    // when the bad block allowance equals the device size.
    if (m_uba_start >= m_rba_start && m_uba_start <= rbaEnd)
        IceraRaise(m_member.lines.uba_in_rba, "UBA start block is in RBA area.");
    m_flashapi_p->BlockEnableCommit();

    // One byte per device block, in which bit s stands for socket s. The array is kept over
    // repeated calls and cleared each time.
    if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_dev_blocks));
    if (!m_BadBlockInfo_p)
        ExcErrorMsg(ERR_ASSERT, m_member.lines.info_alloc, m_member.file, "assert failed: m_BadBlockInfo_p");
    std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);

    dbgprintf("%s:\n", m_member.name);
    dbgprintf("m_dwNumHeaderCpy = #%d, m_dwMaxBBallowedWithinHeaderArea = #%d\n", int(m_dwNumHeaderCpy),
              int(m_dwMaxBBallowedWithinHeaderArea));
    dbgprintf("m_dwBootCodeBlocks = #%d, m_dwBootCodeCopies = #%d, m_dwImageFSStartBlock = #%d\n",
              int(m_dwBootCodeBlocks), int(m_dwBootCodeCopies), int(m_dwImageFSStartBlock));
    for (u32 i = 0; i < NUM_PARTITIONS; ++i)
        if (Used(i))
            dbgprintf("FS partition[#%d], start blok = #%d, used data blocks = #%d, bb max = #%d\n", int(i),
                      int(m_dwPartStart[i]), int(m_dwPartBlocks[i]), int(m_dwPartMaxBB[i]));
}

// ---------------------------------------------------------------------------
// Counts and translation

u32 IceraScheme::NumBlocksProgGet() {
    // The blocks set aside for bad ones are not available to the image: 1024 device blocks with an
    // allowance of 20 cap a full-size image at 1004. An allowance as large as the device gives 0.
    const u32 devUsable = m_blk_bad_max < m_dev_blocks ? m_dev_blocks - m_blk_bad_max : 0;
    return m_img_blocks < devUsable ? m_img_blocks : devUsable;
}

u32 IceraScheme::NumBlocksReadGet() { return NumBlocksProgGet(); }

// The end is exclusive and computed in 64 bits. Blocks in a gap, or before the first partition,
// give -1.
int IceraScheme::FindFSPartition(u32 block) {
    for (u32 i = 0; i < NUM_PARTITIONS; ++i)
        if (Used(i) && m_dwPartStart[i] <= block && u64(block) < u64(m_dwPartStart[i]) + m_dwPartBlocks[i])
            return int(i);
    return -1;
}

void IceraScheme::BlockNumTranslate(u32 logical, u32* phys) {
    // Header copies stay in their own block, bad or not; PageDataGet and AreaChecks deal with bad
    // ones. The other areas are each translated with their own first block as base, and a
    // file-system block outside the partitions uses the file-system start.
    if (logical < m_dwNumHeaderCpy) {
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) phys[d] = logical;
    } else if (logical < m_dwImageFSStartBlock) {
        BlockNumTranslate_Skip(logical, phys, m_dwNumHeaderCpy);
    } else {
        const int p = FindFSPartition(logical);
        BlockNumTranslate_Skip(logical, phys, p >= 0 ? m_dwPartStart[p] : m_dwImageFSStartBlock);
    }
}

// A plain linear search, so it does not depend on the order of the list.
bool IceraScheme::Listed(u32 dut, u32 block) const {
    for (u32 i = 0; i < m_bad_blk_listed[dut]; ++i)
        if (m_bad_blk_list_p[dut][i].block == block) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Header and bitmap pages

u32 IceraScheme::CalculateChecksumI4(const uchar* bytes, u32 count) {
    u32 sum = 0;
    // From each group of four bytes the second, first and third form a 24-bit number, and the
    // fourth does not enter the sum. Bytes 01 02 03 04 add 0x020103. The fold then joins the
    // halves by OR, giving 0x0103, and the result is 0xFFFFFEFC.
    for (u32 k = 0; k + 3 < count; k += 4) sum += u32(bytes[k + 1]) * 65536u + u32(bytes[k]) * 256u + bytes[k + 2];
    while (sum >= 65536u) sum = (sum & 0xFFFFu) | (sum >> 16);
    return ~sum;
}

// Patches the device size, copy number and boot block positions into a copy of the image page,
// then adds the fragment ECC. The returned buffer is shared with BitmapPageBuild, so it holds this
// page only until the next build for the same DUT.
uchar* IceraScheme::HeaderPageBuild(u32 dut, u32 copy, const uchar* image) {
    uchar* h = m_header_page_p[dut];
    std::memcpy(h, image, m_page_sz_bytes);
    codec::PutLe32(h + 16, m_dev_blocks);
    codec::PutLe32(h + 20, copy);
    const u32 H = m_dwNumHeaderCpy, B = m_dwBootCodeBlocks;
    // The translation fills a number for each DUT, but only this DUT's own entry goes into its
    // header.
    for (u32 c = 0; c < HEADER_BOOT_COPIES; ++c) {
        u32 phys[BB_NUM_DUTS] = {};
        BlockNumTranslate_Skip(H + c * B, phys, H);
        codec::PutLe32(h + 24 + 4 * c, phys[dut]);
    }
    // The last block of the last boot copy listed in the header, after the same translation.
    u32 last[BB_NUM_DUTS] = {};
    BlockNumTranslate_Skip(H + HEADER_BOOT_COPIES * B - 1, last, H);
    codec::PutLe32(h + 56, last[dut]);
    // Covers bytes 4 to 59, which include all the fields patched above, so it must come after them
    // and before the ECC.
    codec::PutLe32(h, CalculateChecksumI4(h + 4, 56));

    uchar* out = m_ecc_page_p[dut];
    std::memset(out, 0xFF, m_page_sz_bytes);
    std::memcpy(out, h, m_page_sz_bytes);
    FragmentEccWrite(out);
    return out;
}

uchar* IceraScheme::BitmapPageBuild(u32 dut) {
    uchar* m = m_bitmap_page_p[dut];
    std::memset(m, 0x00, m_mainarea_sz_bytes);
    std::memset(m + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    for (u32 i = 0; i < m_bad_blk_listed[dut]; ++i) {
        const u32 k = m_bad_blk_list_p[dut][i].block;
        // The lowest bit stands for the lowest block: block 19 sets bit 3 of byte 2. A block
        // number beyond the main area's bits is left out instead of spilling into the spare.
        if (k / 8 < m_mainarea_sz_bytes) m[k / 8] = uchar(m[k / 8] | (1u << (k & 7)));
    }
    uchar* out = m_ecc_page_p[dut];
    std::memset(out, 0xFF, m_page_sz_bytes);
    std::memcpy(out, m, m_page_sz_bytes);
    FragmentEccWrite(out);
    return out;
}

void IceraScheme::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                              ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block >= m_dwNumHeaderCpy) return;
    // Kept because the loop replaces data[0] for the first DUT while the following ones still
    // build from the image page.
    const uchar* image = data[0];
    // Page 0 is a patched copy of the image, so it cannot be built without one. Page 1 is made
    // from the bad block list alone.
    if (page == 0 && !image) Raise(ERR_RANGE, m_member.lines.geometry, m_member.file, nullptr);
    if (page <= 1) mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        // With an allowance of 0 this test is skipped, since AreaChecks then fails a DUT on its
        // first bad header block.
        if (m_dwMaxBBallowedWithinHeaderArea != 0 && Listed(d, block)) {
            // A bad header block gets nothing written, on any page.
            mode = DATA_MODE_PER_DUT;
            data[d] = nullptr;
            continue;
        }
        if (page <= 1) data[d] = page == 0 ? HeaderPageBuild(d, block, image) : BitmapPageBuild(d);
    }
}

int IceraScheme::BBMDisturbBlankCheck() { return m_dwMaxBBallowedWithinHeaderArea != 0 ? 1 : 0; }

// ---------------------------------------------------------------------------
// Bad block checks after the scan

bool IceraScheme::AreaChecks(u32 dut) {
    const u32 socket = SocketNumChange(dut + 1);
    u32 header = 0, boot = 0, part[NUM_PARTITIONS] = {};
    for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k) {
        const u32 b = m_bad_blk_list_p[dut][k].block;
        if (b < m_dwNumHeaderCpy)
            ++header;
        else if (b < m_dwImageFSStartBlock)
            ++boot;
        for (u32 i = 0; i < NUM_PARTITIONS; ++i) {
            // The window includes the spare blocks behind the partition, because bad blocks there
            // use up the allowance too. Start 16 with 150 blocks and a limit of 34 counts bad
            // blocks 16 to 199.
            const u64 end = u64(m_dwPartStart[i]) + m_dwPartBlocks[i] + m_dwPartMaxBB[i];
            if (Used(i) && b >= m_dwPartStart[i] && b < end) ++part[i];
        }
    }
    char line[160];
    if (header > m_dwMaxBBallowedWithinHeaderArea) {
        std::snprintf(line, sizeof line,
                      "There are too many bad blocks(%u) within header copy area on DUT%u, only #%u BB allowed\n",
                      header, socket, m_dwMaxBBallowedWithinHeaderArea);
        // A header or boot failure ends the checks for this DUT, and the answer decides whether
        // the run goes on. The partition loop below instead continues with the next partition
        // after a report.
        return SocketFail(dut, line);
    }
    if (boot > m_dwSpareBootBlocks) {
        std::snprintf(line, sizeof line,
                      "There are too many bad blocks(%u) within boot code copy area on DUT%u, only #%u BB allowed\n",
                      boot, socket, m_dwSpareBootBlocks);
        return SocketFail(dut, line);
    }
    for (u32 i = 0; i < NUM_PARTITIONS; ++i) {
        if (!Used(i) || part[i] <= m_dwPartMaxBB[i]) continue;
        std::snprintf(line, sizeof line,
                      "There are too many bad blocks(%u) within FS partition(%u) on DUT%u, only #%u BB allowed\n",
                      part[i], i, socket, m_dwPartMaxBB[i]);
        if (!SocketFail(dut, line)) return false;
    }
    return true;
}

// Returns true to stop. A DUT over the total limit skips the area checks. Once a stop was
// requested, the remaining DUTs are compared with the total limit only.
bool IceraScheme::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stopped = false;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (m_bad_blk_listed[d] > m_blk_bad_max) {
            char line[128];
            std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n",
                          m_bad_blk_listed[d], SocketNumChange(d + 1), m_blk_bad_max);
            if (!SocketFail(d, line)) stopped = true;
            continue;
        }
        if (stopped) continue;
        if (!AreaChecks(d)) stopped = true;
    }
    return stopped;
}

// ---------------------------------------------------------------------------
// Read-back of the bitmaps at the scan

int IceraScheme::BB_QueryStyle() { return BBMARK_TABLE; }

// BB_TableAnalyzeResult only adds bits, so marks of an earlier scan would survive without this
// reset.
int IceraScheme::BB_InitialHandleBBMark() {
    m_iLastGoodHeader = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int IceraScheme::BB_TableGetNumPages() { return int(m_dwNumHeaderCpy); }

// Copy i of the bitmap is page 1 of block i, the same place where PageDataGet puts it when
// programming.
int IceraScheme::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || u32(i) >= m_dwNumHeaderCpy) return 0;
    block = i;
    page = 1;
    return 1;
}

// Accepts copy i only if each active socket delivers a page that passes the ECC check. Sockets
// handled before a failing one have already added their bits, which stay. The ECC page buffers
// serve as scratch space, so pages built there earlier are overwritten.
int IceraScheme::BB_TableAnalyzeResult(int i, u16** data) {
    if (i < 0 || u32(i) >= m_dwNumHeaderCpy || !data || !m_BadBlockInfo_p) return 0;
    const u16 active = ActiveDUTMaskGet();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!((active >> s) & 1u)) continue;
        // A socket without its page has no bitmap to offer.
        if (!data[s] || !m_ecc_page_p[s]) return 0;
        uchar* page = m_ecc_page_p[s];
        uchar* src = reinterpret_cast<uchar*>(data[s]);
        std::memset(page, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(page, src, m_page_words, 0);
        if (!FragmentEccCheck(page, s, i)) {
            m_flashapi_p->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
            return 0;
        }
        // Converted again from the source, so the bits are read from a fresh page whatever the
        // check did to the buffer.
        BBTable_Flexmemcpy(page, src, m_page_words, 0);
        BBMgr_SwapEndian(page, 0, nullptr, 0);
        for (u32 k = 0; 8 * k < m_dev_blocks && k < m_mainarea_sz_bytes; ++k) {
            for (u32 bit = 0; bit < 8; ++bit) {
                // The reverse of the numbering in BitmapPageBuild: byte 2, bit 3 is block 19. Bits
                // are combined by OR over the copies, so a block counts as bad for a socket when
                // one copy says so.
                const u32 block = 8 * k + bit;
                if (block < m_dev_blocks && ((page[k] >> bit) & 1u))
                    m_BadBlockInfo_p[block] = uchar(m_BadBlockInfo_p[block] | (1u << s));
            }
        }
    }
    m_iLastGoodHeader = i;
    return 1;
}

void IceraScheme::BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) {
    // A width of 0 means the device's bus width and a word count of 0 the whole page; widths other
    // than 8 and 16 raise an error.
    if (width == 0) width = uchar(m_dev_word_size * 8);
    if (words == 0) words = m_page_words;
    if (!dst || !src || (width != 8 && width != 16))
        Raise(ERR_ALG_SETUP, m_member.lines.flexmemcpy, m_member.file, "BBTable_Flexmemcpy Error\n");
    FlashBbtPage::ReadBackToBytes(dst, src, words, width);
}

int IceraScheme::BB_GetBadBlockInfo(uchar* perBlockInfo) {
    // The test for zero copies is needed: H - 1 would be -1, which equals the value for no
    // accepted header and would pass the next test.
    if (!perBlockInfo || !m_BadBlockInfo_p || m_dwNumHeaderCpy == 0) return 0;
    // Results are handed out only if the last copy was accepted, index 3 with 4 copies. Failure of
    // an earlier copy does not prevent this. The caller's array must hold one byte per device
    // block.
    if (m_iLastGoodHeader != int(m_dwNumHeaderCpy) - 1) return 0;
    std::memcpy(perBlockInfo, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}
