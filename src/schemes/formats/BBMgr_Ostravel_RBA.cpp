// Scheme "Ostravel RBA style" (unique id 222); see BBMgr_Ostravel_RBA.h.

#include "schemes/formats/BBMgr_Ostravel_RBA.h"

#include "LM_Phapi.h"
#include "codec/bytes.h"
#include "codec/crc.h"
#include "codec/hamming.h"
#include "dbg.h"
#include "schemes/shared/FlashBbtPage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_Ostravel_RBA";

enum : u16 {
    LINE_MANUFACTORY_ID = 118,
    LINE_DEVICE_ID = 123,
    LINE_RESERVED_BLOCKS = 128,
    LINE_RESERVED_RANGE = 131,
    LINE_NEXT_RANGE = 137,
    LINE_PAGE_SIZE = 160,
    LINE_REPL_ALLOC = 176,
    LINE_TABLE_ALLOC = 180,
    LINE_INFO_ALLOC = 190,
    LINE_PAGE_RANGE = 262,
    LINE_PAGE_ALLOC = 277,
    LINE_TRANSLATE_RANGE = 341,
};

// Main-area offsets of the header fields in page 0.
constexpr u32 kIdentity = 0x44;
constexpr u32 kBlockSize = 0x48;
constexpr u32 kDeviceSize = 0x4C;
constexpr u32 kBadMax = 0x68;
constexpr u32 kTableAddr = 0x6C;
constexpr u32 kPageSize = 0x84;
// Table-page offset of the first entry.
constexpr u32 kEntries = 0xB0;
constexpr u32 kSector = 512;
constexpr u32 kGroup = 16;

constexpr codec::CrcParams kCrc16Mcrf4xx{16, 0x1021, 0xFFFF, true, true, 0};
constexpr codec::Crc kCrc(kCrc16Mcrf4xx);

// The Hamming word: bit i (0 to 11) of the odd half is the parity of the
// bits whose address has bit i set, bit 16 + i that of those whose address
// has it clear. Address bits 0-2 are the column, 3-11 the byte index.
struct EccLayout {
    codec::ParityBit bits[28];
    constexpr EccLayout() : bits{} {
        for (int i = 0; i < 28; ++i) bits[i] = codec::kZeroBit;
        for (int i = 0; i < 12; ++i) {
            bits[i] = codec::AddrSet(i);
            bits[16 + i] = codec::AddrClear(i);
        }
    }
};
constexpr EccLayout kEcc;

}  // namespace

void GenerateECCandCRC_512(const uchar* data, u32* ecc, uchar* crc) {
    const std::span<const u8> block(data, kSector);
    *crc = uchar(kCrc.Compute(block));
    *ecc = codec::PackParity(codec::LineColumnParityOf(block), kEcc.bits);
}

BB_SCHEME_REGISTRATION("Ostravel RBA style", kFile, 222, BBMgrOstravelRBA::Construct);

BBMgrOstravelRBA::BBMgrOstravelRBA(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_rba_blocks(m_blk_bad_max),
      m_rba_next_block(m_dev_blocks),
      m_data_swap_mode(2),
      m_table_page_p{},
      m_repl_blk_p{},
      m_repl_capacity(0),
      m_manufactory_id(255),
      m_device_id(255),
      m_table_addr(0),
      m_table_read_state{-1, -1, -1, -1},
      m_BadBlockInfo_p(nullptr),
      m_page_buf_p{},
      m_max_err_bits_blk(-1),
      m_no_err_start(0),
      m_no_err_count(0),
      m_table_built{},
      m_foreign_slot{-1, -1, -1, -1},
      m_foreign_block{} {
    dbgprintf("BBMgrOstravelRBA: ctor\n");
}

BBMgrOstravelRBA::~BBMgrOstravelRBA() {
    dbgprintf("BBMgrOstravelRBA: dtor\n");
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (m_repl_blk_p[i]) m_flashapi_p->MemFree(m_repl_blk_p[i]);
        if (m_table_page_p[i]) m_flashapi_p->MemFree(m_table_page_p[i]);
        if (m_page_buf_p[i]) m_flashapi_p->MemFree(m_page_buf_p[i]);
        m_repl_blk_p[i] = nullptr;
        m_table_page_p[i] = nullptr;
        m_page_buf_p[i] = nullptr;
    }
    if (m_BadBlockInfo_p) m_flashapi_p->MemFree(m_BadBlockInfo_p);
    m_BadBlockInfo_p = nullptr;
}

