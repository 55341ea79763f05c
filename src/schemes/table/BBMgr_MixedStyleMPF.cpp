// Scheme "Mixed style Multiple Partition" (unique id 156): up to 16 QMP
// partitions, each with its own way of dealing with bad blocks:
//   0 none          one to one; a bad block gets no data
//   1 skip bb       forward skip from the partition's Start
//   2 BB map skip   backward skip from the partition's End, table pages
//   3 BB map none   one to one; a bad block gets no data, table pages
// Partitions of the map styles carry the socket's flash bad block table in
// the first pages of their blocks, laid out in the 528-byte sectors of the
// target's controller (512 data + 16 spare bytes):
//   data 0..511    2 bits per block (11 good, 00 bad); sector s, page p,
//                  byte j, pair k: block 2048 s + 4 * mainBytes * p + 4 j + k
//   spare 0        sector 1: version 0x01
//   spare 2..5     sector 0: "Bbt0" in the last device block, "1tbB" elsewhere
//   spare 6..15    Reed-Solomon parity of the 512 data bytes
//   other spare    the image's bytes
// The code: GF(2^10), x^10 + x^3 + 1, roots a^1 .. a^8; one byte per symbol,
// byte 0 of highest degree (x^519); the eight 10-bit parity symbols packed
// little-endian, P0 in bits 0..9 of the 80-bit field.
//
// While programming, block 0 and the map block (the highest block of the map
// partitions) change places, so the table is written first.
//
// Invariants: a socket's translation never leaves its partition (a socket
// with too few good blocks for its partition is failed at power-up); the
// read-back sets bits only for blocks of the device.

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "codec/reed_solomon.h"
#include "schemes/shared/FlashBbtPage.h"

#include "dbg.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

const char* const kFile = "BBMgr_MixedStyleMPF";

enum : u16 {
    LINE_ALLOC = 140,
    LINE_END_RANGE = 173,
    LINE_END_ORDER = 175,
    LINE_DATA_START = 190,
    LINE_INFO_ALLOC = 232,
    LINE_PARTITION = 333,
    LINE_STYLE = 352,
    LINE_SKIP_REV = 372,
    LINE_IMAGE = 405,
    LINE_FLEXMEMCPY = 470,
    LINE_LENGTH = 177,
};

constexpr u32 kPartitions = 16;
constexpr u32 kNoPartition = kPartitions;
constexpr u32 kNone = 0xFFFFFFFFu;
constexpr u32 kSector = 528;
constexpr u32 kSectorData = 512;
constexpr u32 kBlocksPerSector = 4 * kSectorData;
constexpr u32 kSigOffset = 2;     // in the sector's spare
constexpr u32 kParityOffset = 6;  // in the sector's spare
constexpr u32 kParityBytes = 10;
constexpr u32 kParitySymbols = 8;
constexpr u32 kFieldPolynomial = 1033;  // x^10 + x^3 + 1
constexpr u32 kSymbolBits = 10;

enum : u32 {
    STYLE_NONE = 0,
    STYLE_SKIP = 1,
    STYLE_MAP_SKIP = 2,
    STYLE_MAP_NONE = 3,
    STYLE_UNSUPPORTED = 0xFFFFFFFFu,
};

bool IsMapStyle(u32 style) { return style == STYLE_MAP_SKIP || style == STYLE_MAP_NONE; }

// The primitive polynomials of degrees 2 to 16 the field can be set up with.
constexpr u32 kPrimitivePolynomials[15] = {7,    11,   19,    37,    67,    137,   285,  529,
                                           1033, 2053, 4179,  8219,  17475, 32771, 69643};
static_assert(kPrimitivePolynomials[10 - 2] == kFieldPolynomial);

}  // namespace

