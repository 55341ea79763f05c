// The ICERA pair "BBM ICERA 4bit ECC" (240) and "BBM ICERA" (152): the
// checksum and both fragment codes (known answers and an independent
// division by the code's generator), set-up and its errors, the layout and
// its translation, header and bitmap pages byte for byte, the area checks
// after the scan and the read-back of the bitmaps.
#include "schemes/formats/IceraScheme.h"
#include "codec/bytes.h"
#include "schemes/scheme_fixture.h"

#include <cstring>
#include <optional>

namespace {

using bbmtest::expect_raise;
using bbmtest::raised;
using Bytes = std::vector<uchar>;

constexpr u32 kPageBytes = 2112;
constexpr u32 kPages = 8;

struct Scheme {
    u32 id;
    const char* name;
    const char* file;
};
const Scheme kSchemes[] = {{240, "BBM ICERA 4bit ECC", "BBMgr_ICERA_4bitECC"}, {152, "BBM ICERA", "BBMgr_ICERA"}};

// The fragment code of a raw page as each scheme writes it, from the
// scheme's own code routines (checked on their own below).
void fragment_ecc(u32 id, uchar* page) {
    if (id == 240) {
        BBMgr_ICERA_4bitECC::Calculate4bitECC(page);
        return;
    }
    for (u32 j = 0; j < 4; ++j) {
        uchar* e = page + 2048 + 16 * j + 8;
        e[0] = e[1] = 0;
        const u16 ecc = BBMgr_ICERA::mphalnand_ECCCalculate(page + 528 * j, 528);
        e[0] = uchar(ecc);
        e[1] = uchar(ecc >> 8);
    }
}

void put32(Bytes& b, std::size_t at, u32 v) { codec::PutLe32(b.data() + at, v); }

class IceraTest : public schemetest::SchemeTest<IceraScheme> {
protected:
    static bbmtest::Geometry geometry(u32 devBlocks = 256) {
        bbmtest::Geometry g;
        g.dev_blocks = devBlocks;
        g.img_blocks = 256;
        g.pages_per_block = kPages;
        g.blk_bad_max = 20;
        return g;
    }
    IceraScheme* make(u32 id, const bbmtest::Geometry& g = geometry()) {
        host.set_image(schemetest::counting_image(std::size_t(g.img_blocks) * kPages * kPageBytes));
        return make_scheme(id, g);
    }
    std::optional<HostException> init_error(u32 id, const bbmtest::Geometry& g = geometry()) {
        return SchemeTest::init_error(id, g);
    }
    // Expected header page of copy a: the image page with the fields of the
    // format, the checksum and the fragment code.
    Bytes header(u32 id, u32 a, const std::vector<u32>& boot, u32 lastBoot) const {
        Bytes b = image_page(a, 0);
        put32(b, 16, geo.dev_blocks);
        put32(b, 20, a);
        for (u32 c = 0; c < 4; ++c) put32(b, 24 + 4 * c, boot[c]);
        put32(b, 56, lastBoot);
        put32(b, 0, IceraScheme::CalculateChecksumI4(b.data() + 4, 56));
        fragment_ecc(id, b.data());
        return b;
    }
    Bytes bitmap(u32 id, const std::vector<u32>& bad) const {
        Bytes b(kPageBytes, 0x00);
        std::memset(b.data() + 2048, 0xFF, 64);
        for (u32 k : bad) b[k / 8] = uchar(b[k / 8] | (1u << (k % 8)));
        fragment_ecc(id, b.data());
        return b;
    }
};

TEST(IceraRegistration, NamesIdsAndFiles) {
    for (const Scheme& c : kSchemes) schemetest::expect_registration(int(c.id), c.name, c.file);
}

// 24-bit values b1 b0 b2 (b3 left out), folded by OR, complemented.
TEST(IceraChecksum, KnownAnswers) {
    struct Case {
        std::vector<uchar> bytes;
        u32 want;
    };
    const Case cases[] = {
        {Bytes(56, 0x00), 0xFFFFFFFFu},
        {{0x01, 0x02, 0x03, 0x04}, 0xFFFFFEFCu},   // 0x020103 -> 0x0103 | 0x02
        {{0x00, 0x13, 0x03, 0x99}, 0xFFFFFFECu},   // 0x130003 -> 0x0003 | 0x13 (an addition gives 0x16)
        {{0xFF, 0xFF, 0xFF, 0x00}, 0xFFFF0000u},   // 0xFFFFFF -> 0xFFFF | 0xFF
    };
    for (const Case& c : cases) {
        Bytes b = c.bytes;
        b.resize(56, 0x00);
        EXPECT_EQ(IceraScheme::CalculateChecksumI4(b.data(), 56), c.want);
    }
}

TEST(IceraHammingCode, KnownAnswers) {
    struct Case {
        u32 index;
        uchar value;
        u16 want;
    };
    // 0x01 at 5: A bits a0 -> 1101b, odd parity byte at 5 -> P = 5.
    // 0x03 at 527: a0 a1 -> 1010b, even parity -> P = 0.
    // 0x07 at 300 and 0x80 at 12: A = 0x87 -> bits 0..3 = 1, 0, 1, 0 -> 0x5; P = 300 ^ 12.
    for (const Case& c : {Case{5, 0x01, 0x5D}, Case{527, 0x03, 0x0A}}) {
        Bytes f(528, 0x00);
        f[c.index] = c.value;
        EXPECT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(f.data(), 528), c.want) << c.index;
    }
    Bytes f(528, 0x00);
    f[300] = 0x07;
    f[12] = 0x80;
    EXPECT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(f.data(), 528), u16(0x5 | (300 ^ 12) << 4));
    EXPECT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(Bytes(528, 0x00).data(), 528), 0);
    EXPECT_EQ(BBMgr_ICERA::mphalnand_ECCCalculate(Bytes(528, 0xFF).data(), 528), 0);
}

