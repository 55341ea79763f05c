// The MTK spare codes and the two spare layouts shared by the MTK schemes.
#include "schemes/mtk/MtkSpare.h"

#include "mtk_spare_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uchar>;

Bytes Random(std::size_t n, u32 seed) {
    std::mt19937 gen(seed);
    Bytes v(n);
    for (auto& b : v) b = uchar(gen());
    return v;
}

Bytes Fill(std::size_t n, uchar v) { return Bytes(n, v); }

Bytes Bit0(std::size_t n) {
    Bytes v(n, 0);
    v[0] = 1;
    return v;
}

TEST(MtkSpareCodes, KnownAnswers) {
    struct Case {
        Bytes data;
        Bytes ecc512, ecc256, ecc8;
    };
    const Case cases[] = {
        {Fill(512, 0x00), {0, 0, 0, 0}, {0x7F, 0xF7, 0xFF}, {0x7F, 0x7F}},
        {Fill(512, 0xFF), {0, 0, 0, 0}, {0x7F, 0xF7, 0xFF}, {0x7F, 0x7F}},
        {Bit0(512), {0xFF, 0x0F, 0x00, 0x00}, {0x00, 0x07, 0xFF}, {0x00, 0x7F}},
    };
    for (const Case& c : cases) {
        Bytes e(4);
        mtk::GetECCVal(c.data.data(), e.data());
        EXPECT_EQ(e, c.ecc512);
        e.assign(3, 0);
        mtk::make_ecc_256_ECC2(e.data(), c.data.data());
        EXPECT_EQ(e, c.ecc256);
        e.assign(2, 0);
        mtk::make_ecc_8_ECC2(e.data(), c.data.data());
        EXPECT_EQ(e, c.ecc8);
    }
}

// Each code against the bit-address definition, on random data and on every
// single-bit block of the 8-byte code.
TEST(MtkSpareCodes, MatchTheBitAddressDefinition) {
    for (u32 seed = 1; seed <= 8; ++seed) {
        const Bytes d = Random(512, seed);
        Bytes e(4);
        mtk::GetECCVal(d.data(), e.data());
        EXPECT_EQ(e, mtkref::Ecc512(d.data())) << seed;
        e.assign(3, 0);
        mtk::make_ecc_256_ECC2(e.data(), d.data());
        EXPECT_EQ(e, mtkref::Ecc256(d.data())) << seed;
        e.assign(2, 0);
        mtk::make_ecc_8_ECC2(e.data(), d.data());
        EXPECT_EQ(e, mtkref::Ecc8(d.data())) << seed;
    }
    for (u32 bit = 0; bit < 64; ++bit) {
        Bytes d(8, 0);
        d[bit / 8] = uchar(1u << (bit % 8));
        Bytes e(2);
        mtk::make_ecc_8_ECC2(e.data(), d.data());
        EXPECT_EQ(e, mtkref::Ecc8(d.data())) << bit;
        EXPECT_EQ(e[1] & 0x40, 0x40);
    }
}

TEST(MtkSpareCodes, SwapAndLittleEndianSum) {
    EXPECT_EQ(mtk::SwapEndian(u16(0x1234)), 0x3412);
    EXPECT_EQ(mtk::SwapEndian(u32(0x12345678)), 0x78563412u);
    const uchar w[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0};
    EXPECT_EQ(mtk::SumLE32(w, 2), 1u);  // modulo 2^32
}

class MtkSpareLayouts : public ::testing::Test {
protected:
    // A page of main bytes and a spare of recognisable bytes.
    void Page(u32 mainBytes, u32 spareBytes) {
        main = Random(mainBytes, 77);
        spare.resize(spareBytes);
        for (u32 i = 0; i < spareBytes; ++i) spare[i] = uchar(0xA0 + i);
    }
    Bytes main, spare;
};

