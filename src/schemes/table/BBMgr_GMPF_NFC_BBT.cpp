// The GMPF NFC BBT family: table partition, table pages and table read-back
// shared by its members; the partitions themselves are those of the i.MX
// table schemes (BBMgr_GMPF_NFC_Common).

#include "schemes/table/BBMgr_GMPF_NFC_BBT.h"
#include "schemes/table/ImxNfcRsEcc.h"

#include "LM_Phapi.h"
#include "dbg.h"

#include <cstdio>
#include <cstring>

namespace {

// Lines the host shows for the raises of the family (every member names its
// own file).
enum : u16 {
    LINE_TABLE_CAPACITY = 318,
    LINE_TABLE_BLOCK = 640,
    LINE_TABLE_END = 312,
};

}  // namespace

BBMgr_GMPF_NFC_BBT::BBMgr_GMPF_NFC_BBT(BB_SCHEME_CTOR_PARAMS, const Member& member)
    : BBMgr_GMPF_NFC_Common(member.file, BB_SCHEME_CTOR_ARGS),
      m_member(member),
      m_bbt_enabled(1),
      m_debug(0),
      m_page_buf_p{},
      m_table_found_block{},
      m_table_bad_p(nullptr),
      m_table_index_found(-1) {}

BBMgr_GMPF_NFC_BBT::~BBMgr_GMPF_NFC_BBT() {
    dbgprintf("%s: dtor\n", m_file);
    for (uchar*& buf : m_page_buf_p) HostBufferFree(buf);
    HostBufferFree(m_table_bad_p);
}

bool BBMgr_GMPF_NFC_BBT::Active(u32 s) const { return (ActiveDUTMaskGet() >> s) & 1u; }

// With "BBT Enabled" 0 the last partition in use holds the tables.
bool BBMgr_GMPF_NFC_BBT::IsTablePartition(u32 n) const {
    return m_bbt_enabled == 0 && m_max_partitions > 0 && n == m_max_partitions - 1;
}

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_GMPF_NFC_BBT::Initialize() {
    // Absent, "BBT Enabled" writes no table: every partition is then data.
    m_bbt_enabled = SFValueGetOr("BBT Enabled", 1);
    m_debug = SFValueGetOr("Debug Messages in Eventlog", 0);
    if (m_debug == 0 && m_member.debug_zero_is_one) m_debug = 1;
    LogF(m_member.built_on, __DATE__, __TIME__, int(m_bbt_enabled), int(m_debug));

    BadBlockMgr::Initialize();
    for (uchar*& buf : m_page_buf_p) HostBufferTake(buf, m_page_sz_bytes, 0xFF);
    HostBufferTake(m_table_bad_p, m_dev_blocks, 0);

    PartitionsRead(false, true);
    // The table partition's copies go to its highest good blocks, from its
    // End down, with no End assertion: an End at the device end would place
    // a table past the device, so it is refused for that partition.
    if (m_bbt_enabled == 0 && m_max_partitions > 0 && u32(m_part_end[m_max_partitions - 1]) == m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_TABLE_END, m_file, "Partition End Address exceeds device size.");
    // Every block of the device must have its place in the table's map.
    if (u64(m_dev_blocks) > u64(4) * m_member.placement->layout.map_bytes)
        Raise(ERR_ALG_SETUP, LINE_TABLE_CAPACITY, m_file, "BBTable format is wrong.");
    ProgramSelectionSet();
    MapsTake();
    SpecialMarksBuild(false);
}

void BBMgr_GMPF_NFC_BBT::ProgramSelectionSet() {
    for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    for (u32 n = 0; n < m_max_partitions; ++n) {
        if (!IsPartitionUsed(n)) continue;
        // Length is at most the partition's size: both ranges lie inside it.
        const u32 first = IsTablePartition(n) ? u32(m_part_end[n]) + 1 - m_part_length[n] : u32(m_part_start[n]);
        for (u32 k = 0; k < m_part_length[n]; ++k) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, first + k, true);
    }
    m_flashapi_p->BlockEnableCommit();
}

// ---------------------------------------------------------------------------
// Mapping

