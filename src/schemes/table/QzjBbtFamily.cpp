// The QZJ bad block table family: partitions, maps, table pages and their
// codes, and the read-back of the V2 member.

#include "schemes/table/QzjBbtFamily.h"

#include "codec/bytes.h"
#include "schemes/base/PartitionMap.h"
#include "schemes/shared/SkipBootBlocks.h"
#include "schemes/shared/FlashBbtPage.h"

#include "LM_Phapi.h"
#include "codec/bch.h"
#include "codec/hamming.h"
#include "dbg.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <string>

namespace {

enum : u16 {
    LINE_GEOMETRY = 77,
    LINE_PART_END = 128,
    LINE_PART_START = 133,
    LINE_PART_LENGTH = 136,
    LINE_PART_LAYOUT = 139,
    LINE_ALLOC = 146,
    LINE_WORK_SPACE = 171,
    LINE_ASSERT_END = 236,
    LINE_ASSERT_START = 238,
};

constexpr u32 kMainBytes = 2048;
constexpr u32 kMarkerOffset = 48;
constexpr u32 kWorkSpace = 0x8400;  // 4 sockets x 4 raw pages of 2112 bytes
constexpr u32 kChunk = 256;
constexpr u32 kBchData = 1024;
constexpr u32 kBchCode = 32;
constexpr u32 kNoBlock = partmap::PM_NO_BLOCK;
const uchar kHeaderSig[4] = {0x42, 0x42, 0x54, 0x00};

const codec::BchCode& TableCode() {
    static const codec::BchCode code = *codec::BchCode::NarrowSense(0x6A01, 18);
    return code;
}
constexpr codec::BchFormat kTableFormat{{codec::BitOrder::LsbFirst, false, false},
                                        {codec::BitOrder::LsbFirst, false, false},
                                        true,
                                        false};

// Address bits 0-4: bit within a 32-bit word; 5-10: word index.
constexpr codec::ParityBit kChunkLayout[12] = {
    codec::AddrSet(0), codec::AddrSet(1), codec::AddrSet(2), codec::AddrSet(3), codec::AddrSet(4), codec::AddrSet(5),
    codec::AddrSet(6), codec::AddrSet(7), codec::AddrSet(8), codec::AddrSet(9), codec::AddrSet(10), codec::kTotalBit};

}  // namespace

QzjBbtFamily::QzjBbtFamily(Member member, const char* file, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS),
      m_member(member),
      m_file(file),
      m_hw_ecc(0),
      m_debug(0),
      m_map_p{},
      m_ws_p(nullptr),
      m_start{},
      m_end{},
      m_length{},
      m_attribute{},
      m_bbt_found{},
      m_table_block{kNoBlock, kNoBlock, kNoBlock, kNoBlock},
      m_supplying_kind(-1),
      m_found_p(nullptr) {
    for (u32 i = 0; i < PARTITIONS; ++i) m_start[i] = kNoBlock;
    if (m_mainarea_sz_bytes != kMainBytes) Raise(ERR_ALG_SETUP, LINE_GEOMETRY, m_file, "Not supported NAND GEOMETRY ");
    m_bb_mark_offset = kMarkerOffset;
}

QzjBbtFamily::~QzjBbtFamily() {
    dbgprintf("%s: dtor\n", m_file);
    partmap::MapsFree(m_flashapi_p, m_map_p);
    delete[] m_found_p;
}

u16 QzjBbtFamily::NAND_m_Ecc1Calculate(const uchar* data) {
    const codec::LineColumnParity p =
        codec::LineColumnParityOf(std::span<const uchar>(data, kChunk), codec::HammingUnit::Word32);
    u32 v = codec::PackParity(p, kChunkLayout);
    u32 parity = 0;
    for (u32 k = 1; k <= 10; ++k) parity ^= (v >> k) & 1;
    parity ^= (v >> 13) & 1;
    return u16(v | parity << 15);
}

void QzjBbtFamily::Ecc_bch_1kIn_Out32Byte(const uchar* data, uchar* code) {
    TableCode().Encode(std::span<const u8>(data, kBchData), std::span<u8>(code, kBchCode), kTableFormat);
}

