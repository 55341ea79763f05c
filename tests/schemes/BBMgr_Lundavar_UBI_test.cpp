// "BBM_Lundavar_UBI" (276): from "MTD1 Start block" on, a partition short of
// good blocks leaves its last logical blocks unwritten on that socket
// instead of failing it; its own page range check and debug-console lines.
#include "partition_schemes_fixture.h"

#include "sim/kernel/console.h"

namespace {

using namespace parttest;

class Part4xLundavarUbi : public PartitionSchemeTest {
protected:
    void SetUp() override {
        PartitionSchemeTest::SetUp();
        // Partition 2 has no reserve: one bad block leaves it one block short.
        set_partitions({{0, 99, 90}, {100, 199, 100}, {200, 299, 50}});
        for (u32 n = 17; n <= 256; ++n) {
            const std::string base = "QMP Partition " + std::to_string(n);
            host.set_feature(base + " Start", kNone);
            host.set_feature(base + " End", kNone);
            host.set_feature(base + " Length", 0);
        }
    }
    bool console_contains(const std::string& text) { return sim::console::text().find(text) != std::string::npos; }
};

// A partition at or above the boundary: no line, no failure, its last
// logical block unmapped and unwritten on that socket alone. Below the
// boundary (or with no boundary at all) the socket is failed as well.
TEST_F(Part4xLundavarUbi, ShortPartitionsFromTheBoundaryUp) {
    struct Case {
        bool given;
        u32 mtd1;
        bool failed;
        bool traced;  // the unmapped block would have reached the boundary
    } cases[] = {
        {true, 100, false, true},
        {true, 1000, true, false},
        {false, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mtd1);
        host.clear_records();
        sim::console::clear();
        if (c.given)
            host.set_feature("MTD1 Start block", c.mtd1);
        else
            host.clear_feature("MTD1 Start block");
        BadBlockMgr* s = build(276);
        EXPECT_EQ(console_contains("m_MTD1_StartBLK=64\n"), c.given && c.mtd1 == 100);
        const std::size_t lines = host.event_log().size();
        report(*s, {{150}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        if (c.failed) {
            ASSERT_EQ(host.dut_fails().size(), 1u);
            EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
            EXPECT_EQ(host.event_log().back(), "Not enough blocks in partition 1 on SKT 4 \n");
        } else {
            EXPECT_TRUE(host.dut_fails().empty());
            EXPECT_EQ(host.event_log().size(), lines);
        }
        EXPECT_EQ(console_contains("m_dwBlockMap[3][c7]=ffffffff\n"), c.traced);
        EXPECT_EQ(translate(*s, 149), (std::vector<u32>{149, 149, 149, 149}));
        EXPECT_EQ(translate(*s, 150), (std::vector<u32>{151, 150, 150, 150}));
        EXPECT_EQ(translate(*s, 199), (std::vector<u32>{kNone, 199, 199, 199}));
        make_image(200);
        const Pages p = page_data(*s, 199, 3);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        EXPECT_EQ(p.data[0], nullptr);
        for (u32 d = 1; d < 4; ++d) EXPECT_EQ(p.data[d], image_page(199, 3));
        const Pages q = page_data(*s, 198, 3);
        EXPECT_EQ(q.mode, BadBlockMgr::DATA_MODE_SAME);
        EXPECT_EQ(q.data[0], image_page(198, 3));
        s->DeleteObj();
    }
}

TEST_F(Part4xLundavarUbi, PageRange) {
    BadBlockMgr* s = build(276);
    make_image(4);
    expect_raise([&] { page_data(*s, 1, 64); }, ERR_RANGE, 643, "..\\BBMgr_Lundavar_UBI.cpp", nullptr);
    expect_raise([&] { page_data(*s, 2048, 0); }, ERR_RANGE, 643, "..\\BBMgr_Lundavar_UBI.cpp", nullptr);
    s->DeleteObj();
}

// The deselection and the MTD start blocks on the debug console.
TEST_F(Part4xLundavarUbi, DebugConsole) {
    set_partitions({{10, 99, 50}, {100, 199, 50}});
    for (u32 k = 1; k <= 4; ++k) host.set_feature("MTD" + std::to_string(k) + " Start block", 0x100 * k);
    BadBlockMgr* s = build(276);
    const std::string text = sim::console::text();
    std::size_t passes = 0;
    for (std::size_t at = text.find("PassCCCCC\n"); at != std::string::npos; at = text.find("PassCCCCC\n", at + 1))
        ++passes;
    EXPECT_EQ(passes, 2u);
    EXPECT_TRUE(console_contains("m_dwPad[2]=76a\n"));  // the tail: 2048 - 150 blocks
    EXPECT_TRUE(console_contains("m_dwPad[0]=a\n"));
    EXPECT_TRUE(console_contains(
        "m_MTD1_StartBLK=100\nm_MTD2_StartBLK=200\nm_MTD3_StartBLK=300\nm_MTD4_StartBLK=400\n"));
    EXPECT_EQ(selected(), (Ranges{{10, 59}, {100, 149}}));
    s->DeleteObj();
}

}  // namespace
