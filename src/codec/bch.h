// Parity of binary BCH codes (and of any shortened binary cyclic code given by
// its generator), in the bit orders that NAND controllers and boot ROMs expect.
//
// A code is its generator polynomial g of degree r. The parity of a message
// m(x) is the remainder of x^r m(x) divided by g(x): the systematic code word
// is the message followed by these r bits. A message of any length up to the
// code's own is a shortened code word, so one code serves every sector size.
//
// Where the bits come from and where they go is a BchFormat, not a copy of
// the loop: the message is read as a bit stream (first bit = highest-degree
// coefficient), taken from bytes or 16-bit little-endian words, either bit of
// a unit first, optionally complemented; the parity is written as a bit stream
// from either end of the remainder, optionally complemented, completed with
// fill bits to a whole unit, and packed the same way.
//
// The encoder is table driven, eight message bits per step, on an r-bit
// register of 32-bit words (r from 8 to kMaxParityBits).
#pragma once

#include "NandTypes.h"
#include "codec/bits.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace codec {

struct BchFormat {
    BitPacking message;
    BitPacking parity;
    bool parity_highest_first = true;  // the parity stream starts at x^(r-1), else at x^0
    bool fill_ones = false;            // value of the fill bits after the parity (not inverted)
};

class BchCode {
public:
    static constexpr int kMaxParityBits = 512;

    // The narrow-sense binary BCH code of GF(2^m) with field polynomial
    // `field_poly` that corrects t errors: g is the least common multiple of the
    // minimal polynomials of alpha^1 .. alpha^2t. Nothing when the polynomial is
    // not primitive, t < 1, or g would not fit the code length or the register.
    static std::optional<BchCode> NarrowSense(u32 field_poly, int t);

    // A code from its generator: g[k] is the coefficient (0 or 1) of x^k and
    // g[r] = 1. Nothing unless 8 <= r <= kMaxParityBits, g is monic and binary.
    static std::optional<BchCode> FromGenerator(std::span<const u8> g);
    // The same from text, one '0' or '1' per coefficient, x^0 first.
    static std::optional<BchCode> FromGeneratorText(std::string_view coefficients_x0_first);

    int ParityBits() const { return m_r; }
    const std::vector<u8>& Generator() const { return m_g; }
    // Bytes the parity of `format` takes: r bits and fill, to a whole unit.
    std::size_t ParityBytes(const BchFormat& format) const;

    // The parity of a whole message into parity[0 .. ParityBytes(format) - 1].
    void Encode(std::span<const u8> message, std::span<u8> parity, const BchFormat& format) const;

private:
    friend class BchEncoder;
    static constexpr int kMaxWords = kMaxParityBits / 32;

    explicit BchCode(std::vector<u8> g);

    int m_r;
    int m_words;             // register words, ceil(r / 32)
    std::vector<u8> m_g;
    std::vector<u32> m_table;  // 256 x m_words: (f(x) x^r) mod g for each byte f
};

// The parity of a message that arrives in pieces. The state is one register;
// the encoder refers to the code, which must outlive it.
class BchEncoder {
public:
    BchEncoder(const BchCode& code, const BchFormat& format);

    void Reset();
    // The next bytes of the message. With 16-bit word units every piece has an
    // even length (a trailing odd byte is taken as a unit of its own).
    void Update(std::span<const u8> data);
    // The parity of the message so far; the state is kept.
    void Finish(std::span<u8> parity) const;

private:
    // Eight more message bits, the first in bit 7.
    void Absorb(u8 bits);
    // Coefficient of x^k of the remainder.
    bool Coefficient(int k) const;

    const BchCode& m_code;
    BchFormat m_format;
    std::array<u32, BchCode::kMaxWords> m_reg{};
};

}  // namespace codec
