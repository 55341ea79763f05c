// Scheme "Samsung PocketMory Filesystem" (unique id 111); the layout is
// described in the header.
//
// Invariants once Initialize has passed: the regions follow one another in
// the bank (Start[N] >= Start[N-1] + Length[N-1]), every region's data and
// End[2], End[3] lie within the bank's End[7] + 1 blocks, the banks fit the
// device and the reserved pool has at most 800 blocks, so every walk below
// stays inside the maps, the bank and the context record. A DUT that does not
// fit keeps the identity map of its banks.

#include "schemes/samsung/BBMgr_SAMSUNG_Pocketmory.h"

#include "codec/bytes.h"
#include "dbg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

const char* const kFile = "BBMgr_SAMSUNG_Pocketmory";

enum : u16 {
    LINE_FEATURE = 205,
    LINE_END = 213,
    LINE_BANK = 229,
    LINE_LAYOUT = 236,
    LINE_PAGE = 251,
    LINE_ALLOC = 302,
};

// enc_mult rows, bit 0 first: M0..M6 for each set bit of x.
const uchar kMultRows[8][7] = {
    {0xE7, 0xB2, 0x86, 0x27, 0xE4, 0x5F, 0xE8}, {0x28, 0xD7, 0x8A, 0x68, 0x2C, 0xE0, 0x38},
    {0x51, 0xAF, 0x14, 0xD0, 0x59, 0xC0, 0x70}, {0xA3, 0x5E, 0x29, 0xA0, 0xB3, 0x80, 0xE0},
    {0xA1, 0x0E, 0xD5, 0x66, 0x83, 0x5E, 0x28}, {0xA5, 0xAF, 0x2C, 0xEA, 0xE2, 0xE3, 0xB8},
    {0xAC, 0xEC, 0xDF, 0xF2, 0x21, 0x98, 0x98}, {0xBE, 0x6B, 0x39, 0xC3, 0xA7, 0x6E, 0xD8},
};

// Spare area of the PocketMory pages.
const uchar kSpareMarker[4] = {0xFF, 0x00, 0xFF, 0xFF};
constexpr u32 SECTOR_BYTES = 512;
constexpr u32 META_CODE_AT = 12;  // code of main sector i at 12 + 8i of the metadata
constexpr u32 META_KIND_AT = 4;

}  // namespace

BB_SCHEME_REGISTRATION("Samsung PocketMory Filesystem", kFile, 111, BBMgr_SAMSUNG_Pocketmory::Construct);

BBMgr_SAMSUNG_Pocketmory::BBMgr_SAMSUNG_Pocketmory(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (m_map_p[d] && m_flashapi_p) m_flashapi_p->MemFree(m_map_p[d]);
        m_map_p[d] = nullptr;
        delete[] m_page_p[d];
        m_page_p[d] = nullptr;
    }
    if (m_cxt_p && m_flashapi_p) m_flashapi_p->MemFree(m_cxt_p);
    m_cxt_p = nullptr;
    delete[] m_blank_p;
    m_blank_p = nullptr;
}

BadBlockMgr* BBMgr_SAMSUNG_Pocketmory::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_SAMSUNG_Pocketmory>(params);
}

// ---------------------------------------------------------------------------
// Set-up

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    BadBlockMgr::Initialize();
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    FeaturesRead();

    const u32 opt = m_Option[0];
    m_dwTotBankNum = ((opt & 0x0F000000u) ? 2 : 1) * (opt >= 0x10000000u ? 2 : 1);
    m_dwPlanes = (opt & 0x000F0000u) ? 2 : 1;
    dbgprintf("m_dwTotBankNum = %d\n", int(m_dwTotBankNum));
    LayoutCheck();
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        m_dwBankStart[b] = b * (m_dev_blocks / m_dwTotBankNum);
        m_dwBankOffset[b] = b * (m_End[6] + 1);
    }
    BlockSelect();
    BuffersAlloc();
}

