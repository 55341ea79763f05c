// Scheme "Datalight FlashFX Pro 4.1" (unique id 210).

#include "schemes/formats/BBMgr_Datalight_v41.h"

#include "dbg.h"
#include "schemes/formats/FlashFxBmp.h"

#include <cstdio>

namespace {

const char* const kFile = "BBMgr_Datalight_v41";

constexpr uchar kBlockStatusGood = 0x0F;
constexpr u32 kEccChunk = 512;

}  // namespace

BB_SCHEME_REGISTRATION("Datalight FlashFX Pro 4.1", kFile, 210, BBMgrDatalight_v41::Construct);

BBMgrDatalight_v41::BBMgrDatalight_v41(BB_SCHEME_CTOR_PARAMS) : BBMgrDatalight_v3(BB_SCHEME_CTOR_ARGS) {
    dbgprintf("BBMgrDatalight_v41 construct\n");
}

BBMgrDatalight_v41::~BBMgrDatalight_v41() { dbgprintf("BBMgrDatalight_v41 Destruct()\n"); }

BadBlockMgr* BBMgrDatalight_v41::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgrDatalight_v41>(params);
}

void BBMgrDatalight_v41::Initialize() {
    dbgprintf("BBMgrDatalight_v41 Initialize()\n");
    BBMgrDatalight_v3::Initialize();

    // Settings start from their defaults at every job set-up.
    m_ECC1Pos = 12;
    m_ECC2Pos = 8;
    m_HardwareECC = 0;
    m_HeaderECC = 1;
    u32 v = 0;
    // A position whose three bytes do not fit the spare area is ignored.
    if (m_flashapi_p->SFValueGet("ECC1 store from", &v) && u64(v) + 3 <= m_spare_sz_bytes) m_ECC1Pos = u16(v);
    if (m_flashapi_p->SFValueGet("ECC2 store from", &v) && u64(v) + 3 <= m_spare_sz_bytes) m_ECC2Pos = u16(v);
    m_StatusPos = u16(m_ECC2Pos - 1);
    if (m_flashapi_p->SFValueGet("Hardware ECC", &v) && v == 1) {
        m_HardwareECC = 1;
        m_StatusPos = 3;
    }
    // Any value past the spare area (16 bits or more included) writes no status byte.
    if (m_flashapi_p->SFValueGet("Block Status Position", &v)) m_StatusPos = v > 0xFFFF ? u16(0xFFFF) : u16(v);

    char line[96];
    if (m_HardwareECC) {
        m_flashapi_p->EvtLogPost("HW ECC will be used for the header.");
    } else {
        std::snprintf(line, sizeof line, "Two copies of ECC result stored from #%u and #%u of spare area, 0 based.",
                      unsigned(m_ECC1Pos), unsigned(m_ECC2Pos));
        m_flashapi_p->EvtLogPost(line);
    }
    if (m_StatusPos < m_spare_sz_bytes) {
        std::snprintf(line, sizeof line,
                      "Block Status is stored at #%uth byte of spare area, 0 based. will be updated",
                      unsigned(m_StatusPos));
        m_flashapi_p->EvtLogPost(line);
    }
    if (m_flashapi_p->SFValueGet("FlashFX: Header ECC", &v) && v == 0) m_HeaderECC = 0;
}

bool BBMgrDatalight_v41::BadBlocksReadNotify() { return BBMgrDatalight_v3::BadBlocksReadNotify(); }

void BBMgrDatalight_v41::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                     ImagePageInfo& info) {
    BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
    if (!IsBmpPage(block, page) || mode != DATA_MODE_PER_DUT) return;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s)
        if (data[s]) HeaderSpareWrite(data[s]);
}

void BBMgrDatalight_v41::HeaderSpareWrite(uchar* p) {
    if (!m_HeaderECC) return;
    const u32 m = m_mainarea_sz_bytes;
    const u32 spare = m_spare_sz_bytes;
    if (m_StatusPos < spare) p[m + m_StatusPos] = kBlockStatusGood;
    if (m_HardwareECC) return;

    // The target computes the code over the bytes as the bus delivers them.
    BBMgr_SwapEndian(p, m_PageBytes, nullptr, uchar(m_dev_word_size * 8));
    const u32 gap = m_ECC1Pos > m_ECC2Pos ? m_ECC1Pos - m_ECC2Pos : m_ECC2Pos - m_ECC1Pos;
    for (u32 i = 0; i < m / kEccChunk; ++i) {
        if (3 * i + 3 > gap) break;  // the two copies would overlap
        uchar ecc[3];
        flashfx::DclEccBytes(DclEccGenerate(p + kEccChunk * i, kEccChunk), ecc);
        for (const u32 pos : {u32(m_ECC1Pos) + 3 * i, u32(m_ECC2Pos) + 3 * i}) {
            if (pos + 3 > spare) continue;
            for (u32 b = 0; b < 3; ++b) p[m + pos + b] = ecc[b];
        }
    }
    BBMgr_SwapEndian(p, m_PageBytes, nullptr, uchar(m_dev_word_size * 8));
}
