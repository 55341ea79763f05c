// Scheme "Datalight FlashFX Pro 3.0" (unique id 76).

#include "schemes/formats/BBMgr_Datalight_v3.h"

#include "LM_Phapi.h"
#include "dbg.h"
#include "schemes/formats/FlashFxBmp.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_Datalight_v3";

enum : u16 {
    LINE_TOO_MANY = 669,
    LINE_MAP_ALLOC = 712,
};


// Special bad-block mark array of a 16-bit device: the low byte of the first
// and third spare words.
const u16 kSpecialMark[9] = {3, 0, 3, 0, 0, 0, 15, 15, 15};

// Block size code: log2 of the main bytes of a block for the sizes FlashFX
// knows, else the byte count itself.
u32 BlockSizeCode(u32 bytes) {
    for (u32 code = 15; code <= 21; ++code)
        if (bytes == (1u << code)) return code;
    return bytes;
}

}  // namespace

BB_SCHEME_REGISTRATION("Datalight FlashFX Pro 3.0", kFile, 76, BBMgrDatalight_v3::Construct);

BBMgrDatalight_v3::BBMgrDatalight_v3(BB_SCHEME_CTOR_PARAMS)
    : BBMgrDatalight_v3(BB_SCHEME_CTOR_ARGS, ErrorSites{kFile, 452, 455, 458, 461, 464, 506, 517, 1199, 1317, 1360}) {}

BBMgrDatalight_v3::BBMgrDatalight_v3(BB_SCHEME_CTOR_PARAMS, const ErrorSites& sites)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_sites(sites) {}

BBMgrDatalight_v3::~BBMgrDatalight_v3() {
    if (m_SpecialBBMark_p && m_flashapi_p) m_flashapi_p->MemFree(m_SpecialBBMark_p);
    m_SpecialBBMark_p = nullptr;
}

BadBlockMgr* BBMgrDatalight_v3::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v3>(params);
}

void BBMgrDatalight_v3::Initialize() {
    const u32 r = u32(u64(m_dev_blocks) * 24 / 1024);
    m_blk_bad_max = r;
    BadBlockMgr::Initialize();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_bad_blk_listed[s] = 0;
    AreasSetUp(r);
    SpecialBBMarkSetUp();

    const u64 userBytes = u64(m_page_size + (m_prog_spare_area == 1 ? m_spare_size : 0)) * m_dev_word_size *
                          m_BMPLogicalBlock * m_pages_per_block;
    char line[80];
    std::snprintf(line, sizeof line, "Max user data size = %llu bytes", static_cast<unsigned long long>(userBytes));
    m_flashapi_p->EvtLogPost(line);
}

void BBMgrDatalight_v3::AreasSetUp(u32 r) {
    const u32 n = m_dev_blocks;
    const char* file = m_sites.file;

    // Page buffers: taken once, kept over later job set-ups.
    m_PageBytes = (m_page_size + m_spare_size) * m_dev_word_size;
    const std::size_t need = std::size_t(m_PageBytes) * (2 * BB_NUM_DUTS + 1);
    if (m_page_store.size() != need) {
        m_page_store.assign(need, 0xFF);
        for (u32 s = 0; s < BB_NUM_DUTS; ++s)
            for (u32 c = 0; c < 2; ++c) m_BMPPage[s][c] = m_page_store.data() + std::size_t(m_PageBytes) * (2 * s + c);
        m_BlankPage = m_page_store.data() + std::size_t(m_PageBytes) * 2 * BB_NUM_DUTS;
    }
    std::memset(m_BlankPage, 0xFF, m_PageBytes);

    m_RBAStartBlock = n - r;
    m_RBABlocks = r;
    m_UBAStartBlock = 0;
    if (m_img_blocks > n) Raise(ERR_ALG_SETUP, m_sites.image_blocks, file, "Image blks exceed device blks");
    if (m_UBAStartBlock >= n) Raise(ERR_ALG_SETUP, m_sites.uba_size, file, "UBA area exceeds device size.");
    // In 64 bits: a reserve larger than the device wraps its start.
    if (u64(m_RBAStartBlock) + m_RBABlocks > n)
        Raise(ERR_ALG_SETUP, m_sites.rba_size, file, "RBA area exceeds device size.");
    if (m_UBAStartBlock >= m_RBAStartBlock && m_UBAStartBlock < u64(m_RBAStartBlock) + m_RBABlocks)
        Raise(ERR_ALG_SETUP, m_sites.uba_in_rba, file, "UBA start block is in RBA area.");

    const u32 below = m_UBAStartBlock < m_RBAStartBlock ? r + m_UBAStartBlock : m_UBAStartBlock;
    // The image must reach past the reserve, or D would wrap.
    if (m_img_blocks < below) Raise(ERR_ALG_SETUP, m_sites.image_too_small, file, "Image blks fewer than RBA blks");
    m_BMPLogicalBlock = m_img_blocks - below;
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_BMPLogicalBlock, true);
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_BMPLogicalBlock + 1, true);
    m_flashapi_p->BlockEnableCommit();
}

