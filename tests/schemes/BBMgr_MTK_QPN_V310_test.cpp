// Scheme "MTK QPN/JX4/VB8 Style V310" (232): the sector BCH code, the IM file
// header checks, the per-socket placement, the generated pages in the
// interleaved sector layout, the re-mark block and its read-back.
#include "schemes/skip_map_fixture.h"

#include "codec/bch.h"
#include "codec/bytes.h"
#include "schemes/mtk/MtkBch4.h"

#include <cstring>
#include <string>

namespace {

using Bytes = std::vector<uchar>;
using maptest::BbmTest;
using maptest::bytes_at;
using maptest::expect_raise;
using maptest::Geometry;
using maptest::Image;
using maptest::page_data;
using maptest::phys_of;

constexpr u32 kPage = 2112;

Bytes parity_of(Bytes sector) {
    mtk::make_ecc_512_4bit_v31(sector.data());
    return Bytes(sector.begin() + 520, sector.begin() + 528);
}

// Known answers, the generator, linearity, and the bits the parity leaves.
TEST(MtkBch4, KnownAnswersAndLinearity) {
    Bytes s(528, 0);
    EXPECT_EQ(parity_of(s), Bytes(8, 0));
    s[0] = 0x01;
    EXPECT_EQ(parity_of(s), (Bytes{0x2E, 0xE9, 0xE9, 0x94, 0xB3, 0x1F, 0x0E, 0x00}));
    EXPECT_EQ(parity_of(Bytes(528, 0xFF)), (Bytes{0x26, 0x20, 0x98, 0x1B, 0x87, 0x6E, 0xFC, 0xFF}));

    // x^52 alone leaves the low 52 coefficients of g in the parity.
    const auto code = codec::BchCode::NarrowSense(0x201B, 4);
    ASSERT_TRUE(code);
    u64 g = 0;
    for (int k = 0; k <= 52; ++k) g |= u64(code->Generator()[k]) << k;
    EXPECT_EQ(g, 0x14523043AB86ABull);
    Bytes top(528, 0);
    top[519] = 0x80;
    const Bytes p = parity_of(top);
    for (int d = 0; d < 52; ++d) {
        const int pos = 4211 - d;
        EXPECT_EQ((p[pos / 8 - 520] >> (pos % 8)) & 1, int((g >> d) & 1)) << "x^" << d;
    }

    Bytes a(528), b(528), ab(528);
    for (u32 i = 0; i < 528; ++i) {
        a[i] = uchar(i * 7 + 3);
        b[i] = uchar(i * 13 + 5);
        ab[i] = a[i] ^ b[i];
    }
    Bytes pa = parity_of(a), pb = parity_of(b), pab = parity_of(ab);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(pab[i], pa[i] ^ pb[i]);
    EXPECT_EQ(pab[6] & 0x0F, (pa[6] ^ pb[6]) & 0x0F);
    EXPECT_EQ(pa[6] & 0xF0, a[526] & 0xF0);  // high nibble and byte 527 untouched
    EXPECT_EQ(pa[7], a[527]);
}

}  // namespace

