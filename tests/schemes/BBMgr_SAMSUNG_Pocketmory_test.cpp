// "Samsung PocketMory Filesystem" (111): banks and planes from Option[1], the
// block selection of the regions, the VFL context record and its page, the
// status page, the maps per DUT, the socket failures, the spare area with its
// 7-byte cyclic code, and the layout checks.
//
// The test device has 256 blocks of 8 pages of 2048 + 64 bytes. The regions
// of one bank of 64 blocks (block numbers within the bank):
//   1: 1 (data 1)      2: 2-5, 2 TOC blocks   3: 6-9, pairs, 2 blocks
//   4: 10-15 (data 10-15)   5: 16-19, context blocks   6: 20-27, reserve
//   7: 28-63, data 28-57
#include "bbm/bbm_fixture.h"
#include "codec/bytes.h"
#include "codec/bch.h"
#include "schemes/samsung/BBMgr_SAMSUNG_Pocketmory.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using bbmtest::expect_raise;
using Bytes = std::vector<uchar>;
using Scheme = BBMgr_SAMSUNG_Pocketmory;

constexpr u32 kBlocks = 256, kPages = 8, kMain = 2048, kSpare = 64, kRaw = kMain + kSpare;
const char* const kFile = "BBMgr_SAMSUNG_Pocketmory";

struct Region {
    u32 start, end, length;
};
const Region kLayout[7] = {{1, 1, 1},    {2, 5, 2},    {6, 9, 2},   {10, 15, 6},
                           {16, 19, 1}, {20, 27, 0}, {28, 63, 30}};

// The code from its generator: the 53-bit remainder of x^53 m(x) divided by
// g = 0x3CF650C4FC8BFD, highest coefficient first, in 7 bytes.
const codec::BchCode& ReferenceCode() {
    static const codec::BchCode code = [] {
        std::vector<u8> g(54);
        const u64 poly = 0x3CF650C4FC8BFDull;
        for (u32 k = 0; k <= 53; ++k) g[k] = u8(poly >> k & 1);
        return *codec::BchCode::FromGenerator(g);
    }();
    return code;
}
Bytes reference_code(const uchar* data, std::size_t len) {
    Bytes out(7);
    ReferenceCode().Encode({data, len}, out, codec::BchFormat{});
    return out;
}

// The spare area of a PocketMory page, from the format's text.
Bytes expected_spare(const uchar* main, uchar kind) {
    Bytes spare(kSpare, 0xFF);
    const uchar marker[4] = {0xFF, 0x00, 0xFF, 0xFF};
    std::memcpy(spare.data(), marker, 4);
    Bytes meta(512, 0xFF);
    meta[4] = kind ? 0x00 : 0xFF;
    for (u32 i = 0; i < 4; ++i) {
        const Bytes c = reference_code(main + 512 * i, 512);
        std::memcpy(&meta[12 + 8 * i], c.data(), 7);
        meta[19 + 8 * i] = 0;
    }
    std::memcpy(&spare[4], meta.data(), 44);
    const Bytes c = reference_code(meta.data(), 512);
    std::memcpy(&spare[48], c.data(), 7);
    spare[55] = 0;
    std::memcpy(&spare[56], &spare[48], 8);
    return spare;
}

void put16(Bytes& b, std::size_t at, u32 v) { codec::PutLe16(b.data() + at, v); }

class PocketmoryTest : public bbmtest::BbmTest {
protected:
    void TearDown() override {
        drop();
        bbmtest::BbmTest::TearDown();
    }
    void drop() {
        if (scheme) scheme->DeleteObj();
        scheme = nullptr;
    }

    void set_layout(const Region (&r)[7], u32 option) {
        for (u32 n = 0; n < 7; ++n) {
            const std::string base = "PocketMory " + std::to_string(n + 1);
            host.set_feature(base + " Start", r[n].start);
            host.set_feature(base + " End", r[n].end);
            host.set_feature(base + " Length", r[n].length);
            host.set_feature(base + " Option", n == 0 ? option : 0);
        }
    }

