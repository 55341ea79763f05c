// The socket maps and the section parity of the i.MX51 controller schemes.

#include "schemes/skip/BBMgr_Skip_iMX51Common.h"

#include "schemes/shared/SkipBootBlocks.h"

#include <span>

namespace {

enum : u16 { LINE_MAP_RANGE = 131 };

// 16-bit little-endian words from bit 15 down, every bit inverted, both ways;
// the parity completed with 1-bits.
const codec::BchFormat kControllerFormat{
    .message = {.order = codec::BitOrder::MsbFirst, .word16 = true, .invert = true},
    .parity = {.order = codec::BitOrder::MsbFirst, .word16 = true, .invert = true},
    .parity_highest_first = true,
    .fill_ones = true,
};

}  // namespace

BBMgr_Skip_iMX51Common::BBMgr_Skip_iMX51Common(const char* file, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS),
      m_file(file),
      m_page_main_bytes(m_dev_word_size * m_page_size),
      m_page_spare_bytes(m_dev_word_size * m_spare_size),
      m_page_raw_bytes(m_page_main_bytes + m_page_spare_bytes),
      m_block_raw_bytes(m_pages_per_block * m_page_raw_bytes),
      m_block_map_p{} {}

BBMgr_Skip_iMX51Common::~BBMgr_Skip_iMX51Common() {
    for (u32*& map : m_block_map_p) {
        if (map) m_flashapi_p->MemFree(map);
        map = nullptr;
    }
}

void BBMgr_Skip_iMX51Common::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks || !m_block_map_p[0]) Raise(ERR_RANGE, LINE_MAP_RANGE, m_file, nullptr);
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = m_block_map_p[s][logical];
}

void BBMgr_Skip_iMX51Common::SectionParity(const codec::BchCode& code, u32 dataBytes, const uchar* data,
                                           uchar* parity) {
    code.Encode(std::span<const uchar>(data, dataBytes),
                std::span<uchar>(parity, code.ParityBytes(kControllerFormat)), kControllerFormat);
}

void BBMgr_Skip_iMX51Common::MapsTake(u16 line) {
    for (u32*& map : m_block_map_p) {
        if (map) continue;
        map = static_cast<u32*>(m_flashapi_p->MemAlloc(m_dev_blocks * 4));
        if (!map) Raise(ERR_ALG_SETUP, line, m_file, "No enough memory for the block maps");
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = NO_BLOCK;
    }
}

void BBMgr_Skip_iMX51Common::TailRoomCheck(u32 tail, u16 line) {
    if (u64(m_blk_bad_max) + tail >= m_dev_blocks)
        Raise(ERR_ALG_SETUP, line, m_file, "Bad block maximum leaves no room for the table blocks");
}

void BBMgr_Skip_iMX51Common::MapsBuild(u32 tail) {
    if (!m_block_map_p[0]) return;  // Initialize has not run to its end
    for (u32* map : m_block_map_p)
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = NO_BLOCK;
    // The lists hold at most m_blk_bad_max blocks after the base checks, so
    // the last of these logical blocks still finds a physical block.
    const u32 data = m_dev_blocks - m_blk_bad_max;
    u32 phys[BB_NUM_DUTS];
    for (u32 l = 0; l < data; ++l) {
        BBMgr_Skip::BlockNumTranslate(l, phys, 0);
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_block_map_p[s][l] = phys[s];
    }
    for (u32 k = 1; k <= tail; ++k) {
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            const u32 b = skipboot::GoodBlockFromEnd(m_bad_blk_list_p[s], m_bad_blk_listed[s], m_dev_blocks, k);
            m_block_map_p[s][m_dev_blocks - k] = b < m_dev_blocks ? b : NO_BLOCK;
        }
    }
}
