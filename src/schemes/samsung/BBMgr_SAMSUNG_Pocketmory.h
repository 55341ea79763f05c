// Scheme "Samsung PocketMory Filesystem" (unique id 111): the image of a flash
// file system with a virtual flash layer (VFL). The device is cut into 1, 2
// or 4 banks; seven regions ("PocketMory N Start/End/Length/Option", block
// numbers within a bank) lay out each bank:
//   1  leading data (the blocks before it are not programmed);
//   2  TOC: its Length blocks go to the first good blocks of Start..End;
//   3  data placed in pairs of good blocks (aligned pairs from Start, up to End);
//   4  VFS area whose bad blocks are replaced from region 6;
//   5  VFL context blocks: one status byte per step of `planes` blocks (four
//      at most); the context page goes to the first good step, the other
//      context blocks take no image data;
//   6  reserved pool: reserved block Start[6] + i is replacement word i of the
//      context (0 good and free, 0xFFFF bad, else the block it replaces);
//      replacements take the blocks after region 6's data, which take no
//      image data;
//   7  VFS area to End[7], the bank's last block; bad blocks replaced from
//      region 6 like those of region 4.
// Per DUT and bank the scheme builds the VFL context record, writes it at
// page 0 of logical block Start[5] and the four status bytes at the second
// last page of the bank's first block, each with the PocketMory spare area
// (FF 00 FF FF, metadata with a 7-byte cyclic code per 512 main bytes, the
// code of the metadata and its copy). The per-DUT maps send every logical
// block to the physical block the context describes.
#pragma once

#include "BadBlockMgr.h"

#include <cstddef>

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    static constexpr u32 REGIONS = 7;
    static constexpr u32 MAX_BANKS = 4;
    static constexpr u32 CXT_BLOCKS = 10;
    static constexpr u32 REPL_WORDS = 800;
    static constexpr u32 BAD_MARK_BYTES = 256;
    static constexpr u32 STATUS_BYTES = 4;
    static constexpr u32 CODE_BYTES = 7;

    // The VFL context record of one DUT and bank (16-bit words numbered from
    // byte 0), in host byte order; the context page stores it little-endian.
    struct VFLCxt {
        u32 dwBankNum;                  // bytes 0-3
        u16 aCxtBlk[CXT_BLOCKS];        // words 2-11
        u16 aUnused[55];                // words 12-66, 0xFFFF
        u16 wWord67;                    // word 67, 0
        u32 dwUnused;                   // bytes 136-139, 0xFFFFFFFF
        u32 dwCxtPageIdx;               // bytes 140-143
        u16 wBadCount;                  // word 72
        u16 wWord73;                    // word 73, 0
        u16 wWord74;                    // word 74, 0
        u16 wBadUnits;                  // word 75
        u16 aRepl[REPL_WORDS];          // words 76-875
        u8 aBadMark[BAD_MARK_BYTES];    // bytes 1752-2007
        u8 aStatus[STATUS_BYTES];       // bytes 2008-2011
    };

    explicit BBMgr_SAMSUNG_Pocketmory(BB_SCHEME_CTOR_PARAMS);
    ~BBMgr_SAMSUNG_Pocketmory() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // 1 when the block is not in the DUT's bad block list, 0 when it is.
    int CheckInitialBad(u32 block, u32 dut) const;
    // Builds every DUT's context record of every bank.
    void MakeVFLCxtLs();
    // Builds the maps (after MakeVFLCxtLs); true when the host stopped the job.
    bool MapBlocks();
    // The PocketMory spare area of a page of main bytes (2048 or 4096; other
    // sizes get only the first four spare bytes); kind 0 status page, 1
    // context page.
    void MakeSpareData(const uchar* page, uchar* spare, uchar kind) const;

    // The 7-byte cyclic code of len bytes.
    static void enc_reg(int len, const uchar* data, uchar* out7);
    // The code register's feedback for the byte x: XOR of one row per set bit.
    static void enc_mult(uchar x, uchar* m0, uchar* m1, uchar* m2, uchar* m3, uchar* m4, uchar* m5, uchar* m6);

    // ---- read-only views for tests and listings ----
    u32 TotBankNum() const { return m_dwTotBankNum; }
    u32 Planes() const { return m_dwPlanes; }
    const VFLCxt& Context(u32 dut, u32 bank) const { return m_cxt_p[dut * MAX_BANKS + bank]; }

private:
    VFLCxt& Cxt(u32 dut, u32 bank) { return m_cxt_p[dut * MAX_BANKS + bank]; }
    void FeaturesRead();
    void LayoutCheck();
    void BlockSelect();
    void BuffersAlloc();
    bool Bad(u32 dut, u32 bank, u32 block) const { return !CheckInitialBad(m_dwBankStart[bank] + block, dut); }
    void IdentityMap(u32 dut);
    // The DUT's maps of every bank; false when the DUT does not fit.
    bool PlaceDut(u32 dut, bool& stop);
    bool DutFail(u32 dut, const char* format, bool& stop);
    void StatusPageMake(u32 dut, u32 bank);
    void ContextPageMake(u32 dut, u32 bank);

    u32 m_Start[REGIONS] = {};
    u32 m_End[REGIONS] = {};
    u32 m_Length[REGIONS] = {};
    u32 m_Option[REGIONS] = {};
    u32 m_dwPad[REGIONS] = {};
    u32 m_dwTotBankNum = 1;
    u32 m_dwPlanes = 1;
    u32 m_dwBankStart[MAX_BANKS] = {};
    u32 m_dwBankOffset[MAX_BANKS] = {};
    u32* m_map_p[BB_NUM_DUTS] = {};
    VFLCxt* m_cxt_p = nullptr;
    // Bad blocks of regions 4 and 7 that found no free good reserved block.
    u32 m_unplaced[BB_NUM_DUTS][MAX_BANKS] = {};
    bool m_system_bad[BB_NUM_DUTS] = {};
    uchar* m_page_p[BB_NUM_DUTS] = {};
    uchar* m_blank_p = nullptr;
};

static_assert(sizeof(BBMgr_SAMSUNG_Pocketmory::VFLCxt) == 2012, "VFL context record is 2012 bytes");
static_assert(offsetof(BBMgr_SAMSUNG_Pocketmory::VFLCxt, dwUnused) == 136, "bytes 136-139");
static_assert(offsetof(BBMgr_SAMSUNG_Pocketmory::VFLCxt, wBadCount) == 144, "word 72");
static_assert(offsetof(BBMgr_SAMSUNG_Pocketmory::VFLCxt, aRepl) == 152, "word 76");
static_assert(offsetof(BBMgr_SAMSUNG_Pocketmory::VFLCxt, aBadMark) == 1752, "bytes 1752-2007");
static_assert(offsetof(BBMgr_SAMSUNG_Pocketmory::VFLCxt, aStatus) == 2008, "bytes 2008-2011");
