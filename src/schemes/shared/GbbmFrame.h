// The reserved-area frame of the GBBM 2.0, GBBM 2.2 and XSR schemes.
//
// The device is cut into three areas by special features:
//   - blocks below "UBA area: Start block" are not touched;
//   - the user block area (UBA) runs from there up to the reserved block area;
//     "Unlocked area: Start block" splits it into a locked part (below) and an
//     unlocked part (from it on);
//   - the reserved block area (RBA), "RBA area: Number of blocks" blocks from
//     "RBA area: Start block", ends at the last device block.
// Image block L goes to UBA block L (the image is a whole-device image whose
// first block lands on the UBA start). A UBA block that is bad on a DUT is
// replaced, on that DUT only, by a good RBA block: unlocked-part bad blocks
// take RBA blocks from the bottom upward, locked-part bad blocks from the top
// of the device downward. A bad block inside the RBA is its own replacement.
//
// A few good blocks per DUT are control blocks: the lowest good RBA blocks
// and the highest good device blocks, taken before any replacement. They are
// the logical blocks after the image's data blocks (bottom ones first, then
// the top ones, highest first) and carry control pages built per DUT once the
// bad blocks of every DUT are known: partition control blocks ("ULOCKPCH",
// "LOCKPCHD"), block-map pages of {bad, replacement - RBA start} pairs and,
// for some members, a partition page. Control pages are handed out one
// buffer per DUT; a DUT without control pages (too many bad blocks) gets null
// pointers, so nothing is written to it.
//
// What sets the family members apart in the frame is a constant Member
// record; page contents and placement are the member's own virtual hooks,
// built from the page writers below.
//
// Invariants:
// - a DUT's replacement pairs live in the second word of its bad block list
//   entries and are valid while m_pages_valid of the DUT is set;
// - every page buffer is m_page_bytes long: main area, then spare area;
// - multi-byte fields of device pages are little-endian, written byte by
//   byte; on a 16-bit bus whose host answers 0 to OPTION_X16_BYTE_ORDER the
//   finished control pages have the two bytes of every 16-bit unit exchanged.
#pragma once

#include "BadBlockMgr.h"

class GbbmFrame : public BadBlockMgr {
public:
    static constexpr u32 MAX_CTL_BLOCKS = 6;
    static constexpr u32 MAX_PAGE_KINDS = 7;
    static constexpr u32 SECTOR_BYTES = 512;
    static constexpr u32 SECTORS_PER_PAGE = 4;
    static constexpr u32 SPARE_PIECE_BYTES = 16;
    // Map entries in one 512-byte sector after its 4-byte header.
    static constexpr u32 MAP_ENTRIES_PER_SECTOR = 127;
    // Partition entries in one 512-byte sector after the 16-byte header.
    static constexpr u32 MAX_PARTITIONS = 31;

    // Control page kinds; the kind is also the argument of the spare writers.
    enum PAGE_KIND_E : uchar {
        KIND_UPCB = 0,
        KIND_PARTITION = 1,
        KIND_LPCB = 2,
        KIND_UNLOCKED_MAP = 3,
        KIND_LOCKED_MAP = 4,
    };

    // Spare area of control pages of 512-word pages on a 16-bit bus.
    enum X16_SMALL_SPARE_E : u32 {
        X16_SPARE_BLANK = 0,  // all 0xFF
        X16_SPARE_SMALL = 1,  // SetSpareAreaValues, as on an 8-bit bus
        X16_SPARE_FIXED = 2,  // FF FF FF FF FF FE, FF up to byte 20, FE at byte 21
    };

    struct Member {
        const char* file;       // source file name of every raise
        const char* dtor_line;  // debug console line of the destructor
        u32 ctl_from_bottom;    // control blocks taken from the bottom of the RBA
        u32 ctl_from_top;       // control blocks taken from the top of the device
        u32 map_limit;          // most listed bad blocks of a DUT that gets control pages
        u32 page_kinds;         // control page buffers per DUT (at most MAX_PAGE_KINDS)
        X16_SMALL_SPARE_E x16_small_spare;
        bool ctl_read_back;  // NumBlocksReadGet covers the control blocks
        u32 boot_blocks;     // bad blocks below this get no replacement (a skipped boot area)
    };

    struct PartitionEntry {
        u32 id, attribute, start, length;
    };

    GbbmFrame(BB_SCHEME_CTOR_PARAMS, const Member& member);
    ~GbbmFrame() override;

    // ---- BadBlockMgr slots ----
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    u32 NumWordsProgPerPageGet(u32 block, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 block, u32 page) override;
    // Range checks, image pages through the base, control pages through
    // ControlPageGet, then null pointers for DUTs without control pages.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;

    // ---- the family's own operations ----
    // Replacement, then the control pages of every DUT. 1: a DUT was failed
    // and the host answered 0 (stop), else 0.
    virtual int PCBBufferGenerate();
    // Control blocks and replacement pairs of every DUT; result as above.
    virtual int CalculateReplacementBlks();

    // ---- spare writers (main area of one 512-byte sector at page) ----
    // Kinds 0, 2, 3: P0 P1 P2 FE FF FF E0 E1 E2 00 00, kind 4 and up:
    // FE FF FF E0 E1 E2 00 00 (P = 24-bit page number, E = EccGen3 of the
    // first 512 main bytes); kind 1 writes nothing.
    void SetSpareAreaValues(uchar* page, uchar* spare, uchar kind);
    // Large pages: spare bytes 0-7 FF FF FF FF FF FE FF FF, no ECC. A kind
    // outside the member's page kinds raises 552 "Not a special block.".
    void SetSpareAreaValuesLargeDW(uchar* page, uchar* spare, uchar kind);

