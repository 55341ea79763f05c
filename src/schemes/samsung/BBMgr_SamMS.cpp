// Scheme "Samsung Windows CE style" (unique id 16).
//
// The image's first page is a header for the Windows CE flash driver: it goes
// into page 0 of the bad block information block (BBFI), and the rest of the
// image moves up by one page (device page p of block b holds image page
// p + 1, the last page of block b holds image page 0 of block b + 1).
//
// Per DUT the BBFI block is the highest good block from the device end down,
// reached as logical block m_dev_blocks - m_blk_bad_max - 1; the blocks below
// it replace bad blocks, counted down. BBFI pages 1 and up hold the table, one
// little-endian 16-bit slot per entry: slot 0 the bad count, slot 1 + b the
// replacement of device block b (0xFFFF: the block is good). The slots fill
// the main area of each table page; a page whose main area is full gets the
// header page's spare area with make_ecc_512 of its first 512 main bytes in
// spare bytes 8 to 10.
//
// Invariants: a table page holds m_mainarea_sz_bytes / 2 slots, so the table
// follows the page on either bus width (on a 16-bit bus that is m_page_size
// slots); the spare ECC is computed once the whole table, slot 0 included, is
// written.

#include "BadBlockMgr.h"
#include "codec/bytes.h"
#include "EccGen.h"
#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_SamMS";

enum : u16 {
    LINE_ALLOC = 112,
    LINE_GEOMETRY = 118,
    LINE_TABLE_FIT = 124,
    LINE_HEADER_READ = 131,
    LINE_PAGE_RANGE = 268,
    LINE_BAD_PBFFI = 277,
    LINE_NEXT_PAGE = 296,
};

// Offsets of the header page's spare area that carry the table page's ECC.
constexpr u32 ECC_SPARE_OFFSET = 8;
constexpr u32 ECC_BYTES = 3;

}  // namespace

class BBMgr_SamMS : public BadBlockMgr {
public:
    explicit BBMgr_SamMS(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {}
    ~BBMgr_SamMS() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SamMS>(params); }

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // Address of block b's entry (slot b + 1) in a DUT's table.
    uchar* GetPointerToBlockInBBFI(uchar* table, u32 b) const { return SlotAddress(table, b + 1); }

private:
    uchar* SlotAddress(uchar* table, u32 slot) const {
        const u32 perPage = m_mainarea_sz_bytes / 2;
        return table + std::size_t(slot / perPage) * m_page_sz_bytes + std::size_t(slot % perPage) * 2;
    }
    u32 BbfiLogical() const { return m_dev_blocks - m_blk_bad_max - 1; }
    bool Listed(u32 dut, u32 block) const;
    uchar* Alloc(u32 bytes);
    // Header spare with the ECC of the page's main area, for every table page
    // whose main area the slots fill completely.
    void TableSpareWrite(uchar* table);
    // Ends a DUT that ran out of replacement blocks; false when the host stops.
    bool TooManyBad(u32 dut);

    u32 m_bbfi_blk[BB_NUM_DUTS] = {};
    u32 m_bad_count[BB_NUM_DUTS] = {};
    u32 m_next_repl[BB_NUM_DUTS] = {};
    uchar* m_table_p[BB_NUM_DUTS] = {};
    uchar* m_header_page_p = nullptr;
    uchar* m_page_buf_p = nullptr;
    uchar* m_spare_template_p = nullptr;
    u32 m_table_size = 0;
    u32 m_spare_bytes = 0;
};

BB_SCHEME_REGISTRATION("Samsung Windows CE style", kFile, 16, BBMgr_SamMS::Construct);

BBMgr_SamMS::~BBMgr_SamMS() {
    dbgprintf("BBMgr_SamMS: dtor\n");
    if (!m_flashapi_p) return;
    uchar** const buffers[] = {&m_header_page_p, &m_page_buf_p, &m_spare_template_p,
                               &m_table_p[0],    &m_table_p[1], &m_table_p[2],
                               &m_table_p[3]};
    for (uchar** b : buffers) {
        if (*b) m_flashapi_p->MemFree(*b);
        *b = nullptr;
    }
}

uchar* BBMgr_SamMS::Alloc(u32 bytes) {
    uchar* p = static_cast<uchar*>(m_flashapi_p->MemAlloc(bytes));
    if (!p) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for BBFI buffers");
    return p;
}

void BBMgr_SamMS::Initialize() {
    // The BBFI block sits below the replacement pool and above at least one
    // data block; its pages must hold the header and one slot per block.
    if (m_pages_per_block < 2 || u64(m_blk_bad_max) + 2 > m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_GEOMETRY, kFile, "Bad block maximum leaves no room for the BBFI block");
    const u64 slots = u64(m_mainarea_sz_bytes / 2) * (m_pages_per_block - 1);
    if (m_mainarea_sz_bytes < 512 || m_spare_sz_bytes < ECC_SPARE_OFFSET + ECC_BYTES || m_dev_blocks >= 0xFFFF ||
        slots < u64(m_dev_blocks) + 1)
        Raise(ERR_ALG_SETUP, LINE_TABLE_FIT, kFile, "BBFI table does not fit the device's pages");

    if (!m_header_page_p) m_header_page_p = Alloc(m_page_sz_bytes);
    if (!m_page_buf_p) m_page_buf_p = Alloc(m_page_sz_bytes);
    m_spare_bytes = m_spare_size * m_dev_word_size;
    if (!m_spare_template_p) m_spare_template_p = Alloc(m_spare_bytes);

    ImagePageInfo dest{};
    dest.beg_data_p = m_header_page_p;
    dest.end_data_p = m_header_page_p + m_page_sz_bytes - 1;
    if (m_flashapi_p->ImageBufGet(0, dest, m_page_sz_bytes) < m_page_sz_bytes)
        Raise(ERR_ALG_SETUP, LINE_HEADER_READ, kFile, "Unable to read the header page from the image");
    std::memcpy(m_spare_template_p, m_header_page_p + m_page_size * m_dev_word_size, m_spare_bytes);

    m_table_size = m_page_sz_bytes * (m_pages_per_block - 1);
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (!m_table_p[d]) {
            m_table_p[d] = Alloc(m_table_size);
            std::memset(m_table_p[d], 0xFF, m_table_size);
        }
        m_bbfi_blk[d] = m_dev_blocks - 1;
    }
    BadBlockMgr::Initialize();
}

