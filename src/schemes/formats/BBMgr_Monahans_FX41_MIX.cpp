// Scheme "Monahans_FX41_MIX" (unique id 236).

#include "schemes/formats/BBMgr_Monahans_FX41_MIX.h"

#include "LM_Phapi.h"
#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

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

constexpr int kMonahansId = 108;
constexpr int kFxId = 210;
constexpr u32 kNoBlock = 0xFFFFFFFFu;
constexpr u32 kPageBytes = 2048;
constexpr u32 kDefaultMonahansBlocks = 6;
constexpr int kAllDutsOnChipEcc = 15;

const char* const kMonahansBlocks = "MONFX41_MIX: Monahans blocks";
const char* const kReservedBlocks = "MON: Number of Reserved blocks";

// Spare bytes 0 to 7 of the FlashFX block-map pages.
constexpr uchar kBmpSpareMark[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

}  // namespace

BB_SCHEME_REGISTRATION("Monahans_FX41_MIX", kFile, 236, BBMgr_Monahans_FX41_MIX::Construct);

BBMgr_Monahans_FX41_MIX::BBMgr_Monahans_FX41_MIX(BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_monahans_p(nullptr),
      m_fx41_p(nullptr),
      m_monahans_blocks(kDefaultMonahansBlocks),
      m_reserved_blocks(kDefaultMonahansBlocks - 1) {}

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Monahans_FX41_MIX>(params);
}

BadBlockMgr* BBMgr_Monahans_FX41_MIX::Construct(BB_SCHEME_PARAMS* params, int id) {
    FlashProgAPI* api = params ? params->flashapi_p : nullptr;
    auto fail = [api](u16 line, const char* msg) {
        if (api) api->ExceptionThrow(ERR_ALG_SETUP, line, kFile, msg);
        ExcErrorMsg(ERR_ALG_SETUP, line, kFile, msg);
    };
    BB_QUERY_FUNC query = nullptr;
    if (!GetBBSchemeCallBack(id, &query)) {
        char msg[48];
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", "Unsupported ", unsigned(id));
        fail(LINE_INNER_UNSUPPORTED, msg);
    }
    const char* name = nullptr;
    if (!BBSchemeGetName(query, &name)) fail(LINE_INNER_NAME, "Error, BBM not contructed");
    if (api) api->EvtLogPost((std::string("Bad blocking scheme = ") + name).c_str());
    BadBlockMgr* scheme = nullptr;
    if (!BBSchemeContruct(query, params, &scheme)) fail(LINE_INNER_CONSTRUCT, "Error, BBM not contructed");
    return scheme;
}

BBMgr_Monahans_FX41_MIX::~BBMgr_Monahans_FX41_MIX() {
    dbgprintf("BBMgr_Monahans_FX41_MIX: dtor\n");
    // The inner schemes sit on the aligned-buffer stack above this one, the
    // FlashFX scheme on top: released in reverse order of construction.
    if (m_fx41_p) m_fx41_p->DeleteObj();
    m_fx41_p = nullptr;
    if (m_monahans_p) m_monahans_p->DeleteObj();
    m_monahans_p = nullptr;
}

BadBlockMgr::BB_SCHEME_PARAMS BBMgr_Monahans_FX41_MIX::InnerParams(u32 skip) {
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

void BBMgr_Monahans_FX41_MIX::Initialize() {
    dbgprintf("BBMgr_Monahans_FX41_MIX::Initialize () m_dev_word_size = #%dByte\n", int(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kPageBytes)
        Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "Only 2048 page devices supportted by this BBM now");

    m_monahans_blocks = SFValueGetOr(kMonahansBlocks, kDefaultMonahansBlocks);
    m_reserved_blocks = SFValueGetOr(kReservedBlocks, m_monahans_blocks - 1);
    char line[160];
    std::snprintf(line, sizeof line,
                  "Monahans Managed Area takes #%d blocks(in the front of the chip) and reserved #%d blocks for "
                  "BB(at the end of the chip)\n",
                  int(m_monahans_blocks), int(m_reserved_blocks));
    m_flashapi_p->EvtLogPost(line);

    // The FlashFX area lies between the two; its block counts must not wrap.
    const u64 outside = u64(m_monahans_blocks) + m_reserved_blocks;
    if (outside >= m_dev_blocks || outside > m_img_blocks)
        Raise(ERR_ALG_SETUP, LINE_AREAS, kFile, "Monahans and reserved blocks exceed device size.");

    if (!m_monahans_p) {
        BB_SCHEME_PARAMS p = InnerParams(0);
        m_monahans_p = Construct(&p, kMonahansId);
    }
    if (!m_fx41_p) {
        BB_SCHEME_PARAMS p = InnerParams(u32(outside));
        m_fx41_p = Construct(&p, kFxId);
    }

    if (!m_monahans_p) Raise(ERR_ALG_SETUP, LINE_MONAHANS_MISSING, kFile, "Monahans not contructed");
    m_monahans_p->Initialize();
    m_monahans_p->NewImageDataNotify();
    if (!m_fx41_p) Raise(ERR_ALG_SETUP, LINE_FX_MISSING, kFile, "FX41 not contructed");
    FxInitialize();
    m_fx41_p->NewImageDataNotify();

    const u32 bmp = FxBmpFirstBlock();
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, bmp, true);
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, bmp + 1, true);
    m_flashapi_p->BlockEnableCommit();
}

