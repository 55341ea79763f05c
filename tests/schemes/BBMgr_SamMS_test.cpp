// "Samsung Windows CE style" (16): the BBFI block and its replacement table
// per socket, the header page, the image shifted by one page, the socket
// failures and the set-up errors.
//
// The test device has 256 blocks of 8 pages and at most 20 bad blocks, so the
// BBFI block is logical block 235 and 236 blocks are programmed. Its pages
// have 512 main bytes (256 words of a 16-bit bus, or 512 bytes of an 8-bit
// one): 256 table slots per page, so the 257 slots fill table page 0 and
// spill one slot into table page 1.
#include "EccGen.h"
#include "bbm/bbm_fixture.h"

#include <cstring>
#include <map>
#include <vector>

namespace {

using bbmtest::expect_raise;
using Bytes = std::vector<uchar>;

const char* const kFile = "BBMgr_SamMS";
constexpr u32 kBlocks = 256, kPages = 8, kMax = 20, kBbfi = kBlocks - kMax - 1;
constexpr u32 kMain = 512, kSpare = 16, kRaw = kMain + kSpare;

bbmtest::Geometry geometry(uchar width, u32 pages = kPages, u32 imgBlocks = kBlocks) {
    bbmtest::Geometry g;
    g.dev_blocks = kBlocks;
    g.img_blocks = imgBlocks;
    g.pages_per_block = pages;
    g.blk_bad_max = kMax;
    g.width_bits = width;
    g.page_words = width == 16 ? kMain / 2 : kMain;
    g.spare_words = width == 16 ? kSpare / 2 : kSpare;
    return g;
}

class SamMSTest : public bbmtest::BbmTest {
protected:
    void TearDown() override {
        drop();
        bbmtest::BbmTest::TearDown();
    }
    void drop() {
        if (scheme) scheme->DeleteObj();
        scheme = nullptr;
    }

    // The image's 32-bit words hold their offset / 4 + 1.
    void image(u32 blocks) {
        Bytes img(std::size_t(blocks) * kPages * kRaw);
        for (std::size_t i = 0; i + 3 < img.size(); i += 4) {
            const u32 v = u32(i / 4 + 1);
            std::memcpy(&img[i], &v, 4);
        }
        host.set_image(img);
    }
    BadBlockMgr* make(const bbmtest::Geometry& g) {
        image(g.img_blocks);
        scheme = build(16, g);
        return scheme;
    }
    bool scan(const std::vector<std::vector<u32>>& perDut) {
        report(*scheme, perDut);
        return scheme->BadBlocksReadNotify();
    }

    ImagePageInfo window(u32 first, u32 count) {
        ImagePageInfo info{};
        const std::size_t blockBytes = std::size_t(kPages) * kRaw;
        info.beg_data_p = host.image_buffer().data() + first * blockBytes;
        info.end_data_p = info.beg_data_p + count * blockBytes - 1;
        info.beg_image_offset = u32(first * blockBytes);
        info.first_block = first;
        info.num_blocks = count;
        return info;
    }
    struct Page {
        BadBlockMgr::DATA_MODE_E mode;
        uchar* data[4];
    };
    Page get(u32 block, u32 page, u32 first = 0, u32 count = kBlocks) {
        Page p{};
        ImagePageInfo info = window(first, count);
        scheme->PageDataGet(block, page, p.mode, p.data, info);
        return p;
    }
    std::vector<u32> translate(u32 logical) {
        u32 phys[4] = {};
        scheme->BlockNumTranslate(logical, phys);
        return {phys[0], phys[1], phys[2], phys[3]};
    }
    const uchar* image_page(u32 block, u32 page) {
        return host.image_buffer().data() + (std::size_t(block) * kPages + page) * kRaw;
    }
    Bytes image_bytes(u32 block, u32 page) { return Bytes(image_page(block, page), image_page(block, page) + kRaw); }

