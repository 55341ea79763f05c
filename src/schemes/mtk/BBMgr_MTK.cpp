// Scheme "MTK File Trans format" (unique id 99): the MTK partitioned layout
// with block lists marked "ENFB" and version 1 spare areas.

#include "schemes/mtk/MtkFileTrans.h"

namespace {

const char* const kFile = "BBMgr_MTK";

class BBMgr_MTK : public MtkFileTransScheme {
public:
    explicit BBMgr_MTK(BB_SCHEME_CTOR_PARAMS) : MtkFileTransScheme(BB_SCHEME_CTOR_ARGS, kFile, false) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK>(params); }
};

}  // namespace

BB_SCHEME_REGISTRATION("MTK File Trans format", kFile, 99, BBMgr_MTK::Construct);