class BBMgr_MixedStyleMPF : public BadBlockMgr {
public:
    explicit BBMgr_MixedStyleMPF(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MixedStyleMPF>(params); }
    ~BBMgr_MixedStyleMPF() override;

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override { return AnyUsedStyle(STYLE_NONE, STYLE_MAP_NONE) ? 1 : 0; }
    void BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) override;
    int BB_QueryStyle() override {
        return AnyUsedStyle(STYLE_MAP_SKIP, STYLE_MAP_NONE) ? BBMARK_TABLE : BBMARK_DEFAULT;
    }
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override { return int(m_BBTablepages); }
    int BB_GetBadBlockInfo(uchar* perBlockInfo) override;

    bool IsPartitionUsed(u32 p) const {
        return p < kPartitions && m_part[p].start != kNone && m_part[p].length != 0 && m_part[p].length != kNone;
    }
    u32 FindPartition(u32 block) const;
    void Skip_Rev(u32 e, u32* phys, u32 end);

    // Parity of one sector's 512 data bytes, packed into 10 bytes.
    void SectorParity(const uchar* data, uchar* parity) const;

private:
    struct Partition {
        u32 start, end, length;
        u32 data_start;  // image block where the partition's data begins
        u32 style;
        u32 max_bb;
        bool packed;
    };

    void Log(const char* line) { m_flashapi_p->EvtLogPost(line); }
    bool AnyUsedStyle(u32 a, u32 b) const;
    u32 FirstMapPartition() const;
    // First image block of a partition's data, and the device block (before
    // any skip) of one of its image blocks.
    u32 FirstImageBlock(u32 p) const;
    u32 DeviceBlock(u32 p, u32 block) const;
    // The logical block with the program-order swap of block 0 and the map
    // block applied, when it is active.
    bool SwapActive();
    u32 Swapped(u32 block);
    // Device block per socket of a block that FindPartition placed in p.
    void Translate(u32 p, u32 block, u32* phys);
    void TablePageBuild(u32 dut, u32 physBlock, u32 page);
    void BuffersFree();

    Partition m_part[kPartitions];
    u32 m_bbmap_block;  // kNone: no map partition
    uchar* m_page_buf_p[BB_NUM_DUTS];
    uchar* m_img_page_p;
    uchar* m_BadBlockInfo_p;
    int m_table_page_found[BB_NUM_DUTS];
    u32 m_BBTablepagesPerBlock;
    u32 m_BBTablepages;
    u32 m_bbmarklocation;
    u32 m_bbmarkmask;
    std::optional<codec::ReedSolomonCode> m_rs;
};

BB_SCHEME_REGISTRATION("Mixed style Multiple Partition", kFile, 156, BBMgr_MixedStyleMPF::Construct);

BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_part{},
      m_bbmap_block(kNone),
      m_page_buf_p{},
      m_img_page_p(nullptr),
      m_BadBlockInfo_p(nullptr),
      m_table_page_found{-1, -1, -1, -1},
      m_BBTablepagesPerBlock(0),
      m_BBTablepages(0),
      m_bbmarklocation(0),
      m_bbmarkmask(0xFF00),
      m_rs(codec::ReedSolomonCode::Create(kPrimitivePolynomials[kSymbolBits - 2], int(kParitySymbols), 1)) {
    dbgprintf("BBMgr_MixedStyleMPF: construct\n");
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
    dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
    BuffersFree();
}

void BBMgr_MixedStyleMPF::BuffersFree() {
    if (!m_flashapi_p) return;
    for (uchar*& p : m_page_buf_p) {
        if (p) m_flashapi_p->MemFree(p);
        p = nullptr;
    }
    if (m_img_page_p) m_flashapi_p->MemFree(m_img_page_p);
    if (m_BadBlockInfo_p) m_flashapi_p->MemFree(m_BadBlockInfo_p);
    m_img_page_p = nullptr;
    m_BadBlockInfo_p = nullptr;
}

