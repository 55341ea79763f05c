// Scheme "Skip_MX51" (unique id 177).
//
// Boot configuration table (page 0 of the boot pages; little-endian words at
// main-data offsets, raw offset = offset below 512, else offset + 26):
//   0        0x400DB1B1, required in the image
//   40       bytes 02 00 00 CB
//   52       physical block of logical block m_dev_blocks - m_blk_bad_max - 4,
//            the first block after the data area
//   56, 60   1
//   68       the socket's bad block count
//   96 + 48i entry i: tag at +4 (0xFF = no entry), logical block at +8, which
//            becomes its physical block on the socket
// BADT page (raw bytes): "BADT" (required in the image), the socket's bad
// block count, one word per bad block from byte 8 as far as byte 523, the
// parity of bytes 0-523 in bytes 524-537; all other bytes as in the image.

#include "schemes/skip/BBMgr_Skip_MX51.h"

#include "codec/bytes.h"
#include "schemes/shared/SkipBootBlocks.h"

#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

const char* const kFile = "BBMgr_Skip_MX51";
const char* const kMarkerOffset = "Bad Block Marker Offset";
const char* const kMarkValid = "Special BB Mark Valid";

enum : u16 {
    LINE_MARKER_OFFSET_0 = 224,
    LINE_MARKER_OFFSET_2 = 232,
    LINE_MARKER_OFFSET_3 = 239,
    LINE_SIGNATURE = 486,
    LINE_PAGE_SIZE = 511,
    LINE_TAIL_ROOM = 514,
    LINE_MAP_ALLOC = 517,
    LINE_WORK_SPACE = 522,
    LINE_IMAGE_SIZE = 527,
    LINE_ENTRY_BLOCK = 549,
    LINE_MARK_OFFSET = 660,
    LINE_BUS_WIDTH = 662,
    LINE_PAGE_BUF = 672,
    LINE_BADT_REFUSED = 1013,
};

constexpr u32 kMainBytes = 4096;
constexpr u32 kSpareBytes = 224;
constexpr skipboot::BootTableLayout kTable{26};  // 12 spare and 14 parity bytes per section
constexpr u32 kSection = 538;
constexpr u32 kSectionEcc = 524;  // bytes under ECC
constexpr u32 kBootTableSignature = 0x400DB1B1;
constexpr u32 kBootTableWord40 = 0xCB000002;  // bytes 02 00 00 CB
constexpr u32 kTailBlocks = 4;
constexpr u32 kNoEntryTag = 0xFF;
constexpr u32 kMarkEntries = 200;
constexpr uchar kBadtSignature[4] = {'B', 'A', 'D', 'T'};
constexpr u32 kBadtList = 8;  // the first word of the list
constexpr u32 kBadtEntryCount = (kSectionEcc - kBadtList) / 4;

const char* const kGeneratorT8 =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";

}  // namespace

BB_SCHEME_REGISTRATION("Skip_MX51", kFile, 177, BBMgr_Skip_MX51::Construct);

BBMgr_Skip_MX51::BBMgr_Skip_MX51(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip_iMX51Common(kFile, BB_SCHEME_CTOR_ARGS),
      m_special_bbmark_p(nullptr),
      m_boot_entry_tag{},
      m_boot_entry_block{},
      m_workspace_p(nullptr),
      m_bbt_block(NO_BLOCK),
      m_page_buf_p{} {
    dbgprintf("page pattern: %d + %d\n", int(m_page_main_bytes), int(m_page_spare_bytes));
    u32 value = 0;
    if (!m_flashapi_p->SFValueGet(kMarkerOffset, &value)) return;
    // The mark offsets of the three positions the controller's parts use.
    struct Choice {
        u32 value, offset;
        u16 line;
    };
    static const Choice kChoices[] = {
        {0, 0, LINE_MARKER_OFFSET_0}, {2, 96, LINE_MARKER_OFFSET_2}, {3, 183, LINE_MARKER_OFFSET_3}};
    for (const Choice& c : kChoices) {
        if (c.value != value) continue;
        if (m_page_size != kMainBytes)
            Raise(ERR_ALG_SETUP, c.line, kFile, "Invalid setting for \"BB Marker Offset\"");
        m_bb_mark_offset = c.offset;
    }
}

BadBlockMgr* BBMgr_Skip_MX51::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MX51>(params); }

