// Scheme "BBM ICERA 4bit ECC" (unique id 240): the ICERA layout whose header
// and bitmap pages carry, per 528-byte fragment of the raw page, the 52
// parity bits of a reflected cyclic code (a BCH code correcting 4 bits).
//
// The raw page is cut into fragments at 0, 528, 1056 and 1584, the last one
// 520 bytes long so that it covers the parity bytes of the first three but
// not its own. Fragment i's parity goes to spare bytes 16 i + 8 .. 16 i + 15.

#include "schemes/formats/IceraScheme.h"
#include "codec/bytes.h"

#include <cstring>

namespace {

const char* const kFile = "BBMgr_ICERA_4bitECC";

const IceraScheme::Member kMember{
    kFile,
    "BBMgr_ICERA_4bitECC",
    {316, 366, 381, 438, 441, 444, 447, 473, 398, 402, 487},
};

}  // namespace

BB_SCHEME_REGISTRATION("BBM ICERA 4bit ECC", kFile, 240, BBMgr_ICERA_4bitECC::Construct);

BBMgr_ICERA_4bitECC::BBMgr_ICERA_4bitECC(BB_SCHEME_CTOR_PARAMS) : IceraScheme(BB_SCHEME_CTOR_ARGS, kMember) {}

BadBlockMgr* BBMgr_ICERA_4bitECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_ICERA_4bitECC>(params);
}

void BBMgr_ICERA_4bitECC::CalculateParity(const uchar* fragment, u32 bytes, uchar* parity) {
    u32 s0 = 0, s1 = 0;
    for (u32 w = 0; w + 3 < bytes; w += 4) {
        const u32 word = codec::GetLe32(fragment + w);
        for (u32 bit = 0; bit < 32; ++bit) {
            const u32 f = (s0 ^ (word >> bit)) & 1u;
            s0 = ((s1 & 1u) << 31 | s0 >> 1) ^ (f ? 0x8D860000u : 0u);
            s1 = (s1 >> 1) ^ (f ? 0x97479u : 0u);
        }
    }
    for (u32 k = 0; k < 4; ++k) {
        parity[k] = uchar(s0 >> (8 * k));
        parity[4 + k] = uchar(s1 >> (8 * k));
    }
}

void BBMgr_ICERA_4bitECC::Calculate4bitECC(uchar* page) {
    for (u32 i = 0; i < NUM_FRAGMENTS; ++i) {
        const u32 bytes = i + 1 < NUM_FRAGMENTS ? FRAGMENT_BYTES : FRAGMENT_BYTES - PARITY_BYTES;
        CalculateParity(page + FRAGMENT_BYTES * i, bytes, page + MAIN_BYTES + 16 * i + 8);
    }
}

void BBMgr_ICERA_4bitECC::FragmentEccWrite(uchar* page) { Calculate4bitECC(page); }

bool BBMgr_ICERA_4bitECC::FragmentEccCheck(uchar* page, u32, int) {
    // The spare area as read against the one the page's data gives.
    uchar read[SPARE_BYTES];
    std::memcpy(read, page + MAIN_BYTES, SPARE_BYTES);
    Calculate4bitECC(page);
    return std::memcmp(read, page + MAIN_BYTES, SPARE_BYTES) == 0;
}
