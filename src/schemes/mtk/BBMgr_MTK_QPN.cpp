// Scheme "MTK QPN/JX4/VB8 Style" (unique id 178): settings, per-socket block
// maps of the code and file-system areas, the blocks left unprogrammed, the
// bad-block checks and the block translation.

#include "schemes/mtk/BBMgr_MTK_QPN.h"

#include "codec/bytes.h"
#include "dbg.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Lines of the raises of this scheme.
enum : u16 {
    LINE_PARTITION_COUNT = 410,
    LINE_START_RANGE = 431,
    LINE_FORMAT = 402,
    LINE_FS_AREA = 446,
    LINE_UIMAGE = 520,
    LINE_V306_BIMAGE = 652,
    LINE_V306_UIMAGE = 658,
    LINE_EX_HEADER = 525,
    LINE_FMD4_FORMAT1 = 458,
    LINE_ALLOC = 470,
    LINE_IMAGE = 480,
    LINE_REGION = 560,
    LINE_FS_VALUE = 640,
    LINE_TRANSLATE = 700,
};

const char* const kFile = "BBMgr_MTK_QPN";

}  // namespace

BBMgr_MTK_QPN::BBMgr_MTK_QPN(BB_SCHEME_CTOR_PARAMS, const char* file)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_file(file),
      m_fmd_version(0),
      m_ecc_version(0),
      m_Feature(0),
      m_format(0),
      m_map_table_offset(0),
      m_ex_header0(0),
      m_ex_header1(0),
      m_ex_addr(0),
      m_num_partitions(0),
      m_num_code_partitions(0),
      m_num_fs_partitions(0),
      m_start{},
      m_size{},
      m_attribute{},
      m_dwPartitionMaxblocks{},
      m_has_fs(false),
      m_FS_Start(0),
      m_FS_Start_P(0),
      m_fs_phys_blocks(0),
      m_region_num(0),
      m_logical_blk_num(0),
      m_map{},
      m_remap_idx{},
      m_remap_rec{},
      m_remap_count{},
      m_BadBlksInRegion{},
      m_page{},
      m_ex_header{},
      m_pattern_data(nullptr),
      m_logical_remap_blk(nullptr) {
    m_line_partition_count = LINE_PARTITION_COUNT;
    m_line_start_range = LINE_START_RANGE;
}

BBMgr_MTK_QPN::~BBMgr_MTK_QPN() { ReleaseTables(); }

void BBMgr_MTK_QPN::ReleaseTables() {
    auto release = [this](auto*& p) {
        if (p) m_flashapi_p->MemFree(p);
        p = nullptr;
    };
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        release(m_map[d]);
        release(m_remap_idx[d]);
        release(m_remap_rec[d]);
        release(m_BadBlksInRegion[d]);
        release(m_page[d]);
        release(m_ex_header[d]);
        m_remap_count[d] = 0;
    }
    release(m_pattern_data);
    release(m_logical_remap_blk);
    m_regions.clear();
}

void* BBMgr_MTK_QPN::Take(u32 bytes, uchar fill) {
    void* p = m_flashapi_p->MemAlloc(bytes ? bytes : 1);
    if (!p) Raise(ERR_ALG_SETUP, LINE_ALLOC, m_file, "Not enough memory for the MTK block maps.");
    std::memset(p, fill, bytes ? bytes : 1);
    return p;
}

// ---- image access -------------------------------------------------------
// On a 16-bit bus the image holds the two bytes of every 16-bit unit the
// other way round; the readers undo that.

uchar BBMgr_MTK_QPN::ImageByte(u64 offset) {
    uchar pair[2] = {};
    const u64 at = m_dev_word_size == 2 ? offset & ~u64(1) : offset;
    const u32 len = m_dev_word_size == 2 ? 2 : 1;
    ImagePageInfo dest{};
    dest.beg_data_p = pair;
    dest.end_data_p = pair + len - 1;
    if (at + len > 0xFFFFFFFFull || m_flashapi_p->ImageBufGet(u32(at), dest, len) < len)
        Raise(ERR_ALG_SETUP, LINE_IMAGE, m_file, "MTK file system data missing from the image.");
    return m_dev_word_size == 2 ? pair[(offset & 1) ^ 1] : pair[0];
}

