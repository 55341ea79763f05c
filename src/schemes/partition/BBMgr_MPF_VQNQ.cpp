// Scheme "Skip MPF VNQQ" (unique id 237): 16 partitions ("QMP Partition N
// Start", "... End", "... Length", "... Attribute", N = 1 to 16) laid out as
// in the multiple-partition base, each socket's data skipping its bad blocks
// inside each partition, and block 0 of every socket carrying that socket's
// bad block record (pages 0 to 2, three copies) and a status page (page 3).
//
// Record page (0xFF but for): 0-3 BA DD B1 0C; 4-5 the count n of listed bad
// blocks, high byte first; 6 + 2j the bad blocks, high byte first; 6 + 2n a
// CRC-16 of the bytes before it, low byte first.
// Status page (0xFF but for): 0-3 "STAT"; 4-5 n, high byte first; 6-9
// 00 01 00 01; 10-15 and 1266-1269 zero; 2020 a CRC-16 of bytes 0-2019, low
// byte first.
// CRC-16: polynomial 0x8005, initial value 0x4F4E, most significant bit
// first, no reflection, no final XOR.
// Both pages carry in spare bytes 4 + 14k .. 16 + 14k the BCH parity of main
// bytes 512k .. 512k + 511: GF(2^13) with x^13 + x^4 + x^3 + x + 1, t = 8,
// 104 bits, data and parity most significant bit first.
//
// The pages are built in the host work space, two raw pages per socket (the
// record at 2R·s, the status at 2R·s + R, R = raw page bytes).
//
// Invariants: the partitions in use lie inside the device, ascending and
// disjoint, each holding its Length (Initialize refuses anything else); a
// map entry is a good block of its partition's range on that socket (block 0
// maps to itself where it is good), or unmapped, and an unmapped socket is
// never written; the maps live in host memory from the first Initialize to
// the destructor.

#include "schemes/base/BBMgr_Qualcomm.h"

#include "codec/bch.h"
#include "codec/bytes.h"
#include "codec/crc.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kFile = "BBMgr_MPF_VQNQ";

enum : u16 {
    LINE_GEOMETRY = 95,
    LINE_FEATURE = 131,
    LINE_END_PAST_DEVICE = 137,
    LINE_START_INVALID = 160,
    LINE_LENGTH_INVALID = 164,
    LINE_LAYOUT = 168,
    LINE_WORK_SPACE = 178,
    LINE_MAP_ALLOC = 184,
    LINE_ASSERT_END = 262,
    LINE_ASSERT_START = 263,
};

constexpr u32 kPartitions = 16;
constexpr u32 kUnused = 0xFFFFFFFFu;

// The page sizes the two pages are laid out for.
constexpr u32 kMainBytes = 2048;
constexpr u32 kSpareBytes = 64;
// Pages per socket in the work space, and the sockets.
constexpr u32 kWorkPages = 2 * 4;

constexpr uchar kRecordSignature[4] = {0xBA, 0xDD, 0xB1, 0x0C};
constexpr uchar kStatusSignature[4] = {0x53, 0x54, 0x41, 0x54};  // "STAT"
constexpr uchar kStatusVersion[4] = {0x00, 0x01, 0x00, 0x01};
constexpr u32 kStatusZeroAt = 1266;
constexpr u32 kStatusCrcAt = 2020;
constexpr u32 kRecordPages = 3;  // pages 0-2; page 3 is the status page

constexpr u32 kSectorBytes = 512;
constexpr u32 kParityAt = 4;
constexpr u32 kParityStride = 14;
constexpr u32 kParityBytes = 13;

constexpr codec::Crc kRecordCrc(codec::CrcParams{16, 0x8005, 0x4F4E, false, false, 0});

}  // namespace

