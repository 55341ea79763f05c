#include "schemes/mtk/MtkFileTrans.h"

#include "codec/bytes.h"
#include "dbg.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lines of the raises of both schemes.
enum : u16 {
    LINE_SETTING = 120,
    LINE_START_RANGE = 131,
    LINE_LAYOUT = 138,
    LINE_FS_AREA = 146,
    LINE_SPARE = 152,
    LINE_ALLOC = 160,
    LINE_FS_TABLE = 240,
    LINE_FS_VALUE = 247,
    LINE_TRANSLATE = 300,
};

const char* const kFotaSignature = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";  // 31 bytes, no terminator on the page

}  // namespace

MtkFileTransScheme::MtkFileTransScheme(BB_SCHEME_CTOR_PARAMS, const char* file, bool fdm45)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_file(file),
      m_fdm45(fdm45),
      m_start{},
      m_size{},
      m_codeflag{},
      m_flag{},
      m_max{},
      m_version(1),
      m_feature_set(1),
      m_Codepart_num(0),
      m_FS_Start(0),
      m_has_fs(false),
      m_region_num(0),
      m_logical_blk_num(0),
      m_map{},
      m_page{},
      m_BadBlksInRegion{},
      m_fs_table(nullptr) {}

MtkFileTransScheme::~MtkFileTransScheme() { ReleaseTables(); }

void MtkFileTransScheme::ReleaseTables() {
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (m_map[d]) m_flashapi_p->MemFree(m_map[d]);
        if (m_page[d]) m_flashapi_p->MemFree(m_page[d]);
        if (m_BadBlksInRegion[d]) m_flashapi_p->MemFree(m_BadBlksInRegion[d]);
        m_map[d] = nullptr;
        m_page[d] = nullptr;
        m_BadBlksInRegion[d] = nullptr;
    }
    if (m_fs_table) m_flashapi_p->MemFree(m_fs_table);
    m_fs_table = nullptr;
}

void* MtkFileTransScheme::Take(u32 bytes) {
    void* p = m_flashapi_p->MemAlloc(bytes ? bytes : 1);
    if (!p) Raise(ERR_ALG_SETUP, LINE_ALLOC, m_file, "Not enough memory for the MTK block maps.");
    return p;
}