void BBMgr_MixedStyleMPF::Initialize() {
    BadBlockMgr::Initialize();
    char line[256];
    std::snprintf(line, sizeof line, "*******StdNand was built at %s*******************\n", "18:41:56");
    Log(line);

    for (uchar*& p : m_page_buf_p)
        if (!p) p = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
    if (!m_img_page_p) m_img_page_p = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
    for (uchar* p : m_page_buf_p)
        if (!p) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No memory for the page buffers");
    if (!m_img_page_p) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No memory for the page buffers");

    // The partitions; every feature is optional.
    for (u32 n = 0; n < kPartitions; ++n) {
        Partition& p = m_part[n];
        const std::string base = "QMP Partition " + std::to_string(n + 1);
        p.start = SFValueGetOr((base + " Start").c_str(), kNone);
        p.end = SFValueGetOr((base + " End").c_str(), kNone);
        p.length = SFValueGetOr((base + " Length").c_str(), 0);
        p.data_start = p.start;
        u32 attribute = 0, style = 0, maxBB = 0;
        const bool hasAttribute = m_flashapi_p->SFValueGet((base + " Attribute").c_str(), &attribute);
        const bool hasStyle = m_flashapi_p->SFValueGet((base + " Style").c_str(), &style);
        const bool hasMaxBB = m_flashapi_p->SFValueGet((base + " maxBB").c_str(), &maxBB);
        p.packed = false;
        if (hasStyle && style == kNone) {
            p.style = STYLE_UNSUPPORTED;
        } else if (hasAttribute && (attribute & 0xFF) != 0xFF) {
            p.style = attribute & 0x7F;
            p.packed = (attribute & 0x80) != 0;
        } else {
            p.style = STYLE_SKIP;
        }
        if (!IsPartitionUsed(n)) continue;
        if (p.end == kNone || p.end >= m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_END_RANGE, kFile, "Partition End Address exceeds device size.");
        if (p.end < p.start) Raise(ERR_ALG_SETUP, LINE_END_ORDER, kFile, "Partition End Address below its Start.");
        if (p.length > p.end - p.start + 1)
            Raise(ERR_ALG_SETUP, LINE_LENGTH, kFile, "Partition Length exceeds the partition's blocks.");
        if (hasMaxBB && maxBB == kNone)
            p.max_bb = kNone;
        else if (hasAttribute && (attribute >> 16) != 0xFFFF)
            p.max_bb = attribute >> 16;
        else if (p.style == STYLE_NONE)
            p.max_bb = p.end - p.start;
        else if (p.style == STYLE_MAP_NONE)
            p.max_bb = p.end == p.start ? 0 : p.end - p.start - 1;
        else
            p.max_bb = p.end - p.start - p.length + 1;  // the partition's spare blocks
    }

    // The image holds no filler blocks for a packed partition: the data of
    // every partition after it moves down by the blocks it leaves out.
    for (u32 n = 0; n < kPartitions; ++n) {
        if (!IsPartitionUsed(n) || !m_part[n].packed) continue;
        const std::int64_t shift = std::int64_t(m_part[n].length) - (std::int64_t(m_part[n].end) - m_part[n].start + 1);
        for (u32 q = 0; q < kPartitions; ++q) {
            if (!IsPartitionUsed(q) || m_part[q].start <= m_part[n].start) continue;
            const std::int64_t moved = std::int64_t(m_part[q].data_start) + shift;
            if (moved < 0 || moved > std::int64_t(m_dev_blocks))
                Raise(ERR_ALG_SETUP, LINE_DATA_START, kFile, "Packed partitions overlap the partitions after them.");
            m_part[q].data_start = u32(moved);
        }
    }

    for (u32 n = 0; n < kPartitions; ++n) {
        if (!IsPartitionUsed(n)) continue;
        const Partition& p = m_part[n];
        std::string msg;
        std::snprintf(line, sizeof line, "Partition#%d: ", int(n));
        msg += line;
        std::snprintf(line, sizeof line, "start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ",
                      unsigned(p.start), unsigned(p.end), unsigned(p.length), int(p.data_start));
        msg += line;
        if (p.packed) msg += "NO PADDING ";
        std::snprintf(line, sizeof line, "style = 0x%X, maxBB = #%d [IN BLOCK]\n", unsigned(p.style), int(p.max_bb));
        msg += line;
        Log(msg.c_str());
    }
    Log("style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; other, not supportted!\n");

    // Blocks outside every partition are not programmed; the blocks of the
    // map partitions are, and the highest of them holds the map.
    m_bbmap_block = kNone;
    for (u32 b = 0; b < NumBlocksProgGet(); ++b) {
        const u32 p = FindPartition(b);
        if (p == kNoPartition) {
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
        } else if (IsMapStyle(m_part[p].style)) {
            m_bbmap_block = b;
            dbgprintf("Found BBMAP block, setting program flag for block #%d\n", int(b));
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
        }
    }
    m_flashapi_p->BlockEnableCommit();

    if (!m_BadBlockInfo_p) m_BadBlockInfo_p = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_dev_blocks));
    if (!m_BadBlockInfo_p) Raise(ERR_ASSERT, LINE_INFO_ALLOC, kFile, "assert failed: m_BadBlockInfo_p");
    std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    for (int& f : m_table_page_found) f = -1;

    if (m_dev_word_size == 2)
        Log("Warning: Mixed style for 16bit device has not been implemented yet. Only support remapping function "
            "under 16bit mode.\n");

    const u32 blocksPerPage = 4 * m_mainarea_sz_bytes;
    m_BBTablepagesPerBlock = blocksPerPage ? (m_dev_blocks + blocksPerPage - 1) / blocksPerPage : 0;
    const u32 mp = FirstMapPartition();
    m_BBTablepages = mp == kNoPartition ? 0 : m_BBTablepagesPerBlock * m_part[mp].length;
    std::snprintf(line, sizeof line, "m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n",
                  int(m_BBTablepagesPerBlock), int(m_BBTablepages));
    Log(line);

    m_bbmarklocation = (m_page_sz_bytes / kSector * kSector - 15 - m_main_words) / m_dev_word_size;
    m_bbmarkmask = 0xFF00;
    std::snprintf(line, sizeof line, "BB Mark Location = #%d, m_bbmarkmask = 0x%X\n", int(m_bbmarklocation),
                  unsigned(m_bbmarkmask));
    Log(line);
}

