// Scheme "Skip_QZJ_BBT_MPF" (unique id 244): the QZJ bad block table family with
// 16 QMP partitions, the program selection limited to each partition's data,
// the software table code unless "Hardware ECC" is set.

#include "schemes/table/QzjBbtFamily.h"

namespace {
const char* const kFile = "BBMgr_Skip_QZJ_BBT_MPF";
}  // namespace

class BBMgr_QZJ_BBT_MPF : public QzjBbtFamily {
public:
    explicit BBMgr_QZJ_BBT_MPF(BB_SCHEME_CTOR_PARAMS) : QzjBbtFamily(QZJ_MPF, kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_QZJ_BBT_MPF>(params); }
};

BB_SCHEME_REGISTRATION("Skip_QZJ_BBT_MPF", kFile, 244, BBMgr_QZJ_BBT_MPF::Construct);
