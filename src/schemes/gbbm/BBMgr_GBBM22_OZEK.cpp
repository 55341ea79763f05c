// Scheme "OZEK GBBM v2.2" (unique id 112): a GBBM 2.2 image on the GBBM/XSR
// frame. It rebuilds its control pages whenever block 0 page 0 is asked
// for, so every programming pass writes pages computed from the current bad
// block lists.

#include "schemes/gbbm/BBMgr_GBBM22_OZEK.h"

#include "EccGen.h"
#include "dbg.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kFile = "BBMgr_GBBM22_OZEK";

// Lines the host shows for the raises of this file.
enum : u16 {
    LINE_FEATURE = 214,
    LINE_PART_COUNT = 228,
};

const uchar kMapHeader[4] = {0xFE, 0xFC, 0x01, 0x00};
const uchar kPartSignature[8] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};
constexpr u32 kPartVersion = 0x00011000;
constexpr u32 kMapSectors = 4;

}  // namespace

const GbbmFrame::Member BBMgr_GBBM22_OZEK::MEMBER{
    kFile,
    "BBMgr_GBBM22_OZEK: dtor\n",
    4,    // RSV1, RSV2, first UPCB, UPCB2 from the bottom of the RBA
    2,    // first LPCB, LPCB2 from the top of the device
    254,  // two map sectors of 127 entries
    7,    // page kinds 0-6
    X16_SPARE_BLANK,
    false,  // control blocks are not read back
    0,      // no boot area
};

const GbbmFrame::Member BBMgr_GBBM22_OZEK::MEMBER_ONE_SECTOR{
    kFile, "BBMgr_GBBM22_OZEK: dtor\n", 4, 2, MAP_ENTRIES_PER_SECTOR, 7, X16_SPARE_BLANK, false, 0,
};

BB_SCHEME_REGISTRATION("OZEK GBBM v2.2", kFile, 112, BBMgr_GBBM22_OZEK::Construct);

const GbbmFrame::Member& BBMgr_GBBM22_OZEK::MemberFor(u32 pageWords, uchar widthBits, const Member& full,
                                                      const Member& oneSector) {
    const u32 mainBytes = pageWords * (widthBits == 16 ? 2u : 1u);
    return mainBytes < 2 * SECTOR_BYTES ? oneSector : full;
}

BBMgr_GBBM22_OZEK::BBMgr_GBBM22_OZEK(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_GBBM22_OZEK(BB_SCHEME_CTOR_ARGS, MemberFor(pageWords, widthBits, MEMBER, MEMBER_ONE_SECTOR),
                        "BBMgr_GBBM22_OZEK::ctor\n", true) {}

BBMgr_GBBM22_OZEK::BBMgr_GBBM22_OZEK(BB_SCHEME_CTOR_PARAMS, const Member& member, const char* ctorLine,
                                     bool rebuildAtFirstPage)
    : GbbmFrame(BB_SCHEME_CTOR_ARGS, member),
      m_WOLTID(0),
      m_WOLTSize(0),
      m_WOLTInf{},
      m_ID{},
      m_Attribute{},
      m_Start{},
      m_Length{},
      m_NumOfPartEntry(0),
      m_unlocked_start(13),
      m_rebuild_at_first_page(rebuildAtFirstPage) {
    std::memset(m_WOLTInf, 0xFF, sizeof m_WOLTInf);
    dbgprintf("%s", ctorLine);
}

BBMgr_GBBM22_OZEK::~BBMgr_GBBM22_OZEK() {}

BadBlockMgr* BBMgr_GBBM22_OZEK::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GBBM22_OZEK>(params);
}

const char* BBMgr_GBBM22_OZEK::PartitionFeatureName(u32 field, u32 j) {
    static const auto names = [] {
        std::array<std::array<std::string, 4>, MAX_PARTITIONS> n;
        static const char* const suffix[4] = {" ID", " Attribute", " Start", " Length"};
        for (u32 i = 0; i < MAX_PARTITIONS; ++i)
            for (u32 f = 0; f < 4; ++f) n[i][f] = "Partition " + std::to_string(i + 1) + suffix[f];
        return n;
    }();
    return names[j][field].c_str();
}

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_GBBM22_OZEK::InitializePartInfo() {
    const char* file = m_member.file;
    SFValueGetPrivate(m_NumOfPartEntry_name, &m_NumOfPartEntry, LINE_FEATURE, file);
    // The partition page holds 31 entries in its one sector.
    if (m_NumOfPartEntry > MAX_PARTITIONS)
        FrameRaise(ERR_ALG_SETUP, LINE_PART_COUNT, "NumOfPartEntry exceeds 31 partitions");
    for (u32 j = 0; j < m_NumOfPartEntry; ++j) {
        SFValueGetPrivate(PartitionFeatureName(PART_ID, j), &m_ID[j], LINE_FEATURE, file);
        SFValueGetPrivate(PartitionFeatureName(PART_ATTRIBUTE, j), &m_Attribute[j], LINE_FEATURE, file);
        SFValueGetPrivate(PartitionFeatureName(PART_START, j), &m_Start[j], LINE_FEATURE, file);
        SFValueGetPrivate(PartitionFeatureName(PART_LENGTH, j), &m_Length[j], LINE_FEATURE, file);
    }
}