u32 BBMgr_MTK_QPN::ImageLE32(u64 offset) {
    u32 v = 0;
    for (u32 i = 0; i < 4; ++i) v |= u32(ImageByte(offset + i)) << (8 * i);
    return v;
}

u64 BBMgr_MTK_QPN::MainStreamOffset(u64 base, u64 pos) const {
    const u64 inPage = base % m_page_sz_bytes;
    const u64 q = inPage + pos;
    return base - inPage + (q / m_mainarea_sz_bytes) * m_page_sz_bytes + q % m_mainarea_sz_bytes;
}

u32 BBMgr_MTK_QPN::MainStreamLE32(u64 base, u64 pos) {
    u32 v = 0;
    for (u32 i = 0; i < 4; ++i) v |= u32(ImageByte(MainStreamOffset(base, pos + i))) << (8 * i);
    return v;
}

u32 BBMgr_MTK_QPN::GetPhyBlkForFS(u64 offset, u32 index) { return ImageLE32(offset + 4ull * index); }

u32 BBMgr_MTK_QPN::GetBlkDataInFile(u32 index) {
    return MainStreamLE32(m_map_table_offset, 4ull + 4ull * index);
}

// ---- set-up -------------------------------------------------------------

void BBMgr_MTK_QPN::Initialize() {
    BadBlockMgr::Initialize();
    ReleaseTables();  // a second Initialize may see other settings

    m_fmd_version = SFValueGetOr("FMD Version", 0);
    m_ecc_version = SFValueGetOr("ECC Version", 0);
    m_Feature = SFValueGetOr("Feature set", 0);
    m_map_table_offset = SFValueGetOr("Map Table Offset", 0);
    m_format = m_Feature & 3;
    if (m_format == 0) Raise(ERR_ALG_SETUP, LINE_FORMAT, m_file, "Feature set: format must be 1, 2 or 3.");
    const mtk::SpareGeometry g{m_page_size, m_spare_size, m_dev_word_size};
    if (m_spare_sz_bytes < mtk::SpareBytesNeeded(g) || m_mainarea_sz_bytes < mtk::kSectorBytes)
        Raise(ERR_ALG_SETUP, LINE_FORMAT, m_file, "Page too small for the MTK spare layout.");

    m_ex_header0 = m_ex_header1 = m_ex_addr = 0;
    m_has_fs = false;
    m_FS_Start = m_dev_blocks;
    m_FS_Start_P = 0;
    m_fs_phys_blocks = 0;
    m_logical_blk_num = 0;
    if (m_format == 1) {
        const u32 ex = SFValueGetOr("Ex-Header Block", 0);
        m_ex_header0 = ex & 0xFFFF;
        m_ex_header1 = ex >> 16;
        m_ex_addr = SFValueGetOr("Ex-Header Addr", 0);
        if (m_ex_header0 >= m_dev_blocks || m_ex_header1 >= m_dev_blocks ||
            u64(m_ex_addr) + 128 > u64(m_mainarea_sz_bytes) * m_pages_per_block)
            Raise(ERR_ALG_SETUP, LINE_EX_HEADER, m_file, "Ex-Header Block or Addr exceeds the device.");
    } else {
        const u32 fsStart = SFValueGetOr("FielSystem Start Block", QPN_UNMAPPED);
        if (fsStart != QPN_UNMAPPED) {
            m_has_fs = true;
            m_FS_Start = fsStart;
            m_logical_blk_num = ImageLE32(m_map_table_offset);
            m_FS_Start_P = SFValueGetOr("FielSystem Start Physical Block", 0);
            m_fs_phys_blocks = SFValueGetOr("FileSystem Physical number of Blocks", 0);
            if (u64(m_FS_Start) + m_logical_blk_num > m_dev_blocks ||
                u64(m_FS_Start_P) + m_fs_phys_blocks > m_dev_blocks)
                Raise(ERR_ALG_SETUP, LINE_FS_AREA, m_file, "File system area exceeds device size.");
        }
    }

    // Partitions.
    m_num_partitions = SFValueGetOr("Max Partitions", 0);
    if (m_num_partitions == 0)
        Raise(ERR_ALG_SETUP, m_line_partition_count, m_file, "Image Error: Number of Partitions set to 0.");
    if (m_num_partitions > QPN_PARTITIONS)
        Raise(ERR_ALG_SETUP, LINE_PARTITION_COUNT, m_file, "Image Error: More than 16 partitions.");
    for (u32 i = 0; i < QPN_PARTITIONS; ++i) {
        m_start[i] = QPN_UNMAPPED;
        m_size[i] = m_attribute[i] = m_dwPartitionMaxblocks[i] = 0;
    }
    for (u32 i = 0; i < m_num_partitions; ++i) {
        const std::string base = "MTK Partition " + std::to_string(i + 1) + " ";
        m_start[i] = SFValueGetOr((base + "Start").c_str(), 0);
        m_size[i] = SFValueGetOr((base + "Size").c_str(), 0);
        m_attribute[i] = SFValueGetOr((base + "Attribute").c_str(), 0);
        m_dwPartitionMaxblocks[i] = SFValueGetOr((base + "Max Blks").c_str(), 0);
        if (m_start[i] != QPN_UNMAPPED && (m_start[i] >= m_dev_blocks || u64(m_start[i]) + m_size[i] > m_dev_blocks))
            Raise(ERR_ALG_SETUP, m_line_start_range, m_file, "Partition Address exceeds device size.");
    }
    if (m_start[0] == QPN_UNMAPPED)
        Raise(ERR_ALG_SETUP, LINE_START_RANGE, m_file, "The first MTK partition must be a code partition.");
    m_num_code_partitions = m_num_partitions;
    if (m_format == 1) {
        for (u32 i = 0; i < m_num_partitions; ++i)
            if (m_attribute[i] & ATTR_FS) {
                m_num_code_partitions = i;
                break;
            }
        if (m_num_code_partitions == 0)
            Raise(ERR_ALG_SETUP, LINE_START_RANGE, m_file, "The first MTK partition must be a code partition.");
        if (m_num_code_partitions < m_num_partitions && m_start[m_num_code_partitions] != QPN_UNMAPPED) {
            m_has_fs = true;
            m_FS_Start = m_start[m_num_code_partitions];
        }
        // FMD 4 with format 1 is meant to fail each socket after the scan, but
        // format 1 reads no FMD 4 regions, so every socket would fail alike:
        // the setting is refused here, before anything is erased.
        if (m_has_fs && !IsFmd5())
            Raise(ERR_ALG_SETUP, LINE_FMD4_FORMAT1, m_file, "Format 3 does not use FMD4x \n");
    }
    m_num_fs_partitions = m_num_partitions - m_num_code_partitions;
    // The code partitions stay below the file system.
    for (u32 i = 0; i < m_num_code_partitions; ++i)
        if (m_start[i] != QPN_UNMAPPED && u64(m_start[i]) + m_size[i] > m_FS_Start)
            Raise(ERR_ALG_SETUP, LINE_FS_AREA, m_file, "Code partition overlaps the file system.");
    m_region_num = m_has_fs && !IsFmd5() ? m_fs_phys_blocks >> 8 : 0;
    if (m_has_fs && !IsFmd5() && u64(m_FS_Start) + m_logical_blk_num + m_region_num > m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_FS_AREA, m_file, "File system area exceeds device size.");

    // Per-socket tables.
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        m_map[d] = static_cast<u32*>(Take(m_dev_blocks * 4, 0xFF));
        m_page[d] = static_cast<uchar*>(Take(m_page_sz_bytes, 0xFF));
        if (IsFmd5()) m_remap_idx[d] = static_cast<u32*>(Take(m_dev_blocks * 4, 0xFF));
    }
    if (m_has_fs && !IsFmd5()) {
        if (m_map_table_offset < m_page_sz_bytes)
            Raise(ERR_ALG_SETUP, LINE_IMAGE, m_file, "Map Table Offset leaves no pattern page before it.");
        m_pattern_data = static_cast<uchar*>(Take(m_page_sz_bytes, 0xFF));
        for (u32 i = 0; i < m_page_sz_bytes; ++i) m_pattern_data[i] = ImageByte(u64(m_map_table_offset) - m_page_sz_bytes + i);
    }

    // Header blocks are never programmed.
    for (u32 b = 0; b < m_start[0]; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableCommit();

    if (m_has_fs) {
        if (IsFmd5()) {
            MakeFSData();
        } else {
            const u32 patterns = m_FS_Start + m_logical_blk_num;
            for (u32 j = 0; j < m_region_num; ++j) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, patterns + j, true);
            m_flashapi_p->BlockEnableCommit();
            for (u32 b = patterns + m_region_num; b < m_dev_blocks; ++b)
                m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
            m_flashapi_p->BlockEnableCommit();
        }
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            if (IsFmd5()) {
                m_remap_rec[d] = static_cast<uchar*>(Take(m_blk_bad_max * QPN_REMAP_RECORD, 0xFF));
            } else {
                m_BadBlksInRegion[d] = static_cast<u32*>(Take(m_region_num * 4, 0));
            }
        }
    }

    // The first block of every code partition carries generated pages; the
    // gap behind each partition up to the next one is not programmed.
    for (u32 i = 0; i < m_num_code_partitions; ++i) {
        if (m_start[i] == QPN_UNMAPPED) continue;
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_start[i], true);
        u32 next = m_FS_Start;
        for (u32 k = i + 1; k < m_num_code_partitions; ++k)
            if (m_start[k] != QPN_UNMAPPED) {
                next = m_start[k];
                break;
            }
        for (u32 b = m_start[i] + m_size[i]; b < next && b < m_dev_blocks; ++b)
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
        m_flashapi_p->BlockEnableCommit();
    }
    if (m_v306) m_flashapi_p->BlockEnableCommit();

    m_uimage_index = QPN_UNMAPPED;
    if (m_format == 1 && !m_v306) {
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) m_ex_header[d] = static_cast<uchar*>(Take(QPN_EX_HEADER, 0));
        for (u32 i = 0; i + 1 < m_num_code_partitions; ++i)
            if (m_attribute[i] & ATTR_UIMAGE)
                Raise(ERR_ALG_SETUP, LINE_UIMAGE, m_file, "U-Image is not the last code image");
    } else if (m_format == 1) {
        // V306: a B-image may only be the last code partition; a U-image
        // before it is listed apart, without one it must not exist.
        std::memset(m_ex_scratch, 0xFF, sizeof m_ex_scratch);
        for (u32 i = 0; i + 1 < m_num_code_partitions; ++i) {
            if (m_attribute[i] & ATTR_BIMAGE)
                Raise(ERR_ALG_SETUP, LINE_V306_BIMAGE, m_file, "B-Image is not the last code image");
            if (m_attribute[i] & ATTR_UIMAGE) {
                if (!LastIsBImage())
                    Raise(ERR_ALG_SETUP, LINE_V306_UIMAGE, m_file, "U-Image is not the last code image");
                m_uimage_index = i;
            }
        }
    }
}