namespace {


// Sector k: main bytes 512k.. then spare bytes 16k..
Bytes interleave(const Bytes& page) {
    Bytes out(kPage);
    for (u32 k = 0; k < 4; ++k) {
        std::memcpy(out.data() + 528 * k, page.data() + 512 * k, 512);
        std::memcpy(out.data() + 528 * k + 512, page.data() + 2048 + 16 * k, 16);
    }
    return out;
}
// A generated page as the device gets it: interleaved, BCH on each sector.
Bytes generated(const Bytes& page) {
    Bytes out = interleave(page);
    for (u32 k = 0; k < 4; ++k) mtk::make_ecc_512_4bit_v31(out.data() + 528 * k);
    return out;
}

struct Entry {
    u32 start, count, flags, reserved;
};

// An IM image of 4-page blocks: header, boot table at 64, image table at
// 128 and the candidate list (blocks 0 to 39) at 256, all in block 0.
//   boot 0: blocks 1-2, reserve 3    boot 1: block 3, reserve 2
//   image 0: CBR at block 4 (three blocks, one normal CBR block)
//   image 1: blocks 7-8, mapping table, reserve 4
//   image 2: blocks 9-11, rotated
//   image 3: file system at 12: one region of a header block, one data
//            block (100 bytes) and two blocks from an 8-entry list over two
//            groups, reserves from entry 4
class MtkQpnV310 : public BbmTest {
public:
    MtkQpnV310() : img(geo4(), 20) {
        uchar* h = img.page(0, 0);
        codec::PutLe16(h, 2048);
        codec::PutLe16(h + 2, 8);
        h[8] = 8;
        h[9] = h[10] = h[11] = 0;
        codec::PutLe16(h + 12, 0x500);
        codec::PutLe16(h + 14, 3);
        codec::PutLe32(h + 16, 1);
        codec::PutLe32(h + 32, 64);
        codec::PutLe32(h + 36, 128);
        codec::PutLe32(h + 40, 256);
        set_boot({{1, 2, 0, 3}, {3, 1, 0, 2}});
        set_images({{4, 3, 0, 0}, {7, 2, 0x01, 4}, {9, 3, 0x40, 0}, {12, 4, 0x04, 0}});
        codec::PutLe32(h + 256, 40);
        for (u32 i = 0; i < 40; ++i) codec::PutLe32(h + 260 + 4 * i, i);
        codec::PutLe32(img.page(4, 0) + 20, 1);
        uchar* r = img.page(12, 0);
        const u32 words[12] = {1, 2, 8, 2, 0, 4, 0, 100, 0, 0, 0, 0};
        for (u32 w = 0; w < 12; ++w) codec::PutLe32(r + 4 * w, words[w]);
        const u32 list[8] = {100 << 8, 101 << 8 | 1, 102 << 8, 103 << 8 | 1,
                             110 << 8 | 1, 111 << 8, 112 << 8 | 1, 113 << 8};
        for (u32 k = 0; k < 8; ++k) codec::PutLe32(r + 48 + 4 * k, list[k]);
    }
    static Geometry geo4() {
        Geometry g;
        g.pages_per_block = 4;
        return g;
    }
    void set_boot(const std::vector<Entry>& e) { set_table(64, 44, e); }
    void set_images(const std::vector<Entry>& e) { set_table(128, 46, e); }
    void set_table(u32 at, u32 countAt, const std::vector<Entry>& e) {
        uchar* h = img.page(0, 0);
        codec::PutLe16(h + countAt, u32(e.size()));
        for (u32 i = 0; i < e.size(); ++i) {
            codec::PutLe32(h + at + 16 * i, e[i].start);
            codec::PutLe32(h + at + 16 * i + 4, e[i].count);
            codec::PutLe32(h + at + 16 * i + 8, e[i].flags);
            codec::PutLe32(h + at + 16 * i + 12, e[i].reserved);
        }
    }
    BadBlockMgr* start(const std::vector<std::vector<u32>>& bad) {
        host.set_image(img.bytes);
        BadBlockMgr* s = build(232, geo4());
        if (!s) return s;
        report(*s, bad);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        return s;
    }
    Bytes image_page(u32 b, u32 p) { return bytes_at(img.page(b, p), kPage); }
    Bytes served(BadBlockMgr& s, u32 b, u32 p, u32 dut) { return bytes_at(page_data(s, b, p, img).data[dut], kPage); }

