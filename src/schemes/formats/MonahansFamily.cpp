#include "schemes/formats/MonahansFamily.h"

#include "Monahans_BCH.h"
#include "codec/bytes.h"
#include "dbg.h"
#include "schemes/formats/MonahansEcc.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char* const kReservedBlocks = "MON: Number of Reserved blocks";
const char* const kNextBlock = "MON: Next Block of Reserved Area";
const char* const kForceFF = "MON: Force filling FF to reserved bad block tables";

}  // namespace

BBMgr_MonahansFamily::BBMgr_MonahansFamily(const MonahansRecord& record, BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_record(record),
      m_reserved_blocks(16),
      m_reserved_end(m_dev_blocks),
      m_reserved_start(m_dev_blocks - 16),
      m_reserved_downward(1),
      m_update_ecc(0),
      m_force_ff(0),
      m_replacement_p{},
      m_table_page_p{},
      m_replacement_words(0),
      m_replacement_count{},
      m_table_built{} {}

BBMgr_MonahansFamily::~BBMgr_MonahansFamily() {
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (m_replacement_p[i]) m_flashapi_p->MemFree(m_replacement_p[i]);
        if (m_table_page_p[i]) m_flashapi_p->MemFree(m_table_page_p[i]);
        m_replacement_p[i] = nullptr;
        m_table_page_p[i] = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Set-up

void BBMgr_MonahansFamily::LargePageCheck() {
    // The table and the spare positions of every code are laid out for a
    // 2048 + 64 byte page.
    if (m_spare_sz_bytes != SPARE_BYTES || m_mainarea_sz_bytes != MAIN_BYTES)
        Raise(ERR_ALG_SETUP, m_record.lines.spare, m_record.file, "Only Large page devices supportted by this BBM now");
}

void BBMgr_MonahansFamily::TableFitCheck(u16 line) {
    if (4 * u64(m_reserved_blocks) + 4 >= m_mainarea_sz_bytes)
        Raise(ERR_ALG_SETUP, line, m_record.file, "No Enough space for the BB table\n");
}

void BBMgr_MonahansFamily::Initialize() {
    const MonahansLines& l = m_record.lines;
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_Monahans::Initialize () m_dev_word_size = #%uByte\n", unsigned(m_dev_word_size));
    LargePageCheck();

    u32 n = 16;
    if (!m_flashapi_p->SFValueGet(kReservedBlocks, &n))
        Raise(ERR_ALG_SETUP, l.missing, m_record.file, "Missed Special Feature 'MON: Number of Reserved blocks'");
    if (n > m_dev_blocks)
        Raise(ERR_ALG_SETUP, l.over, m_record.file, "the value of 'MON: Number of Reserved blocks' is over range!");
    m_reserved_blocks = n;
    dbgprintf("Number of Reserved blocks=#%u\n", unsigned(n));
    TableFitCheck(l.space);

    m_update_ecc = SFValueGetOr(m_spec_func_spare_area_type, 0) != 0;
    if (m_update_ecc) dbgprintf("Need to Update ECC field\n");
    u32 force = 0;
    m_force_ff = m_flashapi_p->SFValueGet(kForceFF, &force) && force == 1;

    // Replacements are counted down from the block before this one; above
    // the device they do not exist, and below the pool (the last N blocks,
    // left out of the image) they would land on image blocks.
    u32 next = m_dev_blocks;
    if (m_flashapi_p->SFValueGet(kNextBlock, &next) && (next < m_dev_blocks - n || next > m_dev_blocks))
        Raise(ERR_ALG_SETUP, l.next_over, m_record.file,
              "the value of 'MON: Next Block of Reserved Area' is over range!");
    m_reserved_end = next;
    m_reserved_downward = 1;

    PoolSetUp();
}

void BBMgr_MonahansFamily::PoolSetUp() {
    const u32 n = m_reserved_blocks;
    for (u32 b = m_dev_blocks - n; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(1, b, false);
    m_flashapi_p->BlockEnableCommit();

    // A pool of 0 blocks still takes one word, so that the allocation is
    // never of zero bytes.
    const u32 words = n ? n : 1;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        m_replacement_count[i] = 0;
        m_table_built[i] = false;
        if (m_replacement_p[i] && m_replacement_words != words) {
            m_flashapi_p->MemFree(m_replacement_p[i]);
            m_replacement_p[i] = nullptr;
        }
    }
    m_replacement_words = words;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (!m_replacement_p[i]) {
            m_replacement_p[i] = static_cast<u32*>(m_flashapi_p->MemAlloc(4 * words));
            if (!m_replacement_p[i])
                Raise(ERR_ALG_SETUP, m_record.lines.mem_repl, m_record.file, "No Enough memory allocated\n");
        }
        if (!m_table_page_p[i]) {
            m_table_page_p[i] = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
            if (!m_table_page_p[i])
                Raise(ERR_ALG_SETUP, m_record.lines.mem_page, m_record.file, "No Enough memory allocated\n");
        }
    }
}

// ---------------------------------------------------------------------------
// Replacements and table pages

bool BBMgr_MonahansFamily::ReplacementsBuild(u32 dut) {
    const u32 listed = m_bad_blk_listed[dut];
    // The good blocks in counting order; the replacement of the bad block of
    // rank r is the r-th of them.
    std::vector<u32> good;
    good.reserve(listed);
    if (m_reserved_downward) {
        // Block 0 carries the table and is never handed out.
        for (u32 b = m_reserved_end; b > 1 && good.size() < listed;) {
            --b;
            if (!Listed(dut, b)) good.push_back(b);
        }
        if (good.size() < listed) return false;
    } else {
        // Past the device end the count goes on; translation refuses such a
        // replacement.
        for (u64 b = m_reserved_start; good.size() < listed; ++b)
            if (!Listed(dut, b)) good.push_back(u32(b));
    }
    for (u32 j = 0; j < listed; ++j) {
        const u32 bad = m_bad_blk_list_p[dut][j].block;
        const u32 rank = u32(ListedInRange(dut, 0, bad));
        m_replacement_p[dut][j] = good[rank - 1];
    }
    return true;
}

void BBMgr_MonahansFamily::Put16(uchar* p, u32 value) const {
    if (m_dev_word_size == 1)
        codec::PutLe16(p, value);
    else
        codec::PutBe16(p, value);
}

void BBMgr_MonahansFamily::WordSizeUnsupported() { dbgprintf("Not Supportted A\n"); }

void BBMgr_MonahansFamily::TablePageBuild(u32 dut) {
    uchar* page = m_table_page_p[dut];
    std::memset(page, 0xFF, m_page_sz_bytes);
    if (m_dev_word_size != 1 && m_dev_word_size != 2) {
        WordSizeUnsupported();
        return;
    }
    const u32 listed = m_bad_blk_listed[dut];
    // Bad blocks of the pool itself have no replacement in the table.
    const u32 poolStart = m_reserved_end - m_reserved_blocks;
    Put16(page, TABLE_SIGNATURE);
    Put16(page + 2, listed);
    for (u32 j = 0; j < listed; ++j) {
        const u32 bad = m_bad_blk_list_p[dut][j].block;
        Put16(page + 4 + 4 * j, bad);
        Put16(page + 6 + 4 * j, bad >= poolStart ? 0xFFFF : m_replacement_p[dut][j]);
    }
}

void BBMgr_MonahansFamily::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        m_replacement_count[i] = 0;
        m_table_built[i] = false;
    }
}