void BBMgr_MTK_QPN::MakeFSData() {
    struct Disk {
        u32 start, size;
    };
    std::vector<Disk> disks;
    if (m_format == 1) {
        for (u32 i = m_num_code_partitions; i < m_num_partitions; ++i)
            if (m_start[i] != QPN_UNMAPPED) disks.push_back({m_start[i], m_size[i]});
    } else {
        disks.push_back({m_FS_Start, m_logical_blk_num});
    }
    const u64 blockBytes = u64(m_page_sz_bytes) * m_pages_per_block;
    for (const Disk& disk : disks) {
        for (u64 b = disk.start; b < u64(disk.start) + disk.size;) {
            const u64 at = b * blockBytes;
            RegionHeader h{};
            h.start = u32(b);
            h.lead = ImageLE32(at);
            h.groups = ImageLE32(at + 4);
            h.phys_entries = ImageLE32(at + 8);
            h.data_entries = ImageLE32(at + 12);
            h.reserve_start = ImageLE32(at + 20);
            h.table_size = ImageLE32(at + 28);
            // The region, its mapping-table block and data blocks, must lie on
            // the device, and its entry counts must make sense.
            const u64 step = u64(h.lead) + h.data_entries + 1;
            if (b + step > m_dev_blocks || h.groups == 0 || h.groups > 256 || h.data_entries > h.phys_entries ||
                h.reserve_start < h.data_entries || h.reserve_start > h.phys_entries ||
                h.phys_entries > m_dev_blocks)
                Raise(ERR_ALG_SETUP, LINE_REGION, m_file, "FMD5 region header out of range.");
            for (u32 k = 0; k < h.lead; ++k) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, u32(b) + k, false);
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, u32(b) + h.lead, true);
            m_flashapi_p->BlockEnableCommit();
            m_regions.push_back(h);
            b += step;
        }
    }
    // Remap records name their region in one byte.
    if (m_regions.size() > 256) Raise(ERR_ALG_SETUP, LINE_REGION, m_file, "FMD5 region header out of range.");
    m_region_num = u32(m_regions.size());
    // Only a region's mapping-table and data blocks get a map entry: every
    // other logical block from the file system on (gaps between disks, the
    // image behind the last region) is left unprogrammed, as the blocks
    // behind the FMD 4 pattern blocks are.
    std::vector<bool> mapped(m_dev_blocks, false);
    for (const RegionHeader& h : m_regions)
        for (u32 k = 0; k <= h.data_entries; ++k) mapped[h.start + h.lead + k] = true;
    for (u32 b = m_FS_Start; b < m_dev_blocks; ++b)
        if (!mapped[b]) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableCommit();
    m_logical_remap_blk = static_cast<RemapBlk*>(Take(m_region_num * sizeof(RemapBlk), 0xFF));
    for (u32 n = 0; n < m_region_num; ++n) {
        m_logical_remap_blk[n].log_blk_num = m_regions[n].start + m_regions[n].lead;
        m_logical_remap_blk[n].mapping_table_size = m_regions[n].table_size;
    }
}

