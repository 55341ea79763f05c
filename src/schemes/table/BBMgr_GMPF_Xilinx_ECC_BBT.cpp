// Scheme "Generic MPF NFC BBT ECC" (unique id 289), Xilinx NAND controller.

#include "schemes/table/BBMgr_GMPF_Xilinx_ECC_BBT.h"

#include "codec/hamming.h"

namespace {

constexpr const char* kFile = "BBMgr_GMPF_Xilinx_ECC_BBT";

enum : u16 {
    LINE_ASSERT = 805,
};

using codec::AddrClear;
using codec::AddrSet;

// Bit i of the 24-bit code (byte k = bits 8k .. 8k + 7). Address bits 0-2 of
// a data bit are its bit in the byte (CP1, CP2, CP4), bits 3-11 the byte
// index (Pr1 .. Pr256); "clear" is the primed parity.
const codec::ParityBit kLayout[24] = {
    AddrClear(0), AddrClear(1), AddrClear(2), AddrClear(3), AddrClear(4), AddrClear(5), AddrClear(6), AddrClear(7),
    AddrClear(8), AddrClear(9), AddrClear(10), AddrClear(11), AddrSet(0), AddrSet(1), AddrSet(2), AddrSet(3),
    AddrSet(4), AddrSet(5), AddrSet(6), AddrSet(7), AddrSet(8), AddrSet(9), AddrSet(10), AddrSet(11),
};

}  // namespace

// Chunks run to the end of the page where codes still fit.
const GmpfHammingEccBbt::ChunkCodes BBMgr_GMPF_Xilinx_ECC_BBT::CODES{ECC_OFFSET, 3, 0xFFFFFFFFu};

const FlashBbtPage::Placement BBMgr_GMPF_Xilinx_ECC_BBT::PLACEMENT{
    {2056, 2060, 0, 0, 0, 2048}, &BBMgr_GMPF_Xilinx_ECC_BBT::PageEcc, FlashBbtPage::SWAP_BEFORE_ECC};

const BBMgr_GMPF_NFC_BBT::Member BBMgr_GMPF_Xilinx_ECC_BBT::MEMBER = MemberOf(
    kFile, "BBMgr_GMPF_Xilinx_ECC_BBT was built on %s %s    Bbt-P?:%d dbg:%d", &PLACEMENT, LINE_ASSERT);

BB_SCHEME_REGISTRATION("Generic MPF NFC BBT ECC", kFile, 289, BBMgr_GMPF_Xilinx_ECC_BBT::Construct);

BBMgr_GMPF_Xilinx_ECC_BBT::BBMgr_GMPF_Xilinx_ECC_BBT(BB_SCHEME_CTOR_PARAMS)
    : GmpfHammingEccBbt(BB_SCHEME_CTOR_ARGS, MEMBER, CODES) {}

BBMgr_GMPF_Xilinx_ECC_BBT::~BBMgr_GMPF_Xilinx_ECC_BBT() {}

BadBlockMgr* BBMgr_GMPF_Xilinx_ECC_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_Xilinx_ECC_BBT>(params);
}

void BBMgr_GMPF_Xilinx_ECC_BBT::Compute512_Xil(const uchar* page, uchar* ecc, u32 offset) {
    const codec::LineColumnParity p = codec::LineColumnParityOf({page + offset, CHUNK});
    u32 code = codec::PackParity(p, kLayout);
    if (!p.total) code = ~code;
    ecc[0] = uchar(code);
    ecc[1] = uchar(code >> 8);
    ecc[2] = uchar(code >> 16);
}

void BBMgr_GMPF_Xilinx_ECC_BBT::PageEcc(uchar* page, u32 pageBytes, u32) {
    PageEccOf(page, pageBytes, CODES, &Compute512_Xil);
}
