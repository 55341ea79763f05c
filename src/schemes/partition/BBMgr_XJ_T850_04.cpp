// Scheme "Halverin T850 0.4" (unique id 182): an image that begins with D
// header blocks ("QMP Data Offset", in bytes of raw blocks with their spare
// areas) which are never programmed, followed by the data of "QMP Max
// Partitions" partitions numbered from 0 ("QMP Partition 0 Start", "... End",
// "... Length", by device block).
//
// Logical block L carries image block L, header blocks included, so the data
// of partition j are the image blocks Start + D to Start + D + Length - 1 and
// land on the device from Start up: device block p holds image block p + D.
// Partition 0 keeps its bad blocks in place (logical block L stays on device
// block L - D, and a socket on which that block is bad gets none of its
// pages); every further partition skips each socket's bad blocks within its
// range. Block 7 must be good on every socket that has such a partition.
//
// Invariants: the partitions in use lie inside the device, disjoint (in any
// order), each holding Length + D blocks (Initialize refuses anything else,
// and until a layout has passed no partition is in use); only the blocks of a
// partition's data keep the host's program selection; a map entry is a block
// of its partition's range on that socket, or NO_BLOCK, and a socket without
// a block gets no page data; the partition tables live on the heap, the maps
// and the mark array in host memory, from the first Initialize to the
// destructor.

#include "schemes/base/BBMgr_Qualcomm.h"

#include "LM_Phapi.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kFile = "BBMgr_XJ_T850_04";

enum : u16 {
    LINE_FEATURE = 140,
    LINE_NO_PARTITIONS = 143,
    LINE_TOO_MANY_PARTITIONS = 145,
    LINE_DATA_OFFSET = 150,
    LINE_END_PAST_DEVICE = 160,
    LINE_LAYOUT = 163,
    LINE_NO_MEMORY = 200,
    LINE_MARK_SETTING = 230,
    LINE_WIDTH = 245,
    LINE_TRANSLATE = 270,
    LINE_ASSERT_END = 300,
    LINE_ASSERT_START = 301,
};

const char* const kMaxPartitions = "QMP Max Partitions";
const char* const kDataOffset = "QMP Data Offset";
const char* const kMarkPosition = "BB Mark position";

constexpr u32 NO_BLOCK = 0xFFFFFFFFu;
constexpr u32 kMarkEntries = 64;
constexpr u32 kRequiredGoodBlock = 7;

class BBMgr_XJ_T850_04 : public BBMgr_Qualcomm {
public:
    explicit BBMgr_XJ_T850_04(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
          m_num_partitions(0),
          m_data_offset_blocks(0),
          m_block_map_p{},
          m_special_bbmark_p(nullptr) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_XJ_T850_04>(params); }

    ~BBMgr_XJ_T850_04() override {
        dbgprintf("BBMgr_XJ_T850_04: dtor\n");
        partmap::MapsFree(m_flashapi_p, m_block_map_p);
        if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
        m_special_bbmark_p = nullptr;
    }

    // Every StdNand::Initialize: the partition count, the data offset and the
    // partitions (re-read and checked), the program selection, the maps
    // (taken once) and, at the first call, the mark array.
    void Initialize() override;

    void BlockNumTranslate(u32 logical, u32* phys) override {
        if (logical >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE, kFile, nullptr);
        partmap::Translate(m_block_map_p, logical, phys);
    }
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }

    // The image page; a socket without a block for the logical block gets nothing.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
    }

    // The base checks; when they pass, the maps are rebuilt. The base's result.
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        MapBlocks();
        return false;
    }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_special_bbmark_p; }

    void MapBlocks();
    bool IsPartitionUsed(u32 n) const { return n < m_num_partitions && m_part_start[n] != NO_BLOCK; }

private:
    void ProgramSelectionSet();
    void SpecialBBMarkBuild();

    u32 m_num_partitions;
    u32 m_data_offset_blocks;  // D
    std::vector<u32> m_part_start;  // NO_BLOCK: not in use
    std::vector<u32> m_part_end;
    std::vector<u32> m_part_length;
    std::vector<u32> m_part_size;
    std::vector<u32> m_part_bad_count[BB_NUM_DUTS];
    u32* m_block_map_p[BB_NUM_DUTS];
    u16* m_special_bbmark_p;
};