bool BBMgr_GMPF_NFC_BBT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    for (u32 s = BB_NUM_DUTS; s-- > 0;) {
        if (!Active(s)) continue;
        for (u32 n = 0; n < m_max_partitions; ++n) PrintPartitionTable(s, n);
    }
    for (u32 s = BB_NUM_DUTS; s-- > 0;) PrintMappedBlocks(s, true, m_member.not_used_line);
    return false;
}

void BBMgr_GMPF_NFC_BBT::MapBlocks() {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        u32* map = m_block_map_p[s];
        for (u32 n = 0; n < GMPF_MAX_PARTITIONS; ++n) m_part_bad_count[s][n] = 0;
        if (!map) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = b;
        for (u32 j = 0; j < m_max_partitions; ++j) {
            if (!IsPartitionUsed(j)) continue;
            const u32 bad = PartitionBadCount(s, j);
            m_part_bad_count[s][j] = bad;
            if (bad > m_part_size[j] - m_part_length[j]) {
                char line[64];
                std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%d \n", int(j),
                              int(SocketNumChange(s + 1)));
                SocketFailReport(s, line, 0, 1);
            }
        }
        for (u32 j = 0; j < m_max_partitions; ++j) {
            if (!IsPartitionUsed(j)) continue;
            if (IsTablePartition(j)) {
                MapTablePartition(s, j);
                continue;
            }
            if (u32(m_part_end[j]) >= m_dev_blocks)
                ExcErrorMsg(ERR_ASSERT, m_member.assert_line, m_file, "assert failed: endPart<m_dev_blocks");
            if (m_part_start[j] < 0) ExcErrorMsg(ERR_ASSERT, m_member.assert_line, m_file, "assert failed: logBlock>=0");
            // The partition's logical blocks take its good blocks in order;
            // those left over have no block on this socket.
            PartitionWalk(s, j, true);
        }
    }
}

// The two copies go to the two highest good blocks of the table partition:
// the main table to the highest, the mirror to the next below it. A block of
// the partition that is bad or holds a copy carries nothing else. (The
// table's layout steps the main copy down from End only past the run of bad
// blocks that ends the socket's list and leaves the mirror on block
// m_dev_blocks - 2: a bad block below the top would receive a table, and
// with block m_dev_blocks - 1 bad both copies would share one block.)
void BBMgr_GMPF_NFC_BBT::MapTablePartition(u32 s, u32 j) {
    u32* map = m_block_map_p[s];
    const u32 start = u32(m_part_start[j]);
    const u32 end = u32(m_part_end[j]);
    u32 copy[2] = {NO_BLOCK, NO_BLOCK};
    u32 found = 0;
    for (u64 b = u64(end) + 1; b-- > start && found < 2;)
        if (!Listed(s, u32(b))) copy[found++] = u32(b);
    for (u32 l = start; l <= end; ++l)
        if (Listed(s, l) || l == copy[0] || l == copy[1]) map[l] = NO_BLOCK;
    if (found < 2) {
        const u32 bad = m_part_bad_count[s][j];
        char line[80];
        std::snprintf(line, sizeof line, "Too many bad (%d) blocks in partition %d on DUT%d", int(bad), int(j),
                      int(SocketNumChange(s + 1)));
        SocketFailReport(s, line, bad, 0x4444);
    }
    map[m_dev_blocks - 1] = copy[0];
    map[m_dev_blocks - 2] = copy[1];
    if (found > 0 && copy[0] != m_dev_blocks - 1)
        LogF("Mapped socket: %d  BB/PP-table blocks to: %d ", int(4 - s), int(copy[0]));
}

u32 BBMgr_GMPF_NFC_BBT::NumBlocksReadGet() { return NumBlocksProgGet(); }
int BBMgr_GMPF_NFC_BBT::GetNumBlocksPreProg() { return 1; }

int BBMgr_GMPF_NFC_BBT::GetPreProgBlock(u32, u32* phys) {
    const u32 block = m_dev_blocks - 1;
    BlockNumTranslate(block, phys);
    LogF("PreProgram (BB-table) Block # %d ", int(block));
    return int(block);
}

// ---------------------------------------------------------------------------
// Table pages

