// Scheme "Skip in Partitions with Table" (unique id 183).
//
// Logical blocks are mapped to good physical blocks per DUT in pairs of
// blocks (k, k + 1): a pair with a bad block is skipped whole. There are two
// partitions: partition 0 from block 0 up to the table partition (never
// programmed) and partition 1, the table partition, from T = "SPWT:Table
// Partition Start Block" up to the free blocks kept at the device end
// ("SPWT:Free Block Numer"); the good pairs left in the free area are
// counted and listed for the target.
//
// The resulting map goes into the pages of the eight table blocks T to T + 7,
// per DUT: each value a 32-bit little-endian word holding the low 16 bits of
// the block number. Even page 2p of table block B:
//   12 + 4k (k < 24)   map of logical block 64 + 2k
//   1208 + 4k (k < 8)  map of logical block D + 2k + 16 (p + ppb ((B - T) / 2) / 2),
//                      D = "SPWT:Data Partition Start Block"
//   1804               map of the first block of B's pair
//   3284, 3288         good and bad block counts (pages large enough only)
// Odd page 2p + 1: the eight values of 1208 at 16 + 4k. Every other byte is
// the image's. Each patched 512-byte sector s gets, in the 16-byte spare slot
// at main + 16 s, bytes 0-2 from the image and in bytes 3-15 a 13-byte BCH
// parity (GF(2^13), t = 8) over the sector with the bytes of every 16-bit word
// swapped followed by slot bytes 2, 1 and 0.
//
// Invariants: a map entry is a good block below the device end (or below T in
// partition 0), or unmapped; an unmapped socket is never written; the table
// blocks lie inside the programmed blocks (Initialize refuses anything else);
// maps and page buffers live in host memory from the first Initialize to the
// destructor.

#include "BadBlockMgr.h"

#include "LM_Phapi.h"
#include "codec/bch.h"
#include "codec/bytes.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace {

const char* const kFile = "BBMgr_Skip_Partition_Table";

enum : u16 {
    LINE_ALLOC = 95,
    LINE_FREE_BLOCKS = 118,
    LINE_TABLE_PARTITION = 120,
    LINE_PAGE_LAYOUT = 125,
    LINE_TRANSLATE = 200,
    LINE_PARITY = 300,
};

const char* const kTableStart = "SPWT:Table Partition Start Block";
const char* const kTableLength = "SPWT:Table Partition Block Number";
const char* const kDataStart = "SPWT:Data Partition Start Block";
const char* const kFreeBlocks = "SPWT:Free Block Numer";

constexpr u32 kDefaultTableStart = 64;
constexpr u32 kDefaultTableLength = 3776;
constexpr u32 kDefaultDataStart = 112;
constexpr u32 kDefaultFreeBlocks = 208;

// The table page.
constexpr u32 kTableBlocks = 8;
constexpr u32 kFixedMapOffset = 12;
constexpr u32 kFixedMapFirst = 64;
constexpr u32 kFixedMapEntries = 24;
constexpr u32 kDataMapOffset = 1208;
constexpr u32 kOddDataMapOffset = 16;
constexpr u32 kDataMapEntries = 8;
constexpr u32 kPairMapOffset = 1804;
constexpr u32 kGoodCountOffset = 3284;
constexpr u32 kBadCountOffset = 3288;
constexpr u32 kFreeCountOffset = 2256;
constexpr u32 kFreeMapOffset = 2260;
// Pages of the last table block pair from this pair index on keep the image;
// the pair before it carries the free area.
constexpr std::int64_t kTableEndPair = 236;
// The sectors of an even page that carry values (those inside the page).
constexpr u32 kEvenSectors[] = {0, 2, 3, 6};

constexpr u32 kSectorBytes = 512;
constexpr u32 kSlotBytes = 16;
constexpr u32 kSlotKept = 3;
constexpr u32 kParityBytes = 13;
constexpr u32 kMessageBytes = kSectorBytes + kSlotKept;

// The 104-bit BCH code of the table parity: GF(2^13) with x^13 + x^4 + x^3 +
// x + 1, t = 8; bytes in order, most significant bit first, parity from its
// highest coefficient, nothing inverted.
const codec::BchCode* TableCode() {
    static const std::optional<codec::BchCode> code = codec::BchCode::NarrowSense(0x201B, 8);
    return code ? &*code : nullptr;
}

