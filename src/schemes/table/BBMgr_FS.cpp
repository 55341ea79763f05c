// Scheme "File System style" (unique id 11): a reserved block area (RBA) of
// m_blk_bad_max blocks at the device end replaces the bad blocks of the user
// block area (UBA, from block 0). The target's file system finds the pairs in
// a map table that block 0 page 0 carries behind the image's own first 8
// bytes:
//
//   0       8 bytes   the image's bytes 0-7 of block 0 page 0
//   8 + 4j  2 bytes   bad block of entry j (ascending)
//   10 + 4j 2 bytes   its replacement block
//   then    0xFF to the end of the raw page, spare included
//
// The 16-bit fields are little-endian, except on a 16-bit bus whose host
// asks for byte-swapped words (option flag 8 clear): then high byte first.
//
// Invariants: a socket's map holds only replacements inside the device;
// a socket whose reserve cannot take its bad blocks is failed and gets a map
// without entries.

#include "BadBlockMgr.h"

#include "codec/bytes.h"
#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_FS";

enum : u16 {
    LINE_ALLOC_MAP = 118,
    LINE_ALLOC_PAGE0 = 124,
    LINE_IMAGE_BLOCKS = 141,
    LINE_UBA_SIZE = 144,
    LINE_RBA_SIZE = 147,
    LINE_UBA_START = 150,
    LINE_MAP_ROOM = 153,
};

constexpr u32 kHeadBytes = 8;   // image bytes the map table keeps
constexpr u32 kEntryBytes = 4;  // bad block and replacement, 16 bits each

}  // namespace

class BBMgrFS : public BadBlockMgr {
public:
    explicit BBMgrFS(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
          m_usRBAStartNo(0),
          m_usRBABlkAmount(blkBadMax),
          m_usUBAStartNo(0),
          m_map_p{},
          m_page0_p{} {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrFS>(params); }
    ~BBMgrFS() override {
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            if (m_map_p[s]) m_flashapi_p->MemFree(m_map_p[s]);
            if (m_page0_p[s]) m_flashapi_p->MemFree(m_page0_p[s]);
            m_map_p[s] = m_page0_p[s] = nullptr;
        }
        dbgprintf("BBMgrFS: dtor\n");
    }

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override { return std::min(m_img_blocks, m_dev_blocks - m_usRBABlkAmount); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    // The replacements and each socket's map. A socket that cannot hold its
    // map or its replacements is failed on its own; true only when the host
    // refused such a failure (the job then stops).
    bool BMPBufferGenerate();

private:
    void Put16(uchar* p, u32 v) const;

    u32 m_usRBAStartNo;
    u32 m_usRBABlkAmount;
    u32 m_usUBAStartNo;
    uchar* m_map_p[BB_NUM_DUTS];
    uchar* m_page0_p[BB_NUM_DUTS];
};

BB_SCHEME_REGISTRATION("File System style", kFile, 11, BBMgrFS::Construct);

void BBMgrFS::Initialize() {
    dbgprintf("No image page get.\n");
    BadBlockMgr::Initialize();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!m_map_p[s]) {
            m_map_p[s] = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_raw_page_bytes));
            if (!m_map_p[s]) Raise(ERR_ALG_SETUP, LINE_ALLOC_MAP, kFile, "Allocation of FS map Failed.");
            std::memset(m_map_p[s], 0xFF, m_raw_page_bytes);
        }
        if (!m_page0_p[s]) {
            m_page0_p[s] = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_raw_page_bytes));
            if (!m_page0_p[s]) Raise(ERR_ALG_SETUP, LINE_ALLOC_PAGE0, kFile, "Allocation of FS map page 0 Failed.");
        }
    }
    // The map table lives in block 0.
    m_needed_good_blk_start = 0;
    m_needed_good_blk_size = 1;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_bad_blk_listed[s] = 0;

    m_usRBABlkAmount = m_blk_bad_max;
    m_usRBAStartNo = m_dev_blocks - m_usRBABlkAmount;
    char line[100];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(m_usRBAStartNo),
                  int(m_usRBABlkAmount));
    m_flashapi_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", int(m_usUBAStartNo));
    m_flashapi_p->EvtLogPost(line);

    if (m_dev_blocks < m_img_blocks) Raise(ERR_ALG_SETUP, LINE_IMAGE_BLOCKS, kFile, "Image blks exceed device blks");
    if (m_dev_blocks == 0) Raise(ERR_ALG_SETUP, LINE_UBA_SIZE, kFile, "UBA area exceeds device size.");
    // A reserve larger than the device would wrap its start block.
    if (m_usRBABlkAmount > m_dev_blocks) Raise(ERR_ALG_SETUP, LINE_RBA_SIZE, kFile, "RBA area exceeds device size.");
    if (m_usRBAStartNo == 0) Raise(ERR_ALG_SETUP, LINE_UBA_START, kFile, "UBA start block is in RBA area.");
    // Every entry must fit the page, and every block number its 16 bits.
    if (kHeadBytes + u64(kEntryBytes) * m_usRBABlkAmount > m_raw_page_bytes || m_dev_blocks > 0x10000u)
        Raise(ERR_ALG_SETUP, LINE_MAP_ROOM, kFile, "FS map table cannot hold the reserved block area.");

    const u32 maxBytes = m_raw_page_bytes * (m_dev_blocks - m_usRBABlkAmount) * m_pages_per_block;
    std::snprintf(line, sizeof line, "Max user data size = %d bytes", int(maxBytes));
    m_flashapi_p->EvtLogPost(line);
    UserDataSizeCheck(maxBytes);
}