void MtkFileTransScheme::Initialize() {
    BadBlockMgr::Initialize();

    // Settings: the four (FDM 4.5: five) of each partition, then FDM 4.5's two.
    for (u32 i = 0; i < MTK_PARTITIONS; ++i) {
        const std::string base = "MTK Partition " + std::to_string(i + 1) + " ";
        SFValueGetPrivate((base + "Start").c_str(), &m_start[i], LINE_SETTING, m_file);
        SFValueGetPrivate((base + "Size").c_str(), &m_size[i], LINE_SETTING, m_file);
        SFValueGetPrivate((base + "CodeFlag").c_str(), &m_codeflag[i], LINE_SETTING, m_file);
        SFValueGetPrivate((base + (m_fdm45 ? "MRFlag" : "MFlag")).c_str(), &m_flag[i], LINE_SETTING, m_file);
        m_max[i] = 0;
        if (m_fdm45) SFValueGetPrivate((base + "Max blocks").c_str(), &m_max[i], LINE_SETTING, m_file);
        // A partition must begin on the device, and its blocks stay on it.
        if (IsPartitionUsed(i) && (m_start[i] >= m_dev_blocks || u64(m_start[i]) + m_size[i] > m_dev_blocks))
            Raise(ERR_ALG_SETUP, LINE_START_RANGE, m_file, "Partition Address exceeds device size.");
    }
    m_version = 1;
    m_feature_set = 1;
    if (m_fdm45) {
        SFValueGetPrivate("Version", &m_version, LINE_SETTING, m_file);
        SFValueGetPrivate("Feature set", &m_feature_set, LINE_SETTING, m_file);
    }
    const mtk::SpareGeometry g{m_page_size, m_spare_size, m_dev_word_size};
    if (m_spare_sz_bytes < mtk::SpareBytesNeeded(g))
        Raise(ERR_ALG_SETUP, LINE_SPARE, m_file, "Spare area too small for the MTK spare layout.");

    // The file-system partition: the first with CodeFlag 0; none at all means
    // a device of code partitions only.
    m_Codepart_num = MTK_PARTITIONS;
    for (u32 i = 0; i < MTK_PARTITIONS; ++i)
        if (m_codeflag[i] == 0) {
            m_Codepart_num = i;
            break;
        }
    if (m_Codepart_num == 0)
        Raise(ERR_ALG_SETUP, LINE_LAYOUT, m_file, "The first MTK partition must be a code partition.");
    m_has_fs = m_Codepart_num < MTK_PARTITIONS && IsPartitionUsed(m_Codepart_num);
    m_FS_Start = m_has_fs ? m_start[m_Codepart_num] : m_dev_blocks;
    m_region_num = m_has_fs ? m_size[m_Codepart_num] >> 8 : 0;
    m_logical_blk_num = m_has_fs ? (m_fdm45 ? m_max[m_Codepart_num] : m_flag[m_Codepart_num]) : 0;
    if (m_has_fs && (u64(m_FS_Start) + u64(MTK_REGION_BLOCKS) * m_region_num > m_dev_blocks ||
                     u64(m_FS_Start) + m_logical_blk_num + m_region_num > m_dev_blocks))
        Raise(ERR_ALG_SETUP, LINE_FS_AREA, m_file, "File system area exceeds device size.");

    // A second Initialize may see other settings: the tables are taken anew.
    ReleaseTables();
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        m_map[d] = static_cast<u32*>(Take(m_dev_blocks * 4));
        for (u32 b = 0; b < m_dev_blocks; ++b) m_map[d][b] = MTK_UNMAPPED;
        m_page[d] = static_cast<uchar*>(Take(m_page_sz_bytes));
        if (m_has_fs) {
            m_BadBlksInRegion[d] = static_cast<u32*>(Take(m_region_num * 4));
            for (u32 j = 0; j < m_region_num; ++j) m_BadBlksInRegion[d][j] = 0;
        }
    }
    if (m_has_fs) m_fs_table = static_cast<u32*>(Take(m_logical_blk_num * 4));

    // The first block of every code partition is programmed; with a file
    // system so are the pattern blocks, and neither the blocks between the
    // code area and the file system nor those past the file system are.
    for (u32 i = 0; i < m_Codepart_num; ++i)
        if (IsPartitionUsed(i)) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_start[i], true);
    if (m_has_fs) {
        const u32 patterns = m_FS_Start + m_logical_blk_num;
        for (u32 j = 0; j < m_region_num; ++j) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, patterns + j, true);
        const u32 last = m_Codepart_num - 1;
        if (IsPartitionUsed(last))
            for (u32 b = m_start[last] + m_size[last]; b < m_FS_Start; ++b)
                m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
        for (u32 b = patterns + m_region_num; b < m_dev_blocks; ++b)
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    }
    m_flashapi_p->BlockEnableCommit();
}

u32 MtkFileTransScheme::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }

u32 MtkFileTransScheme::Phys(u32 dut, u64 logical) const {
    return logical < m_dev_blocks ? m_map[dut][logical] : MTK_UNMAPPED;
}

void MtkFileTransScheme::BlockNumTranslate(u32 block, u32* phys) {
    if (block >= m_dev_blocks || !m_map[0]) Raise(ERR_RANGE, LINE_TRANSLATE, m_file, nullptr);
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        phys[d] = m_map[d][block];
        if (phys[d] == MTK_UNMAPPED) {
            dbgprintf("unused %d blk in %d has called\n", int(block), int(d));
            phys[d] = m_dev_blocks - 1;
        }
    }
}

u32 MtkFileTransScheme::NextGood(u32 dut, u64 from, u64 end) const {
    if (end > m_dev_blocks) end = m_dev_blocks;
    for (u64 b = from; b < end; ++b)
        if (!IsBad(dut, u32(b))) return u32(b);
    return MTK_UNMAPPED;
}

