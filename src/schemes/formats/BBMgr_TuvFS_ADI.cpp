// Scheme "ADI With TuvFS System" (unique id 163).

#include "schemes/formats/BBMgr_TuvFS_ADI.h"
#include "codec/bytes.h"

#include <cstdio>
#include <cstring>

#include "LM_Phapi.h"
#include "dbg.h"
#include "schemes/formats/TuvFsMap.h"

namespace {

const char* const kFile = "BBMgr_TuvFS_ADI";

enum : u16 {
    LINE_MAP_COUNT = 214,
    LINE_BOOT_CODE = 215,
    LINE_BOOT_RANGE = 218,
    LINE_PAGE_SIZE = 224,
    LINE_IMAGE_BLOCKS = 247,
    LINE_RBA_SIZE = 250,
    LINE_IMAGE_SMALL = 253,
    LINE_BOOT_END = 372,
    LINE_MAP_COPY = 540,
};

const char* const kMapCountFeature = "TuvFS Version";
const char* const kBootCodeFeature = "BootCode SizeBlock";

constexpr u32 kBootAreaBlocks = 8;
// Spare bytes the map page's check takes.
constexpr u32 kSpareCheckBytes = 16;

}  // namespace

BB_SCHEME_REGISTRATION("ADI With TuvFS System", kFile, 163, BBMgr_ADI_TuvFS::Construct);

BBMgr_ADI_TuvFS::BBMgr_ADI_TuvFS(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgr_ADI_TuvFS::ctor\n");
}

BBMgr_ADI_TuvFS::~BBMgr_ADI_TuvFS() { dbgprintf("BBMgr_ADI_TuvFS: dtor\n"); }

BadBlockMgr* BBMgr_ADI_TuvFS::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ADI_TuvFS>(params); }

void BBMgr_ADI_TuvFS::Initialize() {
    dbgprintf("BBMgr_ADI_TuvFS::Initialize\n");
    BadBlockMgr::Initialize();

    u32 maps = 0;
    u32 boot = 0;
    SFValueGetPrivate(kMapCountFeature, &maps, LINE_MAP_COUNT, kFile);
    SFValueGetPrivate(kBootCodeFeature, &boot, LINE_BOOT_CODE, kFile);
    if (maps == 0) maps = 2;
    // More boot code blocks than the boot area holds would turn the padding
    // count negative and pass every socket.
    if (boot > kBootAreaBlocks)
        Raise(ERR_ALG_SETUP, LINE_BOOT_RANGE, kFile, "Parameter out of range: BootCode SizeBlock");
    m_map_blk_count = maps;
    m_boot_code_blocks = boot;
    m_boot_area_blocks = kBootAreaBlocks;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) m_bad_blk_listed[i] = 0;

    m_raw_page_sz = m_dev_word_size * (m_page_size + m_spare_size);
    if (m_mainarea_sz_bytes < tuvfs::MAP_SECTOR_BYTES || m_spare_sz_bytes < kSpareCheckBytes)
        Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "Page too small for the TuvFS map page");

    const u64 s = u64(m_blk_bad_max) + maps;
    if (m_img_blocks > m_dev_blocks) Raise(ERR_ALG_SETUP, LINE_IMAGE_BLOCKS, kFile, "Image blks exceed device blks");
    if (s > m_dev_blocks) Raise(ERR_ALG_SETUP, LINE_RBA_SIZE, kFile, "RBA area exceeds device size.");
    // The map blocks sit above the boot area in the programmed range.
    if (u64(m_img_blocks) < s + kBootAreaBlocks)
        Raise(ERR_ALG_SETUP, LINE_IMAGE_SMALL, kFile, "Image blks fewer than boot and RBA blks");

    const u32 S = u32(s);
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        m_rba_map[i].assign(S, 0xFFFFFFFFu);
        m_boot_map[i].assign(kBootAreaBlocks, 0xFFFFFFFFu);
        m_map_page[i].assign(m_raw_page_sz, 0xFF);
        m_map_blk[i].assign(maps, 0xFFFFFFFFu);
        m_rba_map_p[i] = m_rba_map[i].data();
        m_boot_map_p[i] = m_boot_map[i].data();
        m_map_page_p[i] = m_map_page[i].data();
        m_map_blk_p[i] = m_map_blk[i].data();
    }
    m_blank_page.assign(m_raw_page_sz, 0xFF);
    m_blank_page_p = m_blank_page.data();

    m_rba_start_blk = m_dev_blocks - S;
    m_rba_blocks = S;
    m_map_logical_start = m_img_blocks - S;

    for (u32 b = m_boot_code_blocks; b < kBootAreaBlocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableCommit();
    for (u32 j = 0; j < maps; ++j) {
        const u32 b = m_map_logical_start + j;
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
        m_flashapi_p->BlockEnableSet(BLK_MAP_ERASE, b, true);
        dbgprintf("%u block of Map Blocks sets enabled for program\n", b);
    }
    m_flashapi_p->BlockEnableCommit();
}