void QzjBbtFamily::Initialize() {
    BadBlockMgr::Initialize();
    char msg[100] = "";
    if (m_member != QZJ_MPF_V2) {
        m_hw_ecc = SFValueGetOr("Hardware ECC", 0);
        std::snprintf(msg, sizeof msg, "ECC config for BBT %d \n", int(m_hw_ecc));
        m_flashapi_p->EvtLogPost(msg);
    }
    m_debug = SFValueGetOr("Debug Messages in Eventlog", 0);

    if (m_member != QZJ_PLAIN) {
        const u32* prevStart = nullptr;
        const u32* prevEnd = nullptr;
        for (u32 i = 0; i < PARTITIONS; ++i) {
            const std::string name = partmap::PartitionName("QMP Partition", i + 1);
            m_start[i] = SFValueGetOr((name + " Start").c_str(), kNoBlock);
            m_end[i] = SFValueGetOr((name + " End").c_str(), kNoBlock);
            m_length[i] = SFValueGetOr((name + " Length").c_str(), kNoBlock);
            m_attribute[i] = SFValueGetOr((name + " Attribute").c_str(), 0);
            if (!IsPartitionUsed(i)) continue;
            if (m_end[i] >= m_dev_blocks)
                Raise(ERR_ALG_SETUP, LINE_PART_END, m_file, "Partition End Address exceeds device size.");
            if (m_start[i] > m_dev_blocks)
                Raise(ERR_ALG_SETUP, LINE_PART_START, m_file, "Partition Start Address is invalid value.");
            if (u64(m_start[i]) + m_length[i] > m_dev_blocks)
                Raise(ERR_ALG_SETUP, LINE_PART_LENGTH, m_file, "Partition Length is invalid value.");
            const std::string why =
                partmap::LayoutError(name, m_start[i], m_end[i], m_length[i], 0, m_dev_blocks, prevStart, prevEnd);
            if (!why.empty()) Raise(ERR_ALG_SETUP, LINE_PART_LAYOUT, m_file, why.c_str());
            prevStart = &m_start[i];
            prevEnd = &m_end[i];
        }
    }
    if (!partmap::MapsAllocate(m_flashapi_p, m_map_p, m_dev_blocks))
        Raise(m_member == QZJ_MPF_V2 ? ERR_WORK_SPACE : ERR_ALG_SETUP, LINE_ALLOC, m_file,
              "No engoht memory for m_dwBlockMap\n");
    if (m_member == QZJ_MPF_V2 && !m_found_p) {
        m_found_p = new (std::nothrow) uchar[m_dev_blocks];
        if (!m_found_p) Raise(ERR_WORK_SPACE, LINE_ALLOC, m_file, "No engoht memory for m_dwBlockMap\n");
    }

    if (m_member == QZJ_MPF) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
        for (u32 i = 0; i < PARTITIONS; ++i)
            if (IsPartitionUsed(i))
                for (u32 b = m_start[i]; b < m_start[i] + m_length[i]; ++b)
                    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
    } else if (m_member == QZJ_MPF_V2) {
        // The gaps, from the highest partition down, each committed.
        auto disable = [&](u32 from, u32 to) {
            for (u32 b = from; b < to; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
            m_flashapi_p->BlockEnableCommit();
        };
        u32 next = m_dev_blocks;
        for (u32 i = PARTITIONS; i-- > 0;) {
            if (!IsPartitionUsed(i)) continue;
            disable(m_start[i] + m_length[i], next);
            next = m_start[i];
        }
        disable(0, next);
    }
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_dev_blocks - 1, true);
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_dev_blocks - 2, true);
    m_flashapi_p->BlockEnableCommit();

    void* ws = nullptr;
    const u32 wsBytes = m_flashapi_p->WorkSpaceGet(&ws);
    if (!ws || wsBytes < kWorkSpace || wsBytes < BB_NUM_DUTS * SLOT_PAGES * m_raw_page_bytes) {
        std::string text = std::string(msg) + "Work Space not large enough, check Database !!!";
        Raise(ERR_WORK_SPACE, LINE_WORK_SPACE, m_file, text.c_str());
    }
    m_ws_p = static_cast<uchar*>(ws);
    std::memset(m_bbt_found, 0, sizeof m_bbt_found);
    SlotsReset();
}

