// Scheme "NFC MPF" (unique id 129): the generic multiple-partition scheme for
// a NAND flash controller that marks bad blocks at spare byte 0 and 53 (spare
// words 0 and 5 on a 16-bit bus) and expects bad blocks filled with zeros.
//
// Its mark array is fixed at construction and handed out whatever the page
// size; the one the generic scheme builds is never handed out.

#include "schemes/base/BBMgr_GenericMPF.h"

#include <new>

namespace {

const char* const kFile = "BBMgr_NFC_ECC_Multiple_Partition";

enum : u16 {
    LINE_MARK_WIDTH = 60,
    LINE_MARK_ALLOC = 64,
};

constexpr u32 kMarkEntries = 64;

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    explicit BBMgr_NFC_ECC_Multiple_Parition(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_GenericMPF(BB_SCHEME_CTOR_ARGS), m_nfc_bbmark_p(nullptr) {
        if (m_dev_word_size != 1 && m_dev_word_size != 2)
            Raise(ERR_ALG_SETUP, LINE_MARK_WIDTH, kFile, "device data width specified niether 16 nor 8!?");
        m_nfc_bbmark_p = new (std::nothrow) u16[kMarkEntries]();
        if (!m_nfc_bbmark_p)
            Raise(ERR_ALG_SETUP, LINE_MARK_ALLOC, kFile, "No enough memory for special bad block mark array");
        if (m_dev_word_size == 1) {
            m_nfc_bbmark_p[0] = BBMARK_CODE_LOW_AND;
            m_nfc_bbmark_p[53] = BBMARK_CODE_LOW_AND;
            m_nfc_bbmark_p[54] = BBMARK_CODE_END;
        } else {
            m_nfc_bbmark_p[0] = BBMARK_CODE_WORD_AND;
            m_nfc_bbmark_p[5] = BBMARK_CODE_WORD_AND;
            m_nfc_bbmark_p[6] = BBMARK_CODE_END;
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructScheme<BBMgr_NFC_ECC_Multiple_Parition>(params);
    }

    int FillBadBlocksWithZeros() override { return 1; }
    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_nfc_bbmark_p; }
    ~BBMgr_NFC_ECC_Multiple_Parition() override {
        delete[] m_nfc_bbmark_p;
        m_nfc_bbmark_p = nullptr;
    }

private:
    u16* m_nfc_bbmark_p;  // SpecialBBMarkArray, from the heap
};

}  // namespace

BB_SCHEME_REGISTRATION("NFC MPF", "BBMgr_NFC_ECC_Multiple_Partition", 129, BBMgr_NFC_ECC_Multiple_Parition::Construct);
