// The special bad-block mark array that the multiple-partition schemes build
// from the user's three mark features ("Special BB Mark Valid", "Bad Block
// Marker Offset", "Bad Block Mark Masks"): the factory mark at spare position
// 0 (and 5 on 512-byte pages), plus an extra position the user names.
//
//   8-bit bus:  code 3 (low byte compared) at each mark position;
//   16-bit bus: code 1 (whole word) at each position; with valid marks,
//               "Bad Block Mark Masks" 1 makes them 3 (low byte), 2 makes
//               them 5 (high byte).
//
// The codes are built in a plain array first, so a refused setting leaves no
// array behind and the next Initialize reads the corrected features.
#pragma once

#include "BadBlockMgr.h"

#include <vector>

namespace partmarks {

struct MarkGeometry {
    u32 word_size;    // bytes per bus word: 1 or 2 (the caller refuses others)
    u32 page_words;   // main-area words per page
    u32 spare_words;  // spare-area words per page
    u32 entries;      // array length, the last entry the end code
    // On an 8-bit bus with 512-byte pages the mark sits at position 5: true
    // keeps position 0 marked as well, false marks position 5 alone.
    bool small_page_keeps_0;
};

// The codes of the array; a user position outside the spare area or on the
// end code raises ERR_ALG_SETUP through the scheme at line of file.
std::vector<u16> CodesFromFeatures(BadBlockMgr& scheme, const MarkGeometry& g, u16 line, const char* file);

// The codes copied into host memory (ERR_ALG_SETUP at line when there is none).
u16* ArrayInHostMemory(BadBlockMgr& scheme, const std::vector<u16>& codes, u16 line, const char* file);

}  // namespace partmarks
