// Scheme "Qualcomm Multiple Partition style" (unique id 26).

#include "schemes/base/BBMgr_QualcommMPF.h"
#include "schemes/base/PartitionMap.h"

#include "LM_Phapi.h"
#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* const kFile = "BBMgr_QualcommMPF";

enum : u16 {
    LINE_FEATURE = 152,
    LINE_END_PAST_DEVICE = 157,
    LINE_LAYOUT = 171,
    LINE_MAP_ALLOC = 205,
    LINE_PAGE_SIZE = 215,
    LINE_MARK_ARRAY = 240,
    LINE_MARK_WIDTH = 262,
    LINE_TRANSLATE = 300,
    LINE_ASSERT_END = 330,
    LINE_ASSERT_START = 331,
};


}  // namespace

BB_SCHEME_REGISTRATION("Qualcomm Multiple Partition style", "BBMgr_QualcommMPF", 26, BBMgr_QualcommMPF::Construct);

BBMgr_QualcommMPF::BBMgr_QualcommMPF(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS),
      m_part_start{},
      m_part_end{},
      m_part_length{},
      m_part_size{},
      m_part_bad_count{},
      m_block_map_p{},
      m_special_bbmark_p(nullptr) {
    for (u32 n = 0; n < QMP_MAX_PARTITIONS; ++n) m_part_start[n] = m_part_end[n] = -1;
}

BadBlockMgr* BBMgr_QualcommMPF::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QualcommMPF>(params);
}

BBMgr_QualcommMPF::~BBMgr_QualcommMPF() {
    dbgprintf("BBMgr_QualcommMPF: dtor\n");
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (m_block_map_p[s]) m_flashapi_p->MemFree(m_block_map_p[s]);
        m_block_map_p[s] = nullptr;
    }
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

void BBMgr_QualcommMPF::Initialize() {
    BadBlockMgr::Initialize();
    QmpPartitionsRead();
    QmpPartitionsCheck();
    QmpDeselectBlocksWithoutData();
    QmpMapsAllocate();
    QmpPageSizeCheck();
    if (!m_special_bbmark_p) QmpSpecialBBMarkBuild();
}

bool BBMgr_QualcommMPF::IsPartitionUsed(u32 n) const { return n < QMP_MAX_PARTITIONS && m_part_start[n] != -1; }

void BBMgr_QualcommMPF::QmpPartitionsRead() {
    for (u32 n = 0; n < QMP_MAX_PARTITIONS; ++n) {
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

void BBMgr_QualcommMPF::QmpPartitionsCheck() {
    // The deselection and the mapping are defined for partitions 1 to k in
    // ascending order, with disjoint ranges inside the device and data that
    // fit their range; refuse every other layout before anything is changed.
    auto refuse = [this](u32 n, const char* what) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "QMP Partition %u %s", n + 1, what);
        Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, msg);
    };
    if (!IsPartitionUsed(0)) refuse(0, "is not used; at least partition 1 must be defined.");
    bool ended = false;
    for (u32 n = 0; n < QMP_MAX_PARTITIONS; ++n) {
        if (!IsPartitionUsed(n)) {
            ended = true;
            continue;
        }
        if (ended) refuse(n, "is used after an unused partition.");
        const u32 start = u32(m_part_start[n]);
        const u32 end = u32(m_part_end[n]);
        if (start >= m_dev_blocks || end >= m_dev_blocks) refuse(n, "lies beyond the device.");
        if (end < start) refuse(n, "ends before its Start.");
        if (m_part_length[n] > m_part_size[n]) refuse(n, "Length exceeds the partition size.");
        if (n > 0 && start < u32(m_part_start[n - 1])) refuse(n, "lies before the previous partition.");
        if (n > 0 && start <= u32(m_part_end[n - 1])) refuse(n, "overlaps the previous partition.");
    }
}

void BBMgr_QualcommMPF::QmpDeselect(u32 high, u32 low) {
    for (u32 b = high + 1; b-- > low;) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
}

void BBMgr_QualcommMPF::QmpDeselectBlocksWithoutData() {
    const u32 last = m_dev_blocks - 1;
    for (u32 n = QMP_MAX_PARTITIONS; n-- > 0;) {
        if (IsPartitionUsed(n)) {
            if (n == QMP_MAX_PARTITIONS - 1 && QmpDataEnd(n) <= last) QmpDeselect(last, QmpDataEnd(n));
            if (n > 0) {
                if (u32(m_part_start[n]) > QmpDataEnd(n - 1)) QmpDeselect(u32(m_part_start[n]) - 1, QmpDataEnd(n - 1));
            } else if (m_part_start[0] > 0) {
                QmpDeselect(u32(m_part_start[0]) - 1, 0);
            }
        } else if (n > 0 && IsPartitionUsed(n - 1) && QmpDataEnd(n - 1) <= last) {
            QmpDeselect(last, QmpDataEnd(n - 1));
        }
        m_flashapi_p->BlockEnableCommit();
    }
}

