// "ZXK NAND Training" (148): the reserved area and its block selection, the
// per-DUT table blocks and replacements, the table pages (next replacement
// block, bit-mask table, bad block table) with their chunk codes, the 16-bit
// bus, and the set-up and overflow limits.
#include "schemes/scheme_fixture.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bbmtest::expect_raise;
using Bytes = std::vector<uchar>;

// The chunk code as its definition reads: odd is the XOR of the bit
// addresses (8 x byte + bit) of all one bits of the 256-byte chunk, even the
// XOR of those addresses inverted over 11 bits.
std::array<uchar, 4> ReferenceChunkCode(const uchar* chunk) {
    u32 odd = 0, even = 0;
    for (u32 i = 0; i < 256; ++i)
        for (u32 j = 0; j < 8; ++j)
            if ((chunk[i] >> j) & 1) {
                odd ^= 8 * i + j;
                even ^= (8 * i + j) ^ 0x7FF;
            }
    return {uchar(odd), uchar(odd >> 8), uchar(even), uchar(even >> 8)};
}

// Writes the codes of the first eight chunks of main into its spare area.
void PutCodes(uchar* page, u32 mainBytes) {
    for (u32 c = 0; c < 8; ++c) {
        const auto code = ReferenceChunkCode(page + 256 * c);
        std::memcpy(page + mainBytes + 16 * (c / 2) + 8 + 4 * (c % 2), code.data(), 4);
    }
}

TEST(ZxkChunkCode, KnownAnswers) {
    Bytes chunk(256, 0x00);
    EXPECT_EQ(ReferenceChunkCode(chunk.data()), (std::array<uchar, 4>{0, 0, 0, 0}));
    std::fill(chunk.begin(), chunk.end(), 0xFF);
    EXPECT_EQ(ReferenceChunkCode(chunk.data()), (std::array<uchar, 4>{0, 0, 0, 0}));
    std::fill(chunk.begin(), chunk.end(), 0x00);
    chunk[0] = 0x01;
    EXPECT_EQ(ReferenceChunkCode(chunk.data()), (std::array<uchar, 4>{0x00, 0x00, 0xFF, 0x07}));
    chunk[0] = 0x00;
    chunk[255] = 0x80;
    EXPECT_EQ(ReferenceChunkCode(chunk.data()), (std::array<uchar, 4>{0xFF, 0x07, 0x00, 0x00}));
}

// 256 blocks of 8 pages; "Bad Block Table Size" 40 puts the reserved area
// (42 blocks) at 214-255. The image's 32-bit words hold their own offset / 4
// + 1, so a copied page shows where it came from.
class ZxkTest : public schemetest::SchemeTest<> {
protected:
    static bbmtest::Geometry small(u32 pageWords = 2048, u32 spareWords = 64, uchar width = 8) {
        bbmtest::Geometry g;
        g.dev_blocks = g.img_blocks = 256;
        g.pages_per_block = 8;
        g.page_words = pageWords;
        g.spare_words = spareWords;
        g.width_bits = width;
        return g;
    }
    void settings(u32 bbt, u32 bitmask) {
        host.set_feature("Bad Block Table Size", bbt);
        host.set_feature("Bit Mask Table Size", bitmask);
    }
    BadBlockMgr* make(const bbmtest::Geometry& g, u32 bbt = 40, u32 bitmask = 32, bool image = true) {
        if (image)
            host.set_image(schemetest::counting_image(std::size_t(g.img_blocks) * g.pages_per_block *
                                                      u32(g.width_bits / 8) * (g.page_words + g.spare_words)));
        settings(bbt, bitmask);
        return make_scheme(148, g);
    }
    // The mode starts as one buffer per DUT: a page that is the image's must
    // say so.
    Page get(u32 block, u32 page) { return SchemeTest::get(block, page, BadBlockMgr::DATA_MODE_PER_DUT); }
    // A table page as the format gives it: the image's page of the block,
    // bytes written at offset 0 (or 12 for page 0), then the codes.
    Bytes table_page(u32 block, u32 page, const Bytes& field, u32 at = 0) {
        Bytes b = image_page(block, page);
        std::memcpy(b.data() + at, field.data(), field.size());
        PutCodes(b.data(), 2048);
        return b;
    }
};