// The 52-bit register is the remainder of m(x) x^52 divided by the BCH
// generator g(x) = 0x1000061B19E2E9, bit-reversed: worked out here by plain
// long division, most significant coefficient first.
TEST(Icera4bitCode, IsTheRemainderOfTheGenerator) {
    const u64 gLow = 0x1000061B19E2E9ull & ((1ull << 52) - 1);
    auto reference = [&](const Bytes& frag) {
        u64 r = 0;
        for (std::size_t w = 0; w + 3 < frag.size(); w += 4) {
            const u32 word = codec::GetLe32(frag.data() + w);
            for (u32 bit = 0; bit < 32; ++bit) {
                const u64 fb = ((r >> 51) & 1) ^ ((word >> bit) & 1);
                r = (r << 1) & ((1ull << 52) - 1);
                if (fb) r ^= gLow;
            }
        }
        u64 rev = 0;
        for (u32 k = 0; k < 52; ++k)
            if ((r >> k) & 1) rev |= 1ull << (51 - k);
        Bytes out(8);
        for (u32 k = 0; k < 4; ++k) {
            out[k] = uchar(rev >> (8 * k));
            out[4 + k] = uchar(rev >> (32 + 8 * k));
        }
        return out;
    };
    Bytes frag(528);
    for (std::size_t i = 0; i < frag.size(); ++i) frag[i] = uchar(i * 37 + 11);
    for (u32 len : {528u, 520u, 4u}) {
        Bytes f(frag.begin(), frag.begin() + len);
        Bytes got(8);
        BBMgr_ICERA_4bitECC::CalculateParity(f.data(), len, got.data());
        EXPECT_EQ(got, reference(f)) << len;
    }
    Bytes got(8, 0xAA);
    BBMgr_ICERA_4bitECC::CalculateParity(Bytes(528, 0).data(), 528, got.data());
    EXPECT_EQ(got, Bytes(8, 0));

    // Fragments at 0, 528, 1056, 1584, the last 520 bytes long: it covers
    // the parity of the first three, which are written first.
    Bytes page(kPageBytes);
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = uchar(i * 7 + 3);
    Bytes want = page;
    for (u32 i = 0; i < 4; ++i) {
        const u32 len = i < 3 ? 528 : 520;
        const Bytes p = reference(Bytes(want.begin() + 528 * i, want.begin() + 528 * i + len));
        std::copy(p.begin(), p.end(), want.begin() + 2048 + 16 * i + 8);
    }
    BBMgr_ICERA_4bitECC::Calculate4bitECC(page.data());
    EXPECT_EQ(page, want);
}

