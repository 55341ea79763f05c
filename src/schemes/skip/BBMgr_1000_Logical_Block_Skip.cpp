// Scheme "1000 Logical Block Skip" (unique id 21): zones of 1024 blocks with
// 1000 logical blocks each, zone 0 holding one more (logical blocks 0 to
// 1000); a zone with more than 22 bad blocks fails the socket after the scan.

#include "schemes/skip/BBMgr_ZoneSkip.h"

#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_1000_Logical_Block_Skip";

enum : u16 {
    LINE_MARK_OFFSET = 60,
    LINE_ZONES = 75,
    LINE_RANGE = 120,
};

const BBMgr_ZoneSkip::Layout kLayout{kFile, 1, 22, LINE_ZONES, LINE_RANGE};

}  // namespace

class BBMgr_1000_Logical_Block_Skip : public BBMgr_ZoneSkip {
public:
    // "Bad Block Marker Offset" 1 moves the bad-block mark the algorithm
    // reads to spare byte 53, a position known only for 2048-word pages.
    explicit BBMgr_1000_Logical_Block_Skip(BB_SCHEME_CTOR_PARAMS) : BBMgr_ZoneSkip(kLayout, BB_SCHEME_CTOR_ARGS) {
        m_num_zones = u16(m_dev_blocks >> 10);
        u32 offset = 0;
        if (m_flashapi_p && m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset) && offset == 1) {
            if (m_page_size != 2048) Raise(ERR_ALG_SETUP, LINE_MARK_OFFSET, kFile, "Invalid setting for \"BB Marker Offset\"");
            m_bb_mark_offset = 53;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_1000_Logical_Block_Skip>(params);
    }
    ~BBMgr_1000_Logical_Block_Skip() override { dbgprintf("BBMgr_1000_Logical_Block_Skip: dtor\n"); }
};

BB_SCHEME_REGISTRATION("1000 Logical Block Skip", kFile, 21, BBMgr_1000_Logical_Block_Skip::Construct);
