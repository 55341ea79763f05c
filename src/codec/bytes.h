// 16- and 32-bit fields stored into and read from byte buffers, little- or
// big-endian. Each field is built byte by byte from shifts, so the result is
// the same on a little- and a big-endian host (the module also runs on a
// big-endian controller): never a native word, never a memcpy of an integer.
// A put writes exactly the low 2 or 4 bytes of the value and nothing else; a
// get returns the field zero-extended to 32 bits.
#pragma once

#include "NandTypes.h"

namespace codec {

constexpr void PutLe16(uchar* p, u32 v) {
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
}

constexpr void PutLe32(uchar* p, u32 v) {
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
    p[2] = uchar(v >> 16);
    p[3] = uchar(v >> 24);
}

constexpr void PutBe16(uchar* p, u32 v) {
    p[0] = uchar(v >> 8);
    p[1] = uchar(v);
}

constexpr void PutBe32(uchar* p, u32 v) {
    p[0] = uchar(v >> 24);
    p[1] = uchar(v >> 16);
    p[2] = uchar(v >> 8);
    p[3] = uchar(v);
}

constexpr u32 GetLe16(const uchar* p) { return u32(p[0]) | u32(p[1]) << 8; }

constexpr u32 GetLe32(const uchar* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }

constexpr u32 GetBe16(const uchar* p) { return u32(p[0]) << 8 | u32(p[1]); }

constexpr u32 GetBe32(const uchar* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | u32(p[3]); }

}  // namespace codec
