// Scheme "TREVANO UBI Style" (unique id 250), and the work of the UBI image
// partition family (BBMgr_UbiPartitionSet).
//
// Erase-counter page of 250, one raw page per UBI partition, 0xFF but for:
//   bytes 0-63   the UBI erase-counter header (magic "UBI#", version 1, erase
//                counter 0, VID header at 0x800, data at 0x1000, the image
//                sequence of the partition's first image block, header CRC),
//                with the bytes of every 32-bit group in reverse order, as
//                the target's flash layer stores them;
//   spare 16k+9 .. 16k+15  BCH parity of sector k: its 512 main bytes and
//                spare bytes 16k .. 16k+8 (0xFF), GF(2^14) with
//                x^14 + x^12 + x^11 + x + 1, t = 4, bits most significant
//                first, 56 parity bits highest degree first.

#include "schemes/partition/BBMgr_TREVANOUBI.h"

#include "codec/bch.h"
#include "codec/bytes.h"
#include "codec/crc.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Lines the host shows for the raises of the family, in every member's file.
enum : u16 {
    LINE_GEOMETRY = 142,
    LINE_IMAGE_READ = 168,
    LINE_COUNT_ZERO = 201,
    LINE_COUNT_MAX = 203,
    LINE_LAYOUT = 215,
    LINE_ASSERT_BLANK_START = 246,
    LINE_ASSERT_BLANK_END = 247,
    LINE_ALLOC = 270,
    LINE_ASSERT_PART_END = 352,
};

// Image header offsets.
constexpr u32 kCountOffset = 4;
constexpr u32 kTableOffset = 512;
constexpr u32 kTableBytes = 240;
constexpr u32 kFlagsOffset = 752;

// Erase-counter header as UBI defines it, 32-bit groups big-endian.
constexpr u32 kUbiEcMagic = 0x55424923;  // "UBI#"
constexpr u32 kUbiVersion = 1;
constexpr u32 kUbiVidHdrOffset = 0x800;
constexpr u32 kUbiDataOffset = 0x1000;
constexpr u32 kUbiImageSeqAt = 24;
constexpr u32 kUbiCrcAt = 60;  // the CRC covers the bytes before it

constexpr u32 kEcFixedStride = 2112;

const char* const kShortImage = "Image Error: the image is too short for its partition header.";

constexpr u32 kSectorBytes = 512;
constexpr u32 kSectorSpare = 16;
constexpr u32 kSectorCodedSpare = 9;  // spare bytes 16k .. 16k+8 are part of the message
constexpr u32 kParityBytes = 7;

constexpr codec::Crc kUbiCrc(codec::crc::kCrc32Jamcrc);

const codec::BchCode& SpareCode() {
    static const codec::BchCode code = *codec::BchCode::NarrowSense(0x5803, 4);
    return code;
}

const BBMgr_UbiPartitionSet::Style kStyle250{"BBMgr_TREVANOUBI",
                                             BBMgr_UbiPartitionSet::Style::EC_BUILT,
                                             true,
                                             false,
                                             true,
                                             true,
                                             "IsUBIFS = ",
                                             "0x%X ",
                                             "UBI Loading complite\n"};

}  // namespace

// ---------------------------------------------------------------------------
// The family

