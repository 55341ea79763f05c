// Scheme "Generic MPF NFC_IMX_ECC & BBT" (unique id 173).

#include "schemes/table/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include "LM_Phapi.h"
#include "codec/hamming.h"
#include "dbg.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

const char* const kFile = "BBMgr_GMPF_NFC_IMX_ECC_BBT";
const char* const kDebugFeature = "Debug Messages in Eventlog";

enum : u16 {
    LINE_TABLE_CAPACITY = 458,
    LINE_TABLE_ROOM = 470,
    LINE_SIGNATURE = 1190,
    LINE_TABLE_BLOCK = 1203,
};

using codec::AddrClear;
using codec::AddrSet;
using codec::ParityBit;

// Byte index bit j is address bit 3 + j; data bit k of a byte is address bit
// k & 7 (codec/hamming.h).
constexpr ParityBit kMainLayout[24] = {
    AddrClear(4),  AddrSet(4),  AddrClear(5), AddrSet(5), AddrClear(6), AddrSet(6), AddrClear(7), AddrSet(7),
    AddrClear(8),  AddrSet(8),  AddrClear(9), AddrSet(9), AddrClear(10), AddrSet(10), AddrClear(11), AddrSet(11),
    AddrClear(0),  AddrSet(0),  AddrClear(1), AddrSet(1), AddrClear(2), AddrSet(2), AddrClear(3), AddrSet(3)};
constexpr ParityBit kSpareLayout[10] = {AddrClear(4), AddrSet(4), AddrClear(0), AddrSet(0), AddrClear(1),
                                        AddrSet(1),   AddrClear(2), AddrSet(2), AddrClear(3), AddrSet(3)};

u32 InvertedCode(std::span<const uchar> data, std::span<const ParityBit> layout) {
    const u32 mask = (1u << layout.size()) - 1;
    return ~codec::PackParity(codec::LineColumnParityOf(data), layout) & mask;
}

}  // namespace

BB_SCHEME_REGISTRATION("Generic MPF NFC_IMX_ECC & BBT", kFile, 173, BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct);

BBMgr_GMPF_NFC_IMX_ECC_BBT::BBMgr_GMPF_NFC_IMX_ECC_BBT(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_GMPF_NFC_IMX_ECC_BBT(kFile, false, BB_SCHEME_CTOR_ARGS) {}

BBMgr_GMPF_NFC_IMX_ECC_BBT::BBMgr_GMPF_NFC_IMX_ECC_BBT(const char* file, bool mirror, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_GMPF_NFC_Common(file, BB_SCHEME_CTOR_ARGS),
      m_mirror(mirror),
      m_page_buf_p{},
      m_table_bad_p(nullptr),
      m_found_index(-1),
      m_found_block{},
      m_alg_debug(0) {}

BadBlockMgr* BBMgr_GMPF_NFC_IMX_ECC_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX_ECC_BBT>(params);
}

BBMgr_GMPF_NFC_IMX_ECC_BBT::~BBMgr_GMPF_NFC_IMX_ECC_BBT() {
    dbgprintf("%s: dtor\n", m_file);
    for (uchar*& buf : m_page_buf_p) HostBufferFree(buf);
    HostBufferFree(m_table_bad_p);
}

u32 BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_512byte(const uchar* data) {
    return InvertedCode(std::span<const uchar>(data, 512), kMainLayout);
}

u32 BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_3byte(const uchar* data) {
    return InvertedCode(std::span<const uchar>(data, 3), kSpareLayout);
}

FlashBbtPage::Layout BBMgr_GMPF_NFC_IMX_ECC_BBT::TableLayout() const {
    const u32 s = TableOffset();
    return FlashBbtPage::Layout{s, s + 4, 0, 0, 0, s};
}

// ---------------------------------------------------------------------------
// Initialisation

void BBMgr_GMPF_NFC_IMX_ECC_BBT::Initialize() {
    LogF("BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s", __DATE__, __TIME__);
    BadBlockMgr::Initialize();
    // The map of one table page must hold every block, and the codes their
    // bytes.
    const u32 s = TableOffset();
    if (m_mainarea_sz_bytes < 512 || u64(m_dev_blocks) > 4 * u64(s))
        SetupError(LINE_TABLE_CAPACITY, "The bad block table page cannot hold the blocks of the device.");
    for (uchar*& buf : m_page_buf_p) HostBufferTake(buf, m_page_sz_bytes, 0xFF);
    HostBufferTake(m_table_bad_p, m_dev_blocks, 0);

    PartitionsRead(false);
    if (m_mirror && m_max_partitions > 0 && u32(m_part_end[m_max_partitions - 1]) > m_dev_blocks - 5)
        SetupError(LINE_TABLE_ROOM, "There are no enough blocks for BBTs.");

    for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    for (u32 n = 0; n < m_max_partitions; ++n)
        for (u32 k = 0; k < m_part_length[n]; ++k)
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, u32(m_part_start[n]) + k, true);
    if (m_mirror) {
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_dev_blocks - 1, true);
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_dev_blocks - 2, true);
    }
    m_flashapi_p->BlockEnableCommit();

    MapsTake();
    SpecialMarksBuild(false);
}

