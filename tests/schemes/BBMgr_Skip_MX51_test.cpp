// "Skip_MX51" (177): parts with 4096 + 224-byte pages only, so on this
// module's device it stops at Initialize; everything else runs on a
// synthetic geometry of such pages. The boot pages of image block
// m_dev_blocks - 4 start every one of the last four blocks, patched per
// socket; the BADT page gets the socket's bad block list.
#include "skip_boot_fixture.h"

#include "codec/bytes.h"
#include "schemes/skip/BBMgr_Skip_MX51.h"

#include "codec/bch.h"
#include "codec/test_data.h"

namespace {

using namespace boottest;
using bbmtest::expect_raise;

const char* const kFile = "BBMgr_Skip_MX51";
constexpr u32 kRaw = 4320;  // raw page bytes

// A main-data offset of the boot table in the raw page: sections of 512 data
// bytes, then 12 spare and 14 parity bytes.
u32 raw(u32 offset) { return offset <= 512 ? offset : offset + 26; }
u32 entry_tag(u32 i) { return raw(96 + 48 * i + 4); }
u32 entry_block(u32 i) { return raw(96 + 48 * i + 8); }

// The controller's t = 8 parity from the codec library.
std::vector<uchar> controller_parity(const uchar* data) {
    const codec::BchFormat f{.message = {.order = codec::BitOrder::MsbFirst, .word16 = true, .invert = true},
                             .parity = {.order = codec::BitOrder::MsbFirst, .word16 = true, .invert = true},
                             .fill_ones = true};
    std::vector<uchar> p(14);
    codec::BchCode::NarrowSense(0x201B, 8)->Encode(std::span<const uchar>(data, 524), p, f);
    return p;
}
void put_parity(uchar* page, u32 section) {
    const std::vector<uchar> p = controller_parity(page + 538 * section);
    std::copy(p.begin(), p.end(), page + 538 * section + 524);
}

// Small devices of 4096 + 224-byte pages.
Geometry mx51(u32 blocks, u32 badMax, u32 pagesPerBlock = 8) {
    Geometry g;
    g.dev_blocks = blocks;
    g.img_blocks = blocks;
    g.pages_per_block = pagesPerBlock;
    g.blk_bad_max = badMax;
    g.page_words = 4096;
    g.spare_words = 224;
    return g;
}

// Boot table entries: 0, 1, 2 and 9 in use (blocks 2, 10, 30, 40); the BADT
// block is the last used entry before a zero block: 40.
struct Entry {
    u32 tag, block;
};
const Entry kEntries[16] = {{1, 2},    {1, 10},   {1, 30},   {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0},
                            {0xFF, 0}, {1, 40},   {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}, {0xFF, 0}};
constexpr u32 kBadtBlock = 40;

TestImage mx51_image(const Geometry& g) {
    TestImage img(g);
    const u32 boot = g.dev_blocks - 4;
    for (u32 p = 0; p < 4; ++p)
        for (u32 k = 0; k < kRaw; ++k) img.page(boot, p)[k] = uchar(k * 3 + p);
    uchar* table = img.page(boot, 0);
    const uchar signature[] = {0xB1, 0xB1, 0x0D, 0x40};
    std::copy(std::begin(signature), std::end(signature), table);
    for (u32 i = 0; i < 16; ++i) {
        codec::PutLe32(table + entry_tag(i), kEntries[i].tag);
        codec::PutLe32(table + entry_block(i), kEntries[i].block);
    }
    uchar* badt = img.page(kBadtBlock, 0);
    for (u32 k = 0; k < kRaw; ++k) badt[k] = uchar(k * 5);
    std::copy_n("BADT", 4, badt);
    return img;
}

class SkipMx51 : public SkipBootTest {
protected:
    BadBlockMgr* start(const Geometry& g, TestImage& img) {
        use_image(img);
        return build(177, g);
    }
};

TEST_F(SkipMx51, SectionParity) {
    std::vector<uchar> parity(14);
    BBMgr_Skip_MX51::ECC_Skip_MX51_14BYTE(codec_test::Block(524, {}).data(), parity.data());
    EXPECT_EQ(hex(parity.data(), 14), "34 C6 10 DA 92 29 EC 4C 8F FE A0 EC FF 1D");
    BBMgr_Skip_MX51::ECC_Skip_MX51_14BYTE(codec_test::Block(524, {}, 0xFF).data(), parity.data());
    EXPECT_EQ(hex(parity.data(), 14), "FF FF FF FF FF FF FF FF FF FF FF FF FF FF");
}

TEST_F(SkipMx51, RefusedOnThisDevice) {
    {
        SchemeRef s(construct(177));
        expect_raise([&] { s->Initialize(); }, ERR_RANGE, 511, kFile, nullptr);
        EXPECT_TRUE(console_has("BBM Skip_MX51 only support device with 4096 + 224 bytes page size."));
        EXPECT_TRUE(console_has("page pattern: 2048 + 64"));
    }
    const std::pair<u32, u16> settings[] = {{0, 224}, {2, 232}, {3, 239}};
    for (auto [value, line] : settings) {
        host.set_feature("Bad Block Marker Offset", value);
        expect_raise([&] { construct(177); }, ERR_ALG_SETUP, line, kFile, "Invalid setting for \"BB Marker Offset\"");
    }
    host.set_feature("Bad Block Marker Offset", 1);  // no setting of its own
    SchemeRef s(construct(177));
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
}

TEST_F(SkipMx51, MarkOffsetAndMarkArray) {
    const Geometry g = mx51(64, 4);
    TestImage img = mx51_image(g);
    for (auto [value, offset] : {std::pair<u32, u32>{0, 0}, {2, 96}, {3, 183}}) {
        host.set_feature("Bad Block Marker Offset", value);
        host.set_feature("Special BB Mark Valid", 1);
        SchemeRef s(start(g, img));
        EXPECT_EQ(s->GetBadBlockMarkOffset(), offset);
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        std::vector<u16> want(200, 0);
        want[0] = 3;
        want[value] = 3;
        want[199] = 15;
        EXPECT_EQ(mark_codes(*s, 200), want) << value;
    }
    host.set_feature("Bad Block Marker Offset", 199);  // the end code's entry
    SchemeRef s(construct(177, g));
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 660, kFile, "Invalid setting for \"Bad Block Marker Offset\"");
}

