// Scheme "Samsung GBBM2 XSR" (unique id 262).

#include "schemes/xsr/BBMgr_Samsung_GBBM2_XSR.h"

#include "codec/hamming.h"
#include "dbg.h"

#include <array>
#include <cstring>
#include <new>

namespace {

const char* const kFile = "BBMgr_Samsung_GBBM2_XSR";

// Lines the host shows for the raises of this file.
enum : u16 {
    LINE_FEATURE = 214,
    LINE_PARTITION = 236,
    LINE_BUFFER_ALLOC = 262,
    LINE_FORMAT_START_SIZE = 318,
};

const uchar kUnlockedMapHeader[4] = {0xFE, 0xFC, 0x01, 0x00};
const uchar kLockedMapHeader[4] = {0xFE, 0xFC, 0x00, 0x00};
const uchar kPartSignature[8] = {'P', 'A', 'R', 'T', 'I', 0, 0, 0};
constexpr u32 kPartVersion = 0x00011000;
const uchar kBlankMarker[4] = {0x01, 0xF8, 0x00, 0x00};

// ECC_GenM: bit i of the 24-bit code (E0 in bits 0-7, E1 in 8-15, E2 in
// 16-23). A bit's address is 8 x byte offset + bit position, so byte-offset
// bit n is address bit 3 + n.
using codec::AddrClear;
using codec::AddrSet;
constexpr std::array<codec::ParityBit, 24> kGenMLayout = {
    AddrClear(4),  AddrSet(4),  AddrClear(5),  AddrSet(5),  AddrClear(6), AddrSet(6),
    AddrClear(7),  AddrSet(7),  AddrClear(8),  AddrSet(8),  AddrClear(9), AddrSet(9),
    AddrClear(10), AddrSet(10), AddrClear(11), AddrSet(11), AddrClear(0), AddrSet(0),
    AddrClear(1),  AddrSet(1),  AddrClear(2),  AddrSet(2),  AddrSet(3),   AddrClear(3),
};

}  // namespace

const GbbmFrame::Member BBMgr_Samsung_GBBM2_XSR::MEMBER{
    kFile,
    "BBMgr_Samsung_GBBM2_XSR: dtor\n",
    2,    // UPCB, UPCB2 from the bottom of the RBA
    1,    // LPCB from the top of the device
    127,  // one map sector
    5,    // page kinds 0-4
    X16_SPARE_FIXED,
    false,  // control blocks are not read back
    0,      // no boot area
};

BB_SCHEME_REGISTRATION("Samsung GBBM2 XSR", kFile, 262, BBMgr_Samsung_GBBM2_XSR::Construct);

BBMgr_Samsung_GBBM2_XSR::BBMgr_Samsung_GBBM2_XSR(BB_SCHEME_CTOR_PARAMS)
    : XsrFrame(BB_SCHEME_CTOR_ARGS, MEMBER), m_blank_marked_p(nullptr) {
    dbgprintf("BBMgr_Samsung_GBBM2_XSR::ctor\n");
}

BBMgr_Samsung_GBBM2_XSR::~BBMgr_Samsung_GBBM2_XSR() { delete[] m_blank_marked_p; }

BadBlockMgr* BBMgr_Samsung_GBBM2_XSR::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Samsung_GBBM2_XSR>(params);
}

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_Samsung_GBBM2_XSR::InitializePartInfo() {
    m_partitions.Read(*this, m_flashapi_p, LINE_PARTITION, kFile,
                      XsrPartitionList::READ_DEBUG_EACH | XsrPartitionList::READ_LAST_WHEN_NONE);
    // The first partition starts at 0 and counts as the 1. The page holds
    // 31 entries: with 31 partitions of nonzero start and length the count
    // stays at 31 rather than naming a slot beyond the sector.
    const u32 n = 1 + m_partitions.CountWithStartAndLength();
    PartitionNumSet(n < MAX_PARTITIONS ? n : MAX_PARTITIONS);
}