    Image img;
};

// Placement on two sockets: the dummy block last, boot entries from block 0
// and the candidate list, each behind the previous reserve, the CBR image,
// code images past a bad block, the rotated image, the file-system region
// with a replaced list block and its data block from the end of the list.
TEST_F(MtkQpnV310, PlacementPerSocket) {
    BadBlockMgr* s = start({{}, {1, 8, 101}, {113}});
    ASSERT_TRUE(host.dut_fails().empty());
    using V = std::vector<u32>;
    const u32 logical[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 13, 14, 15};
    const V dut0 = {2047, 0, 1, 3, 5, 6, 8, 9, 14, 12, 13, 113, 100, 101};
    const V dut1 = {2047, 0, 2, 3, 5, 6, 9, 10, 15, 13, 14, 113, 100, 110};
    for (u32 i = 0; i < std::size(logical); ++i) {
        SCOPED_TRACE(logical[i]);
        const V p = phys_of(*s, logical[i]);
        EXPECT_EQ(p[0], dut0[i]);
        EXPECT_EQ(p[1], dut1[i]);
    }
    EXPECT_EQ(phys_of(*s, 13)[2], 111u);  // its data block's entry was bad
    EXPECT_EQ(phys_of(*s, 12)[0], 2047u);  // the region's header block: unmapped
    // Programmed: the dummy block, the entries, two CBR blocks, the region
    // but its header block.
    for (u32 b : {0u, 1u, 3u, 4u, 5u, 7u, 11u, 13u, 15u}) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    for (u32 b : {6u, 12u, 16u, 2000u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    s->DeleteObj();
}

// The generated pages of DUT 1, interleaved with BCH; every other page only
// interleaved and shared; the dummy block blank but for the re-mark.
TEST_F(MtkQpnV310, GeneratedPages) {
    BadBlockMgr* s = start({{}, {1, 8, 101}});

    // Boot layout, block 1 page 1: record 1 from page 12, reserve to page 20.
    Bytes want = image_page(1, 1);
    codec::PutLe32(want.data() + 12, 12);
    codec::PutLe32(want.data() + 16, 20);
    codec::PutLe32(want.data() + 28, 12);
    codec::PutLe32(want.data() + 32, 20);
    EXPECT_EQ(served(*s, 1, 1, 1), generated(want));
    // CBR page: the CBR block.
    want = image_page(4, 0);
    codec::PutLe32(want.data() + 64, 5);
    EXPECT_EQ(served(*s, 4, 0, 1), generated(want));
    // List page: CBR - 1, CBR, last CBR block; images 1 and 2 by pages.
    want = image_page(4, 2);
    const u32 list[] = {20, 4, 24, 5, 28, 7, 52, 36, 56, 52, 68, 52, 72, 64};
    for (u32 i = 0; i < std::size(list); i += 2) codec::PutLe32(want.data() + list[i], list[i + 1]);
    EXPECT_EQ(served(*s, 4, 2, 1), generated(want));
    // Space page: images 1 and 2 by blocks, no U- or B-image, the sum.
    want = image_page(4, 3);
    std::memset(want.data() + 128, 0xFF, 16);
    const u32 space[] = {8, 9, 12, 10, 16, 12, 20, 13, 24, 15, 28, 15};
    for (u32 i = 0; i < std::size(space); i += 2) codec::PutLe32(want.data() + space[i], space[i + 1]);
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) sum += codec::GetLe32(want.data() + 4 * w);
    codec::PutLe32(want.data() + 268, sum);
    EXPECT_EQ(served(*s, 4, 3, 1), generated(want));
    // Mapping table of image 1: its logical blocks 8 and 9.
    want = image_page(7, 0);
    codec::PutLe32(want.data(), 10);
    codec::PutLe32(want.data() + 4, 15);
    EXPECT_EQ(served(*s, 7, 0, 1), generated(want));
    // The region data of DUT 1: the replacement's row at byte 2 (entry 4 of
    // two groups: 2) and the next row at 100 + 2 - 16.
    want = image_page(13, 0);
    codec::PutLe16(want.data() + 2, 2);
    codec::PutLe16(want.data() + 86, 3);
    maptest::PageData d = page_data(*s, 13, 0, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(bytes_at(d.data[1], kPage), generated(want));
    EXPECT_EQ(bytes_at(d.data[0], kPage), interleave(image_page(13, 0)));  // unchanged region on DUT 0

    // Plain pages.
    for (auto [b, p] : {std::pair{4u, 1u}, {7u, 1u}, {13u, 1u}, {14u, 0u}, {2u, 0u}}) {
        d = page_data(*s, b, p, img);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
        EXPECT_EQ(bytes_at(d.data[0], kPage), interleave(image_page(b, p)));
    }
    // The dummy block.
    want.assign(kPage, 0xFF);
    std::memcpy(want.data(), "REMARKED BLOCK", 14);
    want[512] = 0x34, want[513] = 0x12;
    d = page_data(*s, 0, 0, img);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(bytes_at(d.data[0], kPage), want);
    EXPECT_EQ(bytes_at(page_data(*s, 0, 1, img).data[0], kPage), Bytes(kPage, 0xFF));
    s->DeleteObj();
}

// A last boot entry without reserve behind an entry 0 with one: its reserved
// end is its own first block (3), so the CBR image moves on to block 5; the
// CBR page, the list page and the BRLYT end name block 5, where it is.
TEST_F(MtkQpnV310, ControlBlockPointersFollowTheImage) {
    set_boot({{1, 2, 0, 3}, {3, 1, 0, 0}});
    BadBlockMgr* s = start({});
    EXPECT_EQ(phys_of(*s, 3)[0], 3u);  // boot entry 1
    EXPECT_EQ(phys_of(*s, 4)[0], 5u);  // the CBR image
    Bytes want = image_page(1, 1);
    codec::PutLe32(want.data() + 12, 12);
    codec::PutLe32(want.data() + 16, 20);
    codec::PutLe32(want.data() + 28, 12);
    codec::PutLe32(want.data() + 32, 12);
    EXPECT_EQ(served(*s, 1, 1, 0), generated(want));
    want = image_page(4, 0);
    codec::PutLe32(want.data() + 64, 5);
    EXPECT_EQ(served(*s, 4, 0, 0), generated(want));
    want = image_page(4, 2);
    const u32 list[] = {20, 4, 24, 5, 28, 7, 52, 32, 56, 48, 68, 48, 72, 60};
    for (u32 i = 0; i < std::size(list); i += 2) codec::PutLe32(want.data() + list[i], list[i + 1]);
    EXPECT_EQ(served(*s, 4, 2, 0), generated(want));
    s->DeleteObj();
}

// A U-image before a last B-image: both named at 128 to 143 of the space
// page, left out of its records and of the list page.
TEST_F(MtkQpnV310, UImageBeforeBImage) {
    set_images({{4, 3, 0, 0}, {7, 2, 0x10, 0}, {9, 3, 0x80, 0}});
    host.set_feature_text("MTK: Rmark pattern", "AGAIN");
    host.set_feature("MTK: Rmark pattern BI", 0xBEEF);
    BadBlockMgr* s = start({});
    Bytes want = image_page(4, 3);
    const u32 space[] = {128, 8, 132, 9, 136, 10, 140, 12};
    for (u32 i = 0; i < std::size(space); i += 2) codec::PutLe32(want.data() + space[i], space[i + 1]);
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) sum += codec::GetLe32(want.data() + 4 * w);
    codec::PutLe32(want.data() + 268, sum);
    EXPECT_EQ(served(*s, 4, 3, 0), generated(want));
    want = image_page(4, 2);
    codec::PutLe32(want.data() + 20, 4);
    codec::PutLe32(want.data() + 24, 5);
    codec::PutLe32(want.data() + 28, 7);
    EXPECT_EQ(served(*s, 4, 2, 0), generated(want));
    // The re-mark text and indicator from the settings.
    const Bytes remark = served(*s, 0, 0, 0);
    EXPECT_EQ(Bytes(remark.begin(), remark.begin() + 6), (Bytes{'A', 'G', 'A', 'I', 'N', 0xFF}));
    EXPECT_EQ(remark[512], 0xEF);
    EXPECT_EQ(remark[513], 0xBE);
    s->DeleteObj();
}

// Zero boot entries and zero images still leave one zeroed entry each: the
// dummy block alone is programmed.
TEST_F(MtkQpnV310, EmptyTables) {
    set_boot({});
    set_images({});
    BadBlockMgr* s = start({{2047}});
    EXPECT_EQ(phys_of(*s, 0), (std::vector<u32>{2046, 2047, 2047, 2047}));
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 1));
    s->DeleteObj();
}

