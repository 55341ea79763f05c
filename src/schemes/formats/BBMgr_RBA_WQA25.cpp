// Scheme "RBAWQA25" (unique id 275).
//
// Blocks 0-1975 hold the image, blocks 1976-1983 the two table copies (the
// lowest and the highest good block of that area) and blocks 1984 to the
// device end are the reserve. Page 0 of each copy is the socket's table:
//   0  81 92 A5 A7   signature
//   4  bad block count (the listed blocks below 1976 and the reserve blocks
//      passed over), big endian
//   8  next free reserve block, big endian
//   12 (bad block, replacement) pairs of 4 + 4 bytes, big endian, 0x00 after
// Pages 1-63 of the copies are zero. Every spare group of 16 bytes is 0xFF
// with the BCH parity of its sector and spare bytes 0-8 at bytes 9-15.

#include "schemes/formats/BBMgr_RBA_WQA25.h"

namespace {

rba::RbaGeometry Geometry25(u32 n, u32) {
    rba::RbaGeometry g{};
    g.uba_start = 0;
    g.uba_blocks = 1976;
    g.rba_start = 1984;
    g.rba_size = n - 1984;
    g.table_count = 2;
    g.table[0] = 1976;
    g.table[1] = 1977;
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

}  // namespace

const rba::RbaSchemeDesc BBMgrRBAWQA25::kDesc = {
    "BBMgr_RBA_WQA25",
    "BBMgr_RBA_WQA25",
    "BBMgrRBAWQA25: dtor\n",
    true,
    Geometry25,
    {306, 309, 312, 315, 330, 318, 0, 615},
    rba::CountRule::ListedBelow,
    rba::TableCopies::SearchRaise,
    true,
    true,
    false,
    {0x8192A5A7, 4, true, 4, true, true, 0x00, false, rba::SpareCode::Bch14},
};

BBMgrRBAWQA25::BBMgrRBAWQA25(BB_SCHEME_CTOR_PARAMS) : rba::RbaTableScheme(kDesc, BB_SCHEME_CTOR_ARGS) {}

BB_SCHEME_REGISTRATION("RBAWQA25", "BBMgr_RBA_WQA25", 275, BBMgrRBAWQA25::Construct);
