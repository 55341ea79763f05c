// Scheme "R7100 Multiple Partition style" (unique id 117): 16 partitions
// ("SMP Partition N Start/End/Length", in blocks) whose bad blocks are
// skipped per socket, and two signature pages in the highest good block of
// the last four: page 0 a fixed signature page, page 1 the socket's bad block
// table.
//
// Both pages are cut into four sectors of 519 bytes (512 data bytes and their
// 7-byte code) and a 29-byte tail at 2076 with its code at 2105:
// - signature page: 0xFF but byte 3 = 0x00 and bytes 28-31 = BB BB AC AC;
// - table page: 0xFF but bytes 2084-2087 = BB BB AC AC and, for every bad
//   block c below 1024, byte 2c + 1 of sector c / 256 = 0x3F (the second byte
//   of a 16-bit entry per block, 256 entries per sector).
// The code is the binary BCH code of GF(2^13) (x^13 + x^4 + x^3 + x + 1)
// correcting 4 errors: 52 parity bits over the data taken most significant
// bit first, written most significant bit first into 7 bytes (4 fill bits 0).
//
// Invariants: every map entry is a good block of its socket inside the
// partition or the table area, or 0xFFFFFFFF; nothing is written for a
// socket that has no block for a page.

#include "schemes/base/BBMgr_Qualcomm.h"
#include "schemes/base/PartitionMap.h"

#include "codec/bch.h"
#include "dbg.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kFile = "BBMgr_R7100_MPF_BBT";

enum : u16 {
    LINE_PAGE_SIZE = 96,
    LINE_WIDTH = 103,
    LINE_PART_END = 131,
    LINE_PART_LAYOUT = 136,
    LINE_ALLOC = 175,
    LINE_ASSERT_END = 221,
    LINE_ASSERT_START = 222,
};

constexpr u32 kPartitions = 16;
constexpr u32 kRawPage = 2112;
constexpr u32 kSectors = 4;
constexpr u32 kSector = 519;  // 512 data bytes, 7 code bytes
constexpr u32 kSectorData = 512;
constexpr u32 kTail = kSectors * kSector;  // 2076
constexpr u32 kTailData = 29;
constexpr u32 kCodeBytes = 7;
constexpr u32 kTableSearch = 4;       // the table block is one of the last four
constexpr u32 kEntriesPerSector = 256;
constexpr u32 kTableBlocks = kSectors * kEntriesPerSector;  // blocks the table page has entries for
constexpr uchar kStamp[4] = {0xBB, 0xBB, 0xAC, 0xAC};
constexpr u32 kSignatureStamp = 28;
constexpr u32 kTableStamp = 2084;
constexpr uchar kBadEntry = 0x3F;
constexpr u32 kNoBlock = partmap::PM_NO_BLOCK;

const codec::BchCode& SectorCode() {
    static const codec::BchCode code = *codec::BchCode::NarrowSense(0x201B, 4);
    return code;
}

constexpr codec::BchFormat kSectorFormat{{codec::BitOrder::MsbFirst, false, false},
                                         {codec::BitOrder::MsbFirst, false, false},
                                         true,
                                         false};

}  // namespace

