// Scheme "Samsung GBBM2.2 For RUX File" (unique id 77).

#include "schemes/gbbm/BBMgr_GBBM2_RUX_RFS121.h"

#include "dbg.h"

#include <cstring>

namespace {

const char* const kFile = "BBMgr_GBBM2_RUX_RFS121";

// Lines the host shows for the raises of this file.
enum : u16 {
    LINE_PART_FEATURE = 226,
    LINE_FEATURE = 262,
    LINE_FORMAT_FEATURE = 330,
};

}  // namespace

const GbbmFrame::Member BBMgr_GBBM2_RUX_RFS121::MEMBER{
    kFile,
    "BBMgr_GBBM2_RUX_RFS121: dtor\n",
    4,                       // RSV1, RSV2, first UPCB, UPCB2 from the bottom of the RBA
    2,                       // first LPCB, LPCB2 from the top of the device
    MAP_ENTRIES_PER_SECTOR,  // one map sector
    5,                       // page kinds 0-4
    X16_SPARE_FIXED,
    false,  // control blocks are not read back
    0,      // no boot area
};

const BBMgr_GBBM22_OZEK::PcbFormat BBMgr_GBBM2_RUX_RFS121::FORMAT{
    0x00011000,
    CTL_FIRST_LPCB,  // the LPCB page names its own block
    0,               // the locked map from block 0
    1,               // one map sector
};

BB_SCHEME_REGISTRATION("Samsung GBBM2.2 For RUX File", kFile, 77, BBMgr_GBBM2_RUX_RFS121::Construct);

BBMgr_GBBM2_RUX_RFS121::BBMgr_GBBM2_RUX_RFS121(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_GBBM2_RUX_RFS121(BB_SCHEME_CTOR_ARGS, MEMBER, "BBMgr_GBBM2_RUX_RFS121::ctor\n", FORMAT) {}

BBMgr_GBBM2_RUX_RFS121::BBMgr_GBBM2_RUX_RFS121(BB_SCHEME_CTOR_PARAMS, const Member& member, const char* ctorLine,
                                               const PcbFormat& format)
    : BBMgr_GBBM22_OZEK(BB_SCHEME_CTOR_ARGS, member, ctorLine, false, format) {}

BBMgr_GBBM2_RUX_RFS121::~BBMgr_GBBM2_RUX_RFS121() {}

BadBlockMgr* BBMgr_GBBM2_RUX_RFS121::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GBBM2_RUX_RFS121>(params);
}

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_GBBM2_RUX_RFS121::InitializePartInfo() {
    m_partitions.Read(*this, m_flashapi_p, LINE_PART_FEATURE, m_member.file, 0);
    // The first partition starts at 0 and counts for itself; the page's one
    // sector holds 31 entries.
    const u32 n = 1 + m_partitions.CountWithStart();
    PartitionNumSet(n < MAX_PARTITIONS ? n : MAX_PARTITIONS);
}

void BBMgr_GBBM2_RUX_RFS121::Initialize() {
    InitializePartInfo();
    AreasRead(LINE_FEATURE);
    LayoutFinish();
}

// ---------------------------------------------------------------------------
// Pages

int BBMgr_GBBM2_RUX_RFS121::PCBBufferGenerate() {
    PartEntriesBuild(LINE_FORMAT_FEATURE);
    return GbbmFrame::PCBBufferGenerate();
}

void BBMgr_GBBM2_RUX_RFS121::SpareAreaWrite(uchar kind, uchar* page, uchar* spare) {
    if (m_page_size != 1024 && m_page_size != 2048) {
        GbbmFrame::SpareAreaWrite(kind, page, spare);
        return;
    }
    SetSpareAreaValuesLargeDW(page, spare, kind);
    ControlCodeWrite(page, spare);
}

void BBMgr_GBBM2_RUX_RFS121::ControlCodeWrite(const uchar* page, uchar* spare) {
    GetECC(page, spare + 8);
    std::memset(spare + 8 + ECC_BYTES, 0xFF, 4);
}

void BBMgr_GBBM2_RUX_RFS121::GetECC(const uchar* data, uchar* ecc) {
    // ones[n]: parity of the set bits whose address bit n is 1; all: of
    // every set bit. Address bits 0-2 are the bit number, 3-11 the byte.
    u32 ones[12] = {};
    u32 all = 0;
    for (u32 j = 0; j < 512; ++j) {
        for (u32 b = 0; b < 8; ++b) {
            if (!((data[j] >> b) & 1)) continue;
            const u32 a = 8 * j + b;
            all ^= 1;
            for (u32 n = 0; n < 12; ++n) ones[n] ^= (a >> n) & 1;
        }
    }
    // Pn(1) and Pn(0) are 1 when their count is even.
    auto pair = [&](u32 n) -> u32 {
        const u32 p1 = ones[n] ^ 1;
        const u32 p0 = (all ^ ones[n]) ^ 1;
        return (p1 << 1) | p0;
    };
    ecc[0] = uchar(pair(3) | pair(4) << 2 | pair(5) << 4 | pair(6) << 6);
    ecc[1] = uchar(pair(7) | pair(8) << 2 | pair(9) << 4 | pair(10) << 6);
    ecc[2] = uchar(pair(11) | pair(0) << 2 | pair(1) << 4 | pair(2) << 6);
    const u32 t = all ^ 1;
    ecc[3] = uchar(0xA0 | t << 6 | t << 4);
}

// ---------------------------------------------------------------------------
// Placement

uchar* BBMgr_GBBM2_RUX_RFS121::MapSectorPageGet(u32 dut, uchar mapKind) {
    return MapSectorPage(dut, m_pcb_page_p[mapKind][dut]);
}

void BBMgr_GBBM2_RUX_RFS121::SectorPageGet(u32 k, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]) {
    const bool lpcb = k == CTL_FIRST_LPCB;
    if (page >= 2) {
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
        return;
    }
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d)
        data[d] = page == 1 ? MapSectorPageGet(d, lpcb ? KIND_LOCKED_MAP : KIND_UNLOCKED_MAP)
                            : PcbSectorPage(d, lpcb, m_blank_page_p);
}

void BBMgr_GBBM2_RUX_RFS121::ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode,
                                            uchar* data[BB_NUM_DUTS], ImagePageInfo& info) {
    // The second UPCB block is programmed blank on every page size.
    if (k == CTL_UPCB2) {
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
        return;
    }
    BBMgr_GBBM22_OZEK::ControlPageGet(k, block, page, mode, data, info);
}