TEST_F(SkipMx51, BootPagesPatchedPerSocket) {
    const Geometry g = mx51(64, 4);
    TestImage img = mx51_image(g);
    host.set_block_enable(BLK_MAP_PROGRAM, 55, false);
    SchemeRef s(start(g, img));
    // The reserve after the data area is left out; the boot blocks are in.
    EXPECT_EQ(host.commits(), 1u);
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 55));  // the host's choice
    for (u32 b = 56; b < 64; ++b) EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), b >= 60) << b;
    EXPECT_EQ(s->NumBlocksProgGet(), 64u);
    EXPECT_EQ(s->NumBlocksReadGet(), 64u);

    report(*s, {{5, 62}, {}, {}, {59}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 10), (std::vector<u32>{11, 10, 10, 10}));
    EXPECT_EQ(translate(*s, 56), (std::vector<u32>{57, 56, 56, 56}));
    EXPECT_EQ(translate(*s, 60), (std::vector<u32>{59, 60, 60, 60}));
    EXPECT_EQ(translate(*s, 61), (std::vector<u32>{60, 61, 61, 61}));
    EXPECT_EQ(translate(*s, 62), (std::vector<u32>{61, 62, 62, 62}));
    EXPECT_EQ(translate(*s, 63), (std::vector<u32>{63, 63, 63, 63}));

    // Page 0 per socket: physical blocks of the first free block and of the
    // used entries, the bad block count, fixed words, parity of sections 0-1.
    struct Want {
        u32 firstFree, count, blocks[4];
    } wants[4] = {{57, 2, {2, 11, 31, 41}}, {56, 0, {2, 10, 30, 40}}, {56, 0, {2, 10, 30, 40}}, {56, 1, {2, 10, 30, 40}}};
    const u32 used[4] = {0, 1, 2, 9};
    for (u32 page = 0; page < 5; ++page) {
        for (u32 block = 60; block < 64; ++block) {
            const PageData d = page_data(*s, block, page, img);
            if (page == 4) {
                EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
                EXPECT_EQ(d.data[0], img.page(block, 4));
                continue;
            }
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            for (u32 i = 0; i < 4; ++i) {
                std::vector<uchar> want(img.page(60, page), img.page(60, page) + kRaw);
                if (page == 0) {
                    const uchar word40[] = {0x02, 0x00, 0x00, 0xCB};
                    std::copy(std::begin(word40), std::end(word40), want.begin() + 40);
                    codec::PutLe32(&want[52], wants[i].firstFree);
                    codec::PutLe32(&want[56], 1);
                    codec::PutLe32(&want[60], 1);
                    codec::PutLe32(&want[68], wants[i].count);
                    for (u32 k = 0; k < 4; ++k) codec::PutLe32(&want[entry_block(used[k])], wants[i].blocks[k]);
                    put_parity(want.data(), 0);
                    put_parity(want.data(), 1);
                }
                EXPECT_EQ(page_diff(d.data[i], want.data(), kRaw), "") << "block " << block << " page " << page
                                                                        << " DUT " << i;
            }
        }
    }
}

