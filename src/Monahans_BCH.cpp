/*
 * Computes boot ROM BCH parity, normally through a table-driven codec and otherwise by dividing
 * one bit at a time. Compile-time tables give the field elements and the generator's roots; the
 * BCH constructor inverts the first into logarithms, multiplies the root factors together and
 * turns the product into binary coefficients. BootRomCodec passes those to the codec factory, and
 * CalBootRomEcc picks the route by whether a codec came back. Both routes must keep the same bit
 * order, or the parity would depend on which one ran.
 */
#include "Monahans_BCH.h"

#include "codec/bch.h"
#include "dbg.h"

#include <optional>
#include <vector>

namespace {

constexpr std::array<int, 16> kFieldPoly = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};

// Bit 15 of the result, 0x8003, is the x^15 term. MakeExpTable needs it there so that the XOR also
// clears the bit that overflowed.
constexpr int FieldPolyValue() {
    int v = 0;
    for (int c : kFieldPoly) {
        v = (v << 1) | c;
    }
    return v;
}

// Powers of alpha by repeated multiplication by alpha, reduced by the field
// polynomial; the last entry is the zero element.
constexpr std::array<int, 32768> MakeExpTable() {
    std::array<int, 32768> table{};
    int x = 1;
    for (int e = 0; e < BCH::N; ++e) {
        table[e] = x;
        x <<= 1;
        // For example, alpha^14 is 0x4000; doubling gives 0x8000, and the XOR with 0x8003 leaves
        // 3, which is alpha^15 = alpha + 1.
        if (x >> 15) {
            x ^= FieldPolyValue();
        }
    }
    table[BCH::N] = 0;
    return table;
}

constexpr std::array<int, BCH::PARITY_BITS> MakeRoots() {
    std::array<bool, BCH::N> is_root{};
    for (int j = 1; j < 32; j += 2) {
        int e = j;
        // Doubling modulo 32767 walks one coset until it returns to its start: 1, 2, 4, ...,
        // 16384, then 32768 % 32767 = 1. The flags absorb repeats, since 3 and 6 lie in the same
        // coset, and let the roots be collected in ascending order.
        do {
            is_root[e] = true;
            e = 2 * e % BCH::N;
        } while (e != j);
    }
    std::array<int, BCH::PARITY_BITS> roots{};
    std::size_t n = 0;
    for (int e = 1; e < BCH::N; ++e) {
        if (is_root[e] && n < roots.size()) {
            roots[n++] = e;
        }
    }
    return roots;
}

// Must describe the same layout that BootRomEccBitSerial builds by hand; change the two together.
constexpr codec::BchFormat kBootRomFormat{
    .message = {.order = codec::BitOrder::LsbFirst},
    .parity = {.order = codec::BitOrder::MsbFirst},
    .parity_highest_first = false,
};

// The one BCH object and the table-driven codec of its generator.
struct BootRomCodec {
    BCH bch;
    std::optional<codec::BchCode> code;

    BootRomCodec() {
        std::vector<u8> g(bch.generator().size());
        for (std::size_t k = 0; k < g.size(); ++k) {
            const int c = bch.generator()[k];
            g[k] = static_cast<u8>(c == 0 || c == 1 ? c : 2);  // 2: not binary, refused
        }
        code = codec::BchCode::FromGenerator(g);
    }
};

}  // namespace

// constinit forces these tables to be built at compile time, so a static object elsewhere can
// construct a BCH without depending on initialisation order.
constinit const std::array<int, 16> BCH::pp = kFieldPoly;
constinit const std::array<int, 32768> BCH::exp2IntConversionTable = MakeExpTable();
constinit const std::array<int, BCH::PARITY_BITS> BCH::root = MakeRoots();

