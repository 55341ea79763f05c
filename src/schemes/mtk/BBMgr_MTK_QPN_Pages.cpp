// Pages that "MTK QPN/JX4/VB8 Style" (and its V306 version) generates per
// socket from the block maps:
//   start[0], page 0              eight 64-byte boot records: six LE16 blocks
//                                 of logical start[0] + 1 .. + 6 at bytes 50
//                                 to 61; format 1 XORs the ex-header's 32
//                                 words into bytes 24 to 27
//   FOTA control block            "MTK_FOTA_SUPER_BLOCK_HEADER_V01", the
//   (start[1]: formats 2, 3;      space page of partition extents with its
//    start[2]: format 1)          LE32 sum, the list page of partition starts
//   a listed partition's start    LE32 blocks of its blocks, n per page
//   the ex-header blocks          the ex-header with the socket's blocks
//   FMD 4 pattern blocks, page 0  bad blocks of the region + 12
//   FMD 5 mapping-table blocks    the image's table with the socket's remaps
// Blocks are named by their physical block, with FMD 5 by their remap index.
// Fields are written into a copy of the image page in device byte order;
// the spare is computed again, except on the list header page.

#include "schemes/mtk/BBMgr_MTK_QPN.h"
#include "codec/bytes.h"

#include <algorithm>
#include <cstring>

namespace {

const char kFotaHeader[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";  // 31 bytes on the page, no terminator
constexpr u32 kRecords = 8;
constexpr u32 kRecordBytes = 64;

// A count that would go below zero for too few partitions is written as 0.
u32 CountOf(long long v) { return v < 0 ? 0 : u32(v); }

}  // namespace

u32 BBMgr_MTK_QPN::Field(u32 dut, u64 logical) const {
    if (!IsFmd5()) return Phys(dut, logical);
    return logical < m_dev_blocks && m_remap_idx[dut] ? m_remap_idx[dut][logical] : QPN_UNMAPPED;
}

bool BBMgr_MTK_QPN::LastIsUImage() const {
    return m_format == 1 && m_num_code_partitions > 0 && (m_attribute[m_num_code_partitions - 1] & ATTR_UIMAGE);
}

bool BBMgr_MTK_QPN::LastIsBImage() const {
    return m_format == 1 && m_num_code_partitions > 0 && (m_attribute[m_num_code_partitions - 1] & ATTR_BIMAGE);
}

u32 BBMgr_MTK_QPN::UImageIndex() const { return m_v306 ? m_uimage_index : QPN_UNMAPPED; }

// Partitions below this index are named in the space and list pages.
u32 BBMgr_MTK_QPN::ListLimit() const {
    const bool lastApart = m_v306 ? LastIsBImage() : LastIsUImage();
    return lastApart ? m_num_code_partitions - 1 : m_num_code_partitions;
}

void BBMgr_MTK_QPN::SwapBuff(uchar* buffer, u32 bytes) const {
    if (m_dev_word_size != 2) return;
    for (u32 i = 0; i + 1 < bytes; i += 2) std::swap(buffer[i], buffer[i + 1]);
}

void BBMgr_MTK_QPN::SetSpare(uchar* page, bool fs, u32 value) {
    const mtk::SpareGeometry g{m_page_size, m_spare_size, m_dev_word_size};
    mtk::SetSpare(m_ecc_version == 2 ? mtk::SpareVersion::V2 : mtk::SpareVersion::V1, g,
                  IsFmd5() ? mtk::kQpnFmd5Layout : mtk::kQpnLayout, page, page + m_mainarea_sz_bytes, fs, value);
}

// ---- ex-header ----------------------------------------------------------

void BBMgr_MTK_QPN::GetExtBlkData(uchar* buffer) {
    // Main bytes only: a header crossing a page end goes on at the next
    // page's first main byte. Initialize keeps the address inside the block.
    const u64 block = u64(m_ex_header0) * m_page_sz_bytes * m_pages_per_block;
    for (u32 i = 0; i < QPN_EX_HEADER; ++i) {
        const u64 addr = u64(m_ex_addr) + i;
        buffer[i] = ImageByte(block + (addr / m_mainarea_sz_bytes) * m_page_sz_bytes + addr % m_mainarea_sz_bytes);
    }
}

void BBMgr_MTK_QPN::PatchExHeader(uchar* header, u32 dut) {
    if (m_num_code_partitions < 2 || m_start[1] == QPN_UNMAPPED || m_size[1] == 0) return;
    const u64 last = u64(m_start[1]) + m_size[1] - 1;
    const u64 b0 = m_ex_header0 ? m_start[1] : 0;
    for (u32 k = 0; k < 10; ++k)
        if (b0 + k <= last) codec::PutLe32(header + 32 + 8 * k, Field(dut, b0 + k));
    codec::PutLe32(header + 108, Field(dut, last));
}

void BBMgr_MTK_QPN::MakeExHeaderPage() {
    uchar image[QPN_EX_HEADER];
    GetExtBlkData(image);
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        std::memcpy(m_ex_header[d], image, QPN_EX_HEADER);
        PatchExHeader(m_ex_header[d], d);
    }
}