void BBMgr_SAMSUNG_Pocketmory::FeaturesRead() {
    static const char* const kWhat[4] = {"Start", "End", "Length", "Option"};
    u32* const dest[4] = {m_Start, m_End, m_Length, m_Option};
    char name[48];
    for (u32 n = 0; n < REGIONS; ++n) {
        for (u32 k = 0; k < 4; ++k) {
            std::snprintf(name, sizeof name, "PocketMory %u %s", n + 1, kWhat[k]);
            SFValueGetPrivate(name, &dest[k][n], LINE_FEATURE, kFile);
        }
        // An End at the device's block count would already index past it.
        if (m_End[n] >= m_dev_blocks && m_End[n] != 0xFFFFFFFFu)
            Raise(ERR_ALG_SETUP, LINE_END, kFile, "Partition End Address exceeds device size.");
    }
}

void BBMgr_SAMSUNG_Pocketmory::LayoutCheck() {
    char msg[96];
    const u64 bankBlocks = u64(m_End[6]) + 1;
    if (m_End[6] == 0xFFFFFFFFu || bankBlocks > m_dev_blocks / m_dwTotBankNum)
        Raise(ERR_ALG_SETUP, LINE_BANK, kFile, "PocketMory 7 End exceeds the bank size.");
    for (u32 n = 0; n < REGIONS; ++n) {
        if (u64(m_Start[n]) + m_Length[n] > bankBlocks) {
            std::snprintf(msg, sizeof msg, "PocketMory %u does not fit the bank.", n + 1);
            Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, msg);
        }
        if (n > 0 && m_Start[n] < u64(m_Start[n - 1]) + m_Length[n - 1]) {
            std::snprintf(msg, sizeof msg, "PocketMory %u starts inside PocketMory %u.", n + 1, n);
            Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, msg);
        }
    }
    // The TOC and the pair region place their blocks up to their End, which
    // must hold their data and stay below the next region.
    for (u32 n : {1u, 2u}) {
        if (u64(m_End[n]) + 1 < u64(m_Start[n]) + m_Length[n] || m_End[n] >= m_Start[n + 1]) {
            std::snprintf(msg, sizeof msg, "PocketMory %u End out of range.", n + 1);
            Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, msg);
        }
    }
    if (m_Start[6] - m_Start[5] > REPL_WORDS)
        Raise(ERR_ALG_SETUP, LINE_LAYOUT, kFile, "PocketMory 6 has more than 800 blocks.");
    // The context page and the spare layout need a large page.
    const u32 spareNeed = m_mainarea_sz_bytes == 4096 ? 104 : 64;
    if (m_mainarea_sz_bytes < sizeof(VFLCxt) || m_spare_sz_bytes < spareNeed || m_pages_per_block < 2)
        Raise(ERR_ALG_SETUP, LINE_PAGE, kFile, "Page too small for the VFL context page");
}

