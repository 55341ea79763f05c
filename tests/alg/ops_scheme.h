// A scheme for the device-operation tests: "Skip Bad Blocks" with hooks a
// test sets before the scheme is built (per-socket page data, pre-programmed
// blocks, erase style, blank-check disturbance, bit-error allowances), and a
// record of the windows it was handed.
#pragma once

#include "BadBlockMgr.h"
#include "schemes/base/BBMgr_Skip.h"

#include <functional>
#include <vector>

namespace opstest {

struct OpsSchemeConfig {
    // Page data: called after the base paging filled mode and data; may change them.
    std::function<void(u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, uchar** data)> page_data;
    // Logical blocks programmed before the image, each on the same physical
    // block of every socket; counted only after the power-up scan.
    std::vector<u32> pre_prog;
    // Placement: called after the skip walk filled phys (or, for a
    // pre-programmed block, the block itself on every socket); may change it.
    std::function<void(u32 block, u32* phys)> translate;
    int need_bbm_erase = 0;
    int disturb_blank_check = 0;
    int err_bits_per_sector = -1;
    int err_bits_in_block = -1;
};

class OpsScheme : public BBMgr_Skip {
public:
    static constexpr int kId = 0x0B5E;

    explicit OpsScheme(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    static OpsSchemeConfig& config();
    // Bytes of each window PageDataGet was handed (end_data_p - beg_data_p + 1).
    static std::vector<u64>& windows();
    static void reset();

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int GetNumBlocksPreProg() override;
    int GetPreProgBlock(u32 index, u32* phys) override;
    int NeedBBMStyleErase() override;
    int BBMDisturbBlankCheck() override;
    int ErrorBitsAllowedPerSector(int block) override;
    int TotallyErrorBitsAllowedInBlock(int block) override;

private:
    bool scanned_ = false;
};

}  // namespace opstest
