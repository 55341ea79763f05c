// Scheme "Skip QZJ BBT MPF V2" (unique id 272): the QZJ bad block table family with
// 16 QMP partitions with their gaps deselected, the BCH table code, and
// the read-back of tables already in the devices.

#include "schemes/table/QzjBbtFamily.h"

namespace {
const char* const kFile = "BBMgr_Skip_QZJ_BBT_MPF_V2";
}  // namespace

class BBMgr_Skip_QZJ_BBT_MPF_V2 : public QzjBbtFamily {
public:
    explicit BBMgr_Skip_QZJ_BBT_MPF_V2(BB_SCHEME_CTOR_PARAMS) : QzjBbtFamily(QZJ_MPF_V2, kFile, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_QZJ_BBT_MPF_V2>(params); }
};

BB_SCHEME_REGISTRATION("Skip QZJ BBT MPF V2", kFile, 272, BBMgr_Skip_QZJ_BBT_MPF_V2::Construct);