const uchar* BBMgr_MTK_QPN::ExHeaderOf(u32 dut) {
    if (!m_v306) return m_ex_header[dut];
    std::memset(m_ex_scratch, 0xFF, sizeof m_ex_scratch);
    GetExtBlkData(m_ex_scratch);
    PatchExHeader(m_ex_scratch, dut);
    return m_ex_scratch;
}

// ---- page builders --------------------------------------------------------

void BBMgr_MTK_QPN::MakeBootRecords(uchar* page, int socket) {
    const u32 d = u32(socket);
    const uchar* ex = m_format == 1 ? ExHeaderOf(d) : nullptr;
    u32 fold = 0;
    if (ex)
        for (u32 w = 0; w < QPN_EX_HEADER / 4; ++w) fold ^= codec::GetLe32(ex + 4 * w);
    const u32 bound = m_num_code_partitions >= 2 ? m_start[1] : m_FS_Start;
    for (u32 r = 0; r < kRecords; ++r) {
        uchar* rec = page + kRecordBytes * r;
        for (u32 k = 1; k <= 6; ++k) {
            const u64 l = u64(m_start[0]) + k;
            codec::PutLe16(rec + 50 + 2 * (k - 1), l < bound ? Field(d, l) & 0xFFFF : 0);
        }
        if (ex) codec::PutLe32(rec + 24, codec::GetLe32(rec + 24) ^ fold);
    }
}

void BBMgr_MTK_QPN::MakeListHeaderPage(uchar* page, int) { std::memcpy(page, kFotaHeader, 31); }

void BBMgr_MTK_QPN::MakeSpacePage(uchar* page, int socket) {
    const u32 d = u32(socket);
    const u32 first = m_format == 1 ? 3 : 2;
    const u32 limit = ListLimit();
    const u32 u = UImageIndex();
    const bool uListed = u != QPN_UNMAPPED && u > 0 && u < limit;
    long long count = (long long)m_num_code_partitions - first;
    if (m_format == 1 && m_v306) count = (long long)limit - 3 - (uListed ? 1 : 0);
    else if (LastIsUImage()) count -= 1;
    codec::PutLe32(page + 4, CountOf(count));

    auto extent = [&](uchar* e, u32 j) {
        const u32 firstBlk = Field(d, m_start[j]);
        const u32 lastBlk = m_size[j] ? Field(d, u64(m_start[j]) + m_size[j] - 1) : firstBlk;
        codec::PutLe32(e, firstBlk);
        codec::PutLe32(e + 4, lastBlk);
        return std::pair<u32, u32>(firstBlk, lastBlk);
    };
    for (u32 t = 0; t < 14; ++t) {
        const u32 j = first + t;
        uchar* e = page + (t < 10 ? 8 + 12 * t : 144 + 12 * (t - 10));
        std::memset(e, 0, 12);
        if (j >= limit || j >= QPN_PARTITIONS || m_start[j] == QPN_UNMAPPED) continue;
        if (m_v306 && j == u) continue;  // the U-image has its own slot at 128
        const auto [firstBlk, lastBlk] = extent(e, j);
        const u32 max = m_dwPartitionMaxblocks[j];
        codec::PutLe32(e + 8, max && firstBlk != QPN_UNMAPPED ? firstBlk + max - 1 : lastBlk);
    }
    std::memset(page + 128, 0xFF, 16);
    if (m_v306 && m_format == 1) {
        if (u != QPN_UNMAPPED) extent(page + 128, u);
        if (LastIsBImage()) extent(page + 136, m_num_code_partitions - 1);
    } else if (m_num_code_partitions > 0 && (m_attribute[m_num_code_partitions - 1] & ATTR_UIMAGE)) {
        extent(page + 128, m_num_code_partitions - 1);
    }
    std::memset(page + 192, 0, 76);
    codec::PutLe32(page + 268, mtk::SumLE32(page, 67));
}

