// The FlashFX Pro 3.3 header schemes: "Datalight FlashFX Pro 3.3" (206),
// "FlashFX Pro 3.3 with BCM5892" (208) and "Datalight FlashFX Tera" (263).
// Header bytes, header blocks, replacements, translation, paging, the spare
// tags and codes of 208 and 263, and the failures.
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "schemes/scheme_fixture.h"
#include "codec/bytes.h"
#include "schemes/formats/FlashFxV33Family.h"
#include "sim/kernel/console.h"

namespace {

using bbmtest::expect_raise;
using schemetest::Hex;
using schemetest::SameBytes;
using Bytes = std::vector<uchar>;

// ---- references worked out from the format's description ----

u32 RefCrc32(const uchar* d, std::size_t n) {
    u32 c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= d[i];
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

u32 Parity(u32 v) {
    return u32(std::popcount(v) & 1);
}

u32 RefSwEcc(const uchar* d, std::size_t n) {
    u32 r = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const u32 v = d[i];
        r ^= Parity(v & 0xAA) | Parity(v & 0xCC) << 1 | Parity(v & 0xF0) << 2;
        r ^= Parity(v & 0x55) << 12 | Parity(v & 0x33) << 13 | Parity(v & 0x0F) << 14;
        if (!Parity(v)) continue;
        for (u32 k = 0; k < 9; ++k) r ^= ((i >> k) & 1) ? 1u << (3 + k) : 1u << (15 + k);
    }
    return r;
}

// The three stored bytes of a chunk.
Bytes StoredEcc(const uchar* chunk) {
    const u32 e = RefSwEcc(chunk, 512);
    return {uchar(~e), uchar(~e >> 8), uchar(~e >> 16)};
}

void Put32(Bytes& b, u32 off, u32 v) { codec::PutLe32(b.data() + off, v); }

struct HeaderWant {
    u32 n = 2048;
    u32 ra = 50;
    u32 serial = 0;
    u32 ppb = 64;
    u32 log2main = 11;
    u32 next = 2047;
    std::vector<std::pair<u32, u32>> slots;  // slot number, value
};

// The header as its table describes it, CRC included.
Bytes ExpectedHeader(const HeaderWant& w) {
    Bytes h(48 + 4 * w.ra, 0xFF);
    const uchar sig[8] = {0x64, 0x42, 0x42, 0x4D, 0x35, 0x2E, 0x30, 0x30};
    std::memcpy(h.data(), sig, 8);
    Put32(h, 8, w.serial);
    Put32(h, 12, 12);
    h[16] = uchar(w.ppb);
    h[17] = uchar(w.ppb >> 8);
    h[18] = uchar(w.log2main);
    h[19] = 0;
    h[20] = uchar(w.ra);
    h[21] = uchar(w.ra >> 8);
    h[22] = h[23] = 0;
    Put32(h, 24, w.n - w.ra);
    Put32(h, 28, w.ra);
    Put32(h, 32, 1);
    Put32(h, 36, w.next & 0xFFFFFF);
    Put32(h, 40, 0);
    Put32(h, 44, 0);
    for (auto [k, v] : w.slots) Put32(h, 44 + 4 * k, v);
    Put32(h, 44, RefCrc32(h.data(), h.size()));
    return h;
}

// ---- fixture ----

class FlashFxV33Test : public schemetest::SchemeTest<> {
protected:
    BadBlockMgr* make(u32 id, const bbmtest::Geometry& g = {}) { return make_scheme(id, g); }

    // Page data of a logical page from a window holding just that page: main
    // byte k = (k * 7 + 3) mod 251, spare bytes `spare_fill` (or 0x80 + k).
    Page page(u32 block, u32 p, int spareFill = -1) {
        const u32 bytes = page_bytes(), m = main_bytes();
        Bytes content(bytes, 0);
        for (u32 k = 0; k < bytes; ++k)
            content[k] = k < m ? uchar((k * 7 + 3) % 251) : spareFill < 0 ? uchar(0x80 + (k - m)) : uchar(spareFill);
        return window_page(block, p, content);
    }