    bbmtest::Geometry geometry() const {
        bbmtest::Geometry g;
        g.dev_blocks = kBlocks;
        g.img_blocks = kBlocks;
        g.pages_per_block = kPages;
        return g;
    }

    // The image's 32-bit words hold their offset / 4 + 1; page `blank` of
    // every block is all 0xFF.
    Scheme* make(u32 option = 0, const Region (&r)[7] = kLayout) {
        set_layout(r, option);
        Bytes image(std::size_t(kBlocks) * kPages * kRaw);
        for (std::size_t i = 0; i + 3 < image.size(); i += 4) {
            const u32 v = u32(i / 4 + 1);
            std::memcpy(&image[i], &v, 4);
        }
        for (u32 b = 0; b < kBlocks; ++b) std::memset(&image[(std::size_t(b) * kPages + kBlankPage) * kRaw], 0xFF, kRaw);
        host.set_image(image);
        scheme = dynamic_cast<Scheme*>(build(111, geometry()));
        return scheme;
    }

    bool scan(const std::vector<std::vector<u32>>& perDut) {
        report(*scheme, perDut);
        return scheme->BadBlocksReadNotify();
    }

    struct Page {
        BadBlockMgr::DATA_MODE_E mode;
        uchar* data[4];
    };
    Page get(u32 block, u32 page) {
        Page p{};
        ImagePageInfo info{};
        info.beg_data_p = host.image_buffer().data();
        info.end_data_p = info.beg_data_p + host.image_buffer().size() - 1;
        info.num_blocks = kBlocks;
        scheme->PageDataGet(block, page, p.mode, p.data, info);
        return p;
    }
    u32 phys(u32 logical, u32 dut) {
        u32 p[4] = {};
        scheme->BlockNumTranslate(logical, p);
        return p[dut];
    }
    const uchar* image_page(u32 block, u32 page) {
        return host.image_buffer().data() + (std::size_t(block) * kPages + page) * kRaw;
    }
    bool logged(const std::string& line) const {
        for (const auto& l : host.event_log())
            if (l == line) return true;
        return false;
    }

    static constexpr u32 kBlankPage = 3;
    Scheme* scheme = nullptr;
};

// ---- the code ----

// The register code is the division by the generator: zero data gives a zero
// code, every code is linear in its data, and both agree with a generic
// polynomial division for single bytes and random sectors.
TEST(PocketmoryCode, CyclicCode) {
    uchar code[7];
    Bytes zero(512, 0);
    Scheme::enc_reg(512, zero.data(), code);
    EXPECT_EQ(Bytes(code, code + 7), Bytes(7, 0));

    for (u32 at : {0u, 1u, 300u, 511u}) {
        for (u32 bit = 0; bit < 8; ++bit) {
            Bytes d(512, 0);
            d[at] = uchar(1u << bit);
            Scheme::enc_reg(512, d.data(), code);
            EXPECT_EQ(Bytes(code, code + 7), reference_code(d.data(), 512)) << at << " bit " << bit;
        }
    }
    std::mt19937 rng(111);
    for (int round = 0; round < 4; ++round) {
        Bytes a(512), b(512), x(512);
        for (u32 i = 0; i < 512; ++i) {
            a[i] = uchar(rng());
            b[i] = uchar(rng());
            x[i] = uchar(a[i] ^ b[i]);
        }
        uchar ca[7], cb[7], cx[7];
        Scheme::enc_reg(512, a.data(), ca);
        Scheme::enc_reg(512, b.data(), cb);
        Scheme::enc_reg(512, x.data(), cx);
        for (u32 k = 0; k < 7; ++k) EXPECT_EQ(cx[k], ca[k] ^ cb[k]);
        EXPECT_EQ(Bytes(ca, ca + 7), reference_code(a.data(), 512));
        EXPECT_EQ(ca[6] & 0x07, 0);  // 53 bits, left-aligned
    }
}

// ---- set-up ----

