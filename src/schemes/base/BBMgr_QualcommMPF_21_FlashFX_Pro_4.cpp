// Scheme "Qualcomm V2.1 FlashFXPro 4" (unique id 279).

#include "schemes/base/BBMgr_QualcommMPF_21_FlashFX_Pro_4.h"

#include "LM_Phapi.h"
#include "dbg.h"

#include <cstdio>

namespace {

const char* const kFile = "BBMgr_QualcommMPF_21_FlashFX_Pro_4";

enum : u16 {
    LINE_CHILD_UNSUPPORTED = 120,
    LINE_CHILD_NAME = 125,
    LINE_CHILD_CONSTRUCT = 132,
    LINE_PAGE_SIZE = 160,
    LINE_FEATURE = 165,
    LINE_NO_PARTITIONS = 167,
    LINE_FX_START = 172,
    LINE_QMP_MISSING = 200,
    LINE_FX_MISSING = 206,
    LINE_TRANSLATE_RANGE = 240,
    LINE_PAGE_RANGE = 270,
};

constexpr u32 kNoBlock = 0xFFFFFFFFu;

const FxAreaComposite::Desc kDesc{
    kFile,
    "BBMgr_QualcommMPF_21_FX4",
    115,  // "Qualcomm Multiple Partition v2.1"
    LINE_CHILD_UNSUPPORTED,
    LINE_CHILD_NAME,
    LINE_CHILD_CONSTRUCT,
    LINE_PAGE_SIZE,
    LINE_QMP_MISSING,
    "QualcommMPF V2.1 not contructed",
    LINE_FX_MISSING,
    LINE_PAGE_RANGE,
    false,  // the restored selection is committed with the block-map blocks
};

}  // namespace

BB_SCHEME_REGISTRATION("Qualcomm V2.1 FlashFXPro 4", kFile, 279, BBMgr_QualcommMPF_21_FX4::Construct);

BBMgr_QualcommMPF_21_FX4::BBMgr_QualcommMPF_21_FX4(BB_SCHEME_CTOR_PARAMS)
    : FxAreaComposite(BB_SCHEME_CTOR_ARGS, kDesc, 0), m_data_offset(0), m_data_offset_blocks(0) {}

BadBlockMgr* BBMgr_QualcommMPF_21_FX4::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QualcommMPF_21_FX4>(params);
}

void BBMgr_QualcommMPF_21_FX4::Initialize() {
    InitializeBegin();

    u32 partitions = 0;
    SFValueGetPrivate("QMP Max Partitions", &partitions, LINE_FEATURE, kFile);
    // Without partitions there is no last one to start the FlashFX area.
    if (partitions == 0)
        Raise(ERR_ALG_SETUP, LINE_NO_PARTITIONS, kFile, "Image Error: Number of Partitions set to 0.");
    char name[48];
    std::snprintf(name, sizeof name, "QMP Partition %u Start", unsigned(partitions - 1));
    u32 fxStart = 0;
    SFValueGetPrivate(name, &fxStart, LINE_FEATURE, kFile);
    u32 offset = 0;
    SFValueGetPrivate("QMP Data Offset", &offset, LINE_FEATURE, kFile);
    // The FlashFX area must begin inside the device and the image, or its
    // block counts would wrap.
    if (fxStart >= m_dev_blocks || fxStart > m_img_blocks)
        Raise(ERR_ALG_SETUP, LINE_FX_START, kFile, "FlashFX area start exceeds device size.");
    m_fx_start = fxStart;
    m_data_offset = offset;
    const u64 blockWords = u64(m_page_size + m_spare_size) * m_pages_per_block;
    m_data_offset_blocks = blockWords ? u32(offset / blockWords) : 0;

    char line[64];
    std::snprintf(line, sizeof line, "m_FXstartBlock= #%d \n", int(m_fx_start));
    m_flashapi_p->EvtLogPost(line);
    dbgprintf("m_dev_blocks= %d\n", int(m_dev_blocks));

    InnerSchemesInitialize(m_fx_start);
}

void BBMgr_QualcommMPF_21_FX4::BlockNumTranslate(u32 logical, u32* phys) {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = logical;
    if (logical >= m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_TRANSLATE_RANGE, kFile, "BlockNumTranslate() blk over range!");
    const u32 f = m_fx_start;
    const u32 d = m_data_offset_blocks;
    if (u64(logical) < u64(f) + d || !m_fx_p) {
        if (m_inner_p) m_inner_p->BlockNumTranslate(logical, phys);
        return;
    }
    const u32 bmp = FxBmpFirstBlock();
    // Past the FlashFX scheme's last block there is nothing to translate.
    if (logical > bmp + 1) return;
    const bool isBmp = logical >= bmp;
    m_fx_p->BlockNumTranslate((isBmp ? logical : logical - d) - f, phys);
    // A socket the FlashFX scheme cannot serve keeps its "no block".
    for (u32 s = 0; s < BB_NUM_DUTS; ++s)
        if (phys[s] != kNoBlock) phys[s] += f;
    if (isBmp)
        dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", int(logical), int(phys[0]));
}

int BBMgr_QualcommMPF_21_FX4::ReportBadBlock(u16 dutMask, u32 block) {
    if (const int r = BadBlockMgr::ReportBadBlock(dutMask, block)) return r;
    if (block < m_fx_start) return m_inner_p ? m_inner_p->ReportBadBlock(dutMask, block) : 0;
    if (block < m_dev_blocks && m_fx_p) return m_fx_p->ReportBadBlock(dutMask, block - m_fx_start);
    return 0;
}

int BBMgr_QualcommMPF_21_FX4::QueryExpOnChipECCState(int) { return 0; }
