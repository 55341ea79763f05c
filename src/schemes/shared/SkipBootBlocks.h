// Helpers shared by the skip schemes that patch boot structures into device
// pages (their little-endian fields go through codec/bytes.h): the boot
// table layout, and the placement of the last logical blocks on the last good
// blocks of a socket, counted back from the device end, where the boot ROMs
// of these targets look for their tables.
#pragma once

#include "BadBlockMgr.h"

#include <cstdint>

namespace skipboot {

// The boot configuration table that the boot ROMs of these targets read from
// page 0 of their boot blocks: little-endian words at offsets of the page's
// main data. In the raw page the main data is cut into sections of 512 bytes,
// each followed by its spare (and parity) bytes; the layout record gives how
// many raw bytes lie between the data of two sections. The table lies in the
// first two sections.
struct BootTableLayout {
    u32 section_gap;  // raw bytes after each 512 data bytes

    // Raw page offset of a main-data offset of the first two sections.
    constexpr u32 Raw(u32 offset) const { return offset < kSectionData ? offset : offset + section_gap; }

    static constexpr u32 kSectionData = 512;
};

enum : u32 {
    BOOT_TABLE_SIGNATURE = 0,    // word 0x400DB1B1 (bytes B1 B1 0D 40) where the target checks it
    BOOT_TABLE_FIRST_FREE = 52,  // first block after the data area
    BOOT_TABLE_BAD_COUNT = 68,   // bad blocks listed for the socket
    BOOT_TABLE_ENTRIES = 96,     // the 16 entries of 48 bytes
    BOOT_TABLE_ENTRY_BYTES = 48,
    BOOT_TABLE_ENTRY_COUNT = 16,
    BOOT_ENTRY_TAG = 4,    // word of the entry: its tag, 0xFF = no entry
    BOOT_ENTRY_BLOCK = 8,  // word of the entry: its block
};

// Main-data offset of a word of entry i.
constexpr u32 BootEntryWord(u32 i, u32 word) { return BOOT_TABLE_ENTRIES + BOOT_TABLE_ENTRY_BYTES * i + word; }

// The k-th good block (k from 1) counted back from the last block of the
// device, on a socket whose bad block list is list[0 .. count): the last good
// block for k = 1, the one before it for k = 2, and so on. The list need not
// be sorted: each pass moves the candidate below the listed blocks between it
// and the previous candidate, until a pass finds none. devBlocks (a block
// past the device) when the socket has fewer than k good blocks.
inline u32 GoodBlockFromEnd(const BadBlockMgr::BB_LIST_ENTRY* list, u32 count, u32 devBlocks, u32 k) {
    if (k == 0 || k > devBlocks) return devBlocks;
    std::int64_t c = std::int64_t(devBlocks) - std::int64_t(k);
    std::int64_t top = std::int64_t(devBlocks) - 1;
    for (;;) {
        std::int64_t n = 0;
        for (u32 j = 0; j < count; ++j) {
            const std::int64_t b = list[j].block;
            if (b >= c && b <= top) ++n;
        }
        if (n == 0) return u32(c);
        top = c - 1;
        c -= n;
        if (c < 0) return devBlocks;
    }
}

}  // namespace skipboot
