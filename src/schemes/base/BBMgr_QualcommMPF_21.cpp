// Scheme "Qualcomm Multiple Partition v2.1" (unique id 115).

#include "schemes/base/BBMgr_QualcommMPF_21.h"

#include "LM_Phapi.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <string>

namespace {

const char* const kFile = "BBMgr_QualcommMPF_21";

enum : u16 {
    LINE_FEATURE = 150,
    LINE_NO_PARTITIONS = 153,
    LINE_TOO_MANY_PARTITIONS = 155,
    LINE_DATA_OFFSET = 166,
    LINE_END_PAST_DEVICE = 181,
    LINE_LAYOUT = 185,
    LINE_MAP_ALLOC = 210,
    LINE_MARK_ARRAY = 240,
    LINE_MARK_WIDTH = 255,
    LINE_TRANSLATE = 280,
    LINE_ASSERT_END = 310,
    LINE_ASSERT_START = 311,
};

const char* const kMaxPartitions = "QMP Max Partitions";
const char* const kDataOffset = "QMP Data Offset";
const char* const kMarkPosition = "BB Mark position";

constexpr u32 kMarkEntries = 64;

}  // namespace

BB_SCHEME_REGISTRATION("Qualcomm Multiple Partition v2.1", "BBMgr_QualcommMPF_21", 115,
                       BBMgr_QualcommMPF_21::Construct);

BBMgr_QualcommMPF_21::BBMgr_QualcommMPF_21(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_num_partitions(0),
      m_data_offset(0),
      m_data_offset_blocks(0),
      m_block_map_p{},
      m_special_bbmark_p(nullptr) {}

BadBlockMgr* BBMgr_QualcommMPF_21::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QualcommMPF_21>(params);
}

BBMgr_QualcommMPF_21::~BBMgr_QualcommMPF_21() {
    dbgprintf("BBMgr_QualcommMPF_21: dtor\n");
    partmap::MapsFree(m_flashapi_p, m_block_map_p);
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

bool BBMgr_QualcommMPF_21::IsPartitionUsed(u32 n) const { return n < m_num_partitions && m_part_start[n] != -1; }

void BBMgr_QualcommMPF_21::Initialize() {
    BadBlockMgr::Initialize();

    u32 count = 0;
    SFValueGetPrivate(kMaxPartitions, &count, LINE_FEATURE, kFile);
    if (count == 0) Raise(ERR_ALG_SETUP, LINE_NO_PARTITIONS, kFile, "Image Error: Number of Partitions set to 0.");
    // Each partition feature set is read and kept; more partitions than
    // blocks cannot be laid out.
    if (count > m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_TOO_MANY_PARTITIONS, kFile, "Image Error: Number of Partitions exceeds device size.");
    u32 offset = 0;
    SFValueGetPrivate(kDataOffset, &offset, LINE_FEATURE, kFile);
    m_num_partitions = count;
    m_part_start.assign(count, -1);
    m_part_end.assign(count, -1);
    m_part_length.assign(count, 0);
    m_part_size.assign(count, 0);
    for (auto& bad : m_part_bad_count) bad.assign(count, 0);

    const u64 blockWords = u64(m_page_size + m_spare_size) * m_pages_per_block;
    if (blockWords == 0 || offset % blockWords != 0)
        Raise(ERR_ALG_SETUP, LINE_DATA_OFFSET, kFile, "This algorithm only supports data beginning at a block offset.");
    m_data_offset = offset;
    m_data_offset_blocks = u32(offset / blockWords);
    const u32 d = m_data_offset_blocks;
    for (u32 b = 0; b < std::min(d, m_dev_blocks); ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);

    for (u32 i = 0; i < count; ++i) {
        u32 start = 0, end = 0, length = 0;
        partmap::FeaturesRead(*this, "QMP Partition", i, start, end, length, LINE_FEATURE, kFile);
        m_part_start[i] = s32(start);
        m_part_end[i] = s32(end);
        m_part_length[i] = length;
        m_part_size[i] = end - start + 1;
        if (end != 0xFFFFFFFFu && end >= m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_END_PAST_DEVICE, kFile, "Partition End Address exceeds device size.");
    }
    // The mapping needs disjoint ascending ranges that hold the data after
    // the header.
    u32 prevStart = 0, prevEnd = 0;
    bool havePrev = false;
    for (u32 i = 0; i < count; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const u32 start = u32(m_part_start[i]);
        const u32 end = u32(m_part_end[i]);
        const std::string err =
            partmap::LayoutError(partmap::PartitionName("QMP Partition", i), start, end, m_part_length[i], d,
                                 m_dev_blocks, havePrev ? &prevStart : nullptr, havePrev ? &prevEnd : nullptr);
        if (!err.empty()) Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, err.c_str());
        prevStart = start;
        prevEnd = end;
        havePrev = true;
    }

    Qmp21ProgramSelectionSet();
    if (!partmap::MapsAllocate(m_flashapi_p, m_block_map_p, m_dev_blocks))
        Raise(ERR_ALG_SETUP, LINE_MAP_ALLOC, kFile, "No enough memory for block map");
    if (!m_special_bbmark_p) Qmp21SpecialBBMarkBuild();
}

