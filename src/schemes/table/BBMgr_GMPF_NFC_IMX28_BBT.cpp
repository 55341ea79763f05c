// Scheme "Generic MPF NFC IMX28 BBT" (unique id 281).
//
// FCB page (image block 0 page 0; checked, never changed):
//   12..15     checksum, little-endian: ~(32-bit sum of bytes 16..523)
//   12..523    the FCB
//   524 + i    Hamming(13,8) parity of FCB byte 12 + i, i = 0..511
// DBBT page 0 (per socket, from the template):
//   0..9       template metadata
//   10..13     checksum, little-endian: ~(32-bit sum of bytes 14..521)
//   14..17     "DBBT"
//   22..25     bad block count K, little-endian
//   26..29     pages the list takes: 4K bytes of entries, 4K * 4 / 2048 + 1
//   parity     per chunk, over the template's bytes
// DBBT page 4 (per socket): byte 0 = 0x00, 1..9 = 0xFF, 14..17 = K, the
// socket's bad blocks from byte 18 (little-endian words), 0xFF in the first
// spare byte, every other byte 0 before the parity.
// K counts the socket's listed bad blocks, or those up to the End of the
// partition "iMX DBBT last partition included in DBBT" names.

#include "schemes/table/BBMgr_GMPF_NFC_IMX28_BBT.h"

#include "LM_Phapi.h"
#include "codec/bch.h"
#include "codec/bytes.h"
#include "dbg.h"
#include "schemes/shared/FlashBbtPage.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const char* const kFile = "BBMgr_GMPF_NFC_IMX28_BBT";

enum : u16 {
    LINE_SETTING = 331,
    LINE_PAGE_LAYOUT = 352,
    LINE_IMAGE_BUF = 372,
    LINE_TEMPLATE_SIGNATURE = 377,
    LINE_FCB_ECC = 745,
    LINE_DBBT_ECC = 861,
    LINE_DBBT_SIGNATURE = 868,
    LINE_DBBT_ROOM = 880,
};

constexpr uchar kDbbt[4] = {'D', 'B', 'B', 'T'};
constexpr u32 kDbbtSignature = 14;
constexpr u32 kDbbtChecksum = 10;
constexpr u32 kDbbtCount = 22;
constexpr u32 kDbbtPages = 26;
constexpr u32 kDbbtListCount = 14;
constexpr u32 kDbbtList = 18;
constexpr u32 kFcbChecksum = 12;
constexpr u32 kFcbBytes = 512;
constexpr u32 kFcbParity = 524;
// A genuine DBBT page's last chunk is zero but for 0xFF in the first spare
// byte; these are bytes 0, 1, 2, 10, 11 and 12 of its parity.
constexpr u32 kParityCheckIndex[6] = {0, 1, 2, 10, 11, 12};
constexpr uchar kParityCheckValue[6] = {0x92, 0x2A, 0xBD, 0x22, 0x28, 0x92};

const codec::BchCode& Imx28Code() {
    static const std::optional<codec::BchCode> code = codec::BchCode::NarrowSense(0x201B, 8);
    return *code;
}

constexpr codec::BchFormat kImx28Format{.message = {.order = codec::BitOrder::LsbFirst},
                                        .parity = {.order = codec::BitOrder::LsbFirst}};

// ~(32-bit sum of the bytes).
u32 Checksum(const uchar* p, u32 n) {
    u32 sum = 0;
    for (u32 k = 0; k < n; ++k) sum += p[k];
    return ~sum;
}

u32 Chunks(u32 pageBytes) { return pageBytes / BBMgr_GMPF_NFC_IMX28_BBT::CHUNK_BYTES; }

// Parity of the last chunk of a page.
const uchar* LastParity(const uchar* page, u32 pageBytes) {
    using S = BBMgr_GMPF_NFC_IMX28_BBT;
    return page + S::META_BYTES + S::CHUNK_BYTES + S::CHUNK_STRIDE * (Chunks(pageBytes) - 1);
}

}  // namespace

BB_SCHEME_REGISTRATION("Generic MPF NFC IMX28 BBT", kFile, 281, BBMgr_GMPF_NFC_IMX28_BBT::Construct);

