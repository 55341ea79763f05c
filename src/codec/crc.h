// Table-driven CRCs of 1 to 32 bits, parameterised the way CRC catalogues
// describe them: width, polynomial (normal form, without the x^width term),
// initial register, input and output reflection, final XOR.
//
// A Crc is a literal type: a constexpr Crc has its 256-entry table built by
// the compiler, so a scheme that states its parameters gets constant data.
// The register is kept left-aligned for unreflected CRCs and right-aligned
// (reflected) for reflected ones, so every width takes one table step a byte.
#pragma once

#include "NandTypes.h"

#include <array>
#include <span>

namespace codec {

struct CrcParams {
    int width;     // 1 to 32
    u32 poly;
    u32 init;      // the register before the first bit, unreflected
    bool refin;    // each input byte taken bit 0 first
    bool refout;   // the register reflected before the final XOR
    u32 xorout;
};

constexpr u32 CrcMask(int width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

// The low `width` bits of v in reverse order.
constexpr u32 Reflect(u32 v, int width) {
    u32 r = 0;
    for (int i = 0; i < width; ++i) {
        r = (r << 1) | ((v >> i) & 1);
    }
    return r;
}

class Crc {
public:
    constexpr explicit Crc(const CrcParams& params) : m_params(params), m_table{} {
        const int w = params.width;
        if (params.refin) {
            const u32 poly = Reflect(params.poly, w);
            for (u32 i = 0; i < 256; ++i) {
                u32 c = i;
                for (int k = 0; k < 8; ++k) {
                    c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
                }
                m_table[i] = c;
            }
        } else {
            const u32 poly = (params.poly & CrcMask(w)) << (32 - w);
            for (u32 i = 0; i < 256; ++i) {
                u32 c = i << 24;
                for (int k = 0; k < 8; ++k) {
                    c = (c & 0x80000000u) ? (c << 1) ^ poly : c << 1;
                }
                m_table[i] = c;
            }
        }
    }

    constexpr const CrcParams& Params() const { return m_params; }

    // The register before any data.
    constexpr u32 Begin() const {
        const int w = m_params.width;
        const u32 init = m_params.init & CrcMask(w);
        return m_params.refin ? Reflect(init, w) : init << (32 - w);
    }

    constexpr u32 Update(u32 reg, std::span<const u8> data) const {
        if (m_params.refin) {
            for (u8 b : data) {
                reg = (reg >> 8) ^ m_table[(reg ^ b) & 0xFF];
            }
        } else {
            for (u8 b : data) {
                reg = (reg << 8) ^ m_table[((reg >> 24) ^ b) & 0xFF];
            }
        }
        return reg;
    }

    // The CRC value of the register.
    constexpr u32 Finish(u32 reg) const {
        const int w = m_params.width;
        const u32 r = m_params.refin ? Reflect(reg, w) : reg >> (32 - w);
        return ((m_params.refout ? Reflect(r, w) : r) ^ m_params.xorout) & CrcMask(w);
    }

    constexpr u32 Compute(std::span<const u8> data) const { return Finish(Update(Begin(), data)); }

    // Entry i of the byte table (left-aligned for unreflected CRCs), for
    // codes that step their register their own way.
    constexpr u32 TableEntry(u8 i) const { return m_table[i]; }

private:
    CrcParams m_params;
    std::array<u32, 256> m_table;
};

// Catalogue CRCs, under their catalogue names.
namespace crc {
inline constexpr CrcParams kCrc32IsoHdlc{32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF};  // zip, Ethernet
inline constexpr CrcParams kCrc32Bzip2{32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0xFFFFFFFF};
inline constexpr CrcParams kCrc32Mpeg2{32, 0x04C11DB7, 0xFFFFFFFF, false, false, 0};
inline constexpr CrcParams kCrc32Jamcrc{32, 0x04C11DB7, 0xFFFFFFFF, true, true, 0};  // UBI headers
inline constexpr CrcParams kCrc32Cksum{32, 0x04C11DB7, 0, false, false, 0xFFFFFFFF};
inline constexpr CrcParams kCrc32Iscsi{32, 0x1EDC6F41, 0xFFFFFFFF, true, true, 0xFFFFFFFF};  // CRC-32C
inline constexpr CrcParams kCrc16Arc{16, 0x8005, 0, true, true, 0};
inline constexpr CrcParams kCrc16Umts{16, 0x8005, 0, false, false, 0};  // also BUYPASS
inline constexpr CrcParams kCrc16Modbus{16, 0x8005, 0xFFFF, true, true, 0};
inline constexpr CrcParams kCrc16Ibm3740{16, 0x1021, 0xFFFF, false, false, 0};  // "CCITT-FALSE"
inline constexpr CrcParams kCrc16IbmSdlc{16, 0x1021, 0xFFFF, true, true, 0xFFFF};  // X.25
inline constexpr CrcParams kCrc16Xmodem{16, 0x1021, 0, false, false, 0};
inline constexpr CrcParams kCrc16Kermit{16, 0x1021, 0, true, true, 0};
inline constexpr CrcParams kCrc8Smbus{8, 0x07, 0, false, false, 0};
}  // namespace crc

}  // namespace codec
