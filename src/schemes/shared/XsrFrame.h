// What the members of the GBBM/XSR frame with an XSR partition page share
// beyond the frame: the set-up steps around the areas, the user-defined
// partition list with the entries of the partition page, and the placement
// of a partition control block on 512-word pages.
//
// 512-word placement of a UPCB block and an LPCB block:
//   8-bit bus (the page buffers themselves, one per DUT):
//     UPCB: pages 0, 1 the UPCB page; 2, 3 blank; 4 and up the unlocked map;
//     LPCB: pages 0, 1 the LPCB page; 2, 3 the partition page; 4 and up the
//     locked map.
//   16-bit bus (each page built per DUT from a control page, its first 512
//   bytes repeated at byte 512):
//     UPCB: page 0 the UPCB page, 1 blank, 2 and 3 the unlocked map;
//     LPCB: page 0 the LPCB page, 1 the partition page, 2 and 3 the locked
//     map; pages 4 and up blank, one buffer for all DUTs.
#pragma once

#include "schemes/shared/GbbmFrame.h"
#include "schemes/shared/XsrPartitionList.h"

class XsrFrame : public GbbmFrame {
public:
    XsrFrame(BB_SCHEME_CTOR_PARAMS, const Member& member);

    const XsrPartitionList& Partitions() const { return m_partitions; }
    uchar PartitionNum() const { return m_partition_num; }

protected:
    // Initialize up to the layout: "Unlocked area: Start block" and "RBA
    // area: Number of blocks" (line names their raises), the reserve and the
    // page buffers, then the RBA, UBA and unlocked area values with their
    // event-log lines.
    void AreasRead(u16 line);
    // Initialize from the layout on: the layout checks, the data blocks and
    // the selection of the control blocks.
    void LayoutFinish();

    // Sets m_partition_num and writes "m_partition_num = %u\n" to the debug
    // console.
    void PartitionNumSet(u32 n);
    // The 512-word placement above for the UPCB block (lpcb false) or the
    // LPCB block; a bus neither 8 nor 16 bits wide is refused.
    void SmallPcbBlockGet(bool lpcb, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]);
    // Page 0 of the DUT's UPCB block (lpcb false) or LPCB block as four
    // 512-byte sectors: the UPCB or LPCB page in sectors 0 and 1, then
    // upcbFill or the partition page in sectors 2 and 3, each spare piece
    // from the page of its sector.
    uchar* PcbSectorPage(u32 dut, bool lpcb, const uchar* upcbFill);
    // Entries 0 .. m_partition_num - 1 of m_part_entries from the list,
    // start and length in blocks when "Partition Table Format start size"
    // is nonzero (line names its raise).
    void PartEntriesBuild(u16 line);

    XsrPartitionList m_partitions;
    uchar m_partition_num;
    PartitionEntry m_part_entries[MAX_PARTITIONS];
};
