// Scheme "BBM QOFT" (unique id 75): the QMP partition set, a flash bad block
// table in the last two good blocks of every socket, and two block heads
// ("JOV0", "JOV1") telling the target's file system where each logical block
// of one partition lies.
//
// Table page (page 0 of both table blocks, per socket): main area the 2-bit
// map of the socket's bad blocks (block b in byte b >> 2 from byte 0); per
// 512-byte sector i the 16 spare bytes from 16 i carry a 3-byte Hamming
// code of the sector as stored, 'A' 'F' 'M', a line-parity byte, and at 8
// the table signature ("Bbt0" in the last table block, "1tbB" in the other)
// with version 0x01; finally every 32-bit word of the main area is
// byte-swapped (and on a 16-bit device every byte pair of the page). The table blocks are pre-programmed as logical blocks
// N - 1 and N - 2.
//
// Block head (128 KiB, 32768 words, little-endian on the device): word 0
// "QOFT: SwVersion"; word 1 + j the device block of logical block j of the
// head-start partition less that of its logical block 0; word 32767 the
// crc32word of the words before it. JOV0 fills the first three blocks of
// the head-start partition, JOV1 the three after them, one head per block.
//
// Invariants: a table page is handed out only for an active socket; the
// head buffers are rebuilt from the maps after every scan.
#pragma once

#include "schemes/base/BBMgr_QualcommMPF.h"
#include "schemes/shared/FlashBbtPage.h"

class BBMgr_BBM_QOFT : public BBMgr_QualcommMPF {
public:
    static constexpr u32 HEAD_WORDS = 32768;
    static constexpr u32 HEAD_BYTES = HEAD_WORDS * 4;
    static constexpr u32 HEAD_BLOCKS = 3;  // blocks that carry one head each
    static constexpr u32 SECTOR_BYTES = 512;
    static constexpr u32 TABLE_PROBES = 4;
    // The signature of sector i's spare share starts at share byte 8.
    static constexpr FlashBbtPage::Layout LAYOUT{2048 + 8, 2048 + 12, 0, 0, 0, 2048};

    explicit BBMgr_BBM_QOFT(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_BBM_QOFT() override;

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewDevicesNotify() override;
    int HasSpecialBBmark() override;  // 0
    u16* GetSpecialBBmark() override;  // null
    int GetNumBlocksPreProg() override;  // 2
    int GetPreProgBlock(u32 index, u32* phys) override;
    void BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override;
    int BB_GetBadBlockInfo(uchar* perBlockInfo) override;

    // The table block of the socket for logical table block N - 1 or N - 2:
    // the last and the second-to-last device block not listed bad.
    u32 GETBBTBLOCK(u32 socket, u32 block);
    // Writes the signature of the table block into every sector's share.
    void SetSpareBBTSignature(uchar* page, u32 block);
    // The spare ECC of 512-byte sector i of page.
    void SetSpareECC(uchar* page, u32 sector);
    // The socket's table page of table block block into its page buffer.
    uchar* TablePageBuild(u32 socket, u32 block);
    // The socket maps to the table blocks; false when a socket has none.
    bool mapBBT();
    // Both heads of every socket from its map; false without memory.
    bool GenerateBlockHead();

    // The head's CRC: -1 for a length that is no multiple of 4.
    static u32 crc32word(const uchar* buffer, u32 bytes);
    // A one-byte check over a 512-byte sector: FC | LP17 << 1 | LP16, the
    // even parities of its lower and its upper 256 bytes.
    static uchar stm_afm_lp1617(const uchar* sector);
    // Reverses the bytes of every 32-bit word of the first bytes bytes.
    static void SwapWords32(uchar* buf, u32 bytes);
    // Exchanges bytes 2k and 2k + 1 of the first bytes bytes (the order of
    // a finished page on a 16-bit device).
    static void SwapEndianBuff(uchar* buf, u32 bytes);

    const uchar* Head(u32 socket, u32 which) const { return m_head_p[which][socket]; }
    u32 HeadStartBlock() const;

private:
    void DebugLog(u32 level, const char* fmt, ...);
    u32 FindTableBlock(u32 socket, u32 block) const;
    bool Listed(u32 socket, u32 block) const;

    u32 m_debug;
    u32 m_SwVersion;
    u32 m_TotalBlocks;
    u32 m_BlockHeadStartPartition;
    uchar* m_page_p[BB_NUM_DUTS];
    uchar* m_head_p[2][BB_NUM_DUTS];
    uchar* m_table_bad_p;
    int m_table_index_found;
    u32 m_table_found_block[BB_NUM_DUTS];
};
