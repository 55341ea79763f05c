// The skip schemes with their own skip translation (192, 98, 138, 176, 186,
// 139, 60, 107, 88, 94): the translation and counts they share, the blank
// pages of the MLC members and the blank-page skip of MLC3.
#include "skip_variants_fixture.h"

#include "schemes/skip/BBMgr_SkipOwn.h"

#include <set>

namespace {

using namespace skiptest;

struct Member {
    u32 id;
    const char* file;
    const char* dtor;
};
const Member kMembers[] = {
    {192, "BBMgr_Skip_Monahans_ECC", "BBMgr_Skip_Monahans_ECC: dtor\n"},
    {98, "BBMgr_Skip_MLC", "BBMgr_Skip_MLC: dtor\n"},
    {138, "BBMgr_Skip_MLC2", "BBMgr_Skip_MLC2: dtor\n"},
    {176, "BBMgr_Skip_MLC4", "BBMgr_Skip_MLC4: dtor\n"},
    {186, "BBMgr_Skip_MLC5", "BBMgr_Skip_MLC5: dtor\n"},
    {139, "BBMgr_Skip_MLC3", "BBMgr_Skip_MLC3: dtor\n"},
    {60, "BBMgr_Skip_BBMark", "BBMgr_Skip_BBMark: dtor\n"},
    {107, "BBMgr_Skip_PrivateArea", "BBMgr_Skip_PRA: dtor\n"},
    {88, "BBMgr_Skip_Galdoris", "BBMgr_Skip_Galdoris: dtor\n"},
    {94, "BBMgr_Skip_RGB", "BBMgr_Skip_RGB: dtor\n"},
};

class SkipOwnFamily : public BbmTest {
protected:
    void SetUp() override {
        BbmTest::SetUp();
        host.set_feature("Bad Block Marker Offset", 2);
        host.set_feature("Blocks of Private Area", 2008);
        host.set_feature("Required good block area: Start block", 0);
        host.set_feature("Required good block area: Number of blocks", 0);
    }
};

// One socket lists {2, 3, 7}, moved 10 blocks up to stay clear of the range
// Galdoris requires good: logical 10-15 go to 10, 11, 14, 15, 16, 18 there
// and stay put elsewhere; from start 13, block 12 is not counted.
TEST_F(SkipOwnFamily, TranslationSkipsEachSocketsBadBlocks) {
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.file);
        BadBlockMgr* s = build(m.id);
        EXPECT_EQ(phys_of(*s, 9), std::vector<u32>(4, 9));
        report(*s, {{}, {}, {12, 13, 17}, {}});
        const u32 want[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 18};
        for (u32 k = 0; k < 16; ++k) EXPECT_EQ(phys_of(*s, k), (std::vector<u32>{k, k, want[k], k})) << k;

        auto* own = dynamic_cast<BBMgr_SkipOwn*>(s);
        ASSERT_NE(own, nullptr);
        u32 phys[4];
        const u32 from13[][2] = {{12, 12}, {13, 14}, {16, 18}};
        for (const auto& c : from13) {
            own->BlockNumTranslate(c[0], phys, 13);
            EXPECT_EQ(phys[2], c[1]) << c[0];
            EXPECT_EQ(phys[0], c[0]);
        }
        sim::console::clear();
        s->DeleteObj();
        EXPECT_EQ(sim::console::text(), std::string(m.dtor) + "BadBlockMgr: dtor\n");
    }
}

// A translation that reaches the device end raises, even on a DUT that takes
// no part in the job.
TEST_F(SkipOwnFamily, TranslationPastTheDeviceRaisesOnAnyDut) {
    set_active(0x7);
    std::vector<u32> bad;
    for (u32 b = 2008; b < 2048; ++b) bad.push_back(b);
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.file);
        BadBlockMgr* s = build(m.id);
        report(*s, {{}, {}, {}, bad});
        EXPECT_EQ(phys_of(*s, 2007), std::vector<u32>(4, 2007));
        expect_raise([&] { phys_of(*s, 2008); }, ERR_RANGE, 101, m.file, nullptr);
        s->DeleteObj();
    }
}