BBMgr_GMPF_NFC_IMX28_BBT::BBMgr_GMPF_NFC_IMX28_BBT(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_GMPF_NFC_Common(kFile, BB_SCHEME_CTOR_ARGS),
      m_bbt_enabled(0),
      m_debug(1),
      m_fw_start(8),
      m_dbbt_create(0),
      m_fcb_copies(4),
      m_dbbt_copies(4),
      m_dbbt_last_partition(0),
      m_chipid_programming(0),
      m_chipid_block(4096),
      m_signature{},
      m_dbbt_end_block(0),
      m_chipid_buf_p{},
      m_dbbt0_buf_p{},
      m_dbbt4_buf_p{},
      m_template_p(nullptr),
      m_dev_bad_p(nullptr),
      m_tables_found(-1),
      m_readback_count{},
      m_readback_listed{},
      m_readback_foreign{},
      m_programming(false),
      m_once(false) {
    std::memset(m_signature, 0xFF, sizeof m_signature);
}

BadBlockMgr* BBMgr_GMPF_NFC_IMX28_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_NFC_IMX28_BBT>(params);
}

BBMgr_GMPF_NFC_IMX28_BBT::~BBMgr_GMPF_NFC_IMX28_BBT() {
    dbgprintf("IMX28 dtor %x\n", unsigned(reinterpret_cast<std::uintptr_t>(this)));
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        HostBufferFree(m_chipid_buf_p[s]);
        HostBufferFree(m_dbbt0_buf_p[s]);
        HostBufferFree(m_dbbt4_buf_p[s]);
    }
    HostBufferFree(m_template_p);
    HostBufferFree(m_dev_bad_p);
}

// ---------------------------------------------------------------------------
// Codes

void BBMgr_GMPF_NFC_IMX28_BBT::BCH_8bits_m13(const uchar* data, uchar parity[BCH_PARITY_BYTES], u32 offset) {
    const std::span<const uchar> message =
        offset == 0 ? std::span<const uchar>(data - META_BYTES, META_BYTES + CHUNK_BYTES)
                    : std::span<const uchar>(data, CHUNK_BYTES);
    Imx28Code().Encode(message, std::span<uchar>(parity, BCH_PARITY_BYTES), kImx28Format);
}

void BBMgr_GMPF_NFC_IMX28_BBT::PageParity(uchar* page, u32 pageBytes) {
    for (u32 j = 0; j < Chunks(pageBytes); ++j) {
        uchar* chunk = page + META_BYTES + CHUNK_STRIDE * j;
        BCH_8bits_m13(chunk, chunk + CHUNK_BYTES, j == 0 ? 0 : META_BYTES + CHUNK_STRIDE * j);
    }
}

uchar BBMgr_GMPF_NFC_IMX28_BBT::FcbParity(uchar d) {
    // Data bits of each parity bit: p0 = d6^d5^d3^d2, p1 = d7^d5^d4^d2^d1,
    // p2 = d7^d6^d5^d1^d0, p3 = d7^d4^d3^d0, p4 = d6^d4^d3^d2^d1^d0.
    static constexpr uchar kMasks[5] = {0x6C, 0xB6, 0xE3, 0x99, 0x5F};
    uchar p = 0;
    for (u32 i = 0; i < 5; ++i) p = uchar(p | (std::popcount(unsigned(d & kMasks[i])) & 1) << i);
    return p;
}

// ---------------------------------------------------------------------------
// Initialisation

