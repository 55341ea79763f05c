// Block maps of the partition schemes.

#include "schemes/base/PartitionMap.h"

#include <algorithm>
#include <cstdio>

namespace partmap {

namespace {

// Answers "is block b listed?" for ascending b with one cursor through an
// ascending list.
class ListCursor {
public:
    ListCursor(const BadBlockMgr::BB_LIST_ENTRY* list, u32 listed) : m_list(list), m_listed(list ? listed : 0) {}
    bool Listed(u64 b) {
        while (m_pos < m_listed && m_list[m_pos].block < b) ++m_pos;
        return m_pos < m_listed && m_list[m_pos].block == b;
    }

private:
    const BadBlockMgr::BB_LIST_ENTRY* m_list;
    u32 m_listed;
    u32 m_pos = 0;
};

}  // namespace

u32 BadInRange(const BadBlockMgr::BB_LIST_ENTRY* list, u32 listed, u32 start, u32 end) {
    u32 n = 0;
    for (u32 k = 0; list && k < listed; ++k)
        if (list[k].block >= start && list[k].block <= end) ++n;
    return n;
}

u32 MapPartition(u32* map, const BadBlockMgr::BB_LIST_ENTRY* list, u32 listed, const PartitionExtent& p) {
    const u64 end = p.end;
    if (end + 1 <= p.start) return 0;  // an empty range
    const u64 first = std::min<u64>(u64(p.start) + p.data_shift, end + 1);
    for (u64 l = p.start; l < first; ++l) map[l] = u32(l - p.data_shift);

    ListCursor bad(list, listed);
    u64 candidate = p.start;
    u32 mapped = 0;
    if (!p.pairs) {
        const u64 last = std::max<u64>(end, p.reach);
        for (u64 l = first; l <= end; ++l) {
            while (candidate <= last && bad.Listed(candidate)) ++candidate;
            if (candidate > last) break;
            map[l] = u32(candidate++);
            ++mapped;
        }
        return mapped;
    }
    // A pair whose second block lies past End is only asked for its first,
    // for a trailing logical block of its own.
    for (u64 l = first; l <= end; l += 2) {
        const bool two = l + 1 <= end;
        while (candidate <= end && (bad.Listed(candidate) || (candidate + 1 <= end && bad.Listed(candidate + 1))))
            candidate += 2;
        if (candidate > end || (two && candidate + 1 > end)) break;
        map[l] = u32(candidate);
        ++mapped;
        if (two) {
            map[l + 1] = u32(candidate + 1);
            ++mapped;
        }
        candidate += 2;
    }
    return mapped;
}

std::string ShortOfBlocksLine(u32 n, u32 socket) {
    char line[64];
    std::snprintf(line, sizeof line, "Not enough blocks in partition %u on DUT%u \n", n, socket);
    return line;
}

std::string PartitionName(const char* prefix, u32 number) {
    char name[48];
    std::snprintf(name, sizeof name, "%s %u", prefix, number);
    return name;
}

std::string LayoutError(const std::string& name, u32 start, u32 end, u32 length, u32 shift, u32 devBlocks,
                        const u32* prevStart, const u32* prevEnd) {
    if (end >= devBlocks) return name + " lies beyond the device.";
    if (u64(end) + 1 < start) return name + " ends before its Start.";
    const u64 size = u64(end) + 1 - start;
    if (u64(length) + shift > size)
        return name +
               (shift ? " Length and data offset exceed the partition size." : " Length exceeds the partition size.");
    if (prevStart && start < *prevStart) return name + " lies before the previous partition.";
    if (prevEnd && start <= *prevEnd) return name + " overlaps the previous partition.";
    return std::string();
}

bool MapsAllocate(FlashProgAPI* api, u32* maps[BadBlockMgr::BB_NUM_DUTS], u32 devBlocks) {
    for (u32 s = 0; s < BadBlockMgr::BB_NUM_DUTS; ++s) {
        if (maps[s]) continue;
        maps[s] = static_cast<u32*>(api->MemAlloc(devBlocks * 4));
        if (!maps[s]) return false;
        // Nothing is mapped until the first bad block scan.
        for (u32 b = 0; b < devBlocks; ++b) maps[s][b] = PM_NO_BLOCK;
    }
    return true;
}

void MapsFree(FlashProgAPI* api, u32* maps[BadBlockMgr::BB_NUM_DUTS]) {
    for (u32 s = 0; s < BadBlockMgr::BB_NUM_DUTS; ++s) {
        if (maps[s]) api->MemFree(maps[s]);
        maps[s] = nullptr;
    }
}

void Translate(u32* const maps[BadBlockMgr::BB_NUM_DUTS], u32 logical, u32* phys) {
    for (u32 s = 0; s < BadBlockMgr::BB_NUM_DUTS; ++s) phys[s] = maps[s] ? maps[s][logical] : PM_NO_BLOCK;
}

void DropUnmappedSockets(u32* const maps[BadBlockMgr::BB_NUM_DUTS], u32 devBlocks, u32 logical,
                         BadBlockMgr::DATA_MODE_E& mode, uchar* data[BadBlockMgr::BB_NUM_DUTS]) {
    for (u32 s = 0; s < BadBlockMgr::BB_NUM_DUTS; ++s) {
        if (maps[s] && logical < devBlocks && maps[s][logical] != PM_NO_BLOCK) continue;
        data[s] = nullptr;
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
    }
}

void FeaturesRead(BadBlockMgr& scheme, const char* prefix, u32 number, u32& start, u32& end, u32& length, u16 line,
                  const char* file) {
    char name[64];
    std::snprintf(name, sizeof name, "%s %u Start", prefix, number);
    scheme.SFValueGetPrivate(name, &start, line, file);
    std::snprintf(name, sizeof name, "%s %u End", prefix, number);
    scheme.SFValueGetPrivate(name, &end, line, file);
    std::snprintf(name, sizeof name, "%s %u Length", prefix, number);
    scheme.SFValueGetPrivate(name, &length, line, file);
}

}  // namespace partmap
