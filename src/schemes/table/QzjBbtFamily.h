// The QZJ bad block table family (ids 244, 227, 272): skip layouts that also
// write a two-copy bad block table into the two highest good blocks of every
// device, "BBT0" into the highest, "BBT1" into the next one below. Logical
// block m_dev_blocks - 1 carries BBT0, m_dev_blocks - 2 BBT1.
//
// Each copy is two pages, built per socket in the host work space (four raw
// pages per socket: BBT0 header, BBT0 bitmap, BBT1 header, BBT1 bitmap):
// - header (little-endian): 42 42 54 00 ("BBT"), word 0, the copy index,
//   word 512, the socket's bad block count; then 0x00 up to byte 30 (V2: 63)
//   and 0xFF after;
// - bitmap: block b at bits 2(b mod 4) of byte b / 4, 11 good, 00 bad.
// ECC of the four pages:
// - software code (ids 244, 227, "Hardware ECC" 0): a 16-bit code per 256
//   main bytes at spare bytes 2k, 2k + 1 (low byte first): the 256 bytes as
//   64 little-endian 32-bit words, 2048 bits addressed by word index x 32 +
//   bit; code bits 0-10 the parities of the bits whose address has bit k set,
//   bit 11 the parity of all bits, bits 12-14 0, bit 15 the parity of code
//   bits 1-10 and 13. With "Hardware ECC" set the spare stays 0xFF;
// - BCH (id 272): the page is rebuilt as two sectors of 1024 data bytes and
//   32 code bytes; the code is the BCH code of GF(2^14) (x^14 + x^13 + x^11 +
//   x^9 + 1) correcting 18 errors: the data bytes taken least significant bit
//   first, the first bit of highest degree, the 252 parity bits from the
//   highest degree on, packed least significant bit first, 4 fill bits 0.
#pragma once

#include "schemes/base/BBMgr_Skip.h"

class QzjBbtFamily : public BBMgr_Skip {
public:
    enum Member : u32 { QZJ_MPF, QZJ_PLAIN, QZJ_MPF_V2 };

    QzjBbtFamily(Member member, const char* file, BB_SCHEME_CTOR_PARAMS);
    ~QzjBbtFamily() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;

    // Read-back of tables already in the devices (V2).
    int BB_QueryStyle() override { return m_member == QZJ_MPF_V2 ? BBMARK_TABLE : BBMARK_DEFAULT; }
    int BB_TableGetNumPages() override { return m_member == QZJ_MPF_V2 ? 4 : 0; }
    int BB_TableQueryPage(int kind, int& block, int& page) override;
    int BB_InitialHandleBBMark() override;
    int BB_TableAnalyzeResult(int kind, u16** data) override;
    int BB_GetBadBlockInfo(uchar* perBlockInfo) override;

    bool IsPartitionUsed(u32 i) const { return m_start[i] != 0xFFFFFFFFu; }

    static constexpr u32 SLOT_PAGES = 4;
    static constexpr u32 PARTITIONS = 16;

    // The 16-bit code of 256 bytes.
    static u16 NAND_m_Ecc1Calculate(const uchar* data);
    // The 32 code bytes of 1024 data bytes.
    static void Ecc_bch_1kIn_Out32Byte(const uchar* data, uchar* code);

private:
    uchar* Slot(u32 s, u32 slot) { return m_ws_p + (s * SLOT_PAGES + slot) * m_raw_page_bytes; }
    void SlotsReset();
    void MapSocket(u32 s);
    void TablesBuild(u32 s);
    void GenEccReConstruct(uchar* page);
    void Fail(u32 s, const char* line, u32 address, u16 data);

    const Member m_member;
    const char* const m_file;
    u32 m_hw_ecc;
    u32 m_debug;
    u32* m_map_p[BB_NUM_DUTS];
    uchar* m_ws_p;
    u32 m_start[PARTITIONS];
    u32 m_end[PARTITIONS];
    u32 m_length[PARTITIONS];
    u32 m_attribute[PARTITIONS];
    // V2 read-back
    uchar m_bbt_found[BB_NUM_DUTS][2];
    u32 m_table_block[BB_NUM_DUTS];
    int m_supplying_kind;
    uchar* m_found_p;  // one byte per device block, bit s: bad on socket s
};