// ---- maps -----------------------------------------------------------------

u32 BBMgr_MTK_QPN::NumBlocksProgGet() { return m_dev_blocks - m_blk_bad_max; }

u32 BBMgr_MTK_QPN::Phys(u32 dut, u64 logical) const {
    return logical < m_dev_blocks && m_map[dut] ? m_map[dut][logical] : QPN_UNMAPPED;
}

void BBMgr_MTK_QPN::BlockNumTranslate(u32 block, u32* phys) {
    if (block >= m_dev_blocks || !m_map[0]) Raise(ERR_RANGE, LINE_TRANSLATE, m_file, nullptr);
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        phys[d] = m_map[d][block];
        if (phys[d] == QPN_UNMAPPED) {
            if (d == 0 && !m_v306) dbgprintf("unused %d blk in %d has called\n", int(block), int(d));
            phys[d] = m_dev_blocks - 1;
        }
    }
}

u32 BBMgr_MTK_QPN::NextGood(u32 dut, u64 from, u64 end) const {
    if (end > m_dev_blocks) end = m_dev_blocks;
    for (u64 b = from; b < end; ++b)
        if (!IsBad(dut, u32(b))) return u32(b);
    return QPN_UNMAPPED;
}

int BBMgr_MTK_QPN::Fail(u32 dut, const char* line) { return SocketFail(dut, line) ? MAP_FAILED : MAP_STOP; }

