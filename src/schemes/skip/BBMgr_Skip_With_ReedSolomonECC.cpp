// Scheme "Skip With ReedSolomonECC" (unique id 242): the block count of the
// MTK 6516 writer (one logical block more than the plain skip) without its
// marker block: every logical block, the last one included, is placed by the
// skip rule and carries the image's data. The scheme computes no code of its
// own: every page goes out as the image holds it, spare area included.

#include "schemes/base/BBMgr_Skip.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_Skip_With_ReedSolomonECC";
enum : u16 { LINE_TRANSLATE = 131 };

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_Skip {
public:
    explicit BBMgr_Skip_With_ReedSolomonECC(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_bSetBBTable(0) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_With_ReedSolomonECC>(params);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        dbgprintf("BBMgr_Skip_With_Hamming_ECC::Initialize\n");
    }

    using BBMgr_Skip::BlockNumTranslate;

    u32 NumBlocksProgGet() override { return BBMgr_Skip::NumBlocksProgGet() + 1; }

    void PageDataGet(u32 b, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(b, page, mode, data, info);
        mode = DATA_MODE_SAME;
    }

    bool BadBlocksReadNotify() override {
        m_bSetBBTable = 0;
        const bool result = BadBlockMgr::BadBlocksReadNotify();
        m_bSetBBTable = 1;
        dbgprintf("m_bSetBBTable = %d\n", int(m_bSetBBTable));
        return result;
    }

    ~BBMgr_Skip_With_ReedSolomonECC() override { dbgprintf("BBMgr_MTK6516: dtor\n"); }

    // The skip rule from start; a socket with m_blk_bad_max bad blocks before
    // the last logical block runs past the device.
    void BlockNumTranslate(u32 a, u32* phys, u32 start) override {
        SkipWalk(a, phys, start);
        for (u32 d = 0; d < BB_NUM_DUTS; ++d)
            if (phys[d] >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE, kFile, nullptr);
    }

private:
    uchar m_bSetBBTable;  // set by every scan; kept for the family's state
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip With ReedSolomonECC", kFile, 242, BBMgr_Skip_With_ReedSolomonECC::Construct);
