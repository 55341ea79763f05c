// Scheme "MPF IECC" (unique id 257), and the work it shares with "MPF -
// Davinci" (BBMgr_MPF_IECC).

#include "schemes/partition/BBMgr_MPF_IECC.h"

#include "LM_Phapi.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <cstdio>

namespace {

// Lines the host shows for the raises, in the file of either scheme.
enum : u16 {
    LINE_FEATURE_START = 311,
    LINE_FEATURE_END = 312,
    LINE_FEATURE_LENGTH = 313,
    LINE_END_PAST_DEVICE = 321,
    LINE_START_PAST_END = 324,
    LINE_LENGTH_PAST_SIZE = 327,
    LINE_OVERLAP = 331,
    LINE_NO_MEMORY = 364,
    LINE_MARK_SETTING = 400,
    LINE_WIDTH = 407,
    LINE_TRANSLATE = 450,
    LINE_ASSERT = 588,
};

const char* const kDebugFeature = "Debug Messages in Eventlog";
constexpr u32 kMarkEntries = 64;
constexpr u32 kTablePages = 4;  // table pages in page 0 of the last four blocks

// On-die ECC states: one bit per socket.
constexpr int kEccAllOff = 0;
constexpr int kEccAllOn = 0x0F;

const BBMgr_MPF_IECC::Style kIeccStyle{
    "..\\BBMgr_MPF_IECC.cpp",
    "BBMgr_MPF_IECC was built on %s %s  Int. ECC Block# :%d dbg:%d",
    "Internal ECC Starting Block #",
    0,
    false,
};

}  // namespace

BB_SCHEME_REGISTRATION("MPF IECC", kIeccStyle.file, 257, BBMgr_MPF_IECC::Construct);

BBMgr_MPF_IECC::BBMgr_MPF_IECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPF_IECC(kIeccStyle, BB_SCHEME_CTOR_ARGS) {}

BBMgr_MPF_IECC::BBMgr_MPF_IECC(const Style& style, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_style(style),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_last_used_partition(0),
      m_boundary(0),
      m_debug_level(1),
      m_part_bad_count{},
      m_block_map_p{},
      m_special_bbmark_p(nullptr) {
    for (u32& start : m_part_start) start = NO_BLOCK;
}

BadBlockMgr* BBMgr_MPF_IECC::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_IECC>(params); }