u32 BBMgr_MTK_QPN::CodeEnd() const {
    u32 end = m_start[0];
    for (u32 i = 0; i < m_num_code_partitions; ++i)
        if (m_start[i] != QPN_UNMAPPED && m_start[i] + m_size[i] > end) end = m_start[i] + m_size[i];
    return end;
}

bool BBMgr_MTK_QPN::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    bool failed = false;
    if (m_has_fs && m_format != 1) {
        const u64 end = u64(m_FS_Start_P) + m_fs_phys_blocks;
        const long long limit =
            (long long)QPN_REGION_CAPACITY * (m_fs_phys_blocks >> 8) - (long long)m_logical_blk_num;
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            const u32 count = end > m_FS_Start_P ? ListedInRange(d, m_FS_Start_P, end - 1) : 0;
            if ((long long)count > limit) {
                char line[128];
                std::snprintf(line, sizeof line,
                              "Found too many bad blocks in FS area: %d, on DUT%d, max allowed is %d \n", int(count),
                              int(SocketNumChange(d + 1)), int(limit));
                failed = true;
                if (Fail(d, line) == MAP_STOP) stop = true;
            }
        }
    }
    if (failed) return stop;
    if (IsFmd5() ? !FMD5MapBlocks() : !FMD4MapBlocks()) return true;
    if (m_format == 1 && !m_v306) MakeExHeaderPage();
    return false;
}

