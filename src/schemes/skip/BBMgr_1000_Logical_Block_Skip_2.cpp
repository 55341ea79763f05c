// Scheme "1000 Logical Block Skip 2.0" (unique id 54): zones of 1024 blocks
// with 1000 logical blocks each, zone z holding logical blocks 1000 z to
// 1000 z + 999. A zone with more bad blocks than its 24 spare blocks would
// push its last logical blocks onto blocks of the next zone, which other
// logical blocks use, so such a socket is failed after the scan.

#include "schemes/skip/BBMgr_ZoneSkip.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_1000_Logical_Block_Skip_2";

enum : u16 {
    LINE_ZONES = 70,
    LINE_RANGE = 115,
};

const BBMgr_ZoneSkip::Layout kLayout{kFile, 0, BBMgr_ZoneSkip::ZONE_SPARE_BLOCKS, LINE_ZONES, LINE_RANGE};

}  // namespace

class BBMgr_2_1000_LogBlock_Skip : public BBMgr_ZoneSkip {
public:
    explicit BBMgr_2_1000_LogBlock_Skip(BB_SCHEME_CTOR_PARAMS) : BBMgr_ZoneSkip(kLayout, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_2_1000_LogBlock_Skip>(params); }
    void Initialize() override {
        m_num_zones = u16(m_dev_blocks >> 10);
        BBMgr_ZoneSkip::Initialize();
    }
    ~BBMgr_2_1000_LogBlock_Skip() override { dbgprintf("BBMgr_2_1000_LogBlock_Skip: dtor\n"); }
};

BB_SCHEME_REGISTRATION("1000 Logical Block Skip 2.0", kFile, 54, BBMgr_2_1000_LogBlock_Skip::Construct);
