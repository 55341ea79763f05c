// Scheme "QMP with Special BB Mark" (unique id 219): the multiple-partition
// base, for devices whose bad blocks are marked in the main area rather than
// in the spare area. The algorithm reads the chosen pages of every block and
// compares the chosen bytes of their main area with 0xFF; the scheme turns
// the mismatches into one byte per block (bit s: bad on socket s), which the
// algorithm takes in place of its own mark scan.
//
// The mark: "BBM location in Main Area" (first bus word, default 0), "BBM
// bytes in Main Area" (default one word), in pages "BBM location Page within
// Block" (default 0) to that plus "BBM location Pages" - 1 (default 2 pages).
// A setting that does not fit the page or the block is ignored.
//
// Invariants: the mark lies inside the main area and its pages inside the
// block; the per-block table lives on the heap from the first Initialize to
// the destructor.

#include "schemes/base/BBMgr_QualcommMPF.h"

#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const char* const kFile = "BBMgr_QMP_spBBM";

enum : u16 {
    LINE_TABLE_MEMORY = 126,
    LINE_QUERY_WIDTH = 205,
    LINE_ANALYZE_WIDTH = 236,
};

const char* const kFirstPage = "BBM location Page within Block";
const char* const kPages = "BBM location Pages";
const char* const kLocation = "BBM location in Main Area";
const char* const kBytes = "BBM bytes in Main Area";

constexpr u16 kCompareLowByte = 0xFF00;  // compare mask: bits 0-7 compared
constexpr u16 kCompareWord = 0x0000;     // compare mask: all 16 bits compared
constexpr u16 kDutBits = 0x0F;

class BBMgr_QMP_spBBM : public BBMgr_QualcommMPF {
public:
    explicit BBMgr_QMP_spBBM(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_QualcommMPF(BB_SCHEME_CTOR_ARGS),
          m_BBTable(nullptr),
          m_first_page(0),
          m_num_pages(2),
          m_location(0),
          m_bytes(m_dev_word_size) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_QMP_spBBM>(params); }
    ~BBMgr_QMP_spBBM() override {
        dbgprintf("BBMgr_QMP_spBBM: dtor\n");
        delete[] m_BBTable;
        m_BBTable = nullptr;
    }

    void Initialize() override;

    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override {
        if (m_BBTable) std::memset(m_BBTable, 0, m_dev_blocks);
        return 1;
    }
    int BB_MarkGetNumPages(int) override { return m_num_pages; }

    // Page i of the mark, with compare data 0xFF and a mask that compares the
    // mark bytes only.
    int BB_MarkQueryPage(int i, int block, int& page, u16* data, u16* mask) override {
        page = int(m_first_page) + i;
        if (!data || !mask) return 0;
        std::memset(data, 0xFF, std::size_t(m_page_size) * 2);
        std::memset(mask, 0xFF, std::size_t(m_page_size) * 2);
        ForEachMarkWord(LINE_QUERY_WIDTH, [&](u32 word, u16 compare) { mask[word] = compare; });
        return 1;
    }

    // The sockets that differ at a mark word; kept in the block's byte.
    int BB_MarkAnalyzePageResult(int i, int block, u16* result) override {
        u16 diff = 0;
        if (result) ForEachMarkWord(LINE_ANALYZE_WIDTH, [&](u32 word, u16) { diff |= result[word]; });
        const int duts = diff & kDutBits;
        if (m_BBTable && block >= 0 && u32(block) < m_dev_blocks) m_BBTable[block] |= uchar(duts);
        return duts;
    }

    int BB_GetBadBlockInfo(uchar* perBlockInfo) override {
        if (!perBlockInfo || !m_BBTable) return 0;
        std::memcpy(perBlockInfo, m_BBTable, m_dev_blocks);
        return 1;
    }

private:
    // The mark's bus words and how each is compared: on an 8-bit bus one
    // word per byte, its low byte; on a 16-bit bus one word per two bytes,
    // the last one's low byte alone for an odd byte count.
    template <class F>
    void ForEachMarkWord(u16 line, F f) {
        if (m_dev_word_size == 1) {
            for (u32 j = 0; j < m_bytes; ++j) f(m_location + j, kCompareLowByte);
        } else if (m_dev_word_size == 2) {
            for (u32 j = 0; j < m_bytes; j += 2)
                f(m_location + j / 2, j + 1 < m_bytes ? kCompareWord : kCompareLowByte);
        } else {
            Raise(ERR_ALG_SETUP, line, kFile, "DEVICE WIDTH not supported!\n");
        }
    }

    uchar* m_BBTable;  // one byte per device block, bit s = bad on socket s
    u16 m_first_page;
    u16 m_num_pages;
    u32 m_location;  // bus words from the start of the main area
    u32 m_bytes;
};

void BBMgr_QMP_spBBM::Initialize() {
    BBMgr_QualcommMPF::Initialize();
    if (!m_BBTable) {
        m_BBTable = new (std::nothrow) uchar[m_dev_blocks];
        if (!m_BBTable)
            Raise(ERR_ALG_SETUP, LINE_TABLE_MEMORY, kFile, "Not Enough Available Memory., NULL == m_BBTable\n");
        std::memset(m_BBTable, 0, m_dev_blocks);
    }

    m_first_page = 0;
    m_num_pages = 2;
    m_location = 0;
    m_bytes = m_dev_word_size;
    u32 v = 0;
    if (m_flashapi_p->SFValueGet(kFirstPage, &v) && v < m_pages_per_block) m_first_page = u16(v);
    // No page or no byte would find no bad block at all.
    if (m_flashapi_p->SFValueGet(kPages, &v) && v >= 1 && m_pages_per_block - m_first_page >= v) m_num_pages = u16(v);
    // The default two pages must also stay inside the block.
    m_num_pages = u16(std::min<u32>(m_num_pages, m_pages_per_block - m_first_page));
    if (m_flashapi_p->SFValueGet(kLocation, &v) && v < m_page_size) m_location = v;
    if (m_flashapi_p->SFValueGet(kBytes, &v) && v >= 1 && u64(m_dev_word_size) * (m_page_size - m_location) >= v)
        m_bytes = v;

    char line[128];
    m_flashapi_p->EvtLogPost("If use the BBM specified BBM detection, then:\n");
    std::snprintf(line, sizeof line,
                  "BB location in Main Area: #%d(byte or word, depends on device, 0 based), takes #%d bytes\n",
                  int(m_location), int(m_bytes));
    m_flashapi_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "In page #%d to #%d, (0 based) of each block\n", int(m_first_page),
                  int(m_first_page) + int(m_num_pages) - 1);
    m_flashapi_p->EvtLogPost(line);
    m_flashapi_p->EvtLogPost("----------------------------------------------\n");
}

}  // namespace

BB_SCHEME_REGISTRATION("QMP with Special BB Mark", kFile, 219, BBMgr_QMP_spBBM::Construct);