bool BBMgrFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
}

void BBMgrFS::Put16(uchar* p, u32 v) const {
    const bool highFirst = m_dev_word_size == 2 && !m_flashapi_p->OptionFlagGet(OPTION_X16_BYTE_ORDER);
    if (highFirst)
        codec::PutBe16(p, v);
    else
        codec::PutLe16(p, v);
}

bool BBMgrFS::BMPBufferGenerate() {
    bool refused = false;
    char line[100];
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 listed = m_bad_blk_listed[s];
        uchar* map = m_map_p[s];
        std::memset(map + kHeadBytes, 0xFF, m_raw_page_bytes - kHeadBytes);
        // The base keeps at most m_blk_bad_max entries; the count found tells
        // whether the reserve was too small.
        const u32 found = std::max(listed, m_bad_blk_found[s]);
        if (found > m_usRBABlkAmount) {
            std::snprintf(line, sizeof line,
                          "Reserved block array too small, too many bad blocks, need:%d blocks on DUT%d \n", int(found),
                          int(s + 1));
            m_flashapi_p->EvtLogPost(line);
            if (!m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), 0, 1)) refused = true;
            continue;
        }
        if (listed > 0 && list[0].block == 0) {
            std::snprintf(line, sizeof line, "Block 0 for map table is bad on DUT%d.", int(s + 1));
            m_flashapi_p->EvtLogPost(line);
            if (!m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), 0, 0)) refused = true;
        }
        // Entry j takes reserve block start + j, moved past the bad blocks of
        // the reserve that earlier candidates already stepped over.
        u32 skip = 0;
        bool exhausted = false;
        for (u32 j = 0; j < listed; ++j) {
            for (u32 k = 0; k < listed; ++k)
                if (list[k].block == m_usRBAStartNo + j + skip) ++skip;
            const u32 replacement = m_usRBAStartNo + j + skip;
            // Bad blocks inside the reserve use up its good blocks as well.
            if (replacement >= m_dev_blocks) {
                exhausted = true;
                break;
            }
            list[j].value = replacement;
            Put16(map + kHeadBytes + kEntryBytes * j, list[j].block);
            Put16(map + kHeadBytes + kEntryBytes * j + 2, replacement);
        }
        if (exhausted) {
            std::memset(map + kHeadBytes, 0xFF, m_raw_page_bytes - kHeadBytes);
            for (u32 j = 0; j < listed; ++j) list[j].value = 0;
            std::snprintf(line, sizeof line,
                          "Reserved block array too small, too many bad blocks, need:%d blocks on DUT%d \n",
                          int(listed + skip), int(s + 1));
            m_flashapi_p->EvtLogPost(line);
            if (!m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), 0, 1)) refused = true;
        }
    }
    return refused;
}

void BBMgrFS::BlockNumTranslate(u32 logical, u32* phys) {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        u32 p = logical < m_usRBAStartNo ? logical : logical + m_usRBABlkAmount;
        for (u32 j = 0; j < m_bad_blk_listed[s]; ++j) {
            if (m_bad_blk_list_p[s][j].block != logical) continue;
            // A socket without a replacement for the block has no place for it.
            p = m_bad_blk_list_p[s][j].value ? m_bad_blk_list_p[s][j].value : 0xFFFFFFFFu;
            break;
        }
        phys[s] = p;
    }
}

void BBMgrFS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SAME;
    if (block == 0 && page == 0) {
        const uchar* image = data[0];
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            std::memcpy(m_page0_p[s], image, kHeadBytes);
            std::memcpy(m_page0_p[s] + kHeadBytes, m_map_p[s] + kHeadBytes, m_raw_page_bytes - kHeadBytes);
            data[s] = m_page0_p[s];
        }
    }
    // A socket that has no block for this one gets nothing.
    u32 phys[BB_NUM_DUTS];
    BlockNumTranslate(block, phys);
    DropUnplacedSockets(phys, mode, data);
}