TEST_F(SkipOwnFamily, CountsLeaveTheReserve) {
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.file);
        for (u32 img : {2048u, 100u}) {
            Geometry g;
            g.img_blocks = img;
            BadBlockMgr* s = build(m.id, g);
            const u32 want = img == 2048 ? 2008 : 100;
            EXPECT_EQ(s->NumBlocksProgGet(), want);
            EXPECT_EQ(s->NumBlocksReadGet(), want);
            s->DeleteObj();
        }
    }
}

// The MLC members leave fixed pages of logical block 0 erased; other blocks
// and a read keep every page.
TEST_F(SkipOwnFamily, MlcBlankPagesOfLogicalBlockZero) {
    const std::set<u32> mlc = {2, 3, 4, 5, 126, 127};
    const std::set<u32> mlc2 = {4, 5, 6, 7, 8, 9, 126, 127};
    const struct {
        u32 id;
        const std::set<u32>& blank;
    } cases[] = {{98, mlc}, {138, mlc2}, {176, mlc2}, {186, mlc2}};
    Geometry g;
    g.img_blocks = 3;
    g.pages_per_block = 128;
    Image img(g, 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        BadBlockMgr* s = build(c.id, g);
        report(*s, {{1}, {}, {}, {}});
        for (u32 b = 0; b < 3; ++b) {
            for (u32 p = 0; p < 128; ++p) {
                PageData d = page_data(*s, b, p, img);
                EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
                const bool blank = b == 0 && c.blank.count(p);
                for (u32 i = 0; i < 4; ++i) ASSERT_EQ(d.data[i], blank ? nullptr : img.page(b, p)) << b << "/" << p;
                uchar* dst = nullptr;
                s->PageDataGetRead(b, p, dst, img.info);
                ASSERT_EQ(dst, img.page(b, p));
            }
        }
        s->DeleteObj();
    }
}

// MLC3: an all-0xFF page under Program is left erased (with its debug line);
// under auto-program it is written; a page with any byte other than 0xFF,
// the last spare byte included, is written.
TEST_F(SkipOwnFamily, Mlc3SkipsBlankPagesUnderProgram) {
    for (uchar width : {uchar(8), uchar(16)}) {
        SCOPED_TRACE(int(width));
        Geometry g;
        g.img_blocks = 4;
        g.width_bits = width;
        g.page_words = width == 8 ? 2048 : 1024;
        g.spare_words = width == 8 ? 64 : 32;
        Image img(g, 4);
        std::fill_n(img.page(2, 3), img.page_bytes, uchar(0xFF));
        std::fill_n(img.page(2, 4), img.page_bytes, uchar(0xFF));
        img.page(2, 4)[img.page_bytes - 1] = 0xFE;
        BadBlockMgr* s = build(139, g);
        report(*s, {});

        host.set_current_operation(HOST_OP_PROGRAM);
        sim::console::clear();
        PageData d = page_data(*s, 2, 3, img);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(d.data[i], nullptr) << i;
        EXPECT_EQ(sim::console::text(), "Page Skip on Blk = 2, Page = 3\n");
        d = page_data(*s, 2, 4, img);
        EXPECT_EQ(d.data[0], img.page(2, 4));
        d = page_data(*s, 2, 5, img);
        EXPECT_EQ(d.data[3], img.page(2, 5));
        uchar* dst = nullptr;
        s->PageDataGetRead(2, 3, dst, img.info);
        EXPECT_EQ(dst, img.page(2, 3));

        for (u32 op : {HOST_OP_AUTO_PROGRAM, HOST_OP_READ_VERIFY}) {
            host.set_current_operation(op);
            d = page_data(*s, 2, 3, img);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
            for (u32 i = 0; i < 4; ++i) EXPECT_EQ(d.data[i], img.page(2, 3)) << op;
        }
        s->DeleteObj();
    }
}

}  // namespace
