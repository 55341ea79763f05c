// "Sedrona Bad Block Management" (118): the Reed-Solomon parity, the system
// block and its raw pages, the three-area mapping and its limits, the
// settings, and the scan result.
#include "schemes/scheme_fixture.h"
#include "codec/bytes.h"
#include "schemes/formats/BBMgr_SedronaVQ_Skip.h"
#include "sim/kernel/console.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using bbmtest::expect_raise;
using Bytes = std::vector<uchar>;
using Scheme = BBMgr_SedronaVQ_Skip;

const char* const kFile = "BBMgr_SedronaVQ_Skip";
const char* const kStartOverflow = "Device Block in block map exceeds device FS start.";
const char* const kPadding = "A bad block (unused) padding sector is being translated.";

// The encoder as its description gives it: GF(2^10) tables of x^10 + x^3 + 1,
// the generator by its exponents, six registers, the parity bit string.
Bytes ReferenceParity(const uchar* in520) {
    static std::vector<u32> exp(2046), log(1024);
    if (!exp[0]) {
        u32 a = 1;
        for (u32 i = 0; i < 1023; ++i) {
            exp[i] = exp[i + 1023] = a;
            log[a] = i;
            a <<= 1;
            if (a & 0x400) a ^= 0x409;
        }
    }
    auto mul = [&](u32 a, u32 e) { return a ? exp[(log[a] + e) % 1023] : 0u; };
    const u32 g[6] = {15, 976, 308, 603, 303, 966};  // exponents of g0 .. g5
    u32 r[6] = {};
    for (u32 k = 0; k < 520; ++k) {
        const uchar b = in520[k ^ 3];
        u32 s = 0;
        for (int i = 0; i < 8; ++i) s |= ((b >> i) & 1u) << (9 - i);
        const u32 f = s ^ r[0];
        for (int j = 0; j < 5; ++j) r[j] = r[j + 1] ^ mul(f, g[5 - j]);
        r[5] = mul(f, g[0]);
    }
    std::vector<int> bits;
    for (u32 v : r)
        for (int b = 0; b < 10; ++b) bits.push_back((v >> b) & 1);
    Bytes out(8, 0);
    for (int i = 0; i < 4; ++i) out[0] |= uchar(bits[i] << (3 - i));
    for (int i = 4; i < 60; ++i) out[1 + (i - 4) / 8] |= uchar(bits[i] << (7 - (i - 4) % 8));
    return out;
}

// A raw page from 2048 main bytes: four sectors of part + 8 x FF, each with
// its first 520 bytes group-reversed and the parity behind.
Bytes ReferenceRawPage(const uchar* main, bool moveMarkBytes) {
    Bytes raw(2112, 0xFF);
    for (u32 j = 0; j < 4; ++j) {
        uchar sector[528];
        std::memset(sector, 0xFF, sizeof sector);
        std::memcpy(sector, main + 512 * j, 512);
        if (moveMarkBytes && j == 0) std::memcpy(sector + 512, main + 2000, 4);
        if (moveMarkBytes && j == 3) std::memset(sector + 464, 0xFF, 4);
        for (u32 k = 0; k < 520; ++k) raw[528 * j + k] = sector[k ^ 3];
        const Bytes p = ReferenceParity(sector);
        std::copy(p.begin(), p.end(), raw.begin() + 528 * j + 520);
    }
    return raw;
}

std::string Hex(const Bytes& b) {
    std::string s;
    char h[4];
    for (uchar c : b) {
        std::snprintf(h, sizeof h, "%02X ", c);
        s += h;
    }
    return s;
}

class SedronaTest : public schemetest::SchemeTest<Scheme> {
protected:
    void sizes(u32 b, u32 d1, u32 d2) {
        host.set_feature(Scheme::m_sBootDMSSSize, b);
        host.set_feature(Scheme::m_sData1Size, d1);
        host.set_feature(Scheme::m_sData2Size, d2);
    }
    Scheme* construct(const bbmtest::Geometry& g = {}) { return construct_scheme(118, g); }
    Scheme* make(const bbmtest::Geometry& g = {}) { return make_scheme(118, g); }
    Page page(u32 block, u32 p) { return window_page(block, p, Bytes(2112, 0x5A)); }
};

// ---------------------------------------------------------------------------
// Reed-Solomon parity

