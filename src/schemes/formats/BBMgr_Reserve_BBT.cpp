// Scheme "BBM_Reserve_BBT" (unique id 286): the Monahans relocation table;
// the target keeps its own table in block 4015, so a DUT on which that block
// is bad fails.

#include "schemes/formats/MonahansFamily.h"

#include <cstdio>

namespace {

constexpr MonahansRecord kRecord{"BBMgr_Reserve_BBT", {169, 172, 174, 176, 178, 212, 217, 456, 583}};
constexpr u32 kTargetTableBlock = 4015;

class BBMgr_Reserve_BBT : public BBMgr_MonahansFamily {
public:
    explicit BBMgr_Reserve_BBT(BB_SCHEME_CTOR_PARAMS) : BBMgr_MonahansFamily(kRecord, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Reserve_BBT>(params); }

protected:
    bool DutChecks() override {
        bool result = false;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            if (!ListedInRange(s, kTargetTableBlock, kTargetTableBlock)) continue;
            char line[64];
            std::snprintf(line, sizeof line, "Block 4015 is bad on Skt%u \n", unsigned(SocketNumChange(s + 1)));
            if (!SocketFail(s, line)) result = true;
        }
        return result;
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("BBM_Reserve_BBT", kRecord.file, 286, BBMgr_Reserve_BBT::Construct);