BCH::BCH() : m_log{}, m_g{} {
    // The bound includes N, so the zero element gets a logarithm too: m_log[0] = ZERO.
    for (int e = 0; e <= N; ++e) {
        m_log[exp2IntConversionTable[e]] = e;
    }
    // g = 1, then g = g * (alpha^r + x) for every root.
    m_g.fill(ZERO);
    m_g[0] = 0;
    std::array<int, PARITY_BITS + 1> product{};
    for (int i = 0; i < PARITY_BITS; ++i) {
        const int factor[2] = {root[i], 0};
        // The product goes to a separate array because polyMult clears its output before it reads
        // the inputs.
        polyMult(m_g.data(), i, factor, 1, product.data());
        for (int k = 0; k <= i + 1; ++k) {
            m_g[k] = product[k];
        }
    }
    for (int& c : m_g) {
        if (c == 0) {
            c = 1;
        } else if (c == ZERO) {
            c = 0;
        } else {
            dbgprintf("BCH constructor error!\n");
        }
    }
}

void BCH::findRemainderGF2(const int* dividend, int degree, const int* divisor, int divisorDegree,
                           int* remainder) const {
    const int d = divisorDegree;
    for (int i = 0; i < d; ++i) {
        remainder[i] = 0;
    }
    // remainder = (remainder * x + next coefficient) mod divisor, from the
    // highest power down.
    for (int p = degree; p >= 0; --p) {
        const int feedback = remainder[d - 1];
        // Runs downwards so that remainder[i - 1] still holds its value from before this shift.
        // The AND works as a multiplication because coefficients are 0 or 1.
        for (int i = d - 1; i > 0; --i) {
            remainder[i] = remainder[i - 1] ^ (feedback & divisor[i]);
        }
        remainder[0] = dividend[p] ^ (feedback & divisor[0]);
    }
}

void BCH::polyMult(const int* a, int degA, const int* b, int degB, int* product) const {
    for (int k = 0; k <= degA + degB; ++k) {
        product[k] = ZERO;
    }
    for (int i = 0; i <= degA; ++i) {
        for (int j = 0; j <= degB; ++j) {
            product[i + j] = add(product[i + j], multiply(a[i], b[j]));
        }
    }
}

int BCH::add(int a, int b) const { return m_log[exp2IntConversionTable[a] ^ exp2IntConversionTable[b]]; }

int BCH::multiply(int a, int b) {
    if (a == ZERO || b == ZERO) {
        return ZERO;
    }
    return (a + b) % N;
}

void BCH::encode(int* message, int* remainder) const {
    for (int k = 0; k < PARITY_BITS; ++k) {
        message[k] = 0;
    }
    findRemainderGF2(message, CODE_BITS - 1, m_g.data(), PARITY_BITS, remainder);
}

void BootRomEccBitSerial(const BCH& bch, const uchar* data, uchar* parity) {
    std::vector<int> message(BCH::CODE_BITS, 0);
    std::vector<int> remainder(BCH::PARITY_BITS, 0);
    for (int i = 0; i < BCH::DATA_BYTES; ++i) {
        for (int j = 0; j < 8; ++j) {
            message[BCH::CODE_BITS - 1 - 8 * i - j] = (data[i] >> j) & 1;
        }
    }
    bch.encode(message.data(), remainder.data());
    for (int k = 0; k < BCH::PARITY_BYTES; ++k) {
        parity[k] = 0;
    }
    for (int k = 0; k < BCH::PARITY_BITS; ++k) {
        parity[k / 8] = static_cast<uchar>(parity[k / 8] | remainder[k] << (7 - k % 8));
    }
}

void CalBootRomEcc(const uchar* data, uchar* parity) {
    static const BootRomCodec boot_rom;
    if (boot_rom.code) {
        boot_rom.code->Encode({data, BCH::DATA_BYTES}, {parity, BCH::PARITY_BYTES}, kBootRomFormat);
    } else {
        // A generator the constructor could not reduce to binary: divide by it as it stands.
        BootRomEccBitSerial(boot_rom.bch, data, parity);
    }
}