// Skip placement of logical blocks [from, to): logical block l gets good block
// number l - start[0] + offset counted from physical block 0, offset growing
// by extra at logical block extraAt.
int BBMgr_MTK_QPN::CodeMapSkipAndExtents(u32 dut) {
    char line[128];
    auto fail = [&](const char* what, u32 n) {
        std::snprintf(line, sizeof line, what, int(n), int(SocketNumChange(dut + 1)));
        return Fail(dut, line);
    };
    const u32 ncp = m_num_code_partitions;
    u32 p = ncp;
    if (m_format != 3)
        for (p = m_format == 1 ? 4 : 2; p < ncp && (m_dwPartitionMaxblocks[p] == 0 || m_start[p] == QPN_UNMAPPED);
             ++p) {
        }
    const u32 skipEnd = p < ncp ? m_start[p] : CodeEnd();
    // Format 1 leaves five good blocks before partition 3.
    const u32 gapAt = m_format == 1 && ncp > 3 && m_start[3] != QPN_UNMAPPED ? m_start[3] : QPN_UNMAPPED;
    u64 cursor = 0;
    for (u32 l = m_start[0]; l < skipEnd; ++l) {
        if (l == gapAt)
            for (u32 k = 0; k < 5; ++k) {
                const u32 skipped = NextGood(dut, cursor, m_dev_blocks);
                if (skipped == QPN_UNMAPPED) return fail("Code area does not fit the device: block %d, on DUT%d \n", l);
                cursor = u64(skipped) + 1;
            }
        const u32 phys = NextGood(dut, cursor, m_dev_blocks);
        if (phys == QPN_UNMAPPED) return fail("Code area does not fit the device: block %d, on DUT%d \n", l);
        m_map[dut][l] = phys;
        cursor = u64(phys) + 1;
    }
    // Partitions p onward, each from its origin.
    for (u32 q = p; q < ncp && m_start[q] != QPN_UNMAPPED; ++q) {
        const u32 prev = q - 1;
        const u32 max = m_dwPartitionMaxblocks[prev];
        const u32 first = Phys(dut, m_start[prev]);
        const u32 last = m_size[prev] ? Phys(dut, u64(m_start[prev]) + m_size[prev] - 1) : first;
        if (first == QPN_UNMAPPED || last == QPN_UNMAPPED) return fail("Partition %d has no physical origin, on DUT%d \n", q + 1);
        const u64 origin = max ? u64(first) + max : u64(last) + 1;
        // The previous partition must have kept inside its extent.
        if (max && last >= origin) return fail("Partition %d exceeds its reserved blocks, on DUT%d \n", prev + 1);
        u64 c = origin;
        for (u32 x = 0; x < m_size[q]; ++x) {
            const u32 phys = NextGood(dut, c, m_dev_blocks);
            if (phys == QPN_UNMAPPED) return fail("Partition %d exceeds its reserved blocks, on DUT%d \n", q + 1);
            m_map[dut][m_start[q] + x] = phys;
            c = u64(phys) + 1;
        }
    }
    return MAP_OK;
}

// The file system must begin behind the last code block.
int BBMgr_MTK_QPN::FsStartCheck(u32 dut, u32 firstFs) {
    u32 c = 0;
    bool any = false;
    for (u32 l = 0; l < m_FS_Start; ++l)
        if (m_map[dut][l] != QPN_UNMAPPED && (!any || m_map[dut][l] > c)) {
            c = m_map[dut][l];
            any = true;
        }
    if (!any || firstFs > c) return MAP_OK;
    char line[128];
    std::snprintf(line, sizeof line, "FS Image start after %d, on DUT%d, currently %d \n", int(firstFs),
                  int(SocketNumChange(dut + 1)), int(c));
    return Fail(dut, line);
}

