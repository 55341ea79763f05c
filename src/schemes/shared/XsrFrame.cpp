// The set-up steps, partition entries and small-page placement of the
// members with an XSR partition page.

#include "schemes/shared/XsrFrame.h"

#include "dbg.h"

#include <cstring>

XsrFrame::XsrFrame(BB_SCHEME_CTOR_PARAMS, const Member& member)
    : GbbmFrame(BB_SCHEME_CTOR_ARGS, member), m_partition_num(0), m_part_entries{} {}

void XsrFrame::AreasRead(u16 line) {
    const char* file = m_member.file;
    u32 unlockedStart = 0;
    SFValueGetPrivate(m_unlocked_feature_name, &unlockedStart, line, file);
    u32 rbaSize = 0;
    SFValueGetPrivate(m_spec_func_RBA_size, &rbaSize, line, file);
    ReserveAndInitialize(rbaSize);
    ReadRbaArea();
    ReadUbaArea();
    UnlockedStartSet(unlockedStart);
}

void XsrFrame::LayoutFinish() {
    CheckLayout();
    ComputeDataBlocks();
    // The host maps are indexed by logical block: the control blocks are
    // the logical blocks after the data blocks.
    SelectControlBlocks();
}

void XsrFrame::PartitionNumSet(u32 n) {
    m_partition_num = uchar(n);
    dbgprintf("m_partition_num = %u\n", u32(m_partition_num));
}

void XsrFrame::PartEntriesBuild(u16 line) {
    const u32 blockBytes = m_pages_per_block * m_page_size * m_dev_word_size;
    m_partitions.EntriesBuild(*this, m_partition_num, blockBytes, line, m_member.file, m_part_entries);
}

uchar* XsrFrame::PcbSectorPage(u32 dut, bool lpcb, const uchar* upcbFill) {
    const uchar* pcb = m_pcb_page_p[lpcb ? KIND_LPCB : KIND_UPCB][dut];
    const uchar* upper = lpcb ? m_pcb_page_p[KIND_PARTITION][dut] : upcbFill;
    const uchar* const sectors[SECTORS_PER_PAGE] = {pcb, pcb, upper, upper};
    return SectorPageCompose(dut, nullptr, sectors, sectors);
}

void XsrFrame::SmallPcbBlockGet(bool lpcb, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]) {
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
    if (m_width_bits != 16) PageSizeRaise(false);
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
