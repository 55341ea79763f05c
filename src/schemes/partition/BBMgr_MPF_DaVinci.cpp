// Scheme "MPF - Davinci" (unique id 284): the layout of "MPF IECC" for a boot
// ROM that reads its first two partitions (the boot loaders) block by block
// where they lie: those two keep their bad blocks in place, so a logical
// block there stays on its own block on every socket, and a socket on which
// that block is bad gets none of its pages. Partitions 3 on skip bad blocks.
//
// Below "Kernel Block #" the image's boot block (block 1, page 0) must carry
// the boot loader's signature: bytes 1 to 3 ED AC A1 (the magic 0xA1ACEDxx
// in little-endian order); a page whose bytes 1 to 3 are not all non-zero is
// taken as carrying no boot loader and passes, and so is one that matches the
// signature in any of the three bytes.
//
// The on-die ECC engine stays off on every block: the boot ROM and its
// loaders keep their own ECC in the spare area.

#include "schemes/partition/BBMgr_MPF_IECC.h"

#include "dbg.h"

#include <cstdio>

namespace {

enum : u16 { LINE_SIGNATURE = 702 };

constexpr uchar kSignature[3] = {0xED, 0xAC, 0xA1};  // bytes 1 to 3 of the boot block
constexpr u32 kSignatureBlock = 1;

const BBMgr_MPF_IECC::Style kStyle{
    "BBMgr_MPF_DaVinci",
    "BBMgr_MPF_DaVinci was built on %s %s    Bbt-P?:%d dbg:%d",
    "Kernel Block #",
    2,
    true,
};

class BBMgr_MPF_DaVinci : public BBMgr_MPF_IECC {
public:
    explicit BBMgr_MPF_DaVinci(BB_SCHEME_CTOR_PARAMS) : BBMgr_MPF_IECC(kStyle, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_DaVinci>(params); }
    ~BBMgr_MPF_DaVinci() override { dbgprintf("BBMgr_MPF_DaVinci: dtor\n"); }

    // The image page, one buffer for all sockets, after the signature check
    // of the boot block. A socket gets nothing where its physical block for
    // the logical block is listed bad (the in-place partitions) or missing.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        if (block == kSignatureBlock && page == 0 && block < m_boundary) SignatureCheck(data[0]);
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            const u32 phys = m_block_map_p[s] && block < m_dev_blocks ? m_block_map_p[s][block] : NO_BLOCK;
            const bool bad = phys != NO_BLOCK && ListedBad(s, phys);
            if (phys != NO_BLOCK && !bad) continue;
            data[s] = nullptr;
            mode = DATA_MODE_PER_DUT;
            if (bad && m_debug_level && page == 0) {
                char line[64];
                std::snprintf(line, sizeof line, "Device bad block igored DUT %x block#: %x",
                              unsigned(SocketNumChange(s + 1)), unsigned(block));
                m_flashapi_p->EvtLogPost(line);
            }
        }
    }

    int BBMDisturbBlankCheck() override { return 1; }
    int QueryExpOnChipECCState(int) override { return 0; }

private:
    void SignatureCheck(const uchar* page) {
        if (!page || !page[1] || !page[2] || !page[3]) return;
        if (page[1] == kSignature[0] || page[2] == kSignature[1] || page[3] == kSignature[2]) return;
        char line[64];
        std::snprintf(line, sizeof line, "Image does not have proper Signature- %2X %2X %2X %2X!", page[1], page[2],
                      page[3], page[4]);
        m_flashapi_p->EvtLogPost(line);
        Raise(ERR_ALG_STATE, LINE_SIGNATURE, kStyle.file, "Signature missing in image.");
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("MPF - Davinci", kStyle.file, 284, BBMgr_MPF_DaVinci::Construct);
