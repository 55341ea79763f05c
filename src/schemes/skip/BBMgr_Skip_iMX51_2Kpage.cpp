// Scheme "Skip_iMX51_2Kpage" (unique id 197).
//
// Partition n (1 to "SMP Partition Number") spans blocks Start / B to
// (End + 1) / B - 1 and carries Length / B blocks of data, rounded up, where
// B is the main bytes of a block; an End of 0xFFFFFFFF gives no end. The
// data blocks of each partition are programmed and its other blocks left
// out, partition by partition in order; after the last partition only the
// two table blocks are programmed.

#include "schemes/skip/BBMgr_Skip_iMX51_2Kpage.h"

#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const char* const kFile = "BBMgr_Skip_iMX51_2Kpage";
const char* const kMarkerOffset = "Bad Block Marker Offset";
const char* const kPartitionNumber = "SMP Partition Number";

// Passed to Raise and to the setting and allocation helpers, so a reported error leads back to the
// check that raised it.
enum : u16 {
    LINE_MARKER_OFFSET = 418,
    LINE_PARTITION_NUMBER = 438,
    LINE_PARTITION_COUNT = 440,
    LINE_PARTITION_START = 445,
    LINE_PARTITION_END = 446,
    LINE_PARTITION_LENGTH = 447,
    LINE_PARTITION_RANGE = 468,
    LINE_PAGE_SIZE = 475,
    LINE_DEVICE_SIZE = 478,
    LINE_TAIL_ROOM = 480,
    LINE_MAP_ALLOC = 483,
    LINE_TABLE_ALLOC = 497,
};

constexpr u32 kMainBytes = 2048;
constexpr u32 kTailBlocks = 2;
// The 512 map bytes plus the 8 signature bytes; the same number serves as the offset at which the
// parity starts.
constexpr u32 kSectionEcc = 520;  // bytes under ECC
constexpr u32 kPageA = 0;         // in block m_dev_blocks - 2
constexpr u32 kPageB = 1;         // in block m_dev_blocks - 1
// Indexed by kPageA and kPageB, so the rows must stay in the order of those two constants. Eight
// bytes per row fill the gap between the map and the parity exactly.
constexpr uchar kSignatures[2][8] = {
    {'1', 't', 'b', 'B', 0x01, 0xFF, 0xFF, 0xFF},
    {'B', 'b', 't', '0', 0x01, 0xFF, 0xFF, 0xFF},
};

const char* const kGeneratorT4 = "11010101011000011101010111000010000011000100101000101";

}  // namespace

BB_SCHEME_REGISTRATION("Skip_iMX51_2Kpage", kFile, 197, BBMgr_Skip_iMX51_2Kpage::Construct);

BBMgr_Skip_iMX51_2Kpage::BBMgr_Skip_iMX51_2Kpage(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip_iMX51Common(kFile, BB_SCHEME_CTOR_ARGS),
      m_num_partitions(0),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_bbt_pages_p(nullptr) {
    // The setting is optional: without it the mark is taken at spare position 0. A given offset
    // must lie in 0 to m_spare_size - 1.
    u32 offset = 0;
    if (m_flashapi_p->SFValueGet(kMarkerOffset, &offset)) {
        // The algorithm takes it as the spare position of the factory mark.
        if (offset >= m_spare_size)
            Raise(ERR_ALG_SETUP, LINE_MARKER_OFFSET, kFile, "Invalid setting for \"BB Marker Offset\"");
        m_bb_mark_offset = offset;
    } else {
        m_bb_mark_offset = 0;
    }
}

BadBlockMgr* BBMgr_Skip_iMX51_2Kpage::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_iMX51_2Kpage>(params);
}

BBMgr_Skip_iMX51_2Kpage::~BBMgr_Skip_iMX51_2Kpage() {
    dbgprintf("BBMgr_Skip_iMX51_2Kpage: dtor\n");
    // Only the table pages are released here; the base destructor, which runs afterwards, frees
    // the socket maps.
    if (m_bbt_pages_p) m_flashapi_p->MemFree(m_bbt_pages_p);
    m_bbt_pages_p = nullptr;
}