bool BBMgr_MTK_QPN::FMD4MapBlocks() {
    m_fs_values.assign(m_has_fs ? m_logical_blk_num : 0, 0);
    for (u32 k = 0; k < m_fs_values.size(); ++k) {
        m_fs_values[k] = GetPhyBlkForFS(u64(m_map_table_offset) + 4, k);
        // A value no region could hold would send its block past the file system.
        if (u64(m_fs_values[k]) >= u64(QPN_REGION_CAPACITY) * m_region_num)
            Raise(ERR_ALG_SETUP, LINE_FS_VALUE, m_file, "File system table value out of range.");
    }
    bool goOn = true;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_map[d][b] = QPN_UNMAPPED;
        int st = CodeMapSkipAndExtents(d);
        if (st == MAP_OK && m_has_fs) st = FsStartCheck(d, m_FS_Start_P);
        if (st == MAP_OK && m_has_fs) st = Fmd4FileSystem(d);
        if (st == MAP_STOP) goOn = false;
    }
    return goOn;
}

int BBMgr_MTK_QPN::Fmd4FileSystem(u32 d) {
    char line[128];
    const mtk::FsRegions fs{m_FS_Start_P, m_region_num, m_FS_Start, u32(m_fs_values.size()), m_fs_values.data()};
    const bool placed = mtk::PlaceFsRegions(
        fs, m_map[d], m_BadBlksInRegion[d], int(SocketNumChange(d + 1)), line,
        [&](u64 from, u64 to) { return ListedInRange(d, from, to); },
        [&](u64 from, u64 end) { return NextGood(d, from, end); });
    return placed ? MAP_OK : Fail(d, line);
}

// FMD 5 code area: partition 0 by skip placement, the later partitions
// through the image's block table, bad entries passed over.
int BBMgr_MTK_QPN::CodeMapFmd5(u32 dut) {
    char line[128];
    auto fail = [&](const char* what, u32 n) {
        std::snprintf(line, sizeof line, what, int(n), int(SocketNumChange(dut + 1)));
        return Fail(dut, line);
    };
    const u32 entries = m_dev_blocks;  // the table names each block at most once
    u64 cursor = 0;
    u32 r = 0;
    for (u32 x = 0; x < m_size[0]; ++x) {
        const u32 l = m_start[0] + x;
        const u32 phys = NextGood(dut, cursor, m_dev_blocks);
        if (phys == QPN_UNMAPPED) return fail("Code area does not fit the device: block %d, on DUT%d \n", l);
        m_map[dut][l] = phys;
        cursor = u64(phys) + 1;
        // Its remap index: the block-table entry naming that block.
        while (r < entries && GetBlkDataInFile(r) != phys) ++r;
        if (r == entries) return fail("Block table has no entry for block %d, on DUT%d \n", phys);
        m_remap_idx[dut][l] = r++;
    }
    // V306: the first block of a partition with attribute 0x40 goes to its
    // end, the others move down one place.
    auto rotate = [&](u32 q) {
        if (!m_v306 || !(m_attribute[q] & ATTR_ROTATE) || m_size[q] < 2) return;
        for (u32* t : {m_map[dut], m_remap_idx[dut]}) {
            const u32 first = t[m_start[q]];
            std::memmove(t + m_start[q], t + m_start[q] + 1, (m_size[q] - 1) * sizeof(u32));
            t[m_start[q] + m_size[q] - 1] = first;
        }
    };
    rotate(0);
    for (u32 q = 1; q < m_num_code_partitions && m_start[q] != QPN_UNMAPPED; ++q) {
        const u32 prev = q - 1;
        if (q >= 2 && m_dwPartitionMaxblocks[prev]) {
            const u32 base = m_remap_idx[dut][m_start[prev]];
            if (base == QPN_UNMAPPED) return fail("Partition %d has no physical origin, on DUT%d \n", q + 1);
            // The previous partition must have kept inside its extent.
            if (u64(base) + m_dwPartitionMaxblocks[prev] < r)
                return fail("Partition %d exceeds its reserved blocks, on DUT%d \n", prev + 1);
            r = base + m_dwPartitionMaxblocks[prev];
        }
        if (m_format == 1 && q == 3) r += 5;
        for (u32 x = 0; x < m_size[q]; ++x) {
            u32 phys = QPN_UNMAPPED;
            for (; r < entries; ++r) {
                phys = GetBlkDataInFile(r);
                if (phys >= m_dev_blocks)
                    Raise(ERR_ALG_SETUP, LINE_REGION, m_file, "FMD5 block table entry beyond the device.");
                if (!IsBad(dut, phys)) break;
            }
            if (r >= entries) return fail("Block table exhausted at block %d, on DUT%d \n", m_start[q] + x);
            m_map[dut][m_start[q] + x] = phys;
            m_remap_idx[dut][m_start[q] + x] = r++;
        }
        rotate(q);
    }
    return MAP_OK;
}