// A socket whose boot entry loses more blocks than its reserve, or whose
// region runs out of reserve entries, is failed; the others are placed.
TEST_F(MtkQpnV310, SocketsWithoutEnoughBlocks) {
    BadBlockMgr* s = start({{}, {1, 2, 3, 4}, {101, 110, 112}});
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[0].mask, 1u << 1);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.dut_fails()[1].mask, 1u << 2);
    EXPECT_EQ(host.event_log().back(), "Not enough blocks on SKT 2 \n");
    EXPECT_EQ(phys_of(*s, 15)[0], 101u);
    s->DeleteObj();
}

// Set-up errors, raised with the scheme's file name and lines.
TEST_F(MtkQpnV310, SetupErrors) {
    struct Case {
        std::function<void(MtkQpnV310&)> edit;
        u16 line;
        const char* message;
    };
    const Case cases[] = {
        {[](MtkQpnV310& t) { t.img.page(0, 0)[9] = 1; }, 599, "IM File is not supported"},
        {[](MtkQpnV310& t) { codec::PutLe16(t.img.page(0, 0) + 14, 2); }, 599, "IM File is not supported"},
        {[](MtkQpnV310& t) { codec::PutLe16(t.img.page(0, 0), 4096); }, 607, "IM File is unmatch with device"},
        {[](MtkQpnV310& t) { t.img.page(0, 0)[8] = 16; }, 607, "IM File is unmatch with device"},
        {[](MtkQpnV310& t) { t.set_images({{4, 3, 0, 0}, {7, 2, 0x80, 0}, {9, 3, 0, 0}}); }, 1542,
         "B-Image is not the last code image"},
        {[](MtkQpnV310& t) { t.set_images({{4, 3, 0, 0}, {7, 2, 0x10, 0}, {9, 3, 0, 0}}); }, 1548,
         "U-Image is not the last code image"},
        {[](MtkQpnV310& t) { t.set_boot({{0, 2, 0, 3}}); }, 760, "DummyBlk shouldn't be programmed!"},
        {[](MtkQpnV310& t) { codec::PutLe32(t.img.page(12, 0) + 12, 3); }, 1616, "IM File Error.\n"},  // past the disk
        {[](MtkQpnV310& t) { codec::PutLe32(t.img.page(12, 0) + 4, 0); }, 1616, "IM File Error.\n"},   // no group
        {[](MtkQpnV310& t) { codec::PutLe32(t.img.page(0, 0) + 256, 5000); }, 620, "IM File Error.\n"},
        {[](MtkQpnV310& t) { t.set_boot({{2047, 2, 0, 0}}); }, 620, "IM File Error.\n"},
        {[](MtkQpnV310& t) { codec::PutLe32(t.img.page(4, 0) + 20, 0); }, 1764, "Invalid mImage[0] blocks"},
        {[](MtkQpnV310& t) { codec::PutLe32(t.img.page(0, 0) + 40, 2048 * 4 * kPage); }, 2103,
         "Invalid parameter for GetImageData.\n"},
    };
    const Bytes pristine = img.bytes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        img.bytes = pristine;
        c.edit(*this);
        host.set_image(img.bytes);
        host.set_feature("Bad block handling type", 232);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(geo4());
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(s, nullptr);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, "BBMgr_MTK_QPN_V310", c.message);
        s->DeleteObj();
    }
    // A short image.
    host.set_image(Bytes(pristine.begin(), pristine.begin() + 12 * 4 * kPage));
    host.set_feature("Bad block handling type", 232);
    BadBlockMgr::BB_SCHEME_PARAMS p = params(geo4());
    BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 2122, "BBMgr_MTK_QPN_V310", "Size unmatch.\n");
    s->DeleteObj();
}