void BBMgr_QualcommMPF_21::Qmp21ProgramSelectionSet() {
    // Only the data of partitions in use are programmed: the header, the
    // entries of each range that point into the header, the reserves and the
    // blocks outside every partition are not.
    const u32 d = m_data_offset_blocks;
    std::vector<bool> data(m_dev_blocks, false);
    for (u32 j = 0; j < m_num_partitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        const u64 first = u64(u32(m_part_start[j])) + d;
        const u64 last = std::min<u64>(first + m_part_length[j], m_dev_blocks);
        for (u64 b = first; b < last; ++b) data[b] = true;
    }
    for (u32 b = 0; b < m_dev_blocks; ++b)
        if (b < d || !data[b]) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_QualcommMPF_21::Qmp21SpecialBBMarkBuild() {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(ERR_ALG_SETUP, LINE_MARK_WIDTH, kFile, "device data width specified niether 16 nor 8!?");
    // A mark must lie in the spare area and before the end code. The array
    // is built completely before it is kept: a refused position leaves no
    // array behind, so the next Initialize reads the corrected feature.
    const u32 checked = std::min(kMarkEntries, m_spare_size + 1);
    const u32 p0 = (m_page_size == 512 && m_dev_word_size == 1) ? 5 : 0;
    const u32 p = SFValueGetOr(kMarkPosition, p0);
    std::vector<u16> mark(kMarkEntries, BBMARK_CODE_NONE);
    mark.back() = BBMARK_CODE_END;
    if (m_dev_word_size == 1) {
        SpecialBBMarkSet(mark.data(), checked, p0, BBMARK_CODE_LOW_AND, nullptr, LINE_MARK_ARRAY, kFile);
        SpecialBBMarkSet(mark.data(), checked, p, BBMARK_CODE_LOW_AND, kMarkPosition, LINE_MARK_ARRAY, kFile);
    } else {
        // The position is given in bytes; the array counts bus words.
        SpecialBBMarkSet(mark.data(), checked, p0, BBMARK_CODE_WORD_AND, nullptr, LINE_MARK_ARRAY, kFile);
        SpecialBBMarkSet(mark.data(), checked, p / 2, BBMARK_CODE_WORD_AND, kMarkPosition, LINE_MARK_ARRAY, kFile);
    }
    u16* array = SpecialBBMarkAlloc(kMarkEntries, LINE_MARK_ARRAY, kFile);
    std::copy(mark.begin(), mark.end(), array);
    m_special_bbmark_p = array;
}

void BBMgr_QualcommMPF_21::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE, kFile, nullptr);
    partmap::Translate(m_block_map_p, logical, phys);
}

u32 BBMgr_QualcommMPF_21::NumBlocksProgGet() { return m_dev_blocks; }

void BBMgr_QualcommMPF_21::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                       ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
}

bool BBMgr_QualcommMPF_21::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return MapBlocks();
}

bool BBMgr_QualcommMPF_21::MapBlocks() {
    bool refused = false;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        std::fill(m_part_bad_count[s].begin(), m_part_bad_count[s].end(), 0u);
        u32* map = m_block_map_p[s];
        if (!map) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = partmap::PM_NO_BLOCK;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = list ? m_bad_blk_listed[s] : 0;
        for (u32 j = 0; j < m_num_partitions; ++j) {
            if (!IsPartitionUsed(j)) continue;
            if (u32(m_part_end[j]) >= m_dev_blocks)
                ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_END, kFile, "assert failed: endPart<m_dev_blocks");
            if (m_part_start[j] < 0) ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_START, kFile, "assert failed: logBlock>=0");
            const u32 start = u32(m_part_start[j]);
            const u32 end = u32(m_part_end[j]);
            m_part_bad_count[s][j] = partmap::BadInRange(list, listed, start, end);
            const u32 mapped = partmap::MapPartition(map, list, listed, {start, end, m_data_offset_blocks, false});
            if (mapped < m_part_length[j] &&
                !SocketFail(s, partmap::ShortOfBlocksLine(j, SocketNumChange(s + 1)).c_str()))
                refused = true;
        }
    }
    return refused;
}

int BBMgr_QualcommMPF_21::HasSpecialBBmark() { return 1; }

u16* BBMgr_QualcommMPF_21::GetSpecialBBmark() { return m_special_bbmark_p; }
