// Scheme "Drovelin NAND" (unique id 174): every bad block of the data area is
// replaced by a good block of a reserve at the device end, and five table
// blocks tell the target where the replacements are. With N device blocks,
// M = m_blk_bad_max, I image blocks and T = I - M - 5, the logical table
// blocks T .. T + 4 lie on the five highest good blocks of each socket
// (T + k on the (k + 1)-th from the top):
//
//   T      "fN0i"  identification block (carries a BBT copy)
//   T + 1  "bB0t"  bad block table (BBT), copy 0
//   T + 2  "t1Bb"  BBT copy 1
//   T + 3  "bB0m"  bad block map (BBM), copy 0
//   T + 4  "m1Bb"  BBM copy 1
//
// Page 0 of each carries its marker in the last 4 bytes of the raw page and
// 0x00 in spare byte 1. BBT: two bits per block, block b at bits 2(b mod 4)
// of byte b / 4, 11 good, 00 bad. BBM: a 16-bit little-endian entry per
// block at byte 2b, 0xFFFF = no replacement, else the replacement's index
// counted from last_data_block - 4 (= N - M - 5), where the reserve begins.
// Every table page carries a 3-byte Hamming code per 512 main bytes at spare
// bytes 40 + 3k: line parities LP7..LP0, LP15..LP8, then CP5..CP0 LP17
// LP16, each bit inverted (the SmartMedia order carried to 512 bytes).
//
// Invariants: a replacement is a good block of the socket below its table
// blocks; a socket that has no such block for a bad block is failed.

#include "BadBlockMgr.h"
#include "schemes/base/PartitionMap.h"
#include "schemes/shared/SkipBootBlocks.h"

#include "codec/hamming.h"
#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <span>

namespace {

const char* const kFile = "BBMgr_Drovelin_NAND";

enum : u16 {
    LINE_ALLOC_BLANK = 212,
    LINE_ALLOC_BBM = 218,
    LINE_ALLOC_BBT = 224,
    LINE_IMAGE_BLOCKS = 231,
    LINE_WIDTH = 236,
    LINE_TABLE_BLOCKS = 240,
    LINE_BBM_SIZE = 288,
    LINE_BBT_PAGE = 318,
};

constexpr u32 kTableBlocks = 5;
constexpr u32 kMarkEntries = 64;
constexpr u32 kEccSpare = 40;
constexpr u32 kMaxBlocks = 8192;
constexpr u32 kNoBlock = partmap::PM_NO_BLOCK;

const char* const BBM1_MARKER = "m1Bb";
const char* const BBM0_MARKER = "bB0m";
const char* const BBT1_MARKER = "t1Bb";
const char* const BBT0_MARKER = "bB0t";
const char* const NFI_MARKER = "fN0i";
const char* const kMarkers[kTableBlocks] = {NFI_MARKER, BBT0_MARKER, BBT1_MARKER, BBM0_MARKER, BBM1_MARKER};

using codec::CP;
using codec::LP;
constexpr codec::ParityBit kEccLayout[24] = {LP(0),  LP(1),  LP(2),  LP(3),  LP(4),  LP(5),  LP(6),  LP(7),
                                             LP(8),  LP(9),  LP(10), LP(11), LP(12), LP(13), LP(14), LP(15),
                                             LP(16), LP(17), CP(0),  CP(1),  CP(2),  CP(3),  CP(4),  CP(5)};

}  // namespace

class BBMgr_Drovelin_NAND : public BadBlockMgr {
public:
    explicit BBMgr_Drovelin_NAND(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
          last_data_block(devBlocks - blkBadMax - 1),
          m_marker_len(4),
          m_bbt_pages(0),
          m_bbm_pages(0),
          m_bbt_p{},
          m_bbm_p{},
          m_blank_p(nullptr),
          m_special_bbmark_p(nullptr) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Drovelin_NAND>(params); }
    ~BBMgr_Drovelin_NAND() override {
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            delete[] m_bbt_p[s];
            delete[] m_bbm_p[s];
        }
        delete[] m_blank_p;
        if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    }

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override { return std::min(m_img_blocks, m_dev_blocks - m_blk_bad_max); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_special_bbmark_p; }

    /* 43 */ virtual void MapTableGenerate();
    void UPDATE_BBT(u32 block, uchar* table);
    u32 UPDATE_BBM(u32 block, uchar* table, u32 replacement);
    u32 FindReplacement(u32 block, u16 j, int socket);
    void InsertTableMarker(u32 block, uchar* page);
    static void ECC_Hamming_3BYTE(const uchar* data, uchar* code, uchar width);

