// Scheme "Sedrona Bad Block Management" (unique id 118); see
// BBMgr_SedronaVQ_Skip.h.

#include "schemes/formats/BBMgr_SedronaVQ_Skip.h"

#include "codec/bytes.h"
#include "codec/reed_solomon.h"
#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char* const kFile = "BBMgr_SedronaVQ_Skip";

enum : u16 {
    LINE_FEATURE = 96,
    LINE_BOOT_SIZE = 101,
    LINE_DATA1_SIZE = 104,
    LINE_DATA2_SIZE = 107,
    LINE_GEOMETRY = 111,
    LINE_MAP_ALLOC = 118,
    LINE_SYS_ALLOC = 212,
    LINE_AREA0 = 262,
    LINE_AREA1 = 281,
    LINE_AREA2 = 299,
    LINE_RECORD_FULL = 318,
    LINE_PADDING = 401,
    LINE_TRANSLATE_RANGE = 404,
    LINE_PAGE_RANGE = 418,
};

constexpr u32 kArea1 = 384;
constexpr u32 kArea2 = 1024;
constexpr u32 kAreaEnd = 2047;
constexpr u32 kSectorData = 512;
constexpr u32 kSectorSpare = 8;
constexpr u32 kSectorMessage = kSectorData + kSectorSpare;  // 520 bytes under the code
constexpr u32 kSector = kSectorMessage + 8;                  // and 8 parity bytes
constexpr u32 kRecord = 0xA00;                               // drive 0's bad block record
constexpr u32 kRecordStride = 0x800;
constexpr u32 kRecordEnd = 0x11F8;                           // end marker of drive 0's record
// Main bytes of pages 0 and 1 moved off the factory bad block mark position.
constexpr u32 kMovedMain = 2000;
constexpr u32 kMarkRaw = 2048;

// RS over GF(2^10), x^10 + x^3 + 1, roots 1, alpha, ..., alpha^5.
const codec::ReedSolomonCode& Rs() {
    static const codec::ReedSolomonCode code = *codec::ReedSolomonCode::Create(0x409, 6, 0);
    return code;
}

uchar BitReverse(uchar b) {
    uchar r = 0;
    for (int i = 0; i < 8; ++i) r = uchar(r << 1 | ((b >> i) & 1));
    return r;
}

}  // namespace

BB_SCHEME_REGISTRATION("Sedrona Bad Block Management", kFile, 118, BBMgr_SedronaVQ_Skip::Construct);

BBMgr_SedronaVQ_Skip::BBMgr_SedronaVQ_Skip(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_area_start{kArea1, kArea2, kAreaEnd},
      m_boot_dmss_blocks(0),
      m_data1_blocks(0),
      m_data2_blocks(0),
      m_blk_map_p{},
      m_sys_block_p{},
      m_sys_image_p{},
      m_cur_sys_block_p(nullptr),
      m_record_count{} {}

BBMgr_SedronaVQ_Skip::~BBMgr_SedronaVQ_Skip() {
    dbgprintf("BBMgr_SedronaVQ_Skip: dtor\n");
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (m_sys_block_p[i]) m_flashapi_p->MemFree(m_sys_block_p[i]);
        if (m_sys_image_p[i]) m_flashapi_p->MemFree(m_sys_image_p[i]);
        if (m_blk_map_p[i]) m_flashapi_p->MemFree(m_blk_map_p[i]);
        m_sys_block_p[i] = nullptr;
        m_sys_image_p[i] = nullptr;
        m_blk_map_p[i] = nullptr;
    }
}

BadBlockMgr* BBMgr_SedronaVQ_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_SedronaVQ_Skip>(params);
}