// Four errors over GF(2^13) need 4 * 13 = 52 parity bits, which the controller format completes
// with 1-bits to four 16-bit words, hence the 8 bytes written to parity.
void BBMgr_Skip_iMX51_2Kpage::ECC_Skip_iMX51_8BYTE(const uchar* data, uchar* parity) {
    // The generator text is parsed on the first call only and the code is kept for the tables
    // rebuilt after later scans.
    static const std::optional<codec::BchCode> code = codec::BchCode::FromGeneratorText(kGeneratorT4);
    SectionParity(*code, kSectionEcc, data, parity);
}

// Block 6, for example, gives byte 1 and, with 6 % 4 = 2, mask 0xCF, which clears bits 4 and 5.
// The caller checks the byte index against the map size.
void BBMgr_Skip_iMX51_2Kpage::ParseBlockNum(u32 block, u32& byte, u32& mask) {
    static const u32 kMasks[4] = {0xFC, 0xF3, 0xCF, 0x3F};
    byte = block / 4;
    mask = kMasks[block % 4];
}

void BBMgr_Skip_iMX51_2Kpage::Initialize() {
    BadBlockMgr::Initialize();
    u32 count = 0;
    SFValueGetPrivate(kPartitionNumber, &count, LINE_PARTITION_NUMBER, kFile);
    // Must come before the loops below, which index arrays of MAX_PARTITIONS entries by this
    // count.
    if (count > MAX_PARTITIONS) {
        char msg[64];
        std::snprintf(msg, sizeof msg, "\"%s\" above %u", kPartitionNumber, MAX_PARTITIONS);
        Raise(ERR_ALG_SETUP, LINE_PARTITION_COUNT, kFile, msg);
    }
    m_num_partitions = count;
    for (u32 n = 0; n < count; ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "SMP Partition %u Start", n + 1);
        SFValueGetPrivate(name, &m_part_start[n], LINE_PARTITION_START, kFile);
        std::snprintf(name, sizeof name, "SMP Partition %u End", n + 1);
        SFValueGetPrivate(name, &m_part_end[n], LINE_PARTITION_END, kFile);
        std::snprintf(name, sizeof name, "SMP Partition %u Length", n + 1);
        SFValueGetPrivate(name, &m_part_length[n], LINE_PARTITION_LENGTH, kFile);
    }

    // Bytes of main data to blocks.
    const u32 blockBytes = m_pages_per_block * m_page_main_bytes;
    if (blockBytes != 0) {
        for (u32 n = 0; n < count; ++n) {
            const u32 length = m_part_length[n];
            m_part_start[n] = m_part_start[n] / blockBytes;
            // End is the last byte of the partition, inclusive. With blocks of 131072 bytes,
            // 0x3FFFF becomes 262144 / 131072 - 1 = 1. An End of 0xFFFFFFFF wraps to 0 and back,
            // so it stays 0xFFFFFFFF and still means no end.
            m_part_end[n] = (m_part_end[n] + 1) / blockBytes - 1;
            // A started block counts whole: 131073 bytes in blocks of 131072 give 1 + 1 = 2.
            m_part_length[n] = length / blockBytes + (length % blockBytes != 0);
            m_part_size[n] = m_part_end[n] - m_part_start[n] + 1;
            if (m_part_end[n] != 0xFFFFFFFF && m_part_end[n] >= m_dev_blocks)
                Raise(ERR_ALG_SETUP, LINE_PARTITION_RANGE, kFile, "Partition End Address exceeds device size.");
        }
    }
    if (m_page_main_bytes != kMainBytes) {
        dbgprintf("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size.\n");
        Raise(ERR_RANGE, LINE_PAGE_SIZE, kFile, nullptr);
    }
    // Each map byte holds four blocks, so 512 bytes cover 2048 blocks.
    if (m_dev_blocks > MAP_BYTES * 4)
        Raise(ERR_ALG_SETUP, LINE_DEVICE_SIZE, kFile, "Device has more blocks than the bad block table covers");
    TailRoomCheck(kTailBlocks, LINE_TAIL_ROOM);
    MapsTake(LINE_MAP_ALLOC);
    // Needs the partition values already converted from bytes to blocks.
    ProgramMapSet();

    // A repeated Initialize keeps the buffer and only refills it.
    if (!m_bbt_pages_p) {
        m_bbt_pages_p = static_cast<uchar*>(m_flashapi_p->MemAlloc(2 * BB_NUM_DUTS * m_page_raw_bytes));
        if (!m_bbt_pages_p) Raise(ERR_ALG_SETUP, LINE_TABLE_ALLOC, kFile, "No enough memory for the bad block tables");
    }
    std::memset(m_bbt_pages_p, 0xFF, 2 * BB_NUM_DUTS * std::size_t(m_page_raw_bytes));
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        // Gives both tables a signature and matching parity over an all-good map, so they are
        // complete before the first bad-block scan. The parity covers the signature and therefore
        // comes after it.
        for (u32 which : {kPageA, kPageB}) {
            uchar* page = TablePage(s, which);
            std::memcpy(page + MAP_BYTES, kSignatures[which], sizeof kSignatures[which]);
            TableParity(page);
        }
    }
}

