// The region placement of an MTK file system (FMD 4 style), shared by the
// MTK schemes: the file system starts at a physical block and is cut into
// regions of 256 blocks, each headed by its first good block (the pattern
// block) and able to carry 244 file-system blocks less the bad blocks of the
// regions up to it. The image's table gives one capacity value per logical
// file-system block; value v goes to the first region whose running capacity
// exceeds v, on the next good block after the previous one placed there.
#pragma once

#include "NandTypes.h"

#include <cstddef>
#include <cstdio>
#include <vector>

namespace mtk {

constexpr u32 kRegionBlocks = 256;
constexpr u32 kRegionCapacity = 244;  // file-system blocks one region can carry
constexpr u32 kUnmapped = 0xFFFFFFFF;

// One socket's file system to place.
struct FsRegions {
    u32 phys_start;     // first physical block of region 0
    u32 regions;        // number of regions
    u32 logical_start;  // logical block of file-system block 0
    u32 count;          // logical file-system blocks; their pattern blocks follow them
    const u32* values;  // capacity value of each logical file-system block
};

// Fills map (logical -> physical) and badInRegion for one socket. listed(from,
// to) counts the socket's bad blocks in [from, to]; nextGood(from, end) is the
// first good block in [from, end) or kUnmapped. On a failure writes the
// socket's failure line (socket = its number as the host shows it) into line
// and returns false; the map is then partly filled.
template <class Listed, class NextGood, std::size_t N>
bool PlaceFsRegions(const FsRegions& fs, u32* map, u32* badInRegion, int socket, char (&line)[N], Listed listed,
                    NextGood nextGood) {
    const u32 R = fs.regions;
    std::vector<long long> capacity(R);
    std::vector<u64> cursor(R);
    long long bad = 0;
    for (u32 j = 0; j < R; ++j) {
        const u64 start = u64(fs.phys_start) + u64(kRegionBlocks) * j;
        badInRegion[j] = listed(start, start + kRegionBlocks - 1);
        bad += badInRegion[j];
        capacity[j] = (long long)kRegionCapacity * (j + 1) - bad;
        // Every region, the unused ones included, has its pattern block.
        const u32 pattern = nextGood(start, start + kRegionBlocks);
        if (pattern == kUnmapped) {
            std::snprintf(line, N, "No pattern block in FS region %d, on DUT%d \n", int(j), socket);
            return false;
        }
        map[fs.logical_start + fs.count + j] = pattern;
        cursor[j] = u64(pattern) + 1;
    }
    for (u32 k = 0; k < fs.count; ++k) {
        u32 r = 0;
        for (u32 j = 0; j < R; ++j)
            if (capacity[j] <= (long long)fs.values[k]) ++r;
        const u64 regionEnd = u64(fs.phys_start) + u64(kRegionBlocks) * (u64(r) + 1);
        const u32 phys = r < R ? nextGood(cursor[r], regionEnd) : kUnmapped;
        if (phys == kUnmapped) {
            std::snprintf(line, N, "FS block %d does not fit its region, on DUT%d \n", int(k), socket);
            return false;
        }
        map[fs.logical_start + k] = phys;
        cursor[r] = u64(phys) + 1;
    }
    return true;
}

}  // namespace mtk
