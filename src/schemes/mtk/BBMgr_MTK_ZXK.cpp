// Scheme "ZXK NAND Training" (unique id 148): a reserved block area of
// "Bad Block Table Size" + 2 blocks at the device end, whose blocks replace,
// per DUT and from the area's start up, the bad blocks of the data area
// below it. The last two good blocks of each DUT are its table blocks; both
// carry the same pages:
//   page 0      the image's page with the next free replacement block at
//               bytes 12-13 (low byte first);
//   page 3      the bit-mask table at byte 0: bit b % 8 of byte b / 8 is 0
//               for a replaced data block b, 1 otherwise;
//   page 4 + k  slice k (half a page each) of the bad block table: the
//               replaced data blocks in list order, 2 bytes each, low first,
//               the rest 0xFF;
// every other page is the image's. On pages over 512 words, each of the
// first eight 256-byte chunks of a table page gets a 22-bit code in the spare
// area: bit k of "odd" / "even" is the parity of the one bits whose bit
// address (8 x byte + bit) has bit k set / clear, stored at spare
// 16 (c / 2) + 8 + 4 (c % 2) as odd, then even, each low byte first.
// On a 16-bit bus the fields and codes go into the page with the bytes of
// each word exchanged.
//
// Kept true: every replaced data block is in the bad block table and in the
// bit-mask table (a DUT whose table or table blocks cannot hold them is
// failed); no buffer is written past its end, whatever the settings.

#include "BadBlockMgr.h"
#include "LM_Phapi.h"
#include "codec/hamming.h"
#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

namespace {

const char* const kFile = "BBMgr_MTK_ZXK";

enum : u16 {
    LINE_BBT_SIZE = 203,
    LINE_BITMASK_SIZE = 204,
    LINE_BBT_RANGE = 205,
    LINE_BITMASK_RANGE = 206,
    LINE_IMAGE_BLOCKS = 244,
    LINE_UBA_SIZE = 247,
    LINE_RBA_SIZE = 250,
    LINE_RBA_AT_END = 258,
    LINE_UBA_IN_RBA = 261,
    LINE_IMAGE_TOO_SMALL = 264,
    LINE_BITMASK_TOO_SMALL = 267,
    LINE_BITMASK_PAGE = 270,
    LINE_BBT_PAGES = 273,
    LINE_PAGE_RANGE = 758,
    LINE_TRANSLATE_RANGE = 920,
    LINE_EFFECTIVE_BLOCK = 953,
};

// Offsets and lengths of the table pages are 16-bit.
constexpr u32 kMaxTableBytes = 0xFFFF;

class BBMgr_MTK_ZXK : public BadBlockMgr {
public:
    BBMgr_MTK_ZXK(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) { dbgprintf("BBMgr_MTK_ZXK::ctor\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_ZXK>(params); }
    ~BBMgr_MTK_ZXK() override {
        dbgprintf("BBMgr_MTK_ZXK: dtor\n");
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) m_bbt_buf_p[d] = m_bitmask_buf_p[d] = m_page_buf_p[d] = nullptr;
    }

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return m_dev_blocks; }
    u32 NumWordsProgPerPageGet(u32 blk, u32) override {
        return m_page_size + ((m_prog_spare_area || blk >= m_data_blks) ? m_spare_size : 0);
    }
    u32 NumWordsReadPerPageGet(u32, u32) override { return m_page_size + (m_prog_spare_area == 1 ? m_spare_size : 0); }
    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        return CalculateReplacementBlks();
    }
    void NewImageDataNotify() override {}

    // Table blocks, replacements and both tables of every DUT from its list;
    // true when a DUT failure was answered with "stop".
    virtual bool CalculateReplacementBlks();

    void UpdateECCLargeBlk(uchar* main, uchar* spare);
    void UpdateECC(uchar*, uchar*) {}
    static u32 SwapEndian(u32 v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }
    static u16 SwapWord(u16 v) { return u16((v >> 8) | (v << 8)); }
    static void SwapEndianBuff(uchar* buf, u32 len) {
        for (u32 i = 0; i + 1 < len; i += 2) std::swap(buf[i], buf[i + 1]);
    }

private:
    bool Listed(u32 d, u32 block) const {
        for (u32 k = 0; k < m_bad_blk_listed[d]; ++k)
            if (m_bad_blk_list_p[d][k].block == block) return true;
        return false;
    }
    // Pages of the bad block table: ceil(size / half a page).
    u32 BbtPages() const {
        const u32 h = m_page_size * m_dev_word_size / 2;
        return h ? (m_usBBTSize + h - 1) / h : (m_usBBTSize ? 0xFFFFFFFFu : 0);
    }

    u32 m_rba_start = 0;
    u32 m_rba_size = 0;
    u32 m_uba_start = 0;
    u32 m_usBitMaskSize = 0;
    u32 m_usBBTSize = 0;
    u32 m_page_buf_bytes = 0;
    u32 m_next_repl_blk[BB_NUM_DUTS] = {};
    u32 m_data_blks = 0;
    uchar* m_bbt_buf_p[BB_NUM_DUTS] = {};
    uchar* m_bitmask_buf_p[BB_NUM_DUTS] = {};
    uchar* m_page_buf_p[BB_NUM_DUTS] = {};
    u32 m_table_blk[BB_NUM_DUTS][2] = {};
    std::vector<uchar> m_store[BB_NUM_DUTS][3];  // the twelve buffers
};

