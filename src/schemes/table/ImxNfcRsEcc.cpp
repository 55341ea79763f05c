// The i.MX NAND flash controller's Reed-Solomon sector code.

#include "schemes/table/ImxNfcRsEcc.h"

#include "codec/reed_solomon.h"

#include <optional>

namespace imxnfc {

namespace {

constexpr u32 kFieldPoly = 0x211;  // x^9 + x^4 + 1
constexpr int kParity = 8;         // t = 4
// 519 bytes = 4152 bits: 461 whole symbols and a 462nd of 3 bits.
constexpr u32 kSymbols = (MESSAGE_BYTES * 8 + 8) / 9;

const codec::ReedSolomonCode& Code() {
    static const std::optional<codec::ReedSolomonCode> code = codec::ReedSolomonCode::Create(kFieldPoly, kParity);
    return *code;
}

}  // namespace

void SectorRsEcc(const uchar* sector, uchar ecc[ECC_BYTES]) {
    // Bit j of the stream is bit j % 8 of message byte j / 8, inverted: the
    // little-endian words only fix that order (bit 0 of byte 4k first).
    u32 symbols[kSymbols] = {};
    for (u32 j = 0; j < MESSAGE_BYTES * 8; ++j) {
        const u32 bit = ((sector[j / 8] >> (j % 8)) & 1u) ^ 1u;
        symbols[j / 9] |= bit << (j % 9);
    }
    u32 parity[kParity] = {};
    Code().Encode(symbols, parity);

    // 72-bit value: p7 in bits 0-8, ..., p0 in bits 63-71.
    uchar packed[ECC_BYTES] = {};
    for (u32 i = 0; i < kParity; ++i) {
        const u32 base = 9 * (kParity - 1 - i);
        for (u32 b = 0; b < 9; ++b)
            if ((parity[i] >> b) & 1u) packed[(base + b) / 8] = uchar(packed[(base + b) / 8] | 1u << ((base + b) % 8));
    }
    for (u32 k = 0; k < ECC_BYTES; ++k) ecc[k] = uchar(~packed[k]);
}

}  // namespace imxnfc
