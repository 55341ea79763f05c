// Scheme "BBM_Lundavar_UBI" (unique id 276): "BBM_Lundavar" for images whose
// upper partitions hold a UBI file system. From "MTD1 Start block" on, a
// partition short of good blocks does not fail the socket: its last logical
// blocks are left unmapped there and their pages are not written on that
// socket, while the other sockets write them (UBI copes with the missing
// blocks). Without the feature every partition fails a short socket.
// "MTD2 Start block" to "MTD4 Start block" are kept and echoed only.

#include "schemes/partition/LundavarPartitions.h"

#include "dbg.h"

#include <cstdio>

namespace {

constexpr BBMgr_LundavarPartitions::Style kStyle{
    .file = "..\\BBMgr_Lundavar_UBI.cpp",
    .line_start = 191,
    .line_end = 194,
    .line_length = 197,
    .line_end_past_device = 202,
    .line_layout = 204,
    .line_no_memory = 250,
    .line_page_size = 292,
    .line_mark_setting = 335,
    .line_width = 346,
    .line_translate = 520,
    .line_assert_end = 566,
    .line_assert_start = 567,
    .mark_8192 = true,
    .trace = true,
};

enum : u16 { LINE_PAGE_RANGE = 643 };

constexpr u32 kMtdCount = 4;

class BBMgr_Lundavar_UBI : public BBMgr_LundavarPartitions {
public:
    explicit BBMgr_Lundavar_UBI(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_LundavarPartitions(kStyle, BB_SCHEME_CTOR_ARGS), m_MTD_StartBLK{} {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Lundavar_UBI>(params); }
    ~BBMgr_Lundavar_UBI() override { dbgprintf("BBMgr_Lundavar_UBI: dtor\n"); }

    // The partition set-up, then the MTD start blocks; MTD1 is the boundary.
    void Initialize() override {
        BBMgr_LundavarPartitions::Initialize();
        m_shortfall_end = m_dev_blocks;
        for (u32 k = 0; k < kMtdCount; ++k) {
            char name[32];
            std::snprintf(name, sizeof name, "MTD%u Start block", k + 1);
            u32 value = 0;
            const bool given = m_flashapi_p->SFValueGet(name, &value);
            m_MTD_StartBLK[k] = given ? value : 0;
            if (!given) continue;
            dbgprintf("m_MTD%u_StartBLK=%x\n", k + 1, unsigned(value));
            if (k == 0) m_shortfall_end = value;
        }
    }

    // The image page; a socket whose map leaves the logical block unmapped
    // gets nothing.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        if (block >= NumBlocksProgGet() || page >= m_pages_per_block)
            Raise(ERR_RANGE, LINE_PAGE_RANGE, kStyle.file, nullptr);
        BBMgr_LundavarPartitions::PageDataGet(block, page, mode, data, info);
    }

private:
    u32 m_MTD_StartBLK[kMtdCount];
};

}  // namespace

BB_SCHEME_REGISTRATION("BBM_Lundavar_UBI", kStyle.file, 276, BBMgr_Lundavar_UBI::Construct);