void BBMgrDatalight_v3::SpecialBBMarkSetUp() {
    if (m_SpecialBBMark_p || !HasSpecialBBmark()) return;
    u16* p = static_cast<u16*>(m_flashapi_p->MemAlloc(sizeof kSpecialMark));
    if (!p) return;
    if (m_dev_word_size == 1) {
        m_flashapi_p->MemFree(p);
        Raise(ERR_ALG_SETUP, m_sites.mark_8bit, m_sites.file,
              "should not be calculating special BBMark if device has 8 bit words!?");
    }
    if (m_dev_word_size != 2) {
        m_flashapi_p->MemFree(p);
        Raise(ERR_ALG_SETUP, m_sites.mark_width, m_sites.file, "device data width specified niether 16 nor 8!?");
    }
    std::memcpy(p, kSpecialMark, sizeof kSpecialMark);
    m_SpecialBBMark_p = p;
}

void BBMgrDatalight_v3::SocketLayoutDrop(u32 s) {
    m_BMPPhyBlock[s] = 0xFFFFFFFFu;
    for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) m_bad_blk_list_p[s][k].value = 0xFFFFFFFFu;
    for (u32 c = 0; c < 2; ++c) std::memset(m_BMPPage[s][c], 0xFF, m_PageBytes);
}

bool BBMgrDatalight_v3::LayoutSizeFails(u32 s, bool reserveFits, u32 need, u32 entries, bool& stop) {
    const u32 n = m_bad_blk_listed[s];
    char line[96];
    bool failed = false;
    if (!reserveFits) {
        std::snprintf(line, sizeof line, "Reserved block array too small, need:%u blocks on DUT%u \n", need, s + 1);
        if (!SocketFail(s, line)) stop = true;
        failed = true;
    }
    if (n + 2 > entries) {
        std::snprintf(line, sizeof line, "Map table is too small for %u blocks on DUT%u \n", n, s + 1);
        if (!SocketFail(s, line)) stop = true;
        failed = true;
    }
    return failed;
}

bool BBMgrDatalight_v3::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v3::BMPBufferGenerate() {
    const u32 entries = flashfx::BmpMapEntries(m_mainarea_sz_bytes);
    // The walk needs an entry for every reserve block; the page carries the
    // first `entries` of them.
    const u32 mapWords = std::max(entries, m_RBABlocks);
    u32* map = static_cast<u32*>(m_flashapi_p->MemAlloc(std::max<u32>(mapWords, 1) * 4));
    if (!map) Raise(ERR_ALG_SETUP, LINE_MAP_ALLOC, kFile, "Malloc is not successful.");

    const flashfx::BmpHeader header = BmpHeaderV3();

    bool stop = false;
    char line[96];
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        const u32 n = m_bad_blk_listed[s];
        bool failed = LayoutSizeFails(s, n <= m_blk_bad_max && n + 2 <= m_RBABlocks, n, entries, stop);
        if (!failed) {
            const u32 copy1 = BlockMapGenerate(int(s), map, true);
            if (copy1 == 0xFFFFFFFFu) {
                std::snprintf(line, sizeof line, "No free block pair for the block map on DUT%u \n", s + 1);
                if (!SocketFail(s, line)) stop = true;
                failed = true;
            } else {
                m_BMPPhyBlock[s] = copy1 - 1;
            }
        }
        if (failed) {
            SocketLayoutDrop(s);
            continue;
        }
        for (u32 c = 0; c < 2; ++c)
            flashfx::BmpPageWrite(m_BMPPage[s][c], m_PageBytes, m_mainarea_sz_bytes, m_dev_word_size, header, c, map);
    }
    m_flashapi_p->MemFree(map);
    return stop;
}

flashfx::BmpHeader BBMgrDatalight_v3::BmpHeaderV3() {
    u32 blockCount = m_dev_blocks - m_RBABlocks;
    InsertParityBit(blockCount, 1, 31);
    u32 sizeCode = BlockSizeCode(m_page_size * m_pages_per_block * m_dev_word_size);
    InsertParityBit(sizeCode, 1, 15);
    u16 reserve = u16(m_RBABlocks);
    InsertParityBit(reserve, 1, 15);
    return flashfx::BmpHeader{blockCount, u16(sizeCode), reserve};
}

