// Scheme "Monahans_FX41_MIX" (unique id 236).

#include "schemes/formats/BBMgr_Monahans_FX41_MIX.h"

#include "LM_Phapi.h"

#include <cstdio>

namespace {

const char* const kFile = "..\\BBMgr_Monahans_FX41_MIX";

enum : u16 {
    LINE_INNER_UNSUPPORTED = 148,
    LINE_INNER_NAME = 153,
    LINE_INNER_CONSTRUCT = 161,
    LINE_PAGE_SIZE = 185,
    LINE_AREAS = 190,
    LINE_MONAHANS_MISSING = 246,
    LINE_FX_MISSING = 256,
    LINE_PAGE_RANGE = 398,
    LINE_BMP_RANGE = 423,
    LINE_TRANSLATE_RANGE = 486,
};

constexpr u32 kNoBlock = 0xFFFFFFFFu;
constexpr u32 kDefaultMonahansBlocks = 6;
constexpr int kAllDutsOnChipEcc = 15;

const char* const kMonahansBlocks = "MONFX41_MIX: Monahans blocks";
const char* const kReservedBlocks = "MON: Number of Reserved blocks";

const FxAreaComposite::Desc kDesc{
    kFile,
    "BBMgr_Monahans_FX41_MIX",
    108,  // "Monahans BBM"
    LINE_INNER_UNSUPPORTED,
    LINE_INNER_NAME,
    LINE_INNER_CONSTRUCT,
    LINE_PAGE_SIZE,
    LINE_MONAHANS_MISSING,
    "Monahans not contructed",
    LINE_FX_MISSING,
    LINE_PAGE_RANGE,
    true,  // the restored selection is committed at once
};

}  // namespace

BB_SCHEME_REGISTRATION("Monahans_FX41_MIX", kFile, 236, BBMgr_Monahans_FX41_MIX::Construct);

BBMgr_Monahans_FX41_MIX::BBMgr_Monahans_FX41_MIX(BB_SCHEME_CTOR_PARAMS)
    : FxAreaComposite(BB_SCHEME_CTOR_ARGS, kDesc, kDefaultMonahansBlocks),
      m_reserved_blocks(kDefaultMonahansBlocks - 1) {}

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Monahans_FX41_MIX>(params);
}

void BBMgr_Monahans_FX41_MIX::Initialize() {
    InitializeBegin();

    m_fx_start = SFValueGetOr(kMonahansBlocks, kDefaultMonahansBlocks);
    m_reserved_blocks = SFValueGetOr(kReservedBlocks, m_fx_start - 1);
    char line[160];
    std::snprintf(line, sizeof line,
                  "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for "
                  "BB(at the end of the chip)\n",
                  int(m_fx_start), int(m_reserved_blocks));
    m_flashapi_p->EvtLogPost(line);

    // The FlashFX area lies between the two; its block counts must not wrap.
    const u64 outside = u64(m_fx_start) + m_reserved_blocks;
    if (outside >= m_dev_blocks || outside > m_img_blocks)
        Raise(ERR_ALG_SETUP, LINE_AREAS, kFile, "Monahans and reserved blocks exceed device size.");

    InnerSchemesInitialize(u32(outside));
}

bool BBMgr_Monahans_FX41_MIX::FxBmpPage(u32 block, u32 page) {
    if (block < m_fx_start || !FxAreaComposite::FxBmpPage(block, page)) return false;
    if (block >= m_dev_blocks - m_reserved_blocks)
        Raise(ERR_ALG_SETUP, LINE_BMP_RANGE, kFile, "PageDataGet() block_num over range!");
    return true;
}

void BBMgr_Monahans_FX41_MIX::BlockNumTranslate(u32 logical, u32* phys) {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = logical;
    const u32 m = m_fx_start;
    if (logical >= m_dev_blocks - m_reserved_blocks)
        Raise(ERR_ALG_SETUP, LINE_TRANSLATE_RANGE, kFile, "BlockNumTranslate() blk over range!");
    if (logical < m) {
        if (m_inner_p) m_inner_p->BlockNumTranslate(logical, phys);
        return;
    }
    if (!m_fx_p) return;
    // The FlashFX scheme leaves blocks it does not program as they are: they
    // keep their own number once shifted back.
    u32 inner[BB_NUM_DUTS];
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) inner[s] = logical - m;
    m_fx_p->BlockNumTranslate(logical - m, inner);
    // A socket the FlashFX scheme cannot serve keeps its "no block".
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = inner[s] == kNoBlock ? kNoBlock : inner[s] + m;
}

int BBMgr_Monahans_FX41_MIX::ReportBadBlock(u16 dutMask, u32 block) {
    if (const int r = BadBlockMgr::ReportBadBlock(dutMask, block)) return r;
    if (!m_inner_p) return 0;
    // The relocation table covers the whole device, the FlashFX block maps
    // only their own area.
    const int r = m_inner_p->ReportBadBlock(dutMask, block);
    if (block < m_fx_start || block >= m_dev_blocks - m_reserved_blocks || !m_fx_p) return r;
    return m_fx_p->ReportBadBlock(dutMask, block - m_fx_start);
}

int BBMgr_Monahans_FX41_MIX::QueryExpOnChipECCState(int block) {
    return block >= 0 && u32(block) < m_fx_start ? 0 : kAllDutsOnChipEcc;
}
