// Scheme "Samsung GBBM2.2 For RUX File" (unique id 77).

#include "schemes/gbbm/BBMgr_GBBM2_RUX_RFS121.h"

#include "dbg.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_GBBM2_RUX_RFS121";

// Lines the host shows for the raises of this file.
enum : u16 {
    LINE_PART_FEATURE = 226,
    LINE_FEATURE = 262,
    LINE_FORMAT_FEATURE = 330,
};

const uchar kMapHeader[4] = {0xFE, 0xFC, 0x01, 0x00};
const uchar kPartSignature[8] = {'X', 'S', 'R', 'P', 'A', 'R', 'T', 'I'};
constexpr u32 kPartVersion = 0x00011000;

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

BB_SCHEME_REGISTRATION("Samsung GBBM2.2 For RUX File", kFile, 77, BBMgr_GBBM2_RUX_RFS121::Construct);

BBMgr_GBBM2_RUX_RFS121::BBMgr_GBBM2_RUX_RFS121(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_GBBM2_RUX_RFS121(BB_SCHEME_CTOR_ARGS, MEMBER, "BBMgr_GBBM2_RUX_RFS121::ctor\n") {}

BBMgr_GBBM2_RUX_RFS121::BBMgr_GBBM2_RUX_RFS121(BB_SCHEME_CTOR_PARAMS, const Member& member, const char* ctorLine)
    : BBMgr_GBBM22_OZEK(BB_SCHEME_CTOR_ARGS, member, ctorLine, false),
      m_partition_num(0),
      m_partitions_read(0),
      m_part_entries{} {}

BBMgr_GBBM2_RUX_RFS121::~BBMgr_GBBM2_RUX_RFS121() {}

BadBlockMgr* BBMgr_GBBM2_RUX_RFS121::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GBBM2_RUX_RFS121>(params);
}

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_GBBM2_RUX_RFS121::InitializePartInfo() {
    const char* file = m_member.file;
    u32 j = 0;
    for (; j < MAX_PARTITIONS; ++j) {
        try {
            SFValueGetPrivate(PartitionFeatureName(PART_ID, j), &m_ID[j], LINE_PART_FEATURE, file);
            SFValueGetPrivate(PartitionFeatureName(PART_ATTRIBUTE, j), &m_Attribute[j], LINE_PART_FEATURE, file);
            SFValueGetPrivate(PartitionFeatureName(PART_START, j), &m_Start[j], LINE_PART_FEATURE, file);
            SFValueGetPrivate(PartitionFeatureName(PART_LENGTH, j), &m_Length[j], LINE_PART_FEATURE, file);
        } catch (const HostException&) {
            // The first missing feature ends the list; the partly read
            // partition leaves no values behind.
            m_ID[j] = m_Attribute[j] = m_Start[j] = m_Length[j] = 0;
            break;
        }
    }
    for (u32 i = j; i < MAX_PARTITIONS; ++i) m_ID[i] = m_Attribute[i] = m_Start[i] = m_Length[i] = 0;
    m_partitions_read = j;
    if (j < MAX_PARTITIONS) {
        char line[160];
        std::snprintf(line, sizeof line, "Partition info number is %u \n", j);
        m_flashapi_p->EvtLogPost(line);
        if (j > 0) {
            const u32 last = j - 1;
            std::snprintf(line, sizeof line,
                          "Last partition info = %u, ID = %4X, Attribute = %4X, Start = %4X, m_Length = %4X, \n", j,
                          m_ID[last], m_Attribute[last], m_Start[last], m_Length[last]);
            m_flashapi_p->EvtLogPost(line);
        }
    }
    // The first partition starts at 0 and counts for itself; the page's one
    // sector holds 31 entries.
    u32 num = 1;
    for (u32 i = 0; i < j; ++i)
        if (m_Start[i] != 0) ++num;
    if (num > MAX_PARTITIONS) num = MAX_PARTITIONS;
    m_partition_num = uchar(num);
    dbgprintf("m_partition_num = %d\n", int(m_partition_num));
}

void BBMgr_GBBM2_RUX_RFS121::Initialize() {
    const char* file = m_member.file;
    InitializePartInfo();
    SFValueGetPrivate(m_unlocked_feature_name, &m_unlocked_start, LINE_FEATURE, file);
    u32 rbaSize = 0;
    SFValueGetPrivate(m_spec_func_RBA_size, &rbaSize, LINE_FEATURE, file);
    ReserveAndInitialize(rbaSize);
    ReadRbaArea();
    ReadUbaArea();
    UnlockedStartSet(m_unlocked_start);
    CheckLayout();
    ComputeDataBlocks();
    // The host maps are indexed by logical block: the six control blocks
    // are the logical blocks after the data blocks.
    SelectControlBlocks();
}

// ---------------------------------------------------------------------------
// Pages