void BBMgr_GMPF_NFC_IMX28_BBT::SettingsRead() {
    m_bbt_enabled = SFValueGetOr("BBT Enabled", 0);
    m_debug = SFValueGetOr("Debug Messages in Eventlog", 1);
    m_fw_start = SFValueGetOr("iMX FW Starting Block #", 8);
    m_dbbt_create = SFValueGetOr("iMX DBBT Create?", 0);
    m_fcb_copies = SFValueGetOr("iMX FCB Copies", 4);
    m_dbbt_copies = SFValueGetOr("iMX DBBT Copies (if enabled)", 4);
    m_dbbt_last_partition = SFValueGetOr("iMX DBBT last partition included in DBBT", 0);
    m_chipid_programming = SFValueGetOr("ChipID-Programming", 0);
    m_chipid_block = SFValueGetOr("ChipID-Sector", 4096);
    std::memset(m_signature, 0xFF, sizeof m_signature);
    char* text = nullptr;
    if (m_flashapi_p->SFStringGet("SIGNATURE", &text) && text) {
        // A shorter text leaves the rest of the signature erased.
        const std::size_t n = strnlen(text, SIGNATURE_BYTES);
        std::memcpy(m_signature, text, n);
        m_chipid_programming = 2;
    }
}

void BBMgr_GMPF_NFC_IMX28_BBT::SettingsCheck() {
    auto refuse = [&](const char* what) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "Invalid setting for \"%s\"", what);
        SetupError(LINE_SETTING, msg);
    };
    if (m_fw_start > m_dev_blocks) refuse("iMX FW Starting Block #");
    if (m_fcb_copies > m_fw_start) refuse("iMX FCB Copies");
    if (m_dbbt_last_partition > GMPF_MAX_PARTITIONS ||
        (m_dbbt_last_partition && !IsPartitionUsed(m_dbbt_last_partition - 1)))
        refuse("iMX DBBT last partition included in DBBT");
    if (m_chipid_programming && m_chipid_block >= m_dev_blocks) refuse("ChipID-Sector");
}

void BBMgr_GMPF_NFC_IMX28_BBT::TemplateLoad() {
    const u64 offset = u64(m_fcb_copies) * m_pages_per_block * m_raw_page_bytes;
    dbgprintf("BBMgr_GMPF_NFC_IMX28_BBT::Initialize: loading %d bytes from offset %08X\n", int(m_raw_page_bytes),
              unsigned(offset));
    ImagePageInfo dest{};
    dest.beg_data_p = m_template_p;
    dest.end_data_p = m_template_p + m_raw_page_bytes - 1;
    if (offset > 0xFFFFFFFFu || m_flashapi_p->ImageBufGet(u32(offset), dest, m_raw_page_bytes) < m_raw_page_bytes)
        SetupError(LINE_IMAGE_BUF, "ImageBufGet failed");
    if (std::memcmp(m_template_p + kDbbtSignature, kDbbt, 4) != 0)
        SetupError(LINE_TEMPLATE_SIGNATURE, "Image: DBBT signature incorrect");
}

void BBMgr_GMPF_NFC_IMX28_BBT::Initialize() {
    SettingsRead();
    if (m_signature[0] != 0xFF)
        LogF("BBMgr_CHIP_ID Signature found blk#: %d  %x %x %x...%x", int(m_chipid_block), m_signature[0],
             m_signature[1], m_signature[2], m_signature[30]);
    LogF("BBMgr_IMX28_BBT built on %s %s - FW Blk:%d FCB:%x DBBT:%x %x %d %d dbg:%d", "Feb 09 2014", "23:53:20",
         int(m_fw_start), m_fcb_copies, m_dbbt_copies, m_dbbt_create, int(m_chipid_programming), int(m_chipid_block),
         int(m_debug));
    BadBlockMgr::Initialize();
    // The pages the scheme builds must hold the boot ROM's chunks, the FCB
    // its parity bytes.
    if (u64(META_BYTES) + u64(CHUNK_STRIDE) * Chunks(m_page_sz_bytes) > m_page_sz_bytes ||
        m_page_sz_bytes < kFcbParity + kFcbBytes)
        SetupError(LINE_PAGE_LAYOUT, "Page size does not hold the i.MX28 page layout");
    Imx28Code();  // the encoder's tables, built once

    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        HostBufferTake(m_chipid_buf_p[s], m_page_sz_bytes, 0xFF);
        HostBufferTake(m_dbbt0_buf_p[s], m_page_sz_bytes, 0xFF);
        HostBufferTake(m_dbbt4_buf_p[s], m_page_sz_bytes, 0);
    }
    HostBufferTake(m_template_p, m_page_sz_bytes, 0);
    HostBufferTake(m_dev_bad_p, m_dev_blocks, 0);
    if (m_dbbt_create) TemplateLoad();

    PartitionsRead(true);
    SettingsCheck();
    m_dbbt_end_block = m_dbbt_last_partition ? u32(m_part_end[m_dbbt_last_partition - 1]) : 0;

    if (m_chipid_programming) {
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, m_chipid_block, true);
        LogF("iMX28 - Enabled CHIP_ID Block: %d", int(m_chipid_block));
    }
    m_flashapi_p->BlockEnableCommit();
    MapsTake();
    SpecialMarksBuild(true);
}