bool BBMgr_MonahansFamily::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool result = DutChecks();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        m_replacement_count[s] = 0;
        m_table_built[s] = false;
        const u32 listed = m_bad_blk_listed[s];
        char line[128];
        if (listed > m_reserved_blocks) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n",
                          unsigned(listed), unsigned(SocketNumChange(s + 1)), unsigned(m_reserved_blocks));
            if (!SocketFail(s, line)) result = true;
            continue;
        }
        if (!ReplacementsBuild(s)) {
            std::snprintf(line, sizeof line, "Not enough good blocks to replace bad blocks: %u, on DUT%u \n",
                          unsigned(listed), unsigned(SocketNumChange(s + 1)));
            if (!SocketFail(s, line)) result = true;
            continue;
        }
        TablePageBuild(s);
        m_replacement_count[s] = listed;
        m_table_built[s] = true;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Translation and paging

void BBMgr_MonahansFamily::BlockNumTranslate(u32 block, u32* phys) { BlockNumTranslate(block, phys, 0); }

void BBMgr_MonahansFamily::BlockNumTranslate(u32 block, u32* phys, u32) {
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        phys[i] = block;
        for (u32 j = 0; j < m_replacement_count[i]; ++j) {
            if (m_bad_blk_list_p[i][j].block == block) {
                phys[i] = m_replacement_p[i][j];
                break;
            }
        }
        if (phys[i] >= m_dev_blocks) Raise(ERR_RANGE, m_record.lines.translate, m_record.file, nullptr);
    }
}