TEST_F(MtkSpareLayouts, Version1TwoKB) {
    const mtk::SpareGeometry g{2048, 64, 1};
    Page(2048, 64);
    struct Case {
        const mtk::SpareLayout* layout;
        bool fs;
        u32 sectors;
        bool word;
    };
    const Case cases[] = {
        {&mtk::kFileTransLayout, false, 4, true},  // ECC 44 to 59, sum 62 and 63
        {&mtk::kFileTransLayout, true, 2, true},   // ECC 8-11 and 24-27, word 4-7
        {&mtk::kQpnLayout, true, 4, true},         // all four sectors
        {&mtk::kQpnFmd5Layout, true, 4, false},    // no word with FMD 5.0
    };
    for (const Case& c : cases) {
        Bytes s = spare;
        mtk::SetSpareAreaValues(g, *c.layout, main.data(), s.data(), c.fs, 0xCAFE1234);
        EXPECT_EQ(s, mtkref::V1TwoKB(main.data(), spare, c.fs, c.sectors, 0xCAFE1234, c.word))
            << c.fs << c.sectors << c.word;
    }
    // Spare bytes 0 to 43 are summed as they are.
    Bytes s = spare;
    mtk::SetSpareAreaValues(g, mtk::kFileTransLayout, main.data(), s.data(), false, 0);
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 44), Bytes(spare.begin(), spare.begin() + 44));
}

TEST_F(MtkSpareLayouts, Version2TwoKB) {
    const mtk::SpareGeometry g{2048, 64, 1};
    Page(2048, 64);
    struct Case {
        const mtk::SpareLayout* layout;
        bool fs;
        u32 sectors;
    };
    const Case cases[] = {
        {&mtk::kFileTransLayout, false, 4},
        {&mtk::kFileTransLayout, true, 2},
        {&mtk::kQpnLayout, true, 4},
    };
    for (const Case& c : cases) {
        Bytes s = spare;
        mtk::SetSpare(mtk::SpareVersion::V2, g, *c.layout, main.data(), s.data(), c.fs, 0x12345678);
        EXPECT_EQ(s, mtkref::V2TwoKB(main.data(), spare, c.fs, c.sectors)) << c.fs << c.sectors;
    }
}

// One sector on any page other than 2 KB: a 512-byte page and a 4096-byte one.
TEST_F(MtkSpareLayouts, OtherPageSizesAreOneSector) {
    for (u32 mainBytes : {512u, 4096u}) {
        const mtk::SpareGeometry g{mainBytes, mainBytes / 32, 1};
        Page(mainBytes, mainBytes / 32);
        Bytes s = spare, want = spare;
        mtk::SetSpareAreaValues(g, mtk::kFileTransLayout, main.data(), s.data(), false, 0);
        mtkref::Put(want, 8, mtkref::Ecc512(main.data()));
        mtkref::PutSum(want);
        EXPECT_EQ(s, want) << mainBytes;

        s = spare;
        want = spare;
        mtk::SetSpareAreaValues(g, mtk::kFileTransLayout, main.data(), s.data(), true, 0x01020304);
        mtkref::Put(want, 0, mtkref::Ecc512(main.data()));
        mtkref::PutLE32(want, 12, 0x01020304);
        EXPECT_EQ(s, want) << mainBytes;

        for (bool fs : {false, true}) {
            s = spare;
            want = spare;
            mtk::SetSpareAreaValues_Ver2(g, mtk::kFileTransLayout, main.data(), s.data(), fs);
            mtkref::Put(want, 8, mtkref::Ecc256(main.data()));
            mtkref::Put(want, 11, mtkref::Ecc256(main.data() + 256));
            if (fs) mtkref::Put(want, 14, mtkref::Ecc8(want.data()));
            EXPECT_EQ(s, want) << mainBytes << fs;
        }
    }
}

// The page-size test of the QPN styles counts bytes: a 1024-word page of a
// 16-bit bus is a 2 KB page for them and a single sector for the others.
TEST_F(MtkSpareLayouts, PageTestInWordsOrBytes) {
    const mtk::SpareGeometry g{1024, 32, 2};
    EXPECT_EQ(mtk::SectorCount(g, mtk::kQpnLayout, false), 4u);
    EXPECT_EQ(mtk::SectorCount(g, mtk::kFileTransLayout, false), 1u);
    EXPECT_EQ(mtk::SpareBytesNeeded(g), 64u);
    EXPECT_EQ(mtk::SpareBytesNeeded(mtk::SpareGeometry{512, 16, 1}), 16u);
}

}  // namespace
