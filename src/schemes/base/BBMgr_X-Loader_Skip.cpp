// Scheme "X-Loader Skip" (unique id 114): the generic multiple-partition
// scheme under its own name and class; it adds nothing.

#include "schemes/base/BBMgr_GenericMPF.h"

namespace {

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
public:
    explicit BBMgr_XLoader_Skip(BB_SCHEME_CTOR_PARAMS) : BBMgr_GenericMPF(BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_XLoader_Skip>(params); }
    ~BBMgr_XLoader_Skip() override = default;
};

}  // namespace

BB_SCHEME_REGISTRATION("X-Loader Skip", "BBMgr_X-Loader_Skip", 114, BBMgr_XLoader_Skip::Construct);
