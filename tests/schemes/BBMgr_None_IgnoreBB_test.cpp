// "None_IgnoreBB" (273): no translation; a socket's bad blocks are not
// programmed there (block 0 always is), and no socket fails for them.
#include "skip_variants_fixture.h"

namespace {

using namespace skiptest;

class NoneIgnoreBBScheme : public BbmTest {
protected:
    Geometry small() {
        Geometry g;
        g.img_blocks = 10;
        return g;
    }
};

// Block 7 bad on DUT 0 only: written on DUTs 1 to 3, withheld from DUT 0, the
// drop line printed at page 0; a bad block 0 is still programmed.
TEST_F(NoneIgnoreBBScheme, BadBlocksAreWithheldPerSocket) {
    BadBlockMgr* s = build(273, small());
    EXPECT_EQ(phys_of(*s, 7), std::vector<u32>(4, 7));  // before any scan
    report(*s, {{7}, {}, {0, 9}, {}});
    s->PostBadBlockInfo();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(phys_of(*s, 7), (std::vector<u32>{0, 7, 7, 7}));
    EXPECT_EQ(phys_of(*s, 9), (std::vector<u32>{9, 9, 0, 9}));
    EXPECT_EQ(phys_of(*s, 0), std::vector<u32>(4, 0));

    Image img(small(), 10);
    sim::console::clear();
    PageData d = page_data(*s, 7, 0, img);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(d.data[0], nullptr);
    for (u32 i = 1; i < 4; ++i) EXPECT_EQ(d.data[i], img.page(7, 0)) << i;
    d = page_data(*s, 7, 1, img);
    EXPECT_EQ(d.data[0], nullptr);
    EXPECT_EQ(sim::console::text(), "   Drop Block 7, Skt 4\n");

    d = page_data(*s, 0, 0, img);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(d.data[i], img.page(0, 0)) << i;
    d = page_data(*s, 9, 0, img);
    EXPECT_EQ(d.data[2], nullptr);
    EXPECT_EQ(d.data[3], img.page(9, 0));

    // The next power-up keeps only the new bad blocks.
    report(*s, {{}, {3}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 7), std::vector<u32>(4, 7));
    EXPECT_EQ(phys_of(*s, 3), (std::vector<u32>{3, 0, 3, 3}));
    s->DeleteObj();
}

// Program count min(device, image), read count the image; a block past the
// device has no map entry and is refused.
TEST_F(NoneIgnoreBBScheme, CountsAndRange) {
    Geometry g;
    g.dev_blocks = 100;
    g.img_blocks = 120;
    BadBlockMgr* s = build(273, g);
    EXPECT_EQ(s->NumBlocksProgGet(), 100u);
    EXPECT_EQ(s->NumBlocksReadGet(), 120u);
    EXPECT_EQ(phys_of(*s, 99), std::vector<u32>(4, 99));
    expect_raise([&] { phys_of(*s, 100); }, ERR_RANGE, 175, "BBMgr_None_IgnoreBB", nullptr);
    s->DeleteObj();
}

// "Bad Block Marker Offset" 1 means 48 on 2048-word pages and is refused on
// others, as for "None".
TEST_F(NoneIgnoreBBScheme, MarkerOffset) {
    host.set_feature("Bad Block Marker Offset", 1);
    BadBlockMgr* s = build(273, small());
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 48u);
    s->DeleteObj();
    Geometry g = small();
    g.page_words = 512;
    g.spare_words = 16;
    const u32 stack = LM_Phapi::AlignedBufCountGet();
    expect_raise([&] { build(273, g); }, ERR_ALG_SETUP, 140, "BBMgr_None_IgnoreBB",
                 "Invalid setting for \"BB Marker Offset\"");
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), stack);
    host.set_feature("Bad Block Marker Offset", 2);
    s = build(273, g);
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
    s->DeleteObj();
}

// The maps are taken once and returned by the destructor.
TEST_F(NoneIgnoreBBScheme, MapsLiveAsLongAsTheScheme) {
    BadBlockMgr* s = build(273, small());
    EXPECT_EQ(host.live_allocations(), 4u);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), 4u);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_None: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
}

}  // namespace