class BBMgr_Skip_Partition_Table : public BadBlockMgr {
public:
    explicit BBMgr_Skip_Partition_Table(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
          m_pdwBlockMap{},
          m_DevWidth(widthBits),
          m_pPageBuf{},
          m_dwDevPartitionSt{0, kDefaultTableStart},
          m_dwDevPartitionLen{0, kDefaultTableLength},
          m_DataStartBlock(kDefaultDataStart),
          m_FreeBlockNum(kDefaultFreeBlocks),
          m_GoodBlockCnt{},
          m_BadBlockCnt{},
          m_FreeMapCnt{} {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_Partition_Table>(params);
    }

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    // Reads store the image's page: the table values are the device's own.
    void PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, dst, info);
    }
    bool BadBlocksReadNotify() override;
    ~BBMgr_Skip_Partition_Table() override;

    // Maps every DUT; true when the host refused a socket failure report.
    bool MapBlocks();
    // The value's low byte, its second byte, then two zero bytes.
    static void UpdateInfo(uchar* at, u32 value);
    // The 13-byte parity of a message of length bytes.
    void Ecc_13B_BCH(const uchar* data, uchar* parity, int length);

private:
    u32 RangeEnd() const { return m_dev_blocks - m_FreeBlockNum; }
    // Map entry of a logical block; past the map: unmapped.
    u32 MapValue(u32 dut, u64 logical) const {
        return logical < m_dev_blocks && m_pdwBlockMap[dut] ? m_pdwBlockMap[dut][logical] : partmap::PM_NO_BLOCK;
    }
    // Writes the value when the word lies in the main area.
    void Field(uchar* page, u64 offset, u32 value) const {
        if (offset + 4 <= m_mainarea_sz_bytes) UpdateInfo(page + offset, value);
    }
    void SectorParitySet(uchar* page, u32 sector);
    void TablePagePatch(u32 dut, uchar* page, u32 block, u32 pageInBlock);

    u32* m_pdwBlockMap[BB_NUM_DUTS];
    u32 m_DevWidth;
    uchar* m_pPageBuf[BB_NUM_DUTS];
    u32 m_dwDevPartitionSt[2];
    u32 m_dwDevPartitionLen[2];
    u32 m_DataStartBlock;
    u32 m_FreeBlockNum;
    u32 m_GoodBlockCnt[BB_NUM_DUTS];
    u32 m_BadBlockCnt[BB_NUM_DUTS];
    u32 m_FreeMapCnt[BB_NUM_DUTS];
};

BBMgr_Skip_Partition_Table::~BBMgr_Skip_Partition_Table() {
    dbgprintf("BBMgr_Skip_Partition_Table: dtor\n");
    partmap::MapsFree(m_flashapi_p, m_pdwBlockMap);
    for (uchar*& buf : m_pPageBuf) {
        if (buf) m_flashapi_p->MemFree(buf);
        buf = nullptr;
    }
}

void BBMgr_Skip_Partition_Table::Initialize() {
    for (uchar*& buf : m_pPageBuf) {
        if (buf) continue;
        buf = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_raw_page_bytes));
        if (!buf) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for page buffer");
    }
    if (!partmap::MapsAllocate(m_flashapi_p, m_pdwBlockMap, m_dev_blocks))
        Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for block map");

    m_dwDevPartitionSt[0] = 0;
    m_dwDevPartitionLen[0] = 0;
    m_dwDevPartitionSt[1] = SFValueGetOr(kTableStart, kDefaultTableStart);
    m_dwDevPartitionLen[1] = SFValueGetOr(kTableLength, kDefaultTableLength);
    m_DataStartBlock = SFValueGetOr(kDataStart, kDefaultDataStart);
    m_FreeBlockNum = SFValueGetOr(kFreeBlocks, kDefaultFreeBlocks);
    for (u32 i = 0; i < 2; ++i) {
        char line[160];
        std::snprintf(line, sizeof line,
                      "Partition %u nStart Block = 0x%x, Length = 0x%x, Free Block Num = 0x%X, Data Start block = "
                      "0x%X\n",
                      i, m_dwDevPartitionSt[i], m_dwDevPartitionLen[i], m_FreeBlockNum, m_DataStartBlock);
        m_flashapi_p->EvtLogPost(line);
    }

    // The free blocks, the table blocks and the table partition must lie in
    // the device, and the table blocks among the programmed ones.
    if (m_FreeBlockNum >= m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_FREE_BLOCKS, kFile, "Free Block Number exceeds device size.");
    const u64 tableStart = m_dwDevPartitionSt[1];
    if (tableStart + kTableBlocks > RangeEnd() || tableStart + m_dwDevPartitionLen[1] > RangeEnd())
        Raise(ERR_ALG_SETUP, LINE_TABLE_PARTITION, kFile, "Table Partition exceeds device size.");
    // The table needs whole 512-byte sectors, the values of an even page up
    // to the pair map and a 16-byte spare slot per sector.
    if (m_mainarea_sz_bytes % kSectorBytes != 0 || m_mainarea_sz_bytes < kPairMapOffset + 4 ||
        m_spare_sz_bytes < kSlotBytes * (m_mainarea_sz_bytes / kSectorBytes) || !TableCode())
        Raise(ERR_ALG_SETUP, LINE_PAGE_LAYOUT, kFile, "Page layout not supported by the partition table");

    const u32 low = m_dwDevPartitionSt[0] + m_dwDevPartitionLen[0];
    for (u32 b = low; b < m_dwDevPartitionSt[1]; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableCommit();

    BadBlockMgr::Initialize();
}