private:
    u32 TableStart() const { return m_img_blocks - m_blk_bad_max - kTableBlocks; }
    // Physical block of logical table block T + k on the socket.
    u32 TableBlock(u32 s, u32 k) const;
    bool Listed(u32 s, u32 block) const { return ListedInRange(s, block, block) != 0; }
    uchar* Take(uchar*& p, u32 bytes, u16 line, const char* message);

    u32 last_data_block;
    u16 m_marker_len;
    u32 m_bbt_pages;
    u32 m_bbm_pages;
    uchar* m_bbt_p[BB_NUM_DUTS];
    uchar* m_bbm_p[BB_NUM_DUTS];
    uchar* m_blank_p;
    u16* m_special_bbmark_p;
};

BB_SCHEME_REGISTRATION("Drovelin NAND", kFile, 174, BBMgr_Drovelin_NAND::Construct);

uchar* BBMgr_Drovelin_NAND::Take(uchar*& p, u32 bytes, u16 line, const char* message) {
    if (!p) p = new (std::nothrow) uchar[bytes];
    if (!p) Raise(ERR_ALG_SETUP, line, kFile, message);
    std::memset(p, 0xFF, bytes);
    return p;
}

void BBMgr_Drovelin_NAND::Initialize() {
    BadBlockMgr::Initialize();
    const u32 P = m_mainarea_sz_bytes;
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        Raise(ERR_ALG_SETUP, LINE_WIDTH, kFile, "device data width specified niether 16 nor 8!?");
    if (m_img_blocks > m_dev_blocks) Raise(ERR_ALG_SETUP, LINE_IMAGE_BLOCKS, kFile, "Image blks exceed device blks");
    // The five table blocks lie below the reserve inside the image.
    if (u64(m_blk_bad_max) + kTableBlocks > m_img_blocks)
        Raise(ERR_ALG_SETUP, LINE_TABLE_BLOCKS, kFile, "No room for the Drovelin table blocks");
    // The codes and the marker must fit the spare area side by side.
    if (P < 512 || m_spare_sz_bytes < kEccSpare + 3 * (P / 512) + m_marker_len)
        Raise(ERR_ALG_SETUP, LINE_TABLE_BLOCKS, kFile, "Drovelin tables need large pages");
    last_data_block = m_dev_blocks - m_blk_bad_max - 1;
    m_bbt_pages = (m_dev_blocks + 4 * P - 1) / (4 * P);
    m_bbm_pages = 2 * m_dev_blocks / P;
    if (m_bbm_pages < 1024 && m_page_size > 512) ++m_bbm_pages;
    if (m_bbm_pages == 0) m_bbm_pages = 1;
    Take(m_blank_p, m_raw_page_bytes, LINE_ALLOC_BLANK, "Unable to allocate Blank Page memory");
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        // Pages taken by an earlier call hold the same counts.
        Take(m_bbm_p[s], m_bbm_pages * m_raw_page_bytes, LINE_ALLOC_BBM, "Unable to allocate BBM table memory");
        Take(m_bbt_p[s], m_bbt_pages * m_raw_page_bytes, LINE_ALLOC_BBT, "Unable to allocate BBT table memory");
    }
    if (!m_special_bbmark_p) {
        const SpecialMarkLayout layout{kMarkEntries, std::min<u32>(kMarkEntries, m_spare_size + 1), true};
        m_special_bbmark_p = SpecialBBMarkKeep(SpecialBBMarkCodes(layout, LINE_WIDTH, kFile), LINE_WIDTH, kFile);
    }
}

bool BBMgr_Drovelin_NAND::BadBlocksReadNotify() {
    const bool result = BadBlockMgr::BadBlocksReadNotify();
    if (!result) {
        const u32 T = TableStart();
        if (m_img_blocks - m_blk_bad_max > 4)
            for (u32 k = 0; k < kTableBlocks; ++k) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, T + k, true);
        for (u32 b = m_dev_blocks - m_blk_bad_max; b < m_dev_blocks; ++b) {
            m_flashapi_p->BlockEnableSet(BLK_MAP_ERASE, b, true);
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
        }
        MapTableGenerate();
    }
    m_flashapi_p->BlockEnableCommit();
    return result;
}