BadBlockMgr* BBMgrOstravelRBA::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrOstravelRBA>(params);
}

void BBMgrOstravelRBA::Initialize() {
    BadBlockMgr::Initialize();

    auto required = [&](const char* name, u32* value, u16 line) {
        if (!m_flashapi_p->SFValueGet(name, value)) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Missed Special Feature '%s'", name);
            Raise(ERR_ALG_SETUP, line, kFile, msg);
        }
    };
    required("Qzv: Manufactory ID", &m_manufactory_id, LINE_MANUFACTORY_ID);
    required("Qzv: Device ID", &m_device_id, LINE_DEVICE_ID);
    required("Qzv: Number of Reserved blocks", &m_rba_blocks, LINE_RESERVED_BLOCKS);
    if (m_rba_blocks > m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_RESERVED_RANGE, kFile, "the value of 'Qzv: Number of Reserved blocks' is over range!");
    m_rba_next_block = SFValueGetOr("Qzv: Next Block of Reserved Area", m_dev_blocks);
    // Replacements are handed out below the next block; above the device they
    // do not exist, and below the reserved area they would land on image blocks.
    if (m_rba_next_block > m_dev_blocks || m_rba_next_block < m_dev_blocks - m_rba_blocks)
        Raise(ERR_ALG_SETUP, LINE_NEXT_RANGE, kFile,
              "the value of 'Qzv: Next Block of Reserved Area' is over range!");
    m_data_swap_mode = SFValueGetOr("Qzv: Data Swap Mode", 2);

    char line[200];
    m_max_err_bits_blk = int(SFValueGetOr("Max Error Bits Per Block", u32(-1)));
    std::snprintf(line, sizeof line, "Only #%d error-bits allowed at maximum per block\n", m_max_err_bits_blk);
    MgrLogMsg(line, int(sizeof line));
    m_no_err_start = int(SFValueGetOr("No Error Bits Area: Start Block", 0));
    m_no_err_count = int(SFValueGetOr("No Error Bits Area: Num Blocks", 0));
    std::snprintf(line, sizeof line, "#%d Block(s) from #%d DO NOT allow error-bits\n", m_no_err_count, m_no_err_start);
    MgrLogMsg(line, int(sizeof line));

    // The table pages hold their fields in a 512-byte sector with a 16-byte
    // spare group of its own.
    if (m_mainarea_sz_bytes == 512 && m_spare_sz_bytes >= kGroup)
        m_table_addr = 30 * 512;
    else if (m_mainarea_sz_bytes == 2048 && m_spare_sz_bytes >= 3 * kGroup)
        m_table_addr = 63 * 2048 + 1024;
    else
        Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "Page size not supported: 512 or 2048 main bytes needed.");

    for (u32 b = m_dev_blocks - m_rba_blocks; b < m_dev_blocks; ++b)
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableCommit();

    // Buffers are taken once; the replacement arrays again only when R grew.
    const u32 words = std::max<u32>(m_rba_blocks, 1);
    if (words > m_repl_capacity) {
        for (u32*& p : m_repl_blk_p) {
            if (p) m_flashapi_p->MemFree(p);
            p = nullptr;
        }
        m_repl_capacity = words;
    }
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (!m_repl_blk_p[i]) {
            m_repl_blk_p[i] = static_cast<u32*>(m_flashapi_p->MemAlloc(m_repl_capacity * 4));
            if (!m_repl_blk_p[i]) Raise(ERR_ALG_SETUP, LINE_REPL_ALLOC, kFile, "No Enough memory allocated\n");
        }
        if (!m_table_page_p[i]) {
            m_table_page_p[i] = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
            if (!m_table_page_p[i]) Raise(ERR_ALG_SETUP, LINE_TABLE_ALLOC, kFile, "No Enough memory allocated\n");
        }
        // Taken again by PageDataGet when it cannot be taken here.
        if (!m_page_buf_p[i]) m_page_buf_p[i] = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
        m_table_built[i] = false;
    }
    if (!m_BadBlockInfo_p) {
        m_BadBlockInfo_p = static_cast<uchar*>(m_flashapi_p->MemAlloc(std::max<u32>(m_dev_blocks, 1)));
        if (!m_BadBlockInfo_p) Raise(ERR_ASSERT, LINE_INFO_ALLOC, kFile, "assert failed: m_BadBlockInfo_p");
        std::memset(m_BadBlockInfo_p, 0, std::max<u32>(m_dev_blocks, 1));
    }
}