bool BBMgr_MixedStyleMPF::AnyUsedStyle(u32 a, u32 b) const {
    for (u32 n = 0; n < kPartitions; ++n)
        if (IsPartitionUsed(n) && (m_part[n].style == a || m_part[n].style == b)) return true;
    return false;
}

u32 BBMgr_MixedStyleMPF::FirstMapPartition() const {
    for (u32 n = 0; n < kPartitions; ++n)
        if (IsPartitionUsed(n) && IsMapStyle(m_part[n].style)) return n;
    return kNoPartition;
}

u32 BBMgr_MixedStyleMPF::FirstImageBlock(u32 p) const {
    const Partition& part = m_part[p];
    // The backward-skip style keeps its data in the top Length blocks of the
    // partition; a packed partition has no filler before it in the image.
    if (part.style == STYLE_MAP_SKIP && !part.packed) return part.data_start + (part.end - part.start + 1 - part.length);
    return part.data_start;
}

u32 BBMgr_MixedStyleMPF::DeviceBlock(u32 p, u32 block) const {
    const Partition& part = m_part[p];
    const u32 base = part.style == STYLE_MAP_SKIP ? part.end - part.length + 1 : part.start;
    return block - FirstImageBlock(p) + base;
}

u32 BBMgr_MixedStyleMPF::FindPartition(u32 block) const {
    for (u32 n = 0; n < kPartitions; ++n) {
        if (!IsPartitionUsed(n)) continue;
        const u64 first = FirstImageBlock(n);
        if (block >= first && block < first + m_part[n].length) return n;
    }
    return kNoPartition;
}

