// Scheme "Generic Multiple Partition" (unique id 116).

#include "schemes/base/BBMgr_GenericMPF.h"

#include "LM_Phapi.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <string>

namespace {

const char* const kFile = "BBMgr_GenericMPF";

enum : u16 {
    LINE_FEATURE = 140,
    LINE_END_PAST_DEVICE = 146,
    LINE_START_INVALID = 175,
    LINE_LENGTH_INVALID = 179,
    LINE_LAYOUT = 183,
    LINE_MAP_ALLOC = 200,
    LINE_MARK_ARRAY = 226,
    LINE_MARK_WIDTH = 232,
    LINE_TRANSLATE = 260,
    LINE_ASSERT_END = 290,
    LINE_ASSERT_START = 291,
};

// Marks at spare positions 0 and 5 (9 entries; the two after the end code
// are never read).
constexpr u32 kMarkEntries = 9;

}  // namespace

BB_SCHEME_REGISTRATION("Generic Multiple Partition", "BBMgr_GenericMPF", 116, BBMgr_GenericMPF::Construct);

BBMgr_GenericMPF::BBMgr_GenericMPF(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_part_bad_count{},
      m_block_map_p{},
      m_special_bbmark_p(nullptr) {
    for (u32 n = 0; n < GMP_MAX_PARTITIONS; ++n) m_part_start[n] = m_part_end[n] = -1;
}

BadBlockMgr* BBMgr_GenericMPF::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GenericMPF>(params); }

BBMgr_GenericMPF::~BBMgr_GenericMPF() {
    dbgprintf("BBMgr_GenericMPF: dtor\n");
    partmap::MapsFree(m_flashapi_p, m_block_map_p);
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

void BBMgr_GenericMPF::Initialize() {
    BadBlockMgr::Initialize();
    GmpPartitionsRead();
    GmpProgramSelectionSet();
    if (!partmap::MapsAllocate(m_flashapi_p, m_block_map_p, m_dev_blocks))
        Raise(ERR_ALG_SETUP, LINE_MAP_ALLOC, kFile, "No enough memory for block map");
    if (!m_special_bbmark_p) GmpSpecialBBMarkBuild();
}

bool BBMgr_GenericMPF::IsPartitionUsed(u32 n) const { return n < GMP_MAX_PARTITIONS && m_part_start[n] != -1; }

void BBMgr_GenericMPF::GmpPartitionsRead() {
    for (u32 n = 0; n < GMP_MAX_PARTITIONS; ++n) {
        u32 start = 0, end = 0, length = 0;
        partmap::FeaturesRead(*this, "QMP Partition", n + 1, start, end, length, LINE_FEATURE, kFile);
        m_part_start[n] = s32(start);
        m_part_end[n] = s32(end);
        m_part_length[n] = length;
        m_part_size[n] = end - start + 1;
        if (end != 0xFFFFFFFFu && end >= m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_END_PAST_DEVICE, kFile, "Partition End Address exceeds device size.");
    }
}

void BBMgr_GenericMPF::GmpProgramSelectionSet() {
    for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    u32 prevStart = 0, prevEnd = 0;
    bool havePrev = false;
    for (u32 n = 0; n < GMP_MAX_PARTITIONS; ++n) {
        if (!IsPartitionUsed(n)) continue;
        const u32 start = u32(m_part_start[n]);
        const u32 end = u32(m_part_end[n]);
        if (m_part_start[n] < 0 || start > m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_START_INVALID, kFile, "Partition Start Address is invalid value.");
        // In 64 bits: a Length that wraps the sum is past the device too.
        if (u64(start) + m_part_length[n] > m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_LENGTH_INVALID, kFile, "Partition Length is invalid value.");
        // The mapping needs disjoint ascending ranges that hold their data. A
        // partition in use with End -1 passes here (its data lie inside the
        // device, as checked): the mapping stops at its End assertion before
        // any block is placed. It counts as reaching the device end.
        const u32 rangeEnd = end == 0xFFFFFFFFu ? m_dev_blocks - 1 : end;
        const std::string err =
            partmap::LayoutError(partmap::PartitionName("QMP Partition", n + 1), start, rangeEnd, m_part_length[n], 0,
                                 m_dev_blocks, havePrev ? &prevStart : nullptr, havePrev ? &prevEnd : nullptr);
        if (!err.empty()) Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, err.c_str());
        for (u32 b = start; b < start + m_part_length[n]; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
        prevStart = start;
        prevEnd = rangeEnd;
        havePrev = true;
    }
}

void BBMgr_GenericMPF::GmpSpecialBBMarkBuild() {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(ERR_ALG_SETUP, LINE_MARK_WIDTH, kFile, "device data width specified niether 16 nor 8!?");
    u16* array = SpecialBBMarkAlloc(kMarkEntries, LINE_MARK_ARRAY, kFile);
    const u16 code = m_dev_word_size == 1 ? BBMARK_CODE_LOW_AND : BBMARK_CODE_WORD_AND;
    array[0] = code;
    array[5] = code;
    array[6] = BBMARK_CODE_END;
    array[7] = array[8] = BBMARK_CODE_NONE;
    m_special_bbmark_p = array;
}

void BBMgr_GenericMPF::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE, kFile, nullptr);
    partmap::Translate(m_block_map_p, logical, phys);
}

u32 BBMgr_GenericMPF::NumBlocksProgGet() { return m_dev_blocks; }

void BBMgr_GenericMPF::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                   ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
}

bool BBMgr_GenericMPF::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return MapBlocks();
}

bool BBMgr_GenericMPF::MapBlocks() {
    bool refused = false;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        for (u32 n = 0; n < GMP_MAX_PARTITIONS; ++n) m_part_bad_count[s][n] = 0;
        u32* map = m_block_map_p[s];
        if (!map) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = partmap::PM_NO_BLOCK;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = list ? m_bad_blk_listed[s] : 0;
        for (u32 n = 0; n < GMP_MAX_PARTITIONS; ++n) {
            if (!IsPartitionUsed(n)) continue;
            if (u32(m_part_end[n]) >= m_dev_blocks)
                ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_END, kFile, "assert failed: endPart<m_dev_blocks");
            if (m_part_start[n] < 0) ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_START, kFile, "assert failed: logBlock>=0");
            const u32 start = u32(m_part_start[n]);
            const u32 end = u32(m_part_end[n]);
            m_part_bad_count[s][n] = partmap::BadInRange(list, listed, start, end);
            const u32 mapped = partmap::MapPartition(map, list, listed, {start, end, 0, false});
            if (mapped < m_part_length[n] &&
                !SocketFail(s, partmap::ShortOfBlocksLine(n, SocketNumChange(s + 1)).c_str()))
                refused = true;
        }
    }
    return refused;
}

int BBMgr_GenericMPF::HasSpecialBBmark() { return m_page_size <= 512 && m_special_bbmark_p ? 1 : 0; }

u16* BBMgr_GenericMPF::GetSpecialBBmark() { return m_special_bbmark_p; }
