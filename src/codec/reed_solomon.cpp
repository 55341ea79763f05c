#include "codec/reed_solomon.h"

#include <algorithm>

namespace codec {

std::optional<ReedSolomonCode> ReedSolomonCode::Create(u32 field_poly, int parity_symbols, u32 first_root) {
    const std::optional<GaloisField> field = GaloisField::Create(field_poly);
    if (!field || parity_symbols < 1 || static_cast<u32>(parity_symbols) >= field->Order()) {
        return std::nullopt;
    }
    std::vector<u32> roots(static_cast<std::size_t>(parity_symbols));
    for (std::size_t j = 0; j < roots.size(); ++j) {
        roots[j] = first_root + static_cast<u32>(j);
    }
    return ReedSolomonCode(*field, field->PolyFromRoots(roots));
}

void ReedSolomonCode::Encode(std::span<const u32> message, std::span<u32> parity) const {
    const std::size_t n = m_g.size() - 1;
    std::vector<u32> reg(n, 0);  // reg[i] = coefficient of x^i
    for (u32 symbol : message) {
        const u32 feedback = symbol ^ reg[n - 1];
        for (std::size_t i = n - 1; i > 0; --i) {
            reg[i] = reg[i - 1] ^ m_field.Mul(feedback, m_g[i]);
        }
        reg[0] = m_field.Mul(feedback, m_g[0]);
    }
    std::copy_n(reg.begin(), std::min(n, parity.size()), parity.begin());
}

}  // namespace codec