BBMgr_MPF_IECC::~BBMgr_MPF_IECC() {
    dbgprintf("BBMgr_MPF_IECC: dtor\n");
    partmap::MapsFree(m_flashapi_p, m_block_map_p);
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

bool BBMgr_MPF_IECC::IsPartitionUsed(u32 n) const { return n < IECC_MAX_PARTITIONS && m_part_start[n] != NO_BLOCK; }

bool BBMgr_MPF_IECC::ListedBad(u32 s, u32 block) const {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    return list && partmap::BadInRange(list, m_bad_blk_listed[s], block, block) != 0;
}

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_MPF_IECC::Initialize() {
    m_debug_level = SFValueGetOr(kDebugFeature, 1);
    m_boundary = SFValueGetOr(m_style.boundary_feature, 0);
    char line[128];
    std::snprintf(line, sizeof line, m_style.built_on, __DATE__, __TIME__, int(m_boundary), int(m_debug_level));
    m_flashapi_p->EvtLogPost(line);

    BadBlockMgr::Initialize();
    // Until the new layout has passed its checks, no partition is in use.
    for (u32& start : m_part_start) start = NO_BLOCK;
    m_last_used_partition = 0;

    Layout layout;
    PartitionsRead(layout);
    for (u32 n = 0; n < IECC_MAX_PARTITIONS; ++n) {
        m_part_start[n] = layout.start[n];
        m_part_end[n] = layout.end[n];
        m_part_length[n] = layout.length[n];
        m_part_size[n] = layout.end[n] - layout.start[n] + 1;
        if (layout.start[n] != NO_BLOCK) m_last_used_partition = s32(n + 1);
    }
    ProgramSelectionSet();
    if (!partmap::MapsAllocate(m_flashapi_p, m_block_map_p, m_dev_blocks))
        Raise(ERR_ALG_SETUP, LINE_NO_MEMORY, m_style.file, "Malloc is not successful.");
    if (!m_special_bbmark_p) SpecialBBMarkBuild();
}

void BBMgr_MPF_IECC::PartitionsRead(Layout& layout) {
    for (u32 n = 0; n < IECC_MAX_PARTITIONS; ++n) {
        char name[48];
        std::snprintf(name, sizeof name, "QMP Partition %u Start", n + 1);
        SFValueGetPrivate(name, &layout.start[n], LINE_FEATURE_START, m_style.file);
        std::snprintf(name, sizeof name, "QMP Partition %u End", n + 1);
        SFValueGetPrivate(name, &layout.end[n], LINE_FEATURE_END, m_style.file);
        std::snprintf(name, sizeof name, "QMP Partition %u Length", n + 1);
        SFValueGetPrivate(name, &layout.length[n], LINE_FEATURE_LENGTH, m_style.file);

        const u32 start = layout.start[n];
        const u32 end = layout.end[n];
        // A partition in use needs an End inside the device: an End of -1
        // with a Start is past it.
        if (end == NO_BLOCK && start == NO_BLOCK) continue;
        if (end >= m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_END_PAST_DEVICE, m_style.file, "Partition End Address exceeds device size.");
        if (end < start)
            Raise(ERR_ALG_SETUP, LINE_START_PAST_END, m_style.file, "Partition Start address exceeds end address.");
        if (end - start + 1 < layout.length[n])
            Raise(ERR_ALG_SETUP, LINE_LENGTH_PAST_SIZE, m_style.file, "Partition length exceeds partition size.");
        // The previous partition must end below this Start; one not in use
        // (End -1) never does, so the partitions in use come without holes.
        if (n > 0 && layout.end[n - 1] >= start)
            Raise(ERR_ALG_SETUP, LINE_OVERLAP, m_style.file, "Partition overlap.");
    }
}

void BBMgr_MPF_IECC::ProgramSelectionSet() {
    for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    for (u32 n = 0; n < u32(m_last_used_partition); ++n)
        for (u32 j = 0; j < m_part_length[n]; ++j)
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_part_start[n] + j, true);
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_MPF_IECC::SpecialBBMarkBuild() {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(ERR_ALG_SETUP, LINE_WIDTH, m_style.file, "device data width specified nither 16 nor 8!?");
    // 64 entries whatever the spare area; on 8-bit 512-byte pages the mark
    // sits at position 5 alone.
    const SpecialMarkLayout layout{kMarkEntries, std::min<u32>(kMarkEntries, m_spare_size + 1), false};
    const std::vector<u16> codes = SpecialBBMarkCodes(layout, LINE_MARK_SETTING, m_style.file);
    m_special_bbmark_p = SpecialBBMarkKeep(codes, LINE_NO_MEMORY, m_style.file);
}

// ---------------------------------------------------------------------------
// Translation, paging and the scan's questions

void BBMgr_MPF_IECC::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical > m_dev_blocks - 1)
        Raise(ERR_ALG_STATE, LINE_TRANSLATE, m_style.file, "Wrong Block # Passed In");
    partmap::Translate(m_block_map_p, logical, phys);
}

u32 BBMgr_MPF_IECC::NumBlocksProgGet() { return m_dev_blocks; }

void BBMgr_MPF_IECC::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
}

int BBMgr_MPF_IECC::HasSpecialBBmark() { return 1; }

u16* BBMgr_MPF_IECC::GetSpecialBBmark() { return m_special_bbmark_p; }

int BBMgr_MPF_IECC::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || u32(i) >= kTablePages || m_dev_blocks < kTablePages) return 0;
    block = int(m_dev_blocks - kTablePages + u32(i));
    page = 0;
    return 1;
}

int BBMgr_MPF_IECC::QueryExpOnChipECCState(int block) { return u32(block) < m_boundary ? kEccAllOff : kEccAllOn; }

// ---------------------------------------------------------------------------
// Mapping and its report

