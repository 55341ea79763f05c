// The flash bad block table page: writer and reader shared by every placement.

#include "schemes/shared/FlashBbtPage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

u32 FlashBbtPage::MapByteOffset(const Layout& l, u32 i) {
    if (l.map_run == 0) return l.map_offset + i;
    return l.map_offset + i + (i / l.map_run) * l.map_gap;
}

void FlashBbtPage::SignatureWrite(uchar* page, const Layout& l, Copy copy) {
    std::memcpy(page + l.sig_offset, SIGNATURE[copy == BBT_MIRROR ? 1 : 0], 4);
    page[l.ver_offset] = VERSION;
}

bool FlashBbtPage::MarkBad(uchar* page, u32 pageBytes, const Layout& l, u32 block) {
    const u32 i = block >> 2;
    if (i >= l.map_bytes) return false;
    const u32 offset = MapByteOffset(l, i);
    if (offset >= pageBytes) return false;
    page[offset] = uchar(page[offset] & ~(3u << (2 * (block & 3))));
    return true;
}

void FlashBbtPage::SwapPairs(uchar* page, u32 bytes) {
    for (u32 k = 0; k + 1 < bytes; k += 2) std::swap(page[k], page[k + 1]);
}

u32 FlashBbtPage::Build(uchar* page, u32 pageBytes, const Placement& p, Copy copy,
                        const BadBlockMgr::BB_LIST_ENTRY* list, u32 listed, u32 devBlocks, bool swap16) {
    std::memset(page, 0xFF, pageBytes);
    SignatureWrite(page, p.layout, copy);
    for (u32 k = 0; list && k < listed; ++k)
        if (!MarkBad(page, pageBytes, p.layout, list[k].block)) return list[k].block;
    if (swap16 && p.swap == SWAP_BEFORE_ECC) SwapPairs(page, pageBytes);
    if (p.ecc) p.ecc(page, pageBytes, devBlocks);
    if (swap16 && p.swap == SWAP_AFTER_ECC) SwapPairs(page, pageBytes);
    return ALL_PLACED;
}

bool FlashBbtPage::HasSignature(const uchar* page, const Layout& l, Copy copy) {
    return std::memcmp(page + l.sig_offset, SIGNATURE[copy == BBT_MIRROR ? 1 : 0], 4) == 0 &&
           page[l.ver_offset] == VERSION && page[l.ver_offset + 1] == 0xFF;
}

u32 FlashBbtPage::MapBytesToRead(const Layout& l, u32 devBlocks, u32 mainBytes, u32 pageBytes) {
    u32 n = std::min<u32>(l.map_bytes, mainBytes);
    n = std::min<u32>(n, u32((u64(devBlocks) + 3) / 4));
    // The last map byte read must lie inside the page.
    while (n > 0 && MapByteOffset(l, n - 1) >= pageBytes) --n;
    return n;
}

void FlashBbtPage::ReadBackToBytes(uchar* dst, const uchar* src, u32 count, u32 widthBits) {
    for (u32 k = 0; k < count; ++k) {
        u16 w;
        std::memcpy(&w, src + 2 * std::size_t(k), 2);
        if (widthBits == 16) {
            dst[2 * std::size_t(k)] = uchar(w >> 8);
            dst[2 * std::size_t(k) + 1] = uchar(w);
        } else {
            dst[k] = uchar(w);
        }
    }
}

void FlashBbtPage::TableBlockEnable(FlashProgAPI* api, u32 lastBlock, bool enable) {
    api->BlockEnableSet(BLK_MAP_ERASE, lastBlock, enable);
    api->BlockEnableSet(BLK_MAP_PROGRAM, lastBlock, enable);
    api->BlockEnableCommit();
}

int FlashBbtPage::BadBlockInfoHandBack(FlashProgAPI* api, u16 activeMask,
                                       const u32 foundBlock[BadBlockMgr::BB_NUM_DUTS], int indexFound,
                                       const uchar* tableBad, u32 devBlocks, uchar* perBlockInfo) {
    if (!perBlockInfo || indexFound < 0 || !tableBad) return 0;
    for (u32 s = 0; s < BadBlockMgr::BB_NUM_DUTS; ++s) {
        if (!((activeMask >> s) & 1u) || foundBlock[s] != 0) continue;
        char line[64];
        std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed %x", unsigned(indexFound));
        api->EvtLogPost(line);
        api->DutFailSet(AlgorithmTypes::READ, u8(1u << s), 0x4242, 1);
    }
    std::memcpy(perBlockInfo, tableBad, devBlocks);
    return 1;
}