void BBMgr_Samsung_GBBM2_XSR::Initialize() {
    dbgprintf("OK1\n");
    InitializePartInfo();
    dbgprintf("OK1\n");
    AreasRead(LINE_FEATURE);

    if (!m_blank_marked_p) m_blank_marked_p = new (std::nothrow) uchar[m_page_bytes];
    if (!m_blank_marked_p) FrameRaise(ERR_ALG_SETUP, LINE_BUFFER_ALLOC, "No enough memory for control pages");
    std::memset(m_blank_marked_p, 0xFF, m_page_bytes);
    std::memcpy(m_blank_marked_p + 4, kBlankMarker, sizeof kBlankMarker);
    SpareOf(m_blank_marked_p)[4] = 0xFE;
    std::memset(m_part_entries, 0, sizeof m_part_entries);
    LayoutFinish();
}

// ---------------------------------------------------------------------------
// Pages

int BBMgr_Samsung_GBBM2_XSR::PCBBufferGenerate() {
    PartEntriesBuild(LINE_FORMAT_START_SIZE);
    return GbbmFrame::PCBBufferGenerate();
}

void BBMgr_Samsung_GBBM2_XSR::BuildPageMain(u32 dut, uchar kind, uchar* page) {
    switch (kind) {
        case KIND_UPCB:
            PcbPageWrite(page, "ULOCKPCH", m_ctl_blk[CTL_UPCB2][dut]);
            break;
        case KIND_PARTITION:
            std::memset(page, 0, m_mainarea_sz_bytes);
            PartitionPageWrite(page, kPartSignature, kPartVersion, m_partition_num, m_part_entries);
            break;
        case KIND_LPCB:
            PcbPageWrite(page, "LOCKPCHD", m_ctl_blk[CTL_LPCB][dut]);
            break;
        case KIND_UNLOCKED_MAP:
            MapPageWrite(page, kUnlockedMapHeader, dut, m_UnlockedAreaStartBlk, m_usRBAStartNo, m_member.map_limit,
                         1);
            break;
        case KIND_LOCKED_MAP:
            MapPageWrite(page, kLockedMapHeader, dut, 0, m_UnlockedAreaStartBlk, m_member.map_limit, 1);
            break;
        default:
            break;
    }
}

void BBMgr_Samsung_GBBM2_XSR::ECC_GenM(uchar* ecc, const uchar* sector) {
    const codec::LineColumnParity p = codec::LineColumnParityOf({sector, SECTOR_BYTES});
    const u32 code = ~codec::PackParity(p, kGenMLayout);
    ecc[0] = uchar(code);
    ecc[1] = uchar(code >> 8);
    ecc[2] = uchar(code >> 16);
}

void BBMgr_Samsung_GBBM2_XSR::SectorEccWrite(uchar* page) {
    for (u32 s = 0; s < SECTORS_PER_PAGE; ++s) {
        uchar ecc[3];
        ECC_GenM(ecc, page + SECTOR_BYTES * s);
        uchar* piece = page + m_mainarea_sz_bytes + SPARE_PIECE_BYTES * s;
        piece[8] = ecc[1];
        piece[9] = ecc[0];
        piece[10] = 0xFF;
        piece[11] = ecc[2];
    }
}

void BBMgr_Samsung_GBBM2_XSR::SectorPageGet(u32 k, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]) {
    // Blank pages carry all-0xFF sectors, whose code is FF FF FF: they are
    // handed out as they are.
    if (k == CTL_UPCB2 || page >= 2) {
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
        return;
    }
    const bool lpcb = k == CTL_LPCB;
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        uchar* out = page == 1 ? MapSectorPage(d, m_pcb_page_p[lpcb ? KIND_LOCKED_MAP : KIND_UNLOCKED_MAP][d])
                               : PcbSectorPage(d, lpcb, m_blank_marked_p);
        SectorEccWrite(out);
        data[d] = out;
    }
}

void BBMgr_Samsung_GBBM2_XSR::ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode,
                                             uchar* data[BB_NUM_DUTS], ImagePageInfo&) {
    if (block == 511) dbgprintf("block_num = 511, blk_num = %u\n", k);
    switch (m_page_size) {
        case 512:
            if (k == CTL_UPCB2)
                AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
            else
                SmallPcbBlockGet(k == CTL_LPCB, page, mode, data);
            return;
        case 1024:
            SectorPageGet(k, page, mode, data);
            return;
        case 2048:
        case 256:
            PageSizeRaise(true);
        default:
            PageSizeRaise(false);
    }
}
