// "QMP with BRCM ECC" (231): the multiple-partition base scheme with trace
// lines of its own; every page is the image's.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class QmpBrcmEcc : public PartitionSchemeTest {};

TEST_F(QmpBrcmEcc, BaseSchemeWithTraceLines) {
    set_partitions({{0, 99, 90}, {100, 2047, 1000}});
    BadBlockMgr* s = build(231);
    EXPECT_EQ(host.event_log()[0], "Bad blocking scheme = QMP with BRCM ECC");
    EXPECT_TRUE(console_has("BBMgr_QMP_BRCM_ECC construct"));
    EXPECT_TRUE(console_has("BBMgr_QMP_BRCM_ECC Initialize()"));
    // The base scheme's layout, maps and mark array.
    EXPECT_EQ(selected(), (Ranges{{0, 89}, {100, 1099}}));
    EXPECT_EQ(host.commits(), 16u);
    report(*s, {{5, 6}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 5), (std::vector<u32>{7, 5, 5, 5}));
    EXPECT_EQ(marks(*s), mark_array(64, {{0, 3}}));
    make_image(8);
    Pages p = page_data(*s, 5, 1);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
    for (uchar* d : p.data) EXPECT_EQ(d, image_page(5, 1));

    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(),
              "BBMgr_QMP_BRCM_ECC Destruct()\nBBMgr_QualcommMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\n"
              "BadBlockMgr: dtor\n");
    EXPECT_EQ(host.live_allocations(), 0u);
}

}  // namespace