bool BBMgr_MixedStyleMPF::SwapActive() {
    if (m_bbmap_block == kNone) return false;
    const u32* op = m_flashapi_p->CurOperationGet();
    return op && (*op == HOST_OP_PROGRAM || *op == HOST_OP_AUTO_PROGRAM);
}

u32 BBMgr_MixedStyleMPF::Swapped(u32 block) {
    if (!SwapActive()) return block;
    if (block == 0) return m_bbmap_block;
    if (block == m_bbmap_block) return 0;
    return block;
}

void BBMgr_MixedStyleMPF::Translate(u32 p, u32 block, u32* phys) {
    const Partition& part = m_part[p];
    const u32 e = DeviceBlock(p, block);
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) phys[i] = e;
    switch (part.style) {
        case STYLE_NONE:
        case STYLE_MAP_NONE:
            break;
        case STYLE_SKIP:
            BlockNumTranslate_Skip(e, phys, part.start);
            break;
        case STYLE_MAP_SKIP:
            Skip_Rev(e, phys, part.end);
            break;
        default:
            Raise(ERR_RANGE, LINE_STYLE, kFile, nullptr);
    }
}

void BBMgr_MixedStyleMPF::BlockNumTranslate(u32 block, u32* phys) {
    const u32 b = Swapped(block);
    const u32 p = FindPartition(b);
    if (p == kNoPartition) Raise(ERR_RANGE, LINE_PARTITION, kFile, nullptr);
    Translate(p, b, phys);
}

void BBMgr_MixedStyleMPF::Skip_Rev(u32 e, u32* phys, u32 end) {
    const u16 active = ActiveDUTMaskGet();
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        std::int64_t c = e;
        std::int64_t top = end;
        for (;;) {
            const u32 j = (c < 0 || top < c) ? 0 : ListedInRange(i, u64(c), u64(top));
            top = c - 1;
            c -= j;
            if (j == 0) break;
        }
        phys[i] = (c < 0 || c >= std::int64_t(m_dev_blocks)) ? kNone : u32(c);
        if (phys[i] == kNone && ((active >> i) & 1u)) Raise(ERR_RANGE, LINE_SKIP_REV, kFile, nullptr);
    }
}

void BBMgr_MixedStyleMPF::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                      ImagePageInfo& info) {
    const u32 b = Swapped(block);
    if (b != block) {
        // The swapped blocks come from the image, not from the call's window.
        if (page >= m_pages_per_block) Raise(ERR_RANGE, LINE_IMAGE, kFile, nullptr);
        ImagePageInfo dest{};
        dest.beg_data_p = m_img_page_p;
        const u64 offset = (u64(b) * m_pages_per_block + page) * m_page_sz_bytes;
        if (offset > 0xFFFFFFFFu || m_flashapi_p->ImageBufGet(u32(offset), dest, m_page_sz_bytes) < m_page_sz_bytes)
            Raise(ERR_RANGE, LINE_IMAGE, kFile, nullptr);
        mode = DATA_MODE_SAME;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) data[i] = m_img_page_p;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }

    const u32 p = FindPartition(b);
    if (p == kNoPartition) return;
    const u32 style = m_part[p].style;
    const u32 e = DeviceBlock(p, b);
    if (style == STYLE_NONE || style == STYLE_MAP_NONE) {
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            if (ListedInRange(i, e, e) == 0) continue;
            mode = DATA_MODE_PER_DUT;
            data[i] = nullptr;
        }
    }
    if (!IsMapStyle(style) || page >= m_BBTablepagesPerBlock) return;
    u32 phys[BB_NUM_DUTS];
    Translate(p, b, phys);
    mode = DATA_MODE_PER_DUT;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (!data[i] || phys[i] == kNone) {
            data[i] = nullptr;
            continue;
        }
        std::memcpy(m_page_buf_p[i], data[i], m_page_sz_bytes);
        BBMgr_SwapEndian(m_page_buf_p[i], 0, nullptr, 0);
        TablePageBuild(i, phys[i], page);
        BBMgr_SwapEndian(m_page_buf_p[i], 0, nullptr, 0);
        data[i] = m_page_buf_p[i];
    }
}