// Defaults H 4, B 1, K 4, F 16: boot copies at 4-7, spare boot blocks 8-15
// not programmed, partition 0 from 16 to the end of the programmed range.
TEST_F(IceraTest, DefaultsLayout) {
    for (const Scheme& c : kSchemes) {
        SCOPED_TRACE(c.id);
        for (u32 b = 0; b < 256; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
        sim::console::clear();
        make(c.id);
        EXPECT_TRUE(console_has(std::string(c.file) + "::Initialize ()"));
        EXPECT_TRUE(console_has("FS partition[#0], start blok = #16, used data blocks = #220, bb max = #20"));
        EXPECT_EQ(s->NumBlocksProgGet(), 236u);
        EXPECT_EQ(s->NumBlocksReadGet(), 236u);
        EXPECT_EQ(s->SpareBootBlocks(), 8u);
        EXPECT_EQ(s->PartStart(0), 16u);
        EXPECT_EQ(s->PartBlocks(0), 220u);
        EXPECT_EQ(s->PartMaxBB(0), 20u);
        for (u32 i = 1; i < 5; ++i) EXPECT_EQ(s->PartBlocks(i), 0u) << i;
        for (u32 b = 0; b < 236; ++b) EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), b < 8 || b >= 16) << b;
        EXPECT_EQ(s->BB_QueryStyle(), 2);
        EXPECT_EQ(s->BB_TableGetNumPages(), 4);
        EXPECT_EQ(s->BBMDisturbBlankCheck(), 0);
        ASSERT_FALSE(scan({{}, {5}, {2, 20}, {}}));
        EXPECT_EQ(translate(2), (std::vector<u32>{2, 2, 2, 2}));
        EXPECT_EQ(translate(5), (std::vector<u32>{5, 6, 5, 5}));
        EXPECT_EQ(translate(7), (std::vector<u32>{7, 8, 7, 7}));
        EXPECT_EQ(translate(20), (std::vector<u32>{20, 20, 21, 20}));
        destroy();
        EXPECT_TRUE(console_has(std::string(c.file) + ": dtor"));
        EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
    }
}

// Partitions from the start and block settings; the gap to the next
// partition is the partition's bad block allowance and is not programmed.
TEST_F(IceraTest, PartitionsAndTheirGaps) {
    host.set_feature("ICERA: Filesystem 1st Partition Blocks", 80);
    host.set_feature("ICERA: Filesystem 2nd Partition Start Block", 100);
    host.set_feature("ICERA: Filesystem 3rd Partition Start Block", 90);  // not above the 2nd: unused
    host.set_feature("ICERA: Filesystem 4th Partition Start Block", 236);  // not below the range: unused
    make(240);
    EXPECT_EQ(s->PartMaxBB(0), 4u);
    EXPECT_EQ(s->PartStart(1), 100u);
    EXPECT_EQ(s->PartBlocks(1), 136u);
    EXPECT_EQ(s->PartMaxBB(1), 20u);
    for (u32 i = 2; i < 5; ++i) EXPECT_EQ(s->PartBlocks(i), 0u);
    EXPECT_EQ(s->FindFSPartition(95), 0);
    EXPECT_EQ(s->FindFSPartition(96), -1);
    EXPECT_EQ(s->FindFSPartition(100), 1);
    EXPECT_EQ(s->FindFSPartition(236), -1);
    for (u32 b = 96; b < 100; ++b) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 95));
    ASSERT_FALSE(scan({{20, 101}, {}, {}, {}}));
    // Each partition skips its own bad blocks only.
    EXPECT_EQ(translate(95)[0], 96u);
    EXPECT_EQ(translate(100)[0], 100u);
    EXPECT_EQ(translate(101)[0], 102u);
    EXPECT_EQ(translate(98)[0], 99u);  // no partition: skipped from F
}