TEST_F(PocketmoryTest, BanksAndPlanesFromOption) {
    struct Case {
        u32 option, banks, planes;
    };
    const Case cases[] = {
        {0x00000000, 1, 1}, {0x00010000, 1, 2}, {0x00080000, 1, 2}, {0x01000000, 2, 1},
        {0x10000000, 2, 1}, {0x08000000, 2, 1}, {0x11000000, 4, 1}, {0x1F0F0000, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        ASSERT_NE(make(c.option), nullptr);
        EXPECT_EQ(scheme->TotBankNum(), c.banks);
        EXPECT_EQ(scheme->Planes(), c.planes);
        EXPECT_EQ(scheme->NumBlocksProgGet(), c.banks * 64);
        EXPECT_EQ(scheme->NumBlocksReadGet(), c.banks * 64);
        drop();
    }
}

// The blocks without data before each region and after region 7's data, the
// other context blocks and the free reserve pool are left out of programming
// in every bank; the context block, and each bank's first block (its status
// page), stay in.
TEST_F(PocketmoryTest, BlockSelection) {
    const u32 commits = host.commits();
    make(0x01000000);  // two banks: logical 0-63 and 64-127
    EXPECT_EQ(host.commits(), commits + 1);
    std::vector<u32> off = {4, 5, 8, 9, 17, 18, 19};
    for (u32 b = 20; b < 28; ++b) off.push_back(b);
    for (u32 b = 58; b < 64; ++b) off.push_back(b);
    for (u32 bank : {0u, 64u}) {
        for (u32 k = 0; k < 64; ++k) {
            const bool deselected = std::find(off.begin(), off.end(), k) != off.end();
            EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, bank + k), !deselected) << bank + k;
        }
    }
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 128));
}

// ---- contexts, pages and maps ----

// DUT 1: bad TOC block 3, VFS block 11, first context block 16, reserve block
// 21, VFS block 30. Worked out from the layout: the TOC takes 2 and 4; the
// pair region 6, 7; 11 takes reserve block 20, 30 takes 22 (21 is bad); the
// context goes to 17 (index 0); four bad blocks.
TEST_F(PocketmoryTest, ContextAndMaps) {
    make();
    ASSERT_FALSE(scan({{}, {3, 11, 16, 21, 30}, {}, {}}));
    EXPECT_TRUE(host.dut_fails().empty());

    const Scheme::VFLCxt& c = scheme->Context(1, 0);
    EXPECT_EQ(c.wBadCount, 4);
    EXPECT_EQ(c.wBadUnits, 4);
    EXPECT_EQ(c.dwCxtPageIdx, 0u);
    EXPECT_EQ(c.aRepl[0], 11);
    EXPECT_EQ(c.aRepl[1], 0xFFFF);
    EXPECT_EQ(c.aRepl[2], 30);
    for (u32 i = 3; i < Scheme::REPL_WORDS; ++i) ASSERT_EQ(c.aRepl[i], 0) << i;

    struct Map {
        u32 logical, dut0, dut1;
    };
    const Map maps[] = {{0, 0, 0},   {1, 1, 1},   {2, 2, 2},   {3, 3, 4},  {6, 6, 6},   {7, 7, 7},
                        {11, 11, 20}, {12, 12, 12}, {16, 16, 17}, {30, 30, 22}, {57, 57, 57}, {63, 63, 63}};
    for (const Map& m : maps) {
        EXPECT_EQ(phys(m.logical, 0), m.dut0) << m.logical;
        EXPECT_EQ(phys(m.logical, 1), m.dut1) << m.logical;
    }

    // The context page, byte for byte, from the record's layout.
    Bytes want(kRaw, 0);
    put16(want, 0, 0);  // bank 0, four bytes
    for (u32 i = 0; i < 10; ++i) put16(want, 4 + 2 * i, 28 + i);
    std::memset(&want[24], 0xFF, 110);
    put16(want, 134, 0xFFFF);  // word 66 behind the 110 bytes of 0xFF
    std::memset(&want[136], 0xFF, 4);
    want[140] = 0;  // context page index 0, little-endian
    put16(want, 144, 4);
    put16(want, 150, 4);
    put16(want, 152, 11);
    put16(want, 154, 0xFFFF);
    put16(want, 156, 30);
    std::memset(&want[1752], 0xFF, 256);
    want[1752] = 0xAF;  // groups of 11 (bit 6) and 30 (bit 4) hold a bad block
    const uchar status[4] = {1, 0, 0, 0};
    std::memcpy(&want[2008], status, 4);
    const Bytes spare = expected_spare(want.data(), 1);
    std::memcpy(&want[kMain], spare.data(), kSpare);

    Page p = get(16, 0);
    ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(Bytes(p.data[1], p.data[1] + kRaw), want);
    // DUT 0: nothing bad, index 3, the first context block.
    EXPECT_EQ(scheme->Context(0, 0).dwCxtPageIdx, 3u);
    EXPECT_EQ(p.data[0][140], 3);
    EXPECT_EQ(p.data[0][144], 0);
    EXPECT_EQ(p.data[0][1752], 0xFF);
}