void BBMgr_Skip_iMX51_2Kpage::ProgramMapSet() {
    // Blocks [from, to) up to the device end: a partition without an End
    // reaches past it.
    auto set = [&](u64 from, u64 to, bool on) {
        // The 64-bit counter and bounds keep a start plus length near the 32-bit limit from
        // wrapping before the clip at the device end.
        for (u64 b = from; b < to && b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, u32(b), on);
    };
    u64 after = 0;  // first block after the last partition
    // Order matters: a partition without an End switches off everything behind its data, and a
    // later partition switches its own data blocks on again. Blocks that no range covers keep
    // their previous setting.
    for (u32 n = 0; n < m_num_partitions; ++n) {
        const u64 start = m_part_start[n];
        const u64 dataEnd = start + m_part_length[n];
        set(start, dataEnd, true);
        set(dataEnd, u64(m_part_end[n]) + 1, false);
        // An End of 0xFFFFFFFF wraps to 0 here: the partition ends with its data.
        after = std::max<u64>(u32(m_part_end[n] + 1), dataEnd);
    }
    // With 2048 blocks, only 2046 and 2047 satisfy the condition. Without partitions the loop
    // starts at block 0, leaving just those two enabled.
    for (u64 b = after; b < m_dev_blocks; ++b)
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, u32(b), b + kTailBlocks >= m_dev_blocks);
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_Skip_iMX51_2Kpage::TableParity(uchar* page) { ECC_Skip_iMX51_8BYTE(page, page + kSectionEcc); }

bool BBMgr_Skip_iMX51_2Kpage::BadBlocksReadNotify() {
    // Has to run first: MapsBuild relies on the lists holding at most m_blk_bad_max blocks, which
    // the base checks ensure.
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_bbt_pages_p) return false;
    MapsBuild(kTailBlocks);
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        uchar* a = TablePage(s, kPageA);
        uchar* b = TablePage(s, kPageB);
        // The masks below can only clear bits, so marks from an earlier scan must be wiped first.
        // The signature behind the map is left in place.
        std::memset(a, 0xFF, MAP_BYTES);
        std::memset(b, 0xFF, MAP_BYTES);
        for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) {
            u32 byte = 0, mask = 0;
            ParseBlockNum(m_bad_blk_list_p[s][k].block, byte, mask);
            // Keeps a block number beyond the map from altering the signature or parity bytes.
            if (byte >= MAP_BYTES) continue;
            // Clearing by AND lets neighbours share a byte and makes a repeated entry harmless:
            // bad blocks 5 and 6 turn byte 1 from 0xFF to 0xF3 and then 0xC3.
            a[byte] = uchar(a[byte] & mask);
            b[byte] = uchar(b[byte] & mask);
        }
        // Only now is the map final; any later change to the first 520 bytes would need the parity
        // computed again.
        TableParity(a);
        TableParity(b);
    }
    return false;
}

void BBMgr_Skip_iMX51_2Kpage::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                          ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    // The comparison uses logical blocks, which MapsBuild places on each socket's last good
    // blocks. Other pages of these two blocks still come from the image.
    if (page != 0 || !m_bbt_pages_p || (block != m_dev_blocks - 2 && block != m_dev_blocks - 1)) return;
    const u32 which = block == m_dev_blocks - 2 ? kPageA : kPageB;
    // Bad blocks differ between sockets, so each one gets its own page. The pointers lead into
    // m_bbt_pages_p, which stays owned by this object, and the next scan rewrites the pages in
    // place.
    mode = DATA_MODE_PER_DUT;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = TablePage(s, which);
}