BBMgr_Skip_MX51::~BBMgr_Skip_MX51() {
    dbgprintf("BBMgr_Skip_MX51: dtor\n");
    for (uchar*& buf : m_page_buf_p) {
        if (buf) m_flashapi_p->MemFree(buf);
        buf = nullptr;
    }
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

void BBMgr_Skip_MX51::ECC_Skip_MX51_14BYTE(const uchar* data, uchar* parity) {
    static const std::optional<codec::BchCode> code = codec::BchCode::FromGeneratorText(kGeneratorT8);
    SectionParity(*code, kSectionEcc, data, parity);
}

void BBMgr_Skip_MX51::Initialize() {
    BadBlockMgr::Initialize();
    if (m_page_main_bytes != kMainBytes || m_page_spare_bytes != kSpareBytes) {
        dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
        Raise(ERR_RANGE, LINE_PAGE_SIZE, kFile, nullptr);
    }
    TailRoomCheck(kTailBlocks, LINE_TAIL_ROOM);
    MapsTake(LINE_MAP_ALLOC);

    // The reserve between the data area and the boot blocks carries nothing;
    // its first block is where the boot table points past the data. The four
    // boot blocks are always programmed.
    const u32 reserveStart = m_dev_blocks - m_blk_bad_max - kTailBlocks;
    const u32 bootStart = m_dev_blocks - kTailBlocks;
    for (u32 b = reserveStart; b < m_dev_blocks; ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, b >= bootStart);
    m_flashapi_p->BlockEnableCommit();

    // The master copy of the boot pages, from image block m_dev_blocks - 4.
    void* ws = nullptr;
    const u32 wsBytes = m_flashapi_p->WorkSpaceGet(&ws);
    if (!ws || wsBytes < BootCopy(BB_NUM_DUTS))
        Raise(ERR_WORK_SPACE, LINE_WORK_SPACE, kFile, "Work space too small for the boot pages");
    m_workspace_p = static_cast<uchar*>(ws);
    const u64 from = u64(m_block_raw_bytes) * bootStart;
    ImagePageInfo dest{};
    dest.beg_data_p = m_workspace_p;
    dest.end_data_p = m_workspace_p + BOOT_COPY_BYTES - 1;
    if (from > 0xFFFFFFFFu || m_flashapi_p->ImageBufGet(u32(from), dest, BOOT_COPY_BYTES) != BOOT_COPY_BYTES)
        Raise(ERR_IMAGE_SIZE, LINE_IMAGE_SIZE, kFile, "Image does not hold the boot pages");

    CompareWordOutOfWorkspace(kBootTableSignature, kTable.Raw(skipboot::BOOT_TABLE_SIGNATURE));

    // The table's entries; the BADT block is the last used entry before an
    // entry whose block is 0.
    for (u32 i = 0; i < skipboot::BOOT_TABLE_ENTRY_COUNT; ++i) {
        m_boot_entry_tag[i] = GetWordOutOfWorkspace(kTable.Raw(skipboot::BootEntryWord(i, skipboot::BOOT_ENTRY_TAG)));
        m_boot_entry_block[i] =
            GetWordOutOfWorkspace(kTable.Raw(skipboot::BootEntryWord(i, skipboot::BOOT_ENTRY_BLOCK)));
        if (m_boot_entry_tag[i] != kNoEntryTag && m_boot_entry_block[i] >= m_dev_blocks) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "Boot configuration table entry %u names block %u beyond the device", i,
                          m_boot_entry_block[i]);
            Raise(ERR_ALG_SETUP, LINE_ENTRY_BLOCK, kFile, msg);
        }
    }
    m_bbt_block = NO_BLOCK;
    for (u32 i = 1; i < skipboot::BOOT_TABLE_ENTRY_COUNT; ++i)
        if (m_boot_entry_block[i] == 0 && m_boot_entry_block[i - 1] != 0) m_bbt_block = m_boot_entry_block[i - 1];
    if (m_bbt_block == NO_BLOCK) dbgprintf("BBMgr_Skip_MX51: the boot configuration table names no BADT block\n");

    if (!m_special_bbmark_p) SpecialBBMarkBuild();

    for (uchar*& buf : m_page_buf_p) {
        if (!buf) buf = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_page_raw_bytes));
        if (!buf) Raise(ERR_ALG_SETUP, LINE_PAGE_BUF, kFile, "No Enough memory allocated\n");
    }
}

void BBMgr_Skip_MX51::SpecialBBMarkBuild() {
    const u32 valid = SFValueGetOr(kMarkValid, 0);
    const u32 offset = SFValueGetOr(kMarkerOffset, 0);
    // The mark is the low byte on an 8-bit bus, the whole word on a 16-bit
    // one; small-page parts have a second mark at spare position 5.
    u16 code;
    u32 smallPage;
    if (m_dev_word_size == 1) {
        code = BBMARK_CODE_LOW_AND;
        smallPage = 512;
    } else if (m_dev_word_size == 2) {
        code = BBMARK_CODE_WORD_AND;
        smallPage = 256;
    } else {
        Raise(ERR_ALG_SETUP, LINE_BUS_WIDTH, kFile, "device data width specified neither 16 nor 8!?");
    }
    if (valid) SpecialBBMarkCheck(kMarkEntries, offset, code, kMarkerOffset, LINE_MARK_OFFSET, kFile);
    u16* codes = SpecialBBMarkAlloc(kMarkEntries, LINE_MARK_OFFSET, kFile);
    codes[0] = code;
    if (m_page_size == smallPage) codes[5] = code;
    if (valid) codes[offset] = code;
    m_special_bbmark_p = codes;
}

