// The relocation-table schemes of the Monahans platform family. Bad blocks
// stay where they are: logical block n is programmed to physical block n,
// and each bad block of a DUT gets a good replacement from a reserve pool;
// the NRRelocationTable in the last page of block 0 tells the target's
// driver where each bad block went.
//
// NRRelocationTable (offsets in the page; 16-bit fields little-endian on an
// x8 device, as bus words, i.e. big-endian in the image, on an x16 device):
//   0  "NR" signature        2  number of entries
//   4 + 4j  bad block        6 + 4j  replacement (0xFFFF for a bad block of
//                                    the pool itself)
// The table area is the first 4 + 4N bytes (N the pool size), 0xFF behind
// the last entry; the rest of the page is the image's data, with the code
// that protects the page in its spare area (each scheme places its own).
//
// Invariants:
// - the pool is the last N blocks of the device and is never programmed;
// - a DUT's replacements and table page are used only when they were built
//   for the current devices (m_table_built); a DUT that could not be
//   served translates to itself and gets no table page;
// - the host buffers are taken once per pool size and freed with the object.
#pragma once

#include "BadBlockMgr.h"

// The source lines of a family member's errors.
struct MonahansLines {
    u16 spare;        // spare area not 64 bytes (or main area not 2048)
    u16 missing;      // pool size feature absent
    u16 over;         // pool size above the block count
    u16 space;        // table does not fit the main area
    u16 next_over;    // "MON: Next Block of Reserved Area" outside [blocks - N, blocks]
    u16 mem_repl;     // replacement buffer not allocated
    u16 mem_page;     // table page buffer not allocated
    u16 page_range;   // page request outside the programmed blocks
    u16 translate;    // translated block outside the device
};

// What distinguishes one member's records: its file name and error lines.
struct MonahansRecord {
    const char* file;
    MonahansLines lines;
};

class BBMgr_MonahansFamily : public BadBlockMgr {
public:
    static constexpr u32 TABLE_SIGNATURE = 0x524E;  // "NR" as a 16-bit field
    static constexpr u32 SPARE_BYTES = 64;
    static constexpr u32 MAIN_BYTES = 2048;
    static constexpr u32 SECTOR_BYTES = 512;
    // Pages ppb - 24 to ppb - 2 of block 0 that "MON: Force filling FF to
    // reserved bad block tables" leaves erased.
    static constexpr u32 FORCE_FF_PAGES = 23;

    BBMgr_MonahansFamily(const MonahansRecord& record, BB_SCHEME_CTOR_PARAMS);
    ~BBMgr_MonahansFamily() override;

    void Initialize() override;
    void BlockNumTranslate(u32 block, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    void PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    // The base's, and forgets the tables of the previous devices.
    void NewDevicesNotify() override;
    // The relocation: start is ignored.
    virtual void BlockNumTranslate(u32 block, u32* phys, u32 start);

protected:
    // Spare area of 64 bytes behind a 2048-byte main area, else a setup error.
    void LargePageCheck();
    // 4N + 4 must stay below the main area.
    void TableFitCheck(u16 line);
    // Deselects the pool in the program map and takes the per-DUT buffers
    // (kept over a later Initialize while N stays the same).
    void PoolSetUp();

    // Checks of the member's own before the tables are built: true when a
    // failed DUT ended the job.
    virtual bool DutChecks() { return false; }
    // Writes the member's code into the table page (main area and spare
    // already assembled).
    virtual void TablePageProtect(uchar* page);
    // A bus word size other than 1 or 2 when the table is built: the family
    // leaves the table area erased (a debug line); a member may refuse it.
    virtual void WordSizeUnsupported();

    // The 6-byte ECC of each sector at spare 40 + 6j (x16: pairs exchanged).
    void PlaceEcc6(uchar* page);
    // Spare bytes 16j + 8 to 16j + 15 of each sector erased, for the device's
    // own ECC.
    void EraseInternalEccBytes(uchar* page);
    // The boot ROM's 30-byte BCH parity of the first 2080 bytes of the page,
    // last parity byte first, at spare 32 to 61 (x16: pairs exchanged).
    // exchangeX16: on an x16 device the parity is taken over the page with
    // the bytes of each bus word exchanged.
    void PlaceBootRomBch(uchar* page, bool exchangeX16);
    uchar* Spare(uchar* page) const { return page + m_mainarea_sz_bytes; }

    const MonahansRecord& m_record;
    // The pool size N (Boot Rom: m_rba_blocks).
    u32 m_reserved_blocks;
    // Replacements are counted from here: downward from m_reserved_end - 1,
    // or upward from m_reserved_start (Boot Rom: m_rba_end, m_rba_start,
    // m_rba_downward).
    u32 m_reserved_end;
    u32 m_reserved_start;
    uchar m_reserved_downward;
    uchar m_update_ecc;
    uchar m_force_ff;
    u32* m_replacement_p[BB_NUM_DUTS];
    uchar* m_table_page_p[BB_NUM_DUTS];

private:
    void Put16(uchar* p, u32 value) const;
    // The replacement of every listed block, by rank; false when the count
    // runs out of good blocks.
    bool ReplacementsBuild(u32 dut);
    void TablePageBuild(u32 dut);
    bool Listed(u32 dut, u64 block) const { return ListedInRange(dut, block, block) != 0; }

    u32 m_replacement_words;                  // words taken for each replacement buffer
    u32 m_replacement_count[BB_NUM_DUTS];     // replacements valid for the current devices
    bool m_table_built[BB_NUM_DUTS];          // table page built for the current devices
};