void BBMgr_SAMSUNG_Pocketmory::BlockSelect() {
    m_dwPad[6] = m_End[6] - m_Start[6] - m_Length[6] + 1;
    for (u32 n = 1; n < 6; ++n) m_dwPad[n] = m_Start[n] - (m_Start[n - 1] + m_Length[n - 1]);
    m_dwPad[0] = m_Start[0];

    for (int n = int(REGIONS) - 1; n >= 0; --n) {
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            const u32 offset = m_dwBankOffset[b];
            // The pad of region 7 is the blocks after its data up to End[7].
            const u32 top = offset + (n == 6 ? m_End[6] + 1 : m_Start[n]);
            dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", int(b), int(top), n, int(m_dwPad[n]));
            for (u32 i = 0; i < m_dwPad[n]; ++i) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, top - 1 - i, false);
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, offset + m_Start[4], true);
        }
        // Each bank's first block carries its status page.
        for (u32 b = 0; b < m_dwTotBankNum; ++b)
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_dwBankOffset[b], true);
    }
    // The other context blocks and the reserve blocks after region 6's data
    // belong to the VFL: image data there would land on a block that the
    // context page or a replacement also uses.
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        const u32 offset = m_dwBankOffset[b];
        for (u32 x = m_Start[4] + 1; x < m_Start[5]; ++x)
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, offset + x, false);
        for (u32 x = m_Start[5] + m_Length[5]; x < m_Start[6]; ++x)
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, offset + x, false);
    }
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_SAMSUNG_Pocketmory::BuffersAlloc() {
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (!m_map_p[d]) {
            m_map_p[d] = static_cast<u32*>(m_flashapi_p->MemAlloc(m_dev_blocks * 4));
            if (!m_map_p[d]) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for PocketMory maps");
            std::memset(m_map_p[d], 0xFF, std::size_t(m_dev_blocks) * 4);
        }
        if (!m_page_p[d]) {
            m_page_p[d] = new (std::nothrow) uchar[m_page_sz_bytes];
            if (!m_page_p[d]) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for PocketMory pages");
            std::memset(m_page_p[d], 0xFF, m_page_sz_bytes);
        }
    }
    if (!m_cxt_p) {
        const u32 bytes = u32(sizeof(VFLCxt)) * BB_NUM_DUTS * MAX_BANKS;
        m_cxt_p = static_cast<VFLCxt*>(m_flashapi_p->MemAlloc(bytes));
        if (!m_cxt_p) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for PocketMory contexts");
        std::memset(static_cast<void*>(m_cxt_p), 0xFF, bytes);
    }
    if (!m_blank_p) {
        m_blank_p = new (std::nothrow) uchar[m_page_sz_bytes];
        if (!m_blank_p) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for PocketMory pages");
        std::memset(m_blank_p, 0xFF, m_page_sz_bytes);
    }
    // Until the first scan every block stands for itself.
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) IdentityMap(d);
}

u32 BBMgr_SAMSUNG_Pocketmory::NumBlocksProgGet() {
    // The banks cover banks x (End[7] + 1) logical blocks; none lies beyond.
    return u32(std::min<u64>(m_img_blocks, u64(m_dwTotBankNum) * (u64(m_End[6]) + 1)));
}

u32 BBMgr_SAMSUNG_Pocketmory::NumBlocksReadGet() { return NumBlocksProgGet(); }

// ---------------------------------------------------------------------------
// Bad blocks, contexts and maps

int BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(u32 block, u32 dut) const {
    if (!m_bad_blk_list_p[dut]) return 1;
    for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k)
        if (m_bad_blk_list_p[dut][k].block == block) return 0;
    return 1;
}

bool BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool result = false;
    char line[96];
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        m_system_bad[d] = false;
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            if (CheckInitialBad(m_dwBankStart[b], d)) continue;
            std::snprintf(line, sizeof line, "System block is bad, %u bad block in socket %u \n", m_dwBankStart[b],
                          SocketNumChange(d + 1));
            m_system_bad[d] = true;
            if (!SocketFail(d, line)) result = true;
        }
    }
    // The sockets whose system blocks are good get their maps all the same.
    if (MapBlocks()) result = true;
    return result;
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
    const u32 start4 = m_Start[3], start5 = m_Start[4], start6 = m_Start[5], start7 = m_Start[6];
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        for (u32 b = 0; b < m_dwTotBankNum; ++b) {
            VFLCxt& c = Cxt(d, b);
            std::memset(static_cast<void*>(&c), 0xFF, sizeof c);
            c.dwBankNum = b;
            for (u32 i = 0; i < CXT_BLOCKS; ++i) c.aCxtBlk[i] = u16(start7 / m_dwPlanes + i);
            c.wWord67 = 0;
            c.dwCxtPageIdx = 3;
            c.wWord73 = 0;
            c.wWord74 = 0;
            std::memset(c.aRepl, 0, sizeof c.aRepl);
            u32 count = 0;

            // Context blocks: one status byte per step of planes blocks.
            for (u32 j = 0; j < STATUS_BYTES; ++j) {
                const u32 x = start5 + j * m_dwPlanes;
                if (x >= start6) break;
                u8 status = 0;
                for (u32 p = 0; p < m_dwPlanes && x + p < start6; ++p) {
                    if (Bad(d, b, x + p)) {
                        status = 1;
                        ++count;
                    }
                }
                c.aStatus[j] = status;
            }

            // The reserved pool.
            const u32 slots = start7 - start6;
            for (u32 i = 0; i < slots; ++i) {
                if (Bad(d, b, start6 + i)) {
                    c.aRepl[i] = 0xFFFF;
                    ++count;
                }
            }

            // Bad blocks of regions 4 and 7 take the free good reserved blocks
            // in ascending order, after those that hold region 6's data.
            u32 slot = m_Length[5];
            m_unplaced[d][b] = 0;
            auto place = [&](u32 x) {
                ++count;
                while (slot < slots && c.aRepl[slot] != 0) ++slot;
                if (slot < slots)
                    c.aRepl[slot++] = u16(x);
                else
                    ++m_unplaced[d][b];
                c.aBadMark[x / 64] = u8(c.aBadMark[x / 64] & ~(0x80u >> (x / 8 % 8)));
            };
            for (u32 x = start4; x < start5; ++x)
                if (Bad(d, b, x)) place(x);
            for (u32 x = start7; x <= m_End[6]; ++x)
                if (Bad(d, b, x)) place(x);

            c.wBadCount = u16(count);
            c.wBadUnits = u16(m_dwPlanes == 2 ? (count + 1) / 2 : count);
        }
    }
}