bool MtkFileTransScheme::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool result = false;
    u32 failed = 0;  // sockets failed here are not mapped
    if (m_has_fs) {
        const u64 end = u64(m_FS_Start) + u64(MTK_REGION_BLOCKS) * m_region_num;
        const long long limit = (long long)(MTK_REGION_CAPACITY) * m_region_num - (long long)m_logical_blk_num;
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            const u32 count = end > m_FS_Start ? ListedInRange(d, m_FS_Start, end - 1) : 0;
            if ((long long)count > limit) {
                char line[128];
                std::snprintf(line, sizeof line, "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n",
                              int(count), int(SocketNumChange(d + 1)), int(limit));
                failed |= 1u << d;
                if (!SocketFail(d, line)) result = true;
            }
        }
    }
    if (!result) result = !MapBlocks(failed);
    return result;
}

void MtkFileTransScheme::ReadFileSystemTable() {
    if (!m_logical_blk_num) return;
    const u64 blockBytes = u64(m_page_sz_bytes) * m_pages_per_block;
    const u64 offset = blockBytes * (u64(m_FS_Start) + m_logical_blk_num + m_region_num);
    const u32 bytes = m_logical_blk_num * 4;
    ImagePageInfo dest{};
    dest.beg_data_p = reinterpret_cast<uchar*>(m_fs_table);
    dest.end_data_p = dest.beg_data_p + bytes - 1;
    if (offset + bytes > 0xFFFFFFFFull || m_flashapi_p->ImageBufGet(u32(offset), dest, bytes) < bytes)
        Raise(ERR_ALG_SETUP, LINE_FS_TABLE, m_file, "File system table missing from the image.");
    const uchar* raw = dest.beg_data_p;
    std::vector<u32> values(m_logical_blk_num);
    for (u32 k = 0; k < m_logical_blk_num; ++k) values[k] = codec::GetLe32(raw + 4 * k);
    // A value no region could hold would send its block past the file system.
    for (u32 k = 0; k < m_logical_blk_num; ++k) {
        if (u64(values[k]) >= u64(MTK_REGION_CAPACITY) * m_region_num)
            Raise(ERR_ALG_SETUP, LINE_FS_VALUE, m_file, "File system table value out of range.");
        m_fs_table[k] = values[k];
    }
}

bool MtkFileTransScheme::MapBlocks(u32 failed) {
    if (m_has_fs) ReadFileSystemTable();
    bool goOn = true;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_map[d][b] = MTK_UNMAPPED;
        if (failed & (1u << d)) continue;
        if (!CodeMap(d) || (m_has_fs && !FileSystemMap(d))) goOn = false;
    }
    return goOn;
}

bool MtkFileTransScheme::CodeMap(u32 dut) {
    const u32 limit = m_FS_Start;  // code blocks stay below the file system
    // The end of the code partitions: a code block below it must be placed.
    u64 codeEnd = 0;
    for (u32 i = 0; i < m_Codepart_num; ++i)
        if (IsPartitionUsed(i) && u64(m_start[i]) + m_size[i] > codeEnd) codeEnd = u64(m_start[i]) + m_size[i];
    char line[128];
    auto fail = [&](const char* what, u32 n) {
        std::snprintf(line, sizeof line, what, int(n), int(SocketNumChange(dut + 1)));
        return SocketFail(dut, line);
    };

    // Skip placement below the first partition with a fixed extent, and for
    // every block when there is none (or the scheme has no extents).
    u32 e = MTK_PARTITIONS, p = MTK_PARTITIONS;
    if (m_fdm45 && !(m_feature_set & 1)) {
        for (e = 2; e < MTK_PARTITIONS && m_codeflag[e] == 1; ++e) {
        }
        for (p = 2; p < e && m_max[p] == 0; ++p) {
        }
    }
    const u32 skipEnd = p < e && IsPartitionUsed(p) ? m_start[p] : m_FS_Start;
    u64 b = 0;
    for (u32 l = 0; l < skipEnd; ++l) {
        const u32 phys = NextGood(dut, b, limit);
        if (phys == MTK_UNMAPPED) {
            if (l < codeEnd) return fail("Code area does not fit below the file system area: block %d, on DUT%d \n", l);
            break;
        }
        m_map[dut][l] = phys;
        b = u64(phys) + 1;
    }
    if (skipEnd == m_FS_Start) return true;

    // Partitions p to e - 1 in order, each from its origin: the previous
    // partition's physical start plus its extent, or right after its last block.
    for (u32 q = p; q < e && IsPartitionUsed(q); ++q) {
        const u32 prev = q - 1;
        const u32 origin = m_max[prev] ? Phys(dut, m_start[prev]) : Phys(dut, u64(m_start[prev]) + m_size[prev] - 1);
        if (origin == MTK_UNMAPPED)
            return fail("Partition %d has no physical origin, on DUT%d \n", q + 1);
        const u64 from = m_max[prev] ? u64(origin) + m_max[prev] : u64(origin) + 1;
        // Blocks of the skip area between the partitions that reach the
        // origin would share a physical block with this partition.
        for (u32 l = m_start[q]; l-- > 0 && m_map[dut][l] != MTK_UNMAPPED && m_map[dut][l] >= from;) {
            if (l < u64(m_start[prev]) + m_size[prev])
                return fail("Partition %d exceeds its reserved blocks, on DUT%d \n", prev + 1);
            m_map[dut][l] = MTK_UNMAPPED;
        }
        u64 c = from;
        for (u32 x = 0; x < m_size[q]; ++x) {
            const u32 phys = NextGood(dut, c, limit);
            if (phys == MTK_UNMAPPED || (m_max[q] && phys >= from + m_max[q]))
                return fail("Partition %d exceeds its reserved blocks, on DUT%d \n", q + 1);
            m_map[dut][m_start[q] + x] = phys;
            c = u64(phys) + 1;
        }
    }
    return true;
}

