// The reserved-block-area table writer shared by the family members (see
// RbaTableScheme.h).

#include "schemes/formats/RbaTableScheme.h"

#include "EccGen.h"
#include "codec/bch.h"
#include "codec/reed_solomon.h"
#include "dbg.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace rba {

namespace {

constexpr u32 kSectorData = 512;
constexpr u32 kSectorSpare = 16;
constexpr u32 kSector = kSectorData + kSectorSpare;  // interleaved sector
constexpr u32 kBchMessage = kSectorData + 9;         // sector and spare bytes 0..8
constexpr u32 kBchParity = 7;
constexpr u32 kRsMessage = kSectorData + 6;          // sector and spare bytes 0..5

const codec::BchCode& Bch14() {
    static const codec::BchCode code = *codec::BchCode::NarrowSense(0x5803, 4);
    return code;
}

const codec::BchCode& Bch13() {
    static const codec::BchCode code = *codec::BchCode::NarrowSense(0x201B, 4);
    return code;
}

const codec::ReedSolomonCode& Rs10() {
    static const codec::ReedSolomonCode code = *codec::ReedSolomonCode::Create(0x409, 8, 1);
    return code;
}

// Stores the low `bytes` bytes of v at p, in the byte order asked for.
void PutWord(uchar* p, u32 v, u32 bytes, bool bigEndian) {
    for (u32 i = 0; i < bytes; ++i) {
        const u32 shift = 8 * (bigEndian ? bytes - 1 - i : i);
        p[i] = uchar(v >> shift);
    }
}

}  // namespace

void nand_calculate_ecc_BRCM_bch(const uchar* message, uchar* parity) {
    Bch14().Encode(std::span<const u8>(message, kBchMessage), std::span<u8>(parity, kBchParity), codec::BchFormat{});
}

void CalculateECC_Bch13(const uchar* message, uchar* parity) {
    // The message followed by four zero bits, read as a 4176-bit stream with
    // four leading zero bits (which do not change the polynomial).
    uchar shifted[kBchMessage + 1];
    shifted[0] = uchar(message[0] >> 4);
    for (u32 i = 1; i < kBchMessage; ++i) shifted[i] = uchar(message[i - 1] << 4 | message[i] >> 4);
    shifted[kBchMessage] = uchar(message[kBchMessage - 1] << 4);
    uchar left[kBchParity];
    Bch13().Encode(std::span<const u8>(shifted, sizeof shifted), std::span<u8>(left, kBchParity), codec::BchFormat{});
    // The 52 bits come left-aligned; the controller keeps them right-aligned.
    u64 v = 0;
    for (uchar b : left) v = v << 8 | b;
    v >>= 4;
    for (u32 i = 0; i < kBchParity; ++i) parity[i] = uchar(v >> (8 * (kBchParity - 1 - i)));
}

void Calculate_ECC_Rs10(const uchar* sector, uchar* spare16) {
    // 518 byte symbols, each 16-bit little-endian word high byte first.
    u32 message[kRsMessage];
    auto byteAt = [&](u32 k) { return k < kSectorData ? sector[k] : spare16[k - kSectorData]; };
    for (u32 k = 0; k < kRsMessage; k += 2) {
        message[k] = byteAt(k + 1);
        message[k + 1] = byteAt(k);
    }
    u32 parity[8];
    Rs10().Encode(std::span<const u32>(message, kRsMessage), std::span<u32>(parity, 8));
    // r7 .. r0, ten bits each from the top, as five 16-bit words low byte first.
    u32 word = 0;
    u32 bits = 0;
    u32 out = 6;
    for (int i = 7; i >= 0; --i) {
        for (int b = 9; b >= 0; --b) {
            word = word << 1 | ((parity[i] >> b) & 1);
            if (++bits == 16) {
                spare16[out++] = uchar(word);
                spare16[out++] = uchar(word >> 8);
                word = 0;
                bits = 0;
            }
        }
    }
}

// ---------------------------------------------------------------------------

