// Scheme "Samsung GBBM2" (unique id 33).

#include "schemes/gbbm/BBMgr_GBBM2.h"

#include <cstring>

namespace {

const char* const kFile = "BBMgr_GBBM2";

// Lines the host shows for the raises of this file.
enum : u16 {
    LINE_FEATURE = 210,
};

const uchar kMapHeader[4] = {0xFE, 0xFC, 0x01, 0x00};

}  // namespace

const GbbmFrame::Member BBMgr_GBBM2::MEMBER{
    kFile,
    "BBMgr_GBBM2: dtor\n",
    2,    // UPCB, UPCB2 from the bottom of the RBA
    1,    // LPCB from the top of the device
    127,  // one map sector
    5,    // page kinds 0-4
    X16_SPARE_BLANK,
    false,  // control blocks are not read back
    0,      // no boot area
};

BB_SCHEME_REGISTRATION("Samsung GBBM2", kFile, 33, BBMgr_GBBM2::Construct);

BBMgr_GBBM2::BBMgr_GBBM2(BB_SCHEME_CTOR_PARAMS) : GbbmFrame(BB_SCHEME_CTOR_ARGS, MEMBER) {}

BBMgr_GBBM2::BBMgr_GBBM2(BB_SCHEME_CTOR_PARAMS, const Member& member) : GbbmFrame(BB_SCHEME_CTOR_ARGS, member) {}

BBMgr_GBBM2::~BBMgr_GBBM2() {}

BadBlockMgr* BBMgr_GBBM2::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_GBBM2>(params); }

void BBMgr_GBBM2::Initialize() {
    const char* file = m_member.file;
    u32 unlockedStart = 0;
    SFValueGetPrivate(m_unlocked_feature_name, &unlockedStart, LINE_FEATURE, file);
    u32 rbaSize = 0;
    SFValueGetPrivate(m_spec_func_RBA_size, &rbaSize, LINE_FEATURE, file);
    ReserveAndInitialize(rbaSize);
    ReadRbaArea();
    ReadUbaArea();
    u32 unused = 0;
    SFValueGetPrivate(m_spec_func_OS_start, &unused, LINE_FEATURE, file);
    SFValueGetPrivate(m_spec_func_OS_size, &unused, LINE_FEATURE, file);
    UnlockedStartSet(unlockedStart);
    MemberFeaturesRead();
    CheckLayout();
    ComputeDataBlocks();
    SelectControlBlocks();
}

void BBMgr_GBBM2::MemberFeaturesRead() {}

void BBMgr_GBBM2::BuildPageMain(u32 dut, uchar kind, uchar* page) {
    switch (kind) {
        case KIND_UPCB:
            PcbPageWrite(page, "ULOCKPCH", UPCB2_blk(dut));
            break;
        case KIND_LPCB:
            PcbPageWrite(page, "LOCKPCHD", LPCB_blk(dut));
            break;
        case KIND_UNLOCKED_MAP:
            MapPageWrite(page, kMapHeader, dut, m_UnlockedAreaStartBlk, m_usRBAStartNo, m_member.map_limit, 1);
            break;
        case KIND_LOCKED_MAP:
            MapPageWrite(page, kMapHeader, dut, 0, m_UnlockedAreaStartBlk, m_member.map_limit, 1);
            break;
        default:
            break;  // the partition page stays all 0xFF
    }
}

void BBMgr_GBBM2::SmallPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                               ImagePageInfo& info) {
    if (k == CTL_UPCB2 || (k == CTL_UPCB && (page == 2 || page == 3))) {
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
    } else if (k == CTL_LPCB && (page == 2 || page == 3)) {
        AllDuts(mode, data, DATA_MODE_SAME, ImagePage(block, page, info));
    } else if (page < 2) {
        KindPerDut(mode, data, k == CTL_UPCB ? KIND_UPCB : KIND_LPCB);
    } else {
        KindPerDut(mode, data, k == CTL_UPCB ? KIND_UNLOCKED_MAP : KIND_LOCKED_MAP);
    }
}

void BBMgr_GBBM2::ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                 ImagePageInfo& info) {
    switch (m_page_size) {
        case 512:
            SmallPageGet(k, block, page, mode, data, info);
            return;
        case 1024:
            break;
        case 2048:
        case 256:
            PageSizeRaise(true);
        default:
            PageSizeRaise(false);
    }

    // Sector layout: page 0 the PCB sectors, page 1 the map, the rest blank.
    const bool blank = k == CTL_UPCB2 || page >= 2;
    if (blank) {
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
        return;
    }
    const uchar* image = (k == CTL_LPCB && page == 0) ? ImagePage(block, 0, info) : nullptr;
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        const uchar* b = m_blank_page_p;
        if (page == 1) {
            data[d] = MapSectorPage(d, m_pcb_page_p[k == CTL_UPCB ? KIND_UNLOCKED_MAP : KIND_LOCKED_MAP][d]);
        } else if (k == CTL_UPCB) {
            const uchar* u = m_pcb_page_p[KIND_UPCB][d];
            const uchar* const sectors[SECTORS_PER_PAGE] = {u, u, b, b};
            data[d] = SectorPageCompose(d, nullptr, sectors, sectors);
        } else {
            const uchar* l = m_pcb_page_p[KIND_LPCB][d];
            const uchar* const sectors[SECTORS_PER_PAGE] = {l, l, nullptr, nullptr};
            data[d] = SectorPageCompose(d, image, sectors, sectors);
        }
    }
}
