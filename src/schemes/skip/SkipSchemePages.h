// Pieces shared by the skip schemes that hand out pages of their own (a
// header page, a bad block page, a page with recomputed ECC): multi-byte
// fields stored byte by byte in the order the target reads them (the module
// also runs on a big-endian controller, so never through a native word), and
// page buffers in host memory that are taken once and kept.
#pragma once

#include "BadBlockMgr.h"

#include <cstring>

namespace skippages {

inline void PutLe16(uchar* p, u32 v) {
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
}

inline void PutLe32(uchar* p, u32 v) {
    p[0] = uchar(v);
    p[1] = uchar(v >> 8);
    p[2] = uchar(v >> 16);
    p[3] = uchar(v >> 24);
}

// Takes `bytes` bytes of host memory into buf, every byte `fill`, when buf is
// still null; a buffer taken by an earlier call is kept as it is. False when
// the host has no memory for it.
inline bool TakeHostBuffer(FlashProgAPI* api, uchar*& buf, u32 bytes, uchar fill) {
    if (buf) return true;
    buf = static_cast<uchar*>(api->MemAlloc(bytes));
    if (!buf) return false;
    std::memset(buf, fill, bytes);
    return true;
}

// Returns a buffer taken by TakeHostBuffer, if any.
inline void ReleaseHostBuffer(FlashProgAPI* api, uchar*& buf) {
    if (buf && api) api->MemFree(buf);
    buf = nullptr;
}

}  // namespace skippages