class BBMgr_MPF_VQNQ : public BBMgr_Qualcomm {
public:
    explicit BBMgr_MPF_VQNQ(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
          m_main_bytes(m_page_size * m_dev_word_size),
          m_spare_bytes(m_spare_size * m_dev_word_size),
          m_raw_bytes(m_main_bytes + m_spare_bytes),
          m_part_start{},
          m_part_end{},
          m_part_length{},
          m_part_size{},
          m_part_attribute{},
          m_workspace_p(nullptr),
          m_workspace_size(0),
          m_block_map_p{} {
        for (u32 n = 0; n < kPartitions; ++n) m_part_start[n] = m_part_end[n] = kUnused;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_VQNQ>(params); }

    ~BBMgr_MPF_VQNQ() override {
        dbgprintf("BBMgr_MPF_VQNQ: dtor\n");
        partmap::MapsFree(m_flashapi_p, m_block_map_p);
        // The work space is the host's.
        m_workspace_p = nullptr;
    }

    bool IsPartitionUsed(u32 n) const { return n < kPartitions && m_part_start[n] != kUnused; }

    // Every StdNand::Initialize: the partitions (re-read and checked), the
    // program selection, the work space, the maps (taken once).
    void Initialize() override {
        BadBlockMgr::Initialize();
        // The two pages are laid out for 2048 + 64 byte pages.
        if (m_main_bytes != kMainBytes || m_spare_bytes < kSpareBytes)
            Raise(ERR_ALG_SETUP, LINE_GEOMETRY, kFile, "Page Size is not supported");
        PartitionsRead();
        ProgramSelectionSet();
        void* space = nullptr;
        const u32 size = m_flashapi_p->WorkSpaceGet(&space);
        if (!space || size < kWorkPages * m_raw_bytes)
            Raise(ERR_WORK_SPACE, LINE_WORK_SPACE, kFile, "Work Space not large enough, check Database !!!");
        m_workspace_p = static_cast<uchar*>(space);
        m_workspace_size = size;
        if (!partmap::MapsAllocate(m_flashapi_p, m_block_map_p, m_dev_blocks))
            Raise(ERR_ALG_SETUP, LINE_MAP_ALLOC, kFile, "No enough memory for block map");
    }

    // The base checks; when they pass, the maps are rebuilt; then every
    // socket's block 0 pages. True when the host refused a failure report.
    bool BadBlocksReadNotify() override {
        const bool result = BadBlockMgr::BadBlocksReadNotify();
        bool refused = false;
        if (!result) refused = MapBlocks();
        if (m_workspace_p) {
            std::memset(m_workspace_p, 0xFF, m_workspace_size);
            for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
                uchar* record = RecordPage(s);
                uchar* status = record + m_raw_bytes;
                RecordPageBuild(record, s);
                StatusPageBuild(status, s);
                SpareParitySet(record);
                SpareParitySet(status);
            }
        }
        return result || refused;
    }

    // Per socket: every entry unmapped, then each partition's data to its
    // good blocks; a socket short of good blocks is failed and mapped all
    // the same. Block 0 carries the socket's own pages and stays in place.
    bool MapBlocks() {
        bool refused = false;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            u32* map = m_block_map_p[s];
            if (!map) continue;
            for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = partmap::PM_NO_BLOCK;
            const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
            const u32 listed = list ? m_bad_blk_listed[s] : 0;
            for (u32 n = 0; n < kPartitions; ++n) {
                if (!IsPartitionUsed(n)) continue;
                if (m_part_end[n] >= m_dev_blocks)
                    Raise(ERR_ASSERT, LINE_ASSERT_END, kFile, "assert failed: endPart<m_dev_blocks");
                if (s32(m_part_start[n]) < 0) Raise(ERR_ASSERT, LINE_ASSERT_START, kFile, "assert failed: logBlock>=0");
                const u32 mapped =
                    partmap::MapPartition(map, list, listed, {m_part_start[n], m_part_end[n], 0, false});
                if (mapped < m_part_length[n] &&
                    !SocketFail(s, partmap::ShortOfBlocksLine(n, SocketNumChange(s + 1)).c_str()))
                    refused = true;
            }
            map[0] = partmap::BadInRange(list, listed, 0, 0) ? partmap::PM_NO_BLOCK : 0;
        }
        return refused;
    }

    void BlockNumTranslate(u32 logical, u32* phys) override {
        if (logical >= m_dev_blocks) {
            for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = partmap::PM_NO_BLOCK;
            return;
        }
        partmap::Translate(m_block_map_p, logical, phys);
    }
    using BBMgr_Skip::BlockNumTranslate;

    u32 NumBlocksProgGet() override { return m_dev_blocks; }

    // Block 0: the record in pages 0-2 and the status in page 3, per socket;
    // everything else from the image.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        if (block == 0 && page <= kRecordPages && m_workspace_p) {
            mode = DATA_MODE_PER_DUT;
            for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = RecordPage(s) + (page == kRecordPages ? m_raw_bytes : 0);
        } else {
            BadBlockMgr::PageDataGet(block, page, mode, data, info);
        }
        partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
    }

    // The BCH code of the spare area (see the top of the file).
    static const codec::BchCode& initialize_BCH() {
        static const codec::BchCode code = *codec::BchCode::NarrowSense(0x201B, 8);
        return code;
    }
    // The 13 parity bytes of 512 data bytes.
    static void bch_compute_checks(const uchar* data, uchar* parity) {
        initialize_BCH().Encode({data, kSectorBytes}, {parity, kParityBytes}, codec::BchFormat{});
    }

