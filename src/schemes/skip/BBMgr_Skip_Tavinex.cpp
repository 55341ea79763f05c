// Scheme "Skip Tavinex" (unique id 39): the plain skip layout, and a page that
// tells the target which blocks are bad. Page 15 of logical block 0 is not the
// image's page: each socket gets a list of its own bad blocks there.
//
// Bad block list page (8-bit bus; fields little-endian):
//   bytes 0-3          head marker CE FA AD BA (0xBAADFACE)
//   bytes 4-7          N, the number of entries
//   bytes 8 ..         N entries of 4 bytes: the low 16 bits of a bad block
//                      number (upper 16 bits 0), in ascending block order
//   next 4 bytes       tail marker AF DE FE CA (0xCAFEDEAF)
//   rest               0xFF
// The 32-bit CRC of the main area (least significant byte first) sits in
// spare bytes 1-4 of 2048-byte pages, where the factory mark (spare byte 0)
// stays 0xFF; on other pages the mark is spare byte 5 and the CRC goes into
// the four bytes from the largest multiple of 4 not above the main size.
//
// The CRC is the target's table-driven loop without augmentation over
// polynomial 0x04C11DB7: it starts from the complement of the first four
// bytes and pulls each further byte in at the bottom of the register. That is
// the complement of (CRC-32/MPEG-2 of all but the last four bytes, XOR those
// four bytes read big-endian), which is how it is computed here.
//
// A socket with three or four bad blocks among blocks 0 to 3 is failed: the
// target needs two good blocks there.

#include "schemes/skip/BBMgr_SkipOwn.h"
#include "codec/bytes.h"
#include "schemes/shared/SkipBootBlocks.h"

#include "codec/crc.h"
#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>

namespace {

const char* const kFile = "BBMgr_Skip_Tavinex";
enum : u16 { LINE_LIST_ROOM = 84, LINE_CRC_ROOM = 86, LINE_ALLOC = 88 };

constexpr u32 kListBlock = 0;  // logical block of the list page
constexpr u32 kListPage = 15;
constexpr u32 kHeadMagic = 0xBAADFACE;
constexpr u32 kTailMagic = 0xCAFEDEAF;
constexpr u32 kEarlyBlocks = 4;  // blocks 0-3, of which at most two may be bad
constexpr u32 kEarlyBadAllowed = 2;

constexpr codec::Crc kCrcMpeg2(codec::crc::kCrc32Mpeg2);

class BBMgr_Skip_Tavinex : public BBMgr_SkipOwn {
public:
    explicit BBMgr_Skip_Tavinex(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipOwn(kFile, BB_SCHEME_CTOR_ARGS),
          m_bbt_hi_p{},
          m_bbt_lo_p{},
          m_bbt_entries_p{},
          m_bbt_head_magic(0),
          m_bbt_tail_magic(0),
          m_bbt_page_p{},
          m_bbt_count{} {
        // Answered before the first Initialize, so the algorithm uses it from
        // the first job on.
        m_bb_mark_offset = MarkOffset();
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_Tavinex>(params); }
    ~BBMgr_Skip_Tavinex() override {
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            Release(m_bbt_page_p[i]);
            Release(m_bbt_entries_p[i]);
            Release(m_bbt_hi_p[i]);
            Release(m_bbt_lo_p[i]);
            m_bbt_count[i] = 0;
        }
        dbgprintf("BBMgr_Skip_Tavinex: dtor\n");
    }

    void Initialize() override {
        m_bbt_head_magic = kHeadMagic;
        m_bbt_tail_magic = kTailMagic;
        m_bb_mark_offset = MarkOffset();
        // The whole list must fit the main area beside the three words, and
        // the CRC the page buffer.
        if (u64(m_blk_bad_max) * 4 + 12 > m_page_size || m_blk_bad_max > m_dev_blocks / 2)
            Raise(ERR_ALG_SETUP, LINE_LIST_ROOM, kFile, "Bad block maximum exceeds the bad block list page");
        if (u64(CrcPosition()) + 4 > m_page_sz_bytes)
            Raise(ERR_ALG_SETUP, LINE_CRC_ROOM, kFile, "Spare area too small for the bad block list CRC");
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            m_bbt_count[i] = 0;
            Take(m_bbt_page_p[i], m_page_sz_bytes);
            Take(m_bbt_entries_p[i], 2 * m_dev_blocks);
            Take(m_bbt_hi_p[i], m_dev_blocks);
            Take(m_bbt_lo_p[i], m_dev_blocks);
            std::memset(m_bbt_page_p[i], 0xFF, m_page_sz_bytes);
            std::memset(m_bbt_entries_p[i], 0xFF, 2 * std::size_t(m_dev_blocks));
        }
        BadBlockMgr::Initialize();
    }