bool MtkFileTransScheme::FileSystemMap(u32 dut) {
    char line[128];
    const mtk::FsRegions fs{m_FS_Start, m_region_num, m_FS_Start, m_logical_blk_num, m_fs_table};
    const bool placed = mtk::PlaceFsRegions(
        fs, m_map[dut], m_BadBlksInRegion[dut], int(SocketNumChange(dut + 1)), line,
        [&](u64 from, u64 to) { return ListedInRange(dut, from, to); },
        [&](u64 from, u64 end) { return NextGood(dut, from, end); });
    return placed || SocketFail(dut, line);
}

void MtkFileTransScheme::SetSpareAreaValues(const uchar* main, uchar* spare, bool fs, u32 value) {
    const mtk::SpareGeometry g{m_page_size, m_spare_size, m_dev_word_size};
    mtk::SetSpare(m_version == 2 ? mtk::SpareVersion::V2 : mtk::SpareVersion::V1, g, mtk::kFileTransLayout, main,
                  spare, fs, value);
}

bool MtkFileTransScheme::ListedPartition(u32 i) const { return m_codeflag[i] == 1 && m_flag[i] == 1; }

const char* MtkFileTransScheme::Marker(u32 i) const {
    if (m_flag[i] == 1) return "ENFB";
    if (m_fdm45 && m_flag[i] == 2) return "RESB";
    return nullptr;
}

void MtkFileTransScheme::BootRecords(u32 dut, uchar* p) {
    for (u32 r = 0; r < 8; ++r)
        for (u32 k = 1; k <= 6; ++k)
            codec::PutLe16(p + 64 * r + 50 + 2 * (k - 1), k < m_size[0] ? Phys(dut, k) & 0xFFFF : 0);
}

// Ten entries for partitions first to first + 9: the LE32 physical start
// block (0 past the code partitions) and the marker; then the count of
// partitions from first on, in countBytes bytes at byte 88.
void MtkFileTransScheme::PartitionTable(u32 dut, uchar* p, u32 first, u32 countBias, u32 countBytes) {
    for (u32 t = 0; t < 10; ++t) {
        const u32 j = first + t;
        uchar* entry = p + 8 + 8 * t;
        codec::PutLe32(entry, j < m_Codepart_num ? Phys(dut, m_start[j]) : 0);
        if (const char* m = Marker(j)) std::memcpy(entry + 4, m, 4);
    }
    const u32 count = m_Codepart_num - countBias;
    if (countBytes == 2)
        codec::PutLe16(p + 88, count);
    else
        codec::PutLe32(p + 88, count);
}

