// Scheme "MTK NAND FDM 4.5" (unique id 157): the MTK partitioned layout with
// fixed partition extents ("Max blocks"), "ENFB" and "RESB" markers, the spare
// layout chosen by "Version", and with "Feature set" bit 0 clear the FOTA
// control pages in place of the partition table.

#include "schemes/mtk/MtkFileTrans.h"

namespace {

const char* const kFile = "BBMgr_MTK_FDM45";

class BBMgr_MTK_FDM45 : public MtkFileTransScheme {
public:
    explicit BBMgr_MTK_FDM45(BB_SCHEME_CTOR_PARAMS) : MtkFileTransScheme(BB_SCHEME_CTOR_ARGS, kFile, true) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_FDM45>(params); }
};

}  // namespace

BB_SCHEME_REGISTRATION("MTK NAND FDM 4.5", kFile, 157, BBMgr_MTK_FDM45::Construct);
