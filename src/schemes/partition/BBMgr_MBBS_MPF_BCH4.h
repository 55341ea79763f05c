// Scheme "Multi bad block scheme multi partition style" (unique id 249), the
// large-page sibling of BBMgr_MBBS_MPF: the same "ALG_MBBS" partitions in two
// groups, and a flash bad block table written into logical blocks N - 1
// ("Bbt0") and N - 2 ("1tbB") and read back from devices programmed before.
//
//   group 1 (partitions 0 .. BBS 0)  in place, in groups of "MBBS BCH4:
//                                    Blocks Group for U-Boot" blocks: a bad
//                                    block is a hole, a group without a good
//                                    block fails the socket;
//   group 2 (the partitions after)   skip.
//
// The table blocks are the two highest good blocks among the "BB-Table
// reserved block number" blocks counted down from "BB-Table location", that
// no data block of the socket uses.
//
// Table page, logical layout (2048 + 64 bytes): the 2-bit map of every block
// in the main area (FlashBbtPage packing from byte 0), the 8 BCH bytes of
// main-area sector k at spare 8k, the signature at spare 56-59, the version
// at spare 60, every other byte 0xFF. The device holds it physically as four
// runs of 512 data bytes each followed by its 8 BCH bytes (bytes 520k ..
// 520k + 519), then spare bytes 32-63 at 2080-2111. BCH: t = 4 over GF(2^13),
// generator 0x1381A10BDA2D8F, message MSB first, 52 parity bits MSB first in
// bytes 0-6, byte 7 zero; signature and version are not covered.
//
// Invariants: as BBMgr_MBBS_MPF; the two table copies of a socket never share
// a block nor a block that carries data; the logical page of a socket holds
// its last table (read back or built) until the next power-up.
#pragma once

#include "schemes/partition/BBMgr_MBBS_MPF.h"

class BBMgr_MBBS_MPF_BCH4 : public BBMgr_MBBS_MPF {
public:
    static constexpr u32 BCH_SECTOR = 512;
    static constexpr u32 BCH_BYTES = 8;
    static constexpr u32 SIG_OFFSET = 56;  // in the spare area
    static constexpr u32 VER_OFFSET = 60;

    explicit BBMgr_MBBS_MPF_BCH4(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    int HasSpecialBBmark() override;   // 0: the algorithm's own mark check
    u16* GetSpecialBBmark() override;  // null
    // Width 0 = the bus width, words 0 = a page's words; the words are taken
    // by value (FlashBbtPage::ReadBackToBytes).
    void BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) override;
    int BB_QueryStyle() override;  // table style
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override;  // the reserved count
    int BB_GetBadBlockInfo(uchar* perBlockInfo) override;
    ~BBMgr_MBBS_MPF_BCH4() override;

    // Parity of len bytes into parityLen bytes (the code's 7, then zeros).
    static void BCH_4bits_m13(const uchar* data, uchar* parity, u32 len, u32 parityLen);
    void ConvertLogicPageToPhysicalPage(const uchar* logical, uchar* physical);
    void ConvertPhysicalPageToLogicPage(const uchar* physical, uchar* logical);

    // The groups and the table blocks on every socket. True when the host
    // refused a failure report.
    bool MapBlocks();
    void CreateBBT();

    // Test access.
    const uchar* LogicalPage(u32 s) const { return m_logic_page_p[s]; }
    uchar TableFound() const { return m_bbt_exist; }

protected:
    // In place by block groups, partitions first .. last.
    bool MapBlocks_Branch1(u32 s, u32 first, u32 last);
    // Skip, partitions first .. 15.
    bool MapBlocks_Branch2(u32 s, u32 first);
    bool MapBlocks_BBT(u32 s, u32 reserved);

private:
    void GoodBlocksRead();
    bool SocketTakesPart(u32 s);

    u32 m_blocks_group;     // "MBBS BCH4: Blocks Group for U-Boot"
    u32 m_init_version;     // "MBBS BCH4: BB-Table Init Version"
    uchar m_reset_version;  // the init version replaces the table's
    u32 m_bbt_location;     // "BB-Table location"
    u32 m_bbt_reserved;     // "BB-Table reserved block number"
    uchar* m_logic_page_p[BB_NUM_DUTS];
    uchar* m_phys_page_p[BB_NUM_DUTS];
    uchar* m_must_good_p;   // per block: 1 = must be good
    uchar m_bbt_exist;      // bit s: socket s has a table or takes no part
    uchar m_bbt_read;       // bit s: socket s had a table read back
};
