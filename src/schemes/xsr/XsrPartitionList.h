// The user-defined partition list of the XSR schemes ("Samsung GBBM2 XSR"
// and "XSR with ADI solution"): up to 31 partitions, partition N given by
// the special features "Partition N ID", "Partition N Attribute",
// "Partition N Start" and "Partition N Length". The list ends at the first
// partition with a missing feature: its read raises, the raise is caught
// and ends the list. The partition page entries are built from the list,
// start and length either as given or, when "Partition Table Format start
// size" is nonzero, divided by the main-area bytes of a block.
//
// Invariants:
// - a slot holds the four values of a partition only when all four were
//   read; every other slot (partially read or never read) is all zero;
// - Count() never exceeds MAX_PARTITIONS.
#pragma once

#include "schemes/gbbm/GbbmFrame.h"

class XsrPartitionList {
public:
    static constexpr u32 MAX_PARTITIONS = GbbmFrame::MAX_PARTITIONS;
    using Entry = GbbmFrame::PartitionEntry;

    static constexpr const char* m_spec_func_format_start_size = "Partition Table Format start size";

    XsrPartitionList() : m_values{}, m_count(0) {}

    // Reads the list through the scheme's required-feature read (line and
    // file name its raises). When a partition is missing, posts "Partition
    // info number is %d \n" and the "Last partition info ..." line of the
    // last partition read. With debugEach, each partition read is written to
    // the debug console. Returns the number of partitions read.
    u32 Read(BadBlockMgr& scheme, FlashProgAPI* host, u16 line, const char* file, bool debugEach);

    u32 Count() const { return m_count; }
    const Entry& Values(u32 j) const { return m_values[j]; }
    // Partitions read whose start and length are both nonzero.
    u32 CountWithStartAndLength() const;

    // Entries 0 .. count - 1 of the partition page (count at most
    // MAX_PARTITIONS): "Partition Table Format start size" (required) is read
    // for each entry; nonzero divides start and length by blockBytes.
    void EntriesBuild(BadBlockMgr& scheme, u32 count, u32 blockBytes, u16 line, const char* file,
                      Entry out[MAX_PARTITIONS]) const;

private:
    Entry m_values[MAX_PARTITIONS];
    u32 m_count;
};
