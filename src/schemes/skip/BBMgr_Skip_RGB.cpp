// Scheme "Skip with Required Good Blocks" (unique id 94): the skip
// translation, with a range of blocks that the user requires good ("Required
// good block area: Start block" and "...: Number of blocks", both required); a
// bad block there fails its socket. Large-page devices only.

#include "schemes/skip/BBMgr_SkipRequiredGood.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_Skip_RGB";
enum : u16 { LINE_MISSING_START = 68, LINE_MISSING_COUNT = 72 };

class BBMgr_Skip_RGB : public BBMgr_SkipRequiredGood {
public:
    explicit BBMgr_Skip_RGB(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipRequiredGood("BBMgr_Skip_RGB", kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_RGB>(params); }
    ~BBMgr_Skip_RGB() override { dbgprintf("BBMgr_Skip_RGB: dtor\n"); }

    // The base has already refused a range that ends beyond the device.
    void Initialize() override {
        BadBlockMgr::Initialize();
        LargePageCheck();
        u32 start = 0, count = 0;
        if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_start, &start))
            Raise(ERR_ALG_SETUP, LINE_MISSING_START, kFile,
                  "Missed Special Feature 'Required good block area: Start block'");
        if (!m_flashapi_p->SFValueGet(m_spec_func_needed_good_blk_size, &count))
            Raise(ERR_ALG_SETUP, LINE_MISSING_COUNT, kFile,
                  "Missed Special Feature 'Required good block area: Number of blocks'");
        m_required_good_start = start;
        m_required_good_count = count;
        dbgprintf("RequiredGood Block start=#%u, Number of Required good block=#%u\n", start, count);
        FirstRunChecks();
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip with Required Good Blocks", kFile, 94, BBMgr_Skip_RGB::Construct);