void QzjBbtFamily::SlotsReset() {
    const u32 zeros = m_member == QZJ_MPF_V2 ? 64 : 31;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        for (u32 slot = 0; slot < SLOT_PAGES; ++slot) {
            uchar* p = Slot(s, slot);
            std::memset(p, 0xFF, m_raw_page_bytes);
            if (slot % 2 == 0) std::memset(p, 0x00, zeros);
        }
    }
}

void QzjBbtFamily::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_ws_p) SlotsReset();
}

void QzjBbtFamily::Fail(u32 s, const char* line, u32 address, u16 data) {
    m_flashapi_p->EvtLogPost(line);
    m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), address, data);
}

void QzjBbtFamily::MapSocket(u32 s) {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const u32 listed = m_bad_blk_listed[s];
    u32* map = m_map_p[s];
    for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = kNoBlock;
    if (m_member == QZJ_PLAIN) {
        u32 phys[BB_NUM_DUTS];
        for (u32 l = 0; l < m_dev_blocks - m_blk_bad_max; ++l) {
            BBMgr_Skip::BlockNumTranslate(l, phys, 0);
            map[l] = phys[s];
        }
        return;
    }
    for (u32 i = 0; i < PARTITIONS; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const u32 size = m_end[i] - m_start[i] + 1;
        if (size - m_length[i] < partmap::BadInRange(list, listed, m_start[i], m_end[i]))
            Fail(s, partmap::ShortOfBlocksLine(i, SocketNumChange(s + 1)).c_str(), 0, 1);
        if (m_end[i] >= m_dev_blocks) Raise(ERR_ASSERT, LINE_ASSERT_END, m_file, "assert failed: endPart<m_dev_blocks");
        if (int(m_start[i]) < 0) Raise(ERR_ASSERT, LINE_ASSERT_START, m_file, "assert failed: logBlock>=0");
        partmap::MapPartition(map, list, listed, partmap::PartitionExtent{m_start[i], m_end[i], 0, false});
    }
}

void QzjBbtFamily::TablesBuild(u32 s) {
    const u32 listed = m_bad_blk_listed[s];
    for (u32 copy = 0; copy < 2; ++copy) {
        uchar* h = Slot(s, 2 * copy);
        std::memcpy(h, kHeaderSig, 4);
        codec::PutLe32(h + 4, 0);
        codec::PutLe32(h + 8, copy);
        codec::PutLe32(h + 12, 512);
        codec::PutLe32(h + 16, listed);
    }
    uchar* bitmap = Slot(s, 1);
    for (u32 j = 0; j < listed; ++j) {
        const u32 b = m_bad_blk_list_p[s][j].block;
        bitmap[b / 4] = uchar(bitmap[b / 4] & ~(3u << (2 * (b % 4))));
    }
    std::memcpy(Slot(s, 3), bitmap, m_mainarea_sz_bytes);
    for (u32 slot = 0; slot < SLOT_PAGES; ++slot) {
        uchar* p = Slot(s, slot);
        if (m_member == QZJ_MPF_V2) {
            GenEccReConstruct(p);
        } else if (m_hw_ecc == 0) {
            for (u32 k = 0; k < m_mainarea_sz_bytes / kChunk; ++k) {
                const u16 code = NAND_m_Ecc1Calculate(p + kChunk * k);
                p[m_mainarea_sz_bytes + 2 * k] = uchar(code);
                p[m_mainarea_sz_bytes + 2 * k + 1] = uchar(code >> 8);
            }
        }
    }
}

void QzjBbtFamily::GenEccReConstruct(uchar* page) {
    uchar data[kMainBytes];
    std::memcpy(data, page, kMainBytes);
    for (u32 k = 0; k < 2; ++k) {
        uchar* sector = page + k * (kBchData + kBchCode);
        std::memcpy(sector, data + k * kBchData, kBchData);
        Ecc_bch_1kIn_Out32Byte(data + k * kBchData, sector + kBchData);
    }
}

bool QzjBbtFamily::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) MapSocket(s);
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        for (u32 k = 1; k <= 2; ++k) {
            const u32 c = skipboot::GoodBlockFromEnd(m_bad_blk_list_p[s], m_bad_blk_listed[s], m_dev_blocks, k);
            m_map_p[s][m_dev_blocks - k] = c < m_dev_blocks ? c : kNoBlock;
        }
        TablesBuild(s);
    }
    return false;
}

