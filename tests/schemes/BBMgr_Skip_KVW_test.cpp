// "Skip with KVW" (84): the last four logical blocks on the last good blocks
// of each socket, and page 0 of each rewritten per socket: the boot
// configuration table moved past the socket's bad blocks, its bad block
// count, and the 3-byte ECC of each 512-byte section.
#include "skip_boot_fixture.h"

#include "codec/bytes.h"
#include "schemes/skip/BBMgr_Skip_KVW.h"

#include "codec/test_data.h"

namespace {

using namespace boottest;
using bbmtest::expect_raise;

const char* const kFile = "BBMgr_Skip_KVW";

// The ECC bit by bit: data bit a = 16 m + i is bit i of word m (bytes 2m and
// 2m + 1, little-endian); bit 2k / 2k + 1 collect the bits whose a has bit
// k + 4 clear / set, bit 16 + 2k / 17 + 2k those whose a has bit k clear /
// set; all inverted.
u32 reference_ecc(const uchar* d) {
    u32 r = 0;
    for (u32 a = 0; a < 4096; ++a) {
        const u32 word = d[2 * (a / 16)] | u32(d[2 * (a / 16) + 1]) << 8;
        if (!((word >> (a % 16)) & 1)) continue;
        for (u32 k = 0; k < 8; ++k) r ^= 1u << (2 * k + ((a >> (k + 4)) & 1));
        for (u32 k = 0; k < 4; ++k) r ^= 1u << (16 + 2 * k + ((a >> k) & 1));
    }
    return ~r & 0xFFFFFF;
}

// Raw page offsets of the table's words.
constexpr u32 kWord52 = 52;
constexpr u32 kCount = 68;
u32 entry_at(u32 i) { return i == 15 ? 840 : i <= 8 ? 104 + 48 * i : 120 + 48 * i; }

// The image's page 0 with new words and every section's ECC.
std::vector<uchar> patched(const uchar* image, u32 word52, u32 count, const std::vector<std::pair<u32, u32>>& entries) {
    std::vector<uchar> p(image, image + 2112);
    codec::PutLe32(&p[kWord52], word52);
    codec::PutLe32(&p[kCount], count);
    for (auto [i, v] : entries) codec::PutLe32(&p[entry_at(i)], v);
    for (u32 n = 0; n < 4; ++n) {
        const u32 ecc = reference_ecc(&p[528 * n]);
        p[528 * n + 518] = uchar(ecc);
        p[528 * n + 519] = uchar(ecc >> 8);
        p[528 * n + 520] = uchar(ecc >> 16);
    }
    return p;
}

class SkipKvw : public SkipBootTest {
protected:
    // 16 image blocks: blocks 12 to 15 carry the tables.
    Geometry g16() {
        Geometry g;
        g.img_blocks = 16;
        return g;
    }
};

TEST_F(SkipKvw, SectionEcc) {
    EXPECT_EQ(BBMgr_Skip_KVW::make_ecc_256word(codec_test::Block(512, {}).data()), 0xFFFFFFu);
    EXPECT_EQ(BBMgr_Skip_KVW::make_ecc_256word(codec_test::Block(512, {0x01}).data()), 0xAAAAAAu);
    for (unsigned seed = 1; seed < 4; ++seed) {
        const std::vector<u8> data = codec_test::RandomBytes(512, seed);
        EXPECT_EQ(BBMgr_Skip_KVW::make_ecc_256word(data.data()), reference_ecc(data.data())) << seed;
    }
}

TEST_F(SkipKvw, TableBlocksOnTheLastGoodBlocks) {
    {
        SchemeRef s(build(84, g16()));
        EXPECT_EQ(s->NumBlocksProgGet(), 16u);
        EXPECT_EQ(s->NumBlocksReadGet(), 12u);
        report(*s, {{3, 2046}, {}, {2044, 2045, 2046, 2047}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(translate(*s, 2), (std::vector<u32>{2, 2, 2, 2}));
        EXPECT_EQ(translate(*s, 3), (std::vector<u32>{4, 3, 3, 3}));
        EXPECT_EQ(translate(*s, 11), (std::vector<u32>{12, 11, 11, 11}));
        EXPECT_EQ(translate(*s, 12), (std::vector<u32>{2043, 2044, 2040, 2044}));
        EXPECT_EQ(translate(*s, 13), (std::vector<u32>{2044, 2045, 2041, 2045}));
        EXPECT_EQ(translate(*s, 14), (std::vector<u32>{2045, 2046, 2042, 2046}));
        EXPECT_EQ(translate(*s, 15), (std::vector<u32>{2047, 2047, 2043, 2047}));
        u32 phys[4];
        static_cast<BBMgr_Skip_KVW&>(*s).BlockNumTranslate(5, phys, 4);  // bad block 3 lies below the start
        EXPECT_EQ(phys[0], 5u);
        expect_raise([&] { translate(*s, 16); }, ERR_RANGE, 297, kFile, nullptr);
    }
    // The whole device: the table blocks follow the 2004 data blocks.
    SchemeRef s(build(84));
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2004u);
    EXPECT_EQ(translate(*s, 2003), std::vector<u32>(4, 2003));
    EXPECT_EQ(translate(*s, 2004), std::vector<u32>(4, 2044));
}

TEST_F(SkipKvw, BootTablePatchedPerSocket) {
    const Geometry g = g16();
    TestImage img(g);
    // Block 12: word 52 = 5, entries 5, 9, 3 (a run of two), entry 15 = 2047.
    uchar* p12 = img.page(12, 0);
    for (u32 k = 0; k < 2112; ++k) p12[k] = uchar(k * 7);
    codec::PutLe32(p12 + kWord52, 5);
    codec::PutLe32(p12 + kCount, 0x12345678);
    const u32 first[16] = {5, 9, 3, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 2047};
    for (u32 i = 0; i < 16; ++i) codec::PutLe32(p12 + entry_at(i), first[i]);
    // Block 13: sixteen increasing entries; the run stops at 14.
    uchar* p13 = img.page(13, 0);
    codec::PutLe32(p13 + kWord52, 0);
    for (u32 i = 0; i < 16; ++i) codec::PutLe32(p13 + entry_at(i), 10 * (i + 1));

    SchemeRef s(build(84, g));
    report(*s, {{3, 6, 2047}, {}, {2045, 2046, 2047}, {15}});
    EXPECT_FALSE(s->BadBlocksReadNotify());

    const PageData d = page_data(*s, 12, 0, img);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    const std::vector<uchar> want[4] = {
        patched(p12, 7, 3, {{0, 7}, {1, 11}, {15, 2046}}),
        patched(p12, 5, 0, {}),  // only the ECC changes
        patched(p12, 5, 3, {{15, 2044}}),
        patched(p12, 5, 1, {}),  // block 15 lies below every entry
    };
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(page_diff(d.data[i], want[i].data(), 2112), "") << "DUT " << i;

    const PageData d13 = page_data(*s, 13, 0, img);
    std::vector<std::pair<u32, u32>> moved;
    for (u32 i = 1; i < 14; ++i) moved.push_back({i, 10 * (i + 1) + 1});
    EXPECT_EQ(page_diff(d13.data[3], patched(p13, 0, 1, moved).data(), 2112), "");

    // Other pages of the table blocks, and the data blocks, are the image's.
    for (auto [block, page] : {std::pair<u32, u32>{12, 1}, {15, 63}, {11, 0}}) {
        const PageData o = page_data(*s, block, page, img);
        EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_SAME);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(o.data[i], img.page(block, page));
    }
    uchar* dst = nullptr;
    ImagePageInfo info = img.info();
    s->PageDataGetRead(12, 0, dst, info);
    EXPECT_EQ(dst, p12);
}

TEST_F(SkipKvw, MarkArrayAndSetupErrors) {
    const std::size_t before = host.live_allocations();
    {
        SchemeRef s(build(84));
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        std::vector<u16> want(56, 0);
        want[0] = 3;
        want[53] = 3;
        want[54] = 15;
        EXPECT_EQ(mark_codes(*s, 56), want);
        const std::size_t taken = host.live_allocations();
        s->Initialize();
        EXPECT_EQ(host.live_allocations(), taken);
    }
    EXPECT_EQ(host.live_allocations(), before);
    EXPECT_TRUE(console_has("BBMgr_Skip_KVW: dtor"));

    Geometry x16;
    x16.width_bits = 16;
    Geometry big;
    big.page_words = 4096;
    big.spare_words = 224;
    {
        SchemeRef s(construct(84, x16));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 173, kFile,
                     "device data width specified niether 16 nor 8!?");
    }
    {
        SchemeRef s(construct(84, big));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 178, kFile, "KVW supports pages of 2048 + 64 bytes only");
    }
    SchemeRef s(construct(84));
    host.fail_alloc_on_call(2);  // the first page buffer
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 184, kFile, "Allocation of KVW Failed.");
}

}  // namespace
