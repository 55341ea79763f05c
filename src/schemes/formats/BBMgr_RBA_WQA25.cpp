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

const rba::RbaSchemeDesc BBMgrRBAWQA25::kDesc =
    DescOf("BBMgr_RBA_WQA25", &LayoutOf<1976, 1984>, {306, 309, 312, 315, 330, 318, 0, 615});

BBMgrRBAWQA25::BBMgrRBAWQA25(BB_SCHEME_CTOR_PARAMS) : rba::RbaTableScheme(kDesc, BB_SCHEME_CTOR_ARGS) {}

BB_SCHEME_REGISTRATION("RBAWQA25", "BBMgr_RBA_WQA25", 275, BBMgrRBAWQA25::Construct);
