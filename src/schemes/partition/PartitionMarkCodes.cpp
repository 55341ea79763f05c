// The special bad-block mark array of the multiple-partition schemes.

#include "schemes/partition/PartitionMarkCodes.h"

#include <algorithm>

namespace partmarks {

namespace {
const char* const kMarkValid = "Special BB Mark Valid";
const char* const kMarkOffset = "Bad Block Marker Offset";
const char* const kMarkMasks = "Bad Block Mark Masks";
}  // namespace

std::vector<u16> CodesFromFeatures(BadBlockMgr& scheme, const MarkGeometry& g, u16 line, const char* file) {
    const u32 valid = scheme.SFValueGetOr(kMarkValid, 0);
    const u32 offset = scheme.SFValueGetOr(kMarkOffset, 0);
    const u32 masks = scheme.SFValueGetOr(kMarkMasks, 0);

    std::vector<u16> codes(std::max<u32>(g.entries, 2), BadBlockMgr::BBMARK_CODE_NONE);
    codes.back() = BadBlockMgr::BBMARK_CODE_END;
    // Positions count bus words from the start of the spare area; one past
    // the spare area is where the end code may sit at the latest.
    const u32 checked = std::min(g.entries, g.spare_words + 1);
    auto set = [&](u32 position, u32 code, const char* feature) {
        scheme.SpecialBBMarkSet(codes.data(), checked, position, code, feature, line, file);
    };
    const bool smallPage = g.page_words * g.word_size == 512;

    if (g.word_size == 1) {
        if (!smallPage || g.small_page_keeps_0) set(0, BadBlockMgr::BBMARK_CODE_LOW_AND, nullptr);
        if (smallPage) set(5, BadBlockMgr::BBMARK_CODE_LOW_AND, nullptr);
        if (valid) set(offset, BadBlockMgr::BBMARK_CODE_LOW_AND, kMarkOffset);
        return codes;
    }
    u32 code = BadBlockMgr::BBMARK_CODE_WORD_AND;
    if (valid && masks == 1) code = BadBlockMgr::BBMARK_CODE_LOW_AND;
    if (valid && masks == 2) code = BadBlockMgr::BBMARK_CODE_HIGH_AND;
    set(0, code, nullptr);
    if (smallPage) set(5, code, nullptr);
    if (valid) set(offset, code, kMarkOffset);
    return codes;
}

u16* ArrayInHostMemory(BadBlockMgr& scheme, const std::vector<u16>& codes, u16 line, const char* file) {
    u16* array = scheme.SpecialBBMarkAlloc(u32(codes.size()), line, file);
    std::copy(codes.begin(), codes.end(), array);
    return array;
}

}  // namespace partmarks
