// The skip rule of the schemes that derive from BadBlockMgr directly and
// carry their own skip translation: on each socket separately a logical block
// goes to the next physical block that is not in that socket's bad block
// list, counting every listed block it passes from a start block on. One
// implementation serves every such scheme; the scheme passes its source file
// name so that a raise names the scheme.
//
// Invariants: every result lies below m_dev_blocks on every DUT, active or
// not, or the translation raises ERR_RANGE; the program and read counts leave
// the device's last m_blk_bad_max blocks as a reserve.
#pragma once

#include "BadBlockMgr.h"

#include <algorithm>

class BBMgr_SkipOwn : public BadBlockMgr {
public:
    // Line the host shows for a translation past the device end.
    static constexpr u16 LINE_SKIP_RANGE = 101;
    // Lines of the set-up checks several members share.
    static constexpr u16 LINE_LARGE_PAGE = 64;
    static constexpr u16 LINE_BUS_WIDTH = 90;

    BBMgr_SkipOwn(const char* file, BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_file(file) {}

    // The three-argument form from block 0.
    void BlockNumTranslate(u32 logical, u32* phys) override { BlockNumTranslate(logical, phys, 0); }
    // min(m_img_blocks, m_dev_blocks - m_blk_bad_max); nothing when the
    // reserve takes the whole device.
    u32 NumBlocksProgGet() override {
        const u32 usable = m_dev_blocks > m_blk_bad_max ? m_dev_blocks - m_blk_bad_max : 0;
        return std::min(m_img_blocks, usable);
    }
    // Reads cover the blocks that programming covers.
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // Every DUT: the logical block plus the listed bad blocks in [start, the
    // block reached]; listed blocks below start are not counted.
    /* 43 */ virtual void BlockNumTranslate(u32 logical, u32* phys, u32 start) {
        SkipWalk(logical, phys, start);
        for (u32 i = 0; i < BB_NUM_DUTS; ++i)
            if (phys[i] >= m_dev_blocks) Raise(ERR_RANGE, LINE_SKIP_RANGE, m_file, nullptr);
    }

protected:
    // The members that serve large-page devices only: a spare area of 64 words.
    void LargePageCheck() {
        if (m_spare_size != 64)
            Raise(ERR_ALG_SETUP, LINE_LARGE_PAGE, m_file, "Only Large page devices supportted by this BBM now");
    }
    // A bus of 8 or 16 bits.
    void BusWidthCheck() {
        if (m_dev_word_size != 1 && m_dev_word_size != 2)
            Raise(ERR_ALG_SETUP, LINE_BUS_WIDTH, m_file, "device data width specified niether 16 nor 8!?");
    }

    const char* const m_file;
};

// The members that leave some pages blank: after the linear paging, a page
// that is to stay erased gets four null pointers, so it is neither programmed
// nor verified on any socket. Reads still store every page (the base
// PageDataGetRead).
class BBMgr_SkipBlankPages : public BBMgr_SkipOwn {
public:
    using BBMgr_SkipOwn::BBMgr_SkipOwn;

    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SAME;
        if (PageStaysBlank(block, page, data[0]))
            for (u32 i = 0; i < BB_NUM_DUTS; ++i) data[i] = nullptr;
    }

protected:
    // block is the logical block; data the image page.
    virtual bool PageStaysBlank(u32 block, u32 page, const uchar* data) = 0;
};

// The blank pages of logical block 0 of the MLC members, as a set of pages.
struct SkipMlcBlankPages {
    const u8* pages;
    u32 count;

    bool Holds(u32 page) const { return std::find(pages, pages + count, page) != pages + count; }
};

// An MLC member: the pages of its set in logical block 0 stay erased (the
// boot ROM of the target reads its own data there).
class BBMgr_SkipMlcBase : public BBMgr_SkipBlankPages {
public:
    BBMgr_SkipMlcBase(const SkipMlcBlankPages& blank, const char* file, BB_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipBlankPages(file, BB_SCHEME_CTOR_ARGS), m_blank(blank) {}

protected:
    bool PageStaysBlank(u32 block, u32 page, const uchar*) override { return block == 0 && m_blank.Holds(page); }

private:
    const SkipMlcBlankPages m_blank;
};

// Pages 4 to 9 of logical block 0 (and 126, 127 of 128-page blocks); the
// members MLC2, MLC4 and MLC5 share it.
inline constexpr u8 kSkipMlc2BlankPages[] = {4, 5, 6, 7, 8, 9, 126, 127};
inline constexpr SkipMlcBlankPages kSkipMlc2Blank{kSkipMlc2BlankPages, sizeof(kSkipMlc2BlankPages)};
