#include "codec/bch.h"

#include "codec/bits.h"
#include "codec/galois.h"

#include <algorithm>

namespace codec {

namespace {

// Position of the coefficient of x^k in an r-bit register: from the top of
// word 0 (x^(r-1)) downwards; the bits after the last position stay 0.
struct RegisterBit {
    int word;
    int shift;
};

RegisterBit PositionOf(int r, int k) {
    const int j = r - 1 - k;
    return {j / 32, 31 - j % 32};
}

// reg = reg * x^n (n < 32): the register moves n positions towards the top.
void ShiftUp(u32* reg, int words, int n) {
    for (int w = 0; w < words; ++w) {
        const u32 next = w + 1 < words ? reg[w + 1] >> (32 - n) : 0;
        reg[w] = (reg[w] << n) | next;
    }
}

}  // namespace

BchCode::BchCode(std::vector<u8> g)
    : m_r(static_cast<int>(g.size()) - 1), m_words((m_r + 31) / 32), m_g(std::move(g)), m_table(256 * m_words) {
    std::array<u32, kMaxWords> low{};  // g without its x^r term
    for (int k = 0; k < m_r; ++k) {
        if (m_g[k]) {
            const RegisterBit p = PositionOf(m_r, k);
            low[p.word] |= 1u << p.shift;
        }
    }
    // Entry f is the register after eight bit-serial steps from zero with the
    // feedback bits f (bit 7 first): f(x) x^r mod g.
    for (u32 f = 0; f < 256; ++f) {
        u32* reg = &m_table[f * m_words];
        for (int bit = 7; bit >= 0; --bit) {
            const u32 feedback = ((f >> bit) ^ (reg[0] >> 31)) & 1;
            ShiftUp(reg, m_words, 1);
            if (feedback) {
                for (int w = 0; w < m_words; ++w) {
                    reg[w] ^= low[w];
                }
            }
        }
    }
}

std::optional<BchCode> BchCode::FromGenerator(std::span<const u8> g) {
    const std::size_t r = g.empty() ? 0 : g.size() - 1;
    if (r < 8 || r > kMaxParityBits || g[r] != 1) {
        return std::nullopt;
    }
    if (std::any_of(g.begin(), g.end(), [](u8 c) { return c > 1; })) {
        return std::nullopt;
    }
    return BchCode(std::vector<u8>(g.begin(), g.end()));
}

std::optional<BchCode> BchCode::FromGeneratorText(std::string_view coefficients_x0_first) {
    std::vector<u8> g;
    for (char c : coefficients_x0_first) {
        if (c != '0' && c != '1') {
            return std::nullopt;
        }
        g.push_back(static_cast<u8>(c - '0'));
    }
    return FromGenerator(g);
}

std::optional<BchCode> BchCode::NarrowSense(u32 field_poly, int t) {
    const std::optional<GaloisField> field = GaloisField::Create(field_poly);
    if (!field || t < 1 || static_cast<u32>(2 * t) >= field->Order()) {
        return std::nullopt;
    }
    const u32 n = field->Order();
    // The roots: the cyclotomic cosets (multiplication by 2 modulo n) of 1 .. 2t.
    std::vector<bool> is_root(n, false);
    for (u32 j = 1; j <= static_cast<u32>(2 * t); ++j) {
        u32 e = j;
        do {
            is_root[e] = true;
            e = (2 * e) % n;
        } while (e != j);
    }
    std::vector<u32> roots;
    for (u32 e = 1; e < n; ++e) {
        if (is_root[e]) {
            roots.push_back(e);
        }
    }
    if (roots.size() > kMaxParityBits || roots.size() >= n) {
        return std::nullopt;
    }
    const std::vector<u32> g = field->PolyFromRoots(roots);
    // A union of whole cosets makes every coefficient 0 or 1.
    std::vector<u8> bits(g.size());
    for (std::size_t i = 0; i < g.size(); ++i) {
        if (g[i] > 1) {
            return std::nullopt;
        }
        bits[i] = static_cast<u8>(g[i]);
    }
    return FromGenerator(bits);
}

std::size_t BchCode::ParityBytes(const BchFormat& format) const {
    const int unit = UnitBits(format.parity);
    return static_cast<std::size_t>((m_r + unit - 1) / unit * (unit / 8));
}

void BchCode::Encode(std::span<const u8> message, std::span<u8> parity, const BchFormat& format) const {
    BchEncoder encoder(*this, format);
    encoder.Update(message);
    encoder.Finish(parity);
}

BchEncoder::BchEncoder(const BchCode& code, const BchFormat& format) : m_code(code), m_format(format) {}

void BchEncoder::Reset() { m_reg.fill(0); }

void BchEncoder::Absorb(u8 bits) {
    const int words = m_code.m_words;
    const u32 f = ((m_reg[0] >> 24) ^ bits) & 0xFF;
    ShiftUp(m_reg.data(), words, 8);
    const u32* entry = &m_code.m_table[f * words];
    for (int w = 0; w < words; ++w) {
        m_reg[w] ^= entry[w];
    }
}

void BchEncoder::Update(std::span<const u8> data) {
    const BitPacking& p = m_format.message;
    const u8 invert = p.invert ? 0xFF : 0x00;
    // Each byte goes in as eight stream bits, the first in bit 7.
    auto stream_byte = [&](u8 b) { return static_cast<u8>((p.order == BitOrder::LsbFirst ? Reverse8(b) : b) ^ invert); };
    // Bit 15 first of a little-endian word: its high byte comes first.
    const bool high_byte_first = p.word16 && p.order == BitOrder::MsbFirst;
    std::size_t i = 0;
    if (high_byte_first) {
        for (; i + 1 < data.size(); i += 2) {
            Absorb(stream_byte(data[i + 1]));
            Absorb(stream_byte(data[i]));
        }
    }
    for (; i < data.size(); ++i) {
        Absorb(stream_byte(data[i]));
    }
}

bool BchEncoder::Coefficient(int k) const {
    const RegisterBit p = PositionOf(m_code.m_r, k);
    return (m_reg[p.word] >> p.shift) & 1;
}

void BchEncoder::Finish(std::span<u8> parity) const {
    const int r = m_code.m_r;
    const std::size_t bytes = std::min(parity.size(), m_code.ParityBytes(m_format));
    BitWriter out(parity.first(bytes), m_format.parity);
    for (int s = 0; s < r; ++s) {
        const int k = m_format.parity_highest_first ? r - 1 - s : s;
        out.Put(Coefficient(k) != m_format.parity.invert);
    }
    while (!out.Full()) {
        out.Put(m_format.fill_ones);
    }
}

}  // namespace codec