    static u32 SwapEndian(u32 v);
    // Exchanges the two bytes of every 16-bit unit of the first count bytes.
    static void SwapEndianBuff(uchar* buf, u32 count);

    // ---- page writers ----
    // Partition control block page: signature (8 bytes, no terminator), 1,
    // the block's low 16 bits, 8 zero bytes; the rest of the page untouched.
    static void PcbPageWrite(uchar* page, const char* signature, u32 block);
    // Partition page: signature (8 bytes), version, count, then count
    // entries of ID, attribute, start, length; count is bounded by the
    // entries one sector holds.
    static void PartitionPageWrite(uchar* page, const uchar* signature8, u32 version, u32 count,
                                   const PartitionEntry* entries);

    // Accessors of the area values and control blocks.
    u32 DataBlocks() const { return m_data_blocks; }
    u32 CtlBlocks() const { return m_member.ctl_from_bottom + m_member.ctl_from_top; }
    u32 CtlBlock(u32 k, u32 dut) const { return m_ctl_blk[k][dut]; }
    u32 PageBytes() const { return m_page_bytes; }
    const uchar* PcbPage(u32 kind, u32 dut) const { return m_pcb_page_p[kind][dut]; }
    bool PagesValid(u32 dut) const { return m_pages_valid[dut]; }

protected:
    // Control page k (0 .. CtlBlocks() - 1) of logical block, page.
    virtual void ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                ImagePageInfo& info) = 0;
    // Writes the main area of one control page kind of a DUT into page (a
    // buffer of 0xFF).
    virtual void BuildPageMain(u32 dut, uchar kind, uchar* page) = 0;
    // The spare area of a control page by page size: 512 words as the
    // member's bus width says, 1024 and 2048 words SetSpareAreaValuesLargeDW.
    virtual void SpareAreaWrite(uchar kind, uchar* page, uchar* spare);

    // ---- Initialize steps ----
    // Sets m_blk_bad_max to the RBA size less the control blocks, runs
    // BadBlockMgr::Initialize and takes the page buffers (once).
    void ReserveAndInitialize(u32 rbaSize);
    // Reads "RBA area: Start block", "RBA area: Number of blocks" and "UBA
    // area: Start block" with their event-log lines.
    void ReadRbaArea();
    void ReadUbaArea();
    void UnlockedStartSet(u32 unlockedStart);
    // The layout checks (first failing one raises 553) and m_data_blocks.
    void CheckLayout();
    void ComputeDataBlocks();
    // Enables the logical control blocks in both host maps, then commits.
    void SelectControlBlocks();

    // ---- helpers ----
    [[noreturn]] void FrameRaise(u32 code, u16 line, const char* msg) { Raise(code, line, m_member.file, msg); }
    // 256 words and, where the member has none, 2048 words: "Under
    // development."; other sizes "Not defined spare area.".
    [[noreturn]] void PageSizeRaise(bool underDevelopment);
    bool X16Swap();
    bool Listed(u32 dut, u32 block) const;
    // The image's page of block, page through the base paging.
    uchar* ImagePage(u32 block, u32 page, ImagePageInfo& info);
    // One buffer for every DUT.
    void AllDuts(DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], DATA_MODE_E m, uchar* p);
    void KindPerDut(DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], u32 kind);
    // Builds the DUT's page of four 512-byte sectors in m_sector_page_p[dut]:
    // from base (a whole page) or 0xFF, then sector i = the first 512 main
    // bytes of sectors[i] and spare piece i = the first 16 spare bytes of
    // spares[i] (null: left as it is). Refuses a page geometry that cannot
    // hold four sectors and four spare pieces.
    uchar* SectorPageCompose(u32 dut, const uchar* base, const uchar* const sectors[SECTORS_PER_PAGE],
                             const uchar* const spares[SECTORS_PER_PAGE]);
    // A map page of four sectors: the map in sectors 0 and 1, its 4-byte
    // header alone in sectors 2 and 3, all four spare pieces from the map.
    uchar* MapSectorPage(u32 dut, const uchar* map);
    // A map page: the 4-byte header at the start of every sector used, then
    // the DUT's list entries with lo <= bad < hi in list order, over at most
    // examine list entries, 127 to a sector.
    void MapPageWrite(uchar* page, const uchar* header4, u32 dut, u32 lo, u32 hi, u32 examine, u32 sectors);
    uchar* SpareOf(uchar* page) const { return page + m_page_bytes - m_spare_sz_bytes; }

    const Member& m_member;
    uchar m_width_bits;
    u32 m_usRBAStartNo;
    u32 m_usRBABlkAmount;
    u32 m_usUBAStartNo;
    u32 m_data_blocks;
    u32 m_UnlockedAreaStartBlk;
    // Per control block k and DUT: the physical block.
    u32 m_ctl_blk[MAX_CTL_BLOCKS][BB_NUM_DUTS];
    u32 m_page_bytes;
    uchar* m_pcb_page_p[MAX_PAGE_KINDS][BB_NUM_DUTS];
    uchar* m_sector_page_p[BB_NUM_DUTS];
    uchar* m_blank_page_p;
    bool m_pages_valid[BB_NUM_DUTS];
    const char* m_unlocked_feature_name;

private:
    // Builds one kind: 0xFF fill, main area, spare area, byte order.
    void BuildKind(u32 dut, uchar kind);
    // Raises before a page is built when no spare writer serves the size.
    void SpareWriterCheck();
};
