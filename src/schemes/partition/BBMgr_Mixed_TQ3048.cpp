// Scheme "BBM Mixed TQ3048" (unique id 287): a device laid out as typed
// partitions ("TQ3048 Partition n Attribute", n = 1 to 256, type in bits
// 31-24), with
//   - boot-loader partitions (types 0x20-0x2F, at most three): a header page
//     in page 0 of blocks 1, 2 and 3, the image data of those blocks one page
//     further on;
//   - the RAW persistence partition (0x30): three blocks that move past bad
//     blocks, their first page 0 carrying the socket's partition table page;
//   - RSC partitions (0x40-0x6F) in 25-block windows and ARM DSP instances
//     (part A 0xA0-0xAF, part B 0xB0-0xBF, at most two) in 80-block windows,
//     each window skipping the socket's bad blocks;
//   - RSC companion records (0x70-0x9F), written into the table page;
//   - a pool of reserved blocks at the device end ("MON: Number of Reserved
//     blocks"), left out of the image.
// Block 0 carries the table page in its last page. The instances of a kind
// are numbered by their type from the first code of the kind's range.
//
// Boot-loader header page: 0xFF but for bytes 0-511, 128 words little-endian:
// 0xA1ACED00, "StartBootAddr", size in pages, start block, 1, 0x40900000,
// 0x12345678, 0xA1ACEDEF, eight words of the header version
// ("bootHeaderVersion" 0 to 2), 0x00800000, 128, 0x12923252, 0x000A0006,
// zeros.
// Partition table page, per socket, block numbers that socket's physical
// ones, words little-endian, 0xFF where nothing is written:
//   200i       ARM DSP i part A: start block, size in pages, size in bytes, checksum
//   200i + 100 ARM DSP i part B: start block, 0, size in pages, size in bytes, 1, 1
//   400        RAW window start, RAW window end, first block after the last
//              ARM DSP window, last device block
//   416        number of RSC partitions (a byte; 417-419 zero)
//   420 + 32j  RSC j: attribute bits 23-0, companion j's start block, start
//              page and size in bytes, the RSC's start block, start page,
//              size in pages, size in bytes
//   2044       34 12 55 AA (with at least one ARM DSP instance)
//
// Invariants: the instances of every kind are numbered from 0 without gaps,
// parts A and B pair up (Initialize refuses anything else); on every socket
// no two logical blocks map to one physical block, and a listed bad block
// maps to nothing, so it is never written; maps and pages live in host
// memory from the first Initialize to the destructor.

#include "BadBlockMgr.h"

#include "codec/bytes.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char* const kFile = "BBMgr_Mixed_TQ3048";

enum : u16 {
    LINE_ATTRIBUTE = 214,
    LINE_PART_FEATURE = 236,
    LINE_BOOT_START = 240,
    LINE_RAW_START = 251,
    LINE_RSC_START = 262,
    LINE_ARM_START = 284,
    LINE_LAYOUT = 300,
    LINE_SPARE = 312,
    LINE_RESERVED_MISSING = 318,
    LINE_RESERVED_RANGE = 321,
    LINE_BB_TABLE = 324,
    LINE_CHECKSUM = 336,
    LINE_ALLOC = 360,
    LINE_HEADER_VERSION = 451,
    LINE_PAGE_RANGE = 575,
};

constexpr u32 kAttributes = 256;
constexpr u32 kNoPartition = 0xFFFFFFFFu;
constexpr u32 kNoBlock = partmap::PM_NO_BLOCK;

// The kinds of partition and their type ranges.
enum Kind : u8 { KIND_BOOT, KIND_RAW, KIND_RSC, KIND_COMPANION, KIND_ARM_A, KIND_ARM_B, KIND_COUNT, KIND_NONE };
struct KindRange {
    u32 first, last;  // type codes
    u32 most;         // instances the formats hold
};
constexpr KindRange kKinds[KIND_COUNT] = {
    {0x20, 0x2F, 3},   // three header blocks
    {0x30, 0x30, 1},
    {0x40, 0x6F, 48},
    {0x70, 0x9F, 50},
    {0xA0, 0xAF, 2},   // two instances in the table page
    {0xB0, 0xBF, 2},
};

