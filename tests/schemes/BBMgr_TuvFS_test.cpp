// The TuvFS schemes "MTK_MTD_MP" (214) and "ADI With TuvFS System" (163):
// the map sector, the pool and reserved area per socket, translation, the map
// pages with their spare check, and the set-up and socket limits.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "schemes/scheme_fixture.h"
#include "codec/bytes.h"
#include "schemes/formats/TuvFsMap.h"
#include "sim/kernel/console.h"

namespace {

using bbmtest::expect_raise;
using Bytes = std::vector<uchar>;

// A map sector from the format's description.
Bytes Sector(u32 seq, u32 pageIndex, const std::map<u32, u32>& entries, u32 fill = 0xFFFFFFFFu) {
    Bytes s(512, 0);
    auto put = [&](u32 off, u32 v) { codec::PutLe32(s.data() + off, v); };
    s[0] = 0x0E, s[1] = 0xC7, s[2] = 0xB3, s[3] = 0x5D;
    put(4, seq);
    put(8, pageIndex);
    for (u32 i = 0; i < 120; ++i) put(12 + 4 * i, entries.count(i) ? entries.at(i) : fill);
    u32 sum = 0;
    for (u32 off = 0; off < 508; off += 4) sum += codec::GetLe32(s.data() + off);
    put(508, sum);
    return s;
}


// The 3-byte code by its definition, bit by bit.
Bytes ReferenceEcc(const uchar* d, bool wide) {
    int order[12];
    int n = 0;
    for (int w = wide ? 1 : 0; w < 7; ++w) order[n++] = 5 + w;
    for (int b = 0; b < 5; ++b) order[n++] = b;
    if (wide) order[n++] = 5;
    u32 code = 0;
    for (u32 byte = 0; byte < 512; ++byte)
        for (int bit = 0; bit < 8; ++bit) {
            if (!((d[byte] >> bit) & 1)) continue;
            const u32 addr = (byte / 4) << 5 | ((byte % 4) * 8 + u32(bit));
            for (int k = 0; k < 12; ++k) code ^= 1u << (2 * k + ((addr >> order[k]) & 1));
        }
    code = ~code;
    return {uchar(code), uchar(code >> 8), uchar(code >> 16)};
}

class TuvFsTest : public schemetest::SchemeTest<> {
protected:
    void make(u32 id, const bbmtest::Geometry& g) { ASSERT_NE(make_scheme(id, g), nullptr); }
    u32 raw() const { return page_bytes(); }
    // A logical page, from an image window holding just that page, filled with fill.
    Page page(u32 block, u32 p, uchar fill = 0xFF) { return window_page(block, p, Bytes(raw(), fill)); }
    std::vector<u32> phys(u32 logical) { return translate(logical, 7); }
};

TEST(TuvFsRegistration, NamesIdsAndFiles) {
    schemetest::expect_registration(214, "MTK_MTD_MP", "BBMgr_XZ_TUVFS");
    schemetest::expect_registration(163, "ADI With TuvFS System", "BBMgr_TuvFS_ADI");
}

TEST(TuvFsCodes, MakeEccKnownAnswersAndSingleBits) {
    Bytes d(512, 0);
    uchar ecc[3];
    tuvfs::MakeEcc(d.data(), ecc, 1);
    EXPECT_EQ(Bytes(ecc, ecc + 3), (Bytes{0xFF, 0xFF, 0xFF}));
    d[0] = 0x01;
    tuvfs::MakeEcc(d.data(), ecc, 1);
    EXPECT_EQ(Bytes(ecc, ecc + 3), (Bytes{0xAA, 0xAA, 0xAA}));
    d[0] = 0;
    d[5] = 0x10;
    tuvfs::MakeEcc(d.data(), ecc, 1);
    EXPECT_EQ(Bytes(ecc, ecc + 3), (Bytes{0xA9, 0xAA, 0x96}));
    tuvfs::MakeEcc(d.data(), ecc, 2);
    EXPECT_EQ(Bytes(ecc, ecc + 3), (Bytes{0xAA, 0xAA, 0x65}));
    // A pseudo-random sector on both buses against the bit-by-bit definition.
    u32 x = 99;
    for (auto& c : d) c = uchar((x = x * 1103515245 + 12345) >> 16);
    for (u32 w : {1u, 2u}) {
        tuvfs::MakeEcc(d.data(), ecc, w);
        EXPECT_EQ(Bytes(ecc, ecc + 3), ReferenceEcc(d.data(), w == 2)) << "bus bytes " << w;
    }
    const uchar ff[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uchar check[3];
    tuvfs::SpareCheck(ff, check);
    EXPECT_EQ(Bytes(check, check + 3), (Bytes{0xFF, 0xFF, 0x00}));
    const uchar some[3] = {0x0F, 0x00, 0xFE};
    EXPECT_EQ(tuvfs::CountZeroBits(some, 3), 13u);
}

// ---- 214 ----

bbmtest::Geometry Max(u32 max) {
    bbmtest::Geometry g;
    g.blk_bad_max = max;
    return g;
}

TEST_F(TuvFsTest, XzPoolAndMapSectorsWithoutBadBlocks) {
    make(214, Max(2));
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_TRUE(
        log_has("The two sectors(#2045, #2044) of sector table are reserved as 'BBM map blocks' and there "
                "should be empty in your data file\n"));
    EXPECT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_EQ(phys(2044), (std::vector<u32>{2044, 2044, 2044, 2044}));
    EXPECT_EQ(phys(2045), (std::vector<u32>{2045, 2045, 2045, 2045}));
    const std::map<u32, u32> e{{0, 0x00FFFFFC}, {1, 0x00FFFFFC}, {2, 0x00FFFFFF}, {3, 0x00FFFFFF}};
    const Page copy2 = page(2044, 0);
    const Page copy1 = page(2045, 0);
    ASSERT_EQ(copy2.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    ASSERT_EQ(copy1.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 i = 0; i < 4; ++i) {
        Bytes want = Sector(1, 0, e);
        want.resize(2112, 0xFF);
        EXPECT_EQ(Bytes(copy2.data[i], copy2.data[i] + 2112), want);
        EXPECT_EQ(codec::GetLe32(copy2.data[i] + 508), 0x61B3C691u);
        want = Sector(0, 0, e);
        want.resize(2112, 0xFF);
        EXPECT_EQ(Bytes(copy1.data[i], copy1.data[i] + 2112), want);
        EXPECT_EQ(codec::GetLe32(copy1.data[i] + 508), 0x61B3C690u);
    }
}

TEST_F(TuvFsTest, XzReplacementsPoolBadBlocksAndMovedMapCopies) {
    // Pool 2042-2047; map copies in its first two good blocks.
    make(214, Max(4));
    EXPECT_FALSE(scan({{10, 11}, {10, 11, 2046}, {2042}, {}}));
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(phys(10), (std::vector<u32>{2047, 2047, 10, 10}));
    EXPECT_EQ(phys(11), (std::vector<u32>{2046, 2045, 11, 11}));
    // A bad pool block has no block on its socket: nothing is checked there.
    EXPECT_EQ(phys(2046), (std::vector<u32>{2046, 0xFFFFFFFFu, 2046, 2046}));
    EXPECT_EQ(phys(2042), (std::vector<u32>{2042, 2042, 2043, 2042}));  // copy 2
    EXPECT_EQ(phys(2043), (std::vector<u32>{2043, 2043, 2044, 2043}));  // copy 1
    const u32 F = 0x00FFFFFF, C = 0x00FFFFFC, B = 0x00FFFFF9;
    const std::map<u32, u32> want[4] = {
        {{0, C}, {1, C}, {2, F}, {3, F}, {4, 11}, {5, 10}},
        {{0, C}, {1, C}, {2, F}, {3, 11}, {4, B}, {5, 10}},
        {{0, B}, {1, C}, {2, C}, {3, F}, {4, F}, {5, F}},
        {{0, C}, {1, C}, {2, F}, {3, F}, {4, F}, {5, F}},
    };
    const Page copy2 = page(2042, 0);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(Bytes(copy2.data[i], copy2.data[i] + 512), Sector(1, 0, want[i])) << i;
}

TEST_F(TuvFsTest, XzLimitsOfTheMapSector) {
    make(214, Max(120));
    // 120 allowed: the two top pool blocks fall into the zero bytes, so a
    // socket whose replacement lies there is failed; the others are fine.
    EXPECT_FALSE(scan({{10}, {}, {}, {}}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 1u);
    EXPECT_TRUE(log_has("BBM map sector holds 120 entries, block 2047 on Skt4 lies beyond them\n"));
    const Page copy2 = page(1926, 0);
    std::map<u32, u32> e;
    for (u32 i = 0; i < 120; ++i) e[i] = i < 2 ? 0x00FFFFFC : 0x00FFFFFF;
    EXPECT_EQ(Bytes(copy2.data[1], copy2.data[1] + 512), Sector(1, 0, e));
    s->DeleteObj();
    s = nullptr;
    host.clear_records();
    expect_raise([&] { make(214, Max(121)); }, ERR_ALG_SETUP, 131, "BBMgr_XZ_TUVFS", "Too many bad block allowed");
    EXPECT_TRUE(log_has("ERROR: ONLY 120 bad blocks at maximum supported!, but currently m_blk_bad_max = #121\n"));
}

TEST_F(TuvFsTest, XzImagePagesAndThePool) {
    make(214, Max(2));
    scan({{10}, {}, {}, {}});
    // Image data below the map blocks; page 1 of a map block is image data.
    const Page data = page(100, 3, 0x5A);
    EXPECT_EQ(data.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(data.data[0], window.data());
    EXPECT_EQ(page(2044, 1).data[2], window.data());
    // The pool blocks above the map blocks are not programmed.
    const Page pool = page(2047, 0);
    for (uchar* p : pool.data) EXPECT_EQ(p, nullptr);
    // Data there (or in a map block) would be lost: refused.
    expect_raise([&] { page(2046, 5, 0x00); }, ERR_ALG_SETUP, 262, "BBMgr_XZ_TUVFS",
                 "Block 2046 page 5 of the data file is not empty, but it lies in the BBM map blocks or the pool");
    expect_raise([&] { page(2044, 0, 0x00); }, ERR_ALG_SETUP, 262, "BBMgr_XZ_TUVFS",
                 "Block 2044 page 0 of the data file is not empty, but it lies in the BBM map blocks or the pool");
    expect_raise([&] { page(2045, 1, 0x00); }, ERR_ALG_SETUP, 262, "BBMgr_XZ_TUVFS",
                 "Block 2045 page 1 of the data file is not empty, but it lies in the BBM map blocks or the pool");
}

// ---- 163 ----

class AdiTuvFsTest : public TuvFsTest {
protected:
    void make163(u32 maps, u32 boot, const bbmtest::Geometry& g = {}) {
        host.set_feature("TuvFS Version", maps);
        host.set_feature("BootCode SizeBlock", boot);
        make(163, g);
    }
    // The expected map page: the sector, the rest of the main area 0xFF, the
    // 16 check bytes of the spare area.
    Bytes MapPage(u32 seq, u32 pageIndex, const std::map<u32, u32>& entries, u32 fill) {
        Bytes p = Sector(seq, pageIndex, entries, fill);
        p.resize(2112, 0xFF);
        const Bytes ecc = ReferenceEcc(p.data(), false);
        const Bytes spare{0xFF,   0xFF,   0xFF,   0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                          ecc[0], ecc[1], ecc[2], 0xFF, 0xFF, 0xFF, 0x00, 0xFF};
        std::copy(spare.begin(), spare.end(), p.begin() + 2048);
        return p;
    }
};

TEST_F(AdiTuvFsTest, LayoutBlockMapsAndSelection) {
    make163(0, 4);  // 2 map blocks; S = 42, reserved area 2006-2047
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
    for (u32 b = 0; b < 8; ++b) EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), b < 4) << b;
    for (u32 b : {2006u, 2007u}) {
        EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b));
        EXPECT_TRUE(host.block_enable(BLK_MAP_ERASE, b));
    }
    EXPECT_EQ(s->NumWordsProgPerPageGet(2006, 0), 2112u);

    // DUT 1: boot block 3, data block 100, the first reserved block and the
    // top block bad. DUT 2: two data blocks.
    EXPECT_FALSE(scan({{}, {3, 100, 2006, 2047}, {9, 500}, {}}));
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(phys(3), (std::vector<u32>{3, 4, 3, 3}));
    EXPECT_EQ(phys(7), (std::vector<u32>{7, 8, 7, 7}));
    EXPECT_EQ(phys(100), (std::vector<u32>{100, 2046, 100, 100}));
    EXPECT_EQ(phys(9), (std::vector<u32>{9, 9, 2047, 9}));
    EXPECT_EQ(phys(500), (std::vector<u32>{500, 500, 2046, 500}));
    EXPECT_EQ(phys(2006), (std::vector<u32>{2006, 2007, 2006, 2006}));
    EXPECT_EQ(phys(2007), (std::vector<u32>{2007, 2008, 2007, 2007}));

    const u32 F = 0x00FFFFFF, C = 0x00FFFFFC, B = 0x00FFFFF9;
    std::map<u32, u32> want[4];
    for (u32 i = 0; i < 4; ++i)
        for (u32 e = 0; e < 42; ++e) want[i][e] = F;
    want[0][0] = want[0][1] = want[2][0] = want[2][1] = want[3][0] = want[3][1] = C;
    want[1][0] = B, want[1][1] = C, want[1][2] = C, want[1][40] = 100, want[1][41] = B;
    want[2][41] = 9, want[2][40] = 500;
    for (u32 copy = 0; copy < 2; ++copy) {
        const Page pg = page(2006 + copy, 0);
        ASSERT_EQ(pg.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_EQ(Bytes(pg.data[i], pg.data[i] + 2112), MapPage(copy, 0, want[i], 0xFFFFFFFFu)) << copy << " " << i;
    }
    // Past the map pages: blank for every socket; data blocks: the image.
    const Page blank = page(2007, 1);
    EXPECT_EQ(blank.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(Bytes(blank.data[0], blank.data[0] + 2112), Bytes(2112, 0xFF));
    EXPECT_EQ(page(2005, 0, 0x33).data[3], window.data());
    expect_raise([&] { page(2008, 0); }, ERR_ASSERT, 540, "BBMgr_TuvFS_ADI",
                 "assert failed: bmp_copy < MAP_TABLE_NUM_BLOCKS && bmp_copy >= 0");
}

TEST_F(AdiTuvFsTest, MapSpreadOverSeveralPages) {
    make163(2, 2, Max(248));  // S = 250: three map pages per map block
    EXPECT_FALSE(scan({{}, {}, {}, {}}));
    for (u32 copy = 0; copy < 2; ++copy)
        for (u32 p = 0; p < 3; ++p) {
            const Page pg = page(1798 + copy, p);
            ASSERT_EQ(pg.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            EXPECT_EQ(codec::GetLe32(pg.data[0] + 4), p + 3 * copy);
            EXPECT_EQ(codec::GetLe32(pg.data[0] + 8), p);
        }
    std::map<u32, u32> e;
    for (u32 j = 0; j < 10; ++j) e[j] = 0x00FFFFFF;
    EXPECT_EQ(Bytes(page(1799, 2).data[1], page(1799, 2).data[1] + 2112), MapPage(5, 2, e, 0xFFFFFFFFu));
    const Page third = page(1799, 3);
    EXPECT_EQ(third.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(Bytes(third.data[0], third.data[0] + 2112), Bytes(2112, 0xFF));
}

TEST_F(AdiTuvFsTest, BadMapAreaBlocksMoveTheMapAndAreNeverReplaced) {
    make163(2, 4, Max(4));  // S = 6: reserved area 2042-2047
    // DUT 0: both lowest reserved blocks bad; DUT 1: only the second.
    EXPECT_FALSE(scan({{10, 2042, 2043}, {2043}, {}, {}}));
    EXPECT_EQ(phys(2042), (std::vector<u32>{2044, 2042, 2042, 2042}));
    EXPECT_EQ(phys(2043), (std::vector<u32>{2045, 2044, 2043, 2043}));
    EXPECT_EQ(phys(10), (std::vector<u32>{2047, 10, 10, 10}));
    const u32 F = 0x00FFFFFF, C = 0x00FFFFFC, B = 0x00FFFFF9;
    const Page pg = page(2042, 0);
    EXPECT_EQ(Bytes(pg.data[0], pg.data[0] + 2112),
              MapPage(0, 0, {{0, B}, {1, B}, {2, C}, {3, C}, {4, F}, {5, 10}}, 0xFFFFFFFFu));
    EXPECT_EQ(Bytes(pg.data[1], pg.data[1] + 2112),
              MapPage(0, 0, {{0, C}, {1, B}, {2, C}, {3, F}, {4, F}, {5, F}}, 0xFFFFFFFFu));
}

TEST_F(AdiTuvFsTest, SocketLimitsFailOnlyTheirSocket) {
    make163(2, 6);
    // DUT 2: three bad boot-area blocks where only two may be padding.
    EXPECT_FALSE(scan({{100}, {}, {1, 2, 5}, {}}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 4u);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
    EXPECT_TRUE(
        log_has("There are too many bad blocks in boot partition on the device need:2 blocks of padding on DUT2 \n"));
    // The other sockets' tables follow the scan all the same.
    EXPECT_EQ(phys(100), (std::vector<u32>{2047, 100, 100, 100}));
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(scan({{}, {}, {1, 2, 5}, {}}));
}

TEST_F(AdiTuvFsTest, SixteenBitPagesAreSwappedUnlessTheHostKeepsTheOrder) {
    bbmtest::Geometry g;
    g.page_words = 1024;
    g.spare_words = 32;
    g.width_bits = 16;
    make163(2, 4, g);
    scan({{}, {}, {}, {}});
    Bytes want = Sector(0, 0, {{0, 0x00FFFFFC}, {1, 0x00FFFFFC}}, 0x00FFFFFF);
    for (u32 e = 42; e < 120; ++e) std::memset(want.data() + 12 + 4 * e, 0xFF, 4);
    u32 sum = 0;
    for (u32 off = 0; off < 508; off += 4) sum += codec::GetLe32(want.data() + off);
    for (int i = 0; i < 4; ++i) want[508 + i] = uchar(sum >> (8 * i));
    want.resize(2112, 0xFF);
    const Bytes ecc = ReferenceEcc(want.data(), true);
    want[2048 + 8] = ecc[0], want[2048 + 9] = ecc[1], want[2048 + 10] = ecc[2], want[2048 + 14] = 0x00;
    host.set_option(OPTION_X16_BYTE_ORDER, true);
    EXPECT_EQ(Bytes(page(2006, 0).data[0], page(2006, 0).data[0] + 2112), want);
    for (std::size_t k = 0; k < want.size(); k += 2) std::swap(want[k], want[k + 1]);
    host.set_option(OPTION_X16_BYTE_ORDER, false);
    EXPECT_EQ(Bytes(page(2006, 0).data[0], page(2006, 0).data[0] + 2112), want);
}

TEST_F(AdiTuvFsTest, SetUpErrors) {
    host.set_feature("BootCode SizeBlock", 4);
    host.clear_feature("TuvFS Version");
    expect_raise([&] { make(163, {}); }, ERR_ALG_SETUP, 214, "BBMgr_TuvFS_ADI", "Missing parameter: TuvFS Version");
    struct Case {
        u32 maps, boot;
        bbmtest::Geometry g;
        u16 line;
        const char* msg;
    };
    bbmtest::Geometry bigImage, bigPool, smallImage;
    bigImage.img_blocks = 2049;
    bigPool.blk_bad_max = 2047;
    smallImage.img_blocks = 49;
    for (const Case& c : {Case{2, 9, {}, 218, "Parameter out of range: BootCode SizeBlock"},
                          Case{2, 4, bigImage, 247, "Image blks exceed device blks"},
                          Case{2, 4, bigPool, 250, "RBA area exceeds device size."},
                          Case{2, 4, smallImage, 253, "Image blks fewer than boot and RBA blks"}}) {
        if (s) s->DeleteObj();
        s = nullptr;
        expect_raise([&] { make163(c.maps, c.boot, c.g); }, ERR_ALG_SETUP, c.line, "BBMgr_TuvFS_ADI", c.msg);
    }
    if (s) s->DeleteObj();
    s = nullptr;
    host.clear_feature("BootCode SizeBlock");
    host.set_feature("TuvFS Version", 2);
    expect_raise([&] { make(163, {}); }, ERR_ALG_SETUP, 215, "BBMgr_TuvFS_ADI",
                 "Missing parameter: BootCode SizeBlock");
}

}  // namespace
