// Scheme "BBM QOFT" (unique id 75).

#include "schemes/table/BBMgr_BBM_QOFT.h"

#include "EccGen.h"
#include "LM_Phapi.h"
#include "codec/bytes.h"
#include "codec/crc.h"
#include "dbg.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_BBM_QOFT";

// Lines the host shows for the raises of this file.
enum : u16 {
    LINE_FEATURE = 118,
    LINE_HEAD_PARTITION = 131,
    LINE_TOTAL_BLOCKS = 137,
    LINE_TABLE_AREA = 145,
    LINE_GEOMETRY = 152,
    LINE_ALLOC = 166,
    LINE_HEAD_ALLOC = 172,
    LINE_BBT_CHOICE = 251,
    LINE_SIGNATURE_CHOICE = 289,
    LINE_PREPROG = 402,
    LINE_FLEXMEMCPY = 431,
};

// The MSB-first CRC-32 table of polynomial 0x04C11DB7.
constexpr codec::Crc kCrcTable(codec::crc::kCrc32Mpeg2);

}  // namespace

BB_SCHEME_REGISTRATION("BBM QOFT", kFile, 75, BBMgr_BBM_QOFT::Construct);

BBMgr_BBM_QOFT::BBMgr_BBM_QOFT(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS),
      m_debug(0),
      m_SwVersion(0),
      m_TotalBlocks(0),
      m_BlockHeadStartPartition(0),
      m_page_p{},
      m_head_p{},
      m_table_bad_p(nullptr),
      m_table_index_found(-1),
      m_table_found_block{} {}

BadBlockMgr* BBMgr_BBM_QOFT::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_BBM_QOFT>(params); }

BBMgr_BBM_QOFT::~BBMgr_BBM_QOFT() {
    dbgprintf("BBMgr_BBM_QOFT: dtor\n");
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        for (uchar* p : {m_page_p[s], m_head_p[0][s], m_head_p[1][s]})
            if (p) m_flashapi_p->MemFree(p);
    }
    if (m_table_bad_p) m_flashapi_p->MemFree(m_table_bad_p);
}

void BBMgr_BBM_QOFT::DebugLog(u32 level, const char* fmt, ...) {
    if (m_debug < level) return;
    char line[160];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    m_flashapi_p->EvtLogPost(line);
}

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_BBM_QOFT::Initialize() {
    char line[96];
    std::snprintf(line, sizeof line, "Build ALGO data and time : %s  %s\n", "Oct 28 2013", "04:49:40");
    m_flashapi_p->EvtLogPost(line);
    BadBlockMgr::Initialize();
    QmpPartitionsRead();
    QmpPartitionsCheck();

    m_debug = SFValueGetOr("Debug Messages in Eventlog", 0);
    SFValueGetPrivate("QOFT: SwVersion", &m_SwVersion, LINE_FEATURE, kFile);
    DebugLog(0, "QOFT: SwVersion = 0x%X\n", m_SwVersion);
    SFValueGetPrivate("QOFT: TotalBlocks", &m_TotalBlocks, LINE_FEATURE, kFile);
    DebugLog(0, "QOFT: TotalBlocks = 0x%X\n", m_TotalBlocks);
    SFValueGetPrivate("QOFT: BlockHeadStartPartition", &m_BlockHeadStartPartition, LINE_FEATURE, kFile);
    DebugLog(0, "QOFT: BlockHeadStartPartition = 0x%X\n", m_BlockHeadStartPartition);
    // The heads index the partition table and hold at most 32766 offsets
    // between the version word and the CRC word.
    if (!IsPartitionUsed(m_BlockHeadStartPartition))
        Raise(ERR_ALG_SETUP, LINE_HEAD_PARTITION, kFile, "QOFT: BlockHeadStartPartition is not a used partition");
    const u32 p = m_BlockHeadStartPartition;
    if (m_TotalBlocks > HEAD_WORDS - 2 || m_TotalBlocks > m_part_size[p])
        Raise(ERR_ALG_SETUP, LINE_TOTAL_BLOCKS, kFile, "QOFT: TotalBlocks exceeds the block head or its partition");
    if (m_part_length[p] < 2 * HEAD_BLOCKS)
        Raise(ERR_ALG_SETUP, LINE_TOTAL_BLOCKS, kFile, "QOFT: head-start partition too short for the block heads");
    DebugLog(0, "m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition] = 0x%X\n", u32(m_part_start[p]));
    DebugLog(0, "BLOCKHEADTOTAL = 0x%X\n", HEAD_BYTES);
    // The last two device blocks hold the tables.
    for (u32 n = 0; n < QMP_MAX_PARTITIONS; ++n)
        if (IsPartitionUsed(n) && u32(m_part_end[n]) + 2 >= m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_TABLE_AREA, kFile, "QMP partition reaches into the bad block table blocks");

    const u32 sectors = m_mainarea_sz_bytes / SECTOR_BYTES;
    if (sectors == 0 || m_mainarea_sz_bytes % SECTOR_BYTES || m_spare_sz_bytes / sectors < 15 ||
        m_mainarea_sz_bytes * 4 < m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_GEOMETRY, kFile, "Page geometry does not fit the bad block table page");

    QmpDeselectBlocksWithoutData();
    // The table blocks are programmed in the pre-programming pass.
    for (u32 b = m_dev_blocks - 2; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
    m_flashapi_p->BlockEnableCommit();
    QmpMapsAllocate();
    QmpPageSizeCheck();

    auto take = [this](uchar*& ptr, u32 bytes, const char* msg) {
        if (!ptr) ptr = static_cast<uchar*>(m_flashapi_p->MemAlloc(bytes));
        if (!ptr) Raise(ERR_ALG_SETUP, msg[0] == 'N' ? LINE_ALLOC : LINE_HEAD_ALLOC, kFile, msg);
    };
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        take(m_page_p[s], m_page_sz_bytes, "No memory while Malloc");
        for (u32 h = 0; h < 2; ++h) {
            const bool fresh = !m_head_p[h][s];
            take(m_head_p[h][s], HEAD_BYTES, "Error while malloc for tmp_buff: no memory\n");
            if (fresh) std::memset(m_head_p[h][s], 0, HEAD_BYTES);
        }
    }
    take(m_table_bad_p, m_dev_blocks, "No memory while Malloc");
    std::memset(m_table_bad_p, 0, m_dev_blocks);
}