Kind KindOf(u32 type, u32& index) {
    for (u32 k = 0; k < KIND_COUNT; ++k) {
        if (type >= kKinds[k].first && type <= kKinds[k].last) {
            index = type - kKinds[k].first;
            return Kind(k);
        }
    }
    return KIND_NONE;
}

constexpr u32 kHeaderWords = 128;
constexpr u32 kHeaderFixedWords = 20;
constexpr u32 kBootHeaderVersions = 3;
// Words 0-19 of the boot-loader header per version; words 1-3 are the boot
// address, the size in pages and the start block.
constexpr u32 kBootHeader[kBootHeaderVersions][kHeaderFixedWords] = {
    {0xA1ACED00, 0, 0, 0, 1, 0x40900000, 0x12345678, 0xA1ACEDEF, 0x0104886C, 1792, 0x00800000, 128, 0x12923252,
     0x000A0006, 0x1F20011F, 0x02F25F13, 50721, 1881, 0x10912A0A, 0x00090005},
    {0xA1ACED00, 0, 0, 0, 1, 0x40900000, 0x12345678, 0xA1ACEDEF, 0x0104886C, 1792, 0x00800000, 128, 0x12923252,
     0x000A0006, 0x1F300016, 0x03F27F13, 116257, 2015, 0x10912A0A, 0x00090005},
    {0xA1ACED00, 0, 0, 0, 1, 0x40900000, 0x12345678, 0xA1ACEDEF, 0x01080840, 512, 0x00800000, 128, 0x12923252,
     0x000A0006, 0x1F200119, 0x02F24F22, 50721, 1881, 0x0A492189, 0x00070004},
};

constexpr u32 kRscWindow = 25;
constexpr u32 kArmDspWindow = 80;
constexpr u32 kLargePageSpare = 64;
constexpr u32 kTablePageMain = 2048;

// Table page offsets.
constexpr u32 kArmStride = 200;
constexpr u32 kArmPartB = 100;
constexpr u32 kRecordAt = 400;
constexpr u32 kRscCountAt = 416;
constexpr u32 kRscAt = 420;
constexpr u32 kRscStride = 32;
constexpr u32 kTrailerAt = 2044;
constexpr uchar kTrailer[4] = {0x34, 0x12, 0x55, 0xAA};

const char* const kReservedFeature = "MON: Number of Reserved blocks";
constexpr u32 kDefaultReserved = 16;

}  // namespace

class BBMgr_Mixed_TQ3048 : public BadBlockMgr {
public:
    struct PARTITION {
        u32 start_blk, start_page, size_bytes, size_pages, end_blk;
        u32 value;  // attribute bits 23-0 (RSC)
    };
    struct WINDOW {
        u32 start, end;  // inclusive
    };

