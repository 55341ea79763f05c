// The table-page skip layout of the Vornadel Mode4 and Mode5 platforms: the
// image starts one block after "device blocks offset", bad blocks are skipped
// per socket, and (with no offset) an extra last logical block carries a bad
// block table page for each socket, written to every page of the socket's
// first good block.
//
// Table page of a socket (multi-byte values little-endian):
//   0-12   the platform's signature text
//   13     0x00
//   14-15  0xFF 0xFF
//   16..   the number of listed bad blocks + 1, in the platform's count width
//          (1 or 2 bytes), then 0x00 up to the first entry
//   entries  the low 16 bits of each listed bad block, in list order
//   rest   0xFF up to the end of the spare area
// The two platforms differ only in the signature, the count width and where
// the entries start; each describes its table in a ModeTableLayout.
#pragma once

#include "schemes/base/BBMgr_Skip.h"

#include <algorithm>
#include <cstring>

struct ModeTableLayout {
    const char* signature;  // 13 characters
    u32 count_bytes;        // width of the count field at byte 16
    u32 entries_at;         // byte of the first entry
    const char* file;       // source file name of the scheme
    u16 line_page_range;    // line of the PageDataGet range error
    u16 line_setup;         // line of the set-up errors
};

class BBMgr_ModeTable : public BBMgr_Skip {
public:
    static constexpr u32 SIGNATURE_BYTES = 13;
    static constexpr u32 COUNT_AT = 16;

    BBMgr_ModeTable(const ModeTableLayout& layout, BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_table_page_p{}, m_dev_blocks_offset(0), m_layout(layout) {}
    ~BBMgr_ModeTable() override {
        for (uchar*& page : m_table_page_p) {
            if (page) m_flashapi_p->MemFree(page);
            page = nullptr;
        }
    }

    using BBMgr_Skip::BlockNumTranslate;

    // The table pages are taken once; the offset is read at every run.
    void Initialize() override {
        BadBlockMgr::Initialize();
        // The table must hold every entry a socket can list.
        if (u64(m_layout.entries_at) + 2 * (u64(m_blk_bad_max) + 1) > m_raw_page_bytes)
            Raise(ERR_ALG_SETUP, m_layout.line_setup, m_layout.file, "Bad block table does not fit in a page");
        for (uchar*& page : m_table_page_p) {
            if (page) continue;
            page = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_raw_page_bytes));
            if (!page) Raise(ERR_ALG_SETUP, m_layout.line_setup, m_layout.file, "No enough memory for table page");
            std::memset(page, 0xFF, m_raw_page_bytes);
        }
        const u32 offset = SFValueGetOr("device blocks offset", 0);
        // An offset that leaves no block for the image would wrap the counts.
        if (offset != 0 && u64(offset) + m_blk_bad_max >= m_dev_blocks)
            Raise(ERR_ALG_SETUP, m_layout.line_setup, m_layout.file, "Invalid setting for \"device blocks offset\"");
        m_dev_blocks_offset = offset;
    }

    // L = min(m_img_blocks, m_dev_blocks - offset - m_blk_bad_max).
    u32 NumBlocksReadGet() override {
        const u64 reserve = u64(m_dev_blocks_offset) + m_blk_bad_max;
        const u32 usable = m_dev_blocks > reserve ? u32(m_dev_blocks - reserve) : 0;
        return std::min(m_img_blocks, usable);
    }
    // With no offset one block more: the table block, the last logical block.
    u32 NumBlocksProgGet() override { return NumBlocksReadGet() + (m_dev_blocks_offset == 0 ? 1 : 0); }

    // The table block to the first good block; image block k to the skip
    // translation of k + offset + 1.
    void BlockNumTranslate(u32 logical, u32* phys) override {
        if (IsTableBlock(logical))
            BBMgr_Skip::BlockNumTranslate(0, phys, 0);
        else
            BBMgr_Skip::BlockNumTranslate(logical + m_dev_blocks_offset + 1, phys, 0);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet() || page >= m_pages_per_block)
            Raise(ERR_RANGE, m_layout.line_page_range, m_layout.file, nullptr);
        if (IsTableBlock(block)) {
            mode = DATA_MODE_PER_DUT;
            for (u32 i = 0; i < BB_NUM_DUTS; ++i) data[i] = m_table_page_p[i];
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }

    // The tables of all four DUTs, active or not, once the base checks pass.
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) TablePageBuild(i);
        return false;
    }

protected:
    bool IsTableBlock(u32 logical) { return m_dev_blocks_offset == 0 && logical == NumBlocksProgGet() - 1; }

    void TablePageBuild(u32 dut) {
        uchar* page = m_table_page_p[dut];
        if (!page) return;
        std::memset(page, 0xFF, m_raw_page_bytes);
        std::memcpy(page, m_layout.signature, SIGNATURE_BYTES);
        page[SIGNATURE_BYTES] = 0x00;
        std::memset(page + COUNT_AT, 0x00, m_layout.entries_at - COUNT_AT);
        const u32 count = m_bad_blk_listed[dut] + 1;
        for (u32 k = 0; k < m_layout.count_bytes; ++k) page[COUNT_AT + k] = uchar(count >> (8 * k));
        const u32 fit = (m_raw_page_bytes - m_layout.entries_at) / 2;
        const u32 entries = std::min(m_bad_blk_listed[dut], fit);
        for (u32 k = 0; k < entries; ++k) {
            const u32 b = m_bad_blk_list_p[dut][k].block;
            page[m_layout.entries_at + 2 * k] = uchar(b);
            page[m_layout.entries_at + 2 * k + 1] = uchar(b >> 8);
        }
    }

    uchar* m_table_page_p[BB_NUM_DUTS];  // per DUT, m_raw_page_bytes in host memory
    u32 m_dev_blocks_offset;

private:
    const ModeTableLayout& m_layout;
};
