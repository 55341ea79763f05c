// What the i.MX NAND flash controller table schemes share.
//
// The raises of this file name the scheme's own file; their lines are the
// same in every scheme of the family.

#include "schemes/table/BBMgr_GMPF_NFC_Common.h"

#include "LM_Phapi.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"
#include "schemes/shared/FlashBbtPage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

enum : u16 {
    LINE_FEATURE = 412,
    LINE_PART_END = 418,
    LINE_PART_START = 424,
    LINE_PART_LENGTH = 430,
    LINE_PART_OVERLAP = 436,
    LINE_MALLOC = 461,
    LINE_MARK_OFFSET = 492,
    LINE_MARK_WIDTH = 497,
    LINE_TRANSLATE = 561,
    LINE_ASSERT_END = 612,
    LINE_ASSERT_START = 613,
    LINE_FLEXMEMCPY = 981,
};

const char* const kMarkValid = "Special BB Mark Valid";
const char* const kMarkOffset = "Bad Block Marker Offset";
const char* const kMarkMasks = "Bad Block Mark Masks";

}  // namespace

BBMgr_GMPF_NFC_Common::BBMgr_GMPF_NFC_Common(const char* file, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_file(file),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_max_partitions(0),
      m_part_bad_count{},
      m_block_map_p{},
      m_special_bbmark_p(nullptr) {
    // A Start of 0 is a real block, so the zeroes from the initializer list would read as sixteen
    // partitions in use; -1 makes IsPartitionUsed false until PartitionsRead has run.
    for (u32 n = 0; n < GMPF_MAX_PARTITIONS; ++n) m_part_start[n] = m_part_end[n] = -1;
}

BBMgr_GMPF_NFC_Common::~BBMgr_GMPF_NFC_Common() {
    partmap::MapsFree(m_flashapi_p, m_block_map_p);
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

// Never returns. SpecialMarksBuild relies on this: its branch for an unknown bus width leaves the
// mark code unassigned.
void BBMgr_GMPF_NFC_Common::SetupError(u16 line, const char* msg) { Raise(ERR_ALG_SETUP, line, m_file, msg); }

// Text beyond 1023 characters is cut off, not written past the buffer.
void BBMgr_GMPF_NFC_Common::LogF(const char* format, ...) {
    char line[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    m_flashapi_p->EvtLogPost(line);
}

// ---------------------------------------------------------------------------
// Partitions

bool BBMgr_GMPF_NFC_Common::IsPartitionUsed(u32 n) const { return n < GMPF_MAX_PARTITIONS && m_part_start[n] != -1; }

void BBMgr_GMPF_NFC_Common::PartitionsRead(bool logDetails, bool endAtDevice) {
    u32 prevEnd = 0;
    m_max_partitions = 0;
    for (u32 n = 0; n < GMPF_MAX_PARTITIONS; ++n) {
        u32 start = 0, end = 0, length = 0;
        partmap::FeaturesRead(*this, "QMP Partition", n + 1, start, end, length, LINE_FEATURE, m_file);
        m_part_start[n] = s32(start);
        m_part_end[n] = s32(end);
        m_part_length[n] = length;
        // Wraps when End lies below Start: Start 10 and End 5 give 0xFFFFFFFC, which any ordinary
        // Length would fit. The Start check therefore has to come before the Length check.
        m_part_size[n] = end - start + 1;
        const u32 size = m_part_size[n];
        // A slot with only its Start at -1 does not count here, but it does not pass as unused
        // either: it falls through to the checks, where its End is refused as beyond the device or
        // below Start.
        if (start != NO_BLOCK) m_max_partitions = n + 1;
        // Unsigned throughout: a partition in use whose End is -1 lies beyond
        // the device, and one after a slot not in use (End -1) overlaps it,
        // so the partitions in use run from partition 1 without holes.
        if (start == NO_BLOCK && end == NO_BLOCK) {
            prevEnd = end;
            continue;
        }
        // An End at the device end that passes is refused all the same when
        // the partition's data, which are selected for programming from its
        // Start, would reach past the device.
        const bool endPasses = end == m_dev_blocks && endAtDevice && u64(start) + length <= m_dev_blocks;
        // With 1024 blocks, Start 1000, End 1024 and endAtDevice set, a Length of 24 passes (1000
        // + 24 = 1024). A Length of 25 is refused here, although it fits the partition size of 25.
        // The sum is taken in 64 bits so that a huge Length cannot wrap to a small one.
        if (end >= m_dev_blocks && !endPasses) {
            if (logDetails)
                LogF("Partition Table Error: Partition End Address exceeds device size %x  %d %d ", n, int(end),
                     int(m_dev_blocks));
            SetupError(LINE_PART_END, "Partition End Address exceeds device size.");
        }
        if (end < start) {
            if (logDetails)
                LogF("Partition Table Error: Partition Start address exceeds end address %x  %d %d %d", n, int(start),
                     int(end), int(length));
            SetupError(LINE_PART_START, "Partition Start address exceeds end address.");
        }
        if (length > size) {
            if (logDetails)
                LogF("Partition Table Error: Partition length exceeds partition size %x  %d %d %d", n, int(start),
                     int(end), int(length));
            SetupError(LINE_PART_LENGTH, "Partition length exceeds partition size.");
        }
        // Both ends are inclusive, so a Start equal to the previous End already shares a block.
        // The first slot is exempt because prevEnd begins at 0 and would refuse a partition that
        // starts at block 0.
        if (n > 0 && prevEnd >= start) SetupError(LINE_PART_OVERLAP, "Partition overlap.");
        prevEnd = end;
    }
}

u32 BBMgr_GMPF_NFC_Common::PartitionBadCount(u32 s, u32 n) const {
    // A socket without a bad block list counts as having none.
    return partmap::BadInRange(m_bad_blk_list_p[s], m_bad_blk_list_p[s] ? m_bad_blk_listed[s] : 0,
                               u32(m_part_start[n]), u32(m_part_end[n]));
}

void BBMgr_GMPF_NFC_Common::PartitionAssert(u32 n) const {
    // The unsigned comparison also catches an End of -1, so a slot not in use stops here, before
    // its Start is looked at.
    if (u32(m_part_end[n]) >= m_dev_blocks)
        ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_END, m_file, "assert failed: endPart<m_dev_blocks");
    if (m_part_start[n] < 0) ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_START, m_file, "assert failed: logBlock>=0");
}

// Walks the logical blocks while a second cursor runs over the device blocks, ahead by the number
// of bad blocks passed. With Start 10, End 14 and blocks 11 and 12 bad, skipping maps 10 to 10, 11
// to 13 and 12 to 14, while 13 and 14 get NO_BLOCK. The list must be ascending, since k only moves
// forward. End must be below m_dev_blocks, the size of the map, which is not checked here.
void BBMgr_GMPF_NFC_Common::PartitionWalk(u32 s, u32 n, bool skip) {
    u32* map = m_block_map_p[s];
    if (!map) return;
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const u32 listed = list ? m_bad_blk_listed[s] : 0;
    const u64 start = u32(m_part_start[n]);
    const u64 end = u32(m_part_end[n]);
    u32 k = 0;
    u64 device = start;
    // The counters are 64 bits wide so that device can run past End without wrapping back to a low
    // block number.
    for (u64 logical = start; logical <= end; ++logical, ++device) {
        // Without skip a bad block stays mapped to itself; DropUnwritableSockets is what later
        // keeps data off it.
        if (skip) {
            while (k < listed && list[k].block < device) ++k;
            // A run of consecutive bad blocks is passed over in one step.
            while (k < listed && list[k].block == device) {
                ++device;
                ++k;
            }
        }
        map[logical] = device <= end ? u32(device) : NO_BLOCK;
    }
}

void BBMgr_GMPF_NFC_Common::SocketFailReport(u32 s, const char* line, u32 address, u16 data) {
    m_flashapi_p->EvtLogPost(line);
    // The mask has bit s for socket index s, unlike the log lines, which print 4 - s.
    m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), address, data);
}

