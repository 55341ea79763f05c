// Scheme "BRANNOC" (unique id 218).
//
// The last two blocks hold the table, the 40 blocks below them (20 per 1024,
// from block 2006 on this device) are the reserve, handed out from 2045
// down to 2007. Page 0 of each table block is the socket's table on 0xFF:
//   0  81 7E         signature, big endian
//   2  bad block count (replacements and reserve blocks passed over), little endian
//   4  (bad block, replacement) pairs of 2 + 2 bytes, little endian, for every
//      listed block below the table blocks (replacement 0: none)
// with the 3-byte Hamming code of main bytes 0-511 at spare bytes 6-8 and
// 0xFF elsewhere in the spare. The other pages of the table blocks carry
// image data.

#include "schemes/formats/RbaTableScheme.h"

namespace {

rba::RbaGeometry GeometryBrannoc(u32 n, u32) {
    rba::RbaGeometry g{};
    g.uba_start = 0;
    g.rba_start = n - (n / 1024) * 20 - 2;
    g.rba_size = n - g.rba_start - 2;
    g.uba_blocks = g.rba_start;
    g.table_count = 2;
    g.table[0] = n - 2;
    g.table[1] = n - 1;
    g.prog_blocks = n;
    g.skip_from = g.rba_start + 1;
    g.cand_top = n - 3;
    g.cand_bottom = g.rba_start + 1;
    g.entry_below = g.table[0];
    g.count_below = 0;
    g.deselect_from = g.rba_start;
    g.deselect_to = n - 2;
    return g;
}

const rba::RbaSchemeDesc kDescBrannoc = {
    "BBMgr_BrannocTelecom",
    "BBMgr_BrannocTelecom",
    "BBMgrBRANNOC: dtor\n",
    true,
    GeometryBrannoc,
    {256, 259, 262, 266, 280, 269, 0, 0},
    rba::CountRule::PerReplacement,
    rba::TableCopies::FixedAtEnd,
    false,
    false,
    false,
    {0x817E, 2, true, 2, false, false, 0xFF, false, rba::SpareCode::Hamming},
};

}  // namespace

class BBMgrBRANNOC : public rba::RbaTableScheme {
public:
    explicit BBMgrBRANNOC(BB_SCHEME_CTOR_PARAMS) : rba::RbaTableScheme(kDescBrannoc, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrBRANNOC>(params); }
};

BB_SCHEME_REGISTRATION("BRANNOC", "BBMgr_BrannocTelecom", 218, BBMgrBRANNOC::Construct);