// ---------------------------------------------------------------------------
// Maps and DBBT pages

void BBMgr_GMPF_NFC_IMX28_BBT::MapBlocks() {
    m_once = false;
    m_programming = false;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        u32* map = m_block_map_p[s];
        if (!map) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = b;
        for (u32 n = 0; n < GMPF_MAX_PARTITIONS; ++n) m_part_bad_count[s][n] = 0;
        const u32 socket = SocketNumChange(s + 1);
        for (u32 n = 0; n < m_max_partitions; ++n) {
            const u32 bad = PartitionBadCount(s, n);
            m_part_bad_count[s][n] = bad;
            // With DBBT pages the boot ROM passes over the bad blocks of
            // partitions 0 and 1 itself; without, only of partition 0.
            const bool skip = n >= (m_dbbt_create ? 2u : 1u);
            char line[64];
            line[0] = 0;
            if (n < 2 && bad >= m_part_size[n])
                std::snprintf(line, sizeof line, "Not enough good blocks in partition %d on DUT%d \n", int(n),
                              int(socket));
            else if (skip && bad > m_part_size[n] - m_part_length[n])
                std::snprintf(line, sizeof line, "Not enough blocks in partition %d on DUT%d \n", int(n), int(socket));
            if (line[0]) SocketFailReport(s, line, 0, 1);
            PartitionAssert(n);
            PartitionWalk(s, n, skip);
            if (skip || m_debug == 0) continue;
            const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
            for (u32 k = 0; list && k < m_bad_blk_listed[s]; ++k) {
                const u32 b = list[k].block;
                if (b < u32(m_part_start[n]) || b > u32(m_part_end[n])) continue;
                LogF("BB found & ignored for Skt: %d P: %d i:%d LogB:%5d Map2:%5d EndP:%5d", int(4 - s), int(n),
                     int(k), int(b), int(map[b]), int(m_part_end[n]));
            }
        }
    }
}

u32 BBMgr_GMPF_NFC_IMX28_BBT::DbbtCount(u32 s) const {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const u32 listed = list ? m_bad_blk_listed[s] : 0;
    if (m_dbbt_end_block == 0) return listed;
    u32 k = 0;
    while (k < listed && list[k].block <= m_dbbt_end_block) ++k;
    return k;
}