    // The BBFI pages 1-7 of a table, from the format's text: 16-bit slots,
    // little-endian, 256 per page; the full page 0 gets the header page's
    // spare with make_ecc_512 of its main area in spare bytes 8-10.
    Bytes table(u32 count, const std::map<u32, u32>& entries) {
        Bytes t(std::size_t(kPages - 1) * kRaw, 0xFF);
        auto slot = [&](u32 w, u32 v) {
            uchar* p = &t[std::size_t(w / 256) * kRaw + (w % 256) * 2];
            p[0] = uchar(v);
            p[1] = uchar(v >> 8);
        };
        slot(0, count);
        for (u32 b = 0; b < kBlocks; ++b) {
            auto it = entries.find(b);
            slot(b + 1, it == entries.end() ? 0xFFFF : it->second);
        }
        std::memcpy(&t[kMain], image_page(0, 0) + kMain, kSpare);
        make_ecc_512(t.data());
        std::memcpy(&t[kMain + 8], ecc_gen, 3);
        return t;
    }

    BadBlockMgr* scheme = nullptr;
};

// Per socket: BBFI block, bad count and replacements worked out by hand.
//   DUT 0 no bad block: BBFI 255, count 0.
//   DUT 1 last block bad: BBFI 254 (counted), 255 itself replaced by 253.
//   DUT 2 block 5 bad: replaced by 254.
//   DUT 3 blocks 5 and 254 bad: candidate 254 skipped and counted, 5 -> 253,
//   254 -> 252.
// On either bus width the BBFI pages are the header page and the table.
TEST_F(SamMSTest, TablesPerSocket) {
    struct Expect {
        u32 bbfi, count;
        std::map<u32, u32> entries;
        u32 phys5;
    };
    const Expect want[4] = {
        {255, 0, {}, 5}, {254, 2, {{255, 253}}, 5}, {255, 1, {{5, 254}}, 254}, {255, 3, {{5, 253}, {254, 252}}, 253}};
    for (uchar width : {uchar(16), uchar(8)}) {
        SCOPED_TRACE(int(width));
        make(geometry(width));
        EXPECT_EQ(scheme->NumBlocksProgGet(), kBbfi + 1);
        EXPECT_EQ(scheme->NumBlocksReadGet(), kBbfi + 1);
        ASSERT_FALSE(scan({{}, {255}, {5}, {5, 254}}));
        EXPECT_TRUE(host.dut_fails().empty());

        const std::vector<u32> bbfi = translate(kBbfi);
        const std::vector<u32> b5 = translate(5);
        const Page header = get(kBbfi, 0);
        EXPECT_EQ(header.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 d = 0; d < 4; ++d) {
            SCOPED_TRACE(d);
            EXPECT_EQ(bbfi[d], want[d].bbfi);
            EXPECT_EQ(b5[d], want[d].phys5);
            EXPECT_EQ(Bytes(header.data[d], header.data[d] + kRaw), image_bytes(0, 0));
            const Bytes t = table(want[d].count, want[d].entries);
            for (u32 p = 1; p < kPages; ++p) {
                const Page tp = get(kBbfi, p);
                EXPECT_EQ(tp.mode, BadBlockMgr::DATA_MODE_PER_DUT);
                EXPECT_EQ(Bytes(tp.data[d], tp.data[d] + kRaw), Bytes(&t[(p - 1) * kRaw], &t[p * kRaw])) << p;
            }
        }
        EXPECT_EQ(translate(255)[1], 253u);
        drop();
    }
}

// Device page p of a data block holds image page p + 1; its last page holds
// image page 0 of the next block, fetched from the host when the next block
// lies past the call's window, and blank past the image.
TEST_F(SamMSTest, ImageShiftedByOnePage) {
    make(geometry(8));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    Page p = get(0, 0);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(p.data[0], image_page(0, 1));
    EXPECT_EQ(get(0, kPages - 2).data[3], image_page(0, kPages - 1));
    EXPECT_EQ(get(0, kPages - 1).data[2], image_page(1, 0));

    // Window of blocks 2 and 3: block 3's last page is image block 4's first.
    p = get(3, kPages - 1, 2, 2);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
    ASSERT_NE(p.data[0], nullptr);
    EXPECT_NE(p.data[0], image_page(4, 0));
    EXPECT_EQ(Bytes(p.data[0], p.data[0] + kRaw), image_bytes(4, 0));
    EXPECT_EQ(p.data[3], p.data[0]);
    EXPECT_EQ(get(2, 0, 2, 2).data[1], image_page(2, 1));
    drop();

    // An image of 100 blocks ends in block 99.
    make(geometry(8, kPages, 100));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_EQ(scheme->NumBlocksProgGet(), 100u);
    p = get(99, kPages - 1, 0, 100);
    ASSERT_NE(p.data[0], nullptr);
    EXPECT_EQ(Bytes(p.data[0], p.data[0] + kRaw), Bytes(kRaw, 0xFF));
}

// A socket whose bad blocks use up the replacement pool fails, while placing
// the BBFI block or while replacing; the others go on.
TEST_F(SamMSTest, TooManyBadBlocks) {
    std::vector<u32> top10, top20;
    for (u32 b = 246; b < 256; ++b) top10.push_back(b);
    for (u32 b = 236; b < 256; ++b) top20.push_back(b);
    make(geometry(16));
    ASSERT_FALSE(scan({{5}, top10, top20, {}}));
    const auto& log = host.event_log();
    EXPECT_NE(std::find(log.begin(), log.end(), "Number of bad blocks exceeds maximum on dut3"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "Number of bad blocks exceeds maximum on dut2"), log.end());
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
    EXPECT_EQ(host.dut_fails()[1].mask, 0x4);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);

