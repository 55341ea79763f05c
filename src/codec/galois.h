// Arithmetic in a binary extension field GF(2^m), 2 <= m <= 16, in polynomial
// basis: an element is an m-bit value whose bit i is the coefficient of
// alpha^i, alpha being a root of the field polynomial.
//
// The field keeps no tables. A product is a carry-less multiplication reduced
// by the field polynomial, so a field costs nothing to hold and GF(2^15) is as
// cheap as GF(2^4). The codes built on it (BCH generators, Reed-Solomon) do a
// few thousand products at set-up or per sector, where tables would not pay.
#pragma once

#include "NandTypes.h"

#include <optional>
#include <span>
#include <vector>

namespace codec {

class GaloisField {
public:
    // The field of `poly` (bit i = coefficient of x^i, degree m from 2 to 16),
    // or nothing when the polynomial is not primitive: alpha must run through
    // all 2^m - 1 nonzero elements before it returns to 1.
    static std::optional<GaloisField> Create(u32 poly);

    int Bits() const { return m_bits; }
    u32 Poly() const { return m_poly; }
    // Number of nonzero elements, n = 2^m - 1, the period of alpha.
    u32 Order() const { return (1u << m_bits) - 1; }

    u32 Mul(u32 a, u32 b) const;
    u32 Pow(u32 a, u32 e) const;
    // alpha^e, for any e (taken modulo the order).
    u32 Alpha(u32 e) const { return Pow(2, e % Order()); }

    // The monic polynomial whose roots are alpha^e for the given exponents:
    // result[i] is the coefficient of x^i.
    std::vector<u32> PolyFromRoots(std::span<const u32> exponents) const;

private:
    GaloisField(u32 poly, int bits) : m_poly(poly), m_bits(bits) {}
    // a * alpha.
    u32 Times2(u32 a) const;

    u32 m_poly;
    int m_bits;
};

}  // namespace codec