TEST_F(ZxkTest, RegistrationAndReservedAreaOfTheDevice) {
    schemetest::expect_registration(148, "ZXK NAND Training", "BBMgr_MTK_ZXK");

    // 2048 blocks, table size 40: reserved area 2006-2047; all but the last
    // two are left out of programming.
    make({}, 40, 256, false);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 2005));
    for (u32 b : {2006u, 2020u, 2045u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    for (u32 b : {2046u, 2047u}) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    EXPECT_EQ(s->NumWordsProgPerPageGet(2047, 0), 2112u);
}

TEST_F(ZxkTest, NoBadBlocksGiveEmptyTablesAndTheImageElsewhere) {
    make(small());
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(255), std::vector<u32>(4, 255));
    EXPECT_EQ(translate(254), std::vector<u32>(4, 254));
    EXPECT_EQ(translate(100), std::vector<u32>(4, 100));
    for (u32 blk : {254u, 255u}) {
        Page p = get(blk, 0);
        ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        EXPECT_EQ(bytes(p.data[2]), table_page(blk, 0, {214 & 0xFF, 0}, 12)) << blk;
        p = get(blk, 3);
        EXPECT_EQ(bytes(p.data[0]), table_page(blk, 3, Bytes(32, 0xFF)));
        p = get(blk, 4);
        EXPECT_EQ(bytes(p.data[3]), table_page(blk, 4, Bytes(40, 0xFF)));
        // Pages 1, 2 and from 5 on are the image's.
        for (u32 page : {1u, 2u, 5u, 7u}) {
            p = get(blk, page);
            EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
            EXPECT_EQ(bytes(p.data[1]), image_page(blk, page)) << page;
        }
    }
    // A data block is the image's; a reserved-area block gets nothing.
    Page p = get(100, 2);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(bytes(p.data[0]), image_page(100, 2));
    p = get(220, 0);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
    for (uchar* d : p.data) EXPECT_EQ(d, nullptr);
}