void BBMgr_XJ_T850_04::Initialize() {
    BadBlockMgr::Initialize();
    // Until the new layout has passed its checks, no partition is in use.
    m_num_partitions = 0;

    u32 count = 0;
    SFValueGetPrivate(kMaxPartitions, &count, LINE_FEATURE, kFile);
    if (count == 0) Raise(ERR_ALG_SETUP, LINE_NO_PARTITIONS, kFile, "Image Error: Number of Partitions set to 0.");
    // Each partition takes three features and tables of its own; more
    // partitions than blocks cannot be laid out.
    if (count > m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_TOO_MANY_PARTITIONS, kFile, "Image Error: Number of Partitions exceeds device size.");
    u32 offset = 0;
    SFValueGetPrivate(kDataOffset, &offset, LINE_FEATURE, kFile);
    const u64 rawBlockBytes = u64(m_pages_per_block) * (m_page_size + m_spare_size) * m_dev_word_size;
    if (rawBlockBytes == 0 || offset % rawBlockBytes != 0)
        Raise(ERR_ALG_SETUP, LINE_DATA_OFFSET, kFile, "This algorithm only supports data beginning at a block offset.");
    const u32 d = u32(offset / rawBlockBytes);

    std::vector<u32> start(count), end(count), length(count);
    for (u32 i = 0; i < count; ++i) {
        partmap::FeaturesRead(*this, "QMP Partition", i, start[i], end[i], length[i], LINE_FEATURE, kFile);
        // An End equal to the device's block count is refused too, not only
        // one above it: partition 0 is mapped in place up to its End, with no
        // End assertion, which would fill an entry past the map.
        if (end[i] != NO_BLOCK && end[i] >= m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_END_PAST_DEVICE, kFile, "Partition End Address exceeds device size.");
    }
    // The mapping needs disjoint ranges that hold the data after the header;
    // their order does not matter (each partition fills only its own
    // entries), but a range shared by two partitions would place two
    // logical blocks on one device block.
    u32 prev = NO_BLOCK;
    for (u32 i = 0; i < count; ++i) {
        if (start[i] == NO_BLOCK) continue;
        const std::string name = partmap::PartitionName("QMP Partition", i);
        std::string err = partmap::LayoutError(name, start[i], end[i], length[i], d, m_dev_blocks, nullptr, nullptr);
        // Nearest first, so that the previous partition is named as such.
        for (u32 k = i; k-- > 0 && err.empty();) {
            if (start[k] == NO_BLOCK || start[i] > end[i] || start[k] > end[k]) continue;
            if (start[i] <= end[k] && start[k] <= end[i])
                err = name + (k == prev ? " overlaps the previous partition."
                                        : " overlaps " + partmap::PartitionName("QMP Partition", k) + ".");
        }
        if (!err.empty()) Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, err.c_str());
        prev = i;
    }

    m_data_offset_blocks = d;
    m_part_start = std::move(start);
    m_part_end = std::move(end);
    m_part_length = std::move(length);
    m_part_size.assign(count, 0);
    for (u32 i = 0; i < count; ++i) m_part_size[i] = m_part_end[i] - m_part_start[i] + 1;
    for (auto& bad : m_part_bad_count) bad.assign(count, 0);
    m_num_partitions = count;

    ProgramSelectionSet();
    if (!partmap::MapsAllocate(m_flashapi_p, m_block_map_p, m_dev_blocks))
        Raise(ERR_ALG_SETUP, LINE_NO_MEMORY, kFile, "No enough memory for block map");
    if (!m_special_bbmark_p) SpecialBBMarkBuild();
}

