// Scheme "Skip_MX51" (unique id 177): images for the i.MX51 NAND flash
// controller on parts with 4096 + 224-byte pages (sections of 538 bytes: 512
// data and 12 spare bytes under ECC, then 14 bytes of BCH parity, t = 8 over
// GF(2^13)).
//
// Data blocks are skipped past each socket's bad blocks; the last four
// logical blocks lie on the last four good blocks of the socket. Image block
// m_dev_blocks - 4 starts with four pages that carry the boot ROM's boot
// configuration table; every one of the four boot blocks starts with these
// pages, patched per socket: the physical block numbers of the blocks the
// table names, the socket's bad block count, and the parity of the sections
// that changed. The page 0 of the block the table names last (the BADT page)
// gets the socket's bad block list. Blocks between the data area and the
// boot blocks are left out of programming.
#pragma once

#include "schemes/skip/BBMgr_Skip_iMX51Common.h"

class BBMgr_Skip_MX51 : public BBMgr_Skip_iMX51Common {
public:
    explicit BBMgr_Skip_MX51(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_MX51() override;

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    // The base operation, then fresh socket copies of the boot pages.
    void NewDevicesNotify() override;
    // The maps, then the boot pages of every socket.
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_special_bbmark_p; }

    // 524 bytes of a section in, its 14 parity bytes out.
    static void ECC_Skip_MX51_14BYTE(const uchar* data, uchar* parity);

    // The four boot pages: a master copy from the image and one copy per
    // socket, in the host's work space.
    static constexpr u32 BOOT_PAGES = 4;
    static constexpr u32 BOOT_COPY_BYTES = 17280;  // four raw pages of 4320 bytes

private:
    // The four bytes of value, least significant first, against the work
    // space from offset; a difference is a wrong signature.
    void CompareWordOutOfWorkspace(u32 value, u32 offset);
    u32 GetWordOutOfWorkspace(u32 offset) const;
    void PutWordIntoWorkspace(u32 value, u32 offset);
    // Work space offset of socket s's copy (s = -1: the master copy).
    static u32 BootCopy(int s) { return BOOT_COPY_BYTES * u32(s + 1); }
    void SpecialBBMarkBuild();
    // Socket s's BADT page from the image page into its page buffer.
    void BadtPageBuild(u32 s, const uchar* image);

    u16* m_special_bbmark_p;  // 200 codes, host memory
    u32 m_boot_entry_tag[16];
    u32 m_boot_entry_block[16];
    uchar* m_workspace_p;
    u32 m_bbt_block;  // logical block whose page 0 is the BADT page; NO_BLOCK: none
    uchar* m_page_buf_p[BB_NUM_DUTS];  // m_page_raw_bytes each, host memory
};