void BBMgr_MixedStyleMPF::TablePageBuild(u32 dut, u32 physBlock, u32 page) {
    uchar* buf = m_page_buf_p[dut];
    const u32 sectors = m_page_sz_bytes / kSector;
    const u32 first = page * 4 * m_mainarea_sz_bytes;
    const FlashBbtPage::Layout layout{kSectorData + kSigOffset, kSector + kSectorData,
                                      0,  kSectorData, kSector - kSectorData, sectors * kSectorData};
    for (u32 s = 0; s < sectors; ++s) std::memset(buf + s * kSector, 0xFF, kSectorData);
    for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k) {
        const u32 bad = m_bad_blk_list_p[dut][k].block;
        if (bad >= first) FlashBbtPage::MarkBad(buf, m_page_sz_bytes, layout, bad - first);
    }
    if (sectors > 1) buf[layout.ver_offset] = FlashBbtPage::VERSION;
    const FlashBbtPage::Copy copy = physBlock == m_dev_blocks - 1 ? FlashBbtPage::BBT_MAIN : FlashBbtPage::BBT_MIRROR;
    if (sectors > 0) std::memcpy(buf + layout.sig_offset, FlashBbtPage::SIGNATURE[copy], 4);
    for (u32 s = 0; s < sectors; ++s)
        SectorParity(buf + s * kSector, buf + s * kSector + kSectorData + kParityOffset);
}

void BBMgr_MixedStyleMPF::SectorParity(const uchar* data, uchar* parity) const {
    u32 symbols[kSectorData];
    for (u32 k = 0; k < kSectorData; ++k) symbols[k] = data[k];
    u32 p[kParitySymbols];
    m_rs->Encode(symbols, p);
    std::memset(parity, 0, kParityBytes);
    for (u32 i = 0; i < kParitySymbols; ++i)
        for (u32 bit = 0; bit < kSymbolBits; ++bit)
            if ((p[i] >> bit) & 1u) {
                const u32 at = i * kSymbolBits + bit;
                parity[at / 8] = uchar(parity[at / 8] | (1u << (at % 8)));
            }
}

bool BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        u32 count[kPartitions] = {};
        for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) {
            const u32 b = m_bad_blk_list_p[s][k].block;
            for (u32 n = 0; n < kPartitions; ++n) {
                if (!IsPartitionUsed(n) || b < m_part[n].start || b > m_part[n].end) continue;
                ++count[n];
                break;
            }
        }
        for (u32 n = 0; n < kPartitions; ++n) {
            if (!IsPartitionUsed(n)) continue;
            const Partition& p = m_part[n];
            char line[160];
            if (count[n] > p.max_bb) {
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d BB allowed\n",
                              int(count[n]), int(n), int(s), int(p.max_bb));
            } else if ((p.style == STYLE_SKIP || p.style == STYLE_MAP_SKIP) &&
                       u64(count[n]) + p.length > u64(p.end) - p.start + 1) {
                // The skip would run out of the partition into its neighbour.
                std::snprintf(line, sizeof line, "Not enough good blocks(%d) in partition#%d on DUT%d for #%d blocks\n",
                              int(p.end - p.start + 1 - count[n]), int(n), int(s), int(p.length));
            } else {
                continue;
            }
            Log(line);
            if (!m_flashapi_p->DutFailSet(AlgorithmTypes::BB_MARK_READ, u8(1u << s), 0, 1)) return true;
        }
    }
    return false;
}

