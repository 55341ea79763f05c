// Bit streams laid into byte buffers, in the orders codes and controllers use:
// a unit (a byte or a 16-bit little-endian word) is filled from its top bit or
// from bit 0, and units follow one another through the buffer.
#pragma once

#include "NandTypes.h"

#include <cstddef>
#include <span>

namespace codec {

enum class BitOrder : u8 { MsbFirst, LsbFirst };

// How a bit stream is laid into (or read from) a buffer.
struct BitPacking {
    BitOrder order = BitOrder::MsbFirst;  // the bit of a unit the stream meets first
    bool word16 = false;                  // units are 16-bit little-endian words, else bytes
    bool invert = false;                  // every stream bit complemented on the way
};

constexpr int UnitBits(const BitPacking& p) { return p.word16 ? 16 : 8; }

constexpr u8 Reverse8(u8 b) {
    b = static_cast<u8>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<u8>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<u8>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Writes a stream bit by bit into a buffer it first clears. The packing's
// order and unit apply; its inversion is the writer's caller's business.
class BitWriter {
public:
    BitWriter(std::span<u8> out, const BitPacking& packing) : m_out(out), m_packing(packing) {
        for (u8& b : m_out) {
            b = 0;
        }
    }

    bool Full() const { return m_pos >= m_out.size() * 8; }

    // The next stream bit; past the end of the buffer it is dropped.
    void Put(bool bit) {
        const std::size_t unit = static_cast<std::size_t>(UnitBits(m_packing));
        const std::size_t in_unit = m_pos % unit;
        const std::size_t q = m_packing.order == BitOrder::MsbFirst ? unit - 1 - in_unit : in_unit;
        const std::size_t byte = m_pos / unit * (unit / 8) + q / 8;
        if (bit && byte < m_out.size()) {
            m_out[byte] = static_cast<u8>(m_out[byte] | 1u << (q % 8));
        }
        ++m_pos;
    }

private:
    std::span<u8> m_out;
    BitPacking m_packing;
    std::size_t m_pos = 0;
};

}  // namespace codec
