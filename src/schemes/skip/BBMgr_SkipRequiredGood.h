// The skip members that refuse bad blocks inside a range of blocks that must
// be good: a bad block inside the range fails its socket the moment the
// algorithm reports it after the power-up mark scan and is not entered in the
// socket's list; bad blocks outside the range are listed and skipped.
#pragma once

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

class BBMgr_SkipRequiredGood : public BBMgr_SkipOwn {
public:
    static constexpr u16 LINE_REPORT_NOT_INIT = 110;
    // Page field of the failure address of a refused block: a page no block
    // has, so the address names the block rather than one of its pages.
    static constexpr u32 REFUSED_PAGE = 0x800;

    // className prefixes the debug line of a refused block.
    BBMgr_SkipRequiredGood(const char* className, const char* file, BB_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipOwn(file, BB_SCHEME_CTOR_ARGS),
          m_required_good_start(0),
          m_required_good_count(0),
          m_class_name(className),
          m_width_checked(false) {}

    // Once per bad block, in ascending block order, with the DUTs on which it
    // is bad. 1 when the host refused to go on after a socket failure.
    int ReportBadBlock(u16 dutMask, u32 block) override {
        if (!m_initialized) Raise(ERR_ASSERT, LINE_REPORT_NOT_INIT, m_file, "not intialized");
        const u64 end = u64(m_required_good_start) + m_required_good_count;
        if (block < m_required_good_start || block >= end) return BadBlockMgr::ReportBadBlock(dutMask, block);
        int result = 0;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            if (!(dutMask & (1u << i))) continue;
            dbgprintf("%s::ReportBadBlock() ERROR:  badblk#%u found within the block#%u~#%u is not allowed\n",
                      m_class_name, block, m_required_good_start, u32(end - 1));
            if (!m_flashapi_p->DutFailSet(AlgorithmTypes::READ, u8(1u << i), (block << 12) + REFUSED_PAGE, 0))
                result = 1;
        }
        return result;
    }

    // The algorithm reads and checks the factory marks by its own rule.
    int HasSpecialBBmark() override { return 0; }

protected:
    // The set-up every run ends with: the bus width, checked once.
    void FirstRunChecks() {
        if (m_width_checked) return;
        BusWidthCheck();
        m_width_checked = true;
    }

    u32 m_required_good_start;
    u32 m_required_good_count;

private:
    const char* const m_class_name;
    bool m_width_checked;
};
