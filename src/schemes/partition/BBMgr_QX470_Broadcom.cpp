// Scheme "BroadCom XOR Remapping" (unique id 86): the clone family in the
// target's exclusive-or window. The target addresses its flash at device
// byte address d ^ 0x1FC00000, less a start offset that places the device at
// the window's top (0x18000000 up to 128 MiB, 0x10000000 up to 256 MiB), so
// partitions and image blocks are window block numbers: on this device
// window block w is device block w ^ 0x7E0 (the 64 groups of 32 blocks in
// reverse order). No special mark array.

#include "schemes/partition/MPFCloneFamily.h"

#include "dbg.h"

namespace {

constexpr MPFCloneStyle kStyle{
    .file = "..\\BBMgr_QX470_Broadcom.cpp",
    .prefix = "QMP Partition",
    .shortfall_on_dut = true,
    .line_feature = {227, 228, 229},
    .line_end_past_device = 234,
    .line_assert_end = 492,
    .line_assert_start = 493,
    .gaps = MPFCloneStyle::GAPS_STANDARD,
    .marks = MPFCloneStyle::MARKS_NONE,
    .numbering = MPFCloneStyle::NUMBER_XOR_WINDOW,
};

class BBMgr_QX470_Broadcom : public BBMgr_MPFClone {
public:
    explicit BBMgr_QX470_Broadcom(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPFClone(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_QX470_Broadcom>(params); }
    ~BBMgr_QX470_Broadcom() override { dbgprintf("BBMgr_QX470_Broadcom: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("BroadCom XOR Remapping", kStyle.file, 86, BBMgr_QX470_Broadcom::Construct);