// FMD 5 file system: data entries in place, bad ones replaced from their
// group's reserve (each replacement recorded), the mapping-table block on the
// last good group-0 entry above the reserve in use.
int BBMgr_MTK_QPN::Fmd5FileSystem(u32 dut) {
    const u64 blockBytes = u64(m_page_sz_bytes) * m_pages_per_block;
    char line[128];
    std::memset(m_remap_rec[dut], 0xFF, m_blk_bad_max * QPN_REMAP_RECORD);
    m_remap_count[dut] = 0;
    auto entry = [&](const RegionHeader& h, u32 j, u32& group) {
        const u32 e = MainStreamLE32(u64(h.start) * blockBytes, 48ull + 4ull * j);
        group = e & 0xFF;
        if ((e >> 8) >= m_dev_blocks || group >= h.groups)
            Raise(ERR_ALG_SETUP, LINE_REGION, m_file, "FMD5 region entry out of range.");
        return e >> 8;
    };
    for (u32 n = 0; n < m_region_num; ++n) {
        const RegionHeader& h = m_regions[n];
        const u32 table = h.start + h.lead;
        std::vector<u32> next(h.groups, h.reserve_start);  // RvdBlkIdx
        for (u32 j = 0; j < h.data_entries; ++j) {
            u32 group = 0;
            u32 phys = entry(h, j, group);
            if (n == 0 && j == 0) {
                const int st = FsStartCheck(dut, phys);
                if (st != MAP_OK) return st;
            }
            if (IsBad(dut, phys)) {
                u32 g2 = 0, found = QPN_UNMAPPED, at = 0;
                for (; next[group] < h.phys_entries; ++next[group]) {
                    const u32 cand = entry(h, next[group], g2);
                    if (g2 != group || IsBad(dut, cand)) continue;
                    found = cand;
                    at = next[group]++;
                    break;
                }
                if (found == QPN_UNMAPPED || m_remap_count[dut] >= m_blk_bad_max) {
                    std::snprintf(line, sizeof line, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n",
                                  int(SocketNumChange(dut + 1)));
                    return Fail(dut, line);
                }
                // The reserve position: the replacement's entry index over the
                // group count, the row of the region's group table it lies in.
                const u32 pos = at / h.groups;
                uchar* rec = m_remap_rec[dut] + QPN_REMAP_RECORD * m_remap_count[dut]++;
                rec[0] = uchar(n);
                codec::PutLe16(rec + 2, j);
                rec[4] = uchar(group);
                codec::PutLe16(rec + 6, pos + 1);
                codec::PutLe16(rec + 8, pos);
                phys = found;
            }
            m_map[dut][table + 1 + j] = phys;
        }
        // The mapping-table block.
        u32 idx = h.phys_entries;
        u32 phys = QPN_UNMAPPED;
        while (idx-- > next[0]) {
            u32 group = 0;
            const u32 cand = entry(h, idx, group);
            if (group == 0 && !IsBad(dut, cand)) {
                phys = cand;
                break;
            }
        }
        if (phys == QPN_UNMAPPED) {
            std::snprintf(line, sizeof line, "Found too many bad blocks on DUT%d, Can not allocate FS remap block \n",
                          int(SocketNumChange(dut + 1)));
            return Fail(dut, line);
        }
        m_map[dut][table] = phys;
    }
    return MAP_OK;
}

bool BBMgr_MTK_QPN::FMD5MapBlocks() {
    bool goOn = true;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_map[d][b] = m_remap_idx[d][b] = QPN_UNMAPPED;
        int st = CodeMapFmd5(d);
        if (st == MAP_OK && m_has_fs && m_format != 1) st = FsStartCheck(d, m_FS_Start_P);
        if (st == MAP_OK && m_has_fs) st = Fmd5FileSystem(d);
        if (st == MAP_STOP) goOn = false;
    }
    return goOn;
}

BB_SCHEME_REGISTRATION("MTK QPN/JX4/VB8 Style", kFile, 178, BBMgr_MTK_QPN::Construct);