u32 BBMgr_ADI_TuvFS::NumBlocksProgGet() { return m_map_logical_start + m_map_blk_count; }

u32 BBMgr_ADI_TuvFS::NumBlocksReadGet() { return m_map_logical_start + m_map_blk_count; }

u32 BBMgr_ADI_TuvFS::NumWordsProgPerPageGet(u32 block, u32) {
    return m_page_size + ((m_prog_spare_area || block >= m_map_logical_start) ? m_spare_size : 0);
}

void BBMgr_ADI_TuvFS::NewImageDataNotify() {}

bool BBMgr_ADI_TuvFS::Listed(u32 dut, u32 block) const { return ListedInRange(dut, block, block) != 0; }

bool BBMgr_ADI_TuvFS::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;

    bool stop = false;
    char line[128];
    const u32 padding = kBootAreaBlocks - m_boot_code_blocks;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        const u32 listed = m_bad_blk_listed[i];
        if (listed > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n", listed,
                          SocketNumChange(i + 1), m_blk_bad_max);
            if (!SocketFail(i, line)) stop = true;
            continue;
        }
        u32 inBoot = 0;
        for (u32 k = 0; k < listed; ++k) {
            const u32 b = m_bad_blk_list_p[i][k].block;
            if (b > 0 && b < kBootAreaBlocks) ++inBoot;
        }
        if (inBoot > padding) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks in boot partition on the device need:%u blocks of padding on "
                          "DUT%u \n",
                          padding, SocketNumChange(i + 1));
            if (!SocketFail(i, line)) stop = true;
        }
    }
    // The tables of every socket follow this scan, also when one socket
    // failed: the others go on with the job.
    BootLoaderBlockMapGenerate();
    if (BMPBufferGenerate()) stop = true;
    return stop;
}

void BBMgr_ADI_TuvFS::BootLoaderBlockMapGenerate() {
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        std::memset(m_boot_map_p[i], 0xFF, sizeof(u32) * kBootAreaBlocks);
        u32 b = 0;
        for (u32 k = 0; k < kBootAreaBlocks; ++k, ++b) {
            while (b < m_dev_blocks && Listed(i, b)) ++b;
            if (b >= m_dev_blocks) ExcErrorMsg(ERR_ASSERT, LINE_BOOT_END, kFile, "assert failed: endPart<m_dev_blocks");
            m_boot_map_p[i][k] = b;
        }
    }
}

bool BBMgr_ADI_TuvFS::BMPBufferGenerate() {
    const u32 c = m_rba_start_blk;
    const u32 n = m_dev_blocks;
    const u32 S = m_rba_blocks;
    const u32 M = m_map_blk_count;
    bool stop = false;
    char line[96];
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        u32* map = m_rba_map_p[i];
        BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
        const u32 listed = m_bad_blk_listed[i];
        for (u32 e = 0; e < S; ++e) map[e] = tuvfs::ENTRY_FREE;

        // Every bad reserved block is marked where it lies.
        for (u32 k = 0; k < listed; ++k)
            if (list[k].block >= c && list[k].block < n) map[list[k].block - c] = tuvfs::ENTRY_BAD;

        // The map blocks: the first M good reserved blocks.
        u32 j = 0;
        for (u32 b = c; b < n && j < M; ++b) {
            if (map[b - c] != tuvfs::ENTRY_FREE) continue;
            m_map_blk_p[i][j++] = b;
            map[b - c] = tuvfs::ENTRY_MAP;
        }
        // Neither runs short while the list holds no more than m_blk_bad_max
        // blocks; a socket that did would be failed, its blocks left as they are.
        auto tooSmall = [&] {
            std::snprintf(line, sizeof line, "Reserved block array too small, need:%u blocks on DUT%u \n", listed,
                          i + 1);
            if (!SocketFail(i, line)) stop = true;
        };
        if (j < M) tooSmall();
        for (; j < M; ++j) m_map_blk_p[i][j] = 0xFFFFFFFFu;

        // Each bad data block, in list order, takes the highest good reserved
        // block still free.
        u32 top = S;  // entries at and above top are taken or passed
        for (u32 k = 0; k < listed; ++k) {
            const u32 b = list[k].block;
            if (b < kBootAreaBlocks || b >= c) continue;
            while (top > 0 && map[top - 1] != tuvfs::ENTRY_FREE) --top;
            if (top == 0) {
                list[k].value = b;
                tooSmall();
                continue;
            }
            --top;
            list[k].value = c + top;
            map[top] = b;
        }
    }
    return stop;
}