BBMgr_UbiPartitionSet::BBMgr_UbiPartitionSet(const Style& style, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_style(style),
      m_dwBlockMap{},
      m_ec_page_p{},
      m_blank_page_p(nullptr),
      m_part{},
      m_num_partitions(0),
      m_num_used(0),
      m_tot_img_blks(0),
      m_tot_real_img_blks(0),
      m_is_ubifs{},
      m_Blank_info{},
      blankdatacheck(0),
      currentblocknum(0),
      m_header_blocks(1),
      m_blank_cut(false) {}

BBMgr_UbiPartitionSet::~BBMgr_UbiPartitionSet() {
    partmap::MapsFree(m_flashapi_p, m_dwBlockMap);
    for (uchar*& p : m_ec_page_p) HostMemRelease(p);
    HostMemRelease(m_blank_page_p);
}

void BBMgr_UbiPartitionSet::Initialize() {
    BadBlockMgr::Initialize();
    if (m_style.ec_source == Style::EC_BUILT) {
        // Whole 512-byte sectors, each with 16 spare bytes for its parity.
        const u32 main = m_mainarea_sz_bytes;
        if (main == 0 || main % kSectorBytes || m_spare_sz_bytes < main / kSectorBytes * kSectorSpare)
            Raise(ERR_ALG_SETUP, LINE_GEOMETRY, m_style.file, "Page Size is not supported");
    }
    for (BLANK_INFO& b : m_Blank_info) b = BLANK_INFO{0, 0};
    blankdatacheck = 0;
    currentblocknum = 0;
    m_blank_cut = false;
    // Until the new header has passed its checks, no partition is used.
    m_num_used = 0;
    HeaderRead();
    LayoutCheck();
    SelectionSet();
    if (!partmap::MapsAllocate(m_flashapi_p, m_dwBlockMap, m_img_blocks))
        Raise(ERR_ALG_SETUP, LINE_ALLOC, m_style.file, "No enough memory for block map");
    PagesBuild();
    if (!HostMemTake(m_blank_page_p, m_page_sz_bytes, 0xFF))
        Raise(ERR_ALG_SETUP, LINE_ALLOC, m_style.file, "No enough memory for page buffers");
    dbgprintf("%s", m_style.loaded);
}

void BBMgr_UbiPartitionSet::ImageRead(u32 offset, uchar* dst, u32 length) {
    ImagePageInfo dest{};
    dest.beg_data_p = dst;
    dest.end_data_p = dst + length - 1;
    if (m_flashapi_p->ImageBufGet(offset, dest, length) < length)
        Raise(ERR_ALG_SETUP, LINE_IMAGE_READ, m_style.file, kShortImage);
}

void BBMgr_UbiPartitionSet::HeaderRead() {
    uchar count[4];
    uchar table[kTableBytes];
    ImageRead(kCountOffset, count, sizeof count);
    ImageRead(kTableOffset, table, sizeof table);
    ImageRead(kFlagsOffset, m_is_ubifs, UBI_MAX_PARTITIONS);
    if (m_style.flags_title) dbgprintf("%s", m_style.flags_title);
    for (u32 i = 0; i < UBI_MAX_PARTITIONS; ++i) {
        if (m_style.flags_title)
            dbgprintf(m_style.flag_format, m_is_ubifs[i]);
        else
            dbgprintf(m_style.flag_format, int(i), m_is_ubifs[i]);
    }
    dbgprintf("\n");
    if (m_dev_width_bits == 16) SwapEndianBuff(table, kTableBytes);
    m_num_partitions = codec::GetLe32(count);
    for (u32 i = 0; i < UBI_MAX_PARTITIONS; ++i) {
        const uchar* r = table + 16 * i;
        m_part[i] = UBI_PARTITION{codec::GetLe32(r), codec::GetLe32(r + 4), codec::GetLe32(r + 8), codec::GetLe32(r + 12)};
    }

    // The tables hold 15 partitions.
    if (m_num_partitions > UBI_MAX_PARTITIONS)
        Raise(ERR_ALG_SETUP, LINE_COUNT_MAX, m_style.file, "Image Error: Number of Partitions exceeds 15.");
    m_header_blocks = 1;
    m_tot_img_blks = m_header_blocks;
    u32 used = 0;
    for (u32 i = 0; i < m_num_partitions; ++i) {
        const UBI_PARTITION& p = m_part[i];
        dbgprintf("ubi: %u, LStart = %u, LSize = %u, PStart = %u, PSize = %u\n", i, p.LStart, p.LSize, p.PStart,
                  p.PSize);
        if (p.LSize == 0) break;
        // In 64 bits: a sum that wraps lies past the image too.
        const u64 total = u64(m_tot_img_blks) + p.LSize;
        m_tot_img_blks = total > m_img_blocks ? m_img_blocks + 1 : u32(total);
        ++used;
    }
    if (m_num_partitions == 0)
        Raise(ERR_ALG_SETUP, LINE_COUNT_ZERO, m_style.file, "Image Error: Number of Partitions set to 0.");
    m_tot_real_img_blks = m_tot_img_blks;
    m_num_used = used;
}

void BBMgr_UbiPartitionSet::LayoutCheck() {
    // The mapping needs each partition's data inside the image's data
    // blocks and its physical range inside the device, holding the data, and
    // no two partitions on the same logical or physical blocks.
    auto refuse = [this](u32 i, const char* what) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "Image Error: Partition %u %s", i, what);
        m_num_used = 0;
        Raise(ERR_ALG_SETUP, LINE_LAYOUT, m_style.file, msg);
    };
    for (u32 i = 0; i < m_num_used; ++i) {
        const UBI_PARTITION& p = m_part[i];
        const u64 dataEnd = u64(p.LStart) + p.LSize + 1;  // exclusive
        const u64 physEnd = u64(p.PStart) + p.PSize;      // exclusive
        if (m_tot_real_img_blks > m_img_blocks || dataEnd > m_tot_real_img_blks)
            refuse(i, "data lie outside the image blocks.");
        if (p.PSize < p.LSize) refuse(i, "size is smaller than its data.");
        if (physEnd > m_dev_blocks) refuse(i, "lies beyond the device.");
        for (u32 k = 0; k < i; ++k) {
            const UBI_PARTITION& q = m_part[k];
            const bool logical = p.LStart < u64(q.LStart) + q.LSize && q.LStart < u64(p.LStart) + p.LSize;
            const bool physical = p.PStart < u64(q.PStart) + q.PSize && q.PStart < physEnd;
            if (logical || physical) refuse(i, "overlaps another partition.");
        }
    }
}