u32 BBMgr_BBM_QOFT::HeadStartBlock() const {
    return IsPartitionUsed(m_BlockHeadStartPartition) ? u32(m_part_start[m_BlockHeadStartPartition]) : 0;
}

int BBMgr_BBM_QOFT::HasSpecialBBmark() { return 0; }

u16* BBMgr_BBM_QOFT::GetSpecialBBmark() { return nullptr; }

// ---------------------------------------------------------------------------
// Table blocks

bool BBMgr_BBM_QOFT::Listed(u32 socket, u32 block) const {
    for (u32 i = 0; i < m_bad_blk_listed[socket]; ++i)
        if (m_bad_blk_list_p[socket][i].block == block) return true;
    return false;
}

u32 BBMgr_BBM_QOFT::FindTableBlock(u32 socket, u32 block) const {
    u32 skip = block == m_dev_blocks - 1 ? 0 : 1;
    for (u32 b = m_dev_blocks; b-- > 0;) {
        if (Listed(socket, b)) continue;
        if (skip-- == 0) return b;
    }
    return QMP_NO_BLOCK;
}

u32 BBMgr_BBM_QOFT::GETBBTBLOCK(u32 socket, u32 block) {
    if (block != m_dev_blocks - 1 && block != m_dev_blocks - 2)
        Raise(ERR_ALG_SETUP, LINE_BBT_CHOICE, kFile, "Paremeter Out of range only could be 2 choices");
    const u32 t = FindTableBlock(socket, block);
    if (t != QMP_NO_BLOCK && t + 4 < m_dev_blocks) {
        char line[96];
        std::snprintf(line, sizeof line, "Dut %u BB in the BBT area exceed 2, cause BBT to block %u\n", socket + 1, t);
        m_flashapi_p->EvtLogPost(line);
        m_flashapi_p->DutFailSet(AlgorithmTypes::PROGRAM, u8(1u << socket), 0, 1);
    }
    return t;
}

