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
};
