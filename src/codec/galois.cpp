#include "codec/galois.h"

#include <bit>

namespace codec {

std::optional<GaloisField> GaloisField::Create(u32 poly) {
    const int bits = std::bit_width(poly) - 1;
    if (bits < 2 || bits > 16 || (poly & 1) == 0) {
        return std::nullopt;
    }
    const GaloisField field(poly, bits);
    // Primitive: the first power of alpha that is 1 is alpha^n.
    u32 x = 1;
    for (u32 e = 1; e < field.Order(); ++e) {
        x = field.Times2(x);
        if (x == 1) {
            return std::nullopt;
        }
    }
    if (field.Times2(x) != 1) {
        return std::nullopt;
    }
    return field;
}

u32 GaloisField::Times2(u32 a) const {
    a <<= 1;
    if (a >> m_bits) {
        a ^= m_poly;
    }
    return a;
}

u32 GaloisField::Mul(u32 a, u32 b) const {
    u32 product = 0;
    for (; b != 0; b >>= 1) {
        if (b & 1) {
            product ^= a;
        }
        a = Times2(a);
    }
    return product;
}

u32 GaloisField::Pow(u32 a, u32 e) const {
    u32 result = 1;
    for (; e != 0; e >>= 1) {
        if (e & 1) {
            result = Mul(result, a);
        }
        a = Mul(a, a);
    }
    return result;
}

std::vector<u32> GaloisField::PolyFromRoots(std::span<const u32> exponents) const {
    std::vector<u32> poly{1};
    for (u32 e : exponents) {
        const u32 a = Alpha(e);
        poly.push_back(0);
        for (std::size_t i = poly.size() - 1; i > 0; --i) {
            poly[i] = poly[i - 1] ^ Mul(poly[i], a);
        }
        poly[0] = Mul(poly[0], a);
    }
    return poly;
}

}  // namespace codec