bool BBMgr_BBM_QOFT::mapBBT() {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        u32* map = m_block_map_p[s];
        if (!map) return false;
        for (u32 b = m_dev_blocks - 2; b < m_dev_blocks; ++b) {
            map[b] = GETBBTBLOCK(s, b);
            if (map[b] == QMP_NO_BLOCK) return false;
        }
    }
    return true;
}

int BBMgr_BBM_QOFT::GetNumBlocksPreProg() { return 2; }

int BBMgr_BBM_QOFT::GetPreProgBlock(u32 index, u32* phys) {
    if (index >= 2) Raise(ERR_ALG_SETUP, LINE_PREPROG, kFile, "GetPreProgBlock =>Paremeter Out of range");
    const u32 block = m_dev_blocks - 1 - index;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = FindTableBlock(s, block);
    char line[80];
    std::snprintf(line, sizeof line, "BBMgr_BBM_QOFT- PreProgram (BB-table) Block # %u ", block);
    m_flashapi_p->EvtLogPost(line);
    return int(block);
}

// ---------------------------------------------------------------------------
// Table page

uchar BBMgr_BBM_QOFT::stm_afm_lp1617(const uchar* sector) {
    u32 lo = 0, hi = 0;
    for (u32 k = 0; k < SECTOR_BYTES; ++k) (k < 256 ? lo : hi) ^= sector[k];
    auto parity = [](u32 v) {
        v ^= v >> 4;
        v ^= v >> 2;
        v ^= v >> 1;
        return v & 1u;
    };
    return uchar(0xFC | parity(hi) << 1 | parity(lo));
}

void BBMgr_BBM_QOFT::SwapEndianBuff(uchar* buf, u32 bytes) { FlashBbtPage::SwapPairs(buf, bytes); }

void BBMgr_BBM_QOFT::SwapWords32(uchar* buf, u32 bytes) {
    for (u32 k = 0; k + 3 < bytes; k += 4) {
        std::swap(buf[k], buf[k + 3]);
        std::swap(buf[k + 1], buf[k + 2]);
    }
}

void BBMgr_BBM_QOFT::SetSpareECC(uchar* page, u32 sector) {
    // The code covers the sector as the device stores it.
    uchar copy[SECTOR_BYTES];
    std::memcpy(copy, page + SECTOR_BYTES * sector, SECTOR_BYTES);
    SwapWords32(copy, SECTOR_BYTES);
    EccGen3(copy, false);
    const u32 share = m_spare_sz_bytes / (m_mainarea_sz_bytes / SECTOR_BYTES);
    uchar* s = page + m_mainarea_sz_bytes + share * sector;
    s[0] = ecc_gen[0];
    s[1] = ecc_gen[1];
    s[2] = ecc_gen[2];
    s[3] = 'A';
    s[4] = 'F';
    s[5] = 'M';
    s[6] = stm_afm_lp1617(copy);
}

void BBMgr_BBM_QOFT::SetSpareBBTSignature(uchar* page, u32 block) {
    FlashBbtPage::Copy copy;
    if (block == m_dev_blocks - 1)
        copy = FlashBbtPage::BBT_MAIN;
    else if (block == m_dev_blocks - 2)
        copy = FlashBbtPage::BBT_MIRROR;
    else
        Raise(ERR_ALG_SETUP, LINE_SIGNATURE_CHOICE, kFile,
              "Paremeter Out of range int SetSpareBBTSignature :only could be 2 choices");
    const u32 sectors = m_mainarea_sz_bytes / SECTOR_BYTES;
    const u32 share = m_spare_sz_bytes / sectors;
    for (u32 i = 0; i < sectors; ++i) {
        uchar* s = page + m_mainarea_sz_bytes + share * i;
        std::memcpy(s + 8, FlashBbtPage::SIGNATURE[copy == FlashBbtPage::BBT_MIRROR ? 1 : 0], 4);
        s[12] = FlashBbtPage::VERSION;
    }
}

uchar* BBMgr_BBM_QOFT::TablePageBuild(u32 socket, u32 block) {
    uchar* page = m_page_p[socket];
    std::memset(page, 0xFF, m_page_sz_bytes);
    for (u32 k = 0; k < m_bad_blk_listed[socket]; ++k)
        FlashBbtPage::MarkBad(page, m_mainarea_sz_bytes, LAYOUT, m_bad_blk_list_p[socket][k].block);
    for (u32 i = 0; i < m_mainarea_sz_bytes / SECTOR_BYTES; ++i) SetSpareECC(page, i);
    SetSpareBBTSignature(page, block);
    SwapWords32(page, m_mainarea_sz_bytes);
    // The read-back's BBMgr_SwapEndian undoes this on 16-bit devices.
    if (m_dev_word_size == 2) SwapEndianBuff(page, m_page_sz_bytes);
    return page;
}

