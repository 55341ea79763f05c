// Scheme "Generic MPF NFC_IMX_ECC & BBT" (unique id 173): 16 partitions for
// an i.MX NAND flash controller target, with a bad block table in page 0 of
// the device's last logical block, protected by the controller's Hamming
// code in software form.
//
// The image carries the table page at page 0 of its last block; the scheme
// rewrites it per socket (S = main words / 4, 512 on this device):
//   0 .. S-1    two bits per block, block b in byte b / 4 at bit 2 (b % 4);
//               11 good, 00 bad (the socket's listed bad blocks)
//   S .. S+5    "Bbt0", version 0x01, 0xFF
//   S+6 .. S+8  24-bit code of bytes 0-511, least significant byte first
//   S+9, S+10   10-bit code of bytes S .. S+2, least significant byte first
//   the rest    as in the image
// On a 16-bit bus the byte pairs of the page are swapped before the codes
// are computed. The last used partition is the table partition: logical
// block m_dev_blocks - 1 goes to its highest good block; the partitions
// before it skip their bad blocks. A table found in the devices (the last
// four blocks, page 0) is read back and its bad blocks reported.
//
// Hamming codes (every bit stored inverted: 1 XOR the parity):
//   24-bit code over 512 bytes: bits 2k / 2k + 1 (k = 0..7) the parity of the
//   bytes whose index has bit k + 1 clear / set; bits 16-21 the column
//   parities of data bits {0,2,4,6}, {1,3,5,7}, {0,1,4,5}, {2,3,6,7}, {0-3},
//   {4-7}; bits 22 / 23 the bytes whose index has bit 0 clear / set.
//   10-bit code over 3 bytes: bits 0 / 1 the bytes with index bit 1 clear
//   (bytes 0, 1) / set (byte 2); bits 2-7 the column parities as above;
//   bits 8 / 9 the bytes with index bit 0 clear (bytes 0, 2) / set (byte 1).
#pragma once

#include "schemes/table/BBMgr_GMPF_NFC_Common.h"
#include "schemes/shared/FlashBbtPage.h"

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public BBMgr_GMPF_NFC_Common {
public:
    explicit BBMgr_GMPF_NFC_IMX_ECC_BBT(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_GMPF_NFC_IMX_ECC_BBT() override;

    // Every StdNand::Initialize: buffers (taken once), partitions, program
    // selection, maps, mark array (at the first call).
    void Initialize() override;
    // The image page; at page 0 of the table block each socket's table page.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    // The base checks, then the maps; the tables to the event log with
    // "Debug Messages in Eventlog" set. 0 unless the base refused.
    bool BadBlocksReadNotify() override;
    int GetNumBlocksPreProg() override;
    // The table blocks, programmed before the image pass.
    int GetPreProgBlock(u32 index, u32* phys) override;
    int BB_InitialHandleBBMark() override;
    // Page 0 of each of the last four blocks.
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override;
    // The bad blocks of the tables found; false when none was found.
    int BB_GetBadBlockInfo(uchar* perBlockInfo) override;

    void MapBlocks();

    // The controller's codes of data[0..511] and data[0..2].
    static u32 make_ecc_512byte(const uchar* data);
    static u32 make_ecc_3byte(const uchar* data);

protected:
    // mirror: the table is written twice ("Bbt0" and "1tbB") into the two
    // highest good of the last four blocks, which no partition may use.
    BBMgr_GMPF_NFC_IMX_ECC_BBT(const char* file, bool mirror, BB_SCHEME_CTOR_PARAMS);

    // Offset S of the signature; the map fills bytes 0 .. S-1.
    u32 TableOffset() const { return m_page_size / 4; }
    FlashBbtPage::Layout TableLayout() const;
    // Socket s's page buffer holds 0xFF in the map, the signature and
    // whatever else the page carries: the socket's bad blocks go into the
    // map, then (16-bit bus) the byte pairs are swapped and the codes placed.
    void TablePageFinish(u32 s);
    // Maps socket s from the identity; partitions below `walked` skip their
    // bad blocks. Every partition in use is checked for room.
    void MapPartitions(u32 s, u32 walked);
    // "Debug Messages in Eventlog" and, when set, the partition tables (and
    // with mapped, the mapped bad blocks).
    void DebugTablesPrint(bool mapped);

    bool m_mirror;
    uchar* m_page_buf_p[BB_NUM_DUTS];  // m_page_sz_bytes each, host memory
    uchar* m_table_bad_p;              // per block: bit s = bad in socket s's table read back
    int m_found_index;                 // page index of the last table found, -1: none
    u32 m_found_block[BB_NUM_DUTS];    // block of the socket's table, 0: none
    u32 m_alg_debug;
};