TEST_F(IceraTest, SetupErrors) {
    struct Case {
        std::function<void(bbmtest::Geometry&)> prepare;
        u32 code;
        u16 line240, line152;
        const char* message;
    };
    const Case cases[] = {
        {[&](bbmtest::Geometry&) { host.set_feature("ICERA: Max BB in Header Area", 3); }, ERR_ALG_SETUP, 316, 311,
         "Too many BB allowed in header area!"},
        // No header copy at all: the limit does not wrap into one that passes.
        {[&](bbmtest::Geometry&) { host.set_feature("ICERA: Header Copies", 0); }, ERR_ALG_SETUP, 316, 311,
         "Too many BB allowed in header area!"},
        {[&](bbmtest::Geometry&) { host.set_feature("ICERA: Filesystem 2nd Partition Start Block", 100); },
         ERR_ALG_SETUP, 366, 361, "FS partition settings overlapped!"},
        {[&](bbmtest::Geometry&) { host.set_feature("ICERA: Filesystem Start Block", 7); }, ERR_ALG_SETUP, 381, 376,
         "Filesystem start block error"},
        {[&](bbmtest::Geometry& g) { g.img_blocks = 257; }, ERR_ALG_SETUP, 438, 433, "Image blks exceed device blks"},
        {[&](bbmtest::Geometry& g) { g.blk_bad_max = 256; }, ERR_ALG_SETUP, 447, 442,
         "UBA start block is in RBA area."},
        {[&](bbmtest::Geometry& g) { g.page_words = 512, g.spare_words = 16; }, ERR_ALG_SETUP, 398, 393,
         "Page geometry does not fit the fragment ECC"},
    };
    for (const Scheme& s : kSchemes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(s.id) + ": " + c.message);
            for (const char* f : {"ICERA: Max BB in Header Area", "ICERA: Header Copies",
                                  "ICERA: Filesystem Start Block", "ICERA: Filesystem 2nd Partition Start Block"})
                host.clear_feature(f);
            bbmtest::Geometry g = geometry();
            c.prepare(g);
            std::optional<HostException> e = init_error(s.id, g);
            ASSERT_TRUE(e.has_value());
            EXPECT_EQ(e->code, c.code);
            EXPECT_EQ(e->line, s.id == 240 ? c.line240 : c.line152);
            EXPECT_EQ(e->file, s.file);
            EXPECT_EQ(e->message, c.message);
        }
    }
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

// A host out of memory: every allocation of Initialize is checked, the
// per-block table with error 32, and nothing is left behind.
TEST_F(IceraTest, AllocationFailures) {
    for (const Scheme& s : kSchemes) {
        SCOPED_TRACE(s.id);
        bool sawPages = false, sawInfo = false;
        for (u64 n = 1; n < 40 && !sawInfo; ++n) {
            host.set_feature("Bad block handling type", s.id);
            BadBlockMgr::BB_SCHEME_PARAMS p = params(geometry());
            BadBlockMgr* scheme0 = BadBlockMgr::Construct(&p, nullptr);
            ASSERT_NE(scheme0, nullptr);
            host.fail_alloc_on_call(n);
            std::optional<HostException> e = raised([&] { scheme0->Initialize(); });
            host.fail_alloc_on_call(0);
            scheme0->DeleteObj();
            if (!e) break;
            if (e->message == "No enough memory for the header pages") sawPages = true;
            if (e->message == "assert failed: m_BadBlockInfo_p") {
                sawInfo = true;
                EXPECT_EQ(e->code, ERR_ASSERT);
                EXPECT_EQ(e->line, s.id == 240 ? 473 : 468);
            }
        }
        EXPECT_TRUE(sawPages);
        EXPECT_TRUE(sawInfo);
        EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
    }
}