u32 BBMgr_SamMS::NumBlocksProgGet() { return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max); }

bool BBMgr_SamMS::Listed(u32 dut, u32 block) const {
    for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k)
        if (m_bad_blk_list_p[dut][k].block == block) return true;
    return false;
}

bool BBMgr_SamMS::TooManyBad(u32 dut) {
    char line[80];
    std::snprintf(line, sizeof line, "Number of bad blocks exceeds maximum on dut%u", SocketNumChange(dut + 1));
    return SocketFail(dut, line);
}

void BBMgr_SamMS::TableSpareWrite(uchar* table) {
    const u32 perPage = m_mainarea_sz_bytes / 2;
    const u32 fullPages = (m_dev_blocks + 1) / perPage;
    for (u32 p = 0; p < fullPages; ++p) {
        uchar* page = table + std::size_t(p) * m_page_sz_bytes;
        uchar* spare = page + m_mainarea_sz_bytes;
        std::memcpy(spare, m_spare_template_p, m_spare_bytes);
        make_ecc_512(page);
        std::memcpy(spare + ECC_SPARE_OFFSET, ecc_gen, ECC_BYTES);
    }
}

bool BBMgr_SamMS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool result = false;
    const u32 lowest = m_dev_blocks - m_blk_bad_max - 2;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        m_bbfi_blk[d] = 0;
        m_bad_count[d] = 0;
        m_next_repl[d] = 0;
        uchar* table = m_table_p[d];
        std::memset(table, 0xFF, m_table_size);

        u32 bbfi = m_dev_blocks - 1;
        u32& count = m_bad_count[d];
        while (Listed(d, bbfi) && bbfi > lowest) {
            ++count;
            --bbfi;
        }
        m_bbfi_blk[d] = bbfi;
        if (count >= m_blk_bad_max) {
            if (!TooManyBad(d)) result = true;
            continue;
        }

        u16 next = u16(bbfi - 1);
        for (u32 b = 0; b < m_dev_blocks; ++b) {
            uchar* entry = GetPointerToBlockInBBFI(table, b);
            if (!Listed(d, b)) {
                codec::PutLe16(entry, 0xFFFF);
                continue;
            }
            ++count;
            while (Listed(d, next) && count <= m_blk_bad_max) {
                --next;
                ++count;
            }
            codec::PutLe16(entry, next);
            --next;
        }
        m_next_repl[d] = next;
        if (count >= m_blk_bad_max && !TooManyBad(d)) result = true;
        codec::PutLe16(SlotAddress(table, 0), count);
        TableSpareWrite(table);
    }
    return result;
}

void BBMgr_SamMS::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) return;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (logical == BbfiLogical()) {
            phys[d] = m_bbfi_blk[d];
            continue;
        }
        const u32 e = codec::GetLe16(GetPointerToBlockInBBFI(m_table_p[d], logical));
        phys[d] = e == 0xFFFF ? logical : e;
    }
}

void BBMgr_SamMS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                              ImagePageInfo& info) {
    if (block == BbfiLogical()) {
        if (page != 0 && u64(page - 1) * m_page_sz_bytes >= m_table_size)
            Raise(ERR_ALG_SETUP, LINE_BAD_PBFFI, kFile, "Bad pBFFI");
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < BB_NUM_DUTS; ++d)
            data[d] = page == 0 ? m_header_page_p : m_table_p[d] + std::size_t(page - 1) * m_page_sz_bytes;
        return;
    }
    if (page >= m_pages_per_block) Raise(ERR_RANGE, LINE_PAGE_RANGE, kFile, nullptr);
    if (page + 1 < m_pages_per_block) {
        BadBlockMgr::PageDataGet(block, page + 1, mode, data, info);
        return;
    }
    // The last page carries image page 0 of the next block.
    if (block != info.first_block + info.num_blocks - 1) {
        BadBlockMgr::PageDataGet(block + 1, 0, mode, data, info);
        return;
    }
    if (u64(block) + 1 >= m_img_blocks) {
        // Past the image there is nothing to carry.
        std::memset(m_page_buf_p, 0xFF, m_page_sz_bytes);
    } else {
        const u64 offset = (u64(block) + 1) * m_pages_per_block * m_page_sz_bytes;
        ImagePageInfo dest{};
        dest.beg_data_p = m_page_buf_p;
        dest.end_data_p = m_page_buf_p + m_page_sz_bytes - 1;
        // Nothing copied: the host's image ends before the next block, whose
        // page 0 is then blank. A short copy would leave part of an earlier
        // page in the buffer.
        const u32 got = offset > 0xFFFFFFFFu ? 0 : m_flashapi_p->ImageBufGet(u32(offset), dest, m_page_sz_bytes);
        if (got == 0)
            std::memset(m_page_buf_p, 0xFF, m_page_sz_bytes);
        else if (got < m_page_sz_bytes)
            Raise(ERR_RANGE, LINE_NEXT_PAGE, kFile, nullptr);
    }
    mode = DATA_MODE_SAME;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) data[d] = m_page_buf_p;
}
