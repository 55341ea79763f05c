// Scheme "M9VV UBIFS Style" (unique id 260): the UBI image partition scheme
// whose erase-counter pages come ready-made from the image: the page of UBI
// partition i is the raw page at image byte 2112 x (i + 1), a page of image
// block 0.

#include "schemes/partition/BBMgr_TREVANOUBI.h"

#include "dbg.h"

namespace {

const BBMgr_UbiPartitionSet::Style kStyle260{"BBMgr_M9VV_UBIFS",
                                             BBMgr_UbiPartitionSet::Style::EC_IMAGE_FIXED_STRIDE,
                                             true,
                                             false,
                                             true,
                                             true,
                                             "IsUBIFS = ",
                                             "0x%X ",
                                             "UBI Loading complite\n"};

}  // namespace

class BBMgr_M9VV_UBIFS : public BBMgr_UbiPartitionSet {
public:
    explicit BBMgr_M9VV_UBIFS(BB_SCHEME_CTOR_PARAMS) : BBMgr_UbiPartitionSet(kStyle260, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_M9VV_UBIFS>(params); }
    ~BBMgr_M9VV_UBIFS() override { dbgprintf("BBMgr_M9VV_UBIFS: dtor\n"); }
};

BB_SCHEME_REGISTRATION("M9VV UBIFS Style", "BBMgr_M9VV_UBIFS", 260, BBMgr_M9VV_UBIFS::Construct);