void BBMgr_GMPF_NFC_IMX28_BBT::CreateDBBTPage() {
    if (!m_dbbt_create) return;
    const u32 t0 = LM_Phapi::ClockMS();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        const u32 k = DbbtCount(s);
        // The list must end before the first parity bytes.
        if (kDbbtList + 4 * u64(k) > META_BYTES + CHUNK_BYTES)
            Raise(ERR_ALG_STATE, LINE_DBBT_ROOM, m_file, "Too many bad blocks for the DBBT page");

        uchar* p0 = m_dbbt0_buf_p[s];
        std::memcpy(p0, m_template_p, m_page_sz_bytes);
        if (std::memcmp(p0 + kDbbtSignature, kDbbt, 4) != 0)
            Raise(ERR_ALG_STATE, LINE_DBBT_SIGNATURE, m_file, "DBBT->ECC Signature error!");
        codec::PutLe32(p0 + kDbbtCount, k);
        codec::PutLe32(p0 + kDbbtPages, u32(u64(k) * 4 * 4 / 2048 + 1));
        codec::PutLe32(p0 + kDbbtChecksum,
                           Checksum(p0 + kDbbtSignature, META_BYTES + CHUNK_BYTES - kDbbtSignature));
        PageParity(p0, m_page_sz_bytes);
        const uchar* last = LastParity(p0, m_page_sz_bytes);
        for (u32 i = 0; i < 6; ++i)
            if (last[kParityCheckIndex[i]] != kParityCheckValue[i])
                Raise(ERR_ALG_STATE, LINE_DBBT_ECC, m_file, "DBBT->ECC Generation error!");
        if (!m_once) {
            LogF("DBBT Page:%d Added CRC: %2X %2X %2X %2X,  ECC: %2X%2X%2X%2X  %2X%2X%2X%2X  %2X%2X%2X%2X %2X ", 0,
                 p0[10], p0[11], p0[12], p0[13], last[0], last[1], last[2], last[3], last[4], last[5], last[6],
                 last[7], last[8], last[9], last[10], last[11], last[12]);
            m_once = true;
        }
        if (m_dev_word_size == 2) FlashBbtPage::SwapPairs(p0, m_page_sz_bytes);

        uchar* p4 = m_dbbt4_buf_p[s];
        std::memset(p4, 0, m_page_sz_bytes);
        std::memset(p4 + 1, 0xFF, META_BYTES - 1);
        codec::PutLe32(p4 + kDbbtListCount, k);
        for (u32 i = 0; i < k; ++i) codec::PutLe32(p4 + kDbbtList + 4 * i, m_bad_blk_list_p[s][i].block);
        p4[m_mainarea_sz_bytes] = 0xFF;
        PageParity(p4, m_page_sz_bytes);
        if (m_dev_word_size == 2) FlashBbtPage::SwapPairs(p4, m_page_sz_bytes);
    }
    dbgprintf("BBMgr_GMPF_NFC_IMX28_BBT::CreateDBBTPage() took %04d ms\n", int(LM_Phapi::ClockMS() - t0));
}

bool BBMgr_GMPF_NFC_IMX28_BBT::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool refused = false;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!m_readback_foreign[s]) continue;
        char msg[96];
        std::snprintf(msg, sizeof msg, "DBBT read back from DUT%u lists block %u beyond the device",
                      SocketNumChange(s + 1), m_readback_foreign[s]);
        if (!SocketFail(s, msg)) refused = true;
    }
    if (refused) return true;
    MapBlocks();
    CreateDBBTPage();
    const u16 active = ActiveDUTMaskGet();
    for (int s = int(BB_NUM_DUTS) - 1; s >= 0; --s) {
        if (!(active & (1u << s))) continue;
        for (u32 n = 0; n < m_max_partitions; ++n) PrintPartitionTable(u32(s), n);
    }
    for (int s = int(BB_NUM_DUTS) - 1; s >= 0; --s) PrintMappedBlocks(u32(s), m_debug >= 2, true);
    return false;
}

// ---------------------------------------------------------------------------
// Page data

void BBMgr_GMPF_NFC_IMX28_BBT::FcbCheck(const uchar* image, u32 block, u32 page) {
    const u32 sum = Checksum(image + kFcbChecksum + 4, kFcbBytes - 4);
    if (sum != codec::GetLe32(image + kFcbChecksum)) return;
    m_programming = true;
    LogF("FCB  Blk:%d P:%d S:%x ChkSum32: %X%X%X%X recalculated & matched image.", int(block), int(page), 0u,
         image[15], image[14], image[13], image[12]);
    for (u32 i = 0; i < kFcbBytes; ++i) {
        const uchar parity = FcbParity(image[kFcbChecksum + i]);
        if (parity == image[kFcbParity + i]) continue;
        LogF("FCB  Blk:%d P:%d S:%x ECC: %X <-> %X does not match image!", int(block), int(page), i, parity,
             image[kFcbParity + i]);
        Raise(ERR_ALG_STATE, LINE_FCB_ECC, m_file, "FCB ECC error in Image!");
    }
    LogF("FCB  Blk:%d P:%d S:%x ECC-SED: recalculated & Verified with image.", int(block), int(page), 0u);
}