// Header page of copy 2 on a device of 2048 blocks, with and without a bad
// boot block; the bitmap page of each socket.
TEST_F(IceraTest, HeaderAndBitmapPages) {
    for (const Scheme& c : kSchemes) {
        SCOPED_TRACE(c.id);
        make(c.id, geometry(2048));
        ASSERT_FALSE(scan({{}, {5}, {100, 255, 1999}, {}}));
        Page p = get(2, 0);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        const Bytes want0 = header(c.id, 2, {4, 5, 6, 7}, 7);
        ASSERT_NE(p.data[0], nullptr);
        EXPECT_EQ(Bytes(p.data[0], p.data[0] + kPageBytes), want0);
        const uchar fields[] = {0x00, 0x08, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
                                0x05, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
        EXPECT_EQ(std::memcmp(p.data[0] + 16, fields, sizeof fields), 0);
        EXPECT_EQ(p.data[0][56], 7);
        EXPECT_EQ(p.data[0][2], 0xFF);
        EXPECT_EQ(p.data[0][3], 0xFF);
        // Bad block 5 moves boot copy 1 to 6, copies 2 and 3 to 7 and 8.
        const Bytes want1 = header(c.id, 2, {4, 6, 7, 8}, 8);
        EXPECT_EQ(Bytes(p.data[1], p.data[1] + kPageBytes), want1);
        EXPECT_NE(want1, want0);

        const std::vector<std::vector<u32>> bad = {{}, {5}, {100, 255, 1999}, {}};
        for (u32 d = 0; d < 4; ++d) {
            Page m = get(1, 1);
            EXPECT_EQ(Bytes(m.data[d], m.data[d] + kPageBytes), bitmap(c.id, bad[d])) << d;
        }
        Page m = get(3, 1);
        EXPECT_EQ(m.data[2][12], 0x10);   // block 100
        EXPECT_EQ(m.data[2][31], 0x80);   // block 255
        EXPECT_EQ(m.data[2][249], 0x80);  // block 1999
        // Other pages of the header blocks and every other block: the image.
        for (auto [block, page] : {std::pair<u32, u32>{2, 2}, {4, 0}, {20, 1}}) {
            Page img = get(block, page);
            EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SAME);
            EXPECT_EQ(Bytes(img.data[0], img.data[0] + kPageBytes), image_page(block, page));
        }
        destroy();
    }
}

// With bad blocks allowed in the header area, a bad header block of a
// socket gets nothing written and the blank check is not meaningful.
TEST_F(IceraTest, BadHeaderBlockAllowed) {
    host.set_feature("ICERA: Max BB in Header Area", 1);
    make(152);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);
    ASSERT_FALSE(scan({{2}, {}, {}, {}}));
    for (u32 page : {0u, 1u, 5u}) {
        Page p = get(2, page);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        EXPECT_EQ(p.data[0], nullptr);
        EXPECT_NE(p.data[1], nullptr);
    }
    EXPECT_NE(get(1, 0).data[0], nullptr);
    EXPECT_EQ(get(2, 5).data[1], get(2, 5).data[2]);  // the image page for the others
}