    // DUT 1 ran out while replacing: 246-255 replaced by 244 down to 235, the
    // count 20 still written. DUT 2 ran out placing the BBFI block: no table.
    std::map<u32, u32> e;
    for (u32 b = 246; b < 256; ++b) e[b] = 244 - (b - 246);
    const Bytes t = table(20, e);
    Page p = get(kBbfi, 1);
    EXPECT_EQ(Bytes(p.data[1], p.data[1] + kRaw), Bytes(t.begin(), t.begin() + kRaw));
    EXPECT_EQ(Bytes(p.data[2], p.data[2] + kRaw), Bytes(kRaw, 0xFF));
    EXPECT_EQ(translate(kBbfi)[1], 245u);
    EXPECT_EQ(translate(5)[0], 254u);
    drop();

    host.set_dut_fail_answer(false);
    make(geometry(16));
    EXPECT_TRUE(scan({{}, {}, top20, {}}));
}

TEST_F(SamMSTest, SetupAndPageErrors) {
    struct Case {
        const char* name;
        bbmtest::Geometry g;
        bool emptyImage, failAlloc;
        u16 line;
        const char* message;
    };
    bbmtest::Geometry tooMany = geometry(8);
    tooMany.blk_bad_max = 255;
    const Case cases[] = {
        {"no header page", geometry(8), true, false, 131, "Unable to read the header page from the image"},
        {"table too big", geometry(8, 2), false, false, 124, "BBFI table does not fit the device's pages"},
        {"no BBFI room", tooMany, false, false, 118, "Bad block maximum leaves no room for the BBFI block"},
        {"no memory", geometry(8), false, true, 112, "No enough memory for BBFI buffers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        image(c.emptyImage ? 0 : c.g.img_blocks);
        host.set_feature("Bad block handling type", 16);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(c.g);
        scheme = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(scheme, nullptr);
        if (c.failAlloc) host.fail_alloc_on_call(1);
        expect_raise([&] { scheme->Initialize(); }, ERR_ALG_SETUP, c.line, kFile, c.message);
        drop();
    }

    make(geometry(8));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    expect_raise([&] { get(kBbfi, kPages); }, ERR_ALG_SETUP, 277, kFile, "Bad pBFFI");
    expect_raise([&] { get(4, kPages); }, ERR_RANGE, 268, kFile, nullptr);
    // The host's image ends with block 3: the next block's first page is
    // blank. An image that ends inside that page cannot be carried.
    host.set_image(Bytes(std::size_t(4) * kPages * kRaw, 0));
    const Page blank = get(3, kPages - 1, 0, 4);
    EXPECT_EQ(Bytes(blank.data[0], blank.data[0] + kRaw), Bytes(kRaw, 0xFF));
    host.set_image(Bytes(std::size_t(4) * kPages * kRaw + kRaw / 2, 0));
    expect_raise([&] { get(3, kPages - 1, 0, 4); }, ERR_RANGE, 296, kFile, nullptr);
}

// Every buffer goes back to the host with the scheme.
TEST_F(SamMSTest, DestructorReleasesBuffers) {
    const std::size_t before = host.live_allocations();
    make(geometry(16));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_GT(host.live_allocations(), before);
    sim::console::clear();
    drop();
    EXPECT_EQ(host.live_allocations(), before);
    EXPECT_EQ(sim::console::text(), "BBMgr_SamMS: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