void BBMgr_GBBM22_OZEK::WoltTextCopy(const char* name, uchar* field) {
    char* text = nullptr;
    if (!m_flashapi_p->SFStringGet(name, &text) || !text) return;
    const std::size_t n = strnlen(text, WOLT_TEXT_BYTES);
    std::memcpy(field, text, n);
    if (n < WOLT_TEXT_BYTES) field[n] = 0;
}

void BBMgr_GBBM22_OZEK::Initialize() {
    const char* file = m_member.file;
    InitializePartInfo();
    SFValueGetPrivate(m_unlocked_feature_name, &m_unlocked_start, LINE_FEATURE, file);
    u32 rbaSize = 0;
    SFValueGetPrivate(m_spec_func_RBA_size, &rbaSize, LINE_FEATURE, file);
    ReserveAndInitialize(rbaSize);
    ReadRbaArea();
    ReadUbaArea();
    UnlockedStartSet(m_unlocked_start);

    SFValueGetPrivate(m_WOLTID_name, &m_WOLTID, LINE_FEATURE, file);
    SFValueGetPrivate(m_WOLTSize_name, &m_WOLTSize, LINE_FEATURE, file);
    std::memset(m_WOLTInf, 0xFF, sizeof m_WOLTInf);
    WoltTextCopy(m_WOLTInf1_name, m_WOLTInf);
    WoltTextCopy(m_WOLTInf2_name, m_WOLTInf + WOLT_TEXT_BYTES);

    CheckLayout();
    ComputeDataBlocks();
    // The host maps are indexed by logical block: the six control blocks
    // are the logical blocks after the data blocks.
    SelectControlBlocks();
}

// ---------------------------------------------------------------------------
// Replacement and pages

int BBMgr_GBBM22_OZEK::CalculateReplacementBlks() {
    const int result = GbbmFrame::CalculateReplacementBlks();
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (m_bad_blk_listed[d] > m_blk_bad_max) continue;
        dbgprintf(" m_first_UPCB_blk[%u] = %u m_first_LPCB_blk[%u] = %u\n", d, first_UPCB_blk(d), d,
                  first_LPCB_blk(d));
    }
    return result;
}

void BBMgr_GBBM22_OZEK::BuildPageMain(u32 dut, uchar kind, uchar* page) {
    switch (kind) {
        case KIND_UPCB:
            PcbPageWrite(page, "ULOCKPCH", UPCB2_blk(dut));
            break;
        case KIND_PARTITION: {
            PartitionEntry entries[MAX_PARTITIONS] = {};
            for (u32 j = 0; j < m_NumOfPartEntry && j < MAX_PARTITIONS; ++j)
                entries[j] = {m_ID[j], m_Attribute[j], m_Start[j], m_Length[j]};
            PartitionPageWrite(page, kPartSignature, kPartVersion, m_NumOfPartEntry, entries);
            break;
        }
        case KIND_LPCB:
            PcbPageWrite(page, "LOCKPCHD", LPCB2_blk(dut));
            break;
        case KIND_UNLOCKED_MAP:
            MapPageWrite(page, kMapHeader, dut, m_UnlockedAreaStartBlk, m_usRBAStartNo, m_bad_blk_listed[dut],
                         kMapSectors);
            break;
        case KIND_LOCKED_MAP:
            MapPageWrite(page, kMapHeader, dut, 0, m_UnlockedAreaStartBlk, m_bad_blk_listed[dut], kMapSectors);
            break;
        case KIND_UPCB_B:
            PcbPageWrite(page, "ULOCKPCH", first_UPCB_blk(dut));
            break;
        case KIND_WOLT:
            Put32(page, m_WOLTID);
            Put32(page + 4, m_WOLTSize);
            std::memcpy(page + 8, m_WOLTInf, SECTOR_BYTES - 8);
            break;
        default:
            break;
    }
}

void BBMgr_GBBM22_OZEK::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                    ImagePageInfo& info) {
    // The control pages of a programming pass come from the current lists.
    if (m_rebuild_at_first_page && block == 0 && page == 0) PCBBufferGenerate();
    GbbmFrame::PageDataGet(block, page, mode, data, info);
}

uchar* BBMgr_GBBM22_OZEK::EccSectorPage(u32 dut, const uchar* const sectors[SECTORS_PER_PAGE],
                                        const uchar* const spares[SECTORS_PER_PAGE], u32 eccPieces) {
    uchar* out = SectorPageCompose(dut, nullptr, sectors, spares);
    for (u32 i = 0; i < eccPieces; ++i) {
        EccGen3(out + SECTOR_BYTES * i, true);
        std::memcpy(out + m_mainarea_sz_bytes + SPARE_PIECE_BYTES * i + 8, ecc_gen, 3);
    }
    return out;
}

