// Scheme "Ostravel RBA style" (unique id 222): a reserved block area (RBA) of
// R blocks at the top of the device and a replacement table in block 0.
//
// The image goes one to one into the blocks below the RBA. Every listed bad
// block of a socket is replaced by an RBA block counted down from the "next
// block" (the lowest bad block gets next - 1, the next one next - 2, ...);
// translation follows a replacement that is itself bad to its own
// replacement. Logical block 0 carries the table: header fields in page 0 and
// one 4-byte entry (bad << 16 | replacement) per listed block in the entry
// page (page 30 of 512-byte pages, page 63 of 2048-byte pages), each page
// with a Hamming word and a CRC-16 byte in the spare group of its sector. At
// the power-up scan the entry page stored in block 0 is read back, and the
// blocks it lists are handed to the algorithm as bad.
//
// Kept true:
// - every replacement lies in [next - limit, next - 1] inside the RBA, with
//   limit = min(R, next - (N - R), 64 table slots); a socket with more listed
//   blocks is failed and gets no table, and its blocks translate to
//   themselves;
// - a stored table is believed only when its check bytes match its sector,
//   so an erased or foreign block 0 leads to the factory-mark scan.
#pragma once

#include "BadBlockMgr.h"

class BBMgrOstravelRBA : public BadBlockMgr {
public:
    BBMgrOstravelRBA(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    void PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    // The algorithm's read-back words by value (the same on every host).
    void BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override;
    int BB_GetBadBlockInfo(uchar* perBlockInfo) override;
    int ErrorBitsAllowedPerSector(int block) override;
    int TotallyErrorBitsAllowedInBlock(int block) override;
    ~BBMgrOstravelRBA() override;
    // Replacement-table translation (start is not used).
    virtual void BlockNumTranslate(u32 logical, u32* phys, u32 start);

    // Most table entries a socket may have: the slots the read-back scans.
    static constexpr u32 kTableSlots = 64;

    // For tests and diagnostics.
    u32 EntryPage() const { return m_mainarea_sz_bytes == 512 ? 30 : 63; }
    const uchar* TablePage(u32 dut) const { return m_table_page_p[dut]; }
    u32 Replacement(u32 dut, u32 k) const { return m_repl_blk_p[dut] ? m_repl_blk_p[dut][k] : 0xFFFFFFFFu; }
    bool TableBuilt(u32 dut) const { return m_table_built[dut]; }

private:
    // Main offset of the entries in the entry page, and of the sector (and
    // spare offset of the group) that holds a generated page's fields.
    u32 EntryOffset() const { return m_mainarea_sz_bytes == 512 ? 0 : 1024; }
    u32 SectorOffset(u32 page) const { return page == 0 ? 0 : EntryOffset(); }
    u32 GroupOffset(u32 page) const { return page == 0 || m_mainarea_sz_bytes == 512 ? 0 : 32; }
    // Entries a socket may have at this scan.
    u32 EntryLimit() const;
    void PutWord(uchar* p, u32 v) const;
    u32 GetHalf(const uchar* slot, bool high) const;  // a 16-bit half of a stored entry
    // The check values of the page's table sector, taken in stored byte
    // order (each group of four bytes reversed).
    void SectorCheckValues(const uchar* page, u32 pageIndex, u32* ecc, uchar* crc) const;
    void WriteCheckBytes(uchar* page, u32 pageIndex) const;
    bool CheckBytesMatch(const uchar* page, u32 pageIndex) const;
    void BuildTable(u32 dut);

    u32 m_rba_blocks;
    u32 m_rba_next_block;
    u32 m_data_swap_mode;
    uchar* m_table_page_p[BB_NUM_DUTS];
    u32* m_repl_blk_p[BB_NUM_DUTS];
    u32 m_repl_capacity;
    u32 m_manufactory_id;
    u32 m_device_id;
    u32 m_table_addr;
    int m_table_read_state[BB_NUM_DUTS];
    uchar* m_BadBlockInfo_p;
    uchar* m_page_buf_p[BB_NUM_DUTS];
    int m_max_err_bits_blk;
    int m_no_err_start;
    int m_no_err_count;
    bool m_table_built[BB_NUM_DUTS];
    // The first slot of a DUT's stored table that names a block past the
    // device (-1: none), and that block.
    int m_foreign_slot[BB_NUM_DUTS];
    u32 m_foreign_block[BB_NUM_DUTS];
};

// The check values of 512 bytes: a Hamming word (even line and column
// parities in bits 27-16, odd ones in bits 11-0) and the low byte of the
// CRC-16/MCRF4XX.
void GenerateECCandCRC_512(const uchar* data, u32* ecc, uchar* crc);