RbaTableScheme::RbaTableScheme(const RbaSchemeDesc& desc, BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_desc(&desc),
      m_geo{},
      m_ulTablePageBytes(0),
      m_pBBTPage{},
      m_stBadBlkInfo{},
      dwBlockMap{},
      m_PBankpage(nullptr) {}

RbaTableScheme::~RbaTableScheme() {
    dbgprintf("%s", m_desc->dtor_line);
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (dwBlockMap[s]) m_flashapi_p->MemFree(dwBlockMap[s]);
        if (m_pBBTPage[s]) m_flashapi_p->MemFree(m_pBBTPage[s]);
        dwBlockMap[s] = nullptr;
        m_pBBTPage[s] = nullptr;
    }
    if (m_PBankpage) m_flashapi_p->MemFree(m_PBankpage);
    m_PBankpage = nullptr;
}

void* RbaTableScheme::Take(void* held, u32 bytes, const char* what) {
    if (held) return nullptr;  // taken at an earlier Initialize: kept as it is
    void* p = m_flashapi_p->MemAlloc(bytes);
    if (!p) {
        char msg[80];
        std::snprintf(msg, sizeof msg, "No enough space for malloc %s.", what);
        Raise(ERR_ALG_SETUP, m_desc->lines.alloc, m_desc->file, msg);
    }
    return p;
}

void RbaTableScheme::Initialize() {
    const RbaSchemeDesc& d = *m_desc;
    const u32 n = m_dev_blocks;
    m_geo = d.geometry(n, m_mainarea_sz_bytes);
    char line[96];
    if (d.total_names_rba)
        std::snprintf(line, sizeof line, "Device Total Blocks=%u, Reserved Area Blocks = %u", n, m_geo.rba_size);
    else
        std::snprintf(line, sizeof line, "Device Total Blocks=%u, Reserved Area Blocks", n);
    m_flashapi_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "User Block Start=%u", m_geo.uba_start);
    m_flashapi_p->EvtLogPost(line);

    if (m_img_blocks > n) Raise(ERR_ALG_SETUP, d.lines.img_blocks, d.file, "Image blks exceed device blks");
    if (m_geo.uba_start >= n) Raise(ERR_ALG_SETUP, d.lines.uba, d.file, "UBA area exceeds device size.");
    if (m_geo.rba_start >= n || u64(m_geo.rba_start) + m_geo.rba_size > n)
        Raise(ERR_ALG_SETUP, d.lines.rba, d.file, "RBA area exceeds device size.");
    if (m_geo.uba_start >= m_geo.rba_start && m_geo.uba_start < u64(m_geo.rba_start) + m_geo.rba_size)
        Raise(ERR_ALG_SETUP, d.lines.uba_in_rba, d.file, "UBA start block is in RBA area.");
    // The table layouts and their codes are those of 512-byte sectors with 16
    // spare bytes each.
    const u32 sectors = m_mainarea_sz_bytes / kSectorData;
    if (sectors == 0 || m_mainarea_sz_bytes % kSectorData || m_spare_sz_bytes < sectors * kSectorSpare)
        Raise(ERR_ALG_SETUP, d.lines.page_layout, d.file, "Page layout not supported: 512 + 16 byte sectors needed.");
    if (d.lines.width && m_dev_width_bits != 8 && m_dev_width_bits != 16)
        Raise(ERR_ALG_SETUP, d.lines.width, d.file, "device data width specified niether 16 nor 8!?");

    // The RBA must hold a replacement for every listed block, and the table
    // page an entry for each.
    const RbaTableFormat& f = d.format;
    const u32 header = f.signature_bytes + f.word_bytes * (f.has_redirect ? 2u : 1u);
    const u32 fit = (m_mainarea_sz_bytes - header) / (2u * f.word_bytes);
    if (m_geo.rba_size < m_blk_bad_max) m_blk_bad_max = m_geo.rba_size;
    if (fit < m_blk_bad_max) m_blk_bad_max = fit;
    BadBlockMgr::Initialize();

    m_ulTablePageBytes = m_raw_page_bytes;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (void* p = Take(dwBlockMap[s], 4 * n, "dwBlockMap")) {
            dwBlockMap[s] = static_cast<u32*>(p);
            for (u32 t = 0; t < n; ++t) dwBlockMap[s][t] = RBA_NO_BLOCK;
        }
        if (void* p = Take(m_pBBTPage[s], m_raw_page_bytes, "m_pBBTPage")) {
            m_pBBTPage[s] = static_cast<uchar*>(p);
            std::memset(p, f.background, m_raw_page_bytes);
        }
    }
    if (d.bank_page) {
        if (void* taken = Take(m_PBankpage, m_raw_page_bytes, "m_PBankpage")) {
            uchar* p = m_PBankpage = static_cast<uchar*>(taken);
            std::memset(p, 0xFF, m_raw_page_bytes);
            for (u32 k = 0; k < m_mainarea_sz_bytes; ++k) p[DataPos(k)] = 0x00;
            SetSpareAreaValues(p);
        }
    }

    // Program map: the blocks of the table area and the RBA are left out, the
    // table blocks are programmed.
    auto selectTables = [&] {
        for (u32 i = 0; i < m_geo.table_count; ++i) {
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_geo.table[i], true);
            dbgprintf("%u devices set enabled for BBT program\n", m_geo.table[i]);
        }
        m_flashapi_p->BlockEnableCommit();
    };
    auto deselect = [&] {
        for (u32 b = m_geo.deselect_from; b < m_geo.deselect_to && b < n; ++b)
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
        m_flashapi_p->BlockEnableCommit();
    };
    // When the table blocks lie inside the range left out, they are selected
    // after it.
    const bool tablesInside = m_geo.table[0] >= m_geo.deselect_from && m_geo.table[0] < m_geo.deselect_to;
    if (tablesInside) {
        deselect();
        selectTables();
    } else {
        selectTables();
        deselect();
    }
}