void BBMgr_SAMSUNG_Pocketmory::IdentityMap(u32 dut) {
    for (u32 b = 0; b < m_dwTotBankNum; ++b)
        for (u32 k = 0; k <= m_End[6]; ++k) m_map_p[dut][m_dwBankOffset[b] + k] = m_dwBankStart[b] + k;
}

bool BBMgr_SAMSUNG_Pocketmory::DutFail(u32 dut, const char* format, bool& stop) {
    char line[96];
    std::snprintf(line, sizeof line, format, dut + 1);
    if (!SocketFail(dut, line)) stop = true;
    return false;
}

bool BBMgr_SAMSUNG_Pocketmory::PlaceDut(u32 d, bool& stop) {
    // Regions 1 and 6 keep their data in place: a bad block there has no
    // other home.
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        for (u32 n : {0u, 5u}) {
            for (u32 x = m_Start[n]; x < m_Start[n] + m_Length[n]; ++x) {
                if (!Bad(d, b, x)) continue;
                char line[96];
                std::snprintf(line, sizeof line, "Bad block %u in the data of PocketMory %u on DUT%u \n",
                              m_dwBankStart[b] + x, n + 1, d + 1);
                if (!SocketFail(d, line)) stop = true;
                return false;
            }
        }
    }
    const u32 start2 = m_Start[1], end2 = m_End[1], len2 = m_Length[1];
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        const u64 s = m_dwBankStart[b];
        if (ListedInRange(d, s + start2, s + end2) > u64(end2) - start2 - len2 + 1)
            return DutFail(d, "Not enough blocks in TOC on DUT%u \n", stop);
    }
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        const u64 s = m_dwBankStart[b];
        const u32 end4 = std::min(m_End[3], m_End[6]);
        const u64 bad = (m_End[3] >= m_Start[3] ? ListedInRange(d, s + m_Start[3], s + end4) : 0) +
                        ListedInRange(d, s + m_Start[6], s + m_End[6]);
        const u64 reserve = m_End[5] >= m_Start[5] ? u64(m_End[5]) - m_Start[5] : 0;
        if (bad > reserve || m_unplaced[d][b])
            return DutFail(d, "Not enough blocks in VFS reserved area on DUT%u \n", stop);
    }

    u32* map = m_map_p[d];
    for (u32 b = 0; b < m_dwTotBankNum; ++b) {
        const u32 s = m_dwBankStart[b], o = m_dwBankOffset[b];
        // TOC: the first good blocks from Start[2] on (the count check keeps
        // them at or below End[2]).
        u32 x = start2;
        for (u32 i = 0; i < len2; ++i, ++x) {
            while (Bad(d, b, x)) ++x;
            map[o + start2 + i] = s + x;
        }
        // Region 3: two by two onto aligned pairs of good blocks.
        x = m_Start[2];
        for (u32 i = 0; i < m_Length[2]; i += 2, x += 2) {
            while (x + 1 <= m_End[2] && (Bad(d, b, x) || Bad(d, b, x + 1))) x += 2;
            if (x + 1 > m_End[2]) return DutFail(d, "Not enough blocks in region 3 on DUT%u \n", stop);
            map[o + m_Start[2] + i] = s + x;
            if (i + 1 < m_Length[2]) map[o + m_Start[2] + i + 1] = s + x + 1;
        }
        // Regions 4 and 7: each replaced block goes to its reserved block.
        VFLCxt& c = Cxt(d, b);
        for (u32 i = 0; i < m_Start[6] - m_Start[5]; ++i) {
            const u16 v = c.aRepl[i];
            if (v != 0 && v != 0xFFFF) map[o + v] = s + m_Start[5] + i;
        }
        // The context page goes to the first good context block.
        u32 a = 0;
        while (a < STATUS_BYTES && c.aStatus[a] != 0) ++a;
        if (a == STATUS_BYTES) return DutFail(d, "Not enough blocks in VFL context area on DUT%u \n", stop);
        c.dwCxtPageIdx = (a + 3) % 4;
        map[o + m_Start[4]] = s + m_Start[4] + a * m_dwPlanes;
    }
    return true;
}