void BBMgr_GMPF_NFC_IMX28_BBT::ChipIdPageBuild(u32 s, const uchar* image, u32 block, u32 page, bool active) {
    uchar* buf = m_chipid_buf_p[s];
    std::memcpy(buf, image, m_page_sz_bytes);
    if (active) {
        if (m_signature[0] != 0xFF || m_signature[1] != 0xFF) std::memcpy(buf, m_signature, SIGNATURE_BYTES);
        bool erased = true;
        for (u32 k = 0; k < SIGNATURE_BYTES; ++k) erased = erased && buf[k] == 0xFF;
        if (!erased) {
            LogF("CHIP-ID - Blk:%d P:%d - Relocated to offset %d  %2X %2X %2X %2X", int(block), int(page),
                 int(META_BYTES), buf[0], buf[1], buf[2], buf[3]);
            std::memmove(buf + META_BYTES, buf, SIGNATURE_BYTES);
            std::memset(buf, 0xFF, META_BYTES);
            PageParity(buf, m_page_sz_bytes);
            const uchar* d = buf + META_BYTES;
            const uchar* c = LastParity(buf, m_page_sz_bytes);
            LogF("CID B:%d P:%d d: %2X%2X%2X%2X %2X%2X%2X%2X  %2X%2X%2X%2X  crc: %2X%2X%2X%2X %2X%2X%2X%2X  "
                 "%2X%2X%2X%2X %2X ",
                 int(block), int(page), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11], c[0],
                 c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12]);
        }
    }
    if (m_dev_word_size == 2) FlashBbtPage::SwapPairs(buf, m_page_sz_bytes);
}

void BBMgr_GMPF_NFC_IMX28_BBT::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SAME;
    uchar* const image = data[0];
    if (block < m_fw_start) {
        if (block < m_fcb_copies) {
            if (block == 0 && page == 0) FcbCheck(image, block, page);
        } else if (m_dbbt_create && (page == 0 || page == 4)) {
            mode = DATA_MODE_PER_DUT;
            for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = page == 0 ? m_dbbt0_buf_p[s] : m_dbbt4_buf_p[s];
        }
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            if (!Listed(s, block)) continue;
            mode = DATA_MODE_PER_DUT;
            data[s] = nullptr;
            if (m_debug && page == 0)
                LogF("PageDataGet-Device bad block igored DUT %x block: %x", 4 - s, block);
        }
    } else if (block == m_chipid_block && page == 0 && m_programming && m_chipid_programming) {
        LogF("CHIP-ID - blk: %d %d %x %x %x", int(block), int(m_chipid_programming), m_signature[0], m_signature[1],
             m_signature[2]);
        mode = DATA_MODE_PER_DUT;
        const u16 active = ActiveDUTMaskGet();
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            ChipIdPageBuild(s, image, block, page, (active >> s) & 1);
            data[s] = m_chipid_buf_p[s];
        }
    }
    DropUnwritableSockets(block, mode, data);
}

// ---------------------------------------------------------------------------
// Read-back of a DBBT already in the devices

int BBMgr_GMPF_NFC_IMX28_BBT::BBMDisturbBlankCheck() { return 1; }

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableGetNumPages() { return TABLE_PAGES; }