// ---------------------------------------------------------------------------
// Maps

void BBMgr_GMPF_NFC_IMX_ECC_BBT::MapPartitions(u32 s, u32 walked) {
    u32* map = m_block_map_p[s];
    for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = b;
    for (u32 n = 0; n < GMPF_MAX_PARTITIONS; ++n) m_part_bad_count[s][n] = 0;
    for (u32 n = 0; n < m_max_partitions; ++n) {
        const u32 bad = PartitionBadCount(s, n);
        m_part_bad_count[s][n] = bad;
        if (m_part_size[n] - m_part_length[n] < bad) {
            char line[64];
            std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%d \n", int(n),
                          int(SocketNumChange(s + 1)));
            SocketFailReport(s, line, 0, 1);
        }
    }
    for (u32 n = 0; n < walked; ++n) {
        PartitionAssert(n);
        PartitionWalk(s, n, true);
    }
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::MapBlocks() {
    const u32 last = m_dev_blocks - 1;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!m_block_map_p[s]) continue;
        if (m_max_partitions == 0) {
            MapPartitions(s, 0);
            continue;
        }
        const u32 t = m_max_partitions - 1;  // the table partition
        MapPartitions(s, t);
        u32* map = m_block_map_p[s];
        const u32 start = u32(m_part_start[t]);
        const u32 end = u32(m_part_end[t]);
        std::int64_t table = end;
        if (end > start)
            while (table >= std::int64_t(start) && Listed(s, u32(table))) --table;
        if (end <= start || table < std::int64_t(start)) {
            // No block of the partition can take the table.
            const u32 bad = m_part_bad_count[s][t];
            LogF("Too many bad (%d) blocks in partition %d on DUT%d", int(bad), int(t), int(SocketNumChange(s + 1)));
            m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), bad, 0x4444);
            if (end > start) map[last] = NO_BLOCK;
            continue;
        }
        map[last] = u32(table);
        if (u32(table) == last) continue;
        LogF("Mapped socket: %d  BB/PP-table blocks to: %d ", int(4 - s), int(table));
        // The table's block carries nothing else.
        if (map[table] == u32(table)) map[table] = NO_BLOCK;
    }
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::DebugTablesPrint(bool mapped) {
    m_alg_debug = SFValueGetOr(kDebugFeature, 0);
    if (!m_alg_debug) return;
    const u16 active = ActiveDUTMaskGet();
    for (int s = int(BB_NUM_DUTS) - 1; s >= 0; --s) {
        if (!(active & (1u << s))) continue;
        for (u32 n = 0; n < m_max_partitions; ++n) PrintPartitionTable(u32(s), n);
    }
    if (!mapped) return;
    for (int s = int(BB_NUM_DUTS) - 1; s >= 0; --s) PrintMappedBlocks(u32(s), true, false);
}

bool BBMgr_GMPF_NFC_IMX_ECC_BBT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    DebugTablesPrint(true);
    return false;
}

// ---------------------------------------------------------------------------
// Page data

void BBMgr_GMPF_NFC_IMX_ECC_BBT::TablePageFinish(u32 s) {
    uchar* buf = m_page_buf_p[s];
    const FlashBbtPage::Layout layout = TableLayout();
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    for (u32 k = 0; list && k < m_bad_blk_listed[s]; ++k) {
        if (FlashBbtPage::MarkBad(buf, m_page_sz_bytes, layout, list[k].block)) continue;
        char msg[80];
        std::snprintf(msg, sizeof msg, "Bad block %u has no place in the bad block table", list[k].block);
        Raise(ERR_ALG_STATE, LINE_TABLE_BLOCK, m_file, msg);
    }
    if (m_dev_word_size == 2) FlashBbtPage::SwapPairs(buf, m_page_sz_bytes);
    const u32 offset = TableOffset();
    const u32 main = make_ecc_512byte(buf);
    const u32 spare = make_ecc_3byte(buf + offset);
    buf[offset + 6] = uchar(main);
    buf[offset + 7] = uchar(main >> 8);
    buf[offset + 8] = uchar(main >> 16);
    buf[offset + 9] = uchar(spare);
    buf[offset + 10] = uchar(spare >> 8);
}