// Binary search, so the list must be sorted by block; in an unsorted list a bad block could be
// missed and then written.
bool BBMgr_GMPF_NFC_Common::Listed(u32 s, u32 block) const {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    if (!list) return false;
    const BB_LIST_ENTRY* end = list + m_bad_blk_listed[s];
    const BB_LIST_ENTRY* it =
        std::lower_bound(list, end, block, [](const BB_LIST_ENTRY& e, u32 b) { return e.block < b; });
    return it != end && it->block == block;
}

// Call this after data has been filled in, as a pointer set later would undo the null. The mode
// stays as the caller set it when every socket can take the block.
void BBMgr_GMPF_NFC_Common::DropUnwritableSockets(u32 logical, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]) const {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        const u32 phys = m_block_map_p[s] && logical < m_dev_blocks ? m_block_map_p[s][logical] : NO_BLOCK;
        // NO_BLOCK is the largest u32, so this one comparison also rejects unmapped blocks,
        // sockets without a map and logical blocks past the device.
        if (phys < m_dev_blocks && !Listed(s, phys)) continue;
        data[s] = nullptr;
        mode = DATA_MODE_PER_DUT;
    }
}

// ---------------------------------------------------------------------------
// Maps, buffers, translation

void BBMgr_GMPF_NFC_Common::MapsTake() {
    if (!partmap::MapsAllocate(m_flashapi_p, m_block_map_p, m_dev_blocks))
        SetupError(LINE_MALLOC, "Malloc is not successful.");
}