void BBMgr_MTK_QPN::MakeListPage(uchar* page, int socket) {
    const u32 d = u32(socket);
    const u32 first = m_format == 3 ? 1 : 2;
    const u32 limit = m_format == 1 ? ListLimit() : m_num_code_partitions;
    const u32 u = UImageIndex();
    long long count = (long long)m_num_code_partitions - first;
    if (m_format == 1 && m_v306)
        count = (long long)limit - 2 - (u != QPN_UNMAPPED && u > 0 && u < limit ? 1 : 0);
    else if (LastIsUImage())
        count -= 1;
    for (u32 k = 0; k < 10; ++k) {
        const u32 j = first + k;
        if (m_v306 && j == u) continue;  // left as in the image
        uchar* e = page + 16 * k;
        const bool named = j < limit && m_start[j] != QPN_UNMAPPED && !(m_format == 1 && k == 0);
        codec::PutLe32(e + 8, named ? Field(d, m_start[j]) : 0);
        if (m_attribute[j] & ATTR_LIST)
            std::memcpy(e + 12, "ENFB", 4);
        else if (m_attribute[j] & ATTR_RESB)
            std::memcpy(e + 12, "RESB", 4);
    }
    for (u32 j = 0; j < m_num_code_partitions; ++j)
        if ((m_attribute[j] & ATTR_BOOT) && m_start[j] != QPN_UNMAPPED) codec::PutLe32(page + 8, Field(d, m_start[j]));
    codec::PutLe32(page + 160, CountOf(count));
}

bool BBMgr_MTK_QPN::BlockList(u32 dut, uchar* p, u32 first, u32 block, u32 page) {
    const u32 listed = m_v306 && m_format == 1 ? (ATTR_LIST | ATTR_ROTATE) : ATTR_LIST;
    for (u32 i = first; i < m_num_code_partitions; ++i) {
        if (m_start[i] != block || !(m_attribute[i] & listed)) continue;
        const u64 n = m_mainarea_sz_bytes / 4;
        u64 f = u64(page) * n;
        if (m_format == 1 && (m_attribute[i] & ATTR_LIST_PAGE1)) {
            if (page == 0) return false;
            f -= n;
        }
        if (f > m_size[i]) return false;
        if (p) {
            const u64 entries = std::min<u64>(n, m_size[i] - f);
            for (u64 x = 0; x < entries; ++x) codec::PutLe32(p + 4 * x, Field(dut, u64(m_start[i]) + 1 + f + x));
        }
        return true;
    }
    return false;
}

void BBMgr_MTK_QPN::MakeMappingTablePage(uchar* page, int socket, int page_num, uchar region) {
    const u32 d = u32(socket);
    const u64 lo = u64(u32(page_num)) * m_mainarea_sz_bytes;
    const u64 hi = lo + m_mainarea_sz_bytes;
    const u64 tail = m_regions[region].table_size >= 16 ? u64(m_regions[region].table_size) - 16 : ~u64(0);
    // Only two bytes that lie wholly inside this page are written.
    auto put = [&](u64 pos, u32 v) {
        if (pos >= lo && pos + 2 <= hi) codec::PutLe16(page + (pos - lo), v);
    };
    for (u32 k = 0; k < m_remap_count[d]; ++k) {
        const uchar* rec = m_remap_rec[d] + QPN_REMAP_RECORD * k;
        if (rec[0] != region) continue;
        put(2ull * (rec[2] | rec[3] << 8), rec[8] | rec[9] << 8);
        if (tail >= lo && tail < hi) put(tail + 2ull * rec[4], rec[6] | rec[7] << 8);
    }
}

// ---- PageDataGet ----------------------------------------------------------

