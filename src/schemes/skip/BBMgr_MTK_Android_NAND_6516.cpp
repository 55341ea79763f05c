// Scheme "MTK Android Nand Writer 6516" (unique id 238): the skip rule, and
// one marker block on the device's last block that tells the platform's boot
// software to re-mark bad blocks. The marker is the last logical block; on a
// P-page block its pages read:
//
//   0, 1, P - 4, P - 2  0xFF, with the 41 bytes of MARK (text and its zero
//                       byte) from byte 0 and 0x00 at byte
//                       2 x (main bytes / 2 + mark position), in the spare
//                       area; on a 16-bit bus the first 42 bytes swapped in
//                       pairs
//   P - 1               per socket: its listed bad blocks from byte 0, as
//                       32-bit words most significant byte first, the rest
//                       of the page 0x00 (the image page until the first scan)
//   all others          0xFF
//
// Invariants: the marker always lands on device block m_dev_blocks - 1, and no
// data block lands there: a socket whose bad blocks push its last data block
// onto the marker's block is failed and gets no block for the data that do
// not fit;
// the host's image is never written: replaced pages come from the scheme's own
// buffers, taken at the first Initialize and kept for the scheme's life.

#include "schemes/base/BBMgr_Skip.h"

#include "dbg.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_MTK_Android_NAND_6516";
const char* const kMarkPosition = "BB: mark position";

enum : u16 {
    LINE_MARK_POSITION = 97,
    LINE_LIST_PAGE = 101,
    LINE_PAGE_ALLOC = 108,
    LINE_PAGE_RANGE = 146,
    LINE_TRANSLATE = 183,
};

// The mark position the platform uses, also stood for by 0x0FFFFFFF.
constexpr u32 kDefaultMarkPosition = 24;
constexpr u32 kMarkPositionDefaultCode = 0x0FFFFFFF;
// No logical block is the marker before the first Initialize.
constexpr u32 kNoMarker = 0xFFFFFFFF;
// A data block without a physical block on a socket.
constexpr u32 kNoBlock = 0xFFFFFFFF;

class BBMgr_MTK6516 : public BBMgr_Skip {
public:
    static constexpr char MARK[] = "RE-MARK BAD BLOCK MECHANISM IS ENABLED!!";
    static_assert(sizeof(MARK) == 41, "the marker text is 40 characters and its zero byte");

    explicit BBMgr_MTK6516(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS),
          m_marker_block(kNoMarker),
          m_bSetBBTable(0),
          m_mark_position(kDefaultMarkPosition),
          m_bb_list_page_p{},
          m_marker_page_p(nullptr),
          m_blank_page_p(nullptr) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK6516>(params); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        u32 pos = 0;
        if (m_flashapi_p->SFValueGet(kMarkPosition, &pos))
            m_mark_position = pos == kMarkPositionDefaultCode ? kDefaultMarkPosition : pos;
        if (MarkByte() >= m_page_sz_bytes)
            Raise(ERR_ALG_SETUP, LINE_MARK_POSITION, kFile, "Invalid setting for \"BB: mark position\"");
        if ((u64(m_blk_bad_max) + 1) * 4 > m_page_sz_bytes)
            Raise(ERR_ALG_SETUP, LINE_LIST_PAGE, kFile, "Bad block list does not fit the last marker page");

        for (uchar*& p : m_bb_list_page_p) p = PageTake(p, 0x00);
        m_blank_page_p = PageTake(m_blank_page_p, 0xFF);
        m_marker_page_p = PageTake(m_marker_page_p, 0xFF);
        std::memset(m_marker_page_p, 0xFF, m_page_sz_bytes);
        std::memcpy(m_marker_page_p, MARK, sizeof(MARK));
        m_marker_page_p[MarkByte()] = 0x00;
        if (m_dev_word_size == 2) SwapBuff(m_marker_page_p, sizeof(MARK));