bool BBMgr_MPF_IECC::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    MapBlocks();
    const u16 active = ActiveDUTMaskGet();
    for (u32 s = BB_NUM_DUTS; s-- > 0;) {
        if (!(active & (1u << s))) continue;
        for (u32 n = 0; n < u32(m_last_used_partition); ++n) PrintPartitionTable(s, n);
    }
    for (u32 s = BB_NUM_DUTS; s-- > 0;) PrintMappedBlocks(s);
    return false;
}

void BBMgr_MPF_IECC::MapBlocks() {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        for (u32& count : m_part_bad_count[s]) count = 0;
        u32* map = m_block_map_p[s];
        if (!map) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = b;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = list ? m_bad_blk_listed[s] : 0;
        const u32 socket = SocketNumChange(s + 1);
        for (u32 n = 0; n < u32(m_last_used_partition); ++n) {
            if (!IsPartitionUsed(n)) continue;
            const u32 start = m_part_start[n];
            const u32 end = m_part_end[n];
            const u32 bad = partmap::BadInRange(list, listed, start, end);
            m_part_bad_count[s][n] = bad;
            const bool inPlace = n < m_style.in_place_partitions;
            // The host's answer is not used: the other sockets are mapped all the same.
            if (inPlace && bad >= m_part_size[n]) {
                char msg[64];
                std::snprintf(msg, sizeof msg, "Not enough good blocks in partition %u on DUT%u \n", n, socket);
                SocketFail(s, msg);
            } else if (!inPlace && bad > m_part_size[n] - m_part_length[n]) {
                SocketFail(s, partmap::ShortOfBlocksLine(n, socket).c_str());
            }
            if (end >= m_dev_blocks)
                ExcErrorMsg(ERR_ASSERT, LINE_ASSERT, m_style.file, "assert failed: endPart<m_dev_blocks");
            if (s32(start) < 0) ExcErrorMsg(ERR_ASSERT, LINE_ASSERT, m_style.file, "assert failed: logBlock>=0");

            if (inPlace) {
                // Each logical block stays on its own block, bad or not.
                if (m_debug_level <= 1) continue;
                for (u32 k = 0; k < listed; ++k) {
                    const u32 b = list[k].block;
                    if (b < start || b > end) continue;
                    char msg[96];
                    std::snprintf(msg, sizeof msg,
                                  "BB found & ignored for Skt: %u P: %u i:%u LogB:%5u Map2:%5u EndP:%5u", socket, n,
                                  k, b, map[b], end);
                    m_flashapi_p->EvtLogPost(msg);
                }
                continue;
            }
            // The k-th good block from Start; the logical blocks that find
            // none inside the range stay unmapped.
            std::fill(map + start, map + end + 1, NO_BLOCK);
            partmap::MapPartition(map, list, listed, {start, end, 0, false});
        }
    }
}

void BBMgr_MPF_IECC::PrintPartitionTable(u32 s, u32 n) {
    if (n == 0) m_flashapi_p->EvtLogPost("Skt P StartB EndB Size BB");
    if (!IsPartitionUsed(n) || s >= BB_NUM_DUTS) return;
    char line[64];
    std::snprintf(line, sizeof line, "%3X %1X %4d %4d %4d %4d", unsigned(4 - s), unsigned(n), int(m_part_start[n]),
                  int(m_part_end[n]), int(m_part_length[n]), int(m_part_bad_count[s][n]));
    m_flashapi_p->EvtLogPost(line);
}

void BBMgr_MPF_IECC::PrintMappedBlocks(u32 s) {
    if (s >= BB_NUM_DUTS || !m_block_map_p[s] || !m_bad_blk_list_p[s]) return;
    for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) {
        const u32 b = m_bad_blk_list_p[s][k].block;
        if (b >= m_dev_blocks) continue;
        const u32 to = m_block_map_p[s][b];
        char line[64];
        if (m_style.mapped_to_itself_not_used && to == b)
            std::snprintf(line, sizeof line, "SKT:%u, Blocks mapped %u --> Not used", unsigned(4 - s), b);
        else
            std::snprintf(line, sizeof line, "SKT:%u, Blocks mapped %u --> %d", unsigned(4 - s), b, int(to));
        m_flashapi_p->EvtLogPost(line);
    }
}