void BBMgr_GMPF_NFC_BBT::TablePagesBegin(u32, u32) {}
void BBMgr_GMPF_NFC_BBT::EccSelfTest(u32, u32, FlashBbtPage::Copy) {}
void BBMgr_GMPF_NFC_BBT::TablePageLog(u32, u32, const uchar*) {}
void BBMgr_GMPF_NFC_BBT::TablePagesEnd(u32, u32, uchar* const*) {}

void BBMgr_GMPF_NFC_BBT::LogPageDataGet(u32 block, u32 page) {
    LogF("PageDataGet Blk:%d P:%d S:%d BBT-enabled? %X", int(block), int(page), int(m_page_sz_bytes),
        unsigned(m_bbt_enabled));
}

void BBMgr_GMPF_NFC_BBT::LogTableAdded(u32 block, u32 page, uchar* const data[BB_NUM_DUTS]) {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!data[s]) continue;
        LogF("Added BB-TABLE in image.bin %d %d %x %x", int(block), int(page), unsigned(data[s][512]),
            unsigned(data[s][513]));
        return;
    }
}

void BBMgr_GMPF_NFC_BBT::LogNine(const char* label, const uchar* b) {
    LogF("%s %X %X %X %X %X %X %X %X %X", label, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8]);
}

void BBMgr_GMPF_NFC_BBT::EccSelfTestCheck(const uchar* ecc, const uchar* expected, u16 line, const char* file) {
    bool wrong = false;
    for (u32 j = 0; j < imxnfc::ECC_BYTES; ++j) {
        if (ecc[j] == expected[j]) continue;
        LogF("BB-TABLE ECC Calculation Error! %X %X %X ", unsigned(j), unsigned(expected[j]), unsigned(ecc[j]));
        wrong = true;
    }
    if (wrong) Raise(ERR_ALG_STATE, line, file, "Bbt0 Signature has wrong ECC value.");
}

void BBMgr_GMPF_NFC_BBT::LogAddedBlocks(u32 s, u32 block) {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const FlashBbtPage::Layout& l = m_member.placement->layout;
    u32 offset = 0xFFFFFFFFu;
    uchar value = 0xFF;
    for (u32 k = 0; list && k < m_bad_blk_listed[s]; ++k) {
        const u32 b = list[k].block;
        const u32 at = FlashBbtPage::MapByteOffset(l, b >> 2);
        if (at != offset) value = 0xFF;
        offset = at;
        value = uchar(value & ~(3u << (2 * (b & 3))));
        LogF("Dut: %x Tbl:%x: Adding B.Blk# %4d loc:%4x dat:%2x %2x", unsigned(4 - s), unsigned(m_dev_blocks - block),
            int(b), unsigned(at), unsigned(value), unsigned(b & 3));
    }
}

void BBMgr_GMPF_NFC_BBT::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                     ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SAME;
    DropUnwritableSockets(block, mode, data);
    if (m_bbt_enabled != 0 || block + 2 < m_dev_blocks || page != 0) return;

    TablePagesBegin(block, page);
    mode = DATA_MODE_PER_DUT;
    const FlashBbtPage::Copy copy = block == m_dev_blocks - 1 ? FlashBbtPage::BBT_MAIN : FlashBbtPage::BBT_MIRROR;
    const bool swap16 =
        m_dev_word_size == 2 && !(m_member.swap_unless_option && m_flashapi_p->OptionFlagGet(OPTION_X16_BYTE_ORDER));
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        // An inactive socket, or one without a block for this copy, gets nothing.
        if (!Active(s) || !data[s]) {
            data[s] = nullptr;
            continue;
        }
        EccSelfTest(s, block, copy);
        uchar* buf = m_page_buf_p[s];
        if (FlashBbtPage::Build(buf, m_page_sz_bytes, *m_member.placement, copy, m_bad_blk_list_p[s],
                                m_bad_blk_listed[s], m_dev_blocks, swap16) != FlashBbtPage::ALL_PLACED)
            Raise(ERR_ALG_STATE, LINE_TABLE_BLOCK, m_file, "BBTable format is wrong.");
        TablePageLog(s, block, buf);
        data[s] = buf;
    }
    TablePagesEnd(block, page, data);
}

// ---------------------------------------------------------------------------
// Read-back of tables already in the devices

