// Scheme "Samsung GBBM2 XSR" (unique id 262): the XSR member of the GBBM/XSR
// frame. Areas, replacement, translation, the three control blocks per DUT
// (UPCB, UPCB2 from the bottom of the RBA, LPCB at the top of the device),
// features and checks are those of "Samsung GBBM2"; the differences:
// - a partition page (kind 1): "PARTI" and three zero bytes, version
//   0x00011000, the entry count, then 16-byte entries {ID, attribute,
//   start, length}; the rest of its main area is zero. Entries come from up
//   to 31 user-defined partitions; the count is 1 + the partitions with a
//   nonzero start and length (at most 31);
// - the locked map page has header FE FC 00 00 (the unlocked one keeps
//   FE FC 01 00);
// - 512-word pages on a 16-bit bus carry a fixed spare pattern (FE at
//   spare bytes 5 and 21, the rest 0xFF);
// - placement: 512-word pages hand out whole control pages (on a 16-bit bus
//   with the first 512 bytes repeated at byte 512); 1024-word pages are made
//   of four 512-byte sectors, each protected by a 3-byte code (ECC_GenM)
//   stored as E1 E0 FF E2 at bytes 8-11 of its spare piece; 2048-word pages
//   are not served ("Under development.").
#pragma once

#include "schemes/shared/XsrFrame.h"

class BBMgr_Samsung_GBBM2_XSR : public XsrFrame {
public:
    // Logical order of the control blocks after the data blocks.
    enum CTL_BLOCK_E : u32 {
        CTL_UPCB = 0,
        CTL_UPCB2 = 1,
        CTL_LPCB = 2,
    };

    static const Member MEMBER;

    explicit BBMgr_Samsung_GBBM2_XSR(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Samsung_GBBM2_XSR() override;

    void Initialize() override;
    int PCBBufferGenerate() override;

    // Reads the partition list and sets m_partition_num.
    void InitializePartInfo();
    // The 3-byte code of one 512-byte sector: ecc[0..2] = E0, E1, E2, each
    // bit a complemented parity over the bits selected by byte offset and
    // bit position.
    static void ECC_GenM(uchar* ecc, const uchar* sector);

protected:
    void ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                        ImagePageInfo& info) override;
    void BuildPageMain(u32 dut, uchar kind, uchar* page) override;

private:
    void SectorPageGet(u32 k, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]);
    // Writes the code of each sector of a composed page into bytes 8-11 of
    // its spare piece.
    void SectorEccWrite(uchar* page);

    // The blank page with the marker 01 F8 00 00 at bytes 4-7 and FE at
    // spare byte 4: the otherwise blank sectors of the first UPCB page.
    uchar* m_blank_marked_p;
};