    explicit BBMgr_Mixed_TQ3048(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
          m_attribute_p(nullptr),
          m_count{},
          m_part{},
          m_raw_present(false),
          m_raw_start(0),
          m_raw_window{},
          m_arm_checksum{},
          m_rsc_window(kRscWindow),
          m_arm_window(kArmDspWindow),
          m_header_len(kHeaderWords),
          m_boot_version(0),
          m_start_boot_addr(0),
          m_reserved(kDefaultReserved),
          m_block_map_p{},
          m_table_record{},
          m_table_page_p{},
          m_header_words{},
          m_header_page_p{},
          m_socket_out{},
          m_fail_line{} {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Mixed_TQ3048>(params); }

    ~BBMgr_Mixed_TQ3048() override {
        dbgprintf("BBMgr_Mixed_TQ3048: dtor\n");
        if (m_attribute_p) m_flashapi_p->MemFree(m_attribute_p);
        m_attribute_p = nullptr;
        partmap::MapsFree(m_flashapi_p, m_block_map_p);
        for (uchar*& p : m_table_page_p) HostMemRelease(p);
        for (uchar*& p : m_header_page_p) HostMemRelease(p);
    }

    // Every StdNand::Initialize: the partitions and settings (re-read and
    // checked), the reserved pool out of the selection, the tables (taken once).
    void Initialize() override {
        BadBlockMgr::Initialize();
        m_header_len = kHeaderWords;
        m_rsc_window = kRscWindow;
        m_arm_window = kArmDspWindow;
        if (!m_attribute_p) {
            m_attribute_p = static_cast<u32*>(m_flashapi_p->MemAlloc(kAttributes * 4));
            if (!m_attribute_p) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No Enough memory allocated\n");
        }
        PartitionsRead();
        if (m_spare_sz_bytes != kLargePageSpare || m_mainarea_sz_bytes < kTablePageMain)
            Raise(ERR_ALG_SETUP, LINE_SPARE, kFile, "Only Large page devices supportted by this BBM now");
        ReservedPoolRead();
        m_boot_version = SFValueGetOr("bootHeaderVersion", 0);
        m_start_boot_addr = SFValueGetOr("StartBootAddr", 0);
        for (u32 d = 0; d < m_count[KIND_ARM_A]; ++d) {
            char name[40];
            std::snprintf(name, sizeof name, "ARMDSP Checksum %u", d);
            SFValueGetPrivate(name, &m_arm_checksum[d], LINE_CHECKSUM, kFile);
        }
        if (SFValueGetOr(m_spec_func_spare_area_type, 0)) dbgprintf("Need to Update ECC field\n");
        for (u32 b = m_dev_blocks - m_reserved; b < m_dev_blocks; ++b)
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
        m_flashapi_p->BlockEnableCommit();
        TablesAllocate();
    }

    // The base checks, the per-socket checks, then the maps, the headers and
    // the table pages. True when the host refused a socket failure report.
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool refused = false;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            m_socket_out[s] = false;
            const u32 listed = m_bad_blk_list_p[s] ? m_bad_blk_listed[s] : 0;
            char msg[96];
            if (listed > m_reserved) {
                std::snprintf(msg, sizeof msg, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n", listed,
                              SocketNumChange(s + 1), m_reserved);
                m_socket_out[s] = true;
                if (!SocketFail(s, msg)) refused = true;
                continue;
            }
            const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
            if (listed >= 3 && list[0].block == 1 && list[1].block == 2 && list[2].block == 3) {
                m_socket_out[s] = true;
                if (!SocketFail(s, "All three bootloader block are bad. Bad device \n")) refused = true;
            }
            std::memset(m_table_page_p[s], 0xFF, m_page_sz_bytes);
        }
        // The host stops the job: nothing more to build.
        if (refused) return true;
        if (MapBlocks()) return true;
        BootHeadersBuild();
        for (u32 s = 0; s < BB_NUM_DUTS; ++s)
            if (!m_socket_out[s]) TablePageBuild(s);
        return false;
    }

    // Per socket: blocks in place, listed bad blocks mapped to nothing, the
    // RAW window moved past bad blocks, the RSC and ARM DSP windows skipping
    // bad blocks from their start. A window's last blocks may run past its
    // end onto blocks that nothing else holds (see SpillFree); a socket whose
    // windows cannot be laid out is failed with the window's line and, like a
    // socket failed by the checks, gets no block at all. True when the host
    // refused a failure report.
    bool MapBlocks() {
        const u32 dev = m_dev_blocks;
        const u32 armCount = m_count[KIND_ARM_A];
        bool refused = false;
        // Blocks that belong to a window, a boot block or the RAW partition.
        std::vector<bool> claimed(dev, false);
        auto claim = [&](u64 from, u64 count) {
            for (u64 b = from; b < from + count && b < dev; ++b) claimed[b] = true;
        };
        claim(0, 4);
        if (m_raw_present) claim(m_raw_start, 3);
        for (u32 j = 0; j < m_count[KIND_RSC]; ++j) claim(m_part[KIND_RSC][j].start_blk, m_rsc_window);
        for (u32 i = 0; i < armCount; ++i) claim(m_part[KIND_ARM_A][i].start_blk, m_arm_window);
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            u32* map = m_block_map_p[s];
            if (!map) continue;
            if (!m_socket_out[s]) {
                const char* why = SocketMap(s, map, claimed);
                if (why) {
                    m_socket_out[s] = true;
                    if (!SocketFail(s, why)) refused = true;
                }
            }
            if (m_socket_out[s])
                for (u32 b = 0; b < dev; ++b) map[b] = kNoBlock;
        }
        // Block 0 and the RAW partition's first block carry the table page.
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, 0, true);
        if (m_raw_present && m_raw_start < dev) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_raw_start, true);
        m_flashapi_p->BlockEnableCommit();
        return refused;
    }

    void BlockNumTranslate(u32 logical, u32* phys) override {
        if (logical >= m_dev_blocks) {
            for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = kNoBlock;
            return;
        }
        partmap::Translate(m_block_map_p, logical, phys);
    }

    u32 NumBlocksProgGet() override {
        return std::min(m_img_blocks, m_dev_blocks > m_reserved ? m_dev_blocks - m_reserved : 0u);
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet() || page >= m_pages_per_block) Raise(ERR_RANGE, LINE_PAGE_RANGE, kFile, nullptr);
        mode = DATA_MODE_SAME;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block == 0) {
            // The table page in the last page, nothing in the others.
            if (page == m_pages_per_block - 1)
                PerSocket(mode, data, m_table_page_p);
            else
                for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = nullptr;
        } else if (block <= 3 && block - 1 < m_count[KIND_BOOT]) {
            // The header in page 0; the block's image data one page on.
            mode = DATA_MODE_PER_DUT;
            if (page == 0) {
                for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = m_header_page_p[block - 1];
            } else {
                BadBlockMgr::PageDataGet(block, page - 1, mode, data, info);
                mode = DATA_MODE_PER_DUT;
            }
        } else if (m_raw_present && block == m_raw_start) {
            if (page == 0)
                PerSocket(mode, data, m_table_page_p);
            else
                for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = nullptr;
        }
        partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
    }

    int BBMDisturbBlankCheck() override { return 1; }