// The status page (second last page of the bank's first block) carries the
// four status bytes of the DUT's context; an all-0xFF image page is not
// programmed; other pages are the image's.
TEST_F(PocketmoryTest, StatusPageAndBlankPages) {
    make();
    ASSERT_FALSE(scan({{18}, {}, {}, {}}));
    Page p = get(0, kPages - 2);
    ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    Bytes want(kRaw, 0xFF);
    const uchar status[4] = {0, 0, 1, 0};
    std::memcpy(want.data(), status, 4);
    const Bytes spare = expected_spare(want.data(), 0);
    std::memcpy(&want[kMain], spare.data(), kSpare);
    EXPECT_EQ(Bytes(p.data[0], p.data[0] + kRaw), want);
    EXPECT_EQ(p.data[1][2], 0);

    Page blank = get(5, kBlankPage);
    EXPECT_EQ(blank.mode, BadBlockMgr::DATA_MODE_SAME);
    for (uchar* d : blank.data) EXPECT_EQ(d, nullptr);
    Page data = get(5, 1);
    EXPECT_EQ(data.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(data.data[2], image_page(5, 1));
}

// Two planes: context blocks step by two, the context goes to the first good
// step, and the bad count is also kept in plane pairs.
TEST_F(PocketmoryTest, TwoPlanes) {
    make(0x00010000);
    ASSERT_FALSE(scan({{17, 40}, {}, {}, {}}));
    const Scheme::VFLCxt& c = scheme->Context(0, 0);
    EXPECT_EQ(c.aCxtBlk[0], 14);  // 28 / 2
    EXPECT_EQ(c.aStatus[0], 1);
    EXPECT_EQ(c.aStatus[1], 0);
    EXPECT_EQ(c.aStatus[2], 0xFF);  // 16-19 holds two steps
    EXPECT_EQ(c.wBadCount, 2);
    EXPECT_EQ(c.wBadUnits, 1);
    EXPECT_EQ(c.dwCxtPageIdx, 0u);
    EXPECT_EQ(phys(16, 0), 18u);
    EXPECT_EQ(phys(40, 0), 20u);
}

// With two banks bank 1's logical blocks 64-127 go to physical 128-191 and
// its context names bank 1.
TEST_F(PocketmoryTest, SecondBank) {
    make(0x01000000);
    ASSERT_FALSE(scan({{}, {}, {128 + 3, 128 + 30}, {}}));
    EXPECT_EQ(phys(64 + 3, 2), 128u + 4);
    EXPECT_EQ(phys(64 + 30, 2), 128u + 20);
    EXPECT_EQ(phys(64 + 30, 0), 128u + 30);
    EXPECT_EQ(scheme->Context(2, 1).dwBankNum, 1u);
    EXPECT_EQ(scheme->Context(2, 1).aRepl[0], 30);
    EXPECT_EQ(scheme->Context(2, 0).wBadCount, 0);
    Page p = get(64 + 16, 0);
    ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(p.data[2][0], 1);
}

// Sockets whose bad blocks do not fit fail with their line; the others keep
// their maps; a failed socket keeps the identity map.
TEST_F(PocketmoryTest, SocketFailures) {
    struct Case {
        const char* name;
        u32 option;
        std::vector<u32> bad;
        const char* line;
    };
    std::vector<u32> vfs;  // eight bad VFS blocks, seven reserve blocks counted
    for (u32 b = 30; b < 38; ++b) vfs.push_back(b);
    std::vector<u32> pool = {11};  // one VFS block, every reserve block bad
    for (u32 b = 20; b < 28; ++b) pool.push_back(b);
    const Case cases[] = {
        {"toc", 0, {3, 4, 5}, "Not enough blocks in TOC on DUT2 \n"},
        {"vfs", 0, vfs, "Not enough blocks in VFS reserved area on DUT2 \n"},
        {"pool", 0, pool, "Not enough blocks in VFS reserved area on DUT2 \n"},
        {"pairs", 0, {6, 9}, "Not enough blocks in region 3 on DUT2 \n"},
        {"context", 0, {16, 17, 18, 19}, "Not enough blocks in VFL context area on DUT2 \n"},
        {"system", 0x01000000, {128}, "System block is bad, 128 bad block in socket 3 \n"},
        {"region 1", 0, {1}, "Bad block 1 in the data of PocketMory 1 on DUT2 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clear_records();
        make(c.option);
        ASSERT_FALSE(scan({{3}, c.bad, {}, {}}));
        EXPECT_TRUE(logged(c.line));
        ASSERT_EQ(host.dut_fails().size(), 1u);
        EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
        EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
        EXPECT_EQ(host.dut_fails()[0].data, 1);
        // The failed socket keeps its blocks in place, but a bad block gets nothing.
        const auto placed = [&](u32 b) {
            return std::count(c.bad.begin(), c.bad.end(), b) ? 0xFFFFFFFFu : b;
        };
        EXPECT_EQ(phys(3, 0), 4u);
        EXPECT_EQ(phys(3, 1), placed(3));
        EXPECT_EQ(phys(16, 1), placed(16));
        for (u32 b : c.bad) {
            if (b >= 64) continue;
            EXPECT_EQ(phys(b, 1), 0xFFFFFFFFu) << b;
        }
        drop();
    }
    // A host that stops the job makes the notification fail.
    host.set_dut_fail_answer(false);
    make();
    EXPECT_TRUE(scan({{}, {3, 4, 5}, {}, {}}));
}

// Reserve blocks that hold region 6's data are not replacements: with two
// blocks of data in 20-21 (and 22 bad), block 11 takes 23; 20 and 21 keep
// their data, 24-27 take none.
TEST_F(PocketmoryTest, ReserveDataBlocksKept) {
    Region r[7];
    std::copy(std::begin(kLayout), std::end(kLayout), r);
    r[5].length = 2;
    make(0, r);
    for (u32 b : {20u, 21u}) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    for (u32 b = 22; b < 28; ++b) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    ASSERT_FALSE(scan({{11, 22}, {}, {}, {}}));
    EXPECT_EQ(scheme->Context(0, 0).aRepl[0], 0);
    EXPECT_EQ(scheme->Context(0, 0).aRepl[2], 0xFFFF);
    EXPECT_EQ(scheme->Context(0, 0).aRepl[3], 11);
    EXPECT_EQ(phys(11, 0), 23u);
    EXPECT_EQ(phys(20, 0), 20u);
}

// A bad block among region 6's data has no other home: the socket fails with
// a line naming the block and gets nothing for it; the other sockets keep it.
TEST_F(PocketmoryTest, BadReserveDataBlockFailsTheSocket) {
    Region r[7];
    std::copy(std::begin(kLayout), std::end(kLayout), r);
    r[5].length = 2;
    make(0, r);
    ASSERT_FALSE(scan({{}, {}, {21}, {}}));
    EXPECT_TRUE(logged("Bad block 21 in the data of PocketMory 6 on DUT3 \n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    EXPECT_EQ(phys(21, 2), 0xFFFFFFFFu);
    EXPECT_EQ(phys(21, 0), 21u);
}

// New devices clear the lists: the next scan rebuilds contexts and maps.
TEST_F(PocketmoryTest, NewDevicesRebuildMaps) {
    make();
    ASSERT_FALSE(scan({{11}, {}, {}, {}}));
    EXPECT_EQ(phys(11, 0), 20u);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_EQ(phys(11, 0), 11u);
    EXPECT_EQ(scheme->Context(0, 0).aRepl[0], 0);
}

// ---- set-up errors ----

TEST_F(PocketmoryTest, LayoutErrors) {
    struct Case {
        const char* name;
        u32 region, field;  // region 0-6; field 0 Start, 1 End, 2 Length
        u32 value;
        u32 option;
        u16 line;
        const char* message;
    };
    const Case cases[] = {
        {"end past device", 3, 1, kBlocks, 0, 213, "Partition End Address exceeds device size."},
        {"bank too big", 6, 1, 64, 0x11000000, 229, "PocketMory 7 End exceeds the bank size."},
        {"no End of region 7", 6, 1, 0xFFFFFFFF, 0, 229, "PocketMory 7 End exceeds the bank size."},
        {"data past bank", 6, 2, 37, 0, 236, "PocketMory 7 does not fit the bank."},
        {"overlap", 3, 0, 7, 0, 236, "PocketMory 4 starts inside PocketMory 3."},
        {"TOC end", 1, 1, 6, 0, 236, "PocketMory 2 End out of range."},
        {"TOC too short", 1, 1, 2, 0, 236, "PocketMory 2 End out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Region r[7];
        std::copy(std::begin(kLayout), std::end(kLayout), r);
        u32* fields[3] = {&r[c.region].start, &r[c.region].end, &r[c.region].length};
        *fields[c.field] = c.value;
        set_layout(r, c.option);
        host.set_image(Bytes(kRaw, 0));
        BadBlockMgr::BB_SCHEME_PARAMS p = params(geometry());
        host.set_feature("Bad block handling type", 111);
        scheme = dynamic_cast<Scheme*>(BadBlockMgr::Construct(&p, nullptr));
        ASSERT_NE(scheme, nullptr);
        expect_raise([&] { scheme->Initialize(); }, ERR_ALG_SETUP, c.line, kFile, c.message);
        drop();
    }
}

TEST_F(PocketmoryTest, MissingFeatureAndLargeReserve) {
    set_layout(kLayout, 0);
    host.clear_feature("PocketMory 3 Length");
    host.set_feature("Bad block handling type", 111);
    BadBlockMgr::BB_SCHEME_PARAMS p = params(geometry());
    scheme = dynamic_cast<Scheme*>(BadBlockMgr::Construct(&p, nullptr));
    ASSERT_NE(scheme, nullptr);
    expect_raise([&] { scheme->Initialize(); }, ERR_ALG_SETUP, 205, kFile, "Missing parameter: PocketMory 3 Length");
    drop();

    // A reserve pool of 801 blocks has no room in the context record.
    bbmtest::Geometry g = geometry();
    g.dev_blocks = g.img_blocks = 2048;
    const Region big[7] = {{1, 1, 1},    {2, 5, 2},      {6, 9, 2},     {10, 15, 6},
                           {16, 19, 1}, {20, 820, 0}, {821, 2047, 30}};
    set_layout(big, 0);
    p = params(g);
    scheme = dynamic_cast<Scheme*>(BadBlockMgr::Construct(&p, nullptr));
    expect_raise([&] { scheme->Initialize(); }, ERR_ALG_SETUP, 236, kFile, "PocketMory 6 has more than 800 blocks.");
}

// Every buffer goes back to the host with the scheme.
TEST_F(PocketmoryTest, DestructorReleasesBuffers) {
    const std::size_t before = host.live_allocations();
    make();
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_GT(host.live_allocations(), before);
    sim::console::clear();
    drop();
    EXPECT_EQ(host.live_allocations(), before);
    EXPECT_EQ(sim::console::text(), "BBMgr_SAMSUNG_Pocketmory: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
