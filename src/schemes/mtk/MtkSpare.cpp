#include "schemes/mtk/MtkSpare.h"

#include "codec/bytes.h"
#include "codec/hamming.h"

#include <span>

namespace mtk {

namespace {

constexpr u32 kTwoKB = 2048;

bool TwoKBPage(const SpareGeometry& g, const SpareLayout& l) {
    return (l.page_test_in_bytes ? g.page_words * g.word_size : g.page_words) == kTwoKB;
}

// The parity halves of a block: bit k of set is the parity of the one bits
// whose address has bit k set (the XOR of their addresses), clear that of the
// others (the XOR of the complemented addresses).
codec::LineColumnParity Parities(const uchar* data, u32 bytes) {
    return codec::LineColumnParityOf(std::span<const u8>(data, bytes));
}

// Spare offset of the version 1 code of sector k.
u32 V1EccOffset(bool twoKB, bool fs, u32 k) {
    if (twoKB) return fs ? kGroupBytes * k + 8 : 44 + 4 * k;
    return fs ? 0 : 8;
}

}  // namespace

void GetECCVal(const uchar* sector, uchar* ecc) {
    const codec::LineColumnParity p = Parities(sector, kSectorBytes);
    const u32 even = p.clear & 0xFFF, odd = p.set & 0xFFF;
    ecc[0] = uchar(even);
    ecc[1] = uchar(even >> 8);
    ecc[2] = uchar(odd);
    ecc[3] = uchar(odd >> 8);
}

void make_ecc_256_ECC2(uchar* ecc, const uchar* data) {
    const codec::LineColumnParity p = Parities(data, 256);
    const u32 w = (((p.clear & 0x7FF) << 12) | (p.set & 0x7FF)) ^ 0x7FF7FFu;
    ecc[0] = uchar(w >> 16);
    ecc[1] = uchar(w >> 8);
    ecc[2] = uchar(w);
}

void make_ecc_8_ECC2(uchar* ecc, const uchar* data) {
    const codec::LineColumnParity p = Parities(data, 8);
    // Bit 6 of the even half: every 6-bit address complemented has bit 6 set,
    // so it is the parity of all 64 bits; the odd half has none there.
    const u32 even = (p.clear & 0x3F) | (p.total ? 0x40u : 0u);
    const u32 odd = p.set & 0x3F;
    ecc[0] = uchar(~even & 0x7F);
    ecc[1] = uchar(~odd & 0x7F);
}

u32 SectorCount(const SpareGeometry& g, const SpareLayout& l, bool fs) {
    if (!TwoKBPage(g, l)) return 1;
    return fs && l.fs_two_sectors ? 2 : 4;
}

u32 SpareBytesNeeded(const SpareGeometry& g) {
    // Four groups on a 2 KB page (whichever way it is tested), one otherwise.
    const bool twoKB = g.page_words == kTwoKB || g.page_words * g.word_size == kTwoKB;
    return twoKB ? 4 * kGroupBytes : kGroupBytes;
}

void SetSpareAreaValues(const SpareGeometry& g, const SpareLayout& l, const uchar* main, uchar* spare, bool fs,
                        u32 value) {
    const bool twoKB = TwoKBPage(g, l);
    const u32 n = SectorCount(g, l, fs);
    for (u32 k = 0; k < n; ++k) GetECCVal(main + kSectorBytes * k, spare + V1EccOffset(twoKB, fs, k));
    if (fs) {
        if (l.fs_word) codec::PutLe32(spare + (twoKB ? 4 : 12), value);
        return;
    }
    // The sum of every 16-bit word of the spare but the last, in the last.
    const u32 bytes = g.spare_words * g.word_size;
    u32 sum = 0;
    for (u32 i = 0; i + 2 < bytes; i += 2) sum += codec::GetLe16(spare + i);
    codec::PutLe16(spare + bytes - 2, sum & 0xFFFF);
}

void SetSpareAreaValues_Ver2(const SpareGeometry& g, const SpareLayout& l, const uchar* main, uchar* spare,
                             bool fs) {
    const bool twoKB = TwoKBPage(g, l);
    const u32 n = SectorCount(g, l, fs);
    for (u32 k = 0; k < n; ++k) {
        uchar* group = spare + (twoKB ? kGroupBytes * k : 0);
        const uchar* sector = main + kSectorBytes * k;
        make_ecc_256_ECC2(group + 8, sector);
        make_ecc_256_ECC2(group + 11, sector + 256);
        if (fs) make_ecc_8_ECC2(group + 14, group);
    }
}

void SetSpare(SpareVersion v, const SpareGeometry& g, const SpareLayout& l, const uchar* main, uchar* spare,
              bool fs, u32 value) {
    if (v == SpareVersion::V2)
        SetSpareAreaValues_Ver2(g, l, main, spare, fs);
    else
        SetSpareAreaValues(g, l, main, spare, fs, value);
}

u32 SumLE32(const uchar* p, u32 words) {
    u32 sum = 0;
    for (u32 i = 0; i < words; ++i) sum += codec::GetLe32(p + 4 * i);
    return sum;
}

}  // namespace mtk