void BBMgr_GBBM2_RUX_RFS121::PartEntriesBuild() {
    u32 bytesFormat = 0;
    SFValueGetPrivate(m_part_format_name, &bytesFormat, LINE_FORMAT_FEATURE, m_member.file);
    const u32 blockBytes = m_pages_per_block * m_page_size * m_dev_word_size;
    const bool divide = bytesFormat != 0 && blockBytes != 0;
    for (u32 j = 0; j < MAX_PARTITIONS; ++j) {
        PartitionEntry& e = m_part_entries[j];
        if (j >= m_partition_num) {
            e = {};
            continue;
        }
        e.id = m_ID[j];
        e.attribute = m_Attribute[j];
        e.start = divide ? m_Start[j] / blockBytes : m_Start[j];
        e.length = divide ? m_Length[j] / blockBytes : m_Length[j];
    }
}

int BBMgr_GBBM2_RUX_RFS121::PCBBufferGenerate() {
    PartEntriesBuild();
    return GbbmFrame::PCBBufferGenerate();
}

void BBMgr_GBBM2_RUX_RFS121::BuildPageMain(u32 dut, uchar kind, uchar* page) {
    switch (kind) {
        case KIND_UPCB:
            PcbPageWrite(page, "ULOCKPCH", UPCB2_blk(dut));
            break;
        case KIND_PARTITION:
            PartitionPageWrite(page, kPartSignature, kPartVersion, m_partition_num, m_part_entries);
            break;
        case KIND_LPCB:
            PcbPageWrite(page, "LOCKPCHD", first_LPCB_blk(dut));
            break;
        case KIND_UNLOCKED_MAP:
            MapPageWrite(page, kMapHeader, dut, m_UnlockedAreaStartBlk, m_usRBAStartNo, MAP_ENTRIES_PER_SECTOR, 1);
            break;
        case KIND_LOCKED_MAP:
            MapPageWrite(page, kMapHeader, dut, 0, m_UnlockedAreaStartBlk, MAP_ENTRIES_PER_SECTOR, 1);
            break;
        default:
            break;
    }
}

void BBMgr_GBBM2_RUX_RFS121::SpareAreaWrite(uchar kind, uchar* page, uchar* spare) {
    if (m_page_size != 1024 && m_page_size != 2048) {
        GbbmFrame::SpareAreaWrite(kind, page, spare);
        return;
    }
    SetSpareAreaValuesLargeDW(page, spare, kind);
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
    const uchar* b = m_blank_page_p;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (page == 1) {
            data[d] = MapSectorPageGet(d, lpcb ? KIND_LOCKED_MAP : KIND_UNLOCKED_MAP);
        } else if (lpcb) {
            const uchar* l = m_pcb_page_p[KIND_LPCB][d];
            const uchar* p = m_pcb_page_p[KIND_PARTITION][d];
            const uchar* const sectors[SECTORS_PER_PAGE] = {l, l, p, p};
            data[d] = SectorPageCompose(d, nullptr, sectors, sectors);
        } else {
            const uchar* u = m_pcb_page_p[KIND_UPCB][d];
            const uchar* const sectors[SECTORS_PER_PAGE] = {u, u, b, b};
            data[d] = SectorPageCompose(d, nullptr, sectors, sectors);
        }
    }
}

void BBMgr_GBBM2_RUX_RFS121::SmallPageGet8(u32 k, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]) {
    const bool lpcb = k == CTL_FIRST_LPCB;
    if (page < 2)
        KindPerDut(mode, data, lpcb ? KIND_LPCB : KIND_UPCB);
    else if (page < 4 && lpcb)
        KindPerDut(mode, data, KIND_PARTITION);
    else if (page < 4)
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
    else
        KindPerDut(mode, data, lpcb ? KIND_LOCKED_MAP : KIND_UNLOCKED_MAP);
}

void BBMgr_GBBM2_RUX_RFS121::SmallPageGet16(u32 k, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]) {
    const bool lpcb = k == CTL_FIRST_LPCB;
    u32 kind;
    if (page == 0) {
        kind = lpcb ? KIND_LPCB : KIND_UPCB;
    } else if (page == 1 && lpcb) {
        kind = KIND_PARTITION;
    } else if (page == 1) {
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
        return;
    } else if (page < 4) {
        kind = lpcb ? KIND_LOCKED_MAP : KIND_UNLOCKED_MAP;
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

void BBMgr_GBBM2_RUX_RFS121::ControlPageGet(u32 k, u32, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                            ImagePageInfo&) {
    if (k == CTL_RSV1 || k == CTL_RSV2) {
        AllDuts(mode, data, DATA_MODE_SAME, m_blank_page_p);
        return;
    }
    if (k == CTL_UPCB2 || k == CTL_LPCB2) {
        AllDuts(mode, data, DATA_MODE_PER_DUT, m_blank_page_p);
        return;
    }
    switch (m_page_size) {
        case 512:
            if (m_width_bits == 8)
                SmallPageGet8(k, page, mode, data);
            else if (m_width_bits == 16)
                SmallPageGet16(k, page, mode, data);
            else
                PageSizeRaise(false);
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