u32 BBMgrOstravelRBA::NumBlocksProgGet() { return std::min(m_img_blocks, m_dev_blocks - m_rba_blocks); }

u32 BBMgrOstravelRBA::NumBlocksReadGet() { return NumBlocksProgGet(); }

u32 BBMgrOstravelRBA::EntryLimit() const {
    return std::min({m_rba_blocks, m_rba_next_block - (m_dev_blocks - m_rba_blocks), kTableSlots});
}

void BBMgrOstravelRBA::PutWord(uchar* p, u32 v) const {
    if (m_data_swap_mode == 2) {
        codec::PutLe32(p, v);
    } else if (m_data_swap_mode == 1) {  // little-endian halves, the high half first
        codec::PutLe16(p, v >> 16);
        codec::PutLe16(p + 2, v);
    } else {
        codec::PutBe32(p, v);
    }
}

u32 BBMgrOstravelRBA::GetHalf(const uchar* slot, bool high) const {
    if (m_data_swap_mode == 2) return codec::GetLe16(slot + (high ? 2 : 0));
    if (m_data_swap_mode == 1) return codec::GetLe16(slot + (high ? 0 : 2));
    return codec::GetBe16(slot + (high ? 0 : 2));
}

bool BBMgrOstravelRBA::BadBlocksReadNotify() {
    for (bool& b : m_table_built) b = false;
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool result = false;
    const u32 limit = EntryLimit();
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        const u32 count = m_bad_blk_listed[i];
        if (m_foreign_slot[i] >= 0) {
            char msg[120];
            std::snprintf(msg, sizeof msg, "Stored table on DUT%d names block %u in slot %d, outside the device\n",
                          int(SocketNumChange(i + 1)), unsigned(m_foreign_block[i]), m_foreign_slot[i]);
            if (!SocketFail(i, msg)) result = true;
            continue;
        }
        if (count > limit) {
            char msg[120];
            std::snprintf(msg, sizeof msg, "Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(count),
                          int(SocketNumChange(i + 1)), int(limit));
            if (!SocketFail(i, msg)) result = true;
            continue;
        }
        BuildTable(i);
    }
    return result;
}

void BBMgrOstravelRBA::BuildTable(u32 dut) {
    const u32 count = m_bad_blk_listed[dut];
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[dut];
    uchar* t = m_table_page_p[dut];
    for (u32 j = 0; j < count; ++j) {
        u32 rank = 0;
        for (u32 k = 0; k < count; ++k)
            if (list[k].block <= list[j].block) ++rank;
        m_repl_blk_p[dut][j] = m_rba_next_block - rank;
    }
    std::memset(t, 0xFF, m_page_sz_bytes);
    PutWord(t + kIdentity, (m_device_id & 0xFF) << 8 | (m_manufactory_id & 0xFF));
    PutWord(t + kBlockSize, m_main_words * m_pages_per_block);
    PutWord(t + kDeviceSize, m_dev_blocks * m_main_words * m_pages_per_block);
    PutWord(t + kBadMax, m_blk_bad_max);
    PutWord(t + kTableAddr, m_table_addr & 0x00FFFFFF);
    PutWord(t + kPageSize, m_mainarea_sz_bytes);
    for (u32 j = 0; j < count; ++j)
        PutWord(t + kEntries + 4 * j, (list[j].block & 0xFFFF) << 16 | (m_repl_blk_p[dut][j] & 0xFFFF));
    m_table_built[dut] = true;
}

