// Scheme "Skip with KVW" (unique id 84).

#include "schemes/skip/BBMgr_Skip_KVW.h"

#include "codec/bytes.h"
#include "schemes/shared/SkipBootBlocks.h"

#include "codec/hamming.h"
#include "dbg.h"

#include <array>
#include <cstring>
#include <span>

namespace {

const char* const kFile = "BBMgr_Skip_KVW";
enum : u16 { LINE_WIDTH = 173, LINE_PAGE_SIZE = 178, LINE_ALLOC = 184, LINE_RANGE = 297 };

constexpr u32 kMainBytes = 2048;
constexpr u32 kSpareBytes = 64;
constexpr u32 kSections = 4;
constexpr u32 kSection = 528;
constexpr u32 kSectionData = 512;
constexpr u32 kSectionEcc = 518;                 // spare bytes 6-8 of the section
constexpr skipboot::BootTableLayout kTable{16};  // the 16 spare bytes of a section
constexpr u32 kEntryRunMax = 14;                 // entries that may form the leading run
constexpr u32 kLastEntry = 15;
constexpr u32 kMarkEntries = 56;
constexpr u32 kMarkEnd = 54;

// Bits 0-15: the word-index pairs (address bits 4-11); bits 16-23: the
// bit-index pairs (address bits 0-3).
constexpr std::array<codec::ParityBit, 24> kEcc256WordLayout = [] {
    std::array<codec::ParityBit, 24> layout{};
    for (int k = 0; k < 8; ++k) {
        layout[std::size_t(2 * k)] = codec::AddrClear(k + 4);
        layout[std::size_t(2 * k + 1)] = codec::AddrSet(k + 4);
    }
    for (int k = 0; k < 4; ++k) {
        layout[std::size_t(16 + 2 * k)] = codec::AddrClear(k);
        layout[std::size_t(17 + 2 * k)] = codec::AddrSet(k);
    }
    return layout;
}();

}  // namespace

BB_SCHEME_REGISTRATION("Skip with KVW", kFile, 84, BBMgr_Skip_KVW::Construct);

BBMgr_Skip_KVW::BBMgr_Skip_KVW(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipOwn(kFile, BB_SCHEME_CTOR_ARGS), m_page_buf_p{}, m_special_bbmark_p(nullptr) {}

BadBlockMgr* BBMgr_Skip_KVW::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_KVW>(params); }

BBMgr_Skip_KVW::~BBMgr_Skip_KVW() {
    dbgprintf("BBMgr_Skip_KVW: dtor\n");
    for (uchar*& buf : m_page_buf_p) {
        if (buf) m_flashapi_p->MemFree(buf);
        buf = nullptr;
    }
    if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
    m_special_bbmark_p = nullptr;
}

u32 BBMgr_Skip_KVW::make_ecc_256word(const uchar* data) {
    const codec::LineColumnParity p =
        codec::LineColumnParityOf(std::span<const uchar>(data, kSectionData), codec::HammingUnit::Word16);
    return ~codec::PackParity(p, kEcc256WordLayout) & 0xFFFFFF;
}

void BBMgr_Skip_KVW::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_special_bbmark_p) {
        // The factory marks of these parts: spare bytes 0 and 53.
        if (m_dev_word_size != 1)
            Raise(ERR_ALG_SETUP, LINE_WIDTH, kFile, "device data width specified niether 16 nor 8!?");
        u16* codes = SpecialBBMarkAlloc(kMarkEntries, LINE_WIDTH, kFile);
        codes[0] = BBMARK_CODE_LOW_AND;
        codes[53] = BBMARK_CODE_LOW_AND;
        codes[kMarkEnd] = BBMARK_CODE_END;
        codes[kMarkEntries - 1] = BBMARK_CODE_NONE;
        m_special_bbmark_p = codes;
    }
    // The table offsets and the four sections are those of this page size.
    if (m_page_size != kMainBytes || m_spare_size != kSpareBytes)
        Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "KVW supports pages of 2048 + 64 bytes only");
    for (uchar*& buf : m_page_buf_p) {
        if (!buf) buf = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
        if (!buf) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "Allocation of KVW Failed.");
    }
}

