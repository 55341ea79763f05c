// What the i.MX NAND flash controller table schemes share: the 16 user
// partitions ("QMP Partition 1 Start" to "QMP Partition 16 Length", by block
// number) with their checks, the per-socket block maps, the partition and
// mapping reports, the special bad-block mark array of the family and the
// copy of read-back pages into page bytes.
//
// Partition n (0 to 15) is the user's partition n + 1; it is in use when its
// Start is not -1. Logical block L carries image block L. Within a partition
// the logical blocks Start to End go, in order, to device blocks from Start
// on, either passing over each listed bad block (skipping) or one to one.
//
// Invariants: the partitions in use are partitions 1 to m_max_partitions,
// each inside the device, Start <= End, Length <= End - Start + 1, ascending
// and disjoint (Initialize refuses anything else); a map entry is a block
// of the device or NO_BLOCK (a socket that has no block for it: nothing is
// written there); maps and the mark array live in host memory from the first
// Initialize to the destructor, so a second Initialize reuses them.
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"

class BBMgr_GMPF_NFC_Common : public BBMgr_Qualcomm {
public:
    static constexpr u32 GMPF_MAX_PARTITIONS = 16;
    static constexpr u32 NO_BLOCK = 0xFFFFFFFFu;
    static constexpr u32 MARK_ENTRIES = 64;

    // file: the scheme's file name, which every raise of the family names.
    BBMgr_GMPF_NFC_Common(const char* file, BB_SCHEME_CTOR_PARAMS);
    ~BBMgr_GMPF_NFC_Common() override;

    // phys[s] = socket s's map entry; a block past the device is ERR_ALG_STATE
    // "Wrong Block # Passed In".
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override;  // m_dev_blocks
    int HasSpecialBBmark() override;  // 1
    u16* GetSpecialBBmark() override;
    int BB_QueryStyle() override;  // the table pages the scheme names

    bool IsPartitionUsed(u32 n) const;
    // Event-log report of the partition table of socket s (the header before
    // partition 0, then a row per partition in use).
    void PrintPartitionTable(u32 s, u32 n);
    // Event-log line per listed bad block of socket s and where its logical
    // block went. A block mapped onto itself is left out unless printSame,
    // and then shown as "Not used" when sameAsNotUsed.
    void PrintMappedBlocks(u32 s, bool printSame, bool sameAsNotUsed);

protected:
    // Raises of the family; the lines are the same in every scheme file.
    [[noreturn]] void SetupError(u16 line, const char* msg);
    // Formats into a buffer of its own and posts it to the event log.
    void LogF(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Reads the 48 partition features and checks the partitions in use; with
    // logDetails each refusal is first posted with its values ("Partition
    // Table Error: ...").
    // endAtDevice: an End equal to the device's block count passes when the
    // partition's data lie inside the device (the mapping stops at its End
    // assertion).
    void PartitionsRead(bool logDetails, bool endAtDevice = false);
    // Maps of m_dev_blocks entries, taken once.
    void MapsTake();
    // Host memory of `bytes` bytes into buf, every byte `fill`, unless buf
    // exists already; none: "Malloc is not successful.".
    void HostBufferTake(uchar*& buf, u32 bytes, uchar fill);
    void HostBufferFree(uchar*& buf);
    // The family's mark array (64 codes, taken at the first call only) from
    // "Special BB Mark Valid", "Bad Block Marker Offset" and "Bad Block Mark
    // Masks". smallPageBoth: on an 8-bit bus with 512-byte pages both spare
    // positions 0 and 5 are marks, else position 5 alone.
    void SpecialMarksBuild(bool smallPageBoth);

    // Number of socket s's listed bad blocks in partition n.
    u32 PartitionBadCount(u32 s, u32 n) const;
    // The partition's asserts (End inside the device, Start not negative).
    void PartitionAssert(u32 n) const;
    // Maps logical blocks Start to End of partition n on socket s. A logical
    // block whose device block would lie past End gets NO_BLOCK: the data
    // that do not fit are not written over the next partition.
    void PartitionWalk(u32 s, u32 n, bool skip);
    // The socket's event-log line and the host's failure report (READ,
    // address, data).
    void SocketFailReport(u32 s, const char* line, u32 address, u16 data);
    // True when the block is on socket s's bad block list.
    bool Listed(u32 s, u32 block) const;
    // Sockets whose map gives the logical block no device block, or a listed
    // bad one, get nothing written (a null pointer, the mode per DUT).
    void DropUnwritableSockets(u32 logical, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS]) const;
    // The words the algorithm read from a page as page bytes (width 0: the
    // bus width; words 0: the page's words); widths other than 8 and 16:
    // "Flexmemcpy Error\n".
    void Flexmemcpy(uchar* dst, const u16* src, u32 words, u32 width);

    const char* m_file;
    s32 m_part_start[GMPF_MAX_PARTITIONS];   // -1: not in use
    s32 m_part_end[GMPF_MAX_PARTITIONS];     // -1: not in use
    u32 m_part_length[GMPF_MAX_PARTITIONS];  // image blocks of data
    u32 m_part_size[GMPF_MAX_PARTITIONS];    // End - Start + 1
    u32 m_max_partitions;                    // 1 + index of the last partition in use
    u32 m_part_bad_count[BB_NUM_DUTS][GMPF_MAX_PARTITIONS];
    u32* m_block_map_p[BB_NUM_DUTS];  // m_dev_blocks entries each, host memory
    u16* m_special_bbmark_p;          // MARK_ENTRIES codes, host memory
};
