// Scheme "Skip HCC EFFS" (unique id 166): skip bad blocks, and the last page
// of logical block 0 is replaced, per socket, by the bad block page that the
// target's flash file system reads at start-up.
//
// Bad block page (2048 main bytes; multi-byte fields little-endian):
//   0-3        42 23 1A BB
//   4-7        check word over bytes 8-2047
//   8-9        number of listed bad blocks (u16)
//   10 + 2 i   listed bad block i (u16), in list order
//   ... 2047   0xFF
//   spare 0-3  0xFF
//   spare 4-7  ECC word over bytes 0-2047 (the check word included)
//   spare 8-11 53 74 98 78
//   rest       0xFF
// The check word is a reflected CRC with polynomial 0x84088000 (0x00011021
// in normal form) from a register of 1, without final inversion. The ECC
// word is, over the data as little-endian 32-bit words, the XOR over every
// set bit k of (k << 16) | (0xFFFF - k): the line parities of the bit
// address, set half in the upper half-word, clear half in the lower.

#include "schemes/base/BBMgr_Skip.h"
#include "codec/bytes.h"

#include "codec/crc.h"
#include "codec/hamming.h"
#include "dbg.h"

#include <algorithm>

namespace {

const char* const kFile = "BBMgr_Skip_HCC_EFFS";

enum : u16 {
    LINE_PAGE_SIZE = 90,
    LINE_ALLOC = 95,
};

constexpr u32 kMainBytes = 2048;
constexpr u32 kSpareBytes = 12;  // spare bytes the page uses
constexpr u32 kListOffset = 10;
// Entries that fit before the spare area.
constexpr u32 kMaxListed = (kMainBytes - kListOffset) / 2;
constexpr uchar kHeadMagic[4] = {0x42, 0x23, 0x1A, 0xBB};
constexpr uchar kSpareMagic[4] = {0x53, 0x74, 0x98, 0x78};

constexpr codec::Crc kCheckWord(codec::CrcParams{32, 0x00011021, 0x80000000, true, true, 0});
static_assert(kCheckWord.Begin() == 1, "the check word register starts at 1");

}  // namespace

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
public:
    explicit BBMgr_Skip_HCC_EFFS(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_page_raw_bytes(m_dev_word_size * (m_page_size + m_spare_size)),
          m_page_buf_p{} {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_HCC_EFFS>(params); }

    // The base Initialize; the page layout needs 2048 main bytes; the page
    // buffers are taken once.
    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes < kSpareBytes)
            Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "Page Size is not supported");
        for (uchar*& buf : m_page_buf_p)
            if (!HostMemTake(buf, m_page_raw_bytes, 0xFF))
                Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for bad block page");
    }

    // The last page of logical block 0 is each socket's bad block page.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        if (block == 0 && page + 1 == m_pages_per_block && m_page_buf_p[0]) {
            mode = DATA_MODE_PER_DUT;
            for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = m_page_buf_p[s];
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }

    // The base checks, then every socket's page from its list, also for a
    // socket the checks failed.
    bool BadBlocksReadNotify() override {
        const bool result = BadBlockMgr::BadBlocksReadNotify();
        for (u32 s = 0; s < BB_NUM_DUTS; ++s)
            if (m_page_buf_p[s]) BuildBadBlockPage(s, m_page_buf_p[s]);
        return result;
    }

    ~BBMgr_Skip_HCC_EFFS() override {
        dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n");
        for (uchar*& buf : m_page_buf_p) HostMemRelease(buf);
    }

    // The check word of len bytes (1 for no data), also stored at out.
    static u32 CalculateECC_Page63_CRC32(uchar* out, const uchar* data, u32 len) {
        const u32 crc = data ? kCheckWord.Compute(std::span<const uchar>(data, len)) : kCheckWord.Begin();
        if (out) codec::PutLe32(out, crc);
        return crc;
    }
    // The ECC word of len bytes (at most 8192, so that every bit address
    // fits a half-word), stored at out.
    static void CalculateECC_SpareArea(uchar* out, const uchar* data, u32 len) {
        const codec::LineColumnParity p = codec::LineColumnParityOf({data, len}, codec::HammingUnit::Word32);
        codec::PutLe32(out, (p.set & 0xFFFF) << 16 | (p.clear & 0xFFFF));
    }

private:
    void BuildBadBlockPage(u32 dut, uchar* page) {
        std::fill(page, page + m_page_raw_bytes, uchar(0xFF));
        std::copy(std::begin(kHeadMagic), std::end(kHeadMagic), page);
        // The count is the socket's listed count; the page holds the entries
        // that fit before byte 2048.
        codec::PutLe16(page + 8, m_bad_blk_listed[dut]);
        const u32 count = std::min(m_bad_blk_listed[dut], kMaxListed);
        for (u32 i = 0; i < count; ++i) codec::PutLe16(page + kListOffset + 2 * i, m_bad_blk_list_p[dut][i].block);
        CalculateECC_Page63_CRC32(page + 4, page + 8, kMainBytes - 8);
        uchar* spare = page + kMainBytes;
        CalculateECC_SpareArea(spare + 4, page, kMainBytes);
        std::copy(std::begin(kSpareMagic), std::end(kSpareMagic), spare + 8);
    }

    u32 m_page_raw_bytes;
    uchar* m_page_buf_p[BB_NUM_DUTS];
};

BB_SCHEME_REGISTRATION("Skip HCC EFFS", kFile, 166, BBMgr_Skip_HCC_EFFS::Construct);
