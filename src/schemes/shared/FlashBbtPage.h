// The flash bad block table page: the Linux MTD style table that the table
// schemes write into page 0 of their table blocks, and that their read-back
// looks for in devices programmed before.
//
// Format (two bits per block, the MTD "2-bit" table):
// - block b has its pair in map byte b >> 2, at bits 2 * (b & 3) and
//   2 * (b & 3) + 1: block 4k in bits 0-1 ... block 4k + 3 in bits 6-7;
// - 11 good (the erased value), 00 bad; the writer only ever clears a pair;
// - the main table carries the signature "Bbt0" (42 62 74 30), the mirror
//   "1tbB" (31 74 62 42), each followed by the version byte 0x01 and two
//   bytes 0xFF; both copies hold the same map;
// - every byte the table does not set stays 0xFF.
//
// Where the signature, the version and the map stand is a Layout; a Placement
// adds how the page gets its ECC and, on x16 devices, in which order ECC and
// byte swap happen. One writer (Build) and one reader (HasSignature,
// ForEachBadBlock) serve every placement, the way Linux's nand_bbt serves its
// descriptors.
//
// Reading back: a pair other than 11 counts as bad. The MTD driver writes
// 00 for factory bad blocks and other codes for blocks it retired or keeps
// for its tables, and on reading treats every pair but 11 as unusable; a
// block the target's driver retired must not come back as good.
#pragma once

#include "BadBlockMgr.h"

class FlashBbtPage {
public:
    enum Copy : u32 {
        BBT_MAIN = 0,    // "Bbt0"
        BBT_MIRROR = 1,  // "1tbB"
    };

    static constexpr uchar VERSION = 0x01;
    static constexpr uchar SIGNATURE[2][4] = {{0x42, 0x62, 0x74, 0x30}, {0x31, 0x74, 0x62, 0x42}};
    // Build's answer when every listed block found its place in the map.
    static constexpr u32 ALL_PLACED = 0xFFFFFFFFu;

    // Byte offsets within the page as it is handed to the host (main area
    // then spare). Map byte i stands at
    //   map_offset + i + (i / map_run) * map_gap   (map_run 0: map_offset + i),
    // so a map can skip the spare bytes of interleaved sectors.
    struct Layout {
        u32 sig_offset;  // four signature bytes
        u32 ver_offset;  // the version byte; the two bytes after it stay 0xFF
        u32 map_offset;
        u32 map_run;     // map bytes between two gaps, 0 = one unbroken run
        u32 map_gap;     // bytes skipped after each run
        u32 map_bytes;   // map bytes the layout holds (4 blocks each)
    };

    // Places the ECC of a finished page (page bytes, device blocks).
    typedef void (*EccFunc)(uchar* page, u32 pageBytes, u32 devBlocks);
    // x16 devices: whether the byte pairs of the page are swapped before the
    // ECC is computed (the ECC sees the page as the device stores it) or
    // after (the ECC is computed on the page in host byte order).
    enum SwapOrder : u32 {
        SWAP_BEFORE_ECC = 0,
        SWAP_AFTER_ECC = 1,
    };
    struct Placement {
        Layout layout;
        EccFunc ecc;  // null: the page carries no ECC
        SwapOrder swap;
    };

    // The i.MX NAND flash controller's page of four 528-byte sectors (512
    // data + 16 spare bytes): signature at spare byte 0 of sector 0, map in
    // the data bytes of the sectors (blocks 0-2047 in sector 0, 2048-4095 in
    // sector 1, ...).
    static constexpr Layout IMX_LAYOUT{512, 516, 0, 512, 16, 2048};

    // Offset of map byte i in the page.
    static u32 MapByteOffset(const Layout& l, u32 i);

    // ---- writing ----
    // The whole page of one socket: all 0xFF, the copy's signature and
    // version, a cleared pair for each listed block, then the ECC and, when
    // swap16 is set, the byte pairs swapped, in the placement's order.
    // devBlocks goes to the ECC. Returns ALL_PLACED, or the first listed
    // block the map cannot hold (the page is then incomplete and must not be
    // handed out).
    static u32 Build(uchar* page, u32 pageBytes, const Placement& p, Copy copy, const BadBlockMgr::BB_LIST_ENTRY* list,
                     u32 listed, u32 devBlocks, bool swap16);
    // The steps of Build, for schemes whose page takes more than the table.
    static void SignatureWrite(uchar* page, const Layout& l, Copy copy);
    // Clears the block's pair; false when the map (or the page) cannot hold it.
    static bool MarkBad(uchar* page, u32 pageBytes, const Layout& l, u32 block);
    // Exchanges bytes 2k and 2k + 1 for 2k + 1 < bytes.
    static void SwapPairs(uchar* page, u32 bytes);

    // ---- reading back ----
    // True when the copy's signature, version 0x01 and one byte 0xFF after it
    // stand at the layout's place.
    static bool HasSignature(const uchar* page, const Layout& l, Copy copy);
    // Number of map bytes a read-back looks at: enough for devBlocks, but
    // never more than the layout holds, the main area or the page allow.
    static u32 MapBytesToRead(const Layout& l, u32 devBlocks, u32 mainBytes, u32 pageBytes);
    // Calls visit(block, offset) for every block below devBlocks whose pair
    // is not 11, in ascending order; offset is the page byte of its pair.
    template <class Visit>
    static void ForEachBadBlock(const uchar* page, u32 pageBytes, const Layout& l, u32 devBlocks, u32 mainBytes,
                                Visit&& visit) {
        const u32 n = MapBytesToRead(l, devBlocks, mainBytes, pageBytes);
        for (u32 i = 0; i < n; ++i) {
            const u32 offset = MapByteOffset(l, i);
            const uchar v = page[offset];
            if (v == 0xFF) continue;
            for (u32 j = 0; j < 4; ++j) {
                const u32 block = 4 * i + j;
                if (block < devBlocks && ((v >> (2 * j)) & 3) != 3) visit(block, offset);
            }
        }
    }

    // The words the algorithm read from a page (count 16-bit values in host
    // memory, one per bus cycle, at src) as page bytes: on an 8-bit bus the
    // low half of each word, on a 16-bit bus each word high byte first, the
    // order a big-endian controller keeps them in. Taken by value, so the
    // result is the same on every host.
    static void ReadBackToBytes(uchar* dst, const uchar* src, u32 count, u32 widthBits);

    // A table found in the devices names its own block: erasing and
    // programming that block (the device's last) is set to enable.
    static void TableBlockEnable(FlashProgAPI* api, u32 lastBlock, bool enable);
    // The read-back's answer to the core once a table was found (index
    // found >= 0): tableBad (per block, bit s = socket s's table marks it
    // bad) into perBlockInfo. An active socket whose devices held no table
    // (found block 0) is fresh among programmed ones: "Fresh and Reprogram
    // devices are mixed <index>" goes to the event log and the socket fails
    // (READ, 0x4242, 1). 0 while no table was found.
    static int BadBlockInfoHandBack(FlashProgAPI* api, u16 activeMask,
                                    const u32 foundBlock[BadBlockMgr::BB_NUM_DUTS], int indexFound,
                                    const uchar* tableBad, u32 devBlocks, uchar* perBlockInfo);
};