TEST_F(ZxkTest, ReplacementsTableBlocksAndTables) {
    make(small());
    // DUT 0: data blocks 5 and 9, reserved block 215. DUT 1: the last block.
    // DUT 2: the two last blocks and data block 3. DUT 3: reserved 214 only.
    report(*s, {{5, 9, 215}, {255}, {3, 254, 255}, {214}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(translate(5), (std::vector<u32>{214, 5, 5, 5}));
    EXPECT_EQ(translate(9), (std::vector<u32>{216, 9, 9, 9}));
    EXPECT_EQ(translate(3), (std::vector<u32>{3, 3, 214, 3}));
    EXPECT_EQ(translate(255), (std::vector<u32>{255, 254, 253, 255}));
    EXPECT_EQ(translate(254), (std::vector<u32>{254, 253, 252, 254}));

    // Next replacement block: 217, 214, 215, 214.
    Page p = get(255, 0);
    EXPECT_EQ(bytes(p.data[0]), table_page(255, 0, {217, 0}, 12));
    EXPECT_EQ(bytes(p.data[1]), table_page(255, 0, {214, 0}, 12));
    EXPECT_EQ(bytes(p.data[2]), table_page(255, 0, {215, 0}, 12));
    EXPECT_EQ(bytes(p.data[3]), table_page(255, 0, {214, 0}, 12));
    // Bits 5 of byte 0 and 1 of byte 1 clear on DUT 0; bit 3 on DUT 2.
    p = get(254, 3);
    Bytes mask(32, 0xFF);
    mask[0] = 0xDF;
    mask[1] = 0xFD;
    EXPECT_EQ(bytes(p.data[0]), table_page(254, 3, mask));
    EXPECT_EQ(bytes(p.data[1]), table_page(254, 3, Bytes(32, 0xFF)));
    mask = Bytes(32, 0xFF);
    mask[0] = 0xF7;
    EXPECT_EQ(bytes(p.data[2]), table_page(254, 3, mask));
    // Reserved-area bad blocks are not in the bad block table.
    p = get(255, 4);
    Bytes bbt(40, 0xFF);
    const uchar dut0[4] = {0x05, 0x00, 0x09, 0x00};
    std::memcpy(bbt.data(), dut0, 4);
    EXPECT_EQ(bytes(p.data[0]), table_page(255, 4, bbt));
    EXPECT_EQ(bytes(p.data[3]), table_page(255, 4, Bytes(40, 0xFF)));
}

TEST_F(ZxkTest, TableOverflowFailsOnlyThatDut) {
    make(small());
    // 21 replaced blocks need 42 bytes of a 40-byte table.
    std::vector<u32> many;
    for (u32 b = 10; b < 31; ++b) many.push_back(b);
    report(*s, {{}, {}, {7}, many});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(log_has("Bad block Table overflow : 21 bad blocks on DUT4 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x8);
    // DUT 3's table keeps its earlier contents; DUT 2 is unaffected.
    Page p = get(255, 4);
    EXPECT_EQ(bytes(p.data[3]), table_page(255, 4, Bytes(40, 0xFF)));
    Bytes bbt(40, 0xFF);
    bbt[0] = 7;
    bbt[1] = 0;
    EXPECT_EQ(bytes(p.data[2]), table_page(255, 4, bbt));

    // A one-byte table cannot hold a single entry.
    s->DeleteObj();
    s = nullptr;
    host.clear_records();
    make(small(), 1, 32);
    report(*s, {{}, {}, {}, {4}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(log_has("Bad block Table overflow : 1 bad blocks on DUT4 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(bytes(get(255, 4).data[3]), table_page(255, 4, Bytes(1, 0xFF)));
    // A table of no bytes has no table pages.
    s->DeleteObj();
    s = nullptr;
    make(small(), 0, 32);
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(get(255, 4).mode, BadBlockMgr::DATA_MODE_SAME);
    s->DeleteObj();
    s = nullptr;
    make(small());

    // A refused failure is the notification's result.
    host.set_dut_fail_answer(false);
    report(*s, {many, {}, {}, {}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
}

TEST_F(ZxkTest, SixteenBitBusAndSmallPages) {
    // 1024 words of 16 bits: fields and codes in the byte-swapped page.
    make(small(1024, 32, 16));
    report(*s, {{6}, {}, {}, {}});
    s->BadBlocksReadNotify();
    Bytes want = image_page(255, 0);
    for (u32 i = 0; i + 1 < want.size(); i += 2) std::swap(want[i], want[i + 1]);
    want[12] = 215;
    want[13] = 0;
    PutCodes(want.data(), 2048);
    for (u32 i = 0; i + 1 < want.size(); i += 2) std::swap(want[i], want[i + 1]);
    EXPECT_EQ(bytes(get(255, 0).data[0]), want);
    s->DeleteObj();
    s = nullptr;

    // 512-byte pages: no codes, the spare area is the image's; the table of
    // 40 bytes fills one page of a 256-byte half.
    make(small(512, 16));
    report(*s, {{6}, {}, {}, {}});
    s->BadBlocksReadNotify();
    want = image_page(254, 4);
    want[0] = 6;
    want[1] = 0;
    std::memset(want.data() + 2, 0xFF, 38);
    EXPECT_EQ(bytes(get(254, 4).data[0]), want);
    EXPECT_EQ(get(254, 5).mode, BadBlockMgr::DATA_MODE_SAME);
}

TEST_F(ZxkTest, SetupErrorsAndRangeChecks) {
    struct Case {
        bbmtest::Geometry g;
        u32 bbt, bitmask;
        u16 line;
        const char* message;
    };
    bbmtest::Geometry dev, bigImage, smallImage, manyBlocks;
    bigImage.img_blocks = 2049;
    smallImage.img_blocks = 41;
    manyBlocks.dev_blocks = manyBlocks.img_blocks = 8192;
    manyBlocks.pages_per_block = 8;
    for (const Case& c : {
             Case{dev, 2046, 256, 261, "UBA start block is in RBA area."},
             Case{dev, 2047, 256, 250, "RBA area exceeds device size."},
             Case{dev, 70000, 256, 205, "Bad Block Table Size exceeds 65535"},
             Case{dev, 40, 70000, 206, "Bit Mask Table Size exceeds 65535"},
             Case{bigImage, 40, 256, 244, "Image blks exceed device blks"},
             Case{smallImage, 40, 256, 264, "Image blks fewer than RBA blks"},
             Case{dev, 40, 250, 267, "Bit Mask Table Size too small for the data blocks"},
             Case{dev, 40, 4096, 270, "Bit Mask Table Size exceeds page size"},
             // 4097 bytes take five half-page slices: pages 4-8 of 8.
             Case{manyBlocks, 4097, 1024, 273, "Bad Block Table exceeds the table block"},
         }) {
        settings(c.bbt, c.bitmask);
        host.set_feature("Bad block handling type", 148);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(c.g);
        BadBlockMgr* t = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(t, nullptr);
        expect_raise([&] { t->Initialize(); }, ERR_ALG_SETUP, c.line, "BBMgr_MTK_ZXK", c.message);
        t->DeleteObj();
    }

    // A missing setting.
    host.set_feature("Bad block handling type", 148);
    host.set_feature("Bit Mask Table Size", 256);
    host.clear_feature("Bad Block Table Size");
    BadBlockMgr::BB_SCHEME_PARAMS p = params();
    BadBlockMgr* t = BadBlockMgr::Construct(&p, nullptr);
    ASSERT_NE(t, nullptr);
    expect_raise([&] { t->Initialize(); }, ERR_ALG_SETUP, 203, "BBMgr_MTK_ZXK",
                 "Missing parameter: Bad Block Table Size");
    t->DeleteObj();

    make(small());
    report(*s, {{}, {}, {}, {}});
    s->BadBlocksReadNotify();
    u32 ph[4] = {};
    expect_raise([&] { s->BlockNumTranslate(256, ph); }, ERR_RANGE, 920, "BBMgr_MTK_ZXK", nullptr);
    expect_raise([&] { get(255, 8); }, ERR_RANGE, 758, "BBMgr_MTK_ZXK", nullptr);
    expect_raise([&] { get(256, 0); }, ERR_RANGE, 758, "BBMgr_MTK_ZXK", nullptr);
}

}  // namespace
