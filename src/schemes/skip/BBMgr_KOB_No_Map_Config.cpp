// Scheme "KOB No Map Config style" (unique id 169): the boot-area rule of
// BBMgr_KOB_No_Map.h, with the number of bad blocks the boot area may hold
// set by "# of Allowable Bad Blocks in Boot Area" (the reserve size by
// default). Only bad blocks below the boot area's end count against it.

#include "schemes/skip/BBMgr_KOB_No_Map.h"

#include <cstdio>

namespace {

const char* const kFile = "BBMgr_KOB_No_Map_Config";
const char* const kAllowedBad = "# of Allowable Bad Blocks in Boot Area";

class BBMgrKOB_No_Map_Config : public BBMgrKOB_NoMapArea {
public:
    explicit BBMgrKOB_No_Map_Config(BB_SCHEME_CTOR_PARAMS)
        : BBMgrKOB_NoMapArea(kFile, "BBMgrKOB_No_Map_Config: dtor\n", BB_SCHEME_CTOR_ARGS),
          m_allowed_boot_bad_blocks(m_boot_reserved_blocks) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrKOB_No_Map_Config>(params); }

protected:
    // Absent: the value of the previous run (the reserve size at first).
    void SettingsRead() override { m_allowed_boot_bad_blocks = SFValueGetOr(kAllowedBad, m_allowed_boot_bad_blocks); }

    std::string CountTest(u32 dut) override {
        const u32 c = ListedBelow(dut, m_boot_area_blocks);
        if (c <= m_allowed_boot_bad_blocks) return {};
        char line[96];
        std::snprintf(line, sizeof line, "Too many bad blocks in Boot Storage Area of SKT%d (%d bad blks)",
                      int(SocketNumChange(dut + 1)), int(c));
        return line;
    }

private:
    u32 m_allowed_boot_bad_blocks;
};

}  // namespace

BB_SCHEME_REGISTRATION("KOB No Map Config style", kFile, 169, BBMgrKOB_No_Map_Config::Construct);
