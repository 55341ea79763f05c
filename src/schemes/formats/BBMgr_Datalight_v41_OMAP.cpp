// Scheme "FlashFX Pro 4.1 with OMAP" (unique id 212): the FlashFX 3.0 layout
// for an OMAP controller. Spare byte 3 of the block-map pages is 0; the
// controller's ECC is left to the device's on-die ECC, which is on from block
// "OMAP ECC Block Cnt" up and off below it (the boot blocks).

#include "dbg.h"
#include "schemes/formats/BBMgr_Datalight_v3.h"

#include <cstdio>

namespace {

const char* const kFile = "BBMgr_Datalight_v41_OMAP";

}  // namespace

class BBMgrDatalight_v41_OMAP : public BBMgrDatalight_v3 {
public:
    BBMgrDatalight_v41_OMAP(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v3(BB_SCHEME_CTOR_ARGS) {
        dbgprintf("BBMgrDatalight_v41_OMAP construct\n");
    }
    ~BBMgrDatalight_v41_OMAP() override { dbgprintf("BBMgrDatalight_v41_OMAP Destruct()\n"); }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgrDatalight_v41_OMAP>(params);
    }

    void Initialize() override {
        dbgprintf("BBMgrDatalight_v41_OMAP Initialize()\n");
        BBMgrDatalight_v3::Initialize();
        m_ECCPos = 2;
        m_OMAPECCBlockCnt = 4;
        u32 v = 0;
        if (m_flashapi_p->SFValueGet("OMAP ECC Block Cnt", &v)) m_OMAPECCBlockCnt = v;
        char line[112];
        if (m_flashapi_p->SFValueGet("ECC store from", &v)) {
            const long long limit = (long long)m_spare_sz_bytes - 3LL * (m_mainarea_sz_bytes / 512);
            if ((long long)v < limit) {
                m_ECCPos = u16(v);
            } else {
                std::snprintf(line, sizeof line, "WARNNING! The value %u of [ECC store from] is invalid, max #%lld allowed\n",
                              v, limit - 1);
                m_flashapi_p->EvtLogPost(line);
            }
        }
        std::snprintf(line, sizeof line, "OMAP ECC result store from #%u byte of spare area, 0 based.\n",
                      unsigned(m_ECCPos));
        m_flashapi_p->EvtLogPost(line);
    }

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
        if (!IsBmpPage(block, page) || mode != DATA_MODE_PER_DUT || m_spare_sz_bytes < 4) return;
        const uchar width = uchar(m_dev_word_size * 8);
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            uchar* p = data[s];
            if (!p) continue;
            BBMgr_SwapEndian(p, m_PageBytes, nullptr, width);
            p[m_mainarea_sz_bytes + 3] = 0;
            BBMgr_SwapEndian(p, m_PageBytes, nullptr, width);
        }
    }

    bool BadBlocksReadNotify() override { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

    int QueryExpOnChipECCState(int block) override { return u32(block) < m_OMAPECCBlockCnt ? 0 : 15; }

private:
    u16 m_ECCPos = 2;
    u32 m_OMAPECCBlockCnt = 4;
};

BB_SCHEME_REGISTRATION("FlashFX Pro 4.1 with OMAP", kFile, 212, BBMgrDatalight_v41_OMAP::Construct);