u32 BBMgr_Skip_KVW::TableBlockStart() {
    const u32 n = NumBlocksProgGet();
    return n > TABLE_BLOCKS ? n - TABLE_BLOCKS : 0;
}

u32 BBMgr_Skip_KVW::NumBlocksReadGet() { return TableBlockStart(); }

void BBMgr_Skip_KVW::BlockNumTranslate(u32 logical, u32* phys, u32 start) {
    const u32 n = NumBlocksProgGet();
    if (logical < TableBlockStart()) {
        SkipWalk(logical, phys, start);
    } else {
        if (logical >= n) Raise(ERR_RANGE, LINE_RANGE, kFile, nullptr);
        for (u32 s = 0; s < BB_NUM_DUTS; ++s)
            phys[s] = skipboot::GoodBlockFromEnd(m_bad_blk_list_p[s], m_bad_blk_listed[s], m_dev_blocks, n - logical);
    }
    for (u32 s = 0; s < BB_NUM_DUTS; ++s)
        if (phys[s] >= m_dev_blocks) Raise(ERR_RANGE, LINE_RANGE, kFile, nullptr);
}

void BBMgr_Skip_KVW::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SAME;
    if (block < TableBlockStart() || block >= NumBlocksProgGet() || page != 0) return;
    const uchar* image = data[0];
    mode = DATA_MODE_PER_DUT;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        std::memcpy(m_page_buf_p[s], image, m_page_sz_bytes);
        TablePatch(s, m_page_buf_p[s]);
        data[s] = m_page_buf_p[s];
    }
}

void BBMgr_Skip_KVW::TablePatch(u32 s, uchar* page) {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const u32 listed = m_bad_blk_listed[s];

    // A logical block, moved past the bad blocks it passes (the list is in
    // ascending order).
    u32 e = codec::GetLe32(page + skipboot::BOOT_TABLE_FIRST_FREE);
    for (u32 j = 0; j < listed && list[j].block <= e; ++j) ++e;
    codec::PutLe32(page + skipboot::BOOT_TABLE_FIRST_FREE, e);
    codec::PutLe32(page + skipboot::BOOT_TABLE_BAD_COUNT, listed);

    u32 entry[skipboot::BOOT_TABLE_ENTRY_COUNT];
    auto at = [&](u32 i) { return page + kTable.Raw(skipboot::BootEntryWord(i, skipboot::BOOT_ENTRY_BLOCK)); };
    for (u32 i = 0; i < skipboot::BOOT_TABLE_ENTRY_COUNT; ++i) entry[i] = codec::GetLe32(at(i));
    // The leading increasing run holds logical blocks of the image.
    u32 run = 1;
    while (run < kEntryRunMax && entry[run] > entry[run - 1]) ++run;
    for (u32 j = 0; j < listed; ++j)
        for (u32 i = 0; i < run; ++i)
            if (list[j].block <= entry[i]) ++entry[i];
    // Entry 15 counts from the device end.
    for (u32 j = listed; j-- > 0;)
        if (list[j].block >= entry[kLastEntry]) --entry[kLastEntry];
    for (u32 i = 0; i < run; ++i) codec::PutLe32(at(i), entry[i]);
    codec::PutLe32(at(kLastEntry), entry[kLastEntry]);

    for (u32 n = 0; n < kSections; ++n) {
        uchar* section = page + kSection * n;
        const u32 ecc = make_ecc_256word(section);
        section[kSectionEcc] = uchar(ecc);
        section[kSectionEcc + 1] = uchar(ecc >> 8);
        section[kSectionEcc + 2] = uchar(ecc >> 16);
    }
}