void BBMgr_GMPF_NFC_Common::HostBufferTake(uchar*& buf, u32 bytes, uchar fill) {
    if (!HostMemTake(buf, bytes, fill)) SetupError(LINE_MALLOC, "Malloc is not successful.");
}

void BBMgr_GMPF_NFC_Common::HostBufferFree(uchar*& buf) { HostMemRelease(buf); }

void BBMgr_GMPF_NFC_Common::BlockNumTranslate(u32 logical, u32* phys) {
    // Translate is not given the size of the maps, so the range has to be checked before the call.
    if (logical > m_dev_blocks - 1) Raise(ERR_ALG_STATE, LINE_TRANSLATE, m_file, "Wrong Block # Passed In");
    partmap::Translate(m_block_map_p, logical, phys);
}

u32 BBMgr_GMPF_NFC_Common::NumBlocksProgGet() { return m_dev_blocks; }

int BBMgr_GMPF_NFC_Common::HasSpecialBBmark() { return 1; }

// Null until SpecialMarksBuild has run, although HasSpecialBBmark answers 1 from the start.
u16* BBMgr_GMPF_NFC_Common::GetSpecialBBmark() { return m_special_bbmark_p; }

int BBMgr_GMPF_NFC_Common::BB_QueryStyle() { return BBMARK_TABLE; }

void BBMgr_GMPF_NFC_Common::Flexmemcpy(uchar* dst, const u16* src, u32 words, u32 width) {
    if (width == 0) width = m_dev_width_bits;
    if (words == 0) words = m_page_words;
    // The defaults are filled in first, so the bus width is held to 8 or 16 just like a width the
    // caller names.
    if (!dst || !src || (width != 8 && width != 16)) SetupError(LINE_FLEXMEMCPY, "Flexmemcpy Error\n");
    FlashBbtPage::ReadBackToBytes(dst, reinterpret_cast<const uchar*>(src), words, width);
}

// ---------------------------------------------------------------------------
// Mark array