u32 BBMgr_MonahansFamily::NumBlocksProgGet() {
    const u32 avail = m_dev_blocks - m_reserved_blocks;
    return m_img_blocks < avail ? m_img_blocks : avail;
}

u32 BBMgr_MonahansFamily::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_MonahansFamily::PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) {
    DATA_MODE_E mode;
    uchar* data[BB_NUM_DUTS] = {};
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    dst = data[0];
}

void BBMgr_MonahansFamily::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                       ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_block)
        Raise(ERR_RANGE, m_record.lines.page_range, m_record.file, nullptr);
    mode = DATA_MODE_SAME;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0 || page + FORCE_FF_PAGES + 1 < m_pages_per_block) return;

    if (page + 1 < m_pages_per_block) {
        if (m_force_ff)
            for (u32 i = 0; i < BB_NUM_DUTS; ++i) data[i] = nullptr;
        return;
    }

    // The table page: the table area as built, the rest from the image.
    const uchar* image = data[0];
    const u32 tableBytes = 4 + 4 * m_reserved_blocks;
    mode = DATA_MODE_PER_DUT;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (!m_table_built[i]) {
            data[i] = nullptr;
            continue;
        }
        uchar* t = m_table_page_p[i];
        std::memcpy(t + tableBytes, image + tableBytes, m_page_sz_bytes - tableBytes);
        TablePageProtect(t);
        data[i] = t;
    }
}

// ---------------------------------------------------------------------------
// Codes of the table page

void BBMgr_MonahansFamily::TablePageProtect(uchar* page) {
    if (m_update_ecc) PlaceEcc6(page);
}

void BBMgr_MonahansFamily::PlaceEcc6(uchar* page) {
    uchar* spare = Spare(page);
    const u32 x = m_dev_word_size == 2 ? 1 : 0;
    for (u32 j = 0; j < m_mainarea_sz_bytes / SECTOR_BYTES; ++j) {
        uchar ecc[6];
        ECC_Monahans_6BYTE(page + SECTOR_BYTES * j, ecc, uchar(m_dev_word_size));
        for (u32 k = 0; k < 6; ++k) spare[40 + 6 * j + k] = ecc[k ^ x];
    }
}

void BBMgr_MonahansFamily::EraseInternalEccBytes(uchar* page) {
    uchar* spare = Spare(page);
    for (u32 j = 0; j < m_mainarea_sz_bytes / SECTOR_BYTES; ++j) std::memset(spare + 16 * j + 8, 0xFF, 8);
}

void BBMgr_MonahansFamily::PlaceBootRomBch(uchar* page, bool exchangeX16) {
    uchar parity[BCH::PARITY_BYTES];
    const u32 x = m_dev_word_size == 2 ? 1 : 0;
    if (x && exchangeX16) {
        // The boot ROM reads the page in bus-word order.
        std::vector<uchar> copy(BCH::DATA_BYTES);
        for (u32 k = 0; k < BCH::DATA_BYTES; ++k) copy[k] = page[k ^ 1];
        CalBootRomEcc(copy.data(), parity);
    } else {
        CalBootRomEcc(page, parity);
    }
    uchar* spare = Spare(page);
    for (u32 i = 0; i < BCH::PARITY_BYTES; ++i) spare[32 + i] = parity[BCH::PARITY_BYTES - 1 - (i ^ x)];
}