void BBMgr_GBBM22_OZEK::SmallPageGet(u32 k, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]) {
    const bool lpcb = k == CTL_FIRST_LPCB;
    if (k == CTL_UPCB2) {
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
        return;
    }
    const u32 pcbKind = lpcb ? KIND_LPCB : KIND_UPCB;
    const u32 mapKind = lpcb ? KIND_LOCKED_MAP : KIND_UNLOCKED_MAP;
    if (m_width_bits == 8) {
        if (page < 2)
            KindPerDut(mode, data, pcbKind);
        else if (page < 4 && lpcb)
            KindPerDut(mode, data, KIND_PARTITION);
        else if (page < 4)
            AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
        else
            KindPerDut(mode, data, mapKind);
        return;
    }
    // 16-bit bus: the page buffer with its first 512 bytes again at byte 512.
    u32 kind;
    if (page == 0) {
        kind = pcbKind;
    } else if (page == 1 && lpcb) {
        kind = KIND_PARTITION;
    } else if (page == 1) {
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
        return;
    } else if (page < 4) {
        kind = mapKind;
    } else {
        AllDuts(mode, data, DATA_MODE_SAME, m_blank_page_p);
        return;
    }
    mode = DATA_MODE_PER_DUT;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        uchar* out = m_sector_page_p[d];
        std::memcpy(out, m_pcb_page_p[kind][d], m_page_bytes);
        std::memcpy(out + SECTOR_BYTES, out, SECTOR_BYTES);
        data[d] = out;
    }
}

void BBMgr_GBBM22_OZEK::SectorPageGet(u32 k, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]) {
    const bool large = m_page_size == 2048;
    const bool lpcb = k == CTL_FIRST_LPCB;
    // Map sectors 2 and 3 would follow on page 2 for more than 254 entries,
    // which no DUT with control pages has.
    if (page >= 2 || (!large && k == CTL_UPCB2)) {
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
        return;
    }
    mode = DATA_MODE_PER_DUT;
    const uchar* b = m_blank_page_p;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (page == 1) {
            const uchar* map = m_pcb_page_p[lpcb ? KIND_LOCKED_MAP : KIND_UNLOCKED_MAP][d];
            const uchar* const sectors[SECTORS_PER_PAGE] = {map, map, map + SECTOR_BYTES, map + SECTOR_BYTES};
            const uchar* const spares[SECTORS_PER_PAGE] = {map, map, map, map};
            data[d] = EccSectorPage(d, sectors, spares, SECTORS_PER_PAGE);
        } else if (lpcb) {
            const uchar* l = m_pcb_page_p[KIND_LPCB][d];
            const uchar* p = m_pcb_page_p[KIND_PARTITION][d];
            const uchar* const sectors[SECTORS_PER_PAGE] = {l, l, p, p};
            data[d] = EccSectorPage(d, sectors, sectors, SECTORS_PER_PAGE);
        } else if (large) {
            const uchar* a = m_pcb_page_p[KIND_UPCB][d];
            const uchar* pcb = k == CTL_FIRST_UPCB ? a : m_pcb_page_p[KIND_UPCB_B][d];
            const uchar* w = m_pcb_page_p[KIND_WOLT][d];
            const uchar* const sectors[SECTORS_PER_PAGE] = {pcb, pcb, w, w};
            const uchar* const spares[SECTORS_PER_PAGE] = {a, a, a, a};
            data[d] = EccSectorPage(d, sectors, spares, SECTORS_PER_PAGE);
        } else {
            // 1024 words: the UPCB sectors alone; sectors 2 and 3 stay blank.
            const uchar* a = m_pcb_page_p[KIND_UPCB][d];
            const uchar* const sectors[SECTORS_PER_PAGE] = {a, a, b, b};
            data[d] = EccSectorPage(d, sectors, sectors, 2);
        }
    }
}

void BBMgr_GBBM22_OZEK::ControlPageGet(u32 k, u32, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                       ImagePageInfo&) {
    if (k == CTL_RSV1 || k == CTL_RSV2) {
        AllDuts(mode, data, DATA_MODE_SAME, m_blank_page_p);
        return;
    }
    if (k == CTL_LPCB2) {
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
        return;
    }
    switch (m_page_size) {
        case 512:
            if (m_width_bits != 8 && m_width_bits != 16) PageSizeRaise(false);
            SmallPageGet(k, page, mode, data);
            return;
        case 1024:
        case 2048:
            SectorPageGet(k, page, mode, data);
            return;
        case 256:
            PageSizeRaise(true);
        default:
            PageSizeRaise(false);
    }
}