void BBMgr_MTK_QPN::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SAME;
    if (!m_page[0] || !data[0]) return;

    enum Kind { IMAGE, BOOT, LIST_HEADER, SPACE, LIST, BLOCK_LIST, EX_HEADER, PATTERN, MAPPING } kind = IMAGE;
    u32 region = 0;
    const u32 ncp = m_num_code_partitions;
    // The FOTA control block and where the block lists begin.
    const u32 ctrl = m_format == 1 ? 2 : 1;
    const bool ctrlBlock = ctrl < ncp && m_start[ctrl] != QPN_UNMAPPED && block == m_start[ctrl];
    const u32 listFirst = m_format == 3 ? 2 : m_format == 2 ? 3 : 4;
    // Pages of the ex-header blocks that hold part of it.
    const u32 exFirst = m_ex_addr / m_mainarea_sz_bytes;
    const u32 exLast = (m_ex_addr + QPN_EX_HEADER - 1) / m_mainarea_sz_bytes;

    if (block == m_start[0] && page == 0) {
        kind = BOOT;
    } else if (block < m_FS_Start) {
        if (m_format == 1 && (block == m_ex_header0 || block == m_ex_header1) && page >= exFirst &&
            page <= exLast) {
            kind = EX_HEADER;
        } else if (m_format == 3 && ctrlBlock && page + 1 == m_pages_per_block) {
            kind = LIST;
        } else if (m_format != 3 && ctrlBlock && page <= 2) {
            kind = page == 0 ? LIST_HEADER : page == 1 ? SPACE : LIST;
        } else if (BlockList(0, nullptr, listFirst, block, page)) {
            kind = BLOCK_LIST;
        }
    } else if (IsFmd5()) {
        for (u32 r = 0; r < m_region_num && r < m_regions.size(); ++r)
            if (block == m_logical_remap_blk[r].log_blk_num &&
                u64(page) * m_mainarea_sz_bytes < m_logical_remap_blk[r].mapping_table_size) {
                kind = MAPPING;
                region = r;
                break;
            }
    } else if (m_has_fs && page == 0) {
        const u64 patterns = u64(m_FS_Start) + m_logical_blk_num;
        if (block >= patterns && block < patterns + m_region_num) {
            kind = PATTERN;
            region = u32(block - patterns);
        }
    }
    if (kind == IMAGE) return;

    const uchar* image = data[0];
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        uchar* p = m_page[d];
        std::memset(p, 0xFF, m_page_sz_bytes);
        if (kind == PATTERN) {
            // The pattern page of the image, already in device byte order.
            std::memcpy(p, m_pattern_data, m_page_sz_bytes);
        } else {
            std::memcpy(p, image, m_page_sz_bytes);
            SwapBuff(p, m_page_sz_bytes);
        }
        bool spare = true, fs = false;
        u32 fsValue = 0;
        switch (kind) {
            case BOOT:
                MakeBootRecords(p, int(d));
                break;
            case LIST_HEADER:
                MakeListHeaderPage(p, int(d));
                spare = false;
                break;
            case SPACE:
                MakeSpacePage(p, int(d));
                break;
            case LIST:
                MakeListPage(p, int(d));
                break;
            case BLOCK_LIST:
                BlockList(d, p, listFirst, block, page);
                break;
            case EX_HEADER: {
                // The part of the header on this page.
                const uchar* ex = ExHeaderOf(d);
                const u64 lo = u64(page) * m_mainarea_sz_bytes;
                for (u32 i = 0; i < QPN_EX_HEADER; ++i) {
                    const u64 addr = u64(m_ex_addr) + i;
                    if (addr >= lo && addr < lo + m_mainarea_sz_bytes) p[addr - lo] = ex[i];
                }
                break;
            }
            case PATTERN:
                fsValue = m_BadBlksInRegion[d][region] + 12;
                codec::PutLe32(p + 64, fsValue);
                codec::PutLe32(p + 320, fsValue);
                fs = true;
                break;
            case MAPPING:
                MakeMappingTablePage(p, int(d), int(page), uchar(region));
                fs = true;
                break;
            default:
                break;
        }
        if (spare) SetSpare(p, fs, fsValue);
        SwapBuff(p, m_page_sz_bytes);
        data[d] = p;
    }
    mode = DATA_MODE_PER_DUT;
}