    std::vector<u32> translate(u32 logical) { return SchemeTest::translate(logical, 11); }
};

TEST(FlashFxV33Registration, NamesIdsAndFiles) {
    schemetest::expect_registration(206, "Datalight FlashFX Pro 3.3", "BBMgr_Datalight_v33");
    schemetest::expect_registration(208, "FlashFX Pro 3.3 with BCM5892", "BBMgr_Datalight_v33_BCM5892");
    schemetest::expect_registration(263, "Datalight FlashFX Tera", "BBMgr_Datalight_FlashFX_Tera");
}

TEST(FlashFxV33Codes, KnownAnswers) {
    const uchar check[] = "123456789";
    EXPECT_EQ(flashfx::HeaderCrc32(std::span<const u8>(check, 9)), 0xCBF43926u);

    const uchar abc[3] = {'a', 'b', 'c'};
    EXPECT_EQ(flashfx::NANDCalcSwEcc(abc, 3), 0x00B00Bu);
    Bytes buf(512, 0x00);
    EXPECT_EQ(flashfx::NANDCalcSwEcc(buf.data(), 512), 0u);
    std::fill(buf.begin(), buf.end(), 0xFF);
    EXPECT_EQ(flashfx::NANDCalcSwEcc(buf.data(), 512), 0u);
    // Single bits and a pseudo-random block against the table definition.
    for (u32 pos : {0u, 1u, 255u, 256u, 511u}) {
        for (int b : {0, 3, 7}) {
            std::fill(buf.begin(), buf.end(), 0x00);
            buf[pos] = uchar(1 << b);
            EXPECT_EQ(flashfx::NANDCalcSwEcc(buf.data(), 512), RefSwEcc(buf.data(), 512)) << pos << " " << b;
        }
    }
    u32 x = 4711;
    for (auto& c : buf) c = uchar((x = x * 1103515245 + 12345) >> 16);
    EXPECT_EQ(flashfx::NANDCalcSwEcc(buf.data(), 512), RefSwEcc(buf.data(), 512));

    // Stored bytes: complemented, low byte first, one triple per chunk.
    Bytes two(1024);
    for (u32 k = 0; k < 1024; ++k) two[k] = uchar(k * 13 + 1);
    uchar out[6];
    flashfx::SwEccChunksWrite(two.data(), 1024, out);
    Bytes want = StoredEcc(two.data());
    const Bytes second = StoredEcc(two.data() + 512);
    want.insert(want.end(), second.begin(), second.end());
    EXPECT_EQ(Bytes(out, out + 6), want);
}

// ---- 206 ----

TEST_F(FlashFxV33Test, DefaultDeviceWithoutBadBlocks) {
    make(206);
    EXPECT_TRUE(console_has("m_blk_bad_max = 0x30 m_ReservedAreaBlocks = 0x32"));
    EXPECT_TRUE(console_has("Serial Number = 0x0"));
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
    // The reserve is deselected but for H.
    for (u32 b = 2000; b < 2048; ++b) EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), b == 2046) << b;
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 1999));
    EXPECT_TRUE(
        log_has("Please note the blocks from #2000 to #2047 of data file will be truncated as this is bad "
                "block reserved area!\n"));
    EXPECT_TRUE(log_has("Please NOTE that LOAD FROM MASTER with this BBM might cannot work!\n"));
    for (const auto& l : host.event_log()) EXPECT_EQ(l.find("WARNNING"), std::string::npos) << l;

    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(translate(2046), (std::vector<u32>{2046, 2046, 2046, 2046}));
    EXPECT_TRUE(console_has("HEADER was programmed to phical block for [0~3]: #2046, #2046, #2046, #2046"));
    EXPECT_EQ(translate(5), (std::vector<u32>{5, 5, 5, 5}));

    const Bytes header = ExpectedHeader({.slots = {{1, 0x100007FF}, {2, 0x100007FE}}});
    ASSERT_EQ(header.size(), 248u);
    // Known bytes of the header of this device.
    EXPECT_EQ(Hex(header.data() + 20, 2), "32 00");
    EXPECT_EQ(Hex(header.data() + 24, 4), "CE 07 00 00");
    EXPECT_EQ(Hex(header.data() + 36, 3), "FF 07 00");
    EXPECT_EQ(Hex(header.data() + 48, 8), "FF 07 00 10 FE 07 00 10");

    const Page d = page(2046, 0);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 dut = 0; dut < 4; ++dut) {
        SCOPED_TRACE(dut);
        ASSERT_NE(d.data[dut], window.data());
        EXPECT_TRUE(SameBytes(d.data[dut], 0, header));
        EXPECT_TRUE(SameBytes(d.data[dut], 248, Bytes(2048 - 248, 0xFF)));
        // The spare area is the image's.
        EXPECT_TRUE(SameBytes(d.data[dut], 2048, Bytes(window.begin() + 2048, window.end())));
    }
    // The header fits page 0; the other pages of H and other blocks are the image's.
    for (auto [b, p] : {std::pair<u32, u32>{2046, 1}, {2045, 0}, {2047, 0}}) {
        const Page o = page(b, p);
        EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_SAME);
        for (uchar* q : o.data) EXPECT_EQ(q, window.data());
    }
}