class BBMgr_R7100_MPF_BBT : public BBMgr_Qualcomm {
public:
    explicit BBMgr_R7100_MPF_BBT(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
          m_start{},
          m_end{},
          m_length{},
          m_map_p{},
          m_table_p{},
          m_signature_p(nullptr),
          m_template_p(nullptr),
          m_special_bbmark_p(nullptr) {
        dbgprintf("BBMgr_R7100_MPF_BBT: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_R7100_MPF_BBT>(params); }
    ~BBMgr_R7100_MPF_BBT() override {
        dbgprintf("BBMgr_R7100_MPF_BBT: dtor\n");
        partmap::MapsFree(m_flashapi_p, m_map_p);
        for (uchar*& p : m_table_p) Free(p);
        Free(m_signature_p);
        Free(m_template_p);
        if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
        m_special_bbmark_p = nullptr;
    }

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override { partmap::Translate(m_map_p, logical, phys); }
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_special_bbmark_p; }

    void MapBlocks();
    bool IsPartitionUsed(u32 i) const { return m_start[i] != kNoBlock; }
    // The 7-byte code of len data bytes.
    static void CalculateECC(uchar* code, const uchar* data, int len);
    // The codes of the four sectors and the tail.
    static void MakeSpare(uchar* page);
    static void SwapEndianBuff(uchar* buf, u32 bytes);

private:
    uchar* Take(uchar*& p);
    void Free(uchar*& p) {
        if (p) m_flashapi_p->MemFree(p);
        p = nullptr;
    }
    void Log(const char* line) { m_flashapi_p->EvtLogPost(line); }

    u32 m_start[kPartitions];
    u32 m_end[kPartitions];
    u32 m_length[kPartitions];
    u32* m_map_p[BB_NUM_DUTS];
    uchar* m_table_p[BB_NUM_DUTS];
    uchar* m_signature_p;
    uchar* m_template_p;
    u16* m_special_bbmark_p;
};

BB_SCHEME_REGISTRATION("R7100 Multiple Partition style", kFile, 117, BBMgr_R7100_MPF_BBT::Construct);

void BBMgr_R7100_MPF_BBT::CalculateECC(uchar* code, const uchar* data, int len) {
    SectorCode().Encode(std::span<const u8>(data, std::size_t(len)), std::span<u8>(code, kCodeBytes), kSectorFormat);
}

void BBMgr_R7100_MPF_BBT::MakeSpare(uchar* page) {
    for (u32 k = 0; k < kSectors; ++k) CalculateECC(page + kSector * k + kSectorData, page + kSector * k, kSectorData);
    CalculateECC(page + kTail + kTailData, page + kTail, kTailData);
}

void BBMgr_R7100_MPF_BBT::SwapEndianBuff(uchar* buf, u32 bytes) {
    for (u32 k = 0; k + 1 < bytes; k += 2) std::swap(buf[k], buf[k + 1]);
}

uchar* BBMgr_R7100_MPF_BBT::Take(uchar*& p) {
    if (!p) p = static_cast<uchar*>(m_flashapi_p->MemAlloc(kRawPage));
    if (!p) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No memory for the R7100 table pages");
    return p;
}

void BBMgr_R7100_MPF_BBT::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_R7100_MPF_BBT: Initialize\n");
    // The sector layout fills exactly one page of 2048 + 64 bytes.
    if (m_raw_page_bytes != kRawPage)
        Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "R7100 supports pages of 2048 + 64 bytes only");
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(ERR_ALG_SETUP, LINE_WIDTH, kFile, "device data width specified niether 16 nor 8!?");

    uchar* sig = Take(m_signature_p);
    std::memset(sig, 0xFF, kRawPage);
    sig[3] = 0x00;
    std::memcpy(sig + kSignatureStamp, kStamp, sizeof kStamp);
    MakeSpare(sig);
    if (m_dev_word_size == 2) SwapEndianBuff(sig, kRawPage);
    uchar* tpl = Take(m_template_p);
    std::memset(tpl, 0xFF, kRawPage);
    std::memcpy(tpl + kTableStamp, kStamp, sizeof kStamp);
    MakeSpare(tpl);
    for (uchar*& p : m_table_p) Take(p);
    dbgprintf("Write the signature in the 1st page of the last block.\n");
    dbgprintf("Write the signature in the 2nd page of the last block.\n");

    const u32* prevStart = nullptr;
    const u32* prevEnd = nullptr;
    for (u32 i = 0; i < kPartitions; ++i) {
        const std::string name = partmap::PartitionName("SMP Partition", i + 1);
        m_start[i] = SFValueGetOr((name + " Start").c_str(), kNoBlock);
        m_end[i] = SFValueGetOr((name + " End").c_str(), kNoBlock);
        m_length[i] = SFValueGetOr((name + " Length").c_str(), kNoBlock);
        if (!IsPartitionUsed(i)) continue;
        if (m_end[i] >= m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_PART_END, kFile, "Partition End Address exceeds device size.");
        const std::string why =
            partmap::LayoutError(name, m_start[i], m_end[i], m_length[i], 0, m_dev_blocks, prevStart, prevEnd);
        if (!why.empty()) Raise(ERR_ALG_SETUP, LINE_PART_LAYOUT, kFile, why.c_str());
        prevStart = &m_start[i];
        prevEnd = &m_end[i];
    }