private:
    uchar* RecordPage(u32 s) const { return m_workspace_p + std::size_t(2) * m_raw_bytes * s; }

    void PartitionsRead() {
        // Until the new layout has passed its checks, no partition is mapped.
        for (u32 n = 0; n < kPartitions; ++n) m_part_start[n] = m_part_end[n] = kUnused;
        u32 start[kPartitions], end[kPartitions];
        for (u32 n = 0; n < kPartitions; ++n) {
            partmap::FeaturesRead(*this, "QMP Partition", n + 1, start[n], end[n], m_part_length[n], LINE_FEATURE,
                                  kFile);
            char name[48];
            std::snprintf(name, sizeof name, "QMP Partition %u Attribute", n + 1);
            SFValueGetPrivate(name, &m_part_attribute[n], LINE_FEATURE, kFile);
            m_part_size[n] = end[n] - start[n] + 1;
            if (end[n] != kUnused && end[n] >= m_dev_blocks)
                Raise(ERR_ALG_SETUP, LINE_END_PAST_DEVICE, kFile, "Partition End Address exceeds device size.");
        }
        for (u32 n = 0; n < kPartitions; ++n) {
            m_part_start[n] = start[n];
            m_part_end[n] = end[n];
        }
    }

    void ProgramSelectionSet() {
        for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, 0, true);
        u32 prevStart = 0, prevEnd = 0;
        bool havePrev = false;
        for (u32 n = 0; n < kPartitions; ++n) {
            if (!IsPartitionUsed(n)) continue;
            const u32 start = m_part_start[n];
            const u32 end = m_part_end[n];
            if (s32(start) < 0 || start > m_dev_blocks) {
                PartitionsForget();
                Raise(ERR_ALG_SETUP, LINE_START_INVALID, kFile, "Partition Start Address is invalid value.");
            }
            if (u64(start) + m_part_length[n] > m_dev_blocks) {
                PartitionsForget();
                Raise(ERR_ALG_SETUP, LINE_LENGTH_INVALID, kFile, "Partition Length is invalid value.");
            }
            // The mapping needs disjoint ascending ranges that hold their data.
            const std::string err =
                partmap::LayoutError(partmap::PartitionName("QMP Partition", n + 1), start, end, m_part_length[n], 0,
                                     m_dev_blocks, havePrev ? &prevStart : nullptr, havePrev ? &prevEnd : nullptr);
            if (!err.empty()) {
                PartitionsForget();
                Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, err.c_str());
            }
            for (u32 b = start; b < start + m_part_length[n]; ++b)
                m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
            prevStart = start;
            prevEnd = end;
            havePrev = true;
        }
        m_flashapi_p->BlockEnableCommit();
    }

    void PartitionsForget() {
        for (u32 n = 0; n < kPartitions; ++n) m_part_start[n] = m_part_end[n] = kUnused;
    }

    void RecordPageBuild(uchar* page, u32 s) const {
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        // The record and its CRC fit the main area (the framework lists far
        // fewer blocks than that).
        const u32 n = std::min(list ? m_bad_blk_listed[s] : 0u, (kMainBytes - 8) / 2);
        std::memcpy(page, kRecordSignature, 4);
        codec::PutBe16(page + 4, n);
        for (u32 j = 0; j < n; ++j) codec::PutBe16(page + 6 + 2 * j, list[j].block);
        codec::PutLe16(page + 6 + 2 * n, kRecordCrc.Compute({page, 6 + 2 * n}));
    }

    void StatusPageBuild(uchar* page, u32 s) const {
        const u32 n = std::min(m_bad_blk_list_p[s] ? m_bad_blk_listed[s] : 0u, 0xFFFFu);
        std::memcpy(page, kStatusSignature, 4);
        codec::PutBe16(page + 4, n);
        std::memcpy(page + 6, kStatusVersion, 4);
        std::memset(page + 10, 0, 6);
        std::memset(page + kStatusZeroAt, 0, 4);
        codec::PutLe16(page + kStatusCrcAt, kRecordCrc.Compute({page, kStatusCrcAt}));
    }

    void SpareParitySet(uchar* page) const {
        for (u32 k = 0; k < kMainBytes / kSectorBytes; ++k)
            bch_compute_checks(page + kSectorBytes * k, page + m_main_bytes + kParityAt + kParityStride * k);
    }

    u32 m_main_bytes;
    u32 m_spare_bytes;
    u32 m_raw_bytes;
    u32 m_part_start[kPartitions];  // kUnused: not in use
    u32 m_part_end[kPartitions];
    u32 m_part_length[kPartitions];
    u32 m_part_size[kPartitions];  // End - Start + 1
    u32 m_part_attribute[kPartitions];  // required, kept as read
    uchar* m_workspace_p;
    u32 m_workspace_size;
    u32* m_block_map_p[BB_NUM_DUTS];
};

BB_SCHEME_REGISTRATION("Skip MPF VNQQ", kFile, 237, BBMgr_MPF_VQNQ::Construct);
