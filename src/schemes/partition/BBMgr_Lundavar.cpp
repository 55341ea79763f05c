// Scheme "BBM_Lundavar" (unique id 265): up to 256 partitions, every one of
// which fails a socket whose bad blocks exceed the partition's reserve.

#include "schemes/partition/LundavarPartitions.h"

#include "dbg.h"

namespace {

constexpr BBMgr_LundavarPartitions::Style kStyle{
    .file = "..\\BBMgr_Lundavar.cpp",
    .line_start = 186,
    .line_end = 189,
    .line_length = 192,
    .line_end_past_device = 197,
    .line_layout = 199,
    .line_no_memory = 240,
    .line_page_size = 270,
    .line_mark_setting = 320,
    .line_width = 331,
    .line_translate = 480,
    .line_assert_end = 526,
    .line_assert_start = 527,
    .mark_8192 = false,
    .trace = false,
};

class BBMgr_Lundavar : public BBMgr_LundavarPartitions {
public:
    explicit BBMgr_Lundavar(BB_SCHEME_CTOR_PARAMS) : BBMgr_LundavarPartitions(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Lundavar>(params); }
    ~BBMgr_Lundavar() override { dbgprintf("BBMgr_Lundavar: dtor\n"); }
};

}  // namespace

BB_SCHEME_REGISTRATION("BBM_Lundavar", kStyle.file, 265, BBMgr_Lundavar::Construct);
