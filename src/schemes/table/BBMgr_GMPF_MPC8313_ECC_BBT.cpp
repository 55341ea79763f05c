// Scheme "Generic MPF NFC BBT ECC" (unique id 291), MPC8313 NAND controller.

#include "schemes/table/BBMgr_GMPF_MPC8313_ECC_BBT.h"

#include "codec/hamming.h"

namespace {

constexpr const char* kFile = "BBMgr_GMPF_MPC8313_ECC_BBT";

enum : u16 {
    LINE_ASSERT = 792,
};

using codec::AddrClear;
using codec::AddrSet;

// Bit i of the 24-bit code (byte k = bits 8k .. 8k + 7): pairs (primed,
// plain) of Pr1 .. Pr256, then of CP1, CP2, CP4.
const codec::ParityBit kLayout[24] = {
    AddrClear(3),  AddrSet(3),  AddrClear(4),  AddrSet(4),  AddrClear(5),  AddrSet(5),  AddrClear(6),  AddrSet(6),
    AddrClear(7),  AddrSet(7),  AddrClear(8),  AddrSet(8),  AddrClear(9),  AddrSet(9),  AddrClear(10), AddrSet(10),
    AddrClear(11), AddrSet(11), AddrClear(0),  AddrSet(0),  AddrClear(1),  AddrSet(1),  AddrClear(2),  AddrSet(2),
};

}  // namespace

// The main area ends where the spare area begins, 8 bytes before chunk 0's
// code: the codes lie in the spare area.
const GmpfHammingEccBbt::ChunkCodes BBMgr_GMPF_MPC8313_ECC_BBT::CODES{ECC_OFFSET, ECC_STRIDE, ECC_OFFSET - 8};

const FlashBbtPage::Placement BBMgr_GMPF_MPC8313_ECC_BBT::PLACEMENT{
    {2059, 2063, 0, 0, 0, 2048}, &BBMgr_GMPF_MPC8313_ECC_BBT::PageEcc, FlashBbtPage::SWAP_BEFORE_ECC};

const BBMgr_GMPF_NFC_BBT::Member BBMgr_GMPF_MPC8313_ECC_BBT::MEMBER = MemberOf(
    kFile, "BBMgr_GMPF_MPC8313_ECC_BBT was built on %s %s    Bbt-P?:%d dbg:%d", &PLACEMENT, LINE_ASSERT);

BB_SCHEME_REGISTRATION("Generic MPF NFC BBT ECC", kFile, 291, BBMgr_GMPF_MPC8313_ECC_BBT::Construct);

BBMgr_GMPF_MPC8313_ECC_BBT::BBMgr_GMPF_MPC8313_ECC_BBT(BB_SCHEME_CTOR_PARAMS)
    : GmpfHammingEccBbt(BB_SCHEME_CTOR_ARGS, MEMBER, CODES) {}

BBMgr_GMPF_MPC8313_ECC_BBT::~BBMgr_GMPF_MPC8313_ECC_BBT() {}

BadBlockMgr* BBMgr_GMPF_MPC8313_ECC_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_MPC8313_ECC_BBT>(params);
}

void BBMgr_GMPF_MPC8313_ECC_BBT::Compute512_MPC8313(const uchar* page, uchar* ecc, u32 offset) {
    const u32 code = ~codec::PackParity(codec::LineColumnParityOf({page + offset, CHUNK}), kLayout);
    ecc[0] = uchar(code);
    ecc[1] = uchar(code >> 8);
    ecc[2] = uchar(code >> 16);
}

void BBMgr_GMPF_MPC8313_ECC_BBT::PageEcc(uchar* page, u32 pageBytes, u32) {
    PageEccOf(page, pageBytes, CODES, &Compute512_MPC8313);
}
