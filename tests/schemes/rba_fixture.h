// Helpers for the reserved-block-area table schemes: building a scheme,
// a power-up scan, page data, and reference spare codes computed bit by bit
// from the generator polynomials.
#pragma once

#include "bbm/bbm_fixture.h"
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

inline std::string Hex(const uchar* p, std::size_t n) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

// The page at p equals want, byte for byte; the first difference is reported.
inline ::testing::AssertionResult SamePage(const uchar* p, const Bytes& want) {
    if (!p) return ::testing::AssertionFailure() << "no page";
    for (std::size_t i = 0; i < want.size(); ++i)
        if (p[i] != want[i]) {
            const std::size_t from = i < 4 ? 0 : i - 4;
            const std::size_t n = std::min<std::size_t>(12, want.size() - from);
            return ::testing::AssertionFailure() << "first difference at byte " << i << ": " << Hex(p + from, n)
                                                 << " against " << Hex(want.data() + from, n);
        }
    return ::testing::AssertionSuccess();
}

class RbaTest : public bbmtest::BbmTest {
protected:
    void TearDown() override {
        if (s) s->DeleteObj();
        s = nullptr;
        BbmTest::TearDown();
    }

    // Builds and initialises the scheme of id; the object is held (and
    // destroyed with the test) even when Initialize raises.
    rba::RbaTableScheme* make(u32 id, const bbmtest::Geometry& g = {}) {
        if (s) s->DeleteObj();
        s = nullptr;
        host.set_feature("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        s = static_cast<rba::RbaTableScheme*>(BadBlockMgr::Construct(&p, nullptr));
        if (s) s->Initialize();
        return s;
    }

    // A power-up: the reports of each DUT's bad blocks, then the notification.
    bool scan(const std::vector<std::vector<u32>>& perDut) {
        report(*s, perDut);
        return s->BadBlocksReadNotify();
    }

    struct PageData {
        BadBlockMgr::DATA_MODE_E mode;
        uchar* data[4];
    };
    // Page data of a logical page, from an image window holding just that
    // page (filled with 0x5A).
    PageData page(u32 block, u32 p) {
        const u32 bytes = 2112;
        window.assign(bytes, 0x5A);
        ImagePageInfo info{};
        info.beg_data_p = window.data();
        info.end_data_p = window.data() + bytes - 1;
        info.beg_image_offset = (block * 64 + p) * bytes;
        PageData out{BadBlockMgr::DATA_MODE_SAME, {}};
        s->PageDataGet(block, p, out.mode, out.data, info);
        return out;
    }

    std::vector<u32> translate(u32 logical) {
        u32 phys[4] = {11, 11, 11, 11};
        s->BlockNumTranslate(logical, phys);
        return {phys[0], phys[1], phys[2], phys[3]};
    }

    bool log_has(const std::string& line) {
        for (const auto& l : host.event_log())
            if (l == line) return true;
        return false;
    }

    rba::RbaTableScheme* s = nullptr;
    Bytes window;
};

}  // namespace rbatest