u32 BBMgr_Skip_Partition_Table::NumBlocksProgGet() {
    const u32 usable = m_dev_blocks > m_FreeBlockNum ? m_dev_blocks - m_FreeBlockNum : 0;
    return std::min(m_img_blocks, usable);
}

void BBMgr_Skip_Partition_Table::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE, kFile, nullptr);
    partmap::Translate(m_pdwBlockMap, logical, phys);
}

bool BBMgr_Skip_Partition_Table::MapBlocks() {
    bool refused = false;
    const u32 tableStart = m_dwDevPartitionSt[1];
    for (u32 dut = 0; dut < BB_NUM_DUTS; ++dut) {
        u32* map = m_pdwBlockMap[dut];
        m_FreeMapCnt[dut] = 0;
        if (!map) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = partmap::PM_NO_BLOCK;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[dut];
        const u32 listed = list ? m_bad_blk_listed[dut] : 0;
        u64 k = 0, j = 0;
        u32 cursor = 0;
        // The next good pair from j on: a listed block at or below j + 1
        // that is j or j + 1 moves j on by a pair.
        auto skipBadPairs = [&]() {
            while (cursor < listed && list[cursor].block <= j + 1) {
                const u32 b = list[cursor].block;
                if (b == j || b == j + 1) j += 2;
                ++cursor;
            }
        };
        for (u32 i = 0; i < 2; ++i) {
            k = j = m_dwDevPartitionSt[i];
            cursor = 0;
            const u32 rangeEnd = i == 0 ? tableStart : RangeEnd();
            // Physical blocks of partition 0 stay below the table partition.
            const u64 limit = i == 0 ? tableStart : m_dev_blocks;
            for (; k < rangeEnd; k += 2, j += 2) {
                skipBadPairs();
                map[k] = j < limit ? u32(j) : partmap::PM_NO_BLOCK;
                if (k + 1 < rangeEnd) map[k + 1] = j + 1 < limit ? u32(j + 1) : partmap::PM_NO_BLOCK;
            }
            if (m_dwDevPartitionLen[i] == 0) continue;
            const u32 endBlock = m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] - 1;
            if (map[endBlock] != partmap::PM_NO_BLOCK) continue;
            dbgprintf("endBlock = %d, m_dev_blocks = %d, map = %d\n", int(endBlock), int(m_dev_blocks),
                      int(map[endBlock]));
            dbgprintf("m_dwDevPartitionSt[i] + m_dwDevPartitionLen[i] = %d\n", int(endBlock + 1));
            if (!SocketFail(dut, partmap::ShortOfBlocksLine(i, SocketNumChange(dut + 1)).c_str())) refused = true;
        }
        // The good pairs left in the free area.
        for (;; k += 2, j += 2) {
            skipBadPairs();
            if (j + 1 >= m_dev_blocks) break;
            map[k] = u32(j);
            map[k + 1] = u32(j + 1);
            ++m_FreeMapCnt[dut];
        }
    }
    return refused;
}

bool BBMgr_Skip_Partition_Table::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const bool refused = MapBlocks();
    const u32 tableStart = m_dwDevPartitionSt[1];
    for (u32 dut = 0; dut < BB_NUM_DUTS; ++dut) {
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[dut];
        const u32 listed = list ? m_bad_blk_listed[dut] : 0;
        // Two blocks per bad pair: an odd block whose even partner is also
        // listed belongs to a pair already counted.
        u32 bad = 0;
        for (u32 k = 0; k < listed; ++k) {
            const u32 b = list[k].block;
            if (b < tableStart) continue;
            if ((b & 1) && b > tableStart && k > 0 && list[k - 1].block == b - 1) continue;
            bad += 2;
        }
        m_BadBlockCnt[dut] = bad;
        const u32 span = m_dev_blocks - tableStart;
        m_GoodBlockCnt[dut] = span > bad ? span - bad : 0;
    }
    return refused;
}

void BBMgr_Skip_Partition_Table::UpdateInfo(uchar* at, u32 value) {
    codec::PutLe16(at, value);
    at[2] = 0;
    at[3] = 0;
}

