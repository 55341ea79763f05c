// Scheme "TI X-Loader and FFX3.0" (unique id 141): two boot images at the
// bottom of the device, each written past its bad blocks into the padding
// behind it, then a FlashFX 3.0 file-system area up to the device end with
// its reserve and two block-map copies per socket at the top.
//
// Logical blocks below the file-system start F follow per-socket boot maps:
// the blocks before image 1 from block 0, image 1 from s1 and image 2 from s2
// go to good blocks from their region's start up; the padding blocks are not
// programmed and map to block 0. From F up, blocks keep their number or take
// the socket's replacement from the reserve (the last m_blk_bad_max blocks).
// The block-map page describes the file-system area: its block count and
// reserve are those of A = N - F blocks with a reserve of floor(3A / 128), a
// replacement entry holds the block relative to F.
//
// Kept true: an image and its padding never reach the next region; a socket
// whose bad blocks do not fit into a padding is failed and nothing of the
// layout is written to it.

#include "schemes/formats/FlashFx3TopDown.h"

#include "LM_Phapi.h"

#include <cstdio>

namespace {

const char* const kFile = "BBMgr_TI_XL_FFX3";

enum : u16 {
    LINE_ORDER = 277,
    LINE_IMAGE1_FITS = 280,
    LINE_IMAGE2_FITS = 283,
    LINE_BOOT_MAP_ALLOC = 330,
    LINE_FS_START = 358,
};

class BBMgr_TI_XL_FFX3 : public BBMgrFlashFx3TopDown {
public:
    BBMgr_TI_XL_FFX3(BB_SCHEME_CTOR_PARAMS)
        : BBMgrFlashFx3TopDown(BB_SCHEME_CTOR_ARGS,
                               ErrorSites{kFile, 343, 346, 349, 352, 355, 0, 0, 1113, 1250, 1293}) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_TI_XL_FFX3>(params); }

    ~BBMgr_TI_XL_FFX3() override {
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            if (m_BootMap[s] && m_flashapi_p) m_flashapi_p->MemFree(m_BootMap[s]);
            m_BootMap[s] = nullptr;
        }
    }

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    bool BadBlocksReadNotify() override;
    bool BMPBufferGenerate() override;
    int HasSpecialBBmark() override { return 0; }
    u16* GetSpecialBBmark() override { return nullptr; }

    // Fills every socket's boot map from its list.
    void MapBlocks();

protected:
    u32 FsStartBlock() const override { return m_FSStartBlock; }
    u32 ReplacementEntry(u32 block) override {
        u32 v = block - m_FSStartBlock;
        InsertParityBit(v, 1, 31);
        return v;
    }
    flashfx::BmpHeader BmpHeaderGet() override;

private:
    u32* m_BootMap[BB_NUM_DUTS] = {};
    u32 m_Image1Padding = 0;
    u32 m_Image2Padding = 0;
    u32 m_Image1Start = 0;
    u32 m_Image2Start = 53;
    u32 m_FSStartBlock = 165;
    u32 m_Image1Size = 52;
    u32 m_Image2Size = 56;
    const char* m_Image1StartName = "TI Parition: 1st Image Start Block";
    const char* m_Image1SizeName = "TI Partition: 1st Image Code Size (blocks)";
    const char* m_Image2StartName = "TI Partition: 2nd Image Start Block";
    const char* m_Image2SizeName = "TI Partition: 2nd Image Code Size (blocks)";
    const char* m_FSStartName = "TI Partition: FS Image Start Block";
};

void BBMgr_TI_XL_FFX3::Initialize() {
    BadBlockMgr::Initialize();
    m_Image1Start = SFValueGetOr(m_Image1StartName, 0);
    m_Image1Size = SFValueGetOr(m_Image1SizeName, 52);
    m_Image2Start = SFValueGetOr(m_Image2StartName, 53);
    m_Image2Size = SFValueGetOr(m_Image2SizeName, 56);
    m_FSStartBlock = SFValueGetOr(m_FSStartName, 165);

    char line[80];
    std::snprintf(line, sizeof line, "1st ptn, start at blk #%u, total #%u blks\n", m_Image1Start, m_Image1Size);
    m_flashapi_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "2nd ptn, start at blk #%u, total #%u blks\n", m_Image2Start, m_Image2Size);
    m_flashapi_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "FFX ptn, start at blk #%u\n", m_FSStartBlock);
    m_flashapi_p->EvtLogPost(line);

    const u32 s1 = m_Image1Start, s2 = m_Image2Start, f = m_FSStartBlock;
    if (!(s1 < s2 && s2 < f)) Raise(ERR_ALG_SETUP, LINE_ORDER, kFile, "Image 1 followed by 2 then File System");
    // Each image must fit before the next region, or its padding wraps.
    if (m_Image1Size > s2 - s1) Raise(ERR_ALG_SETUP, LINE_IMAGE1_FITS, kFile, "Image 1 overlaps Image 2");
    if (m_Image2Size > f - s2) Raise(ERR_ALG_SETUP, LINE_IMAGE2_FITS, kFile, "Image 2 overlaps File System");
    m_Image1Padding = s2 - s1 - m_Image1Size;
    m_Image2Padding = f - s2 - m_Image2Size;

    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (m_BootMap[s]) continue;
        m_BootMap[s] = static_cast<u32*>(m_flashapi_p->MemAlloc(std::size_t(m_dev_blocks) * 4));
        if (!m_BootMap[s]) Raise(ERR_ALG_SETUP, LINE_BOOT_MAP_ALLOC, kFile, "Malloc is not successful.");
    }

    for (u32 b = s1 + m_Image1Size; b < s2; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    for (u32 b = s2 + m_Image2Size; b < f; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);

    for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_bad_blk_listed[s] = 0;
    m_failed_mask = 0;
    AreasSetUp(m_blk_bad_max);
    // The block-map blocks follow the file-system data; they cannot lie in
    // the boot area.
    if (f > m_BMPLogicalBlock) Raise(ERR_ALG_SETUP, LINE_FS_START, kFile, "FS start block exceeds data blocks");
    // Until the first scan: the placement of a device without bad blocks.
    MapBlocks();
}

