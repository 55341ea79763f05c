// Scheme "Skip_MX31" (id 134): data skip, the reserve, and the boot table
// patched per socket into the last four good blocks.

#include "imx_table_fixture.h"
#include "codec/bytes.h"

#include <cstring>

namespace {

using namespace imxtest;
using boottest::translate;

// A small device keeps the image small: 64 blocks of 16 pages, 8 bad
// blocks at most; the reserve is blocks 52-59, the table blocks 60-63.
const Geometry kGeo{64, 64, 16, 8, 2048, 64, 8};
constexpr u32 kArea = 8 * kPageBytes;
constexpr u32 kReserveStart = 52;

// Stored offset of a main-data offset of the table.
u32 raw(u32 x) { return x + 16 * (x / 512); }

class Imx31BootTest : public boottest::SkipBootTest {
protected:
    void SetUp() override {
        SkipBootTest::SetUp();
        uchar* t = image.page(60, 0);
        for (u32 k = 0; k < kArea; ++k) t[k] = uchar(k * 7 + 3);
        const uchar sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
        std::memcpy(t, sig, 4);
        for (u32 i = 0; i < 16; ++i) {
            codec::PutLe32(t + raw(96 + 48 * i + 4), 255);
            codec::PutLe32(t + raw(96 + 48 * i + 8), 1000 + i);  // no entry: never looked at
        }
        set_entry(0, 1, 3);
        set_entry(9, 2, 10);
        set_entry(15, 3, 61);
    }
    void set_entry(u32 i, u32 marker, u32 block) {
        codec::PutLe32(image.page(60, 0) + raw(96 + 48 * i + 4), marker);
        codec::PutLe32(image.page(60, 0) + raw(96 + 48 * i + 8), block);
    }
    BadBlockMgr* make() {
        use_image(image);
        BadBlockMgr* s = construct(134, kGeo);
        s->Initialize();
        return s;
    }
    // The table as the scheme must write it for a socket.
    std::vector<u8> expected(u32 firstFree, u32 badCount, const std::vector<std::pair<u32, u32>>& blocks) {
        std::vector<u8> t(image.page(60, 0), image.page(60, 0) + kArea);
        codec::PutLe32(&t[52], firstFree);
        codec::PutLe32(&t[68], badCount);
        for (auto [i, b] : blocks) codec::PutLe32(&t[raw(96 + 48 * i + 8)], b);
        for (u32 k = 0; k < 12; ++k) {
            uchar* sec = &t[528 * k];
            const u32 main = reference_imx_code(sec, 512);
            const u32 spare = reference_imx_code(sec + 512, 3) | 0xFC00;
            sec[518] = uchar(main), sec[519] = uchar(main >> 8), sec[520] = uchar(main >> 16);
            sec[521] = uchar(spare), sec[522] = uchar(spare >> 8);
        }
        return t;
    }

    TestImage image{kGeo, 0x00};
};


TEST_F(Imx31BootTest, TablePatchedPerSocketIntoTheLastFourGoodBlocks) {
    host.set_feature("Bad Block Marker Offset", 1);
    SchemeRef s(make());
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 48u);
    // Data blocks and table blocks are programmed; the reserve is not.
    for (u32 b = 0; b < 64; ++b) EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), b < 52 || b >= 60) << b;

    report(*s, {{2, 63}, {}, {61, 62}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 3), (std::vector<u32>{4, 3, 3, 3}));
    // A bad last block: logical 63 goes one lower and the three below shift.
    EXPECT_EQ(translate(*s, 63), (std::vector<u32>{62, 63, 63, 63}));
    EXPECT_EQ(translate(*s, 62), (std::vector<u32>{61, 62, 60, 62}));
    EXPECT_EQ(translate(*s, 60), (std::vector<u32>{59, 60, 58, 60}));

    const std::vector<std::vector<u8>> want = {
        expected(kReserveStart + 1, 2, {{0, 4}, {9, 11}, {15, 60}}),
        expected(kReserveStart, 0, {{0, 3}, {9, 10}, {15, 61}}),
        expected(kReserveStart, 2, {{0, 3}, {9, 10}, {15, 59}}),
        expected(kReserveStart, 0, {{0, 3}, {9, 10}, {15, 61}}),
    };
    for (u32 block = 60; block < 64; ++block) {
        for (u32 page = 0; page < 8; ++page) {
            PageData d = page_data(*s, block, page, image);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            for (u32 i = 0; i < 4; ++i)
                ASSERT_EQ(page_diff(d.data[i], want[i].data() + page * kPageBytes, kPageBytes), "")
                    << "block " << block << " page " << page << " DUT" << i;
        }
    }
    // Pages after the table and the data blocks come from the image.
    EXPECT_EQ(page_data(*s, 60, 8, image).data[0], image.page(60, 8));
    EXPECT_EQ(page_data(*s, 5, 0, image).data[2], image.page(5, 0));
}

TEST_F(Imx31BootTest, ImageTableChecks) {
    image.page(60, 0)[3] = 0x41;
    use_image(image);
    SchemeRef s(construct(134, kGeo));
    expect_raise([&] { s->Initialize(); }, ERR_RANGE, 152, "BBMgr_Skip_MX31", nullptr);

    image.page(60, 0)[3] = 0x40;
    set_entry(4, 7, 64);  // past the device
    use_image(image);
    SchemeRef t(construct(134, kGeo));
    expect_raise([&] { t->Initialize(); }, ERR_ALG_SETUP, 163, "BBMgr_Skip_MX31",
                 "Boot table entry 4 names block 64 beyond the device");
}

TEST_F(Imx31BootTest, WorkSpaceAndMarkerOffsetChecks) {
    host.set_work_space(5 * kArea - 1);
    use_image(image);
    SchemeRef s(construct(134, kGeo));
    expect_raise([&] { s->Initialize(); }, ERR_WORK_SPACE, 140, "BBMgr_Skip_MX31",
                 "Work Space not large enough, check Database !!!");

    host.set_feature("Bad Block Marker Offset", 1);
    host.set_feature("Bad block handling type", 134);
    Geometry small = kGeo;
    small.page_words = 512;
    small.spare_words = 16;
    BadBlockMgr::BB_SCHEME_PARAMS p = params(small);
    expect_raise([&] { BadBlockMgr::Construct(&p, nullptr); }, ERR_ALG_SETUP, 88, "BBMgr_Skip_MX31",
                 "Invalid setting for \"BB Marker Offset\"");
}

}  // namespace
