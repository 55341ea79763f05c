// The FlashFX Pro 3.3 "dBBM5.00" header schemes: a reserved area at the
// device end holds replacement blocks and, per socket, two header blocks
// (the one that receives the header and the one the header names as the
// next header location). The header goes into one logical block of the
// image, H, which each socket maps to its own header block.
//
// Header (little-endian fields, 48 + 4 x RA bytes, RA = R + 2):
//   0  "dBBM5.00"            8  serial number         12  12
//   16 pages per block (u16) 18  log2 of the main bytes (u8), 19 0
//   20 RA (u16), 22 0        24  N - RA                28  RA
//   32 1                     36  next header block (3 bytes), 39 0
//   40 0                     44  CRC-32 of the header with this field 0
//   48 + 4(k - 1)  remap slot k, for reserved block N - k:
//        b               N - k replaces block b (b = N - k: a bad reserved block)
//        b + 0x10000000  N - k = b is a header block of the socket
//        0xFFFFFFFF      unassigned
// On a 16-bit bus the finished header is byte-exchanged in 16-bit units.
//
// Kept true:
// - after BadBlocksReadNotify every listed block of a socket holds its
//   replacement in the entry's second word (itself when it has none), so
//   translation never sends a block to 0 by accident;
// - a socket that failed the header-block or replacement checks gets no
//   header page (null pointers) and its header block is not written;
// - the slack of each header buffer past the header bytes is 0xFF, so the
//   main area of a header page past the header reads erased.
#pragma once

#include <span>

#include "BadBlockMgr.h"

namespace flashfx {

// The header's CRC: the reflected CRC-32 of zip and Ethernet.
u32 HeaderCrc32(std::span<const u8> data);

// 24-bit Hamming code of count bytes, not inverted: bits 0-2 the column
// parities CP1, CP3, CP5; bits 3-11 the line parities of the bytes whose index
// has bit 0 to 8 set; bits 12-14 CP0, CP2, CP4; bits 15-23 the line parities
// of the bytes whose index has bit 0 to 8 clear.
u32 NANDCalcSwEcc(const unsigned char* data, unsigned long count);

// The complemented code bytes of each 512-byte chunk of the main area at
// spare + 3c (bits 0-7, 8-15, 16-23 of the code of chunk c).
void SwEccChunksWrite(const uchar* main, u32 mainBytes, uchar* spare);

}  // namespace flashfx

// What distinguishes one member of the family.
struct FlashFxV33Record {
    const char* file;       // source file of the family's errors
    const char* dtor;       // debug line of the destructor
    u32 reserve_per_1024;   // R = floor(N x this / 1024)
    u32 header_from_end;    // H = image blocks - this
    bool header_on_top;     // the header block is the highest good block, the next location below it
    u16 line_alloc_init;    // a buffer not obtained in Initialize
    u16 line_alloc_header;  // a header buffer missing when the headers are built
    u16 line_image;         // image larger than the device or too small for H
};

class BBMgr_FlashFxV33Family : public BadBlockMgr {
public:
    BBMgr_FlashFxV33Family(const FlashFxV33Record& record, BB_SCHEME_CTOR_PARAMS);
    ~BBMgr_FlashFxV33Family() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;

    // Slot 43: builds the four headers from the header blocks and the
    // replacements; 0.
    virtual int BMPBufferGenerate();

protected:
    // True for the pages of H whose main area carries header bytes.
    bool IsHeaderPage(u32 block, u32 page) const {
        return block == m_HeaderLogicalBlock && page <= m_HeaderBytes / m_mainarea_sz_bytes;
    }
    uchar* Spare(uchar* page) const { return page + m_mainarea_sz_bytes; }

    u32 m_HeaderBytes = 0;
    uchar* m_HeaderBuf[BB_NUM_DUTS] = {};
    uchar* m_PageBuf[BB_NUM_DUTS] = {};
    u32 m_ReservedAreaBlocks = 0;
    u32 m_SerialNumber = 0;
    u32 m_HeaderPhyBlock[BB_NUM_DUTS] = {};
    u32 m_HeaderPhyBlockNext[BB_NUM_DUTS] = {};
    u32 m_HeaderLogicalBlock = 0;  // H

private:
    void BuffersTake();
    void BuffersFree();
    bool Listed(u32 dut, u32 block) const { return ListedInRange(dut, block, block) != 0; }
    // The highest block at or below from not in the DUT's list (-1: none).
    long long HighestGood(u32 dut, long long from) const;
    // The two header blocks of the DUT; false when the DUT was failed.
    bool HeaderBlocksFind(u32 dut, bool& stop);
    // The replacements of the DUT's listed blocks; false when the DUT was failed.
    bool ReplacementsAssign(u32 dut, bool& stop);

    const FlashFxV33Record& m_record;
    u32 m_HeaderBufBytes = 0;               // bytes taken for each header buffer
    bool m_HeaderFailed[BB_NUM_DUTS] = {};  // no header for this socket
};