bool BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    const u32 s1 = m_Image1Start, s2 = m_Image2Start, f = m_FSStartBlock;
    const u32 r = m_blk_bad_max;
    bool stop = false;
    m_failed_mask = 0;
    char line[128];
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        const u32 n = m_bad_blk_listed[s];
        const u32 socket = SocketNumChange(s + 1);
        line[0] = '\0';
        if (n > r) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n", n,
                          socket, r);
        } else {
            const u32 k0 = s1 ? ListedInRange(s, 0, s1 - 1) : 0;
            const u32 k1 = ListedInRange(s, 0, s2 - 1);
            const u32 k2 = ListedInRange(s, s2, f - 1);
            if (k0 > 0) {
                // The blocks before image 1 have no padding of their own:
                // skipping one would run into image 1.
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks before Image 1 on the device need:%u blocks of padding "
                              "on DUT%u \n",
                              k0, socket);
            } else if (k1 > m_Image1Padding) {
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks in Image 1 on the device need:%u blocks of padding on "
                              "DUT%u \n",
                              k1, socket);
            } else if (k2 > m_Image2Padding) {
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks in Image 2 on the device need:%u blocks of padding on "
                              "DUT%u \n",
                              k2, socket);
            }
        }
        if (line[0] == '\0') continue;
        m_failed_mask |= 1u << s;
        if (!SocketFail(s, line)) stop = true;
    }
    if (stop) return true;
    MapBlocks();
    return BMPBufferGenerate();
}

void BBMgr_TI_XL_FFX3::MapBlocks() {
    struct Region {
        u32 start, size;
    };
    const Region placed[3] = {{0, m_Image1Start}, {m_Image1Start, m_Image1Size}, {m_Image2Start, m_Image2Size}};
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        u32* map = m_BootMap[s];
        if (!map) continue;
        for (u32 b = 0; b < m_FSStartBlock; ++b) map[b] = 0;
        if (m_failed_mask & (1u << s)) {
            for (u32 b = 0; b < m_FSStartBlock; ++b) map[b] = 0xFFFFFFFFu;
            continue;
        }
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = m_bad_blk_listed[s];
        u32 j = 0;
        for (const Region& r : placed) {
            while (j < listed && list[j].block < r.start) ++j;
            u32 b = r.start;
            for (u32 l = r.start; l < r.start + r.size; ++l) {
                while (j < listed && list[j].block == b) {
                    ++j;
                    ++b;
                }
                map[l] = b++;
            }
        }
    }
}

bool BBMgr_TI_XL_FFX3::BMPBufferGenerate() {
    const bool stop = BBMgrFlashFx3TopDown::BMPBufferGenerate();
    // A socket without block-map pages gets nothing of the boot area either.
    for (u32 s = 0; s < BB_NUM_DUTS; ++s)
        if (m_BMPPhyBlock[s] == 0xFFFFFFFFu && m_BootMap[s])
            for (u32 b = 0; b < m_FSStartBlock; ++b) m_BootMap[s][b] = 0xFFFFFFFFu;
    return stop;
}

void BBMgr_TI_XL_FFX3::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical < m_FSStartBlock) {
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = m_BootMap[s] ? m_BootMap[s][logical] : logical;
        return;
    }
    BBMgrDatalight_v3::BlockNumTranslate(logical, phys);
}

flashfx::BmpHeader BBMgr_TI_XL_FFX3::BmpHeaderGet() {
    const u32 a = m_dev_blocks - m_FSStartBlock;
    const u32 q = 3 * a / 128;
    u32 blockCount = a - q;
    InsertParityBit(blockCount, 1, 31);
    u16 blockSize = u16(m_page_size * m_pages_per_block);
    InsertParityBit(blockSize, 1, 15);
    u16 reserve = u16(q);
    InsertParityBit(reserve, 1, 15);
    return flashfx::BmpHeader{blockCount, blockSize, reserve};
}

}  // namespace

BB_SCHEME_REGISTRATION("TI X-Loader and FFX3.0", kFile, 141, BBMgr_TI_XL_FFX3::Construct);
