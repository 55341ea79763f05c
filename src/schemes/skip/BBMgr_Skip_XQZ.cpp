// Scheme "Skip XQZ" (unique id 269): skip bad blocks, and in up to eight
// update areas ("XQZ Partition n Start" / "... Size", n = 1 to 8, in main-area
// words of the image) every page that is not blank gets its spare areas
// recomputed, so the target can correct the data it rewrites there.
//
// Page layout: sectors of 1056 bytes from the page start, 1024 data bytes
// then 32 spare bytes. In a recomputed sector, spare bytes 0-8 and 30-31 are
// 0xFF and bytes 9-29 hold the 21-byte BCH code of the 1024 data bytes and
// spare bytes 0-8: GF(2^14) with x^14 + x^10 + x^6 + x + 1, t = 12, every
// byte taken from bit 0 up, the remainder highest degree first packed from
// bit 0 of each byte up, no inversion.
//
// An area covers the pages from (StartBlock, StartPage) to (EndBlock,
// EndPage) inclusive, EndPage being StartPage plus the whole pages of Size;
// an area of more than one page of words is off.

#include "schemes/base/BBMgr_Skip.h"

#include "codec/bch.h"
#include "dbg.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_Skip_XQZ";

enum : u16 {
    LINE_PAGE_SIZE = 190,
    LINE_START = 203,
    LINE_SIZE = 204,
    LINE_ALLOC = 230,
};

constexpr u32 kAreas = 8;
constexpr u32 kAreaOff = 0xFFFFFFFFu;
constexpr u32 kSectorData = 1024;
constexpr u32 kSectorSpare = 32;
constexpr u32 kSector = kSectorData + kSectorSpare;
constexpr u32 kCodedSpare = 9;  // spare bytes the code covers
constexpr u32 kCodeOffset = 9;  // first spare byte of the code
constexpr u32 kCodeBytes = 21;

const codec::BchFormat kCodeFormat{.message = {.order = codec::BitOrder::LsbFirst},
                                   .parity = {.order = codec::BitOrder::LsbFirst}};

const codec::BchCode& XqzCode() {
    static const codec::BchCode code = *codec::BchCode::NarrowSense(0x4443, 12);
    return code;
}

}  // namespace

class BBMgr_Skip_XQZ : public BBMgr_Skip {
public:
    struct SnUpdateInfo {
        u32 StartBlock, EndBlock, StartPage, EndPage;
    };

    explicit BBMgr_Skip_XQZ(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_work_page_p(nullptr), m_blank_page_p(nullptr), m_area_start{},
          m_area_size{} {
        for (SnUpdateInfo& a : m_area) a = SnUpdateInfo{kAreaOff, kAreaOff, kAreaOff, kAreaOff};
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_XQZ>(params); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        // Whole sectors must fit the page.
        if (u64(Sectors()) * kSector > m_raw_page_bytes)
            Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "Page Size is not supported");
        const u32 W = m_page_size;
        const u32 P = m_pages_per_block;
        const u32 WP = W * P;
        for (u32 i = 0; i < kAreas; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "XQZ Partition %u Start", i + 1);
            SFValueGetPrivate(name, &m_area_start[i], LINE_START, kFile);
            std::snprintf(name, sizeof name, "XQZ Partition %u Size", i + 1);
            SFValueGetPrivate(name, &m_area_size[i], LINE_SIZE, kFile);
            SnUpdateInfo& a = m_area[i];
            const u32 start = m_area_start[i];
            const u32 size = m_area_size[i];
            if (start == kAreaOff || size > W) {
                a = SnUpdateInfo{kAreaOff, kAreaOff, kAreaOff, kAreaOff};
                continue;
            }
            a.StartBlock = start / WP;
            a.StartPage = (start - a.StartBlock * WP) / W;
            a.EndBlock = a.StartBlock + size / WP;
            a.EndPage = a.StartPage + (size % WP) / W;
            while (a.EndPage >= P) {
                a.EndPage -= P;
                ++a.EndBlock;
            }
        }
        for (u32 i = 0; i < kAreas; ++i) {
            dbgprintf("SnUpdateinfo[%u].StartBlock = %X\n", i, m_area[i].StartBlock);
            dbgprintf("SnUpdateinfo[%u].EndBlock = %X\n", i, m_area[i].EndBlock);
            dbgprintf("SnUpdateinfo[%u].StartPage = %X\n", i, m_area[i].StartPage);
            dbgprintf("SnUpdateinfo[%u].EndPage = %X\n", i, m_area[i].EndPage);
        }
        for (const SnUpdateInfo& a : m_area)
            if (a.StartBlock != kAreaOff)
                for (u32 b = a.StartBlock; b <= a.EndBlock; ++b) dbgprintf("PROGRAM_SECTOR_OP = %x\n", b);
        m_flashapi_p->BlockEnableCommit();
        if (!HostMemTake(m_work_page_p, m_raw_page_bytes, 0xFF) ||
            !HostMemTake(m_blank_page_p, m_raw_page_bytes, 0xFF))
            Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for page buffers");
    }

    // The image page; inside an update area a page that is not blank is
    // handed out from the work page with its spare areas recomputed.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        mode = DATA_MODE_SAME;
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (!m_work_page_p || !m_blank_page_p) return;
        const u64 at = u64(block) * m_pages_per_block + page;
        for (const SnUpdateInfo& a : m_area) {
            if (a.StartBlock == kAreaOff) continue;
            const u64 from = u64(a.StartBlock) * m_pages_per_block + a.StartPage;
            const u64 to = u64(a.EndBlock) * m_pages_per_block + a.EndPage;
            if (at < from || at > to) continue;
            if (std::memcmp(data[0], m_blank_page_p, m_raw_page_bytes) == 0) {
                if (a.StartBlock == a.EndBlock) dbgprintf("SN Data is blank : block = %u, page = %u\n", block, page);
                return;
            }
            dbgprintf("update ECC : block = %u, page = %u\n", block, page);
            std::memcpy(m_work_page_p, data[0], m_raw_page_bytes);
            SetSpareAreaValues(m_work_page_p);
            for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = m_work_page_p;
            return;
        }
    }

    ~BBMgr_Skip_XQZ() override {
        dbgprintf("BBMgr_Skip: dtor\n");
        HostMemRelease(m_work_page_p);
        HostMemRelease(m_blank_page_p);
    }

    // Every sector of the page: spare area 0xFF, then the code.
    void SetSpareAreaValues(uchar* page) {
        for (u32 s = 0; s < Sectors(); ++s) {
            uchar* sector = page + kSector * s;
            std::memset(sector + kSectorData, 0xFF, kSectorSpare);
            iGenBch(sector, sector + kSectorData);
        }
    }

    // The code of the 1024 data bytes and spare bytes 0-8 into spare bytes 9-29.
    static void iGenBch(const uchar* data, uchar* spare) {
        codec::BchEncoder encoder(XqzCode(), kCodeFormat);
        encoder.Update({data, kSectorData});
        encoder.Update({spare, kCodedSpare});
        encoder.Finish({spare + kCodeOffset, kCodeBytes});
    }

private:
    // Sectors of a page: the main area in 1024-byte sectors, rounded up.
    u32 Sectors() const { return (m_page_size * m_dev_word_size + kSectorData - 1) / kSectorData; }

    uchar* m_work_page_p;
    uchar* m_blank_page_p;
    u32 m_area_start[kAreas];
    u32 m_area_size[kAreas];
    SnUpdateInfo m_area[kAreas];
};

BB_SCHEME_REGISTRATION("Skip XQZ", kFile, 269, BBMgr_Skip_XQZ::Construct);
