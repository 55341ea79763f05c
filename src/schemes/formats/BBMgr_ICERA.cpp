// Scheme "BBM ICERA" (unique id 152): the ICERA layout whose header and
// bitmap pages carry, per 528-byte fragment of the raw page, a 16-bit
// Hamming code (mphalnand_ECCCalculate) at spare bytes 16 j + 8 and 16 j + 9,
// little-endian. A fragment's own code bytes are 0 while it is encoded; the
// last fragment covers the codes of the other three.

#include "schemes/formats/IceraScheme.h"

#include "codec/bytes.h"
#include "dbg.h"

namespace {

const char* const kFile = "BBMgr_ICERA";

const IceraScheme::Member kMember{
    kFile,
    "BBMgr_ICERA",
    {311, 361, 376, 433, 436, 439, 442, 468, 393, 397, 482},
};

uchar* EccAt(uchar* page, u32 j) { return page + IceraScheme::MAIN_BYTES + 16 * j + 8; }

}  // namespace

BB_SCHEME_REGISTRATION("BBM ICERA", kFile, 152, BBMgr_ICERA::Construct);

BBMgr_ICERA::BBMgr_ICERA(BB_SCHEME_CTOR_PARAMS) : IceraScheme(BB_SCHEME_CTOR_ARGS, kMember) {}

BadBlockMgr* BBMgr_ICERA::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ICERA>(params); }

u16 BBMgr_ICERA::mphalnand_ECCCalculate(const uchar* fragment, u32 bytes) {
    u32 a = 0, p = 0;
    for (u32 k = 0; k < bytes; ++k) {
        a ^= fragment[k];
        u32 v = fragment[k];
        v ^= v >> 4;
        v ^= v >> 2;
        v ^= v >> 1;
        if (v & 1u) p ^= k;
    }
    auto bit = [a](u32 n) { return (a >> n) & 1u; };
    const u32 b0 = bit(0) ^ bit(1) ^ bit(5) ^ bit(6) ^ bit(7);
    const u32 b1 = bit(1) ^ bit(3) ^ bit(4) ^ bit(7);
    const u32 b2 = bit(0) ^ bit(1) ^ bit(2) ^ bit(4) ^ bit(6);
    const u32 b3 = bit(0) ^ bit(2) ^ bit(3) ^ bit(5);
    return u16(b0 | b1 << 1 | b2 << 2 | b3 << 3 | p << 4);
}

void BBMgr_ICERA::FragmentEccWrite(uchar* page) {
    for (u32 j = 0; j < NUM_FRAGMENTS; ++j) {
        uchar* e = EccAt(page, j);
        e[0] = e[1] = 0;
        const u16 ecc = mphalnand_ECCCalculate(page + FRAGMENT_BYTES * j, FRAGMENT_BYTES);
        codec::PutLe16(e, ecc);
    }
}

bool BBMgr_ICERA::FragmentEccCheck(uchar* page, u32 dut, int index) {
    for (u32 j = 0; j < NUM_FRAGMENTS; ++j) {
        uchar* e = EccAt(page, j);
        const u16 stored = u16(codec::GetLe16(e));
        e[0] = e[1] = 0;
        const u16 ecc = mphalnand_ECCCalculate(page + FRAGMENT_BYTES * j, FRAGMENT_BYTES);
        if (ecc != stored) {
            dbgprintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", index);
            dbgprintf("dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n", int(dut),
                      unsigned(j), int(MAIN_BYTES + 16 * j + 8), int(FRAGMENT_BYTES * j));
            dbgprintf("ecc = 0x%X, realecc = 0x%X\n", unsigned(stored), unsigned(ecc));
            return false;
        }
        codec::PutLe16(e, stored);
    }
    return true;
}
