// Scheme "BCM Rererved Style" (unique id 193).
//
// The reserve is the last 32 blocks per 1024 (1984-2047 here, handed out from
// 2047 down to 1985); the table copies bound the table area below it: the
// first good block from 1952 up (from 1968 on pages larger than 2048 bytes)
// and the first good block from 1983 down. Page 0 of each copy is the
// socket's table, the words of "RBAWQA25" (big endian, 0x00 after the
// entries) with an entry for every listed block up to the first table block;
// each spare group is 0xFF with the BCH parity over GF(2^13) of its sector
// and nine 0xFF bytes at bytes 9-15. The other pages carry image data.

#include "schemes/formats/RbaTableScheme.h"

namespace {

rba::RbaGeometry GeometryBcm(u32 n, u32 mainBytes) {
    rba::RbaGeometry g{};
    g.uba_start = 0;
    g.rba_size = (n / 1024) * 32;
    g.rba_start = n - g.rba_size;
    g.uba_blocks = g.rba_start;
    g.table_count = 2;
    g.table[0] = g.rba_start - (mainBytes <= 2048 ? 32 : 16);
    g.table[1] = g.rba_start - 1;
    g.prog_blocks = g.uba_blocks + 2;
    g.skip_from = g.table[0] + 1;
    g.cand_top = n - 1;
    g.cand_bottom = g.rba_start + 1;
    g.entry_below = g.table[0] + 1;
    g.count_below = 0;
    g.deselect_from = g.rba_start;
    g.deselect_to = n;
    return g;
}

const rba::RbaSchemeDesc kDescBcm = {
    "BBMgr_RBA4BCM",
    "BBMgr_RBA4BCM",
    "BBMgrRBA4BCM: dtor\n",
    false,
    GeometryBcm,
    {283, 286, 289, 293, 310, 296, 0, 0},
    rba::CountRule::PerReplacement,
    rba::TableCopies::SearchFail,
    false,
    false,
    false,
    {0x8192A5A7, 4, true, 4, true, true, 0x00, false, rba::SpareCode::Bch13},
};

}  // namespace

class BBMgrRBA4BCM : public rba::RbaTableScheme {
public:
    explicit BBMgrRBA4BCM(BB_SCHEME_CTOR_PARAMS) : rba::RbaTableScheme(kDescBcm, BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrRBA4BCM>(params); }
};

BB_SCHEME_REGISTRATION("BCM Rererved Style", "BBMgr_RBA4BCM", 193, BBMgrRBA4BCM::Construct);
