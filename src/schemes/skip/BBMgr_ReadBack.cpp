// Scheme "BBM_ReadBack" (unique id 140), for jobs that read a device into the
// image (master loading, read jobs). Image blocks map to device blocks one to
// one, or shifted so that the read window's first device block lands on image
// block 0; only a window of device blocks is read, and bad blocks are left out
// unless the user asks for them too. An optional special bad-block mark array
// declares where the device's marks are and how they read. No skipping, no
// bad-block checks after the scan.
//
// A page that is not to be read gets a null pointer, which the read path takes
// as an order not to store it; programming and verifying get the same
// pointers.
//
// Invariants after Initialize: m_read_from + m_read_total <= m_dev_blocks when
// moving, m_read_total <= m_img_blocks when moving; the mark array, once
// taken, is kept for the scheme's life and handed out only while a special
// mark style is set.

#include "BadBlockMgr.h"

#include "dbg.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const char* const kFile = "BBMgr_ReadBack";
const char* const kMarkStyle = "BBM RB: BB Mark Style";

enum : u16 {
    LINE_MARK_LOCATION_MISSING = 171,
    LINE_MARK_LOCATION_VALUE = 175,
    LINE_MARK_STYLE = 178,
    LINE_MARK_ARRAY = 181,
    LINE_PAGE_WINDOW = 262,
};

class BBMgr_ReadBack : public BadBlockMgr {
public:
    explicit BBMgr_ReadBack(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
          m_read_bad_blocks(0),
          m_move_read_blocks(0),
          m_read_from(0),
          m_read_total(0),
          m_std_bbmark(1),
          m_special_bbmark_p(nullptr) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ReadBack>(params); }
    ~BBMgr_ReadBack() override {
        dbgprintf("BBMgr_ReadBack: dtor\n");
        if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
        m_special_bbmark_p = nullptr;
    }

    void Initialize() override {
        Post("BBMgr_ReadBack::Initialize()\n");
        const std::string bang(58, '!');
        Post(("\n" + bang + "\n").c_str());
        Post("This BBM can only be used for 'Load Master' or 'Read Job'\n");
        Post("If you machine get dead while read or verify, Please ask Quorvant Algo Engineer\n");
        Post("wether the algo had handled the NULL return of data_p of PageDataGet() and PageDataGetRead() properly\n");
        Post("\nAnd, it's prefered to close the 'partial download' feature\n");
        Post((bang + "\n\n").c_str());

        BadBlockMgr::Initialize();

        m_read_bad_blocks = 0;
        m_move_read_blocks = 0;
        m_read_from = 0;
        m_read_total = std::min(m_dev_blocks, m_img_blocks);
        m_std_bbmark = 1;

        u32 v = 0;
        if (m_flashapi_p->SFValueGet("BBM RB: Read Bad Blocks", &v)) m_read_bad_blocks = v != 0;
        if (m_flashapi_p->SFValueGet("BBM RB: Move Read Blocks", &v)) m_move_read_blocks = v != 0;
        if (m_flashapi_p->SFValueGet("BBM RB: Read Chip Blocks From", &v))
            m_read_from = v < (m_move_read_blocks ? m_dev_blocks : m_read_total) ? v : 0;
        u32 t = 0;
        const bool totalGiven = m_flashapi_p->SFValueGet("BBM RB: Total Read Blocks", &t);
        if (m_move_read_blocks) {
            // The shifted window ends at the device end and fits the image.
            // Without "BBM RB: Total Read Blocks" the default total would be
            // kept as it is; it is bounded by the device end here too, since a
            // nonzero start would otherwise run the window past the last
            // device block (the translation has no range test).
            const u32 rest = m_dev_blocks - m_read_from;
            if (totalGiven)
                m_read_total = t != 0 && t <= m_img_blocks && u64(t) + m_read_from <= m_dev_blocks ? t : rest;
            m_read_total = std::min({m_read_total, rest, m_img_blocks});
        } else if (totalGiven) {
            m_read_total = t != 0 && u64(t) + m_read_from <= m_read_total ? t : m_read_total - m_read_from;
        }

        u32 style = 0;
        if (m_flashapi_p->SFValueGet(kMarkStyle, &style)) {
            m_std_bbmark = style == 0;
            if (style != 0) MarkArrayBuild(style);
        }

        Post("\nAccording the default settings and/or the special feature settings, \n");
        Post("This BBM will work as below information: \n");
        if (m_read_bad_blocks) {
            Post("As enabled to read the bad block, Please pay attention to the below settings:\n");
            Post("___1st, If it's a OneNand device, please disable the 'Spare Area' and 'Hardware ECC';\n");
            Post("___2nd, Verify may have errors because of the error-bits;\n\n");
        }
        const int first = int(m_read_from), last = int(m_read_from + m_read_total - 1);
        PostF(
            "Only blocks #%dth ~ #%dth of the chip will be read and other location of the image file is "
            "meaningless\n",
            first, last);
        if (m_move_read_blocks)
            PostF("#%dth ~ #%dth blocks of the chip will located from 0th ~ #%dth blocks of the image file.\n", first,
                  last, int(m_read_total - 1));
        else
            PostF("#%dth ~ #%dth blocks of the chip will located at the same location of the image file.\n", first,
                  last);
        Post(
            "\nPlease Note that this BBM may automatically adjust some parameters if you settings had been over "
            "range!\n");
    }