    // The blocks without data are left out of programming, the gaps from the
    // highest partition down, each gap committed on its own.
    auto disable = [&](u32 from, u32 to) {  // [from, to)
        for (u32 b = from; b < to; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
        m_flashapi_p->BlockEnableCommit();
    };
    int last = -1;
    for (u32 i = 0; i < kPartitions; ++i)
        if (IsPartitionUsed(i)) last = int(i);
    if (last < 0) {
        disable(0, m_dev_blocks);
    } else {
        disable(m_start[last] + m_length[last], m_dev_blocks);
        u32 nextStart = m_start[last];
        for (int i = last - 1; i >= 0; --i) {
            if (!IsPartitionUsed(u32(i))) continue;
            disable(m_start[i] + m_length[i], nextStart);
            nextStart = m_start[i];
        }
        disable(0, nextStart);
    }
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_dev_blocks - 1, true);
    m_flashapi_p->BlockEnableCommit();

    if (!partmap::MapsAllocate(m_flashapi_p, m_map_p, m_dev_blocks))
        Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No memory for the R7100 block maps");
    if (!m_special_bbmark_p) {
        const SpecialMarkLayout layout{m_spare_size, m_spare_size, true};
        m_special_bbmark_p = SpecialBBMarkKeep(SpecialBBMarkCodes(layout, LINE_WIDTH, kFile), LINE_WIDTH, kFile);
    }
}

bool BBMgr_R7100_MPF_BBT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        u32 run = 0;
        for (u32 j = 0; j < m_bad_blk_listed[s] && run < 4; ++j)
            run = (j > 0 && list[j].block == list[j - 1].block + 1) ? run + 1 : 1;
        if (run < 4) continue;
        char line[64];
        std::snprintf(line, sizeof line, "There are 4 bad blocks straight on SKT %d \n", int(SocketNumChange(s + 1)));
        Log(line);
        if (!m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), 0, 1)) return true;
    }
    MapBlocks();
    return false;
}

void BBMgr_R7100_MPF_BBT::MapBlocks() {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = m_bad_blk_listed[s];
        u32* map = m_map_p[s];
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = kNoBlock;

        uchar* table = m_table_p[s];
        std::memcpy(table, m_template_p, kRawPage);
        // Blocks from 1024 on have no entry in the page.
        for (u32 j = 0; j < listed; ++j) {
            const u32 c = list[j].block;
            if (c < kTableBlocks) table[2 * c + 1 + (kCodeBytes * (c / kEntriesPerSector))] = kBadEntry;
        }
        MakeSpare(table);
        if (m_dev_word_size == 2) SwapEndianBuff(table, kRawPage);

        for (u32 i = 0; i < kPartitions; ++i) {
            if (!IsPartitionUsed(i)) continue;
            const u32 size = m_end[i] - m_start[i] + 1;
            const u32 bad = partmap::BadInRange(list, listed, m_start[i], m_end[i]);
            if (size - m_length[i] < bad) {
                char line[64];
                std::snprintf(line, sizeof line, "Not enough blocks in partition %d on SKT %d \n", int(i),
                              int(SocketNumChange(s + 1)));
                Log(line);
                m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), 0, 1);
            }
            if (m_end[i] >= m_dev_blocks) Raise(ERR_ASSERT, LINE_ASSERT_END, kFile, "assert failed: endPart<m_dev_blocks");
            if (int(m_start[i]) < 0) Raise(ERR_ASSERT, LINE_ASSERT_START, kFile, "assert failed: logBlock>=0");
            partmap::MapPartition(map, list, listed, partmap::PartitionExtent{m_start[i], m_end[i], 0, false});
        }

        // The table block: the last block, or the highest good one below it
        // among the last four.
        u32 c = m_dev_blocks - 1;
        for (u32 step = 0; step < kTableSearch && partmap::BadInRange(list, listed, c, c); ++step) --c;
        if (c + kTableSearch < m_dev_blocks || partmap::BadInRange(list, listed, c, c)) {
            char line[80];
            std::snprintf(line, sizeof line, "There is no block for the bad block table on SKT %d. \n",
                          int(SocketNumChange(s + 1)));
            Log(line);
            m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), 0, 1);
            continue;
        }
        map[m_dev_blocks - 1] = c;
    }
}

void BBMgr_R7100_MPF_BBT::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                      ImagePageInfo& info) {
    if (block == m_dev_blocks - 1 && page == 0) {
        dbgprintf("BBMgr_R7100_MPF_BBT: PageDataGet : 1st page\n");
        mode = DATA_MODE_SAME;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = m_signature_p;
    } else if (block == m_dev_blocks - 1 && page == 1) {
        dbgprintf("BBMgr_R7100_MPF_BBT: PageDataGet : 2nd page\n");
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = m_table_p[s];
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    partmap::DropUnmappedSockets(m_map_p, m_dev_blocks, block, mode, data);
}