TEST_F(FlashFxV33Test, HeaderBlocksAndReplacementsPerSocket) {
    make(206);
    // DUT 0: last block bad. DUT 1: data block 100 bad. DUT 2: data blocks 5
    // and 7 and the reserve block 2045 bad. DUT 3: block 2000 (N - R) and
    // 2001 bad: the first takes a replacement, the second stands for itself.
    ASSERT_FALSE(scan({{2047}, {100}, {5, 7, 2045}, {2000, 2001}}));
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(translate(2046), (std::vector<u32>{2045, 2046, 2046, 2046}));
    EXPECT_EQ(translate(100), (std::vector<u32>{100, 2045, 100, 100}));
    EXPECT_EQ(translate(5), (std::vector<u32>{5, 5, 2044, 5}));
    EXPECT_EQ(translate(7), (std::vector<u32>{7, 7, 2043, 7}));
    EXPECT_EQ(translate(2000), (std::vector<u32>{2000, 2000, 2000, 2045}));

    const Page d = page(2046, 0);
    const Bytes want[4] = {
        ExpectedHeader({.next = 2046, .slots = {{1, 0x7FF}, {2, 0x100007FE}, {3, 0x100007FD}}}),
        ExpectedHeader({.slots = {{1, 0x100007FF}, {2, 0x100007FE}, {3, 100}}}),
        ExpectedHeader({.slots = {{1, 0x100007FF}, {2, 0x100007FE}, {3, 0x7FD}, {4, 5}, {5, 7}}}),
        ExpectedHeader({.slots = {{1, 0x100007FF}, {2, 0x100007FE}, {3, 2000}, {47, 2001}}}),
    };
    for (u32 dut = 0; dut < 4; ++dut) EXPECT_TRUE(SameBytes(d.data[dut], 0, want[dut])) << dut;
    EXPECT_EQ(Hex(d.data[0] + 36, 3), "FE 07 00");
    EXPECT_EQ(Hex(d.data[0] + 48, 4), "FF 07 00 00");
    EXPECT_EQ(Hex(d.data[1] + 56, 4), "64 00 00 00");

    // A new scan rebuilds everything from the new devices.
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_EQ(translate(100), (std::vector<u32>{100, 100, 100, 100}));
    const Bytes plain = ExpectedHeader({.slots = {{1, 0x100007FF}, {2, 0x100007FE}}});
    const Page e = page(2046, 0);
    for (uchar* q : e.data) EXPECT_TRUE(SameBytes(q, 0, plain));
}

