// Scheme "Skip with mixed ECC" (unique id 259): the clone family with a mark
// array of one entry per spare byte, whose devices run with their on-die ECC
// engine off below partition 2 and on from partition 2's Start up: the boot
// area before it is read by a boot ROM that brings its own ECC, the rest by
// software that relies on the device's.

#include "schemes/partition/MPFCloneFamily.h"

#include "dbg.h"

namespace {

constexpr MPFCloneStyle kStyle{
    .file = "..\\BBMgr_Skip_MixedECC.cpp",
    .prefix = "QMP Partition",
    .shortfall_on_dut = false,
    .line_feature = {284, 285, 286},
    .line_end_past_device = 291,
    .line_width = 417,
    .line_assert_end = 614,
    .line_assert_start = 615,
    .gaps = MPFCloneStyle::GAPS_STANDARD,
    .marks = MPFCloneStyle::MARKS_SPARE_BYTES,
};

// On-die ECC states: one bit per socket.
constexpr int kEccAllOff = 0;
constexpr int kEccAllOn = 0x0F;

class BBMgr_Skip_MixedECC : public BBMgr_MPFClone {
public:
    explicit BBMgr_Skip_MixedECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPFClone(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MixedECC>(params); }
    ~BBMgr_Skip_MixedECC() override { dbgprintf("BBMgr_Skip_MixedECC: dtor\n"); }

    // Off below partition 2's Start, on from there up, blocks outside every
    // partition included; with partition 2 not in use, off everywhere.
    int QueryExpOnChipECCState(int block) override {
        return u32(block) < m_part_start[1] ? kEccAllOff : kEccAllOn;
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip with mixed ECC", kStyle.file, 259, BBMgr_Skip_MixedECC::Construct);