void RbaTableScheme::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) return;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = MapEntry(s, logical);
}

void RbaTableScheme::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    bool table = false;
    for (u32 i = 0; i < m_geo.table_count; ++i) table = table || block == m_geo.table[i];
    if (!table) return;
    if (page == 0) {
        dbgprintf("Map Block = %u\n", block);
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = MapEntry(s, block) == RBA_NO_BLOCK ? nullptr : m_pBBTPage[s];
    } else if (m_desc->bank_page) {
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = m_PBankpage;
    }
}

bool RbaTableScheme::BadBlocksReadNotify() {
    bool failed = false;
    if (!m_desc->own_read_checks) {
        failed = BadBlockMgr::BadBlocksReadNotify();
    } else {
        const u64 areaStart = m_needed_good_blk_start;
        const u64 areaEnd = areaStart + m_needed_good_blk_size;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            char msg[96] = "";
            const u32 socket = SocketNumChange(s + 1);
            if (m_bad_blk_listed[s] > m_blk_bad_max) {
                std::snprintf(msg, sizeof msg, "To many bad blocks on Skt%u, need:%u blocks", socket,
                              m_bad_blk_listed[s] + 1);
                m_bad_blk_listed[s] = m_blk_bad_max;
            } else {
                for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) {
                    const u32 b = m_bad_blk_list_p[s][k].block;
                    if (b != 0 && b >= areaStart && b < areaEnd) {
                        std::snprintf(msg, sizeof msg, "Bad block in Required good block area on Skt%u", socket);
                        break;
                    }
                }
            }
            if (msg[0] && !SocketFail(s, msg)) failed = true;
        }
    }
    if (!failed) {
        MapBlocks();
        BMPBufferGenerate();
    }
    return failed;
}

bool RbaTableScheme::Listed(u32 dut, u32 block) const { return Entry(dut, block) != nullptr; }

const BadBlockMgr::BB_LIST_ENTRY* RbaTableScheme::Entry(u32 dut, u32 block) const {
    for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k)
        if (m_bad_blk_list_p[dut][k].block == block) return &m_bad_blk_list_p[dut][k];
    return nullptr;
}

