// "Block 0 Only" (209): logical block 0 alone is programmed, on the first good
// block of each socket.
#include "skip_variants_fixture.h"

namespace {

using namespace skiptest;

class Block0OnlyScheme : public BbmTest {};

// Block 0 is selected, blocks 1 to 2046 are not, block 2047 keeps the host's
// choice; the erase map is left alone; one commit.
TEST_F(Block0OnlyScheme, SelectsBlockZeroAlone) {
    for (bool last : {true, false}) {
        SCOPED_TRACE(last);
        host.set_block_enable(BLK_MAP_PROGRAM, 0, false);
        host.set_block_enable(BLK_MAP_PROGRAM, 2047, last);
        for (u32 b = 1; b < 2047; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
        const u32 commits = host.commits();
        sim::console::clear();
        BadBlockMgr* s = build(209);
        const std::string text = sim::console::text();
        EXPECT_EQ(text.rfind("BBMgr_Block0OnlyType: construct\n", 0), 0u) << text;
        EXPECT_NE(text.find("*******StdNand was built at "), std::string::npos);
        EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 0));
        for (u32 b : {1u, 2u, 1000u, 2046u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
        EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, 2047), last);
        for (u32 b : {0u, 1u, 2047u}) EXPECT_TRUE(host.block_enable(BLK_MAP_ERASE, b)) << b;
        EXPECT_EQ(host.commits(), commits + 1);
        sim::console::clear();
        s->DeleteObj();
        EXPECT_EQ(sim::console::text(), "BBMgr_Block0OnlyType: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    }
}

// Block 0 goes to the first good block; every block the program and read
// loops reach translates inside the device on a socket with the most bad
// blocks it may have.
TEST_F(Block0OnlyScheme, EveryCountedBlockTranslatesInsideTheDevice) {
    BadBlockMgr* s = build(209);
    std::vector<u32> bad = {0};
    for (u32 b = 2009; b < 2048; ++b) bad.push_back(b);
    report(*s, {{}, bad, {}, {}});
    EXPECT_EQ(phys_of(*s, 0), (std::vector<u32>{0, 1, 0, 0}));
    EXPECT_EQ(s->NumBlocksReadGet(), s->NumBlocksProgGet());
    EXPECT_LE(s->NumBlocksProgGet(), 2048u - 40);
    for (u32 k = 0; k < s->NumBlocksReadGet(); ++k) {
        const std::vector<u32> phys = phys_of(*s, k);
        ASSERT_LT(phys[1], 2048u) << k;
    }
    s->DeleteObj();
}

}  // namespace
