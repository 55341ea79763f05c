// "Multiple Parition Skip for MLC" (153): while the host programs, a page
// whose image data (main and spare area) is all 0xFF is left unprogrammed.
#include "partition_schemes_fixture.h"

#include <cstring>

namespace {

using namespace parttest;

constexpr u32 kId = 153;

class CloneErasedPage : public PartitionSchemeTest {
protected:
    // Page 2 erased, page 3 erased but for its last spare byte, page 4 but
    // for one main-area byte in the second half of the page.
    void make_pages() {
        make_image(2);
        u8* base = image.data();
        std::memset(base + 2 * kPageBytes, 0xFF, kPageBytes);
        std::memset(base + 3 * kPageBytes, 0xFF, kPageBytes);
        base[3 * kPageBytes + kPageBytes - 1] = 0xFE;
        std::memset(base + 4 * kPageBytes, 0xFF, kPageBytes);
        base[4 * kPageBytes + 1500] = 0x00;
    }
};

TEST_F(CloneErasedPage, ErasedPagesAreNotProgrammed) {
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    for (const Geometry& g : {Geometry{}, x16}) {
        set_partitions({{0, 9, 5}});
        BadBlockMgr* s = build(kId, g);
        report(*s, {{}, {}, {}, {}});
        s->BadBlocksReadNotify();
        make_pages();

        host.set_current_operation(HOST_OP_PROGRAM);
        sim::console::clear();
        Pages erased = page_data(*s, 0, 2);
        EXPECT_EQ(std::vector<uchar*>(erased.data, erased.data + 4), std::vector<uchar*>(4, nullptr));
        EXPECT_TRUE(console_has("Page Skip on Blk = 0, Page = 2"));
        for (u32 page : {1u, 3u, 4u}) {
            Pages p = page_data(*s, 0, page);
            EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
            for (uchar* d : p.data) EXPECT_EQ(d, image_page(0, page)) << page;
        }
        // Any other operation gets the erased page as it is.
        for (u32 op : {HOST_OP_AUTO_PROGRAM, HOST_OP_READ_VERIFY}) {
            host.set_current_operation(op);
            Pages p = page_data(*s, 0, 2);
            for (uchar* d : p.data) EXPECT_EQ(d, image_page(0, 2)) << op;
        }
        host.set_current_operation(HOST_OP_PROGRAM);
        s->DeleteObj();
    }
}

}  // namespace