    // The base checks, then the tables of the list pages; a socket the host
    // refuses to go on with after an early-bad-blocks failure stops the set-up.
    bool BadBlocksReadNotify() override {
        const bool base = BadBlockMgr::BadBlocksReadNotify();
        const bool refused = MapBlocks();
        return base || refused;
    }

    void PageDataGet(u32 blk, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        if (blk != kListBlock || page != kListPage) {
            BadBlockMgr::PageDataGet(blk, page, mode, data, info);
            return;
        }
        mode = DATA_MODE_PER_DUT;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            ListPageBuild(i);
            data[i] = m_bbt_page_p[i];
        }
    }

    // The CRC of buf[0 .. n - 1], n at least 4.
    static u32 calc_crc(const uchar* buf, int n) {
        const std::size_t len = std::size_t(n);
        const u32 tail = codec::GetBe32(buf + len - 4);
        return ~(kCrcMpeg2.Compute(std::span<const uchar>(buf, len - 4)) ^ tail);
    }

private:
    u32 MarkOffset() const { return m_page_size == 2048 ? 0 : 5; }
    u32 CrcPosition() const { return m_bb_mark_offset == 0 ? m_page_size + 1 : m_page_size & ~3u; }

    template <class T>
    void Take(T*& p, u32 bytes) {
        if (p) return;
        p = static_cast<T*>(m_flashapi_p->MemAlloc(bytes));
        if (!p) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for the bad block list page");
    }
    template <class T>
    void Release(T*& p) {
        if (p) m_flashapi_p->MemFree(p);
        p = nullptr;
    }

    // Refreshes each socket's entry table from its list and fails the sockets
    // with too many bad blocks among blocks 0-3. True when the host refused
    // to go on with such a socket.
    bool MapBlocks() {
        bool refused = false;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            const u32 n = std::min(m_bad_blk_listed[i], m_dev_blocks / 2);
            u32 early = 0;
            for (u32 j = 0; j < n; ++j) {
                const u32 b = m_bad_blk_list_p[i][j].block;
                if (b < kEarlyBlocks && ++early > kEarlyBadAllowed) {
                    char line[48];
                    std::snprintf(line, sizeof line, "Too many early bad blocks on Skt%u", SocketNumChange(i + 1));
                    if (!SocketFail(i, line)) refused = true;
                }
                m_bbt_hi_p[i][j] = uchar(b >> 8);
                m_bbt_lo_p[i][j] = uchar(b);
            }
            for (u32 j = 0; j < n; ++j) m_bbt_entries_p[i][j] = u32(m_bbt_hi_p[i][j]) << 8 | m_bbt_lo_p[i][j];
            m_bbt_count[i] = n;
        }
        return refused;
    }

    void ListPageBuild(u32 i) {
        uchar* p = m_bbt_page_p[i];
        const u32 n = m_bbt_count[i];
        std::memset(p, 0xFF, m_page_sz_bytes);
        codec::PutLe32(p, m_bbt_head_magic);
        codec::PutLe32(p + 4, n);
        for (u32 j = 0; j < n; ++j) codec::PutLe32(p + 8 + 4 * j, m_bbt_entries_p[i][j]);
        codec::PutLe32(p + 8 + 4 * n, m_bbt_tail_magic);
        codec::PutLe32(p + CrcPosition(), calc_crc(p, int(m_page_size)));
    }

    uchar* m_bbt_hi_p[BB_NUM_DUTS];      // bits 8-15 of each entry, m_dev_blocks bytes
    uchar* m_bbt_lo_p[BB_NUM_DUTS];      // bits 0-7 of each entry, m_dev_blocks bytes
    u32* m_bbt_entries_p[BB_NUM_DUTS];   // the entries, room for m_dev_blocks / 2
    u32 m_bbt_head_magic;
    u32 m_bbt_tail_magic;
    uchar* m_bbt_page_p[BB_NUM_DUTS];    // the list page of each DUT, m_page_sz_bytes
    u32 m_bbt_count[BB_NUM_DUTS];        // entries in each DUT's list page
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip Tavinex", kFile, 39, BBMgr_Skip_Tavinex::Construct);