void BBMgr_GMPF_NFC_IMX_ECC_BBT::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                             ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SAME;
    if (block >= m_dev_blocks - 1 && page == 0) {
        const uchar* image = data[0];
        // The image marks its table page with the signature, at the start of
        // the page or where the table itself carries it.
        const uchar mark[6] = {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF};
        const u32 offset = TableOffset();
        if (std::memcmp(image, mark, sizeof mark) != 0 && std::memcmp(image + offset, mark, sizeof mark) != 0) {
            LogF("BB-TABLE not found in image.bin - %d", int(page));
            Raise(ERR_ALG_STATE, LINE_SIGNATURE, m_file, "Bbt0 Signature not found in image.bin");
        }
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            uchar* buf = m_page_buf_p[s];
            std::memcpy(buf, image, m_page_sz_bytes);
            std::memset(buf, 0xFF, offset);
            FlashBbtPage::SignatureWrite(buf, TableLayout(), FlashBbtPage::BBT_MAIN);
            buf[offset + 5] = 0xFF;
            TablePageFinish(s);
            data[s] = buf;
        }
    }
    DropUnwritableSockets(block, mode, data);
}

int BBMgr_GMPF_NFC_IMX_ECC_BBT::GetNumBlocksPreProg() { return m_mirror ? 2 : 1; }

int BBMgr_GMPF_NFC_IMX_ECC_BBT::GetPreProgBlock(u32 index, u32* phys) {
    if (index >= u32(GetNumBlocksPreProg())) return -1;
    const u32 block = m_dev_blocks - 1 - (m_mirror ? index : 0);
    BlockNumTranslate(block, phys);
    LogF("GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ", int(block));
    return int(block);
}

// ---------------------------------------------------------------------------
// Read-back of tables already in the devices

int BBMgr_GMPF_NFC_IMX_ECC_BBT::BB_InitialHandleBBMark() {
    m_found_index = -1;
    for (u32& b : m_found_block) b = 0;
    if (m_table_bad_p) std::memset(m_table_bad_p, 0, m_dev_blocks);
    return 1;
}

int BBMgr_GMPF_NFC_IMX_ECC_BBT::BB_TableGetNumPages() { return 4; }

int BBMgr_GMPF_NFC_IMX_ECC_BBT::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || i > 3 || m_dev_blocks < 4) return 0;
    block = int(m_dev_blocks - 4 + u32(i));
    page = 0;
    return 1;
}

int BBMgr_GMPF_NFC_IMX_ECC_BBT::BB_TableAnalyzeResult(int i, u16** data) {
    if (i == 0) LogF("GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x", i, m_page_size);
    m_alg_debug = SFValueGetOr(kDebugFeature, 0);
    if (i < 0 || i > 3 || m_dev_blocks < 4 || !data) return 0;
    const u32 block = m_dev_blocks - 4 + u32(i);
    const FlashBbtPage::Layout layout = TableLayout();
    const u16 active = ActiveDUTMaskGet();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!(active & (1u << s)) || !data[s] || !m_page_buf_p[s] || !m_table_bad_p) continue;
        uchar* buf = m_page_buf_p[s];
        Flexmemcpy(buf, data[s], m_page_size + m_spare_size, 0);
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        if (!FlashBbtPage::HasSignature(buf, layout, FlashBbtPage::BBT_MAIN) &&
            !(m_mirror && FlashBbtPage::HasSignature(buf, layout, FlashBbtPage::BBT_MIRROR)))
            continue;
        if (m_alg_debug > 1) LogF("BB-Signature found in device: %d  block: %d  index: %d", int(4 - s), int(block), i);
        FlashBbtPage::ForEachBadBlock(buf, m_page_sz_bytes, layout, m_dev_blocks, m_mainarea_sz_bytes,
                                      [&](u32 b, u32) {
                                          if (b != block) {
                                              m_table_bad_p[b] = uchar(m_table_bad_p[b] | (1u << s));
                                              return;
                                          }
                                          // The table block itself: whether it is rewritten.
                                          if (m_alg_debug == 0) return;
                                          const bool enable = m_alg_debug >= 2;
                                          LogF("BBmark found: s:%d b:%d i:%d, %s Erase & Program for BBTABLE block.",
                                               int(4 - s), int(b), i, enable ? "Enabling" : "Disabling");
                                          m_flashapi_p->BlockEnableSet(BLK_MAP_ERASE, m_dev_blocks - 1, enable);
                                          m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_dev_blocks - 1, enable);
                                          m_flashapi_p->BlockEnableCommit();
                                      });
        m_found_block[s] = block;
        m_found_index = i;
    }
    return 1;
}

int BBMgr_GMPF_NFC_IMX_ECC_BBT::BB_GetBadBlockInfo(uchar* perBlockInfo) {
    if (!perBlockInfo || m_found_index == -1 || !m_table_bad_p) return 0;
    const u16 active = ActiveDUTMaskGet();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!(active & (1u << s)) || m_found_block[s]) continue;
        // A fresh device beside devices that carry a table.
        LogF("Fresh and Reprogram devices are mixed %x", unsigned(m_found_index));
        m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), 0x4242, 1);
    }
    std::memcpy(perBlockInfo, m_table_bad_p, m_dev_blocks);
    return 1;
}
