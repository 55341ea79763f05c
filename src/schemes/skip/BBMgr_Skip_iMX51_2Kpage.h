// Scheme "Skip_iMX51_2Kpage" (unique id 197): images for the i.MX51 NAND
// flash controller on parts with 2048-byte pages (sections of 528 bytes: 520
// bytes under ECC, then 8 bytes of BCH parity, t = 4 over GF(2^13)).
//
// Data blocks are skipped past each socket's bad blocks. Up to 16 partitions,
// given in bytes of main data ("SMP Partition n Start", "End", "Length"),
// say which blocks are programmed. The last two logical blocks lie on the
// last two good blocks of each socket; their page 0 is the socket's bad block
// table of the controller's driver:
//
//   bytes 0-511     2 bits per block, block b at byte b / 4, bits 2 (b mod 4)
//                   and 2 (b mod 4) + 1: 11 good, 00 bad
//   bytes 512-519   "1tbB" (block m_dev_blocks - 2, the mirror) or "Bbt0"
//                   (block m_dev_blocks - 1, the main table), 0x01, FF FF FF
//   bytes 520-527   the parity of bytes 0-519
//   bytes 528 ..    0xFF
#pragma once

#include "schemes/skip/BBMgr_Skip_iMX51Common.h"

class BBMgr_Skip_iMX51_2Kpage : public BBMgr_Skip_iMX51Common {
public:
    explicit BBMgr_Skip_iMX51_2Kpage(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_iMX51_2Kpage() override;

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    // The maps, then the tables of every socket.
    bool BadBlocksReadNotify() override;

    // 520 bytes of a section in, its 8 parity bytes out.
    static void ECC_Skip_iMX51_8BYTE(const uchar* data, uchar* parity);
    // The byte of the table's map that holds block, and the mask that clears
    // the block's two bits.
    static void ParseBlockNum(u32 block, u32& byte, u32& mask);

    static constexpr u32 MAX_PARTITIONS = 16;
    static constexpr u32 MAP_BYTES = 512;  // 2048 blocks

private:
    // Table page A (the mirror, "1tbB") or B ("Bbt0") of socket s.
    uchar* TablePage(u32 s, u32 which) const { return m_bbt_pages_p + (2 * s + which) * m_page_raw_bytes; }
    void TableParity(uchar* page);
    void ProgramMapSet();

    u32 m_num_partitions;
    u32 m_part_start[MAX_PARTITIONS];  // in blocks
    u32 m_part_end[MAX_PARTITIONS];
    u32 m_part_length[MAX_PARTITIONS];
    u32 m_part_size[MAX_PARTITIONS];
    uchar* m_bbt_pages_p;  // per socket s: page A then page B, host memory
};
