// Scheme "Samsung GBBM2" (unique id 33): a GBBM 2.0 image on the GBBM/XSR
// frame. Per DUT three control blocks: two unlocked partition control blocks
// (the two lowest good RBA blocks) and one locked partition control block
// (the highest good device block). Control pages:
//   kind 0 "ULOCKPCH" naming the second UPCB block, kind 2 "LOCKPCHD" naming
//   the LPCB block itself, kind 3 the map of unlocked-part bad blocks, kind 4
//   the map of locked-part bad blocks (header FE FC 01 00, at most 127
//   entries); kind 1 stays all 0xFF and is never handed out.
// Placement: 512-word pages carry whole control pages (UPCB pages 0-1, map
// from page 4; LPCB pages 0-1, image pages 2-3, map from page 4); 1024-word
// pages carry them as 512-byte sectors of page 0 (PCB) and page 1 (map);
// other sizes are not served.
#pragma once

#include "schemes/shared/GbbmFrame.h"

class BBMgr_GBBM2 : public GbbmFrame {
public:
    // Logical order of the control blocks after the data blocks.
    enum CTL_BLOCK_E : u32 {
        CTL_UPCB = 0,
        CTL_UPCB2 = 1,
        CTL_LPCB = 2,
    };

    static constexpr const char* m_spec_func_OS_start = "OS: Start block";
    static constexpr const char* m_spec_func_OS_size = "OS: Number of blocks";
    // Declared by the format, not read.
    static constexpr const char* m_spec_func_PI_sig_first = "Partition Info Signature (first half)";
    static constexpr const char* m_spec_func_PI_sig_second = "Partition Info Signature (second half)";
    static constexpr const char* m_spec_func_PI_version = "Partition Info version";
    static constexpr const char* m_spec_func_version_part0 = "Version Partition 0";
    static constexpr const char* m_spec_func_version_part1 = "Version Partition 1";

    static const Member MEMBER;

    explicit BBMgr_GBBM2(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_GBBM2() override;

    void Initialize() override;

    u32 UPCB_blk(u32 dut) const { return m_ctl_blk[CTL_UPCB][dut]; }
    u32 UPCB2_blk(u32 dut) const { return m_ctl_blk[CTL_UPCB2][dut]; }
    u32 LPCB_blk(u32 dut) const { return m_ctl_blk[CTL_LPCB][dut]; }

protected:
    BBMgr_GBBM2(BB_SCHEME_CTOR_PARAMS, const Member& member);

    // Features a member reads after "Unlocked area: Start block" is set.
    virtual void MemberFeaturesRead();

    void ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                        ImagePageInfo& info) override;
    void BuildPageMain(u32 dut, uchar kind, uchar* page) override;

    // The 512-word placement.
    void SmallPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info);
};