void BBMgr_SedronaVQ_Skip::Initialize() {
    // The sizes decide what is programmed and mapped: none may be guessed.
    auto required = [&](const char* name, u32* value) {
        if (!m_flashapi_p->SFValueGet(name, value)) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Missed Special Feature '%s'", name);
            Raise(ERR_ALG_SETUP, LINE_FEATURE, kFile, msg);
        }
    };
    required(m_sBootDMSSSize, &m_boot_dmss_blocks);
    required(m_sData1Size, &m_data1_blocks);
    required(m_sData2Size, &m_data2_blocks);
    if (m_boot_dmss_blocks > kArea1) Raise(ERR_ALG_SETUP, LINE_BOOT_SIZE, kFile, "Too many bytes in Boot and DMSS Code");
    if (m_data1_blocks > kArea2 - kArea1) Raise(ERR_ALG_SETUP, LINE_DATA1_SIZE, kFile, "Data 1 Size too large");
    if (m_data2_blocks > kAreaEnd - kArea2) Raise(ERR_ALG_SETUP, LINE_DATA2_SIZE, kFile, "Data 2 Size too large");
    // The areas are fixed block numbers and the sectors fixed sizes.
    if (m_dev_blocks < kAreaEnd || m_mainarea_sz_bytes != 2048 || m_page_sz_bytes != kRawPageBytes ||
        m_pages_per_block < kSysPages)
        Raise(ERR_ALG_SETUP, LINE_GEOMETRY, kFile,
              "Device not supported: 2047 or more blocks of 2048 + 64 byte pages needed.");

    m_area_start[0] = kArea1;
    m_area_start[1] = kArea2;
    m_area_start[2] = kAreaEnd;
    for (u32*& map : m_blk_map_p) {
        if (map) continue;
        map = static_cast<u32*>(m_flashapi_p->MemAlloc(m_dev_blocks * 4));
        if (!map) Raise(ERR_ALG_SETUP, LINE_MAP_ALLOC, kFile, "No Enough memory allocated\n");
        std::fill(map, map + m_dev_blocks, kNoBlock);
    }

    for (u32 b = m_boot_dmss_blocks; b < kArea1; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    for (u32 b = kArea1 + m_data1_blocks; b < kArea2; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    for (u32 b = kArea2 + m_data2_blocks; b < kAreaEnd; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, 0, true);
    m_flashapi_p->BlockEnableCommit();

    BadBlockMgr::Initialize();
    dbgprintf("Initialize Function Out\n");
}

u32 BBMgr_SedronaVQ_Skip::NumBlocksProgGet() {
    return m_blk_bad_max >= m_dev_blocks ? 0 : std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max);
}

u32 BBMgr_SedronaVQ_Skip::NumBlocksReadGet() { return NumBlocksProgGet(); }

bool BBMgr_SedronaVQ_Skip::BadBlocksReadNotify() {
    // A host that answered "stop" is told so: the tables are not built, and
    // programming must not go on with those of an earlier scan.
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (m_bad_blk_listed[i] <= m_blk_bad_max) continue;
        char msg[96];
        std::snprintf(msg, sizeof msg, "Reserved block array too small, need:%d blocks on DUT%d \n",
                      int(m_bad_blk_listed[i]), int(SocketNumChange(i + 1)));
        if (!SocketFail(i, msg)) stop = true;
    }
    if (!stop) BMPBufferGenerate();
    return stop;
}

void BBMgr_SedronaVQ_Skip::BMPBufferGenerate() {
    for (int d = 0; d < int(BB_NUM_DUTS); ++d) {
        init_system_block(d);
        fill_h9_system_parameters(d);
        MapBlocks(d);
        gen_nand_system_block_image(d);
    }
}

void BBMgr_SedronaVQ_Skip::init_system_block(int dut) {
    uchar*& block = m_sys_block_p[dut];
    uchar*& image = m_sys_image_p[dut];
    if (!block) block = static_cast<uchar*>(m_flashapi_p->MemAlloc(kSysBlockBytes));
    if (!image) image = static_cast<uchar*>(m_flashapi_p->MemAlloc(kSysImageBytes));
    if (!block || !image) Raise(ERR_ALG_SETUP, LINE_SYS_ALLOC, kFile, "No Enough memory allocated\n");
    std::memset(block, 0xFF, kSysBlockBytes);
    std::memset(image, 0xFF, kSysImageBytes);
    m_cur_sys_block_p = block;
}