TEST_F(SkipMx51, BadtPageCarriesTheSocketsList) {
    const Geometry g = mx51(64, 4);
    TestImage img = mx51_image(g);
    SchemeRef s(start(g, img));
    report(*s, {{5, 62}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    const PageData d = page_data(*s, kBadtBlock, 0, img);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    std::vector<uchar> want(img.page(kBadtBlock, 0), img.page(kBadtBlock, 0) + kRaw);
    EXPECT_EQ(page_diff(d.data[1], want.data(), kRaw), "");  // no bad blocks: the image's page
    codec::PutLe32(&want[4], 2);
    codec::PutLe32(&want[8], 5);
    codec::PutLe32(&want[12], 62);
    put_parity(want.data(), 0);
    EXPECT_EQ(page_diff(d.data[0], want.data(), kRaw), "");
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(page_data(*s, kBadtBlock, 1, img).data[0], img.page(kBadtBlock, 1));
}

// More bad blocks than fit before byte 524: the first 129 are listed, the
// count is the whole count.
TEST_F(SkipMx51, BadtListEndsBeforeTheParity) {
    const Geometry g = mx51(256, 140, 4);
    TestImage img = mx51_image(g);
    SchemeRef s(start(g, img));
    std::vector<u32> bad;
    for (u32 b = 100; b < 230; ++b) bad.push_back(b);
    report(*s, {bad, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    const PageData d = page_data(*s, kBadtBlock, 0, img);
    std::vector<uchar> want(img.page(kBadtBlock, 0), img.page(kBadtBlock, 0) + kRaw);
    codec::PutLe32(&want[4], 130);
    for (u32 j = 0; j < 129; ++j) codec::PutLe32(&want[8 + 4 * j], bad[j]);
    put_parity(want.data(), 0);
    EXPECT_EQ(page_diff(d.data[0], want.data(), kRaw), "");
}

TEST_F(SkipMx51, WrongSignatures) {
    const Geometry g = mx51(64, 4);
    {
        TestImage img = mx51_image(g);
        img.page(60, 0)[2] = 0x0E;
        use_image(img);
        SchemeRef s(construct(177, g));
        expect_raise([&] { s->Initialize(); }, ERR_RANGE, 486, kFile, nullptr);
        EXPECT_EQ(host.event_log().back(), "Wrong KVW Signature in data file");
        EXPECT_TRUE(console_has("Wrong KVW Signature."));
    }
    {
        TestImage img = mx51_image(g);
        codec::PutLe32(img.page(60, 0) + entry_block(1), 64);
        use_image(img);
        SchemeRef s(construct(177, g));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 549, kFile,
                     "Boot configuration table entry 1 names block 64 beyond the device");
    }
    // A BADT page without its letters: the socket fails, the page is still
    // built; the host's refusal ends the operation.
    TestImage img = mx51_image(g);
    img.page(kBadtBlock, 0)[3] = 'X';
    SchemeRef s(start(g, img));
    report(*s, {{5}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    host.clear_records();
    const PageData d = page_data(*s, kBadtBlock, 0, img);
    EXPECT_EQ(host.event_log(), std::vector<std::string>{"BBT Signature is not correct in SKT4"});
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x01);
    EXPECT_EQ(host.dut_fails()[0].data, 1);
    EXPECT_EQ(codec::GetLe32(d.data[0] + 8), 5u);
    host.set_dut_fail_answer(false);
    expect_raise([&] { page_data(*s, kBadtBlock, 0, img); }, ERR_ALG_SETUP, 1013, kFile,
                 "BBT Signature is not correct in SKT4");
}

TEST_F(SkipMx51, WorkSpaceAndImageMustHoldTheBootPages) {
    const Geometry g = mx51(64, 4);
    TestImage img = mx51_image(g);
    use_image(img);
    host.set_work_space(5 * 17280 - 1);
    {
        SchemeRef s(construct(177, g));
        expect_raise([&] { s->Initialize(); }, ERR_WORK_SPACE, 522, kFile, "Work space too small for the boot pages");
    }
    host.set_work_space(5 * 17280);
    host.set_image(std::vector<u8>(img.bytes().begin(), img.bytes().begin() + 60 * 8 * kRaw + 100));
    SchemeRef s(construct(177, g));
    expect_raise([&] { s->Initialize(); }, ERR_IMAGE_SIZE, 527, kFile, "Image does not hold the boot pages");
}

// A new set of devices starts from the image's boot pages again.
TEST_F(SkipMx51, NewDevicesLeaveNoTrace) {
    const Geometry g = mx51(64, 4);
    TestImage img = mx51_image(g);
    const std::size_t before = host.live_allocations();
    {
        SchemeRef s(start(g, img));
        report(*s, {{5, 62}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        report(*s, {{}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        const PageData d = page_data(*s, 61, 0, img);
        EXPECT_EQ(codec::GetLe32(d.data[0] + 52), 56u);
        EXPECT_EQ(codec::GetLe32(d.data[0] + 68), 0u);
        EXPECT_EQ(codec::GetLe32(d.data[0] + entry_block(1)), 10u);
        const std::size_t taken = host.live_allocations();
        s->Initialize();
        EXPECT_EQ(host.live_allocations(), taken);
    }
    EXPECT_EQ(host.live_allocations(), before);
    EXPECT_TRUE(console_has("BBMgr_Skip_MX51: dtor"));
}

}  // namespace