int BBMgr_GMPF_NFC_BBT::BB_TableGetNumPages() { return int(GMPF_TABLE_PROBES); }

int BBMgr_GMPF_NFC_BBT::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || u32(i) >= GMPF_TABLE_PROBES || m_dev_blocks < GMPF_TABLE_PROBES) return 0;
    block = int(m_dev_blocks - GMPF_TABLE_PROBES + u32(i));
    page = 0;
    return 1;
}

int BBMgr_GMPF_NFC_BBT::BB_InitialHandleBBMark() {
    m_table_index_found = -1;
    if (m_table_bad_p) std::memset(m_table_bad_p, 0, m_dev_blocks);
    // A table found in earlier devices says nothing of these.
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_table_found_block[s] = 0;
    return 1;
}

void BBMgr_GMPF_NFC_BBT::BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) {
    Flexmemcpy(dst, reinterpret_cast<const u16*>(src), words, width);
}

int BBMgr_GMPF_NFC_BBT::BB_TableAnalyzeResult(int i, u16** data) {
    if (!m_member.read_back) return 0;
    const char* prefix = m_member.read_back_prefix;
    const u32 probe = m_dev_blocks - GMPF_TABLE_PROBES + u32(i);
    if ((m_debug >= 1 && i == 0) || (m_debug >= 3 && i >= 0 && i < 10))
        LogF("%sSearching BB-tbl pageindex:#%d Blk#:%x Psize:%X", prefix, i, unsigned(probe), unsigned(m_page_sz_bytes));
    if (i < 0 || u32(i) >= GMPF_TABLE_PROBES || !data || !m_table_bad_p) return 0;
    const u16 active = ActiveDUTMaskGet();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!((active >> s) & 1u) || !data[s]) continue;
        uchar* buf = m_page_buf_p[s];
        BBTable_Flexmemcpy(buf, reinterpret_cast<uchar*>(data[s]), 0, 0);
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        if (m_debug >= 2)
            LogF("%sHello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x", prefix, int(s), 0u, i,
                unsigned(m_page_sz_bytes), unsigned(active), unsigned(1u << s), unsigned(buf[512]),
                unsigned(buf[513]));
        const FlashBbtPage::Layout& l = m_member.placement->layout;
        if (!FlashBbtPage::HasSignature(buf, l, FlashBbtPage::BBT_MAIN)) continue;
        if (m_debug >= 1) LogF("BB-Signature found in device: %d  block: %d  index: %d", int(4 - s), int(probe), i);
        FlashBbtPage::ForEachBadBlock(buf, m_page_sz_bytes, l, m_dev_blocks, m_mainarea_sz_bytes, [&](u32 b, u32 ofs) {
            if (b != probe) {
                m_table_bad_p[b] = uchar(m_table_bad_p[b] | (1u << s));
                return;
            }
            // The table's own block: not bad; whether it is written again
            // is up to the debug level.
            const u32 last = m_dev_blocks - 1;
            if (m_member.level1_keeps_table_block && m_debug == 1) {
                LogF("BBmark found: s:%d b:%d i:%d ofst:%x, Disabling Erase & Program for BBTABLE block.", int(4 - s),
                    int(b), i, unsigned(ofs));
                FlashBbtPage::TableBlockEnable(m_flashapi_p, last, false);
            } else if (m_debug >= (m_member.level1_keeps_table_block ? 2u : 1u)) {
                if (m_member.level1_keeps_table_block)
                    LogF("BBmark found: s:%d b:%d i:%d ofst:%x, Enabling Erase & Program for BBTABLE block.",
                        int(4 - s), int(b), i, unsigned(ofs));
                else
                    LogF("BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.", int(4 - s), int(b),
                        i);
                FlashBbtPage::TableBlockEnable(m_flashapi_p, last, true);
            }
        });
        m_table_found_block[s] = probe;
        m_table_index_found = i;
    }
    return 1;
}

int BBMgr_GMPF_NFC_BBT::BB_GetBadBlockInfo(uchar* perBlockInfo) {
    return FlashBbtPage::BadBlockInfoHandBack(m_flashapi_p, ActiveDUTMaskGet(), m_table_found_block,
                                              m_table_index_found, m_table_bad_p, m_dev_blocks, perBlockInfo);
}