void BBMgr_SedronaVQ_Skip::fill_h9_system_parameters(int dut) {
    uchar* s = m_sys_block_p[dut];
    m_cur_sys_block_p = s;
    const std::size_t verLen = std::strlen(m_ZUREQ_SYS_VER) + 1;
    std::memcpy(s, m_ZUREQ_SYS_VER, verLen);
    std::memcpy(s + 0x3E00, m_ZUREQ_SYS_VER, verLen);
    codec::PutLe32(s + 0x200, 3);
    codec::PutLe32(s + 0x204, 13);
    codec::PutLe32(s + 0x208, 11);
    const u32 drives[3][3] = {{0x00010001, 16, 6128}, {0x00010001, 6144, 10240}, {0x00010001, 16384, 16384}};
    const u32 at[3] = {0x210, 0x2B4, 0x358};
    for (u32 d = 0; d < 3; ++d) {
        for (u32 w = 0; w < 3; ++w) codec::PutLe32(s + at[d] + 4 * w, drives[d][w]);
        std::memcpy(s + kRecord + kRecordStride * d, m_nand_nfs_id, 8);
        codec::PutLe32(s + kRecord + kRecordStride * d + 8, 0);
        std::memcpy(s + kRecordEnd + kRecordStride * d, m_nand_nfs_id, 8);
        m_record_count[d] = 0;
    }
}

bool BBMgr_SedronaVQ_Skip::Listed(u32 dut, u32 block) const {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[dut];
    for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k)
        if (list[k].block == block) return true;
    return false;
}

void BBMgr_SedronaVQ_Skip::MapArea(u32 dut, u32 start, u32 end, u32 logicalEnd, u32 mustFit, u16 line,
                                   const char* msg) {
    u32* map = m_blk_map_p[dut];
    u32 p = start;
    for (u32 l = start; l < logicalEnd; ++l) {
        while (p < end && Listed(dut, p)) {
            add_bad_block(getLogicalPartion(int(p)), int(p));
            ++p;
        }
        if (p >= end) {
            if (l < mustFit) Raise(ERR_ALG_SETUP, line, kFile, msg);
            map[l] = kNoBlock;
            continue;
        }
        map[l] = p++;
    }
}

void BBMgr_SedronaVQ_Skip::MapBlocks(int dut) {
    dbgprintf("MapBlocks Function In Socket Count = %d\n", dut);
    const u32 d = u32(dut);
    u32* map = m_blk_map_p[d];
    std::fill(map, map + m_dev_blocks, kNoBlock);
    const char* overflow = "Device Block in block map exceeds device FS start.";
    MapArea(d, 0, kArea1, m_boot_dmss_blocks, m_boot_dmss_blocks, LINE_AREA0, overflow);
    MapArea(d, kArea1, kArea2, kArea1 + m_data1_blocks, kArea1 + m_data1_blocks, LINE_AREA1, overflow);
    // Area 2 maps every logical block up to the program count; those past
    // the programmed part that find no block left in the area get padding.
    const u32 progEnd = NumBlocksProgGet();
    if (progEnd > kArea2)
        MapArea(d, kArea2, kAreaEnd, std::min(progEnd, kAreaEnd), std::min(progEnd, kArea2 + m_data2_blocks),
                LINE_AREA2, "Device Block in block map exceeds device FS end.");
    for (u32 r = 0; r < 3; ++r) codec::PutLe32(m_cur_sys_block_p + kRecord + kRecordStride * r + 8, m_record_count[r]);
}

void BBMgr_SedronaVQ_Skip::add_bad_block(int drive, int block) {
    dbgprintf("add_bad_block drive = %d, bad_block = %d\n", drive, block);
    u32& count = m_record_count[drive];
    if (count >= kRecordEntries) Raise(ERR_ALG_SETUP, LINE_RECORD_FULL, kFile, "Too many bad blocks for a drive record.");
    codec::PutLe32(m_cur_sys_block_p + kRecord + kRecordStride * u32(drive) + 12 + 4 * count, u32(block) << 4);
    ++count;
}