void BBMgr_MTK_ZXK::Initialize() {
    u32 v = 0;
    SFValueGetPrivate("Bad Block Table Size", &v, LINE_BBT_SIZE, kFile);
    m_usBBTSize = v;
    SFValueGetPrivate("Bit Mask Table Size", &v, LINE_BITMASK_SIZE, kFile);
    m_usBitMaskSize = v;
    dbgprintf("m_usBBTSize = %d\n", int(m_usBBTSize));
    dbgprintf("m_usBitMaskSize = %d\n", int(m_usBitMaskSize));
    if (m_usBBTSize > kMaxTableBytes) Raise(ERR_ALG_SETUP, LINE_BBT_RANGE, kFile, "Bad Block Table Size exceeds 65535");
    if (m_usBitMaskSize > kMaxTableBytes)
        Raise(ERR_ALG_SETUP, LINE_BITMASK_RANGE, kFile, "Bit Mask Table Size exceeds 65535");

    const u32 n = m_dev_blocks;
    m_rba_size = m_usBBTSize + 2;
    m_rba_start = n - m_rba_size;
    m_uba_start = 0;
    m_blk_bad_max = m_usBBTSize;
    BadBlockMgr::Initialize();

    m_page_buf_bytes = m_dev_word_size * (m_page_size + m_spare_size);
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        m_store[d][0].assign(m_usBBTSize, 0xFF);
        m_store[d][1].assign(m_usBitMaskSize, 0xFF);
        m_store[d][2].assign(m_page_buf_bytes, 0xFF);
        m_bbt_buf_p[d] = m_store[d][0].data();
        m_bitmask_buf_p[d] = m_store[d][1].data();
        m_page_buf_p[d] = m_store[d][2].data();
    }

    // In 64 bits: a reserved area larger than the device wraps its start.
    const u64 rbaEnd = u64(m_rba_start) + m_rba_size;
    if (m_img_blocks > n) Raise(ERR_ALG_SETUP, LINE_IMAGE_BLOCKS, kFile, "Image blks exceed device blks");
    if (m_uba_start >= n) Raise(ERR_ALG_SETUP, LINE_UBA_SIZE, kFile, "UBA area exceeds device size.");
    if (rbaEnd > n) Raise(ERR_ALG_SETUP, LINE_RBA_SIZE, kFile, "RBA area exceeds device size.");
    if (rbaEnd != n) Raise(ERR_ALG_SETUP, LINE_RBA_AT_END, kFile, "RBA area is not at the end of the device");
    if (m_rba_start <= m_uba_start && m_uba_start <= rbaEnd)
        Raise(ERR_ALG_SETUP, LINE_UBA_IN_RBA, kFile, "UBA start block is in RBA area.");

    const u32 below = m_uba_start < m_rba_start ? m_rba_size + m_uba_start : m_uba_start;
    if (m_img_blocks < below) Raise(ERR_ALG_SETUP, LINE_IMAGE_TOO_SMALL, kFile, "Image blks fewer than RBA blks");
    m_data_blks = m_img_blocks - below;
    // The tables must hold every data block and fit their pages.
    if (m_usBitMaskSize < (m_rba_start + 7) / 8)
        Raise(ERR_ALG_SETUP, LINE_BITMASK_TOO_SMALL, kFile, "Bit Mask Table Size too small for the data blocks");
    if (m_usBitMaskSize > m_mainarea_sz_bytes)
        Raise(ERR_ALG_SETUP, LINE_BITMASK_PAGE, kFile, "Bit Mask Table Size exceeds page size");
    if (u64(BbtPages()) + 4 > m_pages_per_block)
        Raise(ERR_ALG_SETUP, LINE_BBT_PAGES, kFile, "Bad Block Table exceeds the table block");

    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        m_next_repl_blk[d] = m_rba_start;
        m_table_blk[d][0] = n - 1;
        m_table_blk[d][1] = n - 2;
    }

    for (u32 b = m_rba_start; b + 2 < n; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, n - 2, true);
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, n - 1, true);
    m_flashapi_p->BlockEnableCommit();
}

