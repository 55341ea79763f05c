// Scheme "Generic MPF NFC IMX28 BBT" (unique id 281): images laid out for
// the i.MX28 boot ROM. The first blocks hold the boot control structures:
// FCB copies in blocks 0 .. "iMX FCB Copies" - 1, DBBT copies from there up
// to "iMX FW Starting Block #"; the firmware and the rest follow in up to 16
// partitions.
//
// - The FCB at image block 0 page 0 is checked (checksum and a Hamming(13,8)
//   parity byte per FCB byte), never changed.
// - With "iMX DBBT Create?" set, pages 0 and 4 of every DBBT block are built
//   per socket from the image's DBBT page (the template, page 0 of block
//   "iMX FCB Copies") and the socket's bad block list.
// - With "ChipID-Programming" set, page 0 of block "ChipID-Sector" gets the
//   32-byte "SIGNATURE" on every active socket.
// - Partition 0, and partition 1 while DBBT pages are built, map one to one
//   (the boot ROM passes over their bad blocks by means of the DBBT); the
//   other partitions skip their bad blocks. A listed bad block is never
//   written, nor a logical block that finds no room in its partition.
//
// Pages with BCH parity (DBBT, chip-ID) have the boot ROM's layout for N =
// page bytes / 512 chunks: bytes 0-9 metadata, chunk j's 512 data bytes at
// 10 + 525j, its 13 parity bytes at 522 + 525j; chunk 0's code covers the
// metadata too. The code is the binary BCH code of GF(2^13) (x^13 + x^4 +
// x^3 + x + 1) correcting 8 errors: message bytes in order, each from bit 0
// (the first bit the highest-degree coefficient); parity byte b holds the
// remainder's coefficients x^(103 - 8b) (bit 0) down to x^(96 - 8b) (bit 7).
#pragma once

#include "schemes/table/BBMgr_GMPF_NFC_Common.h"

class BBMgr_GMPF_NFC_IMX28_BBT : public BBMgr_GMPF_NFC_Common {
public:
    static constexpr u32 BCH_PARITY_BYTES = 13;
    static constexpr u32 CHUNK_BYTES = 512;
    static constexpr u32 META_BYTES = 10;
    static constexpr u32 CHUNK_STRIDE = CHUNK_BYTES + BCH_PARITY_BYTES;
    static constexpr u32 SIGNATURE_BYTES = 32;
    static constexpr int TABLE_PAGES = 25;

    explicit BBMgr_GMPF_NFC_IMX28_BBT(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_GMPF_NFC_IMX28_BBT() override;

    // Every StdNand::Initialize: settings, buffers (taken once), the DBBT
    // template, partitions, chip-ID block selection, maps, mark array.
    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    // The base checks, the maps, the DBBT pages and the reports; 0 unless
    // the base refused.
    bool BadBlocksReadNotify() override;
    int BBMDisturbBlankCheck() override;  // 1
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override;  // 25
    int BB_GetBadBlockInfo(uchar* perBlockInfo) override;

    void MapBlocks();
    void CreateDBBTPage();

    // The parity of one chunk. offset 0 (the first chunk of a page): the
    // message is the 522 bytes from data - 10; otherwise the 512 bytes at data.
    static void BCH_8bits_m13(const uchar* data, uchar parity[BCH_PARITY_BYTES], u32 offset);
    // The parity of every chunk of a page of pageBytes bytes, in place.
    static void PageParity(uchar* page, u32 pageBytes);
    // Hamming(13,8) parity of an FCB byte (bits 0-4).
    static uchar FcbParity(uchar d);

private:
    void SettingsRead();
    void SettingsCheck();
    void TemplateLoad();
    // The FCB check of image block 0 page 0; sets m_programming when its
    // checksum matches.
    void FcbCheck(const uchar* image, u32 block, u32 page);
    // Socket s's chip-ID page from the image page.
    void ChipIdPageBuild(u32 s, const uchar* image, u32 block, u32 page, bool active);
    u32 DbbtCount(u32 s) const;

    // Settings.
    u32 m_bbt_enabled;
    u32 m_debug;
    u32 m_fw_start;
    u32 m_dbbt_create;
    u32 m_fcb_copies;
    u32 m_dbbt_copies;
    u32 m_dbbt_last_partition;  // 1-based, 0: every listed bad block
    u32 m_chipid_programming;
    u32 m_chipid_block;
    uchar m_signature[SIGNATURE_BYTES];
    u32 m_dbbt_end_block;  // End of that partition, 0: none

    uchar* m_chipid_buf_p[BB_NUM_DUTS];  // m_page_sz_bytes each, host memory
    uchar* m_dbbt0_buf_p[BB_NUM_DUTS];
    uchar* m_dbbt4_buf_p[BB_NUM_DUTS];
    uchar* m_template_p;  // the image's DBBT page
    uchar* m_dev_bad_p;   // per block: bit s = listed by socket s's DBBT read back
    int m_tables_found;   // -1: no DBBT read back
    u32 m_readback_count[BB_NUM_DUTS];
    u32 m_readback_listed[BB_NUM_DUTS];
    // The first block past the device that a socket's DBBT lists (0: none);
    // such a table is another device's and fails the socket.
    u32 m_readback_foreign[BB_NUM_DUTS];
    bool m_programming;  // the FCB at block 0 page 0 passed its checksum in this pass
    bool m_once;         // the DBBT parity line was logged in this pass
};
