// What the two schemes for the NAND flash controller of the i.MX51 share.
//
// The image holds every page raw, main and spare bytes together, in the
// controller's section layout: each section is its data and spare bytes under
// ECC followed by the controller's BCH parity. Each socket gets a map from
// logical to physical blocks: the data blocks are skipped past the socket's
// bad blocks like BBMgr_Skip does, and the last few logical blocks, which
// carry the boot ROM's and the driver's tables, lie on the last good blocks
// of the socket, counted back from the device end.
//
// The controller's parity of a section: the message is the section read as
// 16-bit little-endian words, each from bit 15 down, every bit inverted; the
// parity is the remainder of x^r m(x) divided by the code's generator, its
// bits inverted, highest degree first, then 1-bits to a whole word, packed
// the same way. Erased data (all 0xFF) thus has all-0xFF parity.
//
// Invariants: after Initialize every map has m_dev_blocks entries, each a
// physical block below m_dev_blocks or 0xFFFFFFFF (no block); the maps are
// rebuilt after every bad-block scan.
#pragma once

#include "schemes/base/BBMgr_Skip.h"

#include "codec/bch.h"

class BBMgr_Skip_iMX51Common : public BBMgr_Skip {
public:
    static constexpr u32 NO_BLOCK = 0xFFFFFFFF;

    BBMgr_Skip_iMX51Common(const char* file, BB_SCHEME_CTOR_PARAMS);
    // Releases the maps.
    ~BBMgr_Skip_iMX51Common() override;

    // The socket maps.
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    // Every logical block of the device; the host's program map says which
    // ones carry data.
    u32 NumBlocksProgGet() override { return m_dev_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // The controller's parity of data[0 .. dataBytes - 1] into parity.
    static void SectionParity(const codec::BchCode& code, u32 dataBytes, const uchar* data, uchar* parity);

protected:
    // Takes the maps still missing (all entries NO_BLOCK); raises at line
    // when the host has no memory.
    void MapsTake(u16 line);
    // A bad block maximum that leaves room for the tail blocks and one data
    // block; raises at line otherwise.
    void TailRoomCheck(u32 tail, u16 line);
    // Logical blocks 0 to m_dev_blocks - m_blk_bad_max - 1 skipped past each
    // socket's bad blocks; the last `tail` logical blocks on the last good
    // blocks, the last one on the last good block; others NO_BLOCK.
    void MapsBuild(u32 tail);

    const char* const m_file;
    const u32 m_page_main_bytes;
    const u32 m_page_spare_bytes;
    const u32 m_page_raw_bytes;   // the page stride of the image
    const u32 m_block_raw_bytes;
    u32* m_block_map_p[BB_NUM_DUTS];  // m_dev_blocks entries each, host memory
};
