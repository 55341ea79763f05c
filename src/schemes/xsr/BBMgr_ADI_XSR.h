// Scheme "XSR with ADI solution" (unique id 172): the GBBM/XSR frame for a
// target whose boot loader occupies the first blocks of the device, built
// on "Samsung GBBM2.2 For RUX File" (its six control blocks, replacement,
// partition list and control page placement).
//
// - Blocks 0 to 7 are the boot area: "BootCode SizeBlock" blocks of boot
//   code, the rest padding (not programmed). Boot-area blocks are never
//   replaced; a logical boot block skips the DUT's bad blocks (block 0 is
//   never skipped). A DUT with more bad blocks below 8 than padding blocks
//   fails.
// - The XSR area runs from block 8; "Unlocked area: Start block" splits it
//   into a locked part (below) and an unlocked part. Image blocks map 1:1 to
//   physical blocks; the image ends with the RBA ("RBA area: Start block",
//   "RBA area: Number of blocks"), so the RBA starts at the image's last
//   data block.
// - Six control blocks per DUT, as in GBBM 2.2: the four lowest good RBA
//   blocks (reserved, reserved, first UPCB, second UPCB) and the two highest
//   good device blocks (first and second LPCB). Locked-part bad blocks are
//   replaced from the top down, unlocked-part ones from the RBA bottom up.
// - Control pages, as those of "Samsung GBBM2.2 For RUX File" but for: kind 1
//   "XSRPARTI" version 0x00010000 with one entry per partition read, kind 2
//   "LOCKPCHD" naming the second LPCB block, the locked map (kind 4) from
//   block 8 (boot-area blocks are in no map), and kind 5, an empty map (its
//   header alone) that fills the upper sectors of the map pages of 1024- and
//   2048-word pages.
// - Spare area of 1024- and 2048-word control pages: FF FF FF FF FF FE FF FF,
//   then at bytes 8-10 the 3-byte code GetECC of the first 512 main bytes.
#pragma once

#include "schemes/gbbm/BBMgr_GBBM2_RUX_RFS121.h"

class BBMgr_ADI_XSR : public BBMgr_GBBM2_RUX_RFS121 {
public:
    enum ADI_KIND_E : uchar { KIND_EMPTY_MAP = 5 };

    // Blocks 0 .. BOOT_AREA_BLOCKS - 1 are the boot area; the XSR area
    // starts behind it.
    static constexpr u32 BOOT_AREA_BLOCKS = 8;

    static constexpr const char* m_spec_func_boot_size = "BootCode SizeBlock";

    static const Member MEMBER;
    static const PcbFormat FORMAT;

    explicit BBMgr_ADI_XSR(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_ADI_XSR() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    bool BadBlocksReadNotify() override;
    int PCBBufferGenerate() override;

    // Reads the partition list; m_partition_num is the number read.
    void InitializePartInfo();
    // The 3-byte code of 512 bytes: each bit a complemented parity over the
    // data bits whose bit address has a given bit clear or set; which
    // address bit goes where depends on the bytes per bus word (1 or 2).
    static void GetECC(const uchar* data, uchar* ecc, u32 wordSize);

    u32 BootLoaderBlks() const { return m_dwBootLoaderBlks; }

protected:
    void ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                        ImagePageInfo& info) override;
    // Kind 5 here, kinds 0-4 as the format says.
    void BuildPageMain(u32 dut, uchar kind, uchar* page) override;
    // GetECC at bytes 8-10.
    void ControlCodeWrite(const uchar* page, uchar* spare) override;
    // The map in sectors 0 and 1, the empty map page in sectors 2 and 3,
    // each spare piece from the page of its sector.
    uchar* MapSectorPageGet(u32 dut, uchar mapKind) override;

private:
    u32 m_dwBootLoaderBlks;
};