void BBMgr_MixedStyleMPF::BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) {
    if (width == 0) width = uchar(m_dev_width_bits);
    if (words == 0) words = m_page_words;
    if (!dst || !src || (width != 8 && width != 16))
        Raise(ERR_ALG_SETUP, LINE_FLEXMEMCPY, kFile, "BBTable_Flexmemcpy Error\n");
    // The algorithm's words by value, the same on every host.
    FlashBbtPage::ReadBackToBytes(dst, src, words, width);
}

int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
    for (int& f : m_table_page_found) f = -1;
    if (m_BadBlockInfo_p) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || u32(i) >= m_BBTablepages || m_BBTablepagesPerBlock == 0) return 0;
    const u32 mp = FirstMapPartition();
    if (mp == kNoPartition) return 0;
    const Partition& p = m_part[mp];
    page = int(u32(i) % m_BBTablepagesPerBlock);
    const u32 a = u32(i) / m_BBTablepagesPerBlock;
    if (p.style == STYLE_MAP_NONE)
        block = int(p.start + a);
    else
        block = int(p.end + a - m_BBTablepages / m_BBTablepagesPerBlock + 1);
    dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block, page);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int i, u16** data) {
    if (i < 0 || u32(i) >= m_BBTablepages || !data || !m_BadBlockInfo_p) return 0;
    const u32 page = u32(i) % m_BBTablepagesPerBlock;
    const u32 first = page * 4 * m_mainarea_sz_bytes;
    const u32 sectors = m_page_sz_bytes / kSector;
    const u16 active = ActiveDUTMaskGet();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!((active >> s) & 1u) || !data[s]) continue;
        uchar* buf = m_page_buf_p[s];
        std::memset(buf, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(buf, reinterpret_cast<uchar*>(data[s]), 0, 0);
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        // The sectors that hold blocks of the device; the signature stands
        // in sector 0 only.
        bool ok = true;
        u32 covered = 0;
        for (u32 sec = 0; sec < sectors && u64(sec) * kBlocksPerSector + first < m_dev_blocks; ++sec, ++covered) {
            const uchar* spare = buf + sec * kSector + kSectorData;
            if (sec == 0 && std::memcmp(spare + kSigOffset, FlashBbtPage::SIGNATURE[0], 4) != 0 &&
                std::memcmp(spare + kSigOffset, FlashBbtPage::SIGNATURE[1], 4) != 0) {
                Log("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
                ok = false;
                break;
            }
            uchar parity[kParityBytes];
            SectorParity(buf + sec * kSector, parity);
            if (std::memcmp(parity, spare + kParityOffset, kParityBytes) != 0) {
                Log("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
                ok = false;
                break;
            }
        }
        if (!ok) continue;
        for (u32 sec = 0; sec < covered; ++sec) {
            for (u32 j = 0; j < kSectorData; ++j) {
                const uchar v = buf[sec * kSector + j];
                if (v == 0xFF) continue;
                for (u32 k = 0; k < 4; ++k) {
                    const u64 b = u64(sec) * kBlocksPerSector + first + 4 * j + k;
                    if (b < m_dev_blocks && ((v >> (2 * k)) & 3u) != 3u)
                        m_BadBlockInfo_p[b] = uchar(m_BadBlockInfo_p[b] | (1u << s));
                }
            }
        }
        if (int(page) > m_table_page_found[s]) m_table_page_found[s] = int(page);
    }
    return 1;
}

int BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uchar* perBlockInfo) {
    if (!perBlockInfo || !m_BadBlockInfo_p) return 0;
    const u16 active = ActiveDUTMaskGet();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s)
        if (((active >> s) & 1u) && m_table_page_found[s] < int(m_BBTablepagesPerBlock) - 1) return 0;
    std::memcpy(perBlockInfo, m_BadBlockInfo_p, m_dev_blocks);
    return 1;
}
