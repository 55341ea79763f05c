// Scheme "FlashFX Pro 3.3 with BCM5892" (unique id 208): the FlashFX Pro 3.3
// header, with a tag, the software ECC of each 512-byte chunk and an ECC of
// the tag in the spare area of every header page, for a boot loader that
// reads the header with software ECC.
//
// Spare area of a header page (P the ECC position, c = main bytes / 512):
//   512-byte pages:  0-4 42 64 D9 12 0F, tag area 0-7, P = 8 by default
//   2048-byte pages: 1-5 0F 42 64 D9 12, tag area 0-31, P = 32 by default
//   P + 3k to P + 3k + 2: NANDCalcSwEcc of chunk k, complemented
//   P + 3c, P + 3c + 1:   the tag ECC, the code of 512 bytes that begin with
//                         the tag area and are 0xFF behind it
// The rest of the spare is the image's. On a 16-bit bus all of it is worked
// out over the page with its 16-bit units exchanged, then exchanged back.

#include <cstdio>
#include <cstring>

#include "schemes/formats/BBMgr_Datalight_v33.h"

namespace {

const char* const kFile = "BBMgr_Datalight_v33_BCM5892";

enum : u16 {
    LINE_SPARE_FIT = 540,
    LINE_PAGE_SIZE = 553,
};

const uchar kTag512[5] = {0x42, 0x64, 0xD9, 0x12, 0x0F};
const uchar kTag2048[5] = {0x0F, 0x42, 0x64, 0xD9, 0x12};

class BBMgrDatalight_v33_BCM5892 : public BBMgrDatalight_v33 {
public:
    explicit BBMgrDatalight_v33_BCM5892(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v33(BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgrDatalight_v33_BCM5892>(params);
    }
    ~BBMgrDatalight_v33_BCM5892() override = default;

    void Initialize() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override { return BBMgrDatalight_v33::BadBlocksReadNotify(); }

private:
    u16 m_ECCPos = 32;
};

void BBMgrDatalight_v33_BCM5892::Initialize() {
    const u32 m = m_mainarea_sz_bytes, spare = m_spare_sz_bytes;
    // The data codes and the two tag ECC bytes behind them must end inside
    // the spare area. (The layout's own limit counts only the data codes, a
    // position below S - 3 x (M / 512), and the warning names that limit
    // less one; both are one lower here, or the tag ECC of the highest
    // position would end past the spare area.)
    const u64 codes = 3 * (m / 512) + 2;
    u32 p = m == 512 ? 8 : 32;
    u32 value = 0;
    const bool given = m_flashapi_p->SFValueGet("ECC store from", &value);
    const bool accepted = given && value + codes <= spare;
    if (accepted) p = value;
    // A layout that does not fit is refused before anything is set up.
    const u32 tagArea = m == 512 ? 8 : m == 2048 ? 32 : 0;
    if ((m == 512 || m == 2048) && (p + codes > spare || tagArea > spare))
        Raise(ERR_ALG_SETUP, LINE_SPARE_FIT, kFile, "Spare area too small for the header tag and ECC\n");

    BBMgrDatalight_v33::Initialize();
    char line[96];
    if (given && !accepted) {
        std::snprintf(line, sizeof line, "WARNNING! The value %d of [ECC store from] is invalid, max #%lld allowed\n",
                      int(value), static_cast<long long>(spare) - static_cast<long long>(codes));
        m_flashapi_p->EvtLogPost(line);
    }
    m_ECCPos = u16(p);
    std::snprintf(line, sizeof line, "ECC result store from #%d byte of spare area, 0 based.\n", int(m_ECCPos));
    m_flashapi_p->EvtLogPost(line);
}

void BBMgrDatalight_v33_BCM5892::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                             ImagePageInfo& info) {
    BBMgrDatalight_v33::PageDataGet(block, page, mode, data, info);
    if (!IsHeaderPage(block, page)) return;
    const u32 m = m_mainarea_sz_bytes;
    if (m != 512 && m != 2048) Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "Page size note supported yet!\n");
    const u32 tagArea = m == 512 ? 8 : 32;
    const u32 tagEcc = m_ECCPos + 3 * (m / 512);
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        uchar* p = data[s];
        if (!p) continue;
        BBMgr_SwapEndian(p, m_raw_page_bytes, nullptr, 0);
        uchar* spare = Spare(p);
        if (m == 512)
            std::memcpy(spare, kTag512, sizeof kTag512);
        else
            std::memcpy(spare + 1, kTag2048, sizeof kTag2048);
        flashfx::SwEccChunksWrite(p, m, spare + m_ECCPos);

        uchar tag[512];
        std::memset(tag, 0xFF, sizeof tag);
        std::memcpy(tag, spare, tagArea);
        const u32 e = flashfx::NANDCalcSwEcc(tag, sizeof tag);
        const uchar x0 = uchar(~e), x1 = uchar(~(e >> 8)), x2 = uchar(~(e >> 16));
        spare[tagEcc] = x0;
        spare[tagEcc + 1] = uchar((x1 >> 4) + ((x2 & 0x0F) << 4));
        BBMgr_SwapEndian(p, m_raw_page_bytes, nullptr, 0);
    }
}

}  // namespace

BB_SCHEME_REGISTRATION("FlashFX Pro 3.3 with BCM5892", kFile, 208, BBMgrDatalight_v33_BCM5892::Construct);
