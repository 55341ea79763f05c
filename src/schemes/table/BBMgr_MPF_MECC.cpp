// Scheme "MPF MECC" (unique id 234).

#include "schemes/table/BBMgr_MPF_MECC.h"

#include "codec/hamming.h"
#include "schemes/table/ImxNfcRsEcc.h"

#include <cstring>

namespace {

const char* const kFile = "BBMgr_MPF_MECC";

enum : u16 {
    LINE_ASSERT = 995,
    LINE_SELF_TEST = 1121,
};

using codec::AddrClear;
using codec::AddrSet;

const codec::ParityBit kOdd[12] = {AddrSet(0), AddrSet(1), AddrSet(2), AddrSet(3),  AddrSet(4),  AddrSet(5),
                                   AddrSet(6), AddrSet(7), AddrSet(8), AddrSet(9), AddrSet(10), AddrSet(11)};
const codec::ParityBit kEven[12] = {AddrClear(0), AddrClear(1), AddrClear(2), AddrClear(3),
                                    AddrClear(4), AddrClear(5), AddrClear(6), AddrClear(7),
                                    AddrClear(8), AddrClear(9), AddrClear(10), AddrClear(11)};

constexpr u32 kData = 512;
constexpr u32 kSectors = 2;  // sectors 0 and 1 carry the code

// The self-test block and its code: the odd parities of address 0 are all
// 0, the even ones all 1.
const uchar kSelfTestEcc[imxnfc::ECC_BYTES] = {0xFF, 0xFF, 0xF0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

const FlashBbtPage::Placement BBMgr_MPF_MECC::PLACEMENT{FlashBbtPage::IMX_LAYOUT, &BBMgr_MPF_MECC::PageEcc,
                                                        FlashBbtPage::SWAP_BEFORE_ECC};

const BBMgr_GMPF_NFC_BBT::Member BBMgr_MPF_MECC::MEMBER{
    kFile,
    "BBMgr_MPF_MECC was built on %s %s    Bbt-P?:%d dbg:%d",
    "BBMgr_MPF_MECC- ",
    &BBMgr_MPF_MECC::PLACEMENT,
    LINE_ASSERT,
    false,  // debug level 0 stays 0
    false,  // x16 swap whatever the host's byte-order option
    true,   // reads tables back
    false,  // a found table block is never deselected
    false,  // no "Not used" lines
};

BB_SCHEME_REGISTRATION("MPF MECC", kFile, 234, BBMgr_MPF_MECC::Construct);

BBMgr_MPF_MECC::BBMgr_MPF_MECC(BB_SCHEME_CTOR_PARAMS) : BBMgr_GMPF_NFC_BBT(BB_SCHEME_CTOR_ARGS, MEMBER) {}

BBMgr_MPF_MECC::~BBMgr_MPF_MECC() {}

BadBlockMgr* BBMgr_MPF_MECC::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MPF_MECC>(params); }

void BBMgr_MPF_MECC::ComputeECC_V1(const uchar* page, uchar* ecc, u32 offset) {
    const codec::LineColumnParity p = codec::LineColumnParityOf({page + offset, kData});
    const u32 odd = ~codec::PackParity(p, kOdd);
    const u32 even = ~codec::PackParity(p, kEven);
    ecc[0] = uchar(odd >> 8);
    ecc[1] = uchar(odd);
    ecc[2] = uchar(even >> 8);
    ecc[3] = uchar(even);
}

void BBMgr_MPF_MECC::PageEcc(uchar* page, u32 pageBytes, u32) {
    for (u32 k = 0; k < kSectors && (k + 1) * imxnfc::SECTOR_BYTES <= pageBytes; ++k) {
        const u32 at = k * imxnfc::SECTOR_BYTES;
        ComputeECC_V1(page, page + at + imxnfc::ECC_OFFSET, at);
    }
}

void BBMgr_MPF_MECC::TablePagesBegin(u32 block, u32 page) { LogPageDataGet(block, page); }

void BBMgr_MPF_MECC::EccSelfTest(u32, u32, FlashBbtPage::Copy) {
    uchar block[kData] = {};
    block[0] = 0x01;
    uchar ecc[imxnfc::ECC_BYTES];
    std::memset(ecc, 0xFF, sizeof ecc);
    ComputeECC_V1(block, ecc, 0);
    if (m_debug >= 1) LogNine("ecc-SanityChk", ecc);
    EccSelfTestCheck(ecc, kSelfTestEcc, LINE_SELF_TEST, kFile);
}

void BBMgr_MPF_MECC::TablePageLog(u32 s, u32 block, const uchar* page) {
    if (m_debug >= 2) {
        LogAddedBlocks(s, block);
        LogNine("ecc-tbl0Check", page + imxnfc::ECC_OFFSET);
    }
    if (m_debug >= 1) LogNine("ecc-tbl1Check", page + imxnfc::SECTOR_BYTES + imxnfc::ECC_OFFSET);
}

void BBMgr_MPF_MECC::TablePagesEnd(u32 block, u32 page, uchar* const data[BB_NUM_DUTS]) {
    if (m_debug >= 1) LogTableAdded(block, page, data);
}
