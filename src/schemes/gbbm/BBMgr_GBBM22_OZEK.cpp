// Scheme "OZEK GBBM v2.2" (unique id 112): a GBBM 2.2 image on the GBBM/XSR
// frame. It rebuilds its control pages whenever block 0 page 0 is asked
// for, so every programming pass writes pages computed from the current bad
// block lists.

#include "schemes/gbbm/BBMgr_GBBM22_OZEK.h"

#include "EccGen.h"
#include "codec/bytes.h"
#include "dbg.h"

#include <cstring>

namespace {

const char* const kFile = "BBMgr_GBBM22_OZEK";

// Lines the host shows for the raises of this file.
enum : u16 {
    LINE_FEATURE = 214,
    LINE_PART_COUNT = 228,
};

const uchar kMapHeader[4] = {0xFE, 0xFC, 0x01, 0x00};
const uchar kPartSignature[8] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};

}  // namespace

const BBMgr_GBBM22_OZEK::PcbFormat BBMgr_GBBM22_OZEK::FORMAT{
    0x00011000,
    CTL_LPCB2,
    0,  // the locked map from block 0
    4,  // up to four map sectors
};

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
                                     bool rebuildAtFirstPage, const PcbFormat& format)
    : XsrFrame(BB_SCHEME_CTOR_ARGS, member),
      m_WOLTID(0),
      m_WOLTSize(0),
      m_WOLTInf{},
      m_NumOfPartEntry(0),
      m_format(format),
      m_rebuild_at_first_page(rebuildAtFirstPage) {
    std::memset(m_WOLTInf, 0xFF, sizeof m_WOLTInf);
    if (ctorLine) dbgprintf("%s", ctorLine);
}

BBMgr_GBBM22_OZEK::~BBMgr_GBBM22_OZEK() {}

BadBlockMgr* BBMgr_GBBM22_OZEK::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GBBM22_OZEK>(params);
}

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_GBBM22_OZEK::InitializePartInfo() {
    const char* file = m_member.file;
    SFValueGetPrivate(m_NumOfPartEntry_name, &m_NumOfPartEntry, LINE_FEATURE, file);
    // The partition page holds 31 entries in its one sector.
    if (m_NumOfPartEntry > MAX_PARTITIONS)
        FrameRaise(ERR_ALG_SETUP, LINE_PART_COUNT, "NumOfPartEntry exceeds 31 partitions");
    using L = XsrPartitionList;
    for (u32 j = 0; j < m_NumOfPartEntry; ++j) {
        PartitionEntry& e = m_part_entries[j];
        SFValueGetPrivate(L::PartitionFeatureName(L::PART_ID, j), &e.id, LINE_FEATURE, file);
        SFValueGetPrivate(L::PartitionFeatureName(L::PART_ATTRIBUTE, j), &e.attribute, LINE_FEATURE, file);
        SFValueGetPrivate(L::PartitionFeatureName(L::PART_START, j), &e.start, LINE_FEATURE, file);
        SFValueGetPrivate(L::PartitionFeatureName(L::PART_LENGTH, j), &e.length, LINE_FEATURE, file);
    }
    m_partition_num = uchar(m_NumOfPartEntry);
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
    AreasRead(LINE_FEATURE);

    SFValueGetPrivate(m_WOLTID_name, &m_WOLTID, LINE_FEATURE, file);
    SFValueGetPrivate(m_WOLTSize_name, &m_WOLTSize, LINE_FEATURE, file);
    std::memset(m_WOLTInf, 0xFF, sizeof m_WOLTInf);
    WoltTextCopy(m_WOLTInf1_name, m_WOLTInf);
    WoltTextCopy(m_WOLTInf2_name, m_WOLTInf + WOLT_TEXT_BYTES);
    LayoutFinish();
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
        case KIND_PARTITION:
            PartitionPageWrite(page, kPartSignature, m_format.part_version, m_partition_num, m_part_entries);
            break;
        case KIND_LPCB:
            PcbPageWrite(page, "LOCKPCHD", m_ctl_blk[m_format.lpcb_names][dut]);
            break;
        // Pages are built only for DUTs within the member's map limit, so
        // the limit examines the whole list.
        case KIND_UNLOCKED_MAP:
            MapPageWrite(page, kMapHeader, dut, m_UnlockedAreaStartBlk, m_usRBAStartNo, m_member.map_limit,
                         m_format.map_sectors);
            break;
        case KIND_LOCKED_MAP:
            MapPageWrite(page, kMapHeader, dut, m_format.locked_from, m_UnlockedAreaStartBlk, m_member.map_limit,
                         m_format.map_sectors);
            break;
        case KIND_UPCB_B:
            PcbPageWrite(page, "ULOCKPCH", first_UPCB_blk(dut));
            break;
        case KIND_WOLT:
            codec::PutLe32(page, m_WOLTID);
            codec::PutLe32(page + 4, m_WOLTSize);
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
            if (k == CTL_UPCB2)
                AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
            else
                SmallPcbBlockGet(k == CTL_FIRST_LPCB, page, mode, data);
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
