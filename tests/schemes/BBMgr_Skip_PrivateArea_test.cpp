// "Skip Bad Blocks within PrivateArea" (107): at most "Blocks of Private
// Area" logical blocks are programmed and read; large pages only.
#include "skip_variants_fixture.h"

namespace {

using namespace skiptest;

class SkipPrivateAreaScheme : public SkipSchemeTest {};

TEST_F(SkipPrivateAreaScheme, AreaBoundsTheCounts) {
    host.set_feature("Blocks of Private Area", 100);
    Geometry g;
    g.img_blocks = 300;
    sim::console::clear();
    BadBlockMgr* s = build(107, g);
    EXPECT_TRUE(console_has("Blocks of Private Area=#100"));
    EXPECT_EQ(s->NumBlocksProgGet(), 100u);
    EXPECT_EQ(s->NumBlocksReadGet(), 100u);
    // The area's blocks move past its end when bad blocks lie before them.
    report(*s, {{1}, {}, {}, {}});
    EXPECT_EQ(phys_of(*s, 99), (std::vector<u32>{100, 99, 99, 99}));

    // Read again at every run; the image bounds it too.
    host.set_feature("Blocks of Private Area", 2008);
    s->Initialize();
    EXPECT_EQ(s->NumBlocksProgGet(), 300u);
    s->DeleteObj();
}

TEST_F(SkipPrivateAreaScheme, SetupErrors) {
    const char* file = "BBMgr_Skip_PrivateArea";
    host.set_feature("Blocks of Private Area", 2009);
    expect_init_raise(107, Geometry{}, ERR_ALG_SETUP, 72, file, "the value of 'Blocks of Private Area' is over range!");
    host.clear_feature("Blocks of Private Area");
    expect_init_raise(107, Geometry{}, ERR_ALG_SETUP, 68, file, "Missed Special Feature 'Blocks of Private Area'");
    host.set_feature("Blocks of Private Area", 10);
    Geometry g;
    g.page_words = 512;
    g.spare_words = 16;
    expect_init_raise(107, g, ERR_ALG_SETUP, 64, file, "Only Large page devices supportted by this BBM now");
}

}  // namespace