TEST(SedronaParity, KnownAnswersAndTheRegisterDefinition) {
    uchar src[528], dst[528];
    std::memset(src, 0xFF, sizeof src);
    Scheme::ecc_gen_ecc(src, dst);
    EXPECT_EQ(Hex(Bytes(dst + 520, dst + 528)), "0A DD C5 F4 61 41 F2 CB ");
    std::memset(src, 0, sizeof src);
    src[0] = 0x01;
    Scheme::ecc_gen_ecc(src, dst);
    EXPECT_EQ(Hex(Bytes(dst + 520, dst + 528)), "0A D0 81 D5 D0 98 9E 4D ");
    EXPECT_EQ(dst[3], 0x01);  // the group reversal
    EXPECT_EQ(dst[0], 0x00);
    for (u32 seed = 1; seed < 5; ++seed) {
        u32 x = seed * 2654435761u;
        for (uchar& b : src) {
            x = x * 1103515245u + 12345u;
            b = uchar(x >> 16);
        }
        Scheme::shm_gen_ecc520(src, dst);
        EXPECT_EQ(Bytes(dst + 520, dst + 528), ReferenceParity(src)) << seed;
        for (u32 k = 0; k < 520; ++k) ASSERT_EQ(dst[k], src[k ^ 3]) << k;
    }
    EXPECT_EQ(Scheme::SwapEndian(0x11223344u), 0x44332211u);
}

// ---------------------------------------------------------------------------
// System block and its pages

TEST_F(SedronaTest, TheSystemBlockDescribesTheDrivesAndListsTheBadBlocksOfEach) {
    sizes(100, 200, 500);
    make();
    ASSERT_FALSE(scan({{5, 384, 500, 1024, 1500}, {}, {}, {}}));

    Bytes want(0x4000, 0xFF);
    auto put = [&](u32 off, u32 v) { codec::PutLe32(want.data() + off, v); };
    auto text = [&](u32 off, const char* t, bool zero) {
        std::memcpy(want.data() + off, t, std::strlen(t) + (zero ? 1 : 0));
    };
    text(0, "ZUREQ_SYS_FAT_100S", true);
    text(0x3E00, "ZUREQ_SYS_FAT_100S", true);
    put(0x200, 3), put(0x204, 13), put(0x208, 11);
    put(0x210, 0x00010001), put(0x214, 16), put(0x218, 6128);
    put(0x2B4, 0x00010001), put(0x2B8, 6144), put(0x2BC, 10240);
    put(0x358, 0x00010001), put(0x35C, 16384), put(0x360, 16384);
    const std::vector<std::vector<u32>> records = {{5}, {384, 500}, {1024, 1500}};
    for (u32 d = 0; d < 3; ++d) {
        text(0xA00 + 0x800 * d, "ZUREQ1S0", false);
        text(0x11F8 + 0x800 * d, "ZUREQ1S0", false);
        put(0xA08 + 0x800 * d, u32(records[d].size()));
        for (u32 k = 0; k < records[d].size(); ++k) put(0xA0C + 0x800 * d + 4 * k, records[d][k] << 4);
    }
    EXPECT_EQ(Bytes(s->SysBlock(0), s->SysBlock(0) + 0x4000), want);
    // 500 << 4 in drive 1's record: 40 1F 00 00 here, 00 00 1F 40 on the device.
    EXPECT_EQ(Hex(Bytes(s->SysBlock(0) + 0x1210, s->SysBlock(0) + 0x1214)), "40 1F 00 00 ");
    const uchar* raw1 = s->SysImage(0) + 2112 * 2;  // system page 2 holds 0x1000-0x17FF
    EXPECT_EQ(Hex(Bytes(raw1 + 528 + 0x10, raw1 + 528 + 0x14)), "00 00 1F 40 ");

    // A DUT without bad blocks: every record empty.
    EXPECT_EQ(s->SysBlock(1)[0xA08], 0x00);
    EXPECT_EQ(s->SysBlock(1)[0xA0C], 0xFF);
}

