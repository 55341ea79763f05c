// Scheme "Skip with Specail Bad Block Mark" (unique id 60): the skip
// translation, with a special bad-block mark array of 32 codes that tells the
// mark scan which spare positions carry a factory mark: positions 0 and 5 and
// the one of "Bad Block Marker Offset". On an 8-bit bus each is a byte that
// must read 0xFF; on a 16-bit bus "Bad Block Mark Masks" picks the part of the
// word compared (0: the whole word, 1: bits 0-7, 2: bits 8-15), and positions
// 1 to 4 never carry a mark.
//
// The array is built by the first Initialize and kept for the scheme's life,
// so a changed setting takes effect with a new scheme object.

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

#include <iterator>

namespace {

const char* const kFile = "BBMgr_Skip_BBMark";
const char* const kMarkerOffset = "Bad Block Marker Offset";
const char* const kMarkMasks = "Bad Block Mark Masks";
enum : u16 { LINE_MARKER_OFFSET = 73, LINE_MARK_ARRAY = 75 };
constexpr u32 kMarkEntries = 32;

class BBMgr_Skip_BBMark : public BBMgr_SkipOwn {
public:
    explicit BBMgr_Skip_BBMark(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipOwn(kFile, BB_SCHEME_CTOR_ARGS), m_special_bbmark_p(nullptr) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_BBMark>(params); }
    ~BBMgr_Skip_BBMark() override {
        dbgprintf("BBMgr_Skip_BBMark: dtor\n");
        if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
        m_special_bbmark_p = nullptr;
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_special_bbmark_p) return;
        u32 offset = 0;
        SFValueGetPrivate(kMarkerOffset, &offset, LINE_MARKER_OFFSET, kFile);
        const u32 masks = SFValueGetOr(kMarkMasks, 0);
        BusWidthCheck();
        // The last entry is the end code: an offset there or beyond has no
        // entry of its own.
        SpecialBBMarkCheck(kMarkEntries, offset, BBMARK_CODE_NONE, kMarkerOffset, LINE_MARK_ARRAY, kFile);

        u16* codes = SpecialBBMarkAlloc(kMarkEntries, LINE_MARK_ARRAY, kFile);
        if (m_dev_word_size == 1) {
            codes[0] = BBMARK_CODE_LOW_AND;
            codes[5] = BBMARK_CODE_LOW_AND;
            codes[offset] = BBMARK_CODE_LOW_AND;
        } else {
            static const u16 kWordCodes[] = {BBMARK_CODE_WORD_AND, BBMARK_CODE_LOW_AND, BBMARK_CODE_HIGH_AND};
            if (masks < std::size(kWordCodes)) {
                codes[0] = kWordCodes[masks];
                codes[5] = kWordCodes[masks];
                codes[offset] = kWordCodes[masks];
            }
            for (u32 k = 1; k <= 4; ++k) codes[k] = BBMARK_CODE_NONE;
        }
        codes[kMarkEntries - 1] = BBMARK_CODE_END;
        m_special_bbmark_p = codes;
    }

    int HasSpecialBBmark() override { return m_special_bbmark_p ? 1 : 0; }
    u16* GetSpecialBBmark() override { return m_special_bbmark_p; }

private:
    u16* m_special_bbmark_p;  // kMarkEntries codes in host memory
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip with Specail Bad Block Mark", kFile, 60, BBMgr_Skip_BBMark::Construct);
