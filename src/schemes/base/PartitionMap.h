// Block maps of the partition schemes: per socket, the logical-to-physical
// map of a set of partitions, built from that socket's bad block list.
//
// A partition reserves device blocks Start to End. Its logical blocks Start
// to End go, in order, to the good blocks of that range on each socket; the
// blocks after its data are a reserve for bad blocks. A socket whose bad
// blocks exhaust the reserve keeps the data that no longer fit unmapped
// (PM_NO_BLOCK) rather than pushing them into the next partition or past the
// device; a partition may let its last logical blocks run on past End up to a
// block of its caller's choosing (PartitionExtent::reach) that no other
// partition holds.
//
// Invariants: a map entry is PM_NO_BLOCK or a good block of its partition's
// range (up to its reach) on that socket; the bad block lists are strictly
// ascending (the framework refuses anything else), so one cursor walk serves
// each partition.
#pragma once

#include "BadBlockMgr.h"

#include <string>

namespace partmap {

// A logical block without a physical block.
constexpr u32 PM_NO_BLOCK = 0xFFFFFFFFu;

// How the logical blocks Start to End of one partition are laid on the device.
struct PartitionExtent {
    u32 start;       // first device block
    u32 end;         // last device block (inclusive)
    u32 data_shift;  // logical blocks Start to Start + shift - 1 carry no data and point shift blocks lower
    bool pairs;      // good blocks are taken in pairs (P, P + 1) whose blocks are both good
    u32 reach = 0;   // last device block the map may use past End (single blocks only); End when not above it
};

// Number of listed blocks in [start, end].
u32 BadInRange(const BadBlockMgr::BB_LIST_ENTRY* list, u32 listed, u32 start, u32 end);

// Fills map[start .. end] for one socket from its ascending list. Returns the
// number of logical blocks from start + data_shift on that got a block: they
// are consecutive, so a partition's data fit when this is at least its Length.
u32 MapPartition(u32* map, const BadBlockMgr::BB_LIST_ENTRY* list, u32 listed, const PartitionExtent& p);

// The event-log line of a socket whose good blocks in partition n (counted
// from 0) do not hold the partition's data.
std::string ShortOfBlocksLine(u32 n, u32 socket);

// "<prefix> <number>": a partition as the user numbers it.
std::string PartitionName(const char* prefix, u32 number);

// Why a partition in use cannot be laid out, or empty when it can: it must lie
// inside the device, not end before its Start (an empty range, End = Start - 1,
// is allowed), hold its data after the shift (Length + shift at most its size)
// and lie after the previous partition in use (prevStart, prevEnd: its Start
// and End, both null for the first). name is the partition as the user
// numbers it ("QMP Partition 2").
std::string LayoutError(const std::string& name, u32 start, u32 end, u32 length, u32 shift, u32 devBlocks,
                        const u32* prevStart, const u32* prevEnd);

// Takes each missing map of devBlocks entries from host memory, every entry
// PM_NO_BLOCK; maps that exist are kept. False when the host has no memory.
bool MapsAllocate(FlashProgAPI* api, u32* maps[BadBlockMgr::BB_NUM_DUTS], u32 devBlocks);
void MapsFree(FlashProgAPI* api, u32* maps[BadBlockMgr::BB_NUM_DUTS]);

// Physical block of the logical block per socket (PM_NO_BLOCK without a map).
void Translate(u32* const maps[BadBlockMgr::BB_NUM_DUTS], u32 logical, u32* phys);

// A socket whose map gives the logical block no physical block (a block at or
// past devBlocks has none) gets a null page pointer, so nothing is written
// there; the mode then becomes per DUT.
void DropUnmappedSockets(u32* const maps[BadBlockMgr::BB_NUM_DUTS], u32 devBlocks, u32 logical,
                         BadBlockMgr::DATA_MODE_E& mode, uchar* data[BadBlockMgr::BB_NUM_DUTS]);

// Reads the three required features "<prefix> <number> Start", "... End" and
// "... Length" into start, end and length.
void FeaturesRead(BadBlockMgr& scheme, const char* prefix, u32 number, u32& start, u32& end, u32& length, u16 line,
                  const char* file);

}  // namespace partmap