TEST_F(FlashFxV33Test, SettingsSmallImageAndTwoPageHeader) {
    host.set_feature("Serial Number", 0x12345678);
    bbmtest::Geometry g;
    g.img_blocks = 1024;
    make(206, g);
    EXPECT_TRUE(console_has("Serial Number = 0x12345678"));
    EXPECT_TRUE(
        log_has("WARNNING!!!!Only #1024 blocks had been supported by the algo while this chips has #2048 "
                "blocks, Please note the block#1022th within your data file have to be empty, otherwise "
                "this BBM CANNOT work properly!\n"));
    EXPECT_EQ(s->NumBlocksProgGet(), 1024u);
    // No image block lies in the reserve: nothing deselected, H selected.
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 1022));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 1023));
    ASSERT_FALSE(scan({{}, {300}, {}, {}}));
    EXPECT_EQ(translate(1022), (std::vector<u32>{2046, 2046, 2046, 2046}));
    EXPECT_EQ(translate(300), (std::vector<u32>{300, 2045, 300, 300}));
    const Page d = page(1022, 0);
    EXPECT_TRUE(
        SameBytes(d.data[0], 0, ExpectedHeader({.serial = 0x12345678, .slots = {{1, 0x100007FF}, {2, 0x100007FE}}})));
    EXPECT_EQ(Hex(d.data[0] + 8, 4), "78 56 34 12");

    // "BB: max allowed" 600: RA = 602, a header of 2456 bytes over pages 0 and 1.
    host.set_feature("BB: max allowed", 600);
    s->Initialize();
    EXPECT_TRUE(console_has("m_blk_bad_max = 0x258 m_ReservedAreaBlocks = 0x25A"));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    const Bytes header = ExpectedHeader({.ra = 602, .serial = 0x12345678, .slots = {{1, 0x100007FF}, {2, 0x100007FE}}});
    ASSERT_EQ(header.size(), 2456u);
    const Page p0 = page(1022, 0);
    EXPECT_TRUE(SameBytes(p0.data[2], 0, Bytes(header.begin(), header.begin() + 2048)));
    const Page p1 = page(1022, 1);
    EXPECT_EQ(p1.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_TRUE(SameBytes(p1.data[2], 0, Bytes(header.begin() + 2048, header.end())));
    EXPECT_TRUE(SameBytes(p1.data[2], 408, Bytes(2048 - 408, 0xFF)));
    EXPECT_EQ(page(1022, 2).mode, BadBlockMgr::DATA_MODE_SAME);

    // Back to a small reserve: the header buffers are kept, and the bytes
    // behind the shorter header read erased again.
    host.set_feature("BB: max allowed", 10);
    s->Initialize();
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    const Page q = page(1022, 0);
    const Bytes small = ExpectedHeader({.ra = 12, .serial = 0x12345678, .slots = {{1, 0x100007FF}, {2, 0x100007FE}}});
    EXPECT_TRUE(SameBytes(q.data[0], 0, small));
    EXPECT_TRUE(SameBytes(q.data[0], small.size(), Bytes(2048 - small.size(), 0xFF)));
}

TEST_F(FlashFxV33Test, SixteenBitBusExchangesTheHeader) {
    bbmtest::Geometry g;
    g.page_words = 1024;
    g.spare_words = 32;
    g.width_bits = 16;
    make(206, g);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    Bytes header = ExpectedHeader({.slots = {{1, 0x100007FF}, {2, 0x100007FE}}});
    for (std::size_t i = 0; i < header.size(); i += 2) std::swap(header[i], header[i + 1]);
    const Page d = page(2046, 0);
    EXPECT_TRUE(SameBytes(d.data[0], 0, header));
    EXPECT_TRUE(SameBytes(d.data[0], 2048, Bytes(window.begin() + 2048, window.end())));
}

TEST_F(FlashFxV33Test, NoGoodHeaderBlocksFailTheSocket) {
    host.set_feature("BB: max allowed", 4);  // reserve 2044 to 2047
    make(206);
    // DUT 1: the three top blocks and 2043 bad: the next location lands on
    // N - R and the header below the reserve (and 2043 finds no
    // replacement). DUT 2: two top blocks bad is still fine.
    ASSERT_FALSE(scan({{}, {2043, 2045, 2046, 2047}, {2046, 2047}, {}}));
    EXPECT_TRUE(log_has("FAILED to found m_HeaderPhyBlockNext at dut1"));
    EXPECT_TRUE(log_has("FAILED to found m_HeaderPhyBlock at dut1"));
    EXPECT_TRUE(log_has("FAILED to find a replacement block for block 2043 at dut1"));
    ASSERT_EQ(host.dut_fails().size(), 3u);
    for (const auto& f : host.dut_fails()) EXPECT_EQ(f.mask, 0x2);
    EXPECT_EQ(translate(2046), (std::vector<u32>{2046, 2042, 2044, 2046}));
    // The failed socket gets no header; the others get theirs.
    const Page d = page(2046, 0);
    EXPECT_EQ(d.data[1], nullptr);
    EXPECT_TRUE(SameBytes(
        d.data[2], 0,
        ExpectedHeader({.ra = 6, .next = 2045, .slots = {{1, 0x7FF}, {2, 0x7FE}, {3, 0x100007FD}, {4, 0x100007FC}}})));
    EXPECT_TRUE(SameBytes(d.data[0], 0, ExpectedHeader({.ra = 6, .slots = {{1, 0x100007FF}, {2, 0x100007FE}}})));
}