void BBMgr_Skip_Partition_Table::Ecc_13B_BCH(const uchar* data, uchar* parity, int length) {
    const codec::BchCode* code = TableCode();
    if (!code || length <= 0) Raise(ERR_ALG_SETUP, LINE_PARITY, kFile, "Table parity code not available");
    code->Encode(std::span<const u8>(data, std::size_t(length)), std::span<u8>(parity, kParityBytes),
                 codec::BchFormat{});
}

void BBMgr_Skip_Partition_Table::SectorParitySet(uchar* page, u32 sector) {
    const uchar* data = page + sector * kSectorBytes;
    uchar* slot = page + m_mainarea_sz_bytes + sector * kSlotBytes;
    uchar message[kMessageBytes];
    for (u32 k = 0; k < kSectorBytes; k += 2) {
        message[k] = data[k + 1];
        message[k + 1] = data[k];
    }
    message[kSectorBytes] = slot[2];
    message[kSectorBytes + 1] = slot[1];
    message[kSectorBytes + 2] = slot[0];
    Ecc_13B_BCH(message, slot + kSlotKept, int(kMessageBytes));
}

void BBMgr_Skip_Partition_Table::TablePagePatch(u32 dut, uchar* page, u32 block, u32 pageInBlock) {
    const u32 tableStart = m_dwDevPartitionSt[1];
    const u32 pair = pageInBlock / 2;
    const u64 dataFirst =
        u64(m_DataStartBlock) + 16 * (u64(pair) + u64(m_pages_per_block) * ((block - tableStart) / 2) / 2);
    if (pageInBlock & 1) {
        for (u32 k = 0; k < kDataMapEntries; ++k)
            Field(page, kOddDataMapOffset + 4 * k, MapValue(dut, dataFirst + 2 * k));
        SectorParitySet(page, 0);
        return;
    }
    for (u32 k = 0; k < kFixedMapEntries; ++k)
        Field(page, kFixedMapOffset + 4 * k, MapValue(dut, kFixedMapFirst + 2 * k));
    for (u32 k = 0; k < kDataMapEntries; ++k) Field(page, kDataMapOffset + 4 * k, MapValue(dut, dataFirst + 2 * k));
    Field(page, kPairMapOffset, MapValue(dut, tableStart + ((block - tableStart) & ~1u)));
    Field(page, kGoodCountOffset, m_GoodBlockCnt[dut]);
    Field(page, kBadCountOffset, m_BadBlockCnt[dut]);
    const std::int64_t lastPair = kTableEndPair - 1 - 3 * std::int64_t(m_pages_per_block) / 2;
    if (block >= tableStart + kTableBlocks - 2 && std::int64_t(pair) == lastPair) {
        Field(page, kFreeCountOffset, m_FreeMapCnt[dut]);
        // The free area's pairs follow the last pair of partition 1.
        const u64 freeFirst = tableStart + ((u64(RangeEnd()) - tableStart + 1) & ~u64(1));
        for (u32 f = 0; f < m_FreeMapCnt[dut]; ++f)
            Field(page, kFreeMapOffset + 4 * u64(f), MapValue(dut, freeFirst + 2 * u64(f)));
    }
    for (u32 sector : kEvenSectors)
        if ((sector + 1) * kSectorBytes <= m_mainarea_sz_bytes) SectorParitySet(page, sector);
}

void BBMgr_Skip_Partition_Table::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                             ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const u32 tableStart = m_dwDevPartitionSt[1];
    const bool table = block >= tableStart && block < tableStart + kTableBlocks && m_pPageBuf[0] && m_pPageBuf[1] &&
                       m_pPageBuf[2] && m_pPageBuf[3];
    const std::int64_t tableEnd = kTableEndPair - 3 * std::int64_t(m_pages_per_block) / 2;
    const bool keptImage = block >= tableStart + kTableBlocks - 2 && std::int64_t(page / 2) >= tableEnd;
    if (table && !keptImage) {
        const uchar* image = data[0];
        mode = DATA_MODE_PER_DUT;
        for (u32 dut = 0; dut < BB_NUM_DUTS; ++dut) {
            std::memcpy(m_pPageBuf[dut], image, m_raw_page_bytes);
            TablePagePatch(dut, m_pPageBuf[dut], block, page);
            data[dut] = m_pPageBuf[dut];
        }
    }
    partmap::DropUnmappedSockets(m_pdwBlockMap, m_dev_blocks, block, mode, data);
}

}  // namespace

BB_SCHEME_REGISTRATION("Skip in Partitions with Table", "BBMgr_Skip_Partition_Table", 183,
                       BBMgr_Skip_Partition_Table::Construct);