// ---------------------------------------------------------------------------
// Block heads

u32 BBMgr_BBM_QOFT::crc32word(const uchar* buffer, u32 bytes) {
    if (bytes % 4 || bytes == 0) return 0xFFFFFFFFu;
    u32 crc = ~codec::GetLe32(buffer);
    for (u32 k = 4; k < bytes; k += 4) {
        for (u32 r = 0; r < 4; ++r) crc = kCrcTable.TableEntry(u8(crc & 0xFF)) ^ (crc >> 8);
        crc ^= codec::GetLe32(buffer + k);
    }
    return ~crc;
}

bool BBMgr_BBM_QOFT::GenerateBlockHead() {
    DebugLog(1, "m_TotalBlocks = %d\n", int(m_TotalBlocks));
    const u32 start = HeadStartBlock();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        uchar* h0 = m_head_p[0][s];
        uchar* h1 = m_head_p[1][s];
        const u32* map = m_block_map_p[s];
        if (!h0 || !h1 || !map) {
            m_flashapi_p->EvtLogPost("Error while malloc for tmp_buff: no memory\n");
            return false;
        }
        std::memset(h0, 0, HEAD_BYTES);
        codec::PutLe32(h0, m_SwVersion);
        const u32 base = map[start];
        for (u32 j = 0; j < m_TotalBlocks; ++j) {
            const u32 b = map[start + j];
            // A block no good block was left for has no offset.
            codec::PutLe32(h0 + 4 * (1 + j), (b == QMP_NO_BLOCK || base == QMP_NO_BLOCK) ? 0xFFFFFFFFu : b - base);
        }
        const u32 crc = crc32word(h0, HEAD_BYTES - 4);
        codec::PutLe32(h0 + HEAD_BYTES - 4, crc);
        std::memcpy(h1, h0, HEAD_BYTES);
        DebugLog(1, "JOV0 tmp_CRC = 0x%X\n", crc);
        DebugLog(1, "JOV1 tmp_CRC = 0x%X\n", crc32word(h1, HEAD_BYTES - 4));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Notifications and pages

bool BBMgr_BBM_QOFT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const bool refused = MapBlocks();
    if (!mapBBT()) {
        m_flashapi_p->EvtLogPost("BBMgr_BBM_QOFT::mapBBT() failed!\n");
        return true;
    }
    if (!GenerateBlockHead()) {
        m_flashapi_p->EvtLogPost("BBMgr_BBM_QOFT::GenerateBlockHead() failed!\n");
        return true;
    }
    return refused;
}

void BBMgr_BBM_QOFT::NewDevicesNotify() {
    BBMgr_QualcommMPF::NewDevicesNotify();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_table_found_block[s] = 0;
}

void BBMgr_BBM_QOFT::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                 ImagePageInfo& info) {
    const bool tableBlock = block + 2 >= m_dev_blocks && block < m_dev_blocks;
    if (tableBlock && page == 0) {
        const u16 active = ActiveDUTMaskGet();
        DebugLog(1, "%d ActiveDUTMaskGet = 0x%X\n", int(block), unsigned(active));
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = ((active >> s) & 1u) ? TablePageBuild(s, block) : nullptr;
        return;
    }
    if (tableBlock && block >= m_img_blocks && page < m_pages_per_block) {
        // The table blocks are programmed whether the image reaches them
        // or not; past the image their other pages stay erased.
        std::memset(m_page_p[0], 0xFF, m_page_sz_bytes);
        mode = DATA_MODE_SAME;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = m_page_p[0];
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SAME;
    const u32 start = HeadStartBlock();
    if (block < start || block >= start + 2 * HEAD_BLOCKS) return;
    const u32 which = (block - start) / HEAD_BLOCKS;
    const u64 offset = u64(page) * m_mainarea_sz_bytes;
    mode = DATA_MODE_PER_DUT;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        uchar* out = m_page_p[s];
        std::memset(out, 0xFF, m_page_sz_bytes);
        if (offset < HEAD_BYTES) {
            const u64 n = HEAD_BYTES - offset < m_mainarea_sz_bytes ? HEAD_BYTES - offset : m_mainarea_sz_bytes;
            std::memcpy(out, m_head_p[which][s] + offset, std::size_t(n));
        }
        data[s] = out;
    }
}

