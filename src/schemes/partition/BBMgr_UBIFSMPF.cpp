// Scheme "UBIFS Multiple Partition Style" (unique id 282): the UBI image
// partition scheme whose erase-counter pages come from the image (the raw
// page i + 1 of image block 0 for UBI partition i). Every block of a blank
// area gets the page in page 0, whatever the image holds there. A blank area
// that would reach past the image blocks is cut at their end; logical block
// 0 then goes to the device's last block and carries the erase-counter page
// of the area that was cut.

#include "schemes/partition/BBMgr_TREVANOUBI.h"

#include "dbg.h"

namespace {

const BBMgr_UbiPartitionSet::Style kStyle282{"BBMgr_UBIFSMPF",
                                             BBMgr_UbiPartitionSet::Style::EC_IMAGE_PAGE_STRIDE,
                                             false,
                                             true,
                                             false,
                                             false,
                                             nullptr,
                                             "Part[%d] : 0x%X ",
                                             "UBI Loading complete\n"};

}  // namespace

class BBMgr_UBIFSMPF : public BBMgr_UbiPartitionSet {
public:
    explicit BBMgr_UBIFSMPF(BB_SCHEME_CTOR_PARAMS) : BBMgr_UbiPartitionSet(kStyle282, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_UBIFSMPF>(params); }
    ~BBMgr_UBIFSMPF() override { dbgprintf("BBMgr_UBIFSMPF: dtor\n"); }
};

BB_SCHEME_REGISTRATION("UBIFS Multiple Partition Style", "BBMgr_UBIFSMPF", 282, BBMgr_UBIFSMPF::Construct);