void BBMgr_QualcommMPF::QmpMapsAllocate() {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (m_block_map_p[s]) continue;
        m_block_map_p[s] = static_cast<u32*>(m_flashapi_p->MemAlloc(m_dev_blocks * 4));
        if (!m_block_map_p[s]) Raise(ERR_ALG_SETUP, LINE_MAP_ALLOC, kFile, "No enough memory for block map");
        // Nothing is mapped until the first bad block scan.
        for (u32 b = 0; b < m_dev_blocks; ++b) m_block_map_p[s][b] = QMP_NO_BLOCK;
    }
}

void BBMgr_QualcommMPF::QmpPageSizeCheck() {
    const u32 mainBytes = m_page_size * m_dev_word_size;
    if (mainBytes != 512 && mainBytes != 2048 && mainBytes != 4096 && mainBytes != 8192)
        Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "Page Size is not supported");
}

void BBMgr_QualcommMPF::QmpSpecialBBMarkBuild() {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(ERR_ALG_SETUP, LINE_MARK_WIDTH, kFile, "device data width specified niether 16 nor 8!?");
    // One entry per spare byte, the last the end code. The array is built
    // completely before it is kept: a refused setting leaves no array behind,
    // so the next Initialize reads the corrected features.
    const u32 entries = m_spare_size * m_dev_word_size;
    const std::vector<u16> codes = SpecialBBMarkCodes({entries, entries, true}, LINE_MARK_ARRAY, kFile);
    m_special_bbmark_p = SpecialBBMarkKeep(codes, LINE_MARK_ARRAY, kFile);
}

void BBMgr_QualcommMPF::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE, kFile, nullptr);
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = m_block_map_p[s] ? m_block_map_p[s][logical] : QMP_NO_BLOCK;
}

u32 BBMgr_QualcommMPF::NumBlocksProgGet() { return m_dev_blocks; }

bool BBMgr_QualcommMPF::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return MapBlocks();
}

bool BBMgr_QualcommMPF::MapBlocks() {
    bool refused = false;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        u32* map = m_block_map_p[s];
        for (u32 n = 0; n < QMP_MAX_PARTITIONS; ++n) m_part_bad_count[s][n] = 0;
        if (!map) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = QMP_NO_BLOCK;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = list ? m_bad_blk_listed[s] : 0;

        for (u32 n = 0; n < QMP_MAX_PARTITIONS; ++n) {
            if (!IsPartitionUsed(n)) continue;
            if (u32(m_part_end[n]) >= m_dev_blocks)
                ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_END, kFile, "assert failed: endPart<m_dev_blocks");
            if (m_part_start[n] < 0) ExcErrorMsg(ERR_ASSERT, LINE_ASSERT_START, kFile, "assert failed: logBlock>=0");
            const u32 start = u32(m_part_start[n]);
            const u32 end = u32(m_part_end[n]);

            u32 bad = 0;
            for (u32 k = 0; k < listed; ++k)
                if (list[k].block >= start && list[k].block <= end) ++bad;
            m_part_bad_count[s][n] = bad;
            if (bad > m_part_size[n] - m_part_length[n]) {
                char msg[64];
                std::snprintf(msg, sizeof msg, "Not enough blocks in partition %u on SKT %u \n", n,
                              SocketNumChange(s + 1));
                if (!SocketFail(s, msg)) refused = true;
            }

            // The k-th good block from Start, walking the ascending list with
            // one cursor; a block past End stays unmapped, so a partition
            // short of good blocks never reaches into the next one.
            u32 cursor = 0;
            while (cursor < listed && list[cursor].block < start) ++cursor;
            u32 candidate = start;
            for (u32 k = 0; k < m_part_size[n]; ++k) {
                while (cursor < listed && list[cursor].block == candidate) {
                    ++candidate;
                    ++cursor;
                }
                if (candidate > end) break;
                map[start + k] = candidate++;
            }
        }
    }
    return refused;
}

int BBMgr_QualcommMPF::HasSpecialBBmark() { return 1; }

u16* BBMgr_QualcommMPF::GetSpecialBBmark() { return m_special_bbmark_p; }