TEST_F(FlashFxV33Test, ReplacementsStayInsideTheReserve) {
    host.set_feature("BB: max allowed", 4);
    make(206);
    // Two free reserve blocks (2045, 2044) for three bad data blocks on DUT 0.
    ASSERT_FALSE(scan({{10, 20, 30}, {10, 20}, {}, {}}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    EXPECT_TRUE(log_has("FAILED to find a replacement block for block 30 at dut0"));
    EXPECT_EQ(translate(10), (std::vector<u32>{2045, 2045, 10, 10}));
    EXPECT_EQ(translate(20), (std::vector<u32>{2044, 2044, 20, 20}));
    // Never block 0, never a block below the reserve.
    EXPECT_EQ(translate(30), (std::vector<u32>{30, 30, 30, 30}));
    const Page d = page(2046, 0);
    EXPECT_EQ(d.data[0], nullptr);
    EXPECT_TRUE(SameBytes(d.data[1], 0,
                          ExpectedHeader({.ra = 6, .slots = {{1, 0x100007FF}, {2, 0x100007FE}, {3, 10}, {4, 20}}})));
}

TEST_F(FlashFxV33Test, StopAnswerEndsTheScan) {
    host.set_feature("BB: max allowed", 4);
    make(206);
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(scan({{10, 20, 30}, {2045, 2046, 2047}, {}, {}}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_FALSE(log_has("FAILED to found m_HeaderPhyBlockNext at dut1"));
    // A base check answered with stop ends it before the headers.
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(scan({{0}, {}, {}, {}}));
}

TEST_F(FlashFxV33Test, ImagesThatCannotHoldTheHeader) {
    bbmtest::Geometry g;
    g.img_blocks = 1;
    expect_raise([&] { make(206, g); }, ERR_ALG_SETUP, 212, "BBMgr_Datalight_v33",
                 "Image blks too few for the header block");
    g.img_blocks = 2049;
    expect_raise([&] { make(206, g); }, ERR_ALG_SETUP, 212, "BBMgr_Datalight_v33", "Image blks exceed device blks");
    // Two blocks: H is block 0.
    g.img_blocks = 2;
    make(206, g);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_EQ(translate(0), (std::vector<u32>{2046, 2046, 2046, 2046}));
}

TEST_F(FlashFxV33Test, DestructorLine) {
    make(206);
    s->DeleteObj();
    s = nullptr;
    EXPECT_TRUE(console_has("BBMgrDatalight_v33: dtor"));
}

// ---- 208 ----

// The BCM5892 spare of a header page worked out from main and image spare.
Bytes Bcm5892Spare(const uchar* page, u32 main, Bytes spare, u32 pos) {
    const u32 chunks = main / 512;
    if (main == 512) {
        const uchar tag[5] = {0x42, 0x64, 0xD9, 0x12, 0x0F};
        std::copy(tag, tag + 5, spare.begin());
    } else {
        const uchar tag[5] = {0x0F, 0x42, 0x64, 0xD9, 0x12};
        std::copy(tag, tag + 5, spare.begin() + 1);
    }
    for (u32 c = 0; c < chunks; ++c) {
        const Bytes e = StoredEcc(page + 512 * c);
        std::copy(e.begin(), e.end(), spare.begin() + pos + 3 * c);
    }
    Bytes area(512, 0xFF);
    std::copy(spare.begin(), spare.begin() + (main == 512 ? 8 : 32), area.begin());
    const u32 e = RefSwEcc(area.data(), 512);
    const uchar x1 = uchar(~e >> 8), x2 = uchar(~e >> 16);
    spare[pos + 3 * chunks] = uchar(~e);
    spare[pos + 3 * chunks + 1] = uchar((x1 >> 4) + ((x2 & 0x0F) << 4));
    return spare;
}

TEST_F(FlashFxV33Test, Bcm5892SpareOfTheHeaderPages) {
    make(208);
    EXPECT_TRUE(log_has("ECC result store from #32 byte of spare area, 0 based.\n"));
    ASSERT_FALSE(scan({{}, {100}, {}, {}}));
    const Page d = page(2046, 0, 0xFF);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 dut = 0; dut < 4; ++dut) {
        SCOPED_TRACE(dut);
        const uchar* p = d.data[dut];
        EXPECT_TRUE(SameBytes(
            p, 0, ExpectedHeader({.slots = {{1, 0x100007FF}, {2, 0x100007FE}, {3, dut == 1 ? 100u : 0xFFFFFFFFu}}})));
        EXPECT_EQ(Hex(p + 2048, 8), "FF 0F 42 64 D9 12 FF FF");
        EXPECT_EQ(Hex(p + 2048 + 44, 2), "C2 C2");
        EXPECT_TRUE(SameBytes(p, 2048, Bcm5892Spare(p, 2048, Bytes(64, 0xFF), 32)));
    }
    // Spare bytes not named keep the image's; the tag ECC covers them.
    const Page e = page(2046, 0);
    const Bytes imageSpare(window.begin() + 2048, window.end());
    const Bytes want = Bcm5892Spare(e.data[0], 2048, imageSpare, 32);
    EXPECT_TRUE(SameBytes(e.data[0], 2048, want));
    EXPECT_EQ(e.data[0][2048], 0x80);
    EXPECT_EQ(e.data[0][2048 + 63], 0x80 + 63);
    // Other pages stay the image's.
    EXPECT_EQ(page(2046, 1).data[0], window.data());
}

TEST_F(FlashFxV33Test, Bcm5892EccPositionSetting) {
    struct Case {
        const char* name;
        int value;  // -1: absent
        u32 pos;
        const char* warning;
    };
    const Case cases[] = {
        {"default", -1, 32, nullptr},
        {"inside the tag area", 20, 20, nullptr},
        {"largest that keeps the tag ECC inside", 50, 50, nullptr},
        {"one past", 51, 32, "WARNNING! The value 51 of [ECC store from] is invalid, max #50 allowed\n"},
        {"60", 60, 32, "WARNNING! The value 60 of [ECC store from] is invalid, max #50 allowed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clear_feature("ECC store from");
        if (c.value >= 0) host.set_feature("ECC store from", u32(c.value));
        host.clear_records();
        make(208);
        if (c.warning) {
            EXPECT_TRUE(log_has(c.warning));
        }
        EXPECT_TRUE(log_has("ECC result store from #" + std::to_string(c.pos) + " byte of spare area, 0 based.\n"));
        ASSERT_FALSE(scan({{}, {}, {}, {}}));
        const Page d = page(2046, 0);
        EXPECT_TRUE(SameBytes(d.data[3], 2048,
                              Bcm5892Spare(d.data[3], 2048, Bytes(window.begin() + 2048, window.end()), c.pos)));
    }
}

TEST_F(FlashFxV33Test, Bcm5892SmallPagesAndSixteenBitBus) {
    bbmtest::Geometry g;
    g.pages_per_block = 32;
    g.page_words = 512;
    g.spare_words = 16;
    make(208, g);
    EXPECT_TRUE(log_has("ECC result store from #8 byte of spare area, 0 based.\n"));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    // 248 header bytes in one 512-byte page; the header's log2 field is 9.
    const Page d = page(2046, 0, 0xFF);
    EXPECT_TRUE(SameBytes(d.data[0], 0,
                          ExpectedHeader({.ppb = 32, .log2main = 9, .slots = {{1, 0x100007FF}, {2, 0x100007FE}}})));
    EXPECT_EQ(Hex(d.data[0] + 512, 16).substr(0, 14), "42 64 D9 12 0F");
    EXPECT_EQ(Hex(d.data[0] + 512 + 11, 2), "E2 E2");
    EXPECT_TRUE(SameBytes(d.data[0], 512, Bcm5892Spare(d.data[0], 512, Bytes(16, 0xFF), 8)));

    // 16-bit bus: worked out over the exchanged page, then exchanged back.
    g = {};
    g.page_words = 1024;
    g.spare_words = 32;
    g.width_bits = 16;
    make(208, g);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    const Page w = page(2046, 0);
    Bytes bus(w.data[0], w.data[0] + 2112);
    for (std::size_t i = 0; i < bus.size(); i += 2) std::swap(bus[i], bus[i + 1]);
    Bytes imageSpare(window.begin() + 2048, window.end());
    for (std::size_t i = 0; i < imageSpare.size(); i += 2) std::swap(imageSpare[i], imageSpare[i + 1]);
    EXPECT_TRUE(SameBytes(bus.data(), 0, ExpectedHeader({.slots = {{1, 0x100007FF}, {2, 0x100007FE}}})));
    EXPECT_TRUE(SameBytes(bus.data(), 2048, Bcm5892Spare(bus.data(), 2048, imageSpare, 32)));
}

TEST_F(FlashFxV33Test, Bcm5892Failures) {
    // The base's errors carry the base's file.
    bbmtest::Geometry g;
    g.img_blocks = 1;
    expect_raise([&] { make(208, g); }, ERR_ALG_SETUP, 212, "BBMgr_Datalight_v33",
                 "Image blks too few for the header block");
    // A page size without a tag.
    g = {};
    g.page_words = 1024;
    g.spare_words = 32;
    make(208, g);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    expect_raise([&] { page(2046, 0); }, ERR_ALG_SETUP, 553, "BBMgr_Datalight_v33_BCM5892",
                 "Page size note supported yet!\n");
    EXPECT_EQ(page(2046, 1).mode, BadBlockMgr::DATA_MODE_SAME);
    // A spare area that cannot hold the default layout.
    g = {};
    g.spare_words = 40;
    expect_raise([&] { make(208, g); }, ERR_ALG_SETUP, 540, "BBMgr_Datalight_v33_BCM5892",
                 "Spare area too small for the header tag and ECC\n");
}

// ---- 263 ----

TEST_F(FlashFxV33Test, TeraHeaderOnTheLastBlock) {
    host.set_feature("ECC store from", 8);
    make(263);
    EXPECT_TRUE(console_has("m_ECCStoreFrom_Byte = 8"));
    EXPECT_TRUE(console_has("m_blk_bad_max = 0x28 m_ReservedAreaBlocks = 0x2A"));
    for (u32 b = 2008; b < 2048; ++b) EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), b == 2047) << b;
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 2007));
    ASSERT_FALSE(scan({{}, {2047}, {50}, {}}));
    EXPECT_EQ(translate(2047), (std::vector<u32>{2047, 2046, 2047, 2047}));
    EXPECT_EQ(translate(50), (std::vector<u32>{50, 50, 2045, 50}));

    const Page d = page(2047, 0);
    const Bytes want[4] = {
        ExpectedHeader({.ra = 42, .next = 2046, .slots = {{1, 0x100007FF}, {2, 0x100007FE}}}),
        ExpectedHeader({.ra = 42, .next = 2045, .slots = {{1, 0x7FF}, {2, 0x100007FE}, {3, 0x100007FD}}}),
        ExpectedHeader({.ra = 42, .next = 2046, .slots = {{1, 0x100007FF}, {2, 0x100007FE}, {3, 50}}}),
        ExpectedHeader({.ra = 42, .next = 2046, .slots = {{1, 0x100007FF}, {2, 0x100007FE}}}),
    };
    ASSERT_EQ(want[0].size(), 216u);
    EXPECT_EQ(Hex(want[0].data() + 36, 3), "FE 07 00");
    for (u32 dut = 0; dut < 4; ++dut) {
        SCOPED_TRACE(dut);
        const uchar* p = d.data[dut];
        EXPECT_TRUE(SameBytes(p, 0, want[dut]));
        Bytes spare(window.begin() + 2048, window.end());
        const uchar tag[6] = {0xFF, 0x0F, 0x42, 0x64, 0xD9, 0x12};
        std::copy(tag, tag + 6, spare.begin());
        spare[44] = spare[45] = 0xC2;
        for (u32 c = 0; c < 4; ++c) {
            const Bytes e = StoredEcc(p + 512 * c);
            std::copy(e.begin(), e.end(), spare.begin() + 8 + 3 * c);
        }
        EXPECT_TRUE(SameBytes(p, 2048, spare));
    }
    EXPECT_EQ(page(2047, 1).mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(page(2046, 0).mode, BadBlockMgr::DATA_MODE_SAME);
}

TEST_F(FlashFxV33Test, TeraSmallPagesSixteenBitBusAndHeaderFailures) {
    host.set_feature("ECC store from", 13);  // 13 to 15: the one chunk's code
    bbmtest::Geometry g;
    g.pages_per_block = 32;
    g.page_words = 512;
    g.spare_words = 16;
    make(263, g);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    const Page d = page(2047, 0, 0xFF);
    const Bytes e = StoredEcc(d.data[0]);
    EXPECT_EQ(Hex(d.data[0] + 512, 16), "42 64 D9 12 0F FF FF FF FF FF FF C2 C2 " + Hex(e.data(), 3));

    // 16-bit bus: the finished page exchanged once.
    g = {};
    g.page_words = 1024;
    g.spare_words = 32;
    g.width_bits = 16;
    host.set_feature("ECC store from", 20);
    make(263, g);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    const Page w = page(2047, 0);
    Bytes bus(w.data[0], w.data[0] + 2112);
    for (std::size_t i = 0; i < bus.size(); i += 2) std::swap(bus[i], bus[i + 1]);
    // Before the exchange the main area held the exchanged header.
    Bytes header = ExpectedHeader({.ra = 42, .next = 2046, .slots = {{1, 0x100007FF}, {2, 0x100007FE}}});
    for (std::size_t i = 0; i < header.size(); i += 2) std::swap(header[i], header[i + 1]);
    EXPECT_TRUE(SameBytes(bus.data(), 0, header));
    EXPECT_EQ(Hex(bus.data() + 2048, 6), "FF 0F 42 64 D9 12");
    EXPECT_EQ(Hex(bus.data() + 2048 + 44, 2), "C2 C2");
    for (u32 c = 0; c < 4; ++c)
        EXPECT_TRUE(SameBytes(bus.data(), 2048 + 20 + 3 * c, StoredEcc(bus.data() + 512 * c))) << c;

    // Header blocks with the roles of 206 swapped, and the same two lines.
    host.set_feature("BB: max allowed", 4);
    make(263);
    ASSERT_FALSE(scan({{2043, 2045, 2046, 2047}, {}, {}, {}}));
    EXPECT_TRUE(log_has("FAILED to found m_HeaderPhyBlockNext at dut0"));
    EXPECT_TRUE(log_has("FAILED to found m_HeaderPhyBlock at dut0"));
    EXPECT_EQ(page(2047, 0).data[0], nullptr);
}

TEST_F(FlashFxV33Test, TeraFailures) {
    expect_raise([&] { make(263); }, ERR_WORK_SPACE, 425, "BBMgr_Datalight_FlashFX_Tera",
                 "<<ECC store from>> missed, check Database !!!");
    // The codes must end inside the spare: 52 + 12 = 64 is the last that fits.
    host.set_feature("ECC store from", 53);
    expect_raise([&] { make(263); }, ERR_WORK_SPACE, 427, "BBMgr_Datalight_FlashFX_Tera",
                 "<<ECC store from>> out of the spare area, check Database !!!");
    host.set_feature("ECC store from", 52);
    make(263);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    const Page d = page(2047, 0);
    EXPECT_TRUE(SameBytes(d.data[0], 2048 + 61, StoredEcc(d.data[0] + 1536)));

    bbmtest::Geometry g;
    g.page_words = 1024;
    g.spare_words = 32;
    host.set_feature("ECC store from", 8);
    make(263, g);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    expect_raise([&] { page(2047, 0); }, ERR_WORK_SPACE, 995, "BBMgr_Datalight_FlashFX_Tera", nullptr);

    g = {};
    g.spare_words = 40;
    expect_raise([&] { make(263, g); }, ERR_ALG_SETUP, 429, "BBMgr_Datalight_FlashFX_Tera",
                 "Spare area too small for the header tag\n");
    g.img_blocks = 0;
    g.spare_words = 64;
    expect_raise([&] { make(263, g); }, ERR_ALG_SETUP, 440, "BBMgr_Datalight_FlashFX_Tera",
                 "Image blks too few for the header block");
    // One block: H is block 0.
    g.img_blocks = 1;
    make(263, g);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_EQ(translate(0), (std::vector<u32>{2047, 2047, 2047, 2047}));
}

}  // namespace
