#include "schemes/formats/TuvFsMap.h"
#include "codec/bytes.h"

#include <array>
#include <bit>
#include <cstring>
#include <span>

#include "codec/hamming.h"

namespace tuvfs {

namespace {

constexpr uchar kMagic[4] = {0x0E, 0xC7, 0xB3, 0x5D};

// Address bits of a bit of the sector as the 32-bit word code sees them:
// bits 0-4 the bit index in the word, bits 5-11 the word index.
constexpr int kWordBit = 5;

// The twelve address bits in code pair order.
constexpr std::array<int, 12> PairOrder(bool wide) {
    std::array<int, 12> a{};
    int n = 0;
    for (int w = wide ? 1 : 0; w < 7; ++w) a[n++] = kWordBit + w;
    for (int b = 0; b < 5; ++b) a[n++] = b;
    if (wide) a[n++] = kWordBit;
    return a;
}

template <std::size_t Pairs>
constexpr std::array<codec::ParityBit, 2 * Pairs> PairLayout(const std::array<int, Pairs>& order) {
    std::array<codec::ParityBit, 2 * Pairs> l{};
    for (std::size_t k = 0; k < Pairs; ++k) {
        l[2 * k] = codec::AddrClear(order[k]);
        l[2 * k + 1] = codec::AddrSet(order[k]);
    }
    return l;
}

constexpr auto kLayout8 = PairLayout(PairOrder(false));
constexpr auto kLayout16 = PairLayout(PairOrder(true));

// Spare check bytes: the column pairs of the bit index (address bits 0-2),
// then the line pairs of the byte index (3-5); the two bits left in each byte
// are 0 before the complement.
constexpr std::array<codec::ParityBit, 16> kSpareLayout = {
    codec::CP(0),    codec::CP(1),    codec::CP(2),    codec::CP(3),    codec::CP(4), codec::CP(5),
    codec::kZeroBit, codec::kZeroBit, codec::LP(0),    codec::LP(1),    codec::LP(2), codec::LP(3),
    codec::LP(4),    codec::LP(5),    codec::kZeroBit, codec::kZeroBit,
};

}  // namespace

u32 MapChecksum(const uchar* sector) {
    u32 sum = 0;
    for (u32 off = 0; off < MAP_CHECKSUM_OFFSET; off += 4) sum += codec::GetLe32(sector + off);
    return sum;
}

void MapSectorWrite(uchar* sector, u32 sequence, u32 pageIndex, const u32* entries) {
    std::memcpy(sector, kMagic, 4);
    codec::PutLe32(sector + 4, sequence);
    codec::PutLe32(sector + 8, pageIndex);
    for (u32 i = 0; i < MAP_ENTRIES; ++i) codec::PutLe32(sector + MAP_ENTRY_OFFSET + 4 * i, entries[i]);
    std::memset(sector + MAP_ENTRY_OFFSET + 4 * MAP_ENTRIES, 0,
                MAP_CHECKSUM_OFFSET - MAP_ENTRY_OFFSET - 4 * MAP_ENTRIES);
    codec::PutLe32(sector + MAP_CHECKSUM_OFFSET, MapChecksum(sector));
}

void MakeEcc(const uchar* sector, uchar* ecc, u32 wordSize) {
    const codec::LineColumnParity p =
        codec::LineColumnParityOf(std::span<const u8>(sector, MAP_SECTOR_BYTES), codec::HammingUnit::Word32);
    const u32 code = ~(wordSize == 2 ? codec::PackParity(p, kLayout16) : codec::PackParity(p, kLayout8));
    ecc[0] = uchar(code);
    ecc[1] = uchar(code >> 8);
    ecc[2] = uchar(code >> 16);
}

void SpareCheck(const uchar* spare6, uchar* out) {
    const codec::LineColumnParity p = codec::LineColumnParityOf(std::span<const u8>(spare6, 6));
    const u32 code = ~codec::PackParity(p, kSpareLayout);
    out[0] = uchar(code);
    out[1] = uchar(code >> 8);
    out[2] = uchar(CountZeroBits(spare6, 6));
}

u32 CountZeroBits(const uchar* data, u32 len) {
    u32 n = 0;
    for (u32 i = 0; i < len; ++i) n += 8 - u32(std::popcount(unsigned(data[i])));
    return n;
}

}  // namespace tuvfs
