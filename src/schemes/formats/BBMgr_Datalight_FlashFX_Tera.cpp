// Scheme "Datalight FlashFX Tera" (unique id 263): the FlashFX Pro 3.3
// header (see FlashFxV33Family.h) as the Tera target reads it.
//
// It differs from "Datalight FlashFX Pro 3.3": R = floor(N x 20 / 1024); the
// header is the image's last block (H = image blocks - 1); the highest good
// block receives the header and the good block below it is the next header
// location; and the spare area of every header page carries a fixed tag and
// the software ECC of each 512-byte chunk (c = main bytes / 512):
//   512-byte pages:  0-5 42 64 D9 12 0F FF, 11-12 C2 C2
//   2048-byte pages: 0-5 FF 0F 42 64 D9 12, 44-45 C2 C2
//   P + 3k to P + 3k + 2: NANDCalcSwEcc of chunk k, complemented, with P from
//   the required "ECC store from"
// The rest of the spare is the image's. On a 16-bit bus the finished page is
// byte-exchanged in 16-bit units.

#include <cstring>

#include "dbg.h"
#include "schemes/formats/FlashFxV33Family.h"

namespace {

const char* const kFile = "BBMgr_Datalight_FlashFX_Tera";

enum : u16 {
    LINE_ECC_MISSING = 425,
    LINE_ECC_RANGE = 427,
    LINE_SPARE_FIT = 429,
    LINE_PAGE_SIZE = 995,
};

constexpr FlashFxV33Record kRecord{kFile, "BBMgr_Datalight_FlashFX_Tera: dtor\n", 20, 1, true, 448, 796, 440};

struct SpareTag {
    u32 main_bytes;
    uchar head[6];  // spare 0-5
    u32 mark;       // offset of C2 C2
};
constexpr SpareTag kTags[2] = {
    {512, {0x42, 0x64, 0xD9, 0x12, 0x0F, 0xFF}, 11},
    {2048, {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12}, 44},
};

const SpareTag* TagOf(u32 mainBytes) {
    for (const SpareTag& t : kTags)
        if (t.main_bytes == mainBytes) return &t;
    return nullptr;
}

class BBMgr_Datalight_FlashFX_Tera : public BBMgr_FlashFxV33Family {
public:
    explicit BBMgr_Datalight_FlashFX_Tera(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_FlashFxV33Family(kRecord, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_Datalight_FlashFX_Tera>(params);
    }

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;

private:
    u32 m_ECCStoreFrom_Byte = 0;
};

void BBMgr_Datalight_FlashFX_Tera::Initialize() {
    // The settings first: a refused one changes nothing.
    u32 p = 0;
    if (!m_flashapi_p->SFValueGet("ECC store from", &p))
        Raise(ERR_WORK_SPACE, LINE_ECC_MISSING, kFile, "<<ECC store from>> missed, check Database !!!");
    // The codes must stay inside the spare area.
    if (u64(p) + 3 * (m_mainarea_sz_bytes / 512) > m_spare_sz_bytes)
        Raise(ERR_WORK_SPACE, LINE_ECC_RANGE, kFile, "<<ECC store from>> out of the spare area, check Database !!!");
    if (const SpareTag* t = TagOf(m_mainarea_sz_bytes); t && t->mark + 2 > m_spare_sz_bytes)
        Raise(ERR_ALG_SETUP, LINE_SPARE_FIT, kFile, "Spare area too small for the header tag\n");
    m_ECCStoreFrom_Byte = p;
    dbgprintf("m_ECCStoreFrom_Byte = %x\n", m_ECCStoreFrom_Byte);
    BBMgr_FlashFxV33Family::Initialize();
}

void BBMgr_Datalight_FlashFX_Tera::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                               ImagePageInfo& info) {
    BBMgr_FlashFxV33Family::PageDataGet(block, page, mode, data, info);
    if (!IsHeaderPage(block, page)) return;
    const SpareTag* t = TagOf(m_mainarea_sz_bytes);
    if (!t) Raise(ERR_WORK_SPACE, LINE_PAGE_SIZE, kFile, nullptr);
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        uchar* p = data[s];
        if (!p) continue;
        uchar* spare = Spare(p);
        std::memcpy(spare, t->head, sizeof t->head);
        spare[t->mark] = spare[t->mark + 1] = 0xC2;
        flashfx::SwEccChunksWrite(p, m_mainarea_sz_bytes, spare + m_ECCStoreFrom_Byte);
        if (m_dev_word_size == 2) BBMgr_SwapEndian(p, m_raw_page_bytes, nullptr, 16);
    }
}

}  // namespace

BB_SCHEME_REGISTRATION("Datalight FlashFX Tera", kFile, 263, BBMgr_Datalight_FlashFX_Tera::Construct);