void RbaTableScheme::ReplaceWalk(u32 s) {
    RbaBadBlkInfo& info = m_stBadBlkInfo[s];
    const u32 socket = SocketNumChange(s + 1);
    u32 count = 0;
    if (m_desc->count == CountRule::ListedBelow)
        for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) count += m_bad_blk_list_p[s][k].block < m_geo.count_below;
    for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) m_bad_blk_list_p[s][k].value = 0;

    // Candidates run down the RBA; a signed walk so that the bottom may be 0.
    std::int64_t j = m_geo.cand_top;
    const std::int64_t bottom = m_geo.cand_bottom;
    u32 k = 0;
    for (; k < m_bad_blk_listed[s] && j >= bottom; ++k) {
        BB_LIST_ENTRY& e = m_bad_blk_list_p[s][k];
        if (e.block >= m_geo.skip_from) continue;
        while (j >= bottom && Listed(s, u32(j))) {
            --j;
            ++count;
        }
        if (j < bottom) break;
        e.value = u32(j);
        if (m_desc->count == CountRule::PerReplacement) ++count;
        dbgprintf("Skt#%u: fill a Replace Block of Invalid Block:: InvalidBlock#%u, RelocatedBlock#%u\n", socket,
                  e.block, e.value);
        --j;
    }
    info.dwBadBlkCnt = count;
    info.dwReDirectBlkIdx = u32(j);
    dbgprintf("m_stBadBlkInfo[skt].dwBadBlkCnt : %4X (%4X)\n", count, k);
    dbgprintf("m_stBadBlkInfo[skt].dwReDirectBlkIdx : %4X (%4X)\n", info.dwReDirectBlkIdx, u32(j));

    // A user block the RBA could not serve would otherwise lose its data:
    // the socket fails and the block gets no physical block.
    for (u32 m = 0; m < m_bad_blk_listed[s]; ++m) {
        const BB_LIST_ENTRY& e = m_bad_blk_list_p[s][m];
        if (e.block < m_geo.skip_from && e.value == 0) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Not enough blocks in reserved block area for block %u on DUT%u \n",
                          e.block, socket);
            SocketFail(s, msg);
            break;
        }
    }
}

void RbaTableScheme::TableFail(u32 s, u32 block) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "Not enough blocks for bad block table area %u on DUT%u \n", block,
                  SocketNumChange(s + 1));
    SocketFail(s, msg);
}

void RbaTableScheme::ChooseTableCopies(u32 s) {
    const u32 n = m_dev_blocks;
    u32 copy[2] = {RBA_NO_BLOCK, RBA_NO_BLOCK};
    switch (m_desc->copies) {
        case TableCopies::BlockZero:
            copy[0] = 0;
            break;
        case TableCopies::FixedAtEnd:
            for (u32 i = 0; i < 2; ++i) {
                const u32 b = n - 2 + i;
                dbgprintf("dwDeviceBlk : %u\n", b);
                if (Listed(s, b))
                    TableFail(s, b);
                else
                    copy[i] = b;
            }
            break;
        case TableCopies::SearchRaise:
        case TableCopies::SearchFail: {
            // The first copy from the bottom of the table area up, the second
            // from its top down, above the first.
            const u32 top = m_geo.rba_start - 1;
            for (u32 b = m_geo.table[0]; b < top; ++b)
                if (!Listed(s, b)) {
                    copy[0] = b;
                    break;
                }
            if (copy[0] != RBA_NO_BLOCK)
                for (u32 b = top; b > copy[0]; --b)
                    if (!Listed(s, b)) {
                        copy[1] = b;
                        break;
                    }
            if (copy[0] == RBA_NO_BLOCK || copy[1] == RBA_NO_BLOCK) {
                if (m_desc->copies == TableCopies::SearchRaise)
                    Raise(ERR_ALG_SETUP, m_desc->lines.table_pair, m_desc->map_file, ".");
                TableFail(s, copy[0] == RBA_NO_BLOCK ? m_geo.table[0] : m_geo.table[1]);
                if (copy[0] == RBA_NO_BLOCK) copy[1] = RBA_NO_BLOCK;
            }
            break;
        }
    }
    u32* map = dwBlockMap[s];
    // No other logical block shares a table copy's block.
    for (u32 t = 0; t < n; ++t)
        for (u32 i = 0; i < m_geo.table_count; ++i)
            if (t != m_geo.table[i] && copy[i] != RBA_NO_BLOCK && map[t] == copy[i]) map[t] = RBA_NO_BLOCK;
    for (u32 i = 0; i < m_geo.table_count; ++i) {
        map[m_geo.table[i]] = copy[i];
        dbgprintf("%u ==> %u\n", m_geo.table[i], copy[i]);
    }
    dbgprintf("fill a dwBlockMap End\n");
}