void BBMgr_XJ_T850_04::ProgramSelectionSet() {
    // Only the data of partitions in use are programmed: the header blocks,
    // the reserves and the blocks outside every partition are not.
    const u32 d = m_data_offset_blocks;
    std::vector<bool> data(m_dev_blocks, false);
    for (u32 i = 0; i < m_num_partitions; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const u64 first = u64(m_part_start[i]) + d;
        const u64 last = std::min<u64>(first + m_part_length[i], m_dev_blocks);
        for (u64 b = first; b < last; ++b) data[b] = true;
    }
    for (u32 b = 0; b < m_dev_blocks; ++b)
        if (b < d || !data[b]) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_XJ_T850_04::SpecialBBMarkBuild() {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(ERR_ALG_SETUP, LINE_WIDTH, kFile, "device data width specified niether 16 nor 8!?");
    // The default mark position and, when given, a second one, both counted
    // in bus positions of the spare area. The array is built completely
    // before it is kept: a refused position leaves no array behind.
    const u32 checked = std::min(kMarkEntries, m_spare_size + 1);
    const u32 code = m_dev_word_size == 1 ? BBMARK_CODE_LOW_AND : BBMARK_CODE_WORD_AND;
    const u32 p0 = (m_page_size == 512 && m_dev_word_size == 1) ? 5 : 0;
    std::vector<u16> mark(kMarkEntries, BBMARK_CODE_NONE);
    mark.back() = BBMARK_CODE_END;
    SpecialBBMarkSet(mark.data(), checked, p0, code, nullptr, LINE_MARK_SETTING, kFile);
    u32 p = 0;
    if (m_flashapi_p->SFValueGet(kMarkPosition, &p))
        SpecialBBMarkSet(mark.data(), checked, p, code, kMarkPosition, LINE_MARK_SETTING, kFile);
    u16* array = SpecialBBMarkAlloc(kMarkEntries, LINE_NO_MEMORY, kFile);
    std::copy(mark.begin(), mark.end(), array);
    m_special_bbmark_p = array;
}

void BBMgr_XJ_T850_04::MapBlocks() {
    const u32 d = m_data_offset_blocks;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        std::fill(m_part_bad_count[s].begin(), m_part_bad_count[s].end(), 0u);
        u32* map = m_block_map_p[s];
        if (!map) continue;
        std::fill(map, map + m_dev_blocks, NO_BLOCK);
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = list ? m_bad_blk_listed[s] : 0;
        const u32 socket = SocketNumChange(s + 1);
        auto listedBad = [&](u32 b) { return partmap::BadInRange(list, listed, b, b) != 0; };

        for (u32 j = 0; j < m_num_partitions; ++j) {
            if (!IsPartitionUsed(j)) continue;
            const u32 start = m_part_start[j];
            const u32 end = m_part_end[j];
            m_part_bad_count[s][j] = partmap::BadInRange(list, listed, start, end);
            if (j == 0) {
                // In place: logical block i on device block i - D, or on no
                // block of this socket when that one is bad (or would lie
                // before the device).
                for (u32 i = start; i <= end; ++i) map[i] = i < d || listedBad(i - d) ? NO_BLOCK : i - d;
                continue;
            }
            // The host's answers are not used: the other sockets are mapped all the same.
            if (m_part_bad_count[s][j] > m_part_size[j] - m_part_length[j])
                SocketFail(s, partmap::ShortOfBlocksLine(j, socket).c_str());
            if (listedBad(kRequiredGoodBlock)) {
                char msg[48];
                std::snprintf(msg, sizeof msg, "Block#7 is bad on DUT%u \n", socket);
                SocketFail(s, msg);
            }
            if (end >= m_dev_blocks)
                ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_END, kFile, "assert failed: endPart<m_dev_blocks");
            if (s32(start) < 0) ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_START, kFile, "assert failed: logBlock>=0");
            partmap::MapPartition(map, list, listed, {start, end, d, false});
            // The first D entries carry no data and point D blocks lower;
            // none may point before the device.
            for (u32 i = start; i < std::min<u64>(u64(start) + d, u64(end) + 1); ++i)
                if (i < d) map[i] = NO_BLOCK;
        }
    }
}

}  // namespace

BB_SCHEME_REGISTRATION("Halverin T850 0.4", kFile, 182, BBMgr_XJ_T850_04::Construct);
