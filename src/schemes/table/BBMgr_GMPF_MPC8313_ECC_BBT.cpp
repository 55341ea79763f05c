// Scheme "Generic MPF NFC BBT ECC" (unique id 291), MPC8313 NAND controller.

#include "schemes/table/BBMgr_GMPF_MPC8313_ECC_BBT.h"

#include "codec/hamming.h"

namespace {

const char* const kFile = "BBMgr_GMPF_MPC8313_ECC_BBT";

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

constexpr u32 kChunk = 512;
// The main area ends where the spare area begins, 8 bytes before chunk 0's code.
constexpr u32 kMainBytes = BBMgr_GMPF_MPC8313_ECC_BBT::ECC_OFFSET - 8;

}  // namespace

const FlashBbtPage::Placement BBMgr_GMPF_MPC8313_ECC_BBT::PLACEMENT{
    {2059, 2063, 0, 0, 0, 2048}, &BBMgr_GMPF_MPC8313_ECC_BBT::PageEcc, FlashBbtPage::SWAP_BEFORE_ECC};

const BBMgr_GMPF_NFC_BBT::Member BBMgr_GMPF_MPC8313_ECC_BBT::MEMBER{
    kFile,
    "BBMgr_GMPF_MPC8313_ECC_BBT was built on %s %s    Bbt-P?:%d dbg:%d",
    "GMPF_NFC_BBT_ECC- ",
    &BBMgr_GMPF_MPC8313_ECC_BBT::PLACEMENT,
    LINE_ASSERT,
    false,  // debug level 0 stays 0
    false,  // x16 swap whatever the host's byte-order option
    false,  // no read-back
    false,
    true,
};

BB_SCHEME_REGISTRATION("Generic MPF NFC BBT ECC", kFile, 291, BBMgr_GMPF_MPC8313_ECC_BBT::Construct);

BBMgr_GMPF_MPC8313_ECC_BBT::BBMgr_GMPF_MPC8313_ECC_BBT(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_GMPF_NFC_BBT(BB_SCHEME_CTOR_ARGS, MEMBER) {}

BBMgr_GMPF_MPC8313_ECC_BBT::~BBMgr_GMPF_MPC8313_ECC_BBT() {}

BadBlockMgr* BBMgr_GMPF_MPC8313_ECC_BBT::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GMPF_MPC8313_ECC_BBT>(params);
}

void BBMgr_GMPF_MPC8313_ECC_BBT::Compute512_MPC8313(const uchar* page, uchar* ecc, u32 offset) {
    const u32 code = ~codec::PackParity(codec::LineColumnParityOf({page + offset, kChunk}), kLayout);
    ecc[0] = uchar(code);
    ecc[1] = uchar(code >> 8);
    ecc[2] = uchar(code >> 16);
}

// Chunks of the main area only: the ECC bytes lie in the spare area.
void BBMgr_GMPF_MPC8313_ECC_BBT::PageEcc(uchar* page, u32 pageBytes, u32) {
    for (u32 i = 0; ECC_OFFSET + ECC_STRIDE * i + 3 <= pageBytes && (i + 1) * kChunk <= kMainBytes; ++i)
        Compute512_MPC8313(page, page + ECC_OFFSET + ECC_STRIDE * i, i * kChunk);
}

void BBMgr_GMPF_MPC8313_ECC_BBT::TablePagesBegin(u32 block, u32 page) { LogPageDataGet(block, page); }

void BBMgr_GMPF_MPC8313_ECC_BBT::TablePageLog(u32, u32, const uchar* page) {
    if (m_debug < 1) return;
    for (u32 i = 0; ECC_OFFSET + ECC_STRIDE * i + 3 <= m_page_sz_bytes && (i + 1) * kChunk <= kMainBytes; ++i) {
        const uchar* e = page + ECC_OFFSET + ECC_STRIDE * i;
        LogF("ecc-tbl0Check %X %X %X %X   %X %X %X", page[0], page[1], page[2], page[3], e[0], e[1], e[2]);
    }
}
