// Pieces shared by the skip schemes that hand out pages of their own (a
// header page, a bad block page, a page with recomputed ECC): page buffers in
// host memory that are taken once and kept. Their multi-byte fields go
// through codec/bytes.h.
#pragma once

#include "BadBlockMgr.h"

#include <cstring>

namespace skippages {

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
