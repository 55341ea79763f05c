// Scheme "Brenvik Navigation Skip" (unique id 23): the plain skip layout the
// navigation units expect. Each socket's bad blocks are skipped, so logical
// block k lands on the (k + 1)-th good block of that socket; every page is
// the image's page and no mark array replaces the algorithm's own marks.

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_Brenvik_Nav_Skip";

class BBMgr_Brenvik_Nav_Skip : public BBMgr_SkipOwn {
public:
    explicit BBMgr_Brenvik_Nav_Skip(BB_SCHEME_CTOR_PARAMS) : BBMgr_SkipOwn(kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Brenvik_Nav_Skip>(params);
    }
    ~BBMgr_Brenvik_Nav_Skip() override { dbgprintf("BBMgr_Brenvik_Nav_Skip: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("Brenvik Navigation Skip", kFile, 23, BBMgr_Brenvik_Nav_Skip::Construct);
