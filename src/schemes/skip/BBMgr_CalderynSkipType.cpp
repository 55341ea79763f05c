// Scheme "Mixed style Multiple Partition" (unique id 203): two fixed
// partitions with the skip rule inside each.
//
//   partition 0 (boot area)    physical blocks 0 to 7, image blocks 0 to 3,
//                              4 bad blocks tolerated
//   partition 1 (file system)  physical blocks 8 to the last, image blocks 4
//                              to 4 + L - 1 (L = "Calderyn FileSystem
//                              Partition Length"), tolerating the blocks left
//                              over when they are fewer than 20, otherwise the
//                              device's bad block maximum
//
// Each partition maps its logical blocks, from its first one up to its end
// block, in order onto its good physical blocks; partition 1's mapping
// overwrites logical blocks 4 to 7, which partition 0 also covered. A logical
// block left without a physical block translates to 0xFFFFFFFF and gets no
// page data on that socket, so it is never written at a wrapped address.

#include "schemes/base/BBMgr_Skip.h"
#include "schemes/base/PartitionMap.h"

#include "dbg.h"

#include <algorithm>
#include <cstdio>

namespace {

const char* const kFile = "BBMgr_CalderynSkipType";
const char* const kFsLength = "Calderyn FileSystem Partition Length";

enum : u16 {
    LINE_FS_LENGTH = 61,
    LINE_FS_RANGE = 63,
    LINE_MAP_ALLOC = 80,
    LINE_END_PART = 112,
    LINE_RANGE = 137,
};

constexpr u32 kPartitions = 2;
constexpr u32 kFewSpare = 20;

class BBMgr_CalderynSkipType : public BBMgr_Skip {
public:
    struct Partition {
        u32 start, end, length, tolerated;
    };

    explicit BBMgr_CalderynSkipType(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_part{}, m_map{} {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_CalderynSkipType>(params);
    }

    void Initialize() override {
        dbgprintf("*******StdNand was built at %s*******************\n", __DATE__ " " __TIME__);
        BadBlockMgr::Initialize();
        u32 fsLength = 0;
        SFValueGetPrivate(kFsLength, &fsLength, LINE_FS_LENGTH, kFile);
        if (m_dev_blocks < 8 || fsLength > m_dev_blocks - 8)
            Raise(ERR_ALG_SETUP, LINE_FS_RANGE, kFile, "Calderyn FileSystem Partition Length exceeds the device");
        const u32 spare = m_dev_blocks - 8 - fsLength;
        m_part[0] = Partition{0, 7, 4, 4};
        m_part[1] = Partition{8, m_dev_blocks - 1, fsLength, spare < kFewSpare ? spare : m_blk_bad_max};

        for (u32 b = 0; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, b < fsLength + 4);
        m_flashapi_p->BlockEnableCommit();
        if (!partmap::MapsAllocate(m_flashapi_p, m_map, m_dev_blocks))
            Raise(ERR_ALG_SETUP, LINE_MAP_ALLOC, kFile, "No enough memory for block maps");
        for (u32* map : m_map) std::fill_n(map, m_dev_blocks, partmap::PM_NO_BLOCK);
        if (m_dev_width_bits == 16)
            m_flashapi_p->EvtLogPost("Warning: Mixed style for 16bit device has not been implemented yet. Only "
                                     "support remapping function under 16bit mode.\n");
    }

    u32 NumBlocksProgGet() override { return m_img_blocks < m_dev_blocks ? m_img_blocks : m_dev_blocks; }

    // Per socket: a partition with more listed bad blocks than it tolerates
    // fails the socket (its mapping is still made); false unless the host
    // said stop.
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool stop = false;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            u32* map = m_map[s];
            if (!map) continue;
            std::fill_n(map, m_dev_blocks, partmap::PM_NO_BLOCK);
            for (u32 i = 0; i < kPartitions; ++i) {
                const Partition& p = m_part[i];
                if (ListedInRange(s, p.start, p.end) > p.tolerated) {
                    char line[64];
                    std::snprintf(line, sizeof line, "Not enough blocks in partition %u on skt %u \n", i,
                                  SocketNumChange(s + 1));
                    if (!SocketFail(s, line)) stop = true;
                }
                MapPartition(s, p, i == 0 ? 0 : 4);
            }
        }
        return stop;
    }

    using BBMgr_Skip::BlockNumTranslate;

    void BlockNumTranslate(u32 logical, u32* phys) override {
        if (logical >= m_dev_blocks) Raise(ERR_RANGE, LINE_RANGE, kFile, nullptr);
        partmap::Translate(m_map, logical, phys);
    }

    // The image page; a socket the block has no physical block on sits it out.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        partmap::DropUnmappedSockets(m_map, m_dev_blocks, block, mode, data);
    }

    ~BBMgr_CalderynSkipType() override { partmap::MapsFree(m_flashapi_p, m_map); }

private:
    // Logical blocks from first up to the partition's end block onto its good
    // physical blocks, in order, while there are any.
    void MapPartition(u32 s, const Partition& p, u32 first) {
        if (p.end >= m_dev_blocks) Raise(ERR_ASSERT, LINE_END_PART, kFile, "assert failed: endPart < m_dev_blocks");
        u32 phys = p.start;
        for (u32 logical = first; logical <= p.end; ++logical) {
            while (phys <= p.end && ListedInRange(s, phys, phys)) ++phys;
            if (phys > p.end) break;
            m_map[s][logical] = phys++;
        }
    }

    Partition m_part[kPartitions];
    u32* m_map[BB_NUM_DUTS];
};

}  // namespace

BB_SCHEME_REGISTRATION("Mixed style Multiple Partition", kFile, 203, BBMgr_CalderynSkipType::Construct);