u32 BBMgrDatalight_v3::BlockMapGenerate(int socket, u32* map, bool from_top) {
    const u32 s = u32(socket);
    const u32 n = m_dev_blocks;
    const u32 rbaStart = n - m_RBABlocks;
    const u32 mapWords = std::max(flashfx::BmpMapEntries(m_mainarea_sz_bytes), m_RBABlocks);
    std::fill(map, map + mapWords, flashfx::MAP_FREE);
    BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const u32 listed = m_bad_blk_listed[s];

    char line[64];
    for (u32 k = listed; k-- > 0 && list[k].block >= rbaStart;) {
        if (list[k].block >= n) continue;
        const u32 index = n - 1 - list[k].block;
        map[index] = flashfx::MAP_BAD;
        std::snprintf(line, sizeof line, "RBA area bad blocks - Skt:%X Index:%X", s, index);
        m_flashapi_p->EvtLogPost(line);
    }

    // The lowest reserve block never holds a copy.
    u32 result = 0xFFFFFFFFu;
    for (u32 k = 0; k + 3 <= m_RBABlocks; ++k) {
        if (map[k] == flashfx::MAP_FREE && map[k + 1] == flashfx::MAP_FREE) {
            map[k] = map[k + 1] = flashfx::MAP_BMP;
            result = n - 1 - k;
            break;
        }
    }
    if (result == 0xFFFFFFFFu) return result;

    // Replacements from the cursor down, past bad blocks and the copies.
    std::int64_t c = from_top ? std::int64_t(n) - 1 : std::int64_t(result) - 2;
    for (u32 k = 0; k < listed; ++k) {
        if (list[k].block >= rbaStart) continue;
        while (c >= std::int64_t(rbaStart) && map[n - 1 - u32(c)] != flashfx::MAP_FREE) --c;
        if (c < std::int64_t(rbaStart)) Raise(ERR_ALG_SETUP, LINE_TOO_MANY, kFile, "BlockMapGenerate found too many blocks!\n");
        list[k].value = u32(c);
        map[n - 1 - u32(c)] = flashfx::MAP_REPLACES + list[k].block;
        --c;
    }
    return result;
}

void BBMgrDatalight_v3::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                    ImagePageInfo& info) {
    const u32 d = m_BMPLogicalBlock;
    if (block < d) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (page != 0) {
        mode = DATA_MODE_SAME;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = m_BlankPage;
        return;
    }
    const u32 copy = block - d;
    if (copy >= 2) ExcErrorMsg(ERR_ASSERT, m_sites.bmp_copy, m_sites.file, "assert failed: bmp_copy<2 && bmp_copy>=0");
    mode = DATA_MODE_PER_DUT;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = m_BMPPhyBlock[s] == 0xFFFFFFFFu ? nullptr : m_BMPPage[s][copy];
}

u32 BBMgrDatalight_v3::NumWordsProgPerPageGet(u32 block, u32) {
    return m_page_size + ((m_prog_spare_area || block >= m_BMPLogicalBlock) ? m_spare_size : 0);
}

u32 BBMgrDatalight_v3::NumWordsReadPerPageGet(u32, u32) {
    return m_page_size + (m_prog_spare_area ? m_spare_size : 0);
}

void BBMgrDatalight_v3::BlockNumTranslate(u32 logical, u32* phys) {
    const u32 d = m_BMPLogicalBlock;
    if (logical == d || logical == d + 1) {
        for (u32 s = 0; s < BB_NUM_DUTS; ++s)
            phys[s] = m_BMPPhyBlock[s] == 0xFFFFFFFFu ? 0xFFFFFFFFu : m_BMPPhyBlock[s] + (logical - d);
        return;
    }
    // Beyond the blocks programmed: the caller's blocks stay as they are.
    if (logical > d + 1) return;
    u32 q = logical + m_UBAStartBlock;
    if (m_UBAStartBlock <= m_RBAStartBlock && q >= m_RBAStartBlock) q += m_RBABlocks;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        phys[s] = q;
        for (u32 k = 0; k < m_bad_blk_listed[s]; ++k) {
            if (m_bad_blk_list_p[s][k].block == q) {
                phys[s] = m_bad_blk_list_p[s][k].value;
                break;
            }
        }
    }
}

u32 BBMgrDatalight_v3::NumBlocksProgGet() { return m_BMPLogicalBlock + 2; }

u32 BBMgrDatalight_v3::NumBlocksReadGet() { return m_BMPLogicalBlock; }

void BBMgrDatalight_v3::NewImageDataNotify() {}

int BBMgrDatalight_v3::HasSpecialBBmark() { return m_dev_word_size == 2; }

u16* BBMgrDatalight_v3::GetSpecialBBmark() { return m_SpecialBBMark_p; }

void BBMgrDatalight_v3::InsertParityBit(u32& value, int mode, int bit) {
    if (bit < 0 || bit > 31) Raise(ERR_ALG_SETUP, m_sites.parity32, m_sites.file, "parity bit location invalid");
    value = flashfx::OddParity(value, bit);
    if (mode != 1) value ^= 1u << bit;
}

void BBMgrDatalight_v3::InsertParityBit(u16& value, int mode, int bit) {
    if (bit < 0 || bit > 15) Raise(ERR_ALG_SETUP, m_sites.parity16, m_sites.file, "parity bit location invalid");
    value = u16(flashfx::OddParity(value, bit));
    if (mode != 1) value ^= u16(1u << bit);
}

u32 BBMgrDatalight_v3::DclEccGenerate(const uchar* data, u32 count) { return flashfx::DclEccGenerate(data, count); }
