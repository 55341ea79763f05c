// Scheme "Skip MTK8636" (unique id 290): the plain skip, with the factory
// bad-block marks read by the scheme itself (page-check style): pages 0 and 1
// of every block are read, and a block is bad on a socket when the byte at
// main-area bus word M or M + 1 (M = main bytes / 2, the middle of the page)
// of either page reads 0x00. The usual spare-area mark is not looked at.
// 8-bit devices of 2048 + 64 bytes per page only.
//
// Invariants: m_bb_info_p holds one byte per device block (bit i: bad on DUT
// i) from the first Initialize to the destructor; the scan clears it first.

#include "schemes/base/BBMgr_Skip.h"

#include "LM_Phapi.h"
#include "dbg.h"

#include <cstring>
#include <new>

namespace {

const char* const kFile = "BBMgr_Skip_MTK8636";

enum : u16 {
    LINE_ALLOC = 66,
    LINE_BUS_WIDTH = 72,
    LINE_PAGE_GEOMETRY = 74,
    LINE_MARK_BLOCK = 117,
};

class BBMgr_Skip_MTK8636 : public BBMgr_Skip {
public:
    explicit BBMgr_Skip_MTK8636(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_bb_info_p(nullptr) {
        dbgprintf("BBMgr_Skip_MTK8636: Ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MTK8636>(params); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (!m_bb_info_p) {
            m_bb_info_p = new (std::nothrow) uchar[m_dev_blocks ? m_dev_blocks : 1];
            if (!m_bb_info_p) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "Not Enough Available Memory.");
            std::memset(m_bb_info_p, 0, m_dev_blocks);
        }
        dbgprintf("BBMARKPOS1 = 0x%d\n", int(MarkWord()));
        dbgprintf("BBMARKPOS2 = 0x%d\n", int(MarkWord() + 1));
        if (m_dev_word_size != 1) Raise(ERR_ALG_SETUP, LINE_BUS_WIDTH, kFile, "Current only support 8 bit device.");
        if (m_page_size != 2048 || m_spare_size != 64)
            Raise(ERR_ALG_SETUP, LINE_PAGE_GEOMETRY, kFile, "Current only support 2048+64 8bit.");
    }

    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }

    int BB_InitialHandleBBMark() override {
        if (m_bb_info_p) std::memset(m_bb_info_p, 0, m_dev_blocks);
        return 1;
    }

    // Page i of the block; the low bytes of bus words M and M + 1 compared
    // against 0x00, every other bit ignored.
    int BB_MarkQueryPage(int i, int, int& page, u16* data, u16* mask) override {
        page = i;
        const u32 m = MarkWord();
        for (u32 w = 0; w < m_page_words; ++w) mask[w] = 0xFFFF;
        data[m] = 0;
        data[m + 1] = 0;
        mask[m] = 0xFF00;
        mask[m + 1] = 0xFF00;
        return 1;
    }

    // result[w]: the DUTs whose word w differs from the compare data, so an
    // active DUT without its bit there read 0x00.
    int BB_MarkAnalyzePageResult(int, int block, u16* result) override {
        if (!m_bb_info_p || block < 0 || u32(block) >= m_dev_blocks) Raise(ERR_RANGE, LINE_MARK_BLOCK, kFile, nullptr);
        const u32 m = MarkWord();
        const u32 active = ActiveDUTMaskGet() & 0xFF;
        const u32 bad = (active & ~u32(result[m])) | (active & ~u32(result[m + 1]));
        if (bad) m_bb_info_p[block] |= uchar(bad);
        return 0;
    }

    int BB_MarkGetNumPages(int) override { return 2; }

    // Without the array (no Initialize yet) the algorithm's own scan runs.
    int BB_GetBadBlockInfo(uchar* info) override {
        if (!m_bb_info_p || !info) return 0;
        std::memcpy(info, m_bb_info_p, m_dev_blocks);
        return 1;
    }

    ~BBMgr_Skip_MTK8636() override {
        dbgprintf("BBMgr_Skip_MTK8636: dtor\n");
        delete[] m_bb_info_p;
        m_bb_info_p = nullptr;
    }

private:
    // Bus word of the first mark byte: the middle of the main area.
    u32 MarkWord() const { return m_mainarea_sz_bytes / 2; }

    uchar* m_bb_info_p;
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip MTK8636", kFile, 290, BBMgr_Skip_MTK8636::Construct);
