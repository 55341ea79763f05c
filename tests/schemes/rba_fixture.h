// Helpers for the reserved-block-area table schemes: building a scheme,
// a power-up scan, page data, and reference spare codes computed bit by bit
// from the generator polynomials.
#pragma once

#include "schemes/scheme_fixture.h"
#include "schemes/formats/RbaTableScheme.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace rbatest {

using Bytes = std::vector<uchar>;

// Remainder of x^deg m(x) by g (bit k = coefficient of x^k, degree deg < 64),
// the message taken most significant bit first; extraBits zero bits follow.
inline u64 LfsrRemainder(u64 g, int deg, const Bytes& msg, int extraBits = 0) {
    const u64 mask = deg == 64 ? ~u64(0) : (u64(1) << deg) - 1;
    u64 r = 0;
    auto step = [&](u32 bit) {
        const u32 fb = bit ^ u32((r >> (deg - 1)) & 1);
        r = (r << 1) & mask;
        if (fb) r ^= g & mask;
    };
    for (uchar b : msg)
        for (int i = 7; i >= 0; --i) step((b >> i) & 1);
    for (int i = 0; i < extraBits; ++i) step(0);
    return r;
}

// The low n bytes of v, most significant first.
inline Bytes BigEndian(u64 v, int n) {
    Bytes out(n);
    for (int i = 0; i < n; ++i) out[i] = uchar(v >> (8 * (n - 1 - i)));
    return out;
}

inline Bytes Concat(const uchar* a, std::size_t na, const Bytes& b) {
    Bytes out(a, a + na);
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

using schemetest::Hex;

// The page at p equals want, byte for byte; the first difference is reported.
inline ::testing::AssertionResult SamePage(const uchar* p, const Bytes& want) {
    return schemetest::SameBytes(p, 0, want);
}

class RbaTest : public schemetest::SchemeTest<rba::RbaTableScheme> {
protected:
    rba::RbaTableScheme* make(u32 id, const bbmtest::Geometry& g = {}) { return make_scheme(id, g); }

    // Page data of a logical page, from an image window holding just that
    // page (filled with 0x5A).
    Page page(u32 block, u32 p) { return window_page(block, p, Bytes(2112, 0x5A)); }

    std::vector<u32> translate(u32 logical) { return SchemeTest::translate(logical, 11); }
};

}  // namespace rbatest
