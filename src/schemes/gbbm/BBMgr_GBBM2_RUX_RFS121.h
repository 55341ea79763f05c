// Scheme "Samsung GBBM2.2 For RUX File" (unique id 77): the six control
// blocks and the replacement of the GBBM 2.2 pair with the five page kinds
// and single-sector maps of GBBM 2.0:
//   kind 0 UPCB page "ULOCKPCH" naming the second UPCB block,
//   kind 1 partition page "XSRPARTI" (version 0x00011000),
//   kind 2 LPCB page "LOCKPCHD" naming the first LPCB block,
//   kind 3 and 4 the unlocked and locked maps, one 512-byte sector of at
//   most 127 {bad, replacement - RBA start} pairs behind FE FC 01 00.
// The partition list is read up to the first missing partition feature;
// "Partition Table Format start size" nonzero gives start and length in
// bytes, written as blocks. On 1024- and 2048-word pages each control page
// carries GetECC, a 4-byte line/column parity code of its first 512 main
// bytes, at spare bytes 8-11.
//
// The control-page placement (ControlPageGet and its helpers), the spare
// area and the partition entries are kept in protected members so that
// schemes built on this one ("XSR with ADI solution") can reuse them.
#pragma once

#include "schemes/gbbm/BBMgr_GBBM22_OZEK.h"

class BBMgr_GBBM2_RUX_RFS121 : public BBMgr_GBBM22_OZEK {
public:
    static constexpr u32 ECC_BYTES = 4;

    static const Member MEMBER;
    static const PcbFormat FORMAT;

    explicit BBMgr_GBBM2_RUX_RFS121(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_GBBM2_RUX_RFS121() override;

    void Initialize() override;
    int PCBBufferGenerate() override;

    // The 4-byte code of 512 data bytes: ecc[0..2] the complemented line and
    // column parities by bit address 8 * byte + bit, ecc[3] 1 T 1 T 0 0 0 0
    // with T = 1 when the count of set bits is even.
    static void GetECC(const uchar* data, uchar* ecc);

    u32 PartitionsRead() const { return m_partitions.Count(); }
    const PartitionEntry& PartEntry(u32 j) const { return m_part_entries[j]; }

protected:
    // ctorLine (null: none) goes to the debug console.
    BBMgr_GBBM2_RUX_RFS121(BB_SCHEME_CTOR_PARAMS, const Member& member, const char* ctorLine,
                           const PcbFormat& format);

    // Reads partitions 1 .. 31 up to the first missing feature; sets
    // m_partition_num.
    void InitializePartInfo();

    // 512-word pages as the frame says; 1024 and 2048 words the large-page
    // row, then ControlCodeWrite.
    void SpareAreaWrite(uchar kind, uchar* page, uchar* spare) override;
    // The code of the first 512 main bytes of a large control page in its
    // spare area: GetECC at bytes 8-11.
    virtual void ControlCodeWrite(const uchar* page, uchar* spare);
    void ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                        ImagePageInfo& info) override;

    // 1024- and 2048-word pages: control pages as four 512-byte sectors.
    void SectorPageGet(u32 k, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]) override;
    // Page 1 of a PCB block: the map sectors and their spare pieces.
    virtual uchar* MapSectorPageGet(u32 dut, uchar mapKind);
};