int BBMgr_SedronaVQ_Skip::getLogicalPartion(int block) const {
    if (u32(block) >= m_area_start[1]) return 2;
    if (u32(block) >= m_area_start[0]) return 1;
    return 0;
}

u32 BBMgr_SedronaVQ_Skip::SwapEndian(u32 v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

void BBMgr_SedronaVQ_Skip::ecc_gen_ecc(const uchar* src, uchar* dst) {
    u32 symbols[kSectorMessage];
    for (u32 k = 0; k < kSectorMessage; ++k) {
        dst[k] = src[k ^ 3];
        symbols[k] = u32(BitReverse(dst[k])) << 2;
    }
    u32 parity[6];
    Rs().Encode(std::span<const u32>(symbols, kSectorMessage), std::span<u32>(parity, 6));
    // R0 (the highest coefficient) to R5, each bit 0 first: 60 bits, right
    // aligned in the 8 bytes and taken from the top of each byte.
    u64 bits = 0;
    for (int r = 5; r >= 0; --r)
        for (int b = 0; b < 10; ++b) bits = bits << 1 | ((parity[r] >> b) & 1);
    for (u32 k = 0; k < 8; ++k) dst[kSectorMessage + k] = uchar(bits >> (8 * (7 - k)));
}

void BBMgr_SedronaVQ_Skip::shm_gen_ecc520(const uchar* src, uchar* dst) { ecc_gen_ecc(src, dst); }

void BBMgr_SedronaVQ_Skip::gen_nand_system_block_image(int dut) {
    const uchar* sys = m_sys_block_p[dut];
    uchar page[kRawPageBytes];
    for (u32 k = 0; k < kSysPages; ++k) {
        std::memset(page, 0xFF, sizeof page);
        for (u32 j = 0; j < 4; ++j) std::memcpy(page + kSector * j, sys + 2048 * k + kSectorData * j, kSectorData);
        if (k < 2) {
            std::memcpy(page + kSectorData, sys + 2048 * k + kMovedMain, 4);
            std::memset(page + kMarkRaw, 0xFF, 4);
        }
        for (u32 j = 0; j < 4; ++j) shm_gen_ecc520(page + kSector * j, m_sys_image_p[dut] + kRawPageBytes * k + kSector * j);
    }
}

void BBMgr_SedronaVQ_Skip::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE_RANGE, kFile, nullptr);
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        const u32 b = m_blk_map_p[i] ? m_blk_map_p[i][logical] : kNoBlock;
        if (b == kNoBlock)
            Raise(ERR_ALG_SETUP, LINE_PADDING, kFile, "A bad block (unused) padding sector is being translated.");
        phys[i] = b;
    }
}

void BBMgr_SedronaVQ_Skip::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                       ImagePageInfo& info) {
    if (page >= m_pages_per_block || u64(block) * m_pages_per_block + page >= u64(m_img_blocks) * m_pages_per_block)
        Raise(ERR_RANGE, LINE_PAGE_RANGE, kFile, nullptr);
    dbgprintf("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", int(block), int(page));
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block != 0 || page >= kSysPages) return;

    mode = DATA_MODE_PER_DUT;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (!m_sys_image_p[i]) {
            data[i] = nullptr;  // no system block built yet
            continue;
        }
        uchar* raw = m_sys_image_p[i] + kRawPageBytes * page;
        data[i] = raw;
        dbgprintf("\n\n\n SKT num = %d\n\n", int(SocketNumChange(i + 1)));
        std::string line;
        for (u32 k = 0; k < kRawPageBytes; k += 16) {
            char head[16];
            std::snprintf(head, sizeof head, "\n%08X :", unsigned(k));
            line = head;
            for (u32 b = k; b < k + 16 && b < kRawPageBytes; ++b) {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%02X ", raw[b]);
                line += hex;
            }
            dbgwrite(line.data(), line.size());
        }
    }
}
