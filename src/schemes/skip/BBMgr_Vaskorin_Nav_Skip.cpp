// Scheme "Vaskorin Navigation large blocks" (unique id 150): the plain skip
// layout, with a special bad-block mark array that tells the mark scan that
// the factory mark of these large-block parts is spare byte 5 alone (the
// byte must read 0xFF). The navigation units use 8-bit parts only, so a
// wider bus is refused.
//
// The array is built by the first Initialize and kept for the scheme's life.

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_Vaskorin_Nav_Skip";
enum : u16 { LINE_MARK_ARRAY = 56, LINE_WIDTH = 62 };
// One code per spare byte of a 64-byte spare area, the last the end code.
constexpr u32 kMarkEntries = 64;
constexpr u32 kMarkPosition = 5;

class BBMgr_Vaskorin_Nav_Skip : public BBMgr_SkipOwn {
public:
    explicit BBMgr_Vaskorin_Nav_Skip(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipOwn(kFile, BB_SCHEME_CTOR_ARGS), m_special_bbmark_p(nullptr) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Vaskorin_Nav_Skip>(params);
    }
    ~BBMgr_Vaskorin_Nav_Skip() override {
        dbgprintf("BBMgr_Vaskorin_Nav_Skip: dtor\n");
        if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
        m_special_bbmark_p = nullptr;
    }

    void Initialize() override {
        if (!m_special_bbmark_p) {
            // Checked before the array is taken, so a refusal leaves nothing behind.
            if (m_dev_word_size != 1)
                Raise(ERR_ALG_SETUP, LINE_WIDTH, kFile, "device data width specified niether 16 nor 8!?");
            u16* codes = SpecialBBMarkAlloc(kMarkEntries, LINE_MARK_ARRAY, kFile);
            codes[kMarkPosition] = BBMARK_CODE_LOW_AND;
            m_special_bbmark_p = codes;
        }
        BadBlockMgr::Initialize();
    }

    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_special_bbmark_p; }

private:
    u16* m_special_bbmark_p;  // kMarkEntries codes in host memory
};

}  // namespace

BB_SCHEME_REGISTRATION("Vaskorin Navigation large blocks", kFile, 150, BBMgr_Vaskorin_Nav_Skip::Construct);