void BBMgr_Monahans_FX41_MIX::FxInitialize() {
    // The FlashFX scheme selects its block-map blocks by its own numbers,
    // which the host applies to this scheme's blocks of the same numbers:
    // data blocks of the FlashFX area, M blocks below the right ones. Its
    // selection is put back to what was there; the right blocks are
    // selected after.
    std::vector<bool> before(m_dev_blocks);
    for (u32 b = 0; b < m_dev_blocks; ++b) before[b] = m_flashapi_p->BlockEnableGet(BLK_MAP_PROGRAM, b);
    m_fx41_p->Initialize();
    bool changed = false;
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        if (m_flashapi_p->BlockEnableGet(BLK_MAP_PROGRAM, b) == before[b]) continue;
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, before[b]);
        changed = true;
    }
    if (changed) m_flashapi_p->BlockEnableCommit();
}

u32 BBMgr_Monahans_FX41_MIX::FxBmpFirstBlock() { return m_fx41_p->NumBlocksProgGet() + m_monahans_blocks - 2; }

u32 BBMgr_Monahans_FX41_MIX::NumBlocksProgGet() {
    const u64 fxEnd = u64(m_fx41_p ? m_fx41_p->NumBlocksProgGet() : 0) + m_monahans_blocks;
    return u32(std::min<u64>({fxEnd, m_dev_blocks, m_img_blocks}));
}

u32 BBMgr_Monahans_FX41_MIX::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgr_Monahans_FX41_MIX::BlockNumTranslate(u32 logical, u32* phys) {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = logical;
    const u32 m = m_monahans_blocks;
    if (logical >= m_dev_blocks - m_reserved_blocks)
        Raise(ERR_ALG_SETUP, LINE_TRANSLATE_RANGE, kFile, "BlockNumTranslate() blk over range!");
    if (logical < m) {
        if (m_monahans_p) m_monahans_p->BlockNumTranslate(logical, phys);
        return;
    }
    if (!m_fx41_p) return;
    // The FlashFX scheme leaves blocks it does not program as they are: they
    // keep their own number once shifted back.
    u32 inner[BB_NUM_DUTS];
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) inner[s] = logical - m;
    m_fx41_p->BlockNumTranslate(logical - m, inner);
    // A socket the FlashFX scheme cannot serve keeps its "no block".
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) phys[s] = inner[s] == kNoBlock ? kNoBlock : inner[s] + m;
}

void BBMgr_Monahans_FX41_MIX::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                          ImagePageInfo& info) {
    if (!m_monahans_p || !m_fx41_p || block >= NumBlocksProgGet() || page >= m_pages_per_block)
        Raise(ERR_RANGE, LINE_PAGE_RANGE, kFile, nullptr);
    mode = DATA_MODE_SAME;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < m_monahans_blocks || page != 0 || block < FxBmpFirstBlock()) {
        m_monahans_p->PageDataGet(block, page, mode, data, info);
        return;
    }
    if (block >= m_dev_blocks - m_reserved_blocks)
        Raise(ERR_ALG_SETUP, LINE_BMP_RANGE, kFile, "PageDataGet() block_num over range!");
    m_fx41_p->PageDataGet(block - m_monahans_blocks, 0, mode, data, info);
    // The mark goes only into the FlashFX scheme's own per-socket pages,
    // never into a shared buffer (the host's image), nor to a socket that
    // gets nothing.
    if (mode != DATA_MODE_PER_DUT) return;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s)
        if (data[s]) std::memcpy(data[s] + m_mainarea_sz_bytes, kBmpSpareMark, sizeof kBmpSpareMark);
}

void BBMgr_Monahans_FX41_MIX::PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) {
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
}

int BBMgr_Monahans_FX41_MIX::ReportBadBlock(u16 dutMask, u32 block) {
    if (const int r = BadBlockMgr::ReportBadBlock(dutMask, block)) return r;
    if (!m_monahans_p) return 0;
    // The relocation table covers the whole device, the FlashFX block maps
    // only their own area.
    const int r = m_monahans_p->ReportBadBlock(dutMask, block);
    if (block < m_monahans_blocks || block >= m_dev_blocks - m_reserved_blocks || !m_fx41_p) return r;
    return m_fx41_p->ReportBadBlock(dutMask, block - m_monahans_blocks);
}

void BBMgr_Monahans_FX41_MIX::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_monahans_p) m_monahans_p->NewDevicesNotify();
    if (m_fx41_p) m_fx41_p->NewDevicesNotify();
}

bool BBMgr_Monahans_FX41_MIX::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (m_monahans_p && m_monahans_p->BadBlocksReadNotify()) return true;
    return m_fx41_p && m_fx41_p->BadBlocksReadNotify();
}

int BBMgr_Monahans_FX41_MIX::QueryExpOnChipECCState(int block) {
    return block >= 0 && u32(block) < m_monahans_blocks ? 0 : kAllDutsOnChipEcc;
}