// The area checks after the scan, each failing its socket.
TEST_F(IceraTest, AreaChecksAfterTheScan) {
    host.set_feature("ICERA: Filesystem 1st Partition Blocks", 80);
    host.set_feature("ICERA: Filesystem 2nd Partition Start Block", 100);
    make(240);
    host.clear_records();
    ASSERT_FALSE(scan({
        {1},                                // header area, none allowed
        {4, 5, 6, 7, 8, 9, 10, 11, 12},     // 9 in the boot area, 8 spare
        {16, 17, 18, 96, 97},               // 5 in partition 0 and its gap, 4 allowed
        {3, 20, 21, 22, 23, 24, 101},       // header first: the partitions are not looked at
    }));
    const char* const lines[] = {
        "There are too many bad blocks(1) within header copy area on DUT4, only #0 BB allowed\n",
        "There are too many bad blocks(9) within boot code copy area on DUT3, only #8 BB allowed\n",
        "There are too many bad blocks(5) within FS partition(0) on DUT2, only #4 BB allowed\n",
        "There are too many bad blocks(1) within header copy area on DUT1, only #0 BB allowed\n",
    };
    for (const char* l : lines) EXPECT_TRUE(log_has(l)) << l;
    ASSERT_EQ(host.dut_fails().size(), 4u);
    for (u32 d = 0; d < 4; ++d) EXPECT_EQ(host.dut_fails()[d].mask, 1u << d);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);

    // Within the limits: nothing fails.
    host.clear_records();
    EXPECT_FALSE(scan({{4, 5, 6, 7, 8, 9, 10, 11}, {16, 17, 18, 96}, {100, 235}, {}}));
    EXPECT_TRUE(host.dut_fails().empty());

    // The host answers stop: the later sockets' area checks are skipped.
    host.clear_records();
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(scan({{}, {1}, {2}, {}}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 2u);
}

// The read-back: page 1 of every header block, each socket's bitmap merged
// into one DUT mask per block once every copy passed its code check.
TEST_F(IceraTest, ReadBackOfTheBitmaps) {
    for (const Scheme& c : kSchemes) {
        SCOPED_TRACE(c.id);
        make(c.id);
        const std::vector<std::vector<u32>> bad = {{}, {5, 200}, {200}, {17}};
        std::vector<Bytes> pages;
        for (u32 d = 0; d < 4; ++d) pages.push_back(bitmap(c.id, bad[d]));

        for (int i = 0; i < 4; ++i) {
            int block = -1, page = -1;
            EXPECT_EQ(s->BB_TableQueryPage(i, block, page), 1);
            EXPECT_EQ(block, i);
            EXPECT_EQ(page, 1);
        }
        int block = 0, page = 0;
        EXPECT_EQ(s->BB_TableQueryPage(4, block, page), 0);

        std::vector<uchar> info(256, 0xEE);
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(analyze(i, pages), 1);
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);  // the last copy not read yet
        EXPECT_EQ(analyze(3, pages), 1);
        EXPECT_EQ(s->LastGoodHeader(), 3);
        EXPECT_EQ(s->BB_GetBadBlockInfo(nullptr), 0);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        std::vector<uchar> want(256, 0);
        want[5] = 0x2;
        want[200] = 0x6;
        want[17] = 0x8;
        EXPECT_EQ(info, want);

        // One flipped data bit on one socket: no information is offered.
        host.clear_records();
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        EXPECT_EQ(analyze(0, pages), 1);
        std::vector<Bytes> flipped = pages;
        flipped[2][300] ^= 0x04;
        EXPECT_EQ(analyze(1, flipped), 0);
        EXPECT_TRUE(log_has("BB_TableAnalyzeResult ECC mismatch!\n"));
        EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
        if (c.id == 152) {
            EXPECT_TRUE(console_has("dut#2 ecc mismatch while  fragment = 0x0, ecclocation = #2056 offset = #0"));
        }

        // Erased devices carry no bitmap: the factory scan is kept.
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        EXPECT_EQ(analyze(0, std::vector<Bytes>(4, Bytes(kPageBytes, 0xFF))), 0);

        // An inactive socket's page is not looked at.
        set_active(0x7);
        EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
        std::vector<Bytes> mixed = pages;
        mixed[3] = Bytes(kPageBytes, 0xFF);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(analyze(i, mixed), 1);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
        want[17] = 0;
        EXPECT_EQ(info, want);
        set_active(0xF);
        destroy();
    }
}

}  // namespace