bool MtkFileTransScheme::BlockList(u32 dut, uchar* p, u32 block, u32 page) {
    for (u32 i = 0; i < m_Codepart_num; ++i) {
        if (!IsPartitionUsed(i) || m_start[i] != block || !ListedPartition(i)) continue;
        const u64 n = m_page_size / 4;
        const u64 f = u64(page) * n;
        if (f > m_size[i]) return false;
        if (p) {
            const u64 entries = std::min<u64>(n, m_size[i] - f);
            for (u64 x = 0; x < entries; ++x)
                codec::PutLe32(p + 4 * x, Phys(dut, u64(m_start[i]) + 1 + f + x));
        }
        return true;
    }
    return false;
}

void MtkFileTransScheme::FotaRanges(u32 dut, uchar* p) {
    codec::PutLe32(p + 4, m_Codepart_num - 2);
    uchar* e = p + 8;
    for (u32 j = 2; j < MTK_PARTITIONS; ++j) {
        if (j == 12) {
            std::memset(e, 0xFF, 16);
            e += 16;
        }
        std::memset(e, 0, 12);
        if (j < m_Codepart_num) {
            // The reserved extent ends Max blocks after the physical start,
            // where the next partition's origin lies.
            const u32 first = Phys(dut, m_start[j]);
            const u32 last = Phys(dut, u64(m_start[j]) + m_size[j] - 1);
            codec::PutLe32(e, first);
            codec::PutLe32(e + 4, last);
            codec::PutLe32(e + 8, m_max[j] && first != MTK_UNMAPPED ? first + m_max[j] - 1 : last);
        }
        e += 12;
    }
    std::memset(p + 192, 0, 76);
    codec::PutLe32(p + 268, mtk::SumLE32(p, 67));
}

void MtkFileTransScheme::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                     ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SAME;

    enum Kind { IMAGE, BOOT, TABLE, FOTA_HEADER, FOTA_RANGES, FOTA_TABLE, LIST, PATTERN } kind = IMAGE;
    const bool fota = m_fdm45 && !(m_feature_set & 1);
    const bool tableBlock = m_Codepart_num >= 2 && IsPartitionUsed(1) && block == m_start[1];
    const u32 patterns = m_FS_Start + m_logical_blk_num;
    if (block == 0 && page == 0) {
        kind = BOOT;
    } else if (tableBlock && fota && page <= 2) {
        kind = page == 0 ? FOTA_HEADER : page == 1 ? FOTA_RANGES : FOTA_TABLE;
    } else if (tableBlock && !fota && page + 1 == m_pages_per_block) {
        kind = TABLE;
    } else if (block < m_FS_Start && BlockList(0, nullptr, block, page)) {
        kind = LIST;
    } else if (m_has_fs && page == 0 && block >= patterns && block < patterns + m_region_num) {
        kind = PATTERN;
    }
    if (kind == IMAGE || !m_page[0]) return;

    const uchar* image = data[0];
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        uchar* p = m_page[d];
        std::memset(p, 0xFF, m_page_sz_bytes);
        std::memcpy(p, image, m_page_sz_bytes);
        uchar* spare = p + m_mainarea_sz_bytes;
        switch (kind) {
            case BOOT:
                BootRecords(d, p);
                break;
            case TABLE:
                PartitionTable(d, p, 1, 1, m_fdm45 ? 4 : 2);
                break;
            case FOTA_HEADER:
                std::memcpy(p, kFotaSignature, 31);
                break;
            case FOTA_RANGES:
                FotaRanges(d, p);
                break;
            case FOTA_TABLE:
                PartitionTable(d, p, 2, 2, 4);
                break;
            case LIST:
                BlockList(d, p, block, page);
                break;
            default:
                break;
        }
        if (kind == PATTERN) {
            const u32 value = m_BadBlksInRegion[d][block - patterns] + 12;
            codec::PutLe32(p + 64, value);
            codec::PutLe32(p + 320, value);
            SetSpareAreaValues(p, spare, true, value);
        } else if (kind != FOTA_HEADER) {
            SetSpareAreaValues(p, spare, false, 0);
        }
        data[d] = p;
    }
    mode = DATA_MODE_PER_DUT;
}
