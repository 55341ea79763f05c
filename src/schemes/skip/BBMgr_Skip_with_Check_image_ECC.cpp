// Scheme "Skip with Check image ECC" (unique id 254): skip bad blocks with
// logical block 0 fixed on physical block 0, also when block 0 is bad (the
// target's boot ROM reads it there whatever its mark says), and erased block
// by block through the scheme. It writes and checks no ECC of its own.

#include "schemes/skip/BBMgr_SkipBlock0Fixed.h"

#include "dbg.h"

namespace {
const BBMgr_SkipBlock0Fixed::Layout kLayout{"BBMgr_Skip_with_Check_image_ECC", false};
}  // namespace

class BBMgr_Skip_with_Check_image_ECC : public BBMgr_SkipBlock0Fixed {
public:
    explicit BBMgr_Skip_with_Check_image_ECC(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipBlock0Fixed(kLayout, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Skip_with_Check_image_ECC>(params);
    }
    int NeedBBMStyleErase() override { return 1; }
    ~BBMgr_Skip_with_Check_image_ECC() override { dbgprintf("BBMgr_Skip_with_Check_image_ECC: dtor\n"); }
};

BB_SCHEME_REGISTRATION("Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC", 254,
                       BBMgr_Skip_with_Check_image_ECC::Construct);
