// Scheme "Qualcomm V2.1 FlashFXPro 4" (unique id 279).

#include "schemes/base/BBMgr_QualcommMPF_21_FlashFX_Pro_4.h"

#include "LM_Phapi.h"
#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

constexpr int kQmpId = 115;
constexpr int kFxId = 210;
constexpr u32 kNoBlock = 0xFFFFFFFFu;
constexpr u32 kPageBytes = 2048;

// Spare bytes 0 to 7 of the FlashFX block-map pages.
constexpr uchar kBmpSpareMark[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

}  // namespace

BB_SCHEME_REGISTRATION("Qualcomm V2.1 FlashFXPro 4", kFile, 279, BBMgr_QualcommMPF_21_FX4::Construct);

BBMgr_QualcommMPF_21_FX4::BBMgr_QualcommMPF_21_FX4(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_qmp_child_p(nullptr),
      m_fx_child_p(nullptr),
      m_FXstartBlock(0),
      m_data_offset(0),
      m_data_offset_blocks(0) {}

BadBlockMgr* BBMgr_QualcommMPF_21_FX4::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_QualcommMPF_21_FX4>(params);
}

BadBlockMgr* BBMgr_QualcommMPF_21_FX4::Construct(BB_SCHEME_PARAMS* params, int id) {
    FlashProgAPI* api = params ? params->flashapi_p : nullptr;
    auto fail = [api](u16 line, const char* msg) {
        if (api) api->ExceptionThrow(ERR_ALG_SETUP, line, kFile, msg);
        ExcErrorMsg(ERR_ALG_SETUP, line, kFile, msg);
    };
    BB_QUERY_FUNC query = nullptr;
    if (!GetBBSchemeCallBack(id, &query)) {
        char msg[48];
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", "Unsupported ", unsigned(id));
        fail(LINE_CHILD_UNSUPPORTED, msg);
        return nullptr;
    }
    const char* name = nullptr;
    if (!BBSchemeGetName(query, &name)) {
        fail(LINE_CHILD_NAME, "Error, BBM not contructed");
        return nullptr;
    }
    if (api) api->EvtLogPost((std::string("Bad blocking scheme = ") + name).c_str());
    BadBlockMgr* scheme = nullptr;
    if (!BBSchemeContruct(query, params, &scheme)) {
        fail(LINE_CHILD_CONSTRUCT, "Error, BBM not contructed");
        return nullptr;
    }
    return scheme;
}

BBMgr_QualcommMPF_21_FX4::~BBMgr_QualcommMPF_21_FX4() {
    dbgprintf("BBMgr_QualcommMPF_21_FX4: dtor\n");
    // The inner schemes sit on the aligned-buffer stack above this one, the
    // FlashFX scheme on top: released in reverse order of construction.
    if (m_fx_child_p) m_fx_child_p->DeleteObj();
    m_fx_child_p = nullptr;
    if (m_qmp_child_p) m_qmp_child_p->DeleteObj();
    m_qmp_child_p = nullptr;
}

BadBlockMgr::BB_SCHEME_PARAMS BBMgr_QualcommMPF_21_FX4::ChildParams(u32 skip) {
    return BB_SCHEME_PARAMS{m_dev_blocks - skip,
                            m_img_blocks - skip,
                            m_pages_per_block,
                            m_blk_bad_max,
                            m_page_size,
                            m_spare_size,
                            m_flashapi_p,
                            uchar(m_dev_width_bits),
                            m_die_avail_start,
                            m_die_data_start,
                            m_die_avail_end,
                            m_die_data_end,
                            m_whole_max_size};
}

void BBMgr_QualcommMPF_21_FX4::Initialize() {
    dbgprintf("BBMgr_QualcommMPF_21_FX4::Initialize () m_dev_word_size = #%dByte\n", int(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kPageBytes)
        Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "Only 2048 page devices supportted by this BBM now");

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
    m_FXstartBlock = fxStart;
    m_data_offset = offset;
    const u64 blockWords = u64(m_page_size + m_spare_size) * m_pages_per_block;
    m_data_offset_blocks = blockWords ? u32(offset / blockWords) : 0;

    char line[64];
    std::snprintf(line, sizeof line, "m_FXstartBlock= #%d \n", int(m_FXstartBlock));
    m_flashapi_p->EvtLogPost(line);
    dbgprintf("m_dev_blocks= %d\n", int(m_dev_blocks));

    if (!m_qmp_child_p) {
        BB_SCHEME_PARAMS p = ChildParams(0);
        m_qmp_child_p = Construct(&p, kQmpId);
    }
    if (!m_fx_child_p) {
        BB_SCHEME_PARAMS p = ChildParams(m_FXstartBlock);
        m_fx_child_p = Construct(&p, kFxId);
    }

    if (!m_qmp_child_p) Raise(ERR_ALG_SETUP, LINE_QMP_MISSING, kFile, "QualcommMPF V2.1 not contructed");
    m_qmp_child_p->Initialize();
    m_qmp_child_p->NewImageDataNotify();
    if (!m_fx_child_p) Raise(ERR_ALG_SETUP, LINE_FX_MISSING, kFile, "FX41 not contructed");
    FxChildInitialize();
    m_fx_child_p->NewImageDataNotify();

    const u32 bmp = FxBmpFirstBlock();
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, bmp, true);
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, bmp + 1, true);
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_QualcommMPF_21_FX4::FxChildInitialize() {
    // The FlashFX scheme selects its block-map blocks by its own numbers,
    // which the host applies to this scheme's blocks of the same numbers:
    // blocks that belong to the partitions. Its selection is put back to
    // what the partition scheme left; the right blocks are selected after.
    std::vector<bool> before(m_dev_blocks);
    for (u32 b = 0; b < m_dev_blocks; ++b) before[b] = m_flashapi_p->BlockEnableGet(BLK_MAP_PROGRAM, b);
    m_fx_child_p->Initialize();
    for (u32 b = 0; b < m_dev_blocks; ++b)
        if (m_flashapi_p->BlockEnableGet(BLK_MAP_PROGRAM, b) != before[b])
            m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, before[b]);
}

