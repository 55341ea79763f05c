// Scheme "Skip ECC BL" (unique id 261): the clone family, with page 0 of
// logical block 0 rewritten for each socket so that a boot loader finds
// where that socket's logical blocks 1 to 32 landed:
//
//   main 0..7      the image's bytes
//   main 8..39     byte 8 + i = low 8 bits of the physical block of logical
//                  block i + 1 (0xFF: in no partition)
//   main 40..      the image's bytes
//   spare 4j..4j+2 SmartMedia ECC of main bytes 256j..256j + 255, stored
//                  LP07..LP00, LP15..LP08, CP5..CP0 1 1 (inverted)
//   spare, rest    0xFF (the image's own spare bytes of this page are dropped)
//
// The table keeps only the low byte of a block number: that is all the boot
// loader reads, so on devices of more than 256 blocks a block b and b + 256
// are the same entry to it.

#include "schemes/partition/MPFCloneFamily.h"

#include "codec/hamming.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"

#include <array>
#include <cstring>

namespace {

constexpr MPFCloneStyle kStyle{
    .file = "..\\BBMgr_Skip_ECC_BL.cpp",
    .prefix = "QMP Partition",
    .shortfall_on_dut = false,
    .line_feature = {371, 372, 373},
    .line_end_past_device = 378,
    .line_width = 504,
    .line_assert_end = 760,
    .line_assert_start = 761,
    .gaps = MPFCloneStyle::GAPS_STANDARD,
    .marks = MPFCloneStyle::MARKS_SPARE_BYTES,
};

enum : u16 {
    LINE_BOOT_PAGE_GEOMETRY = 520,
    LINE_BOOT_PAGE_MEMORY = 530,
};

constexpr u32 kTableEntries = 33;     // logical blocks 1 to 33
constexpr u32 kTableBytes = 34;
constexpr u32 kTableInPage = 32;      // logical blocks 1 to 32 go into the page
constexpr u32 kTableOffset = 8;
constexpr u32 kBootPageSlack = 100;   // the boot page buffer's bytes beyond one raw page
constexpr u32 kEccChunk = 256;
constexpr u32 kEccStride = 4;         // spare bytes per chunk: the code and one 0xFF

// The SmartMedia code of one 256-byte chunk as a 24-bit number: bits 0-7 =
// LP00..LP07, bits 8-15 = LP08..LP15, bits 16-17 = 1, bits 18-23 = CP0..CP5;
// every parity inverted.
constexpr std::array<codec::ParityBit, 24> kSmartMediaLayout = {
    codec::LP(0),  codec::LP(1),  codec::LP(2),  codec::LP(3),  codec::LP(4),  codec::LP(5),
    codec::LP(6),  codec::LP(7),  codec::LP(8),  codec::LP(9),  codec::LP(10), codec::LP(11),
    codec::LP(12), codec::LP(13), codec::LP(14), codec::LP(15), codec::kZeroBit, codec::kZeroBit,
    codec::CP(0),  codec::CP(1),  codec::CP(2),  codec::CP(3),  codec::CP(4),  codec::CP(5),
};

// The three ECC bytes of a chunk in their stored order (LP07..00, LP15..08, column).
void SmartMediaEcc21(const uchar* chunk, uchar* out) {
    const codec::LineColumnParity p = codec::LineColumnParityOf({chunk, kEccChunk});
    const u32 code = ~codec::PackParity(p, kSmartMediaLayout);
    out[0] = uchar(code);
    out[1] = uchar(code >> 8);
    out[2] = uchar(code >> 16);
}

class BBMgr_Skip_ECC_BL : public BBMgr_MPFClone {
public:
    explicit BBMgr_Skip_ECC_BL(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_MPFClone(kStyle, BB_SCHEME_CTOR_ARGS), m_block_table_p{}, m_boot_page_p{} {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_ECC_BL>(params); }

    ~BBMgr_Skip_ECC_BL() override {
        dbgprintf("BBMgr_Skip_ECC_BL: dtor\n");
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            HostMemRelease(m_block_table_p[s]);
            HostMemRelease(m_boot_page_p[s]);
        }
    }

    // The clone family's set-up, then each socket's block table and boot page
    // buffer, taken once and kept.
    void Initialize() override {
        BBMgr_MPFClone::Initialize();
        // The page is laid out in bytes of an 8-bit bus, the table inside the
        // first chunk and one code per whole chunk in the spare area.
        const u32 chunks = m_mainarea_sz_bytes / kEccChunk;
        if (m_dev_word_size != 1 || chunks == 0 || m_mainarea_sz_bytes % kEccChunk != 0 ||
            chunks * kEccStride > m_spare_sz_bytes)
            Raise(ERR_ALG_SETUP, LINE_BOOT_PAGE_GEOMETRY, kStyle.file,
                  "Boot page layout not supported for this device");
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            if (!HostMemTake(m_block_table_p[s], kTableBytes, 0xFF) ||
                !HostMemTake(m_boot_page_p[s], m_page_sz_bytes + kBootPageSlack, 0xFF))
                Raise(ERR_ALG_SETUP, LINE_BOOT_PAGE_MEMORY, kStyle.file, "No enough memory for boot block table");
        }
    }

    // The clone family's notification, whose mapping fills each socket's
    // table.
    bool BadBlocksReadNotify() override {
        for (uchar* table : m_block_table_p)
            if (table) std::memset(table, 0xFF, kTableBytes);
        return BBMgr_MPFClone::BadBlocksReadNotify();
    }

    // The image page; for logical block 0 page 0 each socket's own boot page.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        const uchar* image = data[0];
        partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
        if (block != 0 || page != 0) return;
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            uchar* buf = m_boot_page_p[s];
            if (!data[s] || !buf || !m_block_table_p[s]) continue;
            std::memset(buf, 0xFF, m_page_sz_bytes);
            std::memcpy(buf, image, m_mainarea_sz_bytes);
            std::memcpy(buf + kTableOffset, m_block_table_p[s], kTableInPage);
            uchar* spare = buf + m_mainarea_sz_bytes;
            for (u32 j = 0; j < m_mainarea_sz_bytes / kEccChunk; ++j)
                SmartMediaEcc21(buf + j * kEccChunk, spare + j * kEccStride);
            data[s] = buf;
        }
    }

protected:
    // The table holds the block the partition rule gives logical blocks 1 to
    // 33, also where it lies past the partition's End: a reserve block past
    // End is never programmed, so the map leaves it out when another
    // partition holds that block, but the boot loader's table names it all
    // the same.
    void PartRuleNote(u32 s, u32 logical, u32 block) override {
        if (m_block_table_p[s] && logical >= 1 && logical <= kTableEntries)
            m_block_table_p[s][logical - 1] = uchar(block);
    }

private:
    uchar* m_block_table_p[BB_NUM_DUTS];  // 34 bytes per socket
    uchar* m_boot_page_p[BB_NUM_DUTS];    // one raw page + 100 bytes per socket
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip ECC BL", kStyle.file, 261, BBMgr_Skip_ECC_BL::Construct);