bool BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    MakeVFLCxtLs();
    bool stop = false;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        IdentityMap(d);
        if (!m_system_bad[d] && !PlaceDut(d, stop)) IdentityMap(d);
        // Whatever the socket's state, nothing is written into a listed bad block.
        for (u32 k = 0; m_bad_blk_list_p[d] && k < m_bad_blk_listed[d]; ++k) {
            const u32 bad = m_bad_blk_list_p[d][k].block;
            for (u32 l = 0; l < m_dev_blocks; ++l)
                if (m_map_p[d][l] == bad) m_map_p[d][l] = 0xFFFFFFFFu;
        }
    }
    return stop;
}

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) return;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) phys[d] = m_map_p[d][logical];
}

// ---------------------------------------------------------------------------
// Pages

void BBMgr_SAMSUNG_Pocketmory::StatusPageMake(u32 dut, u32 bank) {
    uchar* page = m_page_p[dut];
    std::memset(page, 0xFF, m_page_sz_bytes);
    std::memcpy(page, Context(dut, bank).aStatus, STATUS_BYTES);
    MakeSpareData(page, page + m_mainarea_sz_bytes, 0);
}

void BBMgr_SAMSUNG_Pocketmory::ContextPageMake(u32 dut, u32 bank) {
    const VFLCxt& c = Context(dut, bank);
    uchar* page = m_page_p[dut];
    std::memset(page, 0xFF, m_page_sz_bytes);
    std::memset(page, 0, m_mainarea_sz_bytes);
    uchar* p = page;
    codec::PutLe32(p, c.dwBankNum);
    p += 4;
    for (u16 w : c.aCxtBlk) {
        codec::PutLe16(p, w);
        p += 2;
    }
    for (u16 w : c.aUnused) {
        codec::PutLe16(p, w);
        p += 2;
    }
    // The page carries word 66 (0xFFFF) behind the 110 bytes of 0xFF, where
    // the record keeps word 67: the target reads the page's layout.
    codec::PutLe16(p, c.aUnused[54]);
    p += 2;
    codec::PutLe32(p, c.dwUnused);
    codec::PutLe32(p + 4, c.dwCxtPageIdx);
    p += 8;
    for (u16 w : {c.wBadCount, c.wWord73, c.wWord74, c.wBadUnits}) {
        codec::PutLe16(p, w);
        p += 2;
    }
    for (u16 w : c.aRepl) {
        codec::PutLe16(p, w);
        p += 2;
    }
    std::memcpy(p, c.aBadMark, BAD_MARK_BYTES);
    std::memcpy(p + BAD_MARK_BYTES, c.aStatus, STATUS_BYTES);
    MakeSpareData(page, page + m_mainarea_sz_bytes, 1);
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    bool own = false;
    for (u32 b = 0; b < m_dwTotBankNum && !own; ++b) {
        const u32 o = m_dwBankOffset[b];
        // The status page is the second last page of the bank's first block.
        const bool status = block == o && page == m_pages_per_block - 2;
        const bool context = block == o + m_Start[4] && page == 0;
        if (!status && !context) continue;
        own = true;
        mode = DATA_MODE_PER_DUT;
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            if (status)
                StatusPageMake(d, b);
            else
                ContextPageMake(d, b);
            data[d] = m_page_p[d];
        }
    }
    if (!own && mode == DATA_MODE_SAME && data[0] && std::memcmp(data[0], m_blank_p, m_page_sz_bytes) == 0)
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) data[d] = nullptr;
    // A socket without a block for this one (a bad block that has no other
    // home) gets nothing.
    if (block < m_dev_blocks) {
        u32 phys[BB_NUM_DUTS];
        BlockNumTranslate(block, phys);
        DropUnplacedSockets(phys, mode, data);
    }
}