TEST_F(SedronaTest, Block0Pages0To7AreTheRawSystemPagesOfEachDut) {
    sizes(100, 200, 500);
    make();
    ASSERT_FALSE(scan({{7}, {390}, {}, {1030}}));
    for (u32 k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        Page p = page(0, k);
        ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 d = 0; d < 4; ++d) {
            const Bytes want = ReferenceRawPage(s->SysBlock(d) + 2048 * k, k < 2);
            ASSERT_EQ(p.data[d], s->SysImage(d) + 2112 * k);
            EXPECT_EQ(Bytes(p.data[d], p.data[d] + 2112), want) << d;
        }
        // The factory mark position stays erased on pages 0 and 1 only.
        const uchar* r = p.data[0];
        if (k < 2) {
            EXPECT_EQ(Hex(Bytes(r + 2048, r + 2052)), "FF FF FF FF ");
        }
    }
    EXPECT_TRUE(console_has(" SKT num = 4"));
    Page p8 = page(0, 8);
    EXPECT_EQ(p8.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(p8.data[2], window.data());
    Page other = page(1, 0);
    EXPECT_EQ(other.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_TRUE(console_has("PageDataGet Function Out BlockNum = 1, PageNum = 0"));
}

TEST_F(SedronaTest, MovedMarkBytesCarryRecordEntriesIntoSpareBytes) {
    // 370 bad blocks in area 0 put drive 0's entry 369 at 0xFD0, main byte
    // 2000 of system page 1: it goes to spare bytes 0-3 of sector 0.
    sizes(10, 0, 0);
    bbmtest::Geometry g;
    g.blk_bad_max = 400;
    make(g);
    std::vector<u32> bad;
    for (u32 b = 1; b <= 370; ++b) bad.push_back(b);
    ASSERT_FALSE(scan({bad, {}, {}, {}}));
    EXPECT_EQ(s->MapEntry(0, 0), 0u);
    EXPECT_EQ(s->MapEntry(0, 1), 371u);
    const uchar* sys = s->SysBlock(0);
    EXPECT_EQ(Hex(Bytes(sys + 0xFD0, sys + 0xFD4)), "20 17 00 00 ");  // 370 << 4
    const uchar* raw = s->SysImage(0) + 2112;
    EXPECT_EQ(Hex(Bytes(raw + 512, raw + 516)), "00 00 17 20 ");
    EXPECT_EQ(Hex(Bytes(raw + 2048, raw + 2052)), "FF FF FF FF ");
    EXPECT_EQ(Bytes(raw, raw + 2112), ReferenceRawPage(sys + 2048, true));
}

// ---------------------------------------------------------------------------
// Mapping and translation

TEST_F(SedronaTest, EachAreaSkipsItsBadBlocksAndPadsItsUnusedPart) {
    sizes(10, 20, 30);
    make();
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    ASSERT_FALSE(scan({{2, 384, 385, 1030}, {}, {}, {9}}));
    EXPECT_EQ(translate(0), (std::vector<u32>{0, 0, 0, 0}));
    EXPECT_EQ(translate(2), (std::vector<u32>{3, 2, 2, 2}));
    EXPECT_EQ(translate(9), (std::vector<u32>{10, 9, 9, 10}));
    EXPECT_EQ(translate(384), (std::vector<u32>{386, 384, 384, 384}));
    EXPECT_EQ(translate(403), (std::vector<u32>{405, 403, 403, 403}));
    EXPECT_EQ(translate(1030), (std::vector<u32>{1031, 1030, 1030, 1030}));
    EXPECT_EQ(translate(2007), (std::vector<u32>{2008, 2007, 2007, 2007}));
    // The unused parts of areas 0 and 1 are padding.
    for (u32 b : {10u, 383u, 404u, 1023u}) {
        SCOPED_TRACE(b);
        expect_raise([&] { translate(b); }, ERR_ALG_SETUP, 401, kFile, kPadding);
    }
    expect_raise([&] { translate(2048); }, ERR_RANGE, 404, kFile, nullptr);
    // Blocks 384 and 1024 are filed under the drive of the area they lie in.
    EXPECT_EQ(s->getLogicalPartion(383), 0);
    EXPECT_EQ(s->getLogicalPartion(384), 1);
    EXPECT_EQ(s->getLogicalPartion(1023), 1);
    EXPECT_EQ(s->getLogicalPartion(1024), 2);
}

TEST_F(SedronaTest, AnAreaWithoutRoomForItsUsedPartIsAnError) {
    struct Case {
        u32 b, d1, d2;
        std::vector<u32> bad;
        u16 line;
        const char* msg;
    };
    std::vector<u32> area2;
    for (u32 b = 1100; b < 1140; ++b) area2.push_back(b);
    const Case cases[] = {
        {384, 0, 0, {200}, 262, kStartOverflow},
        {383, 0, 0, {383}, 0, nullptr},  // the bad block is past the used part
        {0, 640, 0, {1000}, 281, kStartOverflow},
        {0, 0, 1023, area2, 299, "Device Block in block map exceeds device FS end."},
        {0, 0, 900, area2, 0, nullptr},  // only unprogrammed blocks run out: padding
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        sizes(c.b, c.d1, c.d2);
        make();
        if (c.msg) {
            expect_raise([&] { scan({c.bad, {}, {}, {}}); }, ERR_ALG_SETUP, c.line, kFile, c.msg);
        } else {
            EXPECT_FALSE(scan({c.bad, {}, {}, {}}));
        }
    }
    // The padding of the last case.
    EXPECT_EQ(translate(1966), (std::vector<u32>{2006, 1966, 1966, 1966}));
    expect_raise([&] { translate(2007); }, ERR_ALG_SETUP, 401, kFile, kPadding);
}

TEST_F(SedronaTest, ADriveRecordNeverRunsIntoItsEndMarker) {
    sizes(0, 100, 0);
    bbmtest::Geometry g;
    g.blk_bad_max = 600;
    make(g);
    std::vector<u32> bad;
    for (u32 b = 384; b < 384 + 507; ++b) bad.push_back(b);
    ASSERT_FALSE(scan({bad, {}, {}, {}}));
    EXPECT_EQ(s->MapEntry(0, 384), 891u);
    bad.push_back(891);
    expect_raise([&] { scan({bad, {}, {}, {}}); }, ERR_ALG_SETUP, 318, kFile, "Too many bad blocks for a drive record.");
}

// ---------------------------------------------------------------------------
// Settings, program map, scan result, lifetime

TEST_F(SedronaTest, SettingsAreRequiredAndBounded) {
    struct Case {
        u32 b, d1, d2;
        const char* drop;
        u16 line;
        const char* msg;
    };
    const Case cases[] = {
        {0, 0, 0, Scheme::m_sBootDMSSSize, 96, "Missed Special Feature 'Sedrona_Skip: Boot and DMSS Size (in blocks)'"},
        {0, 0, 0, Scheme::m_sData1Size, 96, "Missed Special Feature 'Sedrona_Skip: Data 1 Size (in blocks)'"},
        {0, 0, 0, Scheme::m_sData2Size, 96, "Missed Special Feature 'Sedrona_Skip: Data 2 Size (in blocks)'"},
        {385, 0, 0, nullptr, 101, "Too many bytes in Boot and DMSS Code"},
        {0, 641, 0, nullptr, 104, "Data 1 Size too large"},
        {0, 0, 1024, nullptr, 107, "Data 2 Size too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        sizes(c.b, c.d1, c.d2);
        if (c.drop) host.clear_feature(c.drop);
        construct();
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, kFile, c.msg);
    }
    sizes(384, 640, 1023);
    bbmtest::Geometry g;
    g.page_words = 512;
    g.spare_words = 16;
    construct(g);
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 111, kFile,
                 "Device not supported: 2047 or more blocks of 2048 + 64 byte pages needed.");
    g = {};
    g.dev_blocks = 1024;
    g.img_blocks = 1024;
    construct(g);
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 111, kFile,
                 "Device not supported: 2047 or more blocks of 2048 + 64 byte pages needed.");
}