        m_marker_block = NumBlocksProgGet() - 1;
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, NumBlocksProgGet() - 1, true);
        m_flashapi_p->BlockEnableCommit();
        dbgprintf("BBMgr_MTK6516::Initialize\n");
    }

    using BBMgr_Skip::BlockNumTranslate;

    // One block more than the plain skip: the marker.
    u32 NumBlocksProgGet() override { return BBMgr_Skip::NumBlocksProgGet() + 1; }

    void PageDataGet(u32 b, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        if (b != m_marker_block) {
            BadBlockMgr::PageDataGet(b, page, mode, data, info);
            mode = DATA_MODE_SAME;
            u32 phys[BB_NUM_DUTS];
            BlockNumTranslate(b, phys);
            DropUnplacedSockets(phys, mode, data);
            return;
        }
        const u32 pages = m_pages_per_block;
        if (page >= pages) Raise(ERR_RANGE, LINE_PAGE_RANGE, kFile, nullptr);
        mode = DATA_MODE_SAME;
        uchar* same = m_blank_page_p;
        if (page == 0 || page == 1 || page + 4 == pages || page + 2 == pages) {
            same = m_marker_page_p;
        } else if (page + 1 == pages) {
            if (!m_bSetBBTable) {
                BadBlockMgr::PageDataGet(b, page, mode, data, info);
                mode = DATA_MODE_SAME;
                return;
            }
            mode = DATA_MODE_PER_DUT;
            for (u32 d = 0; d < BB_NUM_DUTS; ++d) data[d] = ListPageFill(d);
            return;
        }
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) data[d] = same;
    }

    bool BadBlocksReadNotify() override {
        m_bSetBBTable = 0;
        bool result = BadBlockMgr::BadBlocksReadNotify();
        // The last data block of a socket must land below the marker's block.
        if (m_marker_block != kNoMarker && m_marker_block > 0) {
            for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
                if (SkipFrom(d, m_marker_block - 1, 0) < m_dev_blocks - 1) continue;
                char line[96];
                std::snprintf(line, sizeof line,
                              "Too many bad blocks on Skt%u: no block for the image below the marker block",
                              SocketNumChange(d + 1));
                if (!SocketFail(d, line)) result = true;
            }
        }
        dbgprintf("MARK = %s\n", MARK);
        m_bSetBBTable = 1;
        dbgprintf("m_bSetBBTable = %d\n", int(m_bSetBBTable));
        return result;
    }

    // Erasing goes block by block through the translation, so the marker
    // block is erased with the others.
    int NeedBBMStyleErase() override { return 1; }

    ~BBMgr_MTK6516() override {
        for (uchar*& p : m_bb_list_page_p) PageRelease(p);
        PageRelease(m_marker_page_p);
        PageRelease(m_blank_page_p);
        dbgprintf("BBMgr_MTK6516: dtor\n");
    }

    // The marker on the device's last block on every socket, whatever its
    // bad-block state; any other block by the skip rule from start, below the
    // marker's block. A data block the rule would put on the marker's block or
    // past it has no block on that socket (the scan failed the socket); one
    // past the device on every socket is out of range.
    void BlockNumTranslate(u32 a, u32* phys, u32 start) override {
        if (a == m_marker_block) {
            for (u32 d = 0; d < BB_NUM_DUTS; ++d) phys[d] = m_dev_blocks - 1;
            return;
        }
        if (a >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE, kFile, nullptr);
        SkipWalk(a, phys, start);
        for (u32 d = 0; d < BB_NUM_DUTS; ++d)
            if (phys[d] >= m_dev_blocks - 1) phys[d] = kNoBlock;
    }

    // Exchanges the two bytes of each 16-bit word while the byte index is
    // below count (an odd count takes in one more byte).
    /* 44 */ virtual void SwapBuff(uchar* buf, u32 count) {
        for (u32 k = 0; k < count; k += 2) {
            const uchar a = buf[k];
            buf[k] = buf[k + 1];
            buf[k + 1] = a;
        }
    }

private:
    // Byte of the marker pages that holds 0x00.
    u64 MarkByte() const { return 2 * (u64(m_mainarea_sz_bytes / 2) + m_mark_position); }

    // A page buffer from host memory, filled with fill when taken now.
    uchar* PageTake(uchar* p, uchar fill) {
        if (p) return p;
        p = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_page_sz_bytes));
        if (!p) Raise(ERR_ALG_SETUP, LINE_PAGE_ALLOC, kFile, "No enough memory for marker block pages");
        std::memset(p, fill, m_page_sz_bytes);
        return p;
    }

    void PageRelease(uchar*& p) {
        if (p) m_flashapi_p->MemFree(p);
        p = nullptr;
    }

    // The DUT's list page: its listed blocks as big-endian words, then zeros.
    uchar* ListPageFill(u32 d) {
        uchar* p = m_bb_list_page_p[d];
        std::memset(p, 0, m_page_sz_bytes);
        for (u32 k = 0; k < m_bad_blk_listed[d] && (u64(k) + 1) * 4 <= m_page_sz_bytes; ++k) {
            const u32 b = m_bad_blk_list_p[d][k].block;
            p[4 * k] = uchar(b >> 24);
            p[4 * k + 1] = uchar(b >> 16);
            p[4 * k + 2] = uchar(b >> 8);
            p[4 * k + 3] = uchar(b);
        }
        return p;
    }

    u32 m_marker_block;   // logical block of the marker: NumBlocksProgGet() - 1
    uchar m_bSetBBTable;  // the last marker page carries the lists of the latest scan
    u32 m_mark_position;
    uchar* m_bb_list_page_p[BB_NUM_DUTS];
    uchar* m_marker_page_p;  // pages 0, 1, P - 4 and P - 2
    uchar* m_blank_page_p;   // the other pages
};

}  // namespace

BB_SCHEME_REGISTRATION("MTK Android Nand Writer 6516", kFile, 238, BBMgr_MTK6516::Construct);
