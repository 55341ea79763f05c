// Scheme "MTK QPN/JX4/VB8 Style V306" (unique id 185): the QPN style with
//   - a B-image (attribute 0x80) allowed as the last code partition only, a
//     U-image (0x10) only before such a B-image; both named apart in the
//     space page (bytes 128 and 136) and left out of the partition records
//   - block lists in format 1 for attribute 0x01 or 0x40
//   - FMD 5 code partitions with attribute 0x40 rotated by one block: their
//     first block goes to their end
//   - the ex-header built from the image whenever a page needs it
//   - the FS remap records cleared for every new set of devices
// and no debug output. The rest is BBMgr_MTK_QPN's, which holds the flag.

#include "schemes/mtk/BBMgr_MTK_QPN.h"

#include <cstring>

namespace {

const char* const kFile = "BBMgr_MTK_QPN_V306";

class BBMgr_MTK_QPN_V306 : public BBMgr_MTK_QPN {
public:
    explicit BBMgr_MTK_QPN_V306(BB_SCHEME_CTOR_PARAMS) : BBMgr_MTK_QPN(BB_SCHEME_CTOR_ARGS, kFile) {
        m_v306 = true;
        m_line_partition_count = 466;
        m_line_start_range = 491;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_QPN_V306>(params); }

    void NewDevicesNotify() override {
        BBMgr_MTK_QPN::NewDevicesNotify();
        if (!IsFmd5()) return;
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            if (m_remap_rec[d]) std::memset(m_remap_rec[d], 0xFF, m_blk_bad_max * QPN_REMAP_RECORD);
            m_remap_count[d] = 0;
        }
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("MTK QPN/JX4/VB8 Style V306", kFile, 185, BBMgr_MTK_QPN_V306::Construct);