void BBMgrOstravelRBA::SectorCheckValues(const uchar* page, u32 pageIndex, u32* ecc, uchar* crc) const {
    const uchar* sector = page + SectorOffset(pageIndex);
    uchar input[kSector];
    for (u32 n = 0; n < kSector; ++n) input[n] = sector[n ^ 3];
    GenerateECCandCRC_512(input, ecc, crc);
}

void BBMgrOstravelRBA::WriteCheckBytes(uchar* page, u32 pageIndex) const {
    u32 ecc = 0;
    uchar crc = 0;
    SectorCheckValues(page, pageIndex, &ecc, &crc);
    uchar* g = page + m_mainarea_sz_bytes + GroupOffset(pageIndex);
    g[0] = 0x00;
    for (u32 c = 0; c < 3; ++c) {
        g[1 + c] = crc;
        for (u32 k = 0; k < 4; ++k) g[4 + 4 * c + k] = uchar(ecc >> (8 * k));
    }
}

bool BBMgrOstravelRBA::CheckBytesMatch(const uchar* page, u32 pageIndex) const {
    u32 ecc = 0;
    uchar crc = 0;
    SectorCheckValues(page, pageIndex, &ecc, &crc);
    const uchar* g = page + m_mainarea_sz_bytes + GroupOffset(pageIndex);
    bool crcOk = false;
    bool eccOk = false;
    for (u32 c = 0; c < 3; ++c) {
        crcOk = crcOk || g[1 + c] == crc;
        const u32 stored = codec::GetLe32(g + 4 + 4 * c);
        eccOk = eccOk || stored == ecc;
    }
    return crcOk && eccOk;
}

void BBMgrOstravelRBA::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                   ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_block) Raise(ERR_RANGE, LINE_PAGE_RANGE, kFile, nullptr);
    mode = DATA_MODE_SAME;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0 || (page != 0 && page != EntryPage())) return;

    mode = DATA_MODE_PER_DUT;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        const uchar* image = data[i];
        // A socket failed at the scan has no table to write.
        if (!m_table_built[i] || !image) {
            data[i] = nullptr;
            continue;
        }
        if (!m_page_buf_p[i]) {
            m_page_buf_p[i] = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
            if (!m_page_buf_p[i]) Raise(ERR_ALG_SETUP, LINE_PAGE_ALLOC, kFile, "No Enough memory allocated\n");
        }
        uchar* buf = m_page_buf_p[i];
        const uchar* t = m_table_page_p[i];
        std::memcpy(buf, image, m_page_sz_bytes);
        if (page == 0) {
            std::memcpy(buf + kIdentity, t + kIdentity, 12);
            std::memcpy(buf + kBadMax, t + kBadMax, 8);
            std::memcpy(buf + kPageSize, t + kPageSize, 4);
        } else {
            std::memcpy(buf + EntryOffset(), t + kEntries, 4 * m_bad_blk_listed[i]);
        }
        WriteCheckBytes(buf, page);
        data[i] = buf;
    }
}

void BBMgrOstravelRBA::PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) {
    DATA_MODE_E mode;
    uchar* data[BB_NUM_DUTS] = {};
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    dst = data[0];
}

void BBMgrOstravelRBA::BlockNumTranslate(u32 logical, u32* phys) { BlockNumTranslate(logical, phys, 0); }