void BBMgr_Drovelin_NAND::MapTableGenerate() {
    if (m_dev_blocks > kMaxBlocks) Raise(ERR_ALG_SETUP, LINE_BBM_SIZE, kFile, "BBM table is larger than one block");
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        std::memset(m_bbt_p[s], 0xFF, m_bbt_pages * m_raw_page_bytes);
        std::memset(m_bbm_p[s], 0xFF, m_bbm_pages * m_raw_page_bytes);
        BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const u32 lowestTable = TableBlock(s, kTableBlocks - 1);
        bool failed = false;
        for (u32 j = 0; j < m_bad_blk_listed[s]; ++j) {
            const u32 e = list[j].block;
            UPDATE_BBT(e, m_bbt_p[s]);
            list[j].value = 0;
            if (e + 5 > last_data_block) continue;
            const u32 r = FindReplacement(e, u16(j), int(s));
            // The reserve must not reach the socket's table blocks.
            if (r >= lowestTable) {
                failed = true;
                continue;
            }
            list[j].value = r;
            UPDATE_BBM(e, m_bbm_p[s], r);
        }
        if (failed) {
            char line[80];
            std::snprintf(line, sizeof line, "No replacement block left for the bad blocks on SKT %d",
                          int(SocketNumChange(s + 1)));
            SocketFail(s, line);
        }
    }
}

void BBMgr_Drovelin_NAND::UPDATE_BBT(u32 block, uchar* table) {
    const u32 P = m_mainarea_sz_bytes;
    const u32 page = block / (4 * P);
    if (page >= m_bbt_pages) Raise(ERR_ALG_SETUP, LINE_BBT_PAGE, kFile, "Bad BBT table");
    uchar& byte = table[page * m_raw_page_bytes + (block / 4) % P];
    byte = uchar(byte & ~(3u << (2 * (block % 4))));
}

u32 BBMgr_Drovelin_NAND::UPDATE_BBM(u32 block, uchar* table, u32 replacement) {
    const u32 P = m_mainarea_sz_bytes;
    const u32 index = replacement - last_data_block + 4;
    uchar* entry = table + (block / (P / 2)) * m_raw_page_bytes + (2 * block) % P;
    entry[0] = uchar(index);
    entry[1] = uchar(index >> 8);
    return index;
}

u32 BBMgr_Drovelin_NAND::FindReplacement(u32, u16 j, int socket) {
    u32 good = 0;
    for (u32 b = last_data_block - 4; b < m_dev_blocks; ++b) {
        if (Listed(u32(socket), b)) continue;
        if (good++ == j) return b;
    }
    return m_dev_blocks;
}

u32 BBMgr_Drovelin_NAND::TableBlock(u32 s, u32 k) const {
    const u32 b = skipboot::GoodBlockFromEnd(m_bad_blk_list_p[s], m_bad_blk_listed[s], m_dev_blocks, k + 1);
    return b < m_dev_blocks ? b : kNoBlock;
}

void BBMgr_Drovelin_NAND::BlockNumTranslate(u32 logical, u32* phys) {
    const u32 T = TableStart();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        u32 p = logical;
        if (logical < T) {
            for (u32 j = 0; j < m_bad_blk_listed[s]; ++j)
                if (m_bad_blk_list_p[s][j].block == logical) {
                    const u32 r = m_bad_blk_list_p[s][j].value;
                    p = r ? r : kNoBlock;
                    break;
                }
        } else if (logical < T + kTableBlocks) {
            p = TableBlock(s, logical - T);
        }
        phys[s] = p;
    }
}

void BBMgr_Drovelin_NAND::ECC_Hamming_3BYTE(const uchar* data, uchar* code, uchar) {
    const u32 v = ~codec::PackParity(codec::LineColumnParityOf(std::span<const uchar>(data, 512)), kEccLayout);
    code[0] = uchar(v);
    code[1] = uchar(v >> 8);
    code[2] = uchar(v >> 16);
}

void BBMgr_Drovelin_NAND::InsertTableMarker(u32 block, uchar* page) {
    const u32 k = block - TableStart();
    if (k >= kTableBlocks) return;
    std::memcpy(page + m_raw_page_bytes - m_marker_len, kMarkers[k], m_marker_len);
    page[m_mainarea_sz_bytes + 1] = 0x00;
}

void BBMgr_Drovelin_NAND::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                      ImagePageInfo& info) {
    const u32 T = TableStart();
    u32 phys[BB_NUM_DUTS];
    BlockNumTranslate(block, phys);
    if (block >= T && block < m_img_blocks - m_blk_bad_max) {
        mode = DATA_MODE_PER_DUT;
        const bool map = block >= T + 3;
        const u32 pages = map ? m_bbm_pages : m_bbt_pages;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            if (page >= pages) {
                data[s] = m_blank_p;
                continue;
            }
            uchar* p = (map ? m_bbm_p[s] : m_bbt_p[s]) + page * m_raw_page_bytes;
            for (u32 k = 0; k * 512 < m_mainarea_sz_bytes; ++k)
                ECC_Hamming_3BYTE(p + 512 * k, p + m_mainarea_sz_bytes + kEccSpare + 3 * k, uchar(m_dev_width_bits));
            if (page == 0) InsertTableMarker(block, p);
            data[s] = p;
        }
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    DropUnplacedSockets(phys, mode, data);
}
