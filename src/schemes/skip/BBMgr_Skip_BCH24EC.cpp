// Scheme "Skip BCH24-EC" (unique id 251): the plain skip scheme; the image
// carries the controller's 24-bit BCH code in its spare area already.

#include "schemes/base/BBMgr_Skip.h"

#include "dbg.h"

namespace {

class BBMgr_Skip_BCH24EC : public BBMgr_Skip {
public:
    explicit BBMgr_Skip_BCH24EC(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_BCH24EC>(params); }
    ~BBMgr_Skip_BCH24EC() override { dbgprintf("BBMgr_Skip_BCH24EC: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip BCH24-EC", "BBMgr_Skip_BCH24EC", 251, BBMgr_Skip_BCH24EC::Construct);
