// Two inner schemes on one device: one over the whole device, the FlashFX
// scheme over an area from block F (FxAreaComposite.h).

#include "schemes/shared/FxAreaComposite.h"

#include "LM_Phapi.h"
#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u32 kPageBytes = 2048;

// Spare bytes 0 to 7 of the FlashFX block-map pages.
constexpr uchar kBmpSpareMark[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

}  // namespace

FxAreaComposite::FxAreaComposite(BB_SCHEME_CTOR_PARAMS, const Desc& desc, u32 fxStart)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_desc(desc), m_inner_p(nullptr), m_fx_p(nullptr), m_fx_start(fxStart) {}

BadBlockMgr* FxAreaComposite::Construct(BB_SCHEME_PARAMS* params, int id, const Desc& desc) {
    FlashProgAPI* api = params ? params->flashapi_p : nullptr;
    const char* const file = desc.file;
    auto fail = [api, file](u16 line, const char* msg) {
        if (api) api->ExceptionThrow(ERR_ALG_SETUP, line, file, msg);
        ExcErrorMsg(ERR_ALG_SETUP, line, file, msg);
    };
    BB_QUERY_FUNC query = nullptr;
    if (!GetBBSchemeCallBack(id, &query)) {
        char msg[48];
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", "Unsupported ", unsigned(id));
        fail(desc.line_unsupported, msg);
        return nullptr;
    }
    const char* name = nullptr;
    if (!BBSchemeGetName(query, &name)) {
        fail(desc.line_name, "Error, BBM not contructed");
        return nullptr;
    }
    if (api) api->EvtLogPost((std::string("Bad blocking scheme = ") + name).c_str());
    BadBlockMgr* scheme = nullptr;
    if (!BBSchemeContruct(query, params, &scheme)) {
        fail(desc.line_construct, "Error, BBM not contructed");
        return nullptr;
    }
    return scheme;
}

FxAreaComposite::~FxAreaComposite() {
    dbgprintf("%s: dtor\n", m_desc.name);
    // The inner schemes sit on the aligned-buffer stack above this one, the
    // FlashFX scheme on top: released in reverse order of construction.
    if (m_fx_p) m_fx_p->DeleteObj();
    m_fx_p = nullptr;
    if (m_inner_p) m_inner_p->DeleteObj();
    m_inner_p = nullptr;
}

BadBlockMgr::BB_SCHEME_PARAMS FxAreaComposite::InnerParams(u32 skip) {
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

void FxAreaComposite::InitializeBegin() {
    dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_desc.name, int(m_dev_word_size));
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kPageBytes)
        Raise(ERR_ALG_SETUP, m_desc.line_page_size, m_desc.file, "Only 2048 page devices supportted by this BBM now");
}

void FxAreaComposite::InnerSchemesInitialize(u32 fxSkip) {
    if (!m_inner_p) {
        BB_SCHEME_PARAMS p = InnerParams(0);
        m_inner_p = Construct(&p, m_desc.inner_id, m_desc);
    }
    if (!m_fx_p) {
        BB_SCHEME_PARAMS p = InnerParams(fxSkip);
        m_fx_p = Construct(&p, FX_ID, m_desc);
    }

    if (!m_inner_p) Raise(ERR_ALG_SETUP, m_desc.line_inner_missing, m_desc.file, m_desc.inner_missing);
    m_inner_p->Initialize();
    m_inner_p->NewImageDataNotify();
    if (!m_fx_p) Raise(ERR_ALG_SETUP, m_desc.line_fx_missing, m_desc.file, "FX41 not contructed");
    FxInitialize();
    m_fx_p->NewImageDataNotify();

    const u32 bmp = FxBmpFirstBlock();
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, bmp, true);
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, bmp + 1, true);
    m_flashapi_p->BlockEnableCommit();
}

void FxAreaComposite::FxInitialize() {
    // The FlashFX scheme selects its block-map blocks by its own numbers,
    // which the host applies to this scheme's blocks of the same numbers,
    // F blocks below the right ones. Its selection is put back to what was
    // there; the right blocks are selected after.
    std::vector<bool> before(m_dev_blocks);
    for (u32 b = 0; b < m_dev_blocks; ++b) before[b] = m_flashapi_p->BlockEnableGet(BLK_MAP_PROGRAM, b);
    m_fx_p->Initialize();
    bool changed = false;
    for (u32 b = 0; b < m_dev_blocks; ++b) {
        if (m_flashapi_p->BlockEnableGet(BLK_MAP_PROGRAM, b) == before[b]) continue;
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, before[b]);
        changed = true;
    }
    if (changed && m_desc.commit_restored) m_flashapi_p->BlockEnableCommit();
}

u32 FxAreaComposite::FxBmpFirstBlock() { return m_fx_p->NumBlocksProgGet() + m_fx_start - 2; }

bool FxAreaComposite::FxBmpPage(u32 block, u32 page) { return page == 0 && block >= FxBmpFirstBlock(); }

u32 FxAreaComposite::NumBlocksProgGet() {
    const u64 fxEnd = u64(m_fx_p ? m_fx_p->NumBlocksProgGet() : 0) + m_fx_start;
    return u32(std::min<u64>({fxEnd, m_dev_blocks, m_img_blocks}));
}

u32 FxAreaComposite::NumBlocksReadGet() { return NumBlocksProgGet(); }

void FxAreaComposite::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                  ImagePageInfo& info) {
    if (!m_inner_p || !m_fx_p || block >= NumBlocksProgGet() || page >= m_pages_per_block)
        Raise(ERR_RANGE, m_desc.line_page_range, m_desc.file, nullptr);
    mode = DATA_MODE_SAME;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (!FxBmpPage(block, page)) {
        m_inner_p->PageDataGet(block, page, mode, data, info);
        return;
    }
    m_fx_p->PageDataGet(block - m_fx_start, 0, mode, data, info);
    // The mark goes only into the FlashFX scheme's own per-socket pages,
    // never into a shared buffer (the host's image), nor to a socket that
    // gets nothing.
    if (mode != DATA_MODE_PER_DUT) return;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s)
        if (data[s]) std::memcpy(data[s] + m_mainarea_sz_bytes, kBmpSpareMark, sizeof kBmpSpareMark);
}

void FxAreaComposite::PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) {
    // Read-back lands where the composite's own image page lies.
    BadBlockMgr::PageDataGetRead(block, page, dst, info);
}

void FxAreaComposite::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (m_inner_p) m_inner_p->NewDevicesNotify();
    if (m_fx_p) m_fx_p->NewDevicesNotify();
}

bool FxAreaComposite::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (m_inner_p && m_inner_p->BadBlocksReadNotify()) return true;
    return m_fx_p && m_fx_p->BadBlocksReadNotify();
}