TEST_F(SedronaTest, TheUnusedPartsOfTheAreasAreLeftOutOfTheProgramMap) {
    for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, b != 0);
    sizes(10, 20, 30);
    make();
    EXPECT_TRUE(console_has("Initialize Function Out"));
    for (u32 b = 0; b < 2048; ++b) {
        const bool used = b < 10 || (b >= 384 && b < 404) || (b >= 1024 && b < 1054) || b == 2047;
        EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), used) << b;
    }
}

TEST_F(SedronaTest, AStopAnswerFailsTheScanAndBuildsNothing) {
    sizes(10, 20, 30);
    make();
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(scan({{0}, {}, {}, {}}));  // block 0 bad: the base check fails the socket
    EXPECT_TRUE(log_has("Block 0 is bad on Skt4"));
    EXPECT_EQ(s->SysImage(0), nullptr);
    EXPECT_EQ(page(0, 0).data[0], nullptr);
    host.set_dut_fail_answer(true);
    EXPECT_FALSE(scan({{0}, {}, {}, {}}));
    EXPECT_NE(s->SysImage(0), nullptr);
    EXPECT_EQ(translate(0)[0], 1u);
}

TEST_F(SedronaTest, RepeatedSetUpsKeepTheBuffersAndTheDestructorFreesThemAll) {
    sizes(10, 20, 30);
    make();
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    const std::size_t held = host.live_allocations();
    s->Initialize();
    ASSERT_FALSE(scan({{4}, {}, {}, {}}));
    EXPECT_EQ(host.live_allocations(), held);
    s->DeleteObj();
    s = nullptr;
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
    EXPECT_TRUE(console_has("BBMgr_SedronaVQ_Skip: dtor"));

    sizes(10, 20, 30);
    construct();
    host.fail_alloc_on_call(1);
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 118, kFile, "No Enough memory allocated\n");
    s->Initialize();
    host.fail_alloc_on_call(2);
    expect_raise([&] { scan({{}, {}, {}, {}}); }, ERR_ALG_SETUP, 212, kFile, "No Enough memory allocated\n");
}

}  // namespace
