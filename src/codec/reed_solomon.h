// Systematic Reed-Solomon codes over GF(2^m), symbols of m bits.
//
// The generator has the 2t consecutive roots alpha^b .. alpha^(b + 2t - 1)
// (b = 1 for most NAND controllers). The parity of a message is the remainder
// of x^2t m(x) divided by g(x); message symbol 0 is the highest-degree
// coefficient, and parity[i] is the coefficient of x^i. How symbols are cut
// from bytes and packed back is each controller's own and stays with its user.
#pragma once

#include "NandTypes.h"
#include "codec/galois.h"

#include <optional>
#include <span>
#include <vector>

namespace codec {

class ReedSolomonCode {
public:
    // Nothing when the field polynomial is not primitive or there is no room
    // for 2t parity symbols (1 <= 2t < 2^m - 1).
    static std::optional<ReedSolomonCode> Create(u32 field_poly, int parity_symbols, u32 first_root = 1);

    const GaloisField& Field() const { return m_field; }
    int ParitySymbols() const { return static_cast<int>(m_g.size()) - 1; }
    // g[i] = coefficient of x^i; g[2t] = 1.
    const std::vector<u32>& Generator() const { return m_g; }

    // parity[0 .. 2t - 1] of the message (symbols below 2^m).
    void Encode(std::span<const u32> message, std::span<u32> parity) const;

private:
    ReedSolomonCode(const GaloisField& field, std::vector<u32> g) : m_field(field), m_g(std::move(g)) {}

    GaloisField m_field;
    std::vector<u32> m_g;
};

}  // namespace codec
