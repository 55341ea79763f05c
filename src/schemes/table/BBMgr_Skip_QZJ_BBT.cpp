// Scheme "Skip_QZJ_BBT" (unique id 227): the QZJ bad block table family with
// the whole device skipped from block 0, the software table code unless
// "Hardware ECC" is set.

#include "schemes/table/QzjBbtFamily.h"

namespace {
const char* const kFile = "BBMgr_Skip_QZJ_BBT";
}  // namespace

class BBMgr_QZJ_BBT : public QzjBbtFamily {
public:
    explicit BBMgr_QZJ_BBT(BB_SCHEME_CTOR_PARAMS) : QzjBbtFamily(QZJ_PLAIN, kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_QZJ_BBT>(params); }
};

BB_SCHEME_REGISTRATION("Skip_QZJ_BBT", kFile, 227, BBMgr_QZJ_BBT::Construct);
