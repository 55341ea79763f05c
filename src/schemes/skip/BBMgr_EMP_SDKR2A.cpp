// Scheme "EMP File System for SDKR2A" (unique id 146): the plain skip layout
// of the EMP file system. Its parts carry the factory mark in spare positions
// 0, 1 and 5 (the low byte of each must read 0xFF), and the file system keeps
// its master block (MBBS) in block 0 and its image block (IFBS) in block 1,
// so a socket with either of them bad is failed after the scan. These
// messages number the socket by its device number (DUT index + 1).
//
// The mark array is built by the first Initialize and kept for the scheme's
// life.

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

#include <cstdio>
#include <iterator>

namespace {

const char* const kFile = "BBMgr_EMP_SDKR2A";
enum : u16 { LINE_MARK_ARRAY = 59, LINE_WIDTH = 61 };

const u16 kMarkCodes[] = {BadBlockMgr::BBMARK_CODE_LOW_AND,
                          BadBlockMgr::BBMARK_CODE_LOW_AND,
                          BadBlockMgr::BBMARK_CODE_NONE,
                          BadBlockMgr::BBMARK_CODE_NONE,
                          BadBlockMgr::BBMARK_CODE_NONE,
                          BadBlockMgr::BBMARK_CODE_LOW_AND,
                          BadBlockMgr::BBMARK_CODE_END};

// The blocks the file system needs good, with the line posted for each.
struct RequiredBlock {
    u32 block;
    const char* format;
};
const RequiredBlock kRequiredBlocks[] = {
    {0, "\tMBBS block of DUT%d\tis bad\n"},
    {1, "\tIFBS block of DUT%d\tis bad\n"},
};

class BBMgr_EMP_SDKR2A : public BBMgr_SkipOwn {
public:
    explicit BBMgr_EMP_SDKR2A(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipOwn(kFile, BB_SCHEME_CTOR_ARGS), m_special_bbmark_p(nullptr) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_EMP_SDKR2A>(params); }
    ~BBMgr_EMP_SDKR2A() override {
        dbgprintf("BBMgr_EMP_SDKR2A:\tdtor\n");
        if (m_special_bbmark_p) m_flashapi_p->MemFree(m_special_bbmark_p);
        m_special_bbmark_p = nullptr;
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_special_bbmark_p) return;
        if (m_dev_word_size != 1 && m_dev_word_size != 2)
            Raise(ERR_ALG_SETUP, LINE_WIDTH, kFile, "device\tdata width specified niether 16\tnor\t8!?");
        u16* codes = SpecialBBMarkAlloc(std::size(kMarkCodes), LINE_MARK_ARRAY, kFile);
        for (u32 k = 0; k < std::size(kMarkCodes); ++k) codes[k] = kMarkCodes[k];
        m_special_bbmark_p = codes;
    }

    // The base checks first; then every listed block 0 or 1 fails its socket
    // (data word 0), in list order.
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool result = false;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            for (u32 k = 0; k < m_bad_blk_listed[i]; ++k) {
                for (const RequiredBlock& r : kRequiredBlocks) {
                    if (m_bad_blk_list_p[i][k].block != r.block) continue;
                    char line[48];
                    std::snprintf(line, sizeof line, r.format, int(i + 1));
                    m_flashapi_p->EvtLogPost(line);
                    if (!m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << i), 0, 0)) result = true;
                }
            }
        }
        return result;
    }

    int HasSpecialBBmark() override { return 1; }
    u16* GetSpecialBBmark() override { return m_special_bbmark_p; }

private:
    u16* m_special_bbmark_p;  // the codes of kMarkCodes, in host memory
};

}  // namespace

BB_SCHEME_REGISTRATION("EMP File System for SDKR2A", kFile, 146, BBMgr_EMP_SDKR2A::Construct);
