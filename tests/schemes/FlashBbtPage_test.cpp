// The flash bad block table page and the i.MX NFC Reed-Solomon sector code,
// checked against the Linux MTD 2-bit table format stated independently here:
// the driver keeps block b in byte b >> 2, shifted by (b & 3) << 1, writes a
// bad block by clearing its two bits, and on reading counts every block whose
// two bits are not both set as unusable.
#include "schemes/shared/FlashBbtPage.h"
#include "schemes/table/ImxNfcRsEcc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using Entry = BadBlockMgr::BB_LIST_ENTRY;

std::vector<Entry> list_of(std::vector<u32> blocks) {
    std::vector<Entry> l;
    for (u32 b : blocks) l.push_back({b, 0});
    return l;
}

std::string hex(const uchar* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// The MTD in-memory map of devBlocks blocks with the given blocks bad.
std::vector<u8> mtd_map(u32 devBlocks, const std::vector<u32>& bad) {
    std::vector<u8> m((devBlocks + 3) / 4, 0xFF);
    for (u32 b : bad) m[b >> 2] = u8(m[b >> 2] & ~(0x03 << ((b & 0x03) << 1)));
    return m;
}

// The MTD reader over a map: blocks whose two bits are not 11.
std::vector<u32> mtd_bad(const std::vector<u8>& m, u32 devBlocks) {
    std::vector<u32> bad;
    for (u32 b = 0; b < devBlocks; ++b)
        if (((m[b >> 2] >> ((b & 0x03) << 1)) & 0x03) != 0x03) bad.push_back(b);
    return bad;
}

const FlashBbtPage::Placement kImxNoEcc{FlashBbtPage::IMX_LAYOUT, nullptr, FlashBbtPage::SWAP_AFTER_ECC};

TEST(FlashBbtPage, ImxPageIsTheMtdMapInTheSectorDataWithTheSignatureInSpareByteZero) {
    const u32 blocks = 4096;  // a part of two map sectors, to see the skipped spare bytes
    const std::vector<u32> bad = {0, 5, 6, 7, 1023, 2047, 2048, 4095};
    const std::vector<Entry> list = list_of(bad);
    for (const auto copy : {FlashBbtPage::BBT_MAIN, FlashBbtPage::BBT_MIRROR}) {
        std::vector<uchar> page(2112, 0);
        ASSERT_EQ(FlashBbtPage::Build(page.data(), 2112, kImxNoEcc, copy, list.data(), u32(list.size()), blocks, false),
                  FlashBbtPage::ALL_PLACED);
        // Expected page from the format: map byte i at i + 16 * (i >> 9).
        std::vector<uchar> want(2112, 0xFF);
        const std::vector<u8> m = mtd_map(blocks, bad);
        for (u32 i = 0; i < m.size(); ++i) want[i + 16 * (i >> 9)] = m[i];
        const uchar sig[2][4] = {{'B', 'b', 't', '0'}, {'1', 't', 'b', 'B'}};
        for (int k = 0; k < 4; ++k) want[512 + k] = sig[copy][k];
        want[516] = 0x01;
        EXPECT_EQ(page, want) << copy;
        EXPECT_EQ(page[511], 0x3F);   // block 2047: bits 6-7 of byte 511
        EXPECT_EQ(page[528], 0xFC);   // block 2048: byte 528, past the spare of sector 0
        EXPECT_EQ(page[512], sig[copy][0]);
    }
}

TEST(FlashBbtPage, DeviceWithoutBadBlocksGivesAnErasedMapAndCopiesDifferOnlyInTheSignature) {
    std::vector<uchar> main(2112), mirror(2112);
    FlashBbtPage::Build(main.data(), 2112, kImxNoEcc, FlashBbtPage::BBT_MAIN, nullptr, 0, 2048, false);
    FlashBbtPage::Build(mirror.data(), 2112, kImxNoEcc, FlashBbtPage::BBT_MIRROR, nullptr, 0, 2048, false);
    for (u32 i = 0; i < 512; ++i) ASSERT_EQ(main[i], 0xFF) << i;
    EXPECT_EQ(hex(&main[512], 7), "42 62 74 30 01 FF FF");
    EXPECT_EQ(hex(&mirror[512], 7), "31 74 62 42 01 FF FF");
    for (u32 i = 0; i < 2112; ++i) {
        if (i >= 512 && i <= 515) continue;
        ASSERT_EQ(main[i], mirror[i]) << i;
    }
}

TEST(FlashBbtPage, UnbrokenLayoutEccAndSwapOrder) {
    // A layout with the map from byte 0 and an "ECC" that records what it saw.
    static std::vector<uchar> seen;
    const auto ecc = [](uchar* page, u32 bytes, u32 devBlocks) {
        seen.assign(page, page + bytes);
        page[bytes - 1] = uchar(devBlocks >> 4);
    };
    const FlashBbtPage::Layout l{2056, 2060, 0, 0, 0, 2048};
    const std::vector<Entry> list = list_of({1, 2046});
    for (const auto order : {FlashBbtPage::SWAP_BEFORE_ECC, FlashBbtPage::SWAP_AFTER_ECC}) {
        const FlashBbtPage::Placement p{l, ecc, order};
        std::vector<uchar> page(2112);
        FlashBbtPage::Build(page.data(), 2112, p, FlashBbtPage::BBT_MAIN, list.data(), 2, 2048, true);
        // Unswapped: byte 0 = F3 (block 1), byte 511 = CF (block 2046), signature at 2056.
        if (order == FlashBbtPage::SWAP_BEFORE_ECC) {
            EXPECT_EQ(hex(&seen[0], 2), "FF F3");
            EXPECT_EQ(hex(&seen[510], 2), "CF FF");
            EXPECT_EQ(hex(&seen[2056], 6), "62 42 30 74 FF 01");
            EXPECT_EQ(page[2111], 0x80);  // the ECC byte stays where the ECC put it
        } else {
            EXPECT_EQ(hex(&seen[0], 2), "F3 FF");
            EXPECT_EQ(hex(&seen[2056], 6), "42 62 74 30 01 FF");
            EXPECT_EQ(hex(&page[2110], 2), "80 FF");  // swapped after the ECC
        }
        EXPECT_EQ(hex(&page[0], 2), "FF F3");
    }
}

TEST(FlashBbtPage, BlocksTheMapCannotHoldAreRefused) {
    const FlashBbtPage::Layout small{512, 516, 0, 0, 0, 4};  // 16 blocks
    const FlashBbtPage::Placement p{small, nullptr, FlashBbtPage::SWAP_AFTER_ECC};
    std::vector<uchar> page(2112);
    const std::vector<Entry> list = list_of({3, 15, 16, 17});
    EXPECT_EQ(FlashBbtPage::Build(page.data(), 2112, p, FlashBbtPage::BBT_MAIN, list.data(), 4, 2048, false), 16u);
    // The i.MX map of a page too short for the second sector.
    EXPECT_FALSE(FlashBbtPage::MarkBad(page.data(), 528, FlashBbtPage::IMX_LAYOUT, 2048));
    EXPECT_TRUE(FlashBbtPage::MarkBad(page.data(), 528, FlashBbtPage::IMX_LAYOUT, 2047));
}

TEST(FlashBbtPage, ReadBackFindsEveryPairTheMtdDriverCountsUnusable) {
    std::vector<uchar> page(2112, 0xFF);
    FlashBbtPage::SignatureWrite(page.data(), FlashBbtPage::IMX_LAYOUT, FlashBbtPage::BBT_MAIN);
    // Pairs 00 (factory bad / reserved), 10 (worn, as the driver writes it), 01.
    page[0] = 0xFC;            // block 0: 00
    page[1] = 0xEF;            // block 6: 10
    page[511] = 0x7F;          // block 2047: 01
    page[512 - 1 + 16] = 0x00;  // a spare byte of sector 0: never map
    std::vector<u8> m(512);
    for (u32 i = 0; i < 512; ++i) m[i] = page[i];
    std::vector<u32> got;
    std::vector<u32> offsets;
    FlashBbtPage::ForEachBadBlock(page.data(), 2112, FlashBbtPage::IMX_LAYOUT, 2048, 2048, [&](u32 b, u32 ofs) {
        got.push_back(b);
        offsets.push_back(ofs);
    });
    EXPECT_EQ(got, mtd_bad(m, 2048));
    EXPECT_EQ(got, (std::vector<u32>{0, 6, 2047}));
    EXPECT_EQ(offsets, (std::vector<u32>{0, 1, 511}));
    EXPECT_TRUE(FlashBbtPage::HasSignature(page.data(), FlashBbtPage::IMX_LAYOUT, FlashBbtPage::BBT_MAIN));
    EXPECT_FALSE(FlashBbtPage::HasSignature(page.data(), FlashBbtPage::IMX_LAYOUT, FlashBbtPage::BBT_MIRROR));
    page[517] = 0x00;
    EXPECT_FALSE(FlashBbtPage::HasSignature(page.data(), FlashBbtPage::IMX_LAYOUT, FlashBbtPage::BBT_MAIN));
    page[517] = 0xFF;
    page[516] = 0x02;
    EXPECT_FALSE(FlashBbtPage::HasSignature(page.data(), FlashBbtPage::IMX_LAYOUT, FlashBbtPage::BBT_MAIN));
}

TEST(FlashBbtPage, ReadBackStaysInsideTheDeviceTheMainAreaAndThePage) {
    std::vector<uchar> page(2112, 0x00);  // every pair 00
    std::vector<u32> got;
    auto collect = [&](u32 b, u32) { got.push_back(b); };
    // 10 blocks: three map bytes, blocks 10 and 11 of the last one are not the device's.
    FlashBbtPage::ForEachBadBlock(page.data(), 2112, FlashBbtPage::IMX_LAYOUT, 10, 2048, collect);
    EXPECT_EQ(got.size(), 10u);
    got.clear();
    // A main area of 512 bytes reads at most 2048 blocks.
    FlashBbtPage::ForEachBadBlock(page.data(), 2112, FlashBbtPage::IMX_LAYOUT, 8192, 512, collect);
    EXPECT_EQ(got.size(), 2048u);
    EXPECT_EQ(FlashBbtPage::MapBytesToRead(FlashBbtPage::IMX_LAYOUT, 8192, 2048, 2112), 2048u);
    EXPECT_EQ(FlashBbtPage::MapBytesToRead(FlashBbtPage::IMX_LAYOUT, 8192, 2048, 1000), 984u);  // 983 + 16 = 999
}

TEST(FlashBbtPage, ReadBackWordsBecomePageBytesByValue) {
    const u16 words[3] = {0x1142, 0x2262, 0xAB74};
    uchar out[6] = {};
    FlashBbtPage::ReadBackToBytes(out, reinterpret_cast<const uchar*>(words), 3, 8);
    EXPECT_EQ(hex(out, 3), "42 62 74");
    FlashBbtPage::ReadBackToBytes(out, reinterpret_cast<const uchar*>(words), 3, 16);
    EXPECT_EQ(hex(out, 6), "11 42 22 62 AB 74");
}

// ---- the i.MX NFC Reed-Solomon sector code ----

std::vector<uchar> sector(std::initializer_list<uchar> spare, uchar fill = 0xFF) {
    std::vector<uchar> s(528, fill);
    std::copy(spare.begin(), spare.end(), s.begin() + 512);
    return s;
}

std::string rs(const std::vector<uchar>& s) {
    uchar ecc[9];
    imxnfc::SectorRsEcc(s.data(), ecc);
    return hex(ecc, 9);
}

TEST(ImxRsEcc, KnownAnswers) {
    EXPECT_EQ(rs(sector({0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF})), "C8 7C A1 AC F5 D9 62 B7 EB");
    EXPECT_EQ(rs(sector({0x31, 0x74, 0x62, 0x42, 0x01, 0xFF, 0xFF})), "C8 2B 8B C6 30 9A EB 9B 35");
    EXPECT_EQ(rs(sector({})), "FF FF FF FF FF FF FF FF FF");
    EXPECT_EQ(rs(std::vector<uchar>(528, 0x00)), "0F BD B0 78 C0 40 41 B5 28");
}

TEST(ImxRsEcc, BytesFrom519AreNotPartOfTheMessage) {
    std::vector<uchar> s = sector({0x42, 0x62, 0x74, 0x30, 0x01, 0xFF, 0xFF});
    for (u32 i = 519; i < 528; ++i) s[i] = uchar(i);
    EXPECT_EQ(rs(s), "C8 7C A1 AC F5 D9 62 B7 EB");
    s[518] = 0xFE;  // the last message byte does count
    EXPECT_NE(rs(s), "C8 7C A1 AC F5 D9 62 B7 EB");
}

}  // namespace