// ---------------------------------------------------------------------------
// Read-back of a table left in the devices

void BBMgr_BBM_QOFT::BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) {
    u32 w = width ? width : m_dev_width_bits;
    if (words == 0) words = m_page_words;
    if (!dst || !src || (w != 8 && w != 16)) Raise(ERR_ALG_SETUP, LINE_FLEXMEMCPY, kFile, "Flexmemcpy Error\n");
    FlashBbtPage::ReadBackToBytes(dst, src, words, w);
}

int BBMgr_BBM_QOFT::BB_QueryStyle() { return BBMARK_TABLE; }

int BBMgr_BBM_QOFT::BB_TableGetNumPages() { return int(TABLE_PROBES); }

int BBMgr_BBM_QOFT::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || u32(i) >= TABLE_PROBES || m_dev_blocks < TABLE_PROBES) return 0;
    block = int(m_dev_blocks - TABLE_PROBES + u32(i));
    page = 0;
    return 1;
}

int BBMgr_BBM_QOFT::BB_InitialHandleBBMark() {
    m_table_index_found = -1;
    if (m_table_bad_p) std::memset(m_table_bad_p, 0, m_dev_blocks);
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_table_found_block[s] = 0;
    return 1;
}

int BBMgr_BBM_QOFT::BB_TableAnalyzeResult(int i, u16** data) {
    if (i < 0 || u32(i) >= TABLE_PROBES || !data || !m_table_bad_p || m_dev_blocks < TABLE_PROBES) return 0;
    const u32 probe = m_dev_blocks - TABLE_PROBES + u32(i);
    const u16 active = ActiveDUTMaskGet();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!((active >> s) & 1u) || !data[s] || !m_page_p[s]) continue;
        uchar* buf = m_page_p[s];
        BBTable_Flexmemcpy(buf, reinterpret_cast<uchar*>(data[s]), 0, 0);
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        if (!FlashBbtPage::HasSignature(buf, LAYOUT, FlashBbtPage::BBT_MAIN)) continue;
        // The map was written with its 32-bit words byte-swapped.
        SwapWords32(buf, m_mainarea_sz_bytes);
        DebugLog(1, "BB-Signature found in device: %d  block: %d  index: %d", int(4 - s), int(probe), i);
        FlashBbtPage::ForEachBadBlock(buf, m_page_sz_bytes, LAYOUT, m_dev_blocks, m_mainarea_sz_bytes,
                                      [&](u32 b, u32) {
                                          if (b != probe) {
                                              m_table_bad_p[b] = uchar(m_table_bad_p[b] | (1u << s));
                                              return;
                                          }
                                          // The table's own block is not bad; whether
                                          // it is written again is up to the debug level.
                                          const u32 last = m_dev_blocks - 1;
                                          if (m_debug == 1) {
                                              DebugLog(1,
                                                       "BBmark found: s:%d b:%d i:%d, Disabling Erase & Program "
                                                       "for BBTABLE block.",
                                                       int(4 - s), int(b), i);
                                              FlashBbtPage::TableBlockEnable(m_flashapi_p, last, false);
                                          } else if (m_debug >= 2) {
                                              DebugLog(2,
                                                       "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program "
                                                       "for BBTABLE block.",
                                                       int(4 - s), int(b), i);
                                              FlashBbtPage::TableBlockEnable(m_flashapi_p, last, true);
                                          }
                                      });
        m_table_found_block[s] = probe;
        m_table_index_found = i;
    }
    return 1;
}

int BBMgr_BBM_QOFT::BB_GetBadBlockInfo(uchar* perBlockInfo) {
    return FlashBbtPage::BadBlockInfoHandBack(m_flashapi_p, ActiveDUTMaskGet(), m_table_found_block,
                                              m_table_index_found, m_table_bad_p, m_dev_blocks, perBlockInfo);
}