int BBMgr_GMPF_NFC_IMX28_BBT::BB_InitialHandleBBMark() {
    m_tables_found = -1;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_readback_count[s] = m_readback_listed[s] = m_readback_foreign[s] = 0;
    if (m_dev_bad_p) std::memset(m_dev_bad_p, 0, m_dev_blocks);
    return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableQueryPage(int i, int& block, int& page) {
    if (i < 0 || i >= TABLE_PAGES) return 0;
    const int b = 4 + i / 4;
    const int p = i % 5;
    if (u32(b) >= m_dev_blocks || u32(p) >= m_pages_per_block) return 0;
    block = b;
    page = p;
    if (m_debug > 2) LogF("TableQuery  pI, bchkI, pchkI  %d %d %d", i, b, p);
    return 1;
}

int BBMgr_GMPF_NFC_IMX28_BBT::BB_TableAnalyzeResult(int i, u16** data) {
    if (i < 0 || i >= TABLE_PAGES || !data) return 0;
    if (m_debug && i == 0) LogF("Searching DBBT pageindex:#%d MaxBlk#:%d Psize:%X", i, TABLE_PAGES, m_page_size);
    if (m_debug > 2 && i < 10) LogF("Searching DBBT pageindex:#%d MaxBlk#:%x Psize:%X", i, TABLE_PAGES, m_page_size);
    const u16 active = ActiveDUTMaskGet();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!(active & (1u << s)) || !data[s] || !m_chipid_buf_p[s] || !m_dev_bad_p) continue;
        uchar* buf = m_chipid_buf_p[s];
        Flexmemcpy(buf, data[s], m_page_size + m_spare_size, 0);
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        if (m_debug > 1)
            LogF("Dut:%d Indx:%d, p_size:%x Active_dut:%x dut:%x, Adr:%x data: %x %x %x %x", int(s), i, m_page_size,
                 active, 1u << s, 0u, buf[14], buf[15], buf[16], buf[17]);
        if (m_readback_count[s] == 0 && std::memcmp(buf + kDbbtSignature, kDbbt, 4) == 0) {
            m_readback_count[s] = buf[18];
            ++m_tables_found;
            if (m_debug && i < 5)
                LogF("DBBT-Signature found-      Dut:%d  indx:%d  Adr: %x BB Countt: %x", int(s), i, 0u,
                     m_readback_count[s]);
        }
        const u32 count = m_readback_count[s];
        if (count == 0) continue;
        if (m_debug > 1)
            LogF("Searching DBBT table-      Dut %d  indx: %d  count: %x adr:0x0 BB Count: %x %x %x %x ", int(s), i, count,
                 buf[4], buf[5], buf[6], buf[7]);
        if (buf[4] != count) continue;
        m_readback_listed[s] = count;
        if (m_debug || m_tables_found != -1)
            LogF("DBBT-Table found in Dut: %d  indx: %d  BB Count: %x", int(s), i, count);
        for (u32 k = 0; k < count; ++k) {
            const u32 b = buf[8 + 4 * k] + 256u * buf[9 + 4 * k];
            if (b >= m_dev_blocks) {
                if (!m_readback_foreign[s]) m_readback_foreign[s] = b;
                continue;
            }
            m_dev_bad_p[b] = uchar(m_dev_bad_p[b] | (1u << s));
            if (m_debug > 1)
                LogF("  Tables here: DUT:  %x %x BB-cnt %d   BB-Blk#: %d %d", s, 1u << s, int(count), int(k), int(b));
        }
    }
    return 1;
}

// A socket whose signature page gave a count but no list page followed it
// has no readable table, the same as one without a signature page; a
// socket whose list names a block past the device has another device's
// table: none of it is taken and BadBlocksReadNotify fails the socket.
// Neither counts as a table read back.
int BBMgr_GMPF_NFC_IMX28_BBT::BB_GetBadBlockInfo(uchar* perBlockInfo) {
    if (!perBlockInfo || !m_dev_bad_p) return 0;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        const bool unlisted = m_readback_count[s] != 0 && m_readback_listed[s] == 0;
        if (!unlisted && !m_readback_foreign[s]) continue;
        if (unlisted)
            LogF("DBBT read back from DUT%u gives %u bad blocks but no list page follows", SocketNumChange(s + 1),
                 m_readback_count[s]);
        for (u32 b = 0; b < m_dev_blocks; ++b) m_dev_bad_p[b] = uchar(m_dev_bad_p[b] & ~(1u << s));
        if (m_readback_count[s] != 0 && m_tables_found >= 0) --m_tables_found;
        m_readback_count[s] = m_readback_listed[s] = 0;
    }
    if (m_tables_found == -1) return 0;
    const u16 active = ActiveDUTMaskGet();
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!(active & (1u << s)) || m_readback_count[s] != 0 || m_readback_foreign[s]) continue;
        LogF("Fresh and Reprogram devices are mixed  skt:%x badDUT:%x %x", 4 - s, 1u << s, unsigned(m_tables_found));
        m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << s), 0x4242, 1);
    }
    std::memcpy(perBlockInfo, m_dev_bad_p, m_dev_blocks);
    return 1;
}