// Re-mark read-back: the indicator at byte 512 of page 0 against 0xFFFF and
// the re-mark value; the first block from the top holding either tells a
// fresh socket from a re-programmed one.
TEST_F(MtkQpnV310, RemarkReadBack) {
    BadBlockMgr* s = start({});
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_PAGECHECK);
    EXPECT_EQ(s->BB_MarkGetNumPages(5), 2);
    std::vector<u16> data(2048, 0xFF), mask(2048, 0);
    int page = -1;
    s->BB_MarkQueryPage(1, 5, page, data.data(), mask.data());
    EXPECT_EQ(page, 0);
    EXPECT_EQ(data[512], 0x34);
    EXPECT_EQ(data[513], 0x12);
    EXPECT_EQ(mask[512], 0xFF00);
    EXPECT_EQ(mask[513], 0xFF00);

    // result[w]: the DUTs whose byte w differs from the compare value.
    auto analyze = [&](int k, u32 block, u16 lowDiffers, u16 highDiffers) {
        std::vector<u16> result(2048, 0);
        result[512] = lowDiffers;
        result[513] = highDiffers;
        EXPECT_EQ(s->BB_MarkAnalyzePageResult(k, int(block), result.data()), 0);
    };
    // Every block blank on every DUT, except on DUTs 0 and 1: block 2047
    // neither value (on DUT 1 only its high byte matches the re-mark), 2046
    // re-marked, block 9 bad.
    for (u32 b = 0; b < 2048; ++b) {
        const bool top = b == 2047, remarked = b == 2046;
        const u16 vsBlank = top || remarked || b == 9 ? 0x3 : 0;
        analyze(0, b, vsBlank, vsBlank);
        analyze(1, b, remarked ? 0xC : 0xF, remarked ? 0xC : top ? 0xD : 0xF);
    }
    expect_raise([&] { analyze(0, 2048, 0, 0); }, ERR_ALG_SETUP, 1203, "BBMgr_MTK_QPN_V310", "Parament Error");

    // DUTs 2 and 3 fresh, 0 and 1 re-marked: the re-marked ones are failed.
    std::vector<uchar> table(2048, 0xAA);
    EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), 0);
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x3);
    EXPECT_EQ(host.event_log().back(), "BYTE 3 will to disable re-program ones\n");
    EXPECT_EQ(table[9], 0xAA);

    // Only DUTs 0 and 1 active: the table, the re-marked blocks cleared.
    host.clear_records();
    set_active(0x3);
    EXPECT_EQ(s->BB_GetBadBlockInfo(table.data()), 1);
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(table[9], 0x3);
    EXPECT_EQ(table[2047], 0x3);
    EXPECT_EQ(table[2046], 0x0);
    EXPECT_EQ(table[0], 0x0);
    s->DeleteObj();
}

// The maps start unmapped for a new set of devices.
TEST_F(MtkQpnV310, NewDevicesAndRelease) {
    const std::size_t before = host.live_allocations();
    BadBlockMgr* s = start({});
    s->NewDevicesNotify();
    EXPECT_EQ(phys_of(*s, 1), (std::vector<u32>{2047, 2047, 2047, 2047}));
    s->Initialize();
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), before);
    EXPECT_EQ(host.bad_frees(), 0u);
}

}  // namespace