void BBMgr_ADI_TuvFS::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical < kBootAreaBlocks) {
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) phys[i] = m_boot_map_p[i][logical];
        return;
    }
    if (logical >= m_map_logical_start && logical - m_map_logical_start < m_map_blk_count) {
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            phys[i] = m_map_blk_p[i][logical - m_map_logical_start];
            dbgprintf("map blk = %u, translated_block_nums = %u\n", logical, phys[i]);
        }
        return;
    }
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        phys[i] = logical;
        for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
            if (m_bad_blk_list_p[i][k].block == logical) {
                phys[i] = m_bad_blk_list_p[i][k].value;
                dbgprintf("skt : %u bad blk = %u, translated_block_nums = %u\n", i, logical, phys[i]);
                break;
            }
        }
    }
}

void BBMgr_ADI_TuvFS::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                  ImagePageInfo& info) {
    if (block < m_map_logical_start) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    const u32 copy = block - m_map_logical_start;
    if (copy >= m_map_blk_count)
        ExcErrorMsg(ERR_ASSERT, LINE_MAP_COPY, kFile,
                    "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
    const u32 S = m_rba_blocks;
    const u32 pagesPerMap = (S + tuvfs::MAP_ENTRIES - 1) / tuvfs::MAP_ENTRIES;
    if (u64(page) * tuvfs::MAP_ENTRIES >= S) {
        mode = DATA_MODE_SAME;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) data[i] = m_blank_page_p;
        return;
    }
    const u32 sequence = page + copy * pagesPerMap;
    dbgprintf("map blk = %u, dwSequence = %u\n", block, sequence);
    mode = DATA_MODE_PER_DUT;
    const bool swap = m_dev_word_size == 2 && !m_flashapi_p->OptionFlagGet(OPTION_X16_BYTE_ORDER);
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        uchar* buf = m_map_page_p[i];
        std::memset(buf, 0xFF, m_raw_page_sz);
        u32 entries[tuvfs::MAP_ENTRIES];
        for (u32 j = 0; j < tuvfs::MAP_ENTRIES; ++j) {
            const u32 e = page * tuvfs::MAP_ENTRIES + j;
            entries[j] = e < S ? m_rba_map_p[i][e] : tuvfs::ENTRY_NONE;
        }
        tuvfs::MapSectorWrite(buf, sequence, page, entries);
        SetSpareAreaValues(buf, buf + m_page_size * m_dev_word_size);
        if (swap) SwapEndianBuff(buf, m_raw_page_sz, 2);
        data[i] = buf;
    }
}

void BBMgr_ADI_TuvFS::SetSpareAreaValues(uchar* main, uchar* spare) {
    std::memset(spare, 0xFF, 8);
    MakeECC(main, spare + 8);
    uchar check[3];
    ECC_SpareGen(spare + 2, check);
    spare[11] = check[0];
    spare[12] = check[1];
    spare[13] = 0xFF;
    spare[14] = check[2];
    spare[15] = 0xFF;
}

void BBMgr_ADI_TuvFS::MakeECC(const uchar* data, uchar* ecc) { tuvfs::MakeEcc(data, ecc, m_dev_word_size); }

void BBMgr_ADI_TuvFS::ECC_SpareGen(uchar* spare6, uchar* out) { tuvfs::SpareCheck(spare6, out); }

void BBMgr_ADI_TuvFS::SwapEndianBuff(uchar* buf, u32 bytes, u32 unit) {
    BBMgr_SwapEndian(buf, bytes, nullptr, uchar(unit * 8));
}

u32 BBMgr_ADI_TuvFS::FMD_CountBits(const uchar* data, u16 len) { return tuvfs::CountZeroBits(data, len); }

u32 BBMgr_ADI_TuvFS::calc_checksum(const uchar* words, int bytes) {
    u32 sum = 0;
    for (int off = 0; off + 4 <= bytes; off += 4) sum += codec::GetLe32(words + off);
    return sum;
}

u32 BBMgr_ADI_TuvFS::SwapEndian(u32 v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }
