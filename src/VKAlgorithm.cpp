#include "VKAlgorithm.h"

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "dbg.h"

VKAlgorithm::VKAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : VKAlgorithm(parms, pins, ALGO_TYPE_GENERIC, PROG_API_TYPE_BASIC) {}

VKAlgorithm::VKAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E apiType)
    : m_ProgAPI_p(nullptr), m_DevParms_p(parms), m_DevPins_p(pins), m_AlgoType(type), m_APIType(apiType),
      m_SktAddr{}, m_CompDataReg_p(nullptr), m_CompMaskReg_p(nullptr) {
    dbgprintf("VKAlgorithm Constructed\n");
}

void VKAlgorithm::ProgApiPtrSet(ProgAPI* api) {
    m_ProgAPI_p = api;
    // A flash host object is the one every part of the module calls back.
    if (APITypeGet() == PROG_API_TYPE_FLASH) theLM_Phapi.LMRegisterAPI(static_cast<FlashProgAPI*>(api));
}

void VKAlgorithm::Initialize() {
    if (!m_ProgAPI_p) return;
    for (SktAddr& a : m_SktAddr) {
        a.base = m_ProgAPI_p->SktBaseAddrGet();
        a.gang_p = m_ProgAPI_p->GangSktBaseAddrGet();
    }
    m_CompDataReg_p = m_ProgAPI_p->CompareDataAddrGet();
    m_CompMaskReg_p = m_ProgAPI_p->CompareMaskAddrGet();
    dbgprintf("VKAlgorithm Initialized\n");
}

DEVPARMS* VKAlgorithm::GetDevParms() { return m_DevParms_p; }
DEVPINS* VKAlgorithm::GetDevPins() { return m_DevPins_p; }
u32 VKAlgorithm::AlgoTypeGet() { return m_AlgoType; }
PROG_API_TYPE_E VKAlgorithm::APITypeGet() { return m_APIType; }

void VKAlgorithm::PowerUp() {
    if (!m_ProgAPI_p || !m_DevParms_p) return;
    m_ProgAPI_p->SupplyLevelASet(m_DevParms_p->supply_level_a, true);
    m_ProgAPI_p->SupplyLevelBSet(m_DevParms_p->supply_level_b, true);
    m_ProgAPI_p->SupplyLevelCSet(m_DevParms_p->supply_level_c, true);
}

void VKAlgorithm::PowerDown() {
    if (!m_ProgAPI_p) return;
    m_ProgAPI_p->SupplyLevelASet(0, true);
    m_ProgAPI_p->SupplyLevelBSet(0, true);
    m_ProgAPI_p->SupplyLevelCSet(0, true);
}

void VKAlgorithm::AlgorithmDestruct(VKAlgorithm* alg) {
    if (!alg) return;
    switch (alg->AlgoTypeGet() & 0xFFFFu) {
    case 3:
    case 4:
        delete static_cast<VKAlgorithmDeletable*>(alg);
        break;
    case 5:
    case 8:
    case 9: {
        // The view is the FlashAlg part of the complete object.
        FlashAlg64* object = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
        if (alg->m_AlgoType & ALGO_TYPE_IN_ALIGNED_BUF) {
            dbgprintf("VKAlg Destruct: manual delete from LM_Phapi buffer\n");
            object->~FlashAlg64();
            LM_Phapi::AlignedBufFree(object);
        } else {
            delete object;
        }
        break;
    }
    case 6:
        delete static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
        break;
    default:
        break;
    }
}
