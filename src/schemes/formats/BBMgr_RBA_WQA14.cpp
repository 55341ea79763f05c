// Scheme "RBAWQA14" (unique id 277).
//
// Block 0 holds the table on every socket; logical block t >= 1 lies on block
// t + 1 (block 1 stays unused), logical 959 on block 960, and the blocks from
// 961 to the device end are the reserve. Page 0 of block 0 is the socket's
// table, every word little endian:
//   0  A6 A5 92 81   signature
//   4  bad block count (listed blocks below 960 and reserve blocks passed over)
//   8  next free reserve block
//   12 (bad block, replacement) pairs of 4 + 4 bytes
// laid into the data parts of four interleaved 528-byte sectors (512 data
// bytes, 16 spare bytes: 0xFF x 6 and the Reed-Solomon parity). Pages 1-63
// of block 0 are zero sectors with their parity.
//
// Block 960 carries logical 959, so the reserve handed out starts at 961 and a
// bad block 960 gets a replacement and an entry like any user block.

#include "schemes/formats/RbaTableScheme.h"

namespace {

rba::RbaGeometry Geometry14(u32 n, u32) {
    rba::RbaGeometry g{};
    g.uba_start = 1;
    g.uba_blocks = 959;
    g.rba_start = 960;
    g.rba_size = n - 960;
    g.table_count = 1;
    g.table[0] = 0;
    g.table[1] = 0;
    g.prog_blocks = g.uba_blocks + 1;
    g.skip_from = g.rba_start + 1;
    g.cand_top = n - 1;
    g.cand_bottom = g.rba_start + 1;
    g.entry_below = g.rba_start + 1;
    g.count_below = g.rba_start;
    g.deselect_from = g.rba_start;
    g.deselect_to = n;
    return g;
}

const rba::RbaSchemeDesc kDesc14 = {
    "BBMgr_RBA_WQA14",
    "BBMgr_RBA_WQA14",
    "BBMgrRBAWQA14: dtor\n",
    true,
    Geometry14,
    {343, 346, 349, 352, 372, 355, 419, 0},
    rba::CountRule::ListedBelow,
    rba::TableCopies::BlockZero,
    true,
    true,
    true,
    {0x8192A5A6, 4, false, 4, false, true, 0x00, true, rba::SpareCode::Rs10},
};

}  // namespace

class BBMgrRBAWQA14 : public rba::RbaTableScheme {
public:
    explicit BBMgrRBAWQA14(BB_SCHEME_CTOR_PARAMS) : rba::RbaTableScheme(kDesc14, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrRBAWQA14>(params); }
};

BB_SCHEME_REGISTRATION("RBAWQA14", "BBMgr_RBA_WQA14", 277, BBMgrRBAWQA14::Construct);
