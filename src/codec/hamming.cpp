#include "codec/hamming.h"

#include <bit>
#include <cstddef>

namespace codec {

LineColumnParity LineColumnParityOf(std::span<const u8> data, HammingUnit unit) {
    const std::size_t unit_bytes = static_cast<std::size_t>(unit) / 8;
    const int column_bits = std::countr_zero(static_cast<unsigned>(unit));
    // Only units of odd parity count towards the line parities: the XOR of
    // their indices is the "set" half of every line pair. The XOR of all units
    // holds the column parities.
    u32 columns = 0;
    u32 odd_indices = 0;
    for (std::size_t i = 0, index = 0; i < data.size(); i += unit_bytes, ++index) {
        u32 word = 0;
        for (std::size_t b = 0; b < unit_bytes && i + b < data.size(); ++b) {
            word |= static_cast<u32>(data[i + b]) << (8 * b);
        }
        columns ^= word;
        if (std::popcount(word) & 1) {
            odd_indices ^= static_cast<u32>(index);
        }
    }
    LineColumnParity p;
    p.total = std::popcount(columns) & 1;
    for (int k = 0; k < column_bits; ++k) {
        u32 mask = 0;  // the bit positions of a unit whose index has bit k set
        for (int bit = 0; bit < static_cast<int>(unit); ++bit) {
            if ((bit >> k) & 1) {
                mask |= 1u << bit;
            }
        }
        p.set |= static_cast<u32>(std::popcount(columns & mask) & 1) << k;
    }
    p.set |= odd_indices << column_bits;
    // Each pair together covers every bit once.
    p.clear = p.set ^ (p.total ? 0xFFFFFFFFu : 0u);
    return p;
}

bool ParityBitValue(const LineColumnParity& p, ParityBit bit) {
    // No address reaches bit 32: every bit has it clear.
    const bool in_range = bit.address_bit < 32;
    switch (bit.kind) {
    case ParityBit::kZero:
        return false;
    case ParityBit::kOne:
        return true;
    case ParityBit::kClear:
        return in_range ? (p.clear >> bit.address_bit) & 1 : p.total;
    case ParityBit::kSet:
        return in_range && ((p.set >> bit.address_bit) & 1);
    case ParityBit::kTotal:
        return p.total;
    }
    return false;
}

u32 PackParity(const LineColumnParity& p, std::span<const ParityBit> layout) {
    u32 code = 0;
    for (std::size_t i = 0; i < layout.size() && i < 32; ++i) {
        code |= static_cast<u32>(ParityBitValue(p, layout[i])) << i;
    }
    return code;
}

}  // namespace codec