// ---------------------------------------------------------------------------
// Spare area and code

void BBMgr_SAMSUNG_Pocketmory::enc_mult(uchar x, uchar* m0, uchar* m1, uchar* m2, uchar* m3, uchar* m4, uchar* m5,
                                        uchar* m6) {
    uchar m[7] = {};
    for (u32 bit = 0; bit < 8; ++bit)
        if (x & (1u << bit))
            for (u32 k = 0; k < 7; ++k) m[k] = uchar(m[k] ^ kMultRows[bit][k]);
    *m0 = m[0];
    *m1 = m[1];
    *m2 = m[2];
    *m3 = m[3];
    *m4 = m[4];
    *m5 = m[5];
    *m6 = m[6];
}

void BBMgr_SAMSUNG_Pocketmory::enc_reg(int len, const uchar* data, uchar* out7) {
    uchar r[7] = {};
    for (int i = 0; i < len; ++i) {
        uchar m[7];
        enc_mult(uchar(r[0] ^ data[i]), &m[0], &m[1], &m[2], &m[3], &m[4], &m[5], &m[6]);
        r[0] = uchar(r[1] ^ m[0]);
        r[1] = uchar(r[2] ^ m[1]);
        r[2] = uchar(r[3] ^ m[2]);
        r[3] = uchar(r[4] ^ m[3]);
        r[4] = uchar(r[5] ^ m[4]);
        r[5] = uchar((r[6] & 0xF8) ^ m[5]);
        r[6] = m[6];
    }
    std::memcpy(out7, r, 7);
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(const uchar* page, uchar* spare, uchar kind) const {
    std::memcpy(spare, kSpareMarker, sizeof kSpareMarker);
    u32 sectors = 0, metaBytes = 0;
    if (m_mainarea_sz_bytes == 2048) {
        sectors = 4;
        metaBytes = 44;
    } else if (m_mainarea_sz_bytes == 4096) {
        sectors = 8;
        metaBytes = 84;
    } else {
        return;
    }
    uchar meta[SECTOR_BYTES];
    std::memset(meta, 0xFF, sizeof meta);
    meta[META_KIND_AT] = kind == 0 ? 0xFF : 0x00;
    for (u32 i = 0; i < sectors; ++i) {
        enc_reg(int(SECTOR_BYTES), page + SECTOR_BYTES * i, meta + META_CODE_AT + 8 * i);
        meta[META_CODE_AT + 8 * i + CODE_BYTES] = 0;
    }
    std::memcpy(spare + 4, meta, metaBytes);
    uchar* code = spare + 4 + metaBytes;
    enc_reg(int(SECTOR_BYTES), meta, code);
    code[CODE_BYTES] = 0;
    std::memcpy(code + 8, code, 8);
}
