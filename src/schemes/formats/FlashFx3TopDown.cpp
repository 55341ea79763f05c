/*
 * Builds the block-map pages of each socket in two steps. MapWalkFromTop works out where the two
 * map copies and the replacements go and fills a word map, then BMPBufferGenerate checks the fit
 * and writes that map into both page copies. The walk reads the socket's bad block list from its
 * end for the pair and from its start for the replacements, so the list must be in ascending
 * order. One map vector serves the sockets in turn, so each walk begins by resetting it.
 */
#include "schemes/formats/FlashFx3TopDown.h"

#include "LM_Phapi.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

BBMgrFlashFx3TopDown::BBMgrFlashFx3TopDown(BB_SCHEME_CTOR_PARAMS, const ErrorSites& sites)
    : BBMgrDatalight_v3(BB_SCHEME_CTOR_ARGS, sites), m_LastBlock(devBlocks - 1) {}

bool BBMgrFlashFx3TopDown::MapWalkFromTop(u32 s, u32* map, u32 mapWords, u32& need) {
    using std::int64_t;
    const int64_t rbaStart = m_RBAStartBlock;
    const int64_t last = m_LastBlock;
    std::fill(map, map + mapWords, flashfx::MAP_FREE);
    BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const u32 listed = m_bad_blk_listed[s];

    bool fits = true;
    int64_t lowest = last + 1;
    auto mark = [&](int64_t block, u32 value) {
        lowest = std::min(lowest, block);
        // A block outside the reserve or the map is not stored, but it has already lowered the
        // minimum, so need still counts it.
        if (block < rbaStart || last - block >= int64_t(mapWords)) {
            fits = false;
            return;
        }
        map[last - block] = value;
    };

    // The pair: past bad top blocks, giving up a good block above a bad one.
    int64_t c = last;
    // Starts at 2 for the pair itself. With last = 1023 and only 1022 listed, 1023 and 1022 are
    // both marked bad, used becomes 4 and the pair lands on 1021 and 1020.
    u32 used = 2;
    for (u32 i = listed; i > 0; --i) {
        const int64_t b = list[i - 1].block;
        if (b == c) {
            mark(c, flashfx::MAP_BAD);
            c -= 1;
            used += 1;
        } else if (b == c - 1) {
            mark(c, flashfx::MAP_BAD);
            mark(c - 1, flashfx::MAP_BAD);
            c -= 2;
            used += 2;
        } else {
            break;
        }
    }
    mark(c, flashfx::MAP_BMP);
    mark(c - 1, flashfx::MAP_BMP);
    if (fits) m_BMPPhyBlock[s] = u32(c - 1);

    // Replacements directly below the pair.
    const u32 fsStart = FsStartBlock();
    u32 below = 0;
    u32 e = 0;
    for (u32 l = 0; l < listed && int64_t(list[l].block) <= rbaStart; ++l) {
        const u32 block = list[l].block;
        if (block < fsStart) {
            ++below;
            continue;
        }
        // l - below counts the data blocks already served and e the bad reserve blocks stepped
        // over, so with last = 1023 and used = 2 the first candidate is 1021.
        int64_t cand = last - used - (l - below) - e;
        // Going down the list lets one pass step over a run of adjacent bad blocks, because each
        // decrement is compared with the next lower entry.
        for (u32 j = listed; j-- > 0;) {
            if (int64_t(list[j].block) == cand) {
                mark(cand, flashfx::MAP_BAD);
                ++e;
                --cand;
            }
        }
        lowest = std::min(lowest, cand);
        if (cand < rbaStart) {
            fits = false;
            continue;
        }
        list[l].value = u32(cand);
        if (int64_t(block) < rbaStart) mark(cand, ReplacementEntry(block));
    }
    need = u32(last + 1 - lowest);
    return fits;
}

bool BBMgrFlashFx3TopDown::BMPBufferGenerate() {
    const u32 entries = flashfx::BmpMapEntries(m_mainarea_sz_bytes);
    // BmpPageWrite reads entries words whatever the reserve size, so the map covers the larger of
    // the two.
    std::vector<u32> map(std::max({entries, m_RBABlocks, 1u}));
    const flashfx::BmpHeader header = BmpHeaderGet();

    bool stop = false;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (m_failed_mask & (1u << s)) {
            SocketLayoutDrop(s);
            continue;
        }
        const u32 n = m_bad_blk_listed[s];
        u32 need = 0;
        const bool fits = MapWalkFromTop(s, map.data(), u32(map.size()), need);
        // A layout that does not fit names the blocks it would take.
        const bool reserveFits = n <= m_blk_bad_max && n + 2 <= m_RBABlocks;
        if (LayoutSizeFails(s, reserveFits && fits, reserveFits ? need : n, entries, stop)) {
            SocketLayoutDrop(s);
            continue;
        }
        for (u32 c = 0; c < 2; ++c) {
            flashfx::BmpPageWrite(m_BMPPage[s][c], m_PageBytes, m_mainarea_sz_bytes, m_dev_word_size, header, c,
                                  map.data());
            BmpSpareFill(m_BMPPage[s][c]);
        }
    }
    return stop;
}