u32 BBMgr_QualcommMPF_21_FX4::FxBmpFirstBlock() { return m_fx_child_p->NumBlocksProgGet() + m_FXstartBlock - 2; }

u32 BBMgr_QualcommMPF_21_FX4::NumBlocksProgGet() {
    const u64 fxEnd = u64(m_fx_child_p ? m_fx_child_p->NumBlocksProgGet() : 0) + m_FXstartBlock;
    return u32(std::min<u64>({fxEnd, m_dev_blocks, m_img_blocks}));
}

u32 BBMgr_QualcommMPF_21_FX4::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_QualcommMPF_21_FX4::BlockNumTranslate(u32 logical, u32* phys) {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = logical;
    if (logical >= m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_TRANSLATE_RANGE, kFile, "BlockNumTranslate() blk over range!");
    const u32 f = m_FXstartBlock;
    const u32 d = m_data_offset_blocks;
    if (u64(logical) < u64(f) + d || !m_fx_child_p) {
        if (m_qmp_child_p) m_qmp_child_p->BlockNumTranslate(logical, phys);
        return;
    }
    const u32 bmp = FxBmpFirstBlock();
    // Past the FlashFX scheme's last block there is nothing to translate.
    if (logical > bmp + 1) return;
    const bool isBmp = logical >= bmp;
    m_fx_child_p->BlockNumTranslate((isBmp ? logical : logical - d) - f, phys);
    // A socket the FlashFX scheme cannot serve keeps its "no block".
    for (u32 s = 0; s < BB_NUM_DUTS; ++s)
        if (phys[s] != kNoBlock) phys[s] += f;
    if (isBmp)
        dbgprintf("BlockNumTranslate blk = %d translated_block_nums[0] = %d\n", int(logical), int(phys[0]));
}

void BBMgr_QualcommMPF_21_FX4::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                           ImagePageInfo& info) {
    if (!m_qmp_child_p || !m_fx_child_p || block >= NumBlocksProgGet() || page >= m_pages_per_block)
        Raise(ERR_RANGE, LINE_PAGE_RANGE, kFile, nullptr);
    mode = DATA_MODE_SAME;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < FxBmpFirstBlock() || page != 0) {
        m_qmp_child_p->PageDataGet(block, page, mode, data, info);
        return;
    }
    m_fx_child_p->PageDataGet(block - m_FXstartBlock, 0, mode, data, info);
    // The mark goes only into the FlashFX scheme's own per-socket pages,
    // never into a shared buffer (the host's image), nor to a socket that
    // gets nothing.
    if (mode != DATA_MODE_PER_DUT) return;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s)
        if (data[s]) std::memcpy(data[s] + m_mainarea_sz_bytes, kBmpSpareMark, sizeof kBmpSpareMark);
}

void BBMgr_QualcommMPF_21_FX4::PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) {
    // Read-back lands where the composite's own image page lies.
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
}

int BBMgr_QualcommMPF_21_FX4::ReportBadBlock(u16 dutMask, u32 block) {
    if (const int r = BadBlockMgr::ReportBadBlock(dutMask, block)) return r;
    if (block < m_FXstartBlock) return m_qmp_child_p ? m_qmp_child_p->ReportBadBlock(dutMask, block) : 0;
    if (block < m_dev_blocks && m_fx_child_p) return m_fx_child_p->ReportBadBlock(dutMask, block - m_FXstartBlock);
    return 0;
}

void BBMgr_QualcommMPF_21_FX4::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_qmp_child_p) m_qmp_child_p->NewDevicesNotify();
    if (m_fx_child_p) m_fx_child_p->NewDevicesNotify();
}

bool BBMgr_QualcommMPF_21_FX4::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (m_qmp_child_p && m_qmp_child_p->BadBlocksReadNotify()) return true;
    return m_fx_child_p && m_fx_child_p->BadBlocksReadNotify();
}

int BBMgr_QualcommMPF_21_FX4::QueryExpOnChipECCState(int) { return 0; }
