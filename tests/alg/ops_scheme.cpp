/*
 * Runs the skip scheme's own placement and paging first, then lets optional hooks adjust the
 * results; the remaining answers come straight from the settings. Settings and window record are
 * shared by all instances and outlive them, so they carry over until reset(). They are looked up
 * on each call, so a later change takes effect at once.
 */
#include "ops_scheme.h"

namespace opstest {

namespace {
BB_SCHEME_REGISTRATION("Device operation test scheme", "ops_scheme", OpsScheme::kId, OpsScheme::Construct);
}  // namespace

OpsSchemeConfig& OpsScheme::config() {
    static OpsSchemeConfig c;
    return c;
}
std::vector<u64>& OpsScheme::windows() {
    static std::vector<u64> w;
    return w;
}
void OpsScheme::reset() {
    config() = OpsSchemeConfig{};
    windows().clear();
}

OpsScheme::OpsScheme(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {}

BadBlockMgr* OpsScheme::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<OpsScheme>(params); }

void OpsScheme::BlockNumTranslate(u32 logical, u32* phys) {
    BBMgr_Skip::BlockNumTranslate(logical, phys);
    if (config().translate) config().translate(logical, phys);
}

void OpsScheme::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) {
    // Measured before the base call, which gets info by reference and could move it; the end
    // pointer is inclusive, so offsets 0 to 2047 count as 2048.
    windows().push_back(u64(info.end_data_p - info.beg_data_p) + 1);
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (config().page_data) config().page_data(block, page, mode, data);
}

bool OpsScheme::BadBlocksReadNotify() {
    // Stays set for this object's lifetime; reset() does not touch it.
    scanned_ = true;
    return BBMgr_Skip::BadBlocksReadNotify();
}

int OpsScheme::GetNumBlocksPreProg() { return scanned_ ? int(config().pre_prog.size()) : 0; }

int OpsScheme::GetPreProgBlock(u32 index, u32* phys) {
    if (index >= config().pre_prog.size()) return -1;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) phys[i] = config().pre_prog[index];
    // Runs last so the hook can override single sockets; the returned logical number is
    // unaffected.
    if (config().translate) config().translate(config().pre_prog[index], phys);
    return int(config().pre_prog[index]);
}

int OpsScheme::NeedBBMStyleErase() { return config().need_bbm_erase; }
int OpsScheme::BBMDisturbBlankCheck() { return config().disturb_blank_check; }
int OpsScheme::ErrorBitsAllowedPerSector(int) { return config().err_bits_per_sector; }
int OpsScheme::TotallyErrorBitsAllowedInBlock(int) { return config().err_bits_in_block; }

}  // namespace opstest