void BBMgr_UbiPartitionSet::SelectionSet() {
    // The header block is not programmed to a block of its own.
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, 0, false);
    m_flashapi_p->BlockEnableCommit();
    for (u32 i = 0; i < m_num_used; ++i) {
        if (!IsUbi(i)) continue;
        const UBI_PARTITION& p = m_part[i];
        for (u32 b = p.LStart + 1; b <= p.LStart + p.LSize; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
        m_flashapi_p->BlockEnableCommit();
        const u32 dwSt = m_tot_img_blks;
        u64 dwEnd = u64(dwSt) + p.PSize - p.LSize;
        if (!(dwSt < m_img_blocks))
            Raise(ERR_ASSERT, LINE_ASSERT_BLANK_START, m_style.file, "assert failed: dwSt < m_img_blocks");
        if (m_style.cut_blank_area) {
            if (dwEnd > m_img_blocks) {
                dwEnd = m_img_blocks;
                m_blank_cut = true;
            }
            if (!(dwEnd <= m_img_blocks))
                Raise(ERR_ASSERT, LINE_ASSERT_BLANK_END, m_style.file, "assert failed: dwEnd <= m_img_blocks");
        } else if (!(dwEnd < m_img_blocks)) {
            Raise(ERR_ASSERT, LINE_ASSERT_BLANK_END, m_style.file, "assert failed: dwEnd < m_img_blocks");
        }
        m_Blank_info[i] = BLANK_INFO{dwSt, u32(dwEnd)};
        if (m_style.cut_blank_area)
            dbgprintf("ubi: [%u], dwinfo -> start = %u, end = %u\n", i, dwSt, u32(dwEnd));
        for (u32 b = dwSt; b < dwEnd; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
        m_flashapi_p->BlockEnableCommit();
        m_tot_img_blks = u32(dwEnd);
    }
    if (m_blank_cut) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, 0, true);
    for (u32 b = m_tot_img_blks; b < m_img_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_UbiPartitionSet::PagesBuild() {
    for (u32 i = 0; i < m_num_used; ++i) {
        if (!IsUbi(i)) {
            dbgprintf("UBIFSNONE[%u]\n", i);
            continue;
        }
        if (!HostMemTake(m_ec_page_p[i], m_page_sz_bytes, 0xFF))
            Raise(ERR_ALG_SETUP, LINE_ALLOC, m_style.file, "No enough memory for page buffers");
        // The page follows the current image, also on a later Initialize.
        switch (m_style.ec_source) {
            case Style::EC_BUILT:
                EcPageBuild(i);
                break;
            case Style::EC_IMAGE_FIXED_STRIDE:
                ImageRead(kEcFixedStride * (i + 1), m_ec_page_p[i], m_page_sz_bytes);
                break;
            case Style::EC_IMAGE_PAGE_STRIDE:
                ImageRead(m_page_sz_bytes * (i + 1), m_ec_page_p[i], m_page_sz_bytes);
                break;
        }
    }
}

void BBMgr_UbiPartitionSet::EcPageBuild(u32 i) {
    uchar* page = m_ec_page_p[i];
    std::memset(page, 0xFF, m_page_sz_bytes);

    // The image sequence of the partition's first image block, as read.
    const u64 at = (u64(m_part[i].LStart) + 1) * m_pages_per_block * m_page_sz_bytes + kUbiImageSeqAt;
    uchar seq[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    if (at + sizeof seq > 0xFFFFFFFFu)
        Raise(ERR_ALG_SETUP, LINE_IMAGE_READ, m_style.file, kShortImage);
    ImageRead(u32(at), seq, sizeof seq);
    dbgprintf("UBI[%u]'s PartitionStart = %0X\n", i, u32(at - kUbiImageSeqAt));
    dbgprintf("UBI[%u]'s img_seq = %02X%02X%02X%02X\n", i, seq[0], seq[1], seq[2], seq[3]);

    // The header in UBI byte order, then every group reversed; the image
    // sequence goes in as the image holds it, already in that order.
    uchar hdr[kUbiCrcAt] = {};
    codec::PutBe32(hdr + 0, kUbiEcMagic);
    hdr[4] = uchar(kUbiVersion);  // version, then three bytes of padding
    codec::PutBe32(hdr + 16, kUbiVidHdrOffset);
    codec::PutBe32(hdr + 20, kUbiDataOffset);
    SwapBuff(hdr, kUbiCrcAt);
    std::memcpy(hdr + kUbiImageSeqAt, seq, sizeof seq);
    std::memcpy(page, hdr, kUbiCrcAt);

    // The CRC is taken over the header in UBI byte order.
    uchar ubi[kUbiCrcAt];
    std::memcpy(ubi, hdr, kUbiCrcAt);
    SwapBuff(ubi, kUbiCrcAt);
    codec::PutLe32(page + kUbiCrcAt, crc32(0xFFFFFFFFu, ubi, kUbiCrcAt));

    CalculateSpareData(page, page + m_mainarea_sz_bytes);
    if (m_dev_width_bits == 16) SwapEndianBuff(page, m_page_sz_bytes);
}

void BBMgr_UbiPartitionSet::CalculateSpareData(const uchar* page, uchar* spare) const {
    const u32 sectors = (m_mainarea_sz_bytes + kSectorBytes - 1) / kSectorBytes;
    for (u32 k = 0; k < sectors; ++k) {
        uchar* s = spare + kSectorSpare * k;
        std::memset(s, 0xFF, kSectorCodedSpare);
        codec::BchEncoder encoder(SpareCode(), codec::BchFormat{});
        encoder.Update({page + kSectorBytes * k, kSectorBytes});
        encoder.Update({s, kSectorCodedSpare});
        encoder.Finish({s + kSectorCodedSpare, kParityBytes});
    }
}

u32 BBMgr_UbiPartitionSet::crc32(u32 crc, const uchar* data, u32 len) {
    // The register runs reflected; crc is its value as UBI keeps it.
    return kUbiCrc.Update(crc, {data, len});
}

void BBMgr_UbiPartitionSet::SwapBuff(uchar* buf, u32 len) {
    for (u32 k = 0; k + 4 <= len; k += 4) {
        std::swap(buf[k], buf[k + 3]);
        std::swap(buf[k + 1], buf[k + 2]);
    }
}

void BBMgr_UbiPartitionSet::SwapEndianBuff(uchar* buf, u32 len) {
    for (u32 k = 0; k + 2 <= len; k += 2) std::swap(buf[k], buf[k + 1]);
}

bool BBMgr_UbiPartitionSet::BadBlocksReadNotify() {
    const bool result = BadBlockMgr::BadBlocksReadNotify();
    bool refused = false;
    if (!result) refused = MapBlocks();
    if (m_style.reset_blank_state) {
        blankdatacheck = 0;
        currentblocknum = 0;
    }
    return result || refused;
}

bool BBMgr_UbiPartitionSet::MapBlocks() {
    bool refused = false;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        u32* map = m_dwBlockMap[s];
        if (!map) continue;
        for (u32 b = 0; b < m_img_blocks; ++b) map[b] = partmap::PM_NO_BLOCK;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = list ? m_bad_blk_listed[s] : 0;
        for (u32 i = 0; i < m_num_used; ++i) {
            const UBI_PARTITION& p = m_part[i];
            const u32 physLast = p.PStart + p.PSize - 1;
            const u32 bad = p.PSize ? partmap::BadInRange(list, listed, p.PStart, physLast) : 0;
            if (p.PSize - p.LSize < bad) {
                char msg[64];
                std::snprintf(msg, sizeof msg, "Not enough blocks in partition %u on SKT %u \n", i,
                              SocketNumChange(s + 1));
                if (!SocketFail(s, msg)) refused = true;
            }
            dbgprintf("part: %u, logBlock = %u, logEnd = %u, PhyBlock = %u, phyEnd = %u\n", i, p.LStart + 1,
                      p.LStart + p.LSize, p.PStart, physLast);
            if (!(u64(p.LStart) + p.LSize + 1 < m_dev_blocks))
                Raise(ERR_ASSERT, LINE_ASSERT_PART_END, m_style.file, "assert failed: endPart<m_dev_blocks");

            // The good blocks of the range in order: the data first, then the
            // blank area (UBI partitions); the rest of either stays unmapped.
            const BLANK_INFO blank = IsUbi(i) ? m_Blank_info[i] : BLANK_INFO{0, 0};
            if (IsUbi(i)) dbgprintf("ubi: %u, dwSt = %u, dwNextSt = %u\n", i, blank.start, blank.end);
            u32 cursor = 0;
            while (cursor < listed && list[cursor].block < p.PStart) ++cursor;
            u32 k = 0;
            for (u64 b = p.PStart; b <= physLast && p.PSize; ++b) {
                if (cursor < listed && list[cursor].block == b) {
                    ++cursor;
                    continue;
                }
                if (k < p.LSize)
                    map[p.LStart + 1 + k] = u32(b);
                else if (u64(blank.start) + (k - p.LSize) < blank.end)
                    map[blank.start + (k - p.LSize)] = u32(b);
                else
                    break;
                ++k;
            }
        }
        // 282: logical block 0 on the device's last block, on a socket with no
        // bad block, as long as no other logical block has that block.
        if (m_blank_cut) {
            const u32 last = m_dev_blocks - 1;
            bool free = listed == 0;
            for (u32 b = 1; b < m_img_blocks && free; ++b) free = map[b] != last;
            map[0] = free ? last : partmap::PM_NO_BLOCK;
        }
    }
    return refused;
}

void BBMgr_UbiPartitionSet::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_img_blocks) {
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = partmap::PM_NO_BLOCK;
        return;
    }
    partmap::Translate(m_dwBlockMap, logical, phys);
    if (m_style.translate_trace && logical < m_tot_img_blks && u64(logical) + 10 > m_tot_img_blks)
        for (u32 s = 0; s < BB_NUM_DUTS; ++s)
            dbgprintf("skt = %u, blk = %u, actual blk = %d\n", s, logical, int(phys[s]));
}

