// The user-defined partition list of the XSR partition pages ("Samsung
// GBBM2.2 For RUX File", "Samsung GBBM2 XSR" and "XSR with ADI solution"):
// up to 31 partitions, partition N given by the special features "Partition
// N ID", "Partition N Attribute", "Partition N Start" and "Partition N
// Length". The list ends at the first partition with a missing feature: its
// read raises, the raise is caught and ends the list. The partition page
// entries are built from the list, start and length either as given or,
// when "Partition Table Format start size" is nonzero, divided by the
// main-area bytes of a block.
//
// Invariants:
// - a slot holds the four values of a partition only when all four were
//   read; every other slot (partially read or never read) is all zero;
// - Count() never exceeds MAX_PARTITIONS.
#pragma once

#include "schemes/shared/GbbmFrame.h"

class XsrPartitionList {
public:
    static constexpr u32 MAX_PARTITIONS = GbbmFrame::MAX_PARTITIONS;
    using Entry = GbbmFrame::PartitionEntry;

    // The four features of one partition.
    enum PART_FIELD_E : u32 { PART_ID = 0, PART_ATTRIBUTE = 1, PART_START = 2, PART_LENGTH = 3 };

    // What Read writes beyond the "Partition info number" line.
    enum READ_FLAGS_E : u32 {
        READ_DEBUG_EACH = 1,      // each partition read to the debug console
        READ_LAST_WHEN_NONE = 2,  // the "Last partition info" line also with none read (the empty first slot)
    };

    static constexpr const char* m_spec_func_format_start_size = "Partition Table Format start size";

    XsrPartitionList() : m_values{}, m_count(0) {}

    // "Partition N ID", "Partition N Attribute", "Partition N Start" or
    // "Partition N Length" for N = j + 1 (j below MAX_PARTITIONS).
    static const char* PartitionFeatureName(u32 field, u32 j);

    // Reads the list through the scheme's required-feature read (line and
    // file name its raises). When a partition is missing, posts "Partition
    // info number is %d \n" and, when a partition was read or flags hold
    // READ_LAST_WHEN_NONE, the "Last partition info ..." line of the last
    // partition read. Returns the number of partitions read.
    u32 Read(BadBlockMgr& scheme, FlashProgAPI* host, u16 line, const char* file, u32 flags);

    u32 Count() const { return m_count; }
    const Entry& Values(u32 j) const { return m_values[j]; }
    // Partitions read whose start is nonzero.
    u32 CountWithStart() const;
    // Partitions read whose start and length are both nonzero.
    u32 CountWithStartAndLength() const;

    // Entries 0 .. count - 1 of the partition page (count at most
    // MAX_PARTITIONS), the rest zero. With count nonzero, "Partition Table
    // Format start size" (required) is read; nonzero divides start and
    // length by blockBytes.
    void EntriesBuild(BadBlockMgr& scheme, u32 count, u32 blockBytes, u16 line, const char* file,
                      Entry out[MAX_PARTITIONS]) const;

private:
    Entry m_values[MAX_PARTITIONS];
    u32 m_count;
};