void BBMgr_Skip_MX51::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!m_workspace_p) return;
    for (int s = 0; s < int(BB_NUM_DUTS); ++s)
        std::memcpy(m_workspace_p + BootCopy(s), m_workspace_p + BootCopy(-1), BOOT_COPY_BYTES);
}

bool BBMgr_Skip_MX51::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (!m_workspace_p) return false;
    MapsBuild(kTailBlocks);
    const u32 firstFree = m_dev_blocks - m_blk_bad_max - kTailBlocks;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        const u32 copy = BootCopy(int(s));
        PutWordIntoWorkspace(kBootTableWord40, copy + kTable.Raw(40));
        PutWordIntoWorkspace(m_block_map_p[s][firstFree], copy + kTable.Raw(skipboot::BOOT_TABLE_FIRST_FREE));
        PutWordIntoWorkspace(1, copy + kTable.Raw(56));
        PutWordIntoWorkspace(1, copy + kTable.Raw(60));
        PutWordIntoWorkspace(m_bad_blk_listed[s], copy + kTable.Raw(skipboot::BOOT_TABLE_BAD_COUNT));
        for (u32 i = 0; i < skipboot::BOOT_TABLE_ENTRY_COUNT; ++i) {
            if (m_boot_entry_tag[i] == kNoEntryTag) continue;
            PutWordIntoWorkspace(m_block_map_p[s][m_boot_entry_block[i]],
                                 copy + kTable.Raw(skipboot::BootEntryWord(i, skipboot::BOOT_ENTRY_BLOCK)));
        }
        uchar* page0 = m_workspace_p + copy;
        for (u32 sec = 0; sec < 2; ++sec)
            ECC_Skip_MX51_14BYTE(page0 + kSection * sec, page0 + kSection * sec + kSectionEcc);
    }
    return false;
}

void BBMgr_Skip_MX51::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                  ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    uchar* const image = data[0];
    if (block >= m_dev_blocks - kTailBlocks && page < BOOT_PAGES && m_workspace_p) {
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = m_workspace_p + BootCopy(int(s)) + page * m_page_raw_bytes;
    }
    if (block == m_bbt_block && page == 0) {
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            BadtPageBuild(s, image);
            data[s] = m_page_buf_p[s];
        }
    }
}

void BBMgr_Skip_MX51::BadtPageBuild(u32 s, const uchar* image) {
    uchar* buf = m_page_buf_p[s];
    std::memcpy(buf, image, m_page_raw_bytes);
    const u32 listed = m_bad_blk_listed[s];
    if (listed == 0) return;
    for (u32 k = 0; k < 4; ++k) {
        if (buf[k] == kBadtSignature[k]) continue;
        char line[48];
        std::snprintf(line, sizeof line, "BBT Signature is not correct in SKT%u", SocketNumChange(s + 1));
        // The host's refusal ends the operation: the page must not be
        // programmed as if it were good.
        if (!SocketFail(s, line)) Raise(ERR_ALG_SETUP, LINE_BADT_REFUSED, kFile, line);
    }
    codec::PutLe32(buf + 4, listed);
    const u32 n = std::min(listed, kBadtEntryCount);
    for (u32 j = 0; j < n; ++j) codec::PutLe32(buf + kBadtList + 4 * j, m_bad_blk_list_p[s][j].block);
    ECC_Skip_MX51_14BYTE(buf, buf + kSectionEcc);
}

void BBMgr_Skip_MX51::CompareWordOutOfWorkspace(u32 value, u32 offset) {
    for (u32 k = 0; k < 4; ++k) {
        if (m_workspace_p[offset + k] == uchar(value >> (8 * k))) continue;
        m_flashapi_p->EvtLogPost("Wrong KVW Signature in data file");
        dbgprintf("Wrong KVW Signature.\n");
        Raise(ERR_RANGE, LINE_SIGNATURE, kFile, nullptr);
    }
}

u32 BBMgr_Skip_MX51::GetWordOutOfWorkspace(u32 offset) const { return codec::GetLe32(m_workspace_p + offset); }

void BBMgr_Skip_MX51::PutWordIntoWorkspace(u32 value, u32 offset) { codec::PutLe32(m_workspace_p + offset, value); }