void QzjBbtFamily::BlockNumTranslate(u32 logical, u32* phys) { partmap::Translate(m_map_p, logical, phys); }

void QzjBbtFamily::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                               ImagePageInfo& info) {
    const u32 tablePages = m_member == QZJ_MPF_V2 ? 4 : 2;
    if (block + 2 >= m_dev_blocks && block < m_dev_blocks && page < tablePages) {
        mode = DATA_MODE_PER_DUT;
        const u32 slot = (page % 2) + (block == m_dev_blocks - 1 ? 0 : 2);
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = Slot(s, slot);
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    partmap::DropUnmappedSockets(m_map_p, m_dev_blocks, block, mode, data);
}

// ---------------------------------------------------------------------------
// Read-back (V2)

int QzjBbtFamily::BB_TableQueryPage(int kind, int& block, int& page) {
    if (m_member != QZJ_MPF_V2 || kind < 0 || kind > 3) return 0;
    block = int(m_dev_blocks - 1 - u32(kind) / 2);
    page = kind % 2;
    return 1;
}

int QzjBbtFamily::BB_InitialHandleBBMark() {
    if (m_found_p) std::memset(m_found_p, 0, m_dev_blocks);
    std::memset(m_bbt_found, 0, sizeof m_bbt_found);
    for (u32& b : m_table_block) b = kNoBlock;
    m_supplying_kind = -1;
    return 1;
}

int QzjBbtFamily::BB_TableAnalyzeResult(int kind, u16** data) {
    if (m_member != QZJ_MPF_V2 || kind < 0 || kind > 3 || !data || !m_found_p) return 0;
    const u16 active = ActiveDUTMaskGet();
    std::vector<uchar> page(m_raw_page_bytes);
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!(active & (1u << s)) || !data[s] || m_table_block[s] != kNoBlock) continue;
        FlashBbtPage::ReadBackToBytes(page.data(), reinterpret_cast<const uchar*>(data[s]),
                                      m_raw_page_bytes / m_dev_word_size, m_dev_width_bits);
        const u32 copy = u32(kind) / 2;
        if (kind % 2 == 0) {
            m_bbt_found[s][copy] = std::memcmp(page.data(), kHeaderSig, 4) == 0;
            continue;
        }
        if (!m_bbt_found[s][copy]) continue;
        // The bitmap holds the data bytes of the first sector, then those of
        // the second after its code.
        for (u32 j = 0; j < m_dev_blocks / 4; ++j) {
            const uchar v = page[j < kBchData ? j : j + kBchCode];
            if (v == 0xFF) continue;
            for (u32 k = 0; k < 4; ++k) {
                if ((v >> (2 * k)) & 3) continue;
                const u32 b = 4 * j + k;
                if (b < m_dev_blocks - 2) {
                    m_found_p[b] = uchar(m_found_p[b] | (1u << s));
                } else if (m_debug >= 1) {
                    const bool enable = m_debug >= 2;
                    char line[100];
                    std::snprintf(line, sizeof line,
                                  enable ? "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block."
                                         : "BBmark found: s:%d b:%d i:%d, Disabling Erase & Program for BBTABLE block.",
                                  int(4 - s), int(b), kind);
                    m_flashapi_p->EvtLogPost(line);
                    m_flashapi_p->BlockEnableSet(BLK_MAP_ERASE, b, enable);
                    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, enable);
                    m_flashapi_p->BlockEnableCommit();
                }
            }
        }
        m_table_block[s] = m_dev_blocks - copy - 1;
        m_supplying_kind = kind;
    }
    return 1;
}

int QzjBbtFamily::BB_GetBadBlockInfo(uchar* perBlockInfo) {
    if (m_member != QZJ_MPF_V2 || m_supplying_kind < 0 || !perBlockInfo) return 0;
    const u16 active = ActiveDUTMaskGet();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!(active & (1u << s)) || m_table_block[s] != kNoBlock) continue;
        char line[64];
        std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed %x", unsigned(m_supplying_kind));
        Fail(s, line, 0x4242, 1);
    }
    std::memcpy(perBlockInfo, m_found_p, m_dev_blocks);
    return 1;
}