bool BBMgr_MTK_ZXK::CalculateReplacementBlks() {
    bool result = false;
    char line[96];
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        const u32 n = m_bad_blk_listed[d];
        if (n > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "Reserved block array too small, need:%u blocks on DUT%u \n", n, d + 1);
            if (!SocketFail(d, line)) result = true;
            continue;
        }
        std::memset(m_bitmask_buf_p[d], 0xFF, m_usBitMaskSize);

        u32 b = m_dev_blocks - 1;
        while (Listed(d, b)) --b;
        m_table_blk[d][0] = b;
        --b;
        while (Listed(d, b)) --b;
        m_table_blk[d][1] = b;

        BB_LIST_ENTRY* list = m_bad_blk_list_p[d];
        u32& next = m_next_repl_blk[d];
        next = m_rba_start;
        u32 replaced = 0;
        for (u32 k = 0; k < n; ++k) {
            const u32 block = list[k].block;
            if (block >= m_rba_start) {
                list[k].value = block;
                continue;
            }
            while (Listed(d, next)) ++next;
            list[k].value = next;
            m_bitmask_buf_p[d][block / 8] &= uchar(~(1u << (block % 8)));
            ++next;
            ++replaced;
        }

        // The replacements must stay below the table blocks, and the table
        // must hold an entry for each of them.
        if (next - 1 < m_table_blk[d][1] && 2 * replaced <= m_usBBTSize) {
            if (m_usBBTSize) std::memset(m_bbt_buf_p[d], 0xFF, m_usBBTSize);
            uchar* p = m_bbt_buf_p[d];
            for (u32 k = 0; k < n; ++k) {
                if (list[k].block >= m_rba_start) continue;
                *p++ = uchar(list[k].block);
                *p++ = uchar(list[k].block >> 8);
            }
        } else {
            std::snprintf(line, sizeof line, "Bad block Table overflow : %u bad blocks on DUT%u \n", n, d + 1);
            if (!SocketFail(d, line)) result = true;
        }
    }
    return result;
}

void BBMgr_MTK_ZXK::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= NumBlocksProgGet()) Raise(ERR_RANGE, LINE_TRANSLATE_RANGE, kFile, nullptr);
    if (logical >= m_data_blks) {
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            if (logical == m_dev_blocks - 1)
                phys[d] = m_table_blk[d][0];
            else if (logical == m_dev_blocks - 2)
                phys[d] = m_table_blk[d][1];
            else
                phys[d] = logical;  // reserved area: never programmed
        }
        return;
    }
    u32 b = logical + m_uba_start;
    if (m_uba_start <= m_rba_start && m_rba_start <= b) b += m_rba_size;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) phys[d] = b;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (b >= m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_EFFECTIVE_BLOCK, kFile, "effective block number exceeds device size");
        for (u32 k = 0; k < m_bad_blk_listed[d]; ++k) {
            if (m_bad_blk_list_p[d][k].block == b) {
                phys[d] = m_bad_blk_list_p[d][k].value;
                break;
            }
        }
    }
}

void BBMgr_MTK_ZXK::PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                ImagePageInfo& info) {
    if (blk >= NumBlocksProgGet() || page >= m_pages_per_block) Raise(ERR_RANGE, LINE_PAGE_RANGE, kFile, nullptr);
    if (blk < m_data_blks) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    if (blk + 2 < m_dev_blocks) {
        // The reserved area gets no data.
        mode = DATA_MODE_SAME;
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) data[d] = nullptr;
        return;
    }
    BadBlockMgr::PageDataGet(blk, page, mode, data, info);
    const u32 bbtPages = BbtPages();
    if (page != 0 && page != 3 && !(page >= 4 && page - 4 < bbtPages)) return;
    if (page == 3) dbgprintf("Make BitMaskTable : blk = %d, page = %d\n", int(blk), int(page));
    if (page >= 4) dbgprintf("Make BadBlkTable : blk = %d, page = %d\n", int(blk), int(page));

    const uchar* image = data[0];
    const u32 h = m_page_size * m_dev_word_size / 2;
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        uchar* buf = m_page_buf_p[d];
        std::memcpy(buf, image, m_page_buf_bytes);
        if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_buf_bytes);
        if (page == 0) {
            buf[12] = uchar(m_next_repl_blk[d]);
            buf[13] = uchar(m_next_repl_blk[d] >> 8);
        } else if (page == 3) {
            std::memcpy(buf, m_bitmask_buf_p[d], m_usBitMaskSize);
        } else {
            const u32 off = (page - 4) * h;
            std::memcpy(buf, m_bbt_buf_p[d] + off, std::min(h, m_usBBTSize - off));
        }
        if (m_page_size > 512) UpdateECCLargeBlk(buf, buf + m_page_size * m_dev_word_size);
        if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_buf_bytes);
        data[d] = buf;
    }
}

void BBMgr_MTK_ZXK::UpdateECCLargeBlk(uchar* main, uchar* spare) {
    // The first 2048 main bytes; a smaller page covers what it holds and
    // where its spare area has room for the code.
    const u32 chunks = std::min<u32>(8, m_mainarea_sz_bytes / 256);
    for (u32 c = 0; c < chunks; ++c) {
        const u32 s = 16 * (c / 2) + 8 + 4 * (c % 2);
        if (s + 4 > m_spare_sz_bytes) break;
        const codec::LineColumnParity p = codec::LineColumnParityOf(std::span<const u8>(main + 256 * c, 256));
        const u32 odd = p.set & 0x7FF;
        const u32 even = p.clear & 0x7FF;
        spare[s] = uchar(odd);
        spare[s + 1] = uchar(odd >> 8);
        spare[s + 2] = uchar(even);
        spare[s + 3] = uchar(even >> 8);
    }
}

}  // namespace

BB_SCHEME_REGISTRATION("ZXK NAND Training", kFile, 148, BBMgr_MTK_ZXK::Construct);
