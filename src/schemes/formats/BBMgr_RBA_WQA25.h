// Scheme "RBAWQA25": a user block area, a table area of eight blocks and a
// reserved block area of the last 64 blocks; the replacement table goes, big
// endian, into page 0 of two good blocks of the table area, each sector
// protected by a BCH code over GF(2^14) in its spare group.
#pragma once

#include "schemes/formats/RbaTableScheme.h"

class BBMgrRBAWQA25 : public rba::RbaTableScheme {
public:
    explicit BBMgrRBAWQA25(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrRBAWQA25>(params); }

    static const rba::RbaSchemeDesc kDesc;

    // The layout on a device of n blocks: blocks 0 .. UbaBlocks - 1 hold the
    // image, UbaBlocks .. RbaStart - 1 the two table copies, RbaStart to the
    // device end the reserve.
    template <u32 UbaBlocks, u32 RbaStart>
    static rba::RbaGeometry LayoutOf(u32 n, u32) {
        rba::RbaGeometry g{};
        g.uba_start = 0;
        g.uba_blocks = UbaBlocks;
        g.rba_start = RbaStart;
        g.rba_size = n - g.rba_start;
        g.table_count = 2;
        g.table[0] = UbaBlocks;
        g.table[1] = UbaBlocks + 1;
        g.prog_blocks = g.uba_blocks + 2;
        g.skip_from = g.rba_start;
        g.cand_top = n - 1;
        g.cand_bottom = g.rba_start;
        g.entry_below = g.rba_start;
        g.count_below = g.table[0];
        g.deselect_from = g.table[0];
        g.deselect_to = n;
        return g;
    }

    // A member with this table and spare format: its file name, layout and
    // raise lines.
    static constexpr rba::RbaSchemeDesc DescOf(const char* file, rba::RbaGeometry (*layout)(u32, u32),
                                               rba::RbaLines lines) {
        return {
            file,
            "BBMgr_RBA_WQA25",
            "BBMgrRBAWQA25: dtor\n",
            true,
            layout,
            lines,
            rba::CountRule::ListedBelow,
            rba::TableCopies::SearchRaise,
            true,
            true,
            false,
            {0x8192A5A7, 4, true, 4, true, true, 0x00, false, rba::SpareCode::Bch14},
        };
    }
};