u32 BBMgr_UbiPartitionSet::NumBlocksProgGet() { return m_img_blocks; }

u32 BBMgr_UbiPartitionSet::BlankAreaOf(u32 block) const {
    for (u32 i = 0; i < m_num_used; ++i)
        if (IsUbi(i) && block >= m_Blank_info[i].start && block < m_Blank_info[i].end) return i;
    return UBI_MAX_PARTITIONS;
}

void BBMgr_UbiPartitionSet::SetAll(uchar* data[BB_NUM_DUTS], uchar* p) const {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = p;
}

void BBMgr_UbiPartitionSet::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                        ImagePageInfo& info) {
    mode = DATA_MODE_SAME;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block == 0 && m_blank_cut) {
        // The erase-counter page of the area that was cut.
        const u32 i = m_img_blocks ? BlankAreaOf(m_img_blocks - 1) : UBI_MAX_PARTITIONS;
        SetAll(data, page == 0 && i < UBI_MAX_PARTITIONS ? m_ec_page_p[i] : nullptr);
    } else if (block < m_tot_real_img_blks) {
        for (u32 i = 0; i < m_num_used && m_style.blank_compare; ++i) {
            const UBI_PARTITION& p = m_part[i];
            if (!IsUbi(i) || block < p.LStart + 1 || block > p.LStart + p.LSize) continue;
            if (currentblocknum != block) {
                blankdatacheck = 0;
                currentblocknum = 0;
            }
            // An empty first page: the block gets the erase-counter page and
            // nothing else, whatever its other pages hold.
            if (page == 0 && std::memcmp(data[0], m_blank_page_p, m_page_sz_bytes) == 0) {
                SetAll(data, m_ec_page_p[i]);
                blankdatacheck = 1;
                currentblocknum = block;
            } else if (blankdatacheck == 1 && page != 0) {
                SetAll(data, nullptr);
            }
            break;
        }
    } else if (block < m_tot_img_blks) {
        // A blank area: the erase-counter page in page 0, nothing else; 250
        // and 260 only where the image holds nothing there.
        const u32 i = BlankAreaOf(block);
        if (i < UBI_MAX_PARTITIONS) {
            const bool empty = !m_style.blank_compare || std::memcmp(data[0], m_blank_page_p, m_page_sz_bytes) == 0;
            SetAll(data, page == 0 && empty ? m_ec_page_p[i] : nullptr);
        }
    }
    // A socket without a block for the logical block gets nothing.
    partmap::DropUnmappedSockets(m_dwBlockMap, m_img_blocks, block, mode, data);
}

// ---------------------------------------------------------------------------
// "TREVANO UBI Style" (250)

class BBMgr_TREVANOUBI : public BBMgr_UbiPartitionSet {
public:
    explicit BBMgr_TREVANOUBI(BB_SCHEME_CTOR_PARAMS) : BBMgr_UbiPartitionSet(kStyle250, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_TREVANOUBI>(params); }
    ~BBMgr_TREVANOUBI() override { dbgprintf("BBMgr_TREVANOUBI: dtor\n"); }
};

BB_SCHEME_REGISTRATION("TREVANO UBI Style", "BBMgr_TREVANOUBI", 250, BBMgr_TREVANOUBI::Construct);