    void BlockNumTranslate(u32 b, u32* phys) override {
        const u32 device = DeviceBlock(b);
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            phys[d] = device;
            if (m_read_bad_blocks || !Listed(d, device)) continue;
            phys[d] = 0;
            dbgprintf("BlockNumTranslate Bad block at dut #%d, block #%d\n", int(d), int(b));
        }
    }

    u32 NumBlocksProgGet() override { return m_move_read_blocks ? m_read_total : std::min(m_img_blocks, m_dev_blocks); }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void PageDataGet(u32 b, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        mode = DATA_MODE_SAME;
        uchar* p = nullptr;
        PageDataGetRead(b, page, p, info);
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) data[d] = p;
    }

    void PageDataGetRead(u32 b, u32 page, uchar*& dst, ImagePageInfo& info) override {
        // The page must lie inside the host's window, from its first byte on.
        const u64 offset = (u64(b) * m_pages_per_block + page) * m_page_sz_bytes;
        const std::uintptr_t beg = reinterpret_cast<std::uintptr_t>(info.beg_data_p);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(info.end_data_p);
        if (!info.beg_data_p || end < beg || offset < info.beg_image_offset ||
            offset - info.beg_image_offset + m_page_sz_bytes > u64(end - beg) + 1)
            Raise(ERR_RANGE, LINE_PAGE_WINDOW, kFile, nullptr);
        dst = info.beg_data_p + (offset - info.beg_image_offset);

        if (!m_move_read_blocks && (b < m_read_from || u64(b) >= u64(m_read_from) + m_read_total)) {
            dst = nullptr;
            if (page == 0) dbgprintf("PageDataGetRead Block #%d over range A\n", int(b));
        } else if (m_move_read_blocks && b >= m_read_total) {
            dst = nullptr;
            if (page == 0) dbgprintf("PageDataGetRead Block #%d over range B\n", int(b));
        }
        if (m_read_bad_blocks) return;
        const u32 device = DeviceBlock(b);
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            if (!Listed(d, device)) continue;
            dst = nullptr;
            if (page == 0) dbgprintf("PageDataGetRead Bad block at dut #%d, block #%d\n", int(d), int(b));
            break;
        }
    }

    bool BadBlocksReadNotify() override { return false; }
    int HasSpecialBBmark() override { return m_std_bbmark ? 0 : 1; }
    u16* GetSpecialBBmark() override { return m_std_bbmark ? nullptr : m_special_bbmark_p; }

private:
    void Post(const char* line) { m_flashapi_p->EvtLogPost(line); }
    void PostF(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char line[200];
        va_list ap;
        va_start(ap, format);
        std::vsnprintf(line, sizeof line, format, ap);
        va_end(ap);
        Post(line);
    }

    // The device block read into image block b.
    u32 DeviceBlock(u32 b) const { return m_move_read_blocks ? b + m_read_from : b; }

    bool Listed(u32 dut, u32 block) const { return ListedInRange(dut, block, block) != 0; }

    // The mark of code style at spare position "BBM RB: BB Mark Location":
    // no mark before it, the end code after it.
    void MarkArrayBuild(u32 style) {
        u32 loc = 0;
        if (!m_flashapi_p->SFValueGet("BBM RB: BB Mark Location", &loc))
            Raise(ERR_ALG_SETUP, LINE_MARK_LOCATION_MISSING, kFile, "'BBM RB: BB Mark Location' missed");
        if (loc >= m_spare_size)
            Raise(ERR_ALG_SETUP, LINE_MARK_LOCATION_VALUE, kFile, "'BBM RB: BB Mark Location' has bad value");
        // One code per spare position and the end code, in a block of
        // 2 x m_spare_size + 20 bytes.
        const u32 entries = m_spare_size + 10;
        SpecialBBMarkCheck(entries, loc, style, kMarkStyle, LINE_MARK_STYLE, kFile);
        // Taken at the first run that needs it and reused by later runs.
        if (!m_special_bbmark_p) m_special_bbmark_p = SpecialBBMarkAlloc(entries, LINE_MARK_ARRAY, kFile);
        for (u32 k = 0; k < entries; ++k)
            m_special_bbmark_p[k] = k < loc ? u16(BBMARK_CODE_NONE) : k == loc ? u16(style) : u16(BBMARK_CODE_END);
        PostF("BB mark located at #%dth of spare area, style is 0x%X\n", int(loc), style);
    }

    uchar m_read_bad_blocks;
    uchar m_move_read_blocks;
    u32 m_read_from;
    u32 m_read_total;
    uchar m_std_bbmark;
    u16* m_special_bbmark_p;
};

}  // namespace

BB_SCHEME_REGISTRATION("BBM_ReadBack", kFile, 140, BBMgr_ReadBack::Construct);