void BBMgrOstravelRBA::BlockNumTranslate(u32 logical, u32* phys, u32) {
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        u32 b = logical;
        if (m_table_built[i]) {
            const u32 count = m_bad_blk_listed[i];
            const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
            // Each step moves to another listed block's replacement; a chain
            // visits every entry at most once.
            for (u32 step = 0; step <= count; ++step) {
                u32 j = 0;
                while (j < count && list[j].block != b) ++j;
                if (j == count) break;
                b = m_repl_blk_p[i][j];
            }
        }
        if (b >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE_RANGE, kFile, nullptr);
        phys[i] = b;
    }
}

void BBMgrOstravelRBA::BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) {
    if (width == 0) width = uchar(m_dev_width_bits);
    if (words == 0) words = m_page_words;
    if (!dst || !src || (width != 8 && width != 16)) {
        BadBlockMgr::BBTable_Flexmemcpy(dst, src, words, width);  // the base's error
        return;
    }
    FlashBbtPage::ReadBackToBytes(dst, src, words, width);
}

int BBMgrOstravelRBA::BB_QueryStyle() { return BBMARK_TABLE; }

int BBMgrOstravelRBA::BB_InitialHandleBBMark() {
    for (int& s : m_table_read_state) s = -1;
    for (int& s : m_foreign_slot) s = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgrOstravelRBA::BB_TableGetNumPages() { return 1; }

int BBMgrOstravelRBA::BB_TableQueryPage(int i, int& block, int& page) {
    if (i != 0) return 0;
    block = 0;
    page = int(EntryPage());
    return 1;
}

int BBMgrOstravelRBA::BB_TableAnalyzeResult(int i, u16** data) {
    if (i != 0 || !data) return 0;
    const u16 active = ActiveDUTMaskGet();
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (!((active >> d) & 1u) || !data[d] || !m_table_page_p[d]) continue;
        uchar* t = m_table_page_p[d];
        std::memset(t, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(t, reinterpret_cast<uchar*>(data[d]), m_page_size + m_spare_size, 0);
        BBMgr_SwapEndian(t, 0, nullptr, 0);
        // An erased block 0, or one that holds something else, is no table:
        // the DUT stays unanalysed and the factory marks are scanned instead.
        if (!CheckBytesMatch(t, EntryPage())) {
            dbgprintf("BBMgrOstravelRBA: no valid table on DUT%u\n", unsigned(SocketNumChange(d + 1)));
            continue;
        }
        // A slot that names a block past the device makes the whole table
        // another device's: none of it is taken, and BadBlocksReadNotify
        // fails the DUT.
        const uchar* entries = t + EntryOffset();
        for (u32 k = 0; k < kTableSlots && m_foreign_slot[d] < 0; ++k) {
            const u32 bad = GetHalf(entries + 4 * k, true);
            if (bad == 0xFFFF || bad < m_dev_blocks) continue;
            m_foreign_slot[d] = int(k);
            m_foreign_block[d] = bad;
        }
        for (u32 k = 0; k < kTableSlots && m_foreign_slot[d] < 0; ++k) {
            const u32 bad = GetHalf(entries + 4 * k, true);
            if (bad != 0xFFFF) m_BadBlockInfo_p[bad] = uchar(m_BadBlockInfo_p[bad] | (1u << d));
        }
        m_table_read_state[d] = 0;
    }
    return 1;
}

int BBMgrOstravelRBA::BB_GetBadBlockInfo(uchar* perBlockInfo) {
    if (!perBlockInfo || !m_BadBlockInfo_p) return 0;
    const u16 active = ActiveDUTMaskGet();
    for (u32 d = 0; d < BB_NUM_DUTS; ++d)
        if (((active >> d) & 1u) && m_table_read_state[d] == -1) return 0;
    std::memcpy(perBlockInfo, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}

int BBMgrOstravelRBA::ErrorBitsAllowedPerSector(int block) {
    const long long b = block;
    return b >= m_no_err_start && b < static_cast<long long>(m_no_err_start) + m_no_err_count ? 0 : -1;
}

int BBMgrOstravelRBA::TotallyErrorBitsAllowedInBlock(int) { return m_max_err_bits_blk; }