void RbaTableScheme::MapBlocks() {
    dbgprintf("MapBlocks()\n");
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) dbgprintf("BadBlockNum[%u] = %u\n", s, m_bad_blk_listed[s]);
    dbgprintf("m_usRBAStart#%u\n", m_geo.rba_start);
    const u32 n = m_dev_blocks;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        const u32 socket = SocketNumChange(s + 1);
        m_stBadBlkInfo[s].dwSignature = m_desc->format.signature;
        if (m_desc->block0_check && Listed(s, 0)) {
            char msg[64];
            std::snprintf(msg, sizeof msg, "0 block is bad block on DUT%u \n", socket);
            SocketFail(s, msg);
        }
        ReplaceWalk(s);
        u32* map = dwBlockMap[s];
        for (u32 t = 0; t < n; ++t) {
            const u64 u = u64(m_geo.uba_start) + t;
            const BB_LIST_ENTRY* e = u < n ? Entry(s, u32(u)) : nullptr;
            if (u >= n)
                map[t] = RBA_NO_BLOCK;
            else if (!e)
                map[t] = u32(u);
            else {
                // A listed block without a replacement is never programmed.
                map[t] = e->value ? e->value : RBA_NO_BLOCK;
                if (e->value) dbgprintf("Skt#%u: Reserved alloc Blk#%u to Blk#%u\n", socket, u32(u), e->value);
            }
        }
        ChooseTableCopies(s);
    }
}

u32 RbaTableScheme::DataPos(u32 k) const {
    return m_desc->format.interleaved ? k / kSectorData * kSector + k % kSectorData : k;
}

void RbaTableScheme::WriteTable(u32 s) {
    const RbaTableFormat& f = m_desc->format;
    const RbaBadBlkInfo& info = m_stBadBlkInfo[s];
    uchar* page = m_pBBTPage[s];
    std::memset(page, 0xFF, m_ulTablePageBytes);
    for (u32 k = 0; k < m_mainarea_sz_bytes; ++k) page[DataPos(k)] = f.background;

    uchar bytes[4];
    u32 at = 0;
    auto put = [&](u32 v, u32 width, bool big) {
        PutWord(bytes, v, width, big);
        for (u32 i = 0; i < width; ++i) page[DataPos(at + i)] = bytes[i];
        at += width;
    };
    put(info.dwSignature, f.signature_bytes, f.signature_big_endian);
    put(info.dwBadBlkCnt, f.word_bytes, f.big_endian);
    if (f.has_redirect) put(info.dwReDirectBlkIdx, f.word_bytes, f.big_endian);
    for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) {
        const BB_LIST_ENTRY& e = m_bad_blk_list_p[s][k];
        if (e.block >= m_geo.entry_below) continue;
        if (at + 2u * f.word_bytes > m_mainarea_sz_bytes) break;  // Initialize keeps the list within the page
        put(e.block, f.word_bytes, f.big_endian);
        put(e.value, f.word_bytes, f.big_endian);
    }
    SetSpareAreaValues(page);
}

void RbaTableScheme::BMPBufferGenerate() {
    dbgprintf("BBMgrRBA4WQA::BMPBufferGenerate()\n");
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) WriteTable(s);
}

void RbaTableScheme::SetSpareAreaValues(uchar* page) const {
    const u32 sectors = m_mainarea_sz_bytes / kSectorData;
    uchar* spare = page + m_mainarea_sz_bytes;
    uchar message[kBchMessage];
    switch (m_desc->format.code) {
        case SpareCode::Bch14:
            for (u32 i = 0; i < sectors; ++i) {
                std::memcpy(message, page + kSectorData * i, kSectorData);
                std::memcpy(message + kSectorData, spare + kSectorSpare * i, kBchMessage - kSectorData);
                nand_calculate_ecc_BRCM_bch(message, spare + kSectorSpare * i + 9);
            }
            break;
        case SpareCode::Bch13:
            for (u32 i = 0; i < sectors; ++i) {
                std::memcpy(message, page + kSectorData * i, kSectorData);
                std::memset(message + kSectorData, 0xFF, kBchMessage - kSectorData);
                CalculateECC_Bch13(message, spare + kSectorSpare * i + 9);
            }
            break;
        case SpareCode::Rs10:
            for (u32 i = 0; i < sectors; ++i) Calculate_ECC_Rs10(page + kSector * i, page + kSector * i + kSectorData);
            break;
        case SpareCode::Hamming:
            EccGen_S(page, spare + 6);
            break;
    }
}

}  // namespace rba