private:
    void PartitionsRead() {
        // Every attribute is required; the layout ends at the first number
        // without a partition.
        for (u32 n = 1; n <= kAttributes; ++n) {
            char name[48];
            std::snprintf(name, sizeof name, "TQ3048 Partition %u Attribute", n);
            SFValueGetPrivate(name, &m_attribute_p[n - 1], LINE_ATTRIBUTE, kFile);
        }
        for (u32& c : m_count) c = 0;
        for (auto& kind : m_part)
            for (PARTITION& p : kind) p = PARTITION{};
        m_raw_present = false;
        bool seen[KIND_COUNT][50] = {};
        for (u32 n = 1; n <= kAttributes; ++n) {
            const u32 attr = m_attribute_p[n - 1];
            if (attr == kNoPartition) break;
            u32 index = 0;
            const Kind kind = KindOf(attr >> 24, index);
            if (kind == KIND_NONE) continue;
            if (kind == KIND_RAW) {
                m_raw_start = PartFeature(n, "StartBlk");
                if (m_raw_start > m_dev_blocks)
                    Raise(ERR_ALG_SETUP, LINE_RAW_START, kFile, "Partition RAW start block over the device size\n");
                m_raw_present = true;
                continue;
            }
            // The formats hold a fixed number of instances, each once.
            if (index >= kKinds[kind].most || seen[kind][index]) {
                char msg[96];
                std::snprintf(msg, sizeof msg, "TQ3048 Partition %u Attribute 0x%08X: instance not supported\n", n,
                              attr);
                Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, msg);
            }
            seen[kind][index] = true;
            ++m_count[kind];
            PARTITION& p = m_part[kind][index];
            p.start_blk = PartFeature(n, "StartBlk");
            if (p.start_blk > m_dev_blocks) {
                const bool rsc = kind == KIND_RSC;
                Raise(ERR_ALG_SETUP, rsc ? LINE_RSC_START : kind == KIND_BOOT ? LINE_BOOT_START : LINE_ARM_START,
                      kFile,
                      rsc ? "Partition RSC start block over the device size\n"
                          : "Partition start block over the device size\n");
            }
            p.start_page = PartFeature(n, "StartPage");
            p.size_bytes = PartFeature(n, "SizeByte");
            if (kind == KIND_COMPANION) continue;
            p.size_pages = u32((u64(p.size_bytes) + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes);
            const u64 end = p.start_blk + (u64(p.size_pages) + m_pages_per_block - 1) / m_pages_per_block;
            p.end_blk = end > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(end);
            if (kind == KIND_RSC) p.value = attr & 0x00FFFFFF;
        }
        // Instances numbered from 0 without gaps; parts A and B in pairs.
        for (u32 k = 0; k < KIND_COUNT; ++k) {
            for (u32 i = 0; i < m_count[k]; ++i) {
                if (seen[k][i]) continue;
                char msg[96];
                std::snprintf(msg, sizeof msg, "Partitions of type 0x%02X to 0x%02X must be numbered from 0x%02X on\n",
                              kKinds[k].first, kKinds[k].last, kKinds[k].first);
                Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, msg);
            }
        }
        if (m_count[KIND_ARM_A] != m_count[KIND_ARM_B])
            Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, "ARM DSP parts A and B must come in pairs\n");
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_raw_window[s] = WINDOW{m_raw_start, m_raw_start + 2};
    }

    u32 PartFeature(u32 n, const char* what) {
        char name[48];
        std::snprintf(name, sizeof name, "TQ3048 Partition %u %s", n, what);
        u32 v = 0;
        SFValueGetPrivate(name, &v, LINE_PART_FEATURE, kFile);
        return v;
    }

    void ReservedPoolRead() {
        m_reserved = kDefaultReserved;
        u32 n = 0;
        if (!m_flashapi_p->SFValueGet(kReservedFeature, &n))
            Raise(ERR_ALG_SETUP, LINE_RESERVED_MISSING, kFile,
                  "Missed Special Feature 'MON: Number of Reserved blocks'");
        if (n > m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_RESERVED_RANGE, kFile,
                  "the value of 'MON: Number of Reserved blocks' is over range!");
        if (u64(n) * 4 + 4 >= m_mainarea_sz_bytes)
            Raise(ERR_ALG_SETUP, LINE_BB_TABLE, kFile, "No Enough space for the BB table\n");
        m_reserved = n;
        dbgprintf("Number of Reserved blocks=#%u\n", n);
    }

    void TablesAllocate() {
        bool ok = partmap::MapsAllocate(m_flashapi_p, m_block_map_p, m_dev_blocks);
        // Until the first bad block scan every block stays in place.
        for (u32 s = 0; ok && s < BB_NUM_DUTS; ++s)
            for (u32 b = 0; b < m_dev_blocks; ++b) m_block_map_p[s][b] = b;
        for (uchar*& p : m_header_page_p) ok = ok && HostMemTake(p, m_page_sz_bytes, 0xFF);
        for (uchar*& p : m_table_page_p) ok = ok && HostMemTake(p, m_page_sz_bytes, 0xFF);
        if (!ok) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No Enough memory allocated\n");
    }

    // The three RAW blocks from the window start, after moving the window past
    // each listed bad block inside it; the window must end before the first
    // RSC partition (and inside the device, before the reserved pool).
    bool RawWindowMap(u32 s, u32* map, std::vector<bool>& special, std::vector<bool>& taken) {
        WINDOW& w = m_raw_window[s];
        w = WINDOW{m_raw_start, m_raw_start + 2};
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = list ? m_bad_blk_listed[s] : 0;
        for (u32 k = 0; k < listed; ++k) {
            const u32 b = list[k].block;
            if (w.start <= b && b <= w.end) w = WINDOW{b + 1, b + 3};
        }
        const bool rsc = m_count[KIND_RSC] > 0;
        const u32 limit = std::min(rsc ? m_part[KIND_RSC][0].start_blk : m_dev_blocks - m_reserved, m_dev_blocks);
        if (w.end >= limit) {
            dbgprintf("m_endRaw[socket]=%u,m_dwRSCStartBlk[0]=%u", w.end, limit);
            return false;
        }
        m_table_record[s][0] = w.start;
        m_table_record[s][1] = w.end;
        for (u32 k = 0; k < 3; ++k) {
            map[m_raw_start + k] = w.start + k;
            special[m_raw_start + k] = true;
            taken[w.start + k] = true;
        }
        return true;
    }

    // One socket's map; null when it holds, else the line that says why not.
    const char* SocketMap(u32 s, u32* map, const std::vector<bool>& claimed) {
        const u32 dev = m_dev_blocks;
        const u32 armCount = m_count[KIND_ARM_A];
        for (u32 b = 0; b < dev; ++b) map[b] = b;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = list ? m_bad_blk_listed[s] : 0;
        for (u32 k = 0; k < listed; ++k)
            if (list[k].block < dev) map[list[k].block] = kNoBlock;
        m_table_record[s][2] = armCount ? m_part[KIND_ARM_A][armCount - 1].start_blk + m_arm_window : kNoBlock;
        m_table_record[s][3] = dev - 1;

        // Logical blocks of the windows, and the physical blocks they took.
        std::vector<bool> special(dev, false), taken(dev, false);
        if (m_raw_present && !RawWindowMap(s, map, special, taken)) return "Too many bad blocks in RAW Persitence Partition\n";
        for (u32 j = 0; j < m_count[KIND_RSC]; ++j) {
            const PARTITION& p = m_part[KIND_RSC][j];
            if (p.start_blk >= dev) {
                dbgprintf("Not Flash RSC data!!!!\n");
                continue;
            }
            const bool placed = WindowMap(s, map, p.start_blk, m_rsc_window, claimed, special, taken);
            const u32 mappedEnd = p.end_blk < dev ? map[p.end_blk] : p.end_blk;
            if (!placed || !(u64(mappedEnd) < u64(p.start_blk) + m_rsc_window)) {
                dbgprintf("m_dwRSCEndBlk[%u] = %u, m_dwBlockMap[socket] = %d\n", j, p.end_blk, int(mappedEnd));
                return "Too many bad blocks in RSC Partition\n";
            }
        }
        for (u32 i = 0; i < armCount; ++i) {
            const u32 c = m_part[KIND_ARM_A][i].start_blk;
            if (c >= dev) continue;
            const bool placed = WindowMap(s, map, c, m_arm_window, claimed, special, taken);
            const u32 e = m_part[KIND_ARM_B][i].end_blk;
            const u32 mappedEnd = e < dev ? map[e] : e;
            if (!placed || !(u64(mappedEnd) < u64(c) + m_arm_window)) {
                std::snprintf(m_fail_line, sizeof m_fail_line, "Too many bad blocks in ARM DSP instance %u Partition\n",
                              i);
                return m_fail_line;
            }
        }
        // A block in place whose physical block a window took would be
        // written twice: it gets nothing (SpillFree made sure it carries no data).
        for (u32 b = 0; b < dev; ++b)
            if (!special[b] && map[b] != kNoBlock && taken[map[b]]) map[b] = kNoBlock;
        return nullptr;
    }

    // Logical blocks c .. c + size - 1 (those inside the device) take the good
    // blocks from c on, in order, as the skip translation does. Those that
    // run past the window go on onto blocks that nothing else holds; false
    // when one finds no such block.
    bool WindowMap(u32 s, u32* map, u32 c, u32 size, const std::vector<bool>& claimed, std::vector<bool>& special,
                   std::vector<bool>& taken) {
        const u32 last = u32(std::min<u64>(u64(c) + size, m_dev_blocks) - 1);
        for (u32 b = c; b <= last; ++b) {
            map[b] = kNoBlock;
            special[b] = true;
        }
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = list ? m_bad_blk_listed[s] : 0;
        const u32 reach = m_dev_blocks - m_reserved;  // the pool stays out
        u32 cand = c;
        for (u32 l = c; l <= last; ++l) {
            while (cand < m_dev_blocks && partmap::BadInRange(list, listed, cand, cand)) ++cand;
            if (cand > last && !(cand < reach && SpillFree(cand, claimed, taken))) return false;
            map[l] = cand;
            taken[cand++] = true;
        }
        return true;
    }

    // A block past a window that the window's last blocks may take: inside
    // the programmed part of the device, no window's, boot block's or RAW
    // block's, not taken yet, and its own logical block carries nothing
    // (outside the image, not selected, or erased bytes only), so giving it
    // up loses no data.
    bool SpillFree(u32 b, const std::vector<bool>& claimed, const std::vector<bool>& taken) {
        if (claimed[b] || taken[b]) return false;
        if (b >= NumBlocksProgGet() || !m_flashapi_p->BlockEnableGet(BLK_MAP_PROGRAM, b)) return true;
        return ImageBlockBlank(b);
    }

    bool ImageBlockBlank(u32 b) {
        const u32 bytes = m_page_sz_bytes * m_pages_per_block;
        std::vector<uchar> block(bytes);
        ImagePageInfo dest{};
        dest.beg_data_p = block.data();
        dest.end_data_p = block.data() + bytes - 1;
        const u32 got = m_flashapi_p->ImageBufGet(b * bytes, dest, bytes);
        return std::all_of(block.begin(), block.begin() + std::min(got, bytes), [](uchar v) { return v == 0xFF; });
    }

    void BootHeadersBuild() {
        for (u32 b = 0; b < m_count[KIND_BOOT]; ++b) std::memset(m_header_page_p[b], 0xFF, m_page_sz_bytes);
        if (m_boot_version >= kBootHeaderVersions)
            Raise(ERR_ALG_SETUP, LINE_HEADER_VERSION, kFile, "Not valid bootloader header version \n");
        for (u32 b = 0; b < m_count[KIND_BOOT]; ++b) {
            u32* w = m_header_words[b];
            std::fill(w, w + kHeaderWords, 0u);
            std::copy(kBootHeader[m_boot_version], kBootHeader[m_boot_version] + kHeaderFixedWords, w);
            w[1] = m_start_boot_addr;
            w[2] = m_part[KIND_BOOT][b].size_pages;
            w[3] = m_part[KIND_BOOT][b].start_blk;
            for (u32 k = 0; k < m_header_len; ++k) codec::PutLe32(m_header_page_p[b] + 4 * k, w[k]);
        }
    }

    // The socket's physical block of a logical one; a block past the device
    // has none and is written as it is.
    u32 Physical(u32 s, u32 block) const { return block < m_dev_blocks ? m_block_map_p[s][block] : block; }

    void TablePageBuild(u32 s) {
        uchar* page = m_table_page_p[s];
        if (m_raw_present) {
            codec::PutLe32(page + kRecordAt, m_table_record[s][0]);
            codec::PutLe32(page + kRecordAt + 4, m_table_record[s][1]);
        }
        if (m_count[KIND_ARM_A]) codec::PutLe32(page + kRecordAt + 8, m_table_record[s][2]);
        codec::PutLe32(page + kRecordAt + 12, m_table_record[s][3]);
        if (m_count[KIND_RSC]) {
            page[kRscCountAt] = uchar(m_count[KIND_RSC]);
            std::memset(page + kRscCountAt + 1, 0, 3);
        }
        for (u32 j = 0; j < m_count[KIND_RSC]; ++j) {
            const PARTITION& r = m_part[KIND_RSC][j];
            const PARTITION& c = m_part[KIND_COMPANION][j];
            const u32 words[8] = {r.value,      c.start_blk,        c.start_page,  c.size_bytes,
                                  Physical(s, r.start_blk), r.start_page, r.size_pages, r.size_bytes};
            for (u32 k = 0; k < 8; ++k) codec::PutLe32(page + kRscAt + kRscStride * j + 4 * k, words[k]);
        }
        for (u32 i = 0; i < m_count[KIND_ARM_A]; ++i) {
            const PARTITION& a = m_part[KIND_ARM_A][i];
            const PARTITION& b = m_part[KIND_ARM_B][i];
            const u32 wa[4] = {Physical(s, a.start_blk), a.size_pages, a.size_bytes, m_arm_checksum[i]};
            const u32 wb[6] = {Physical(s, b.start_blk), 0, b.size_pages, b.size_bytes, 1, 1};
            for (u32 k = 0; k < 4; ++k) codec::PutLe32(page + kArmStride * i + 4 * k, wa[k]);
            for (u32 k = 0; k < 6; ++k) codec::PutLe32(page + kArmStride * i + kArmPartB + 4 * k, wb[k]);
        }
        if (m_count[KIND_ARM_A]) std::memcpy(page + kTrailerAt, kTrailer, sizeof kTrailer);
    }

    void PerSocket(DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], uchar* const pages[BB_NUM_DUTS]) const {
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = pages[s];
    }

    u32* m_attribute_p;  // kAttributes words, host memory
    u32 m_count[KIND_COUNT];
    PARTITION m_part[KIND_COUNT][50];
    bool m_raw_present;
    u32 m_raw_start;
    WINDOW m_raw_window[BB_NUM_DUTS];
    u32 m_arm_checksum[2];
    u32 m_rsc_window;
    u32 m_arm_window;
    u32 m_header_len;
    u32 m_boot_version;
    u32 m_start_boot_addr;
    u32 m_reserved;  // N
    u32* m_block_map_p[BB_NUM_DUTS];
    u32 m_table_record[BB_NUM_DUTS][4];
    uchar* m_table_page_p[BB_NUM_DUTS];
    u32 m_header_words[3][kHeaderWords];
    uchar* m_header_page_p[3];
    bool m_socket_out[BB_NUM_DUTS];  // failed by the checks or the mapping of the last scan
    char m_fail_line[80];             // a socket's failure line that names an instance
};

BB_SCHEME_REGISTRATION("BBM Mixed TQ3048", kFile, 287, BBMgr_Mixed_TQ3048::Construct);
