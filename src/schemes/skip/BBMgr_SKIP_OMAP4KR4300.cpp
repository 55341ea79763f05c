// Scheme "SKIP OMAP4KR4300" (unique id 228): skip bad blocks with logical
// block 0 fixed on physical block 0, for a boot ROM that starts there; a
// socket with a bad block 0 is failed after the scan.

#include "schemes/skip/BBMgr_SkipBlock0Fixed.h"

#include "dbg.h"

namespace {
const BBMgr_SkipBlock0Fixed::Layout kLayout{"BBMgr_SKIP_OMAP4KR4300", true};
}  // namespace

class BBMgr_SKIP_OMAP4KR4300 : public BBMgr_SkipBlock0Fixed {
public:
    explicit BBMgr_SKIP_OMAP4KR4300(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipBlock0Fixed(kLayout, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_SKIP_OMAP4KR4300>(params); }
    ~BBMgr_SKIP_OMAP4KR4300() override { dbgprintf("BBMgr_SKIP_OMAP4KR4300: dtor\n"); }
};

BB_SCHEME_REGISTRATION("SKIP OMAP4KR4300", "BBMgr_SKIP_OMAP4KR4300", 228, BBMgr_SKIP_OMAP4KR4300::Construct);