void BBMgr_GMPF_NFC_Common::SpecialMarksBuild(bool smallPageBoth) {
    // A later call keeps the first array, even if the mark features have changed since.
    if (m_special_bbmark_p) return;
    const u32 valid = SFValueGetOr(kMarkValid, 0);
    const u32 offset = SFValueGetOr(kMarkOffset, 0);
    const u32 masks = SFValueGetOr(kMarkMasks, 0);
    u16 code;  // of the mark at the given offset
    // The masks count on a 16-bit bus only: 1 selects the low byte, 2 the high byte, and any other
    // value the whole word.
    if (m_dev_word_size == 1)
        code = BBMARK_CODE_LOW_AND;
    else if (m_dev_word_size == 2)
        code = masks == 1 ? BBMARK_CODE_LOW_AND : masks == 2 ? BBMARK_CODE_HIGH_AND : BBMARK_CODE_WORD_AND;
    else
        SetupError(LINE_MARK_WIDTH, "device data width specified nither 16 nor 8!?");
    // The offset becomes an index into the array below, so it is checked first. When the feature
    // is off it is not used, and its value does not matter.
    if (valid) SpecialBBMarkCheck(MARK_ENTRIES, offset, code, kMarkOffset, LINE_MARK_OFFSET, m_file);
    u16* a = SpecialBBMarkAlloc(MARK_ENTRIES, LINE_MALLOC, m_file);
    if (m_dev_word_size == 1) {
        // Small pages carry the factory mark in spare byte 5.
        if (m_page_size == 512) {
            a[5] = code;
            if (smallPageBoth) a[0] = code;
        } else {
            a[0] = code;
        }
        // The user's mark is added to the standard positions and does not replace them.
        if (valid) a[offset] = code;
    } else {
        // Without a valid user mark the whole word is tested, whatever the mask feature says. The
        // page size counts words here, so 256 is the 512-byte page.
        a[0] = BBMARK_CODE_WORD_AND;
        if (m_page_size == 256) a[5] = BBMARK_CODE_WORD_AND;
        if (valid) {
            // A byte mask narrows every mark to that byte of the word.
            a[offset] = code;
            if (code != BBMARK_CODE_WORD_AND) {
                a[0] = code;
                if (m_page_size == 256) a[5] = code;
            }
        }
    }
    // Stored only when complete: a raise further up leaves the member null, and the next call
    // builds the array afresh.
    m_special_bbmark_p = a;
}

// ---------------------------------------------------------------------------
// Reports

void BBMgr_GMPF_NFC_Common::PrintPartitionTable(u32 s, u32 n) {
    if (n == 0) m_flashapi_p->EvtLogPost("Skt P StartB EndB Size BB");
    if (!IsPartitionUsed(n)) return;
    // Socket index 0 is shown as 4, and the partition as its zero-based index in hex, so user
    // partition 16 is F. The Size column holds the Length feature, not End - Start + 1. The bad
    // count is read from m_part_bad_count, which must be filled beforehand.
    LogF("%3X %1X %4d %4d %4d %4d", 4 - s, n, int(m_part_start[n]), int(m_part_end[n]), int(m_part_length[n]),
         int(m_part_bad_count[s][n]));
}

void BBMgr_GMPF_NFC_Common::PrintMappedBlocks(u32 s, bool printSame, bool sameAsNotUsed) {
    const u32* map = m_block_map_p[s];
    if (!map || !m_bad_blk_list_p[s]) return;
    for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) {
        const u32 b = m_bad_blk_list_p[s][k].block;
        // A listed block beyond the device has no map entry to read.
        if (b >= m_dev_blocks) continue;
        if (map[b] == b && !printSame) continue;
        // A block mapped to NO_BLOCK takes the other branch and is printed as -1.
        if (map[b] == b && sameAsNotUsed)
            LogF("SKT:%d, Blocks mapped %d --> Not used", int(4 - s), int(b));
        else
            LogF("SKT:%d, Blocks mapped %d --> %d", int(4 - s), int(b), int(map[b]));
    }
}
