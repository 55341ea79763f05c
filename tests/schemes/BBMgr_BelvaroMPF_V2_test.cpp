// "Belvaro Multiple Partition V2 style" (221): the valid page count of
// partitions 5 on ends the last data block of the partition early; reading
// returns every page; range errors carry the scheme's own lines.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

const char* const kFile = "..\\BBMgr_BelvaroMPF_V2.cpp";
constexpr u32 kId = 221;

class ClonePageCount : public PartitionSchemeTest {
protected:
    // Partitions 1 to 4 of one or two blocks, partition 4 full to its End;
    // partition 5 at blocks 8 to 11, partition 6 at 12 to 15 with 2 blocks.
    void set_layout(u32 length5, u32 count5, u32 count6) {
        set_partitions({{0, 1, 1}, {2, 3, 1}, {4, 5, 1}, {6, 7, 2}, {8, 11, length5}, {12, 15, 2}});
        host.set_feature("QMP Partition 5 validpagecnt", count5);
        host.set_feature("QMP Partition 6 validpagecnt", count6);
    }
    // Pages of the block that get no data.
    std::vector<u32> dropped(BadBlockMgr& s, u32 block) {
        std::vector<u32> pages;
        for (u32 p = 0; p < kPages; ++p) {
            Pages d = page_data(s, block, p);
            if (!d.data[0]) {
                EXPECT_EQ(std::vector<uchar*>(d.data, d.data + 4), std::vector<uchar*>(4, nullptr));
                pages.push_back(p);
            } else {
                EXPECT_EQ(d.data[0], image_page(block, p));
            }
        }
        return pages;
    }
    static std::vector<u32> range(u32 from, u32 to) {
        std::vector<u32> v;
        for (u32 p = from; p <= to; ++p) v.push_back(p);
        return v;
    }
};

// With a count v over the partition's last data block, page v is still
// programmed and pages v + 1 on are not.
TEST_F(ClonePageCount, PagesAfterTheCountGetNoData) {
    make_image(16);
    struct Case {
        u32 length5, count5, count6;
        u32 block;
        std::vector<u32> dropped;
    } cases[] = {
        {3, 2 * 64 + 10, 128, 10, range(11, 63)},
        {3, 2 * 64 + 10, 128, 9, {}},
        {3, 2 * 64 + 10, 128, 8, {}},
        {3, 2 * 64 + 10, 128, 13, {}},  // a count of the whole data
        {3, 2 * 64 + 10, 64 + 30, 13, range(31, 63)},
        {3, 2 * 64 + 10, 50, 13, {}},  // below the last block: nothing dropped
        {1, 0, 128, 8, range(1, 63)},
        {1, 63, 128, 8, {}},
        // An empty partition 5 has no last data block: the block before it
        // belongs to partition 4.
        {0, 0xFFFFFFFFu - 20, 128, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length5 << "/" << c.count5 << "/" << c.count6 << " block " << c.block);
        set_layout(c.length5, c.count5, c.count6);
        BadBlockMgr* s = build(kId);
        report(*s, {{}, {}, {}, {}});
        s->BadBlocksReadNotify();
        EXPECT_EQ(dropped(*s, c.block), c.dropped);
        // Reading returns every page.
        uchar* read = nullptr;
        s->PageDataGetRead(c.block, 63, read, info);
        EXPECT_EQ(read, image_page(c.block, 63));
        s->DeleteObj();
    }
}

// Counts belong to partitions 5 on: with four partitions none is read and
// no page is dropped; a missing count of a partition in use is refused.
TEST_F(ClonePageCount, CountsReadForPartitionsFiveOn) {
    make_image(16);
    set_partitions({{0, 1, 1}, {2, 3, 1}, {4, 5, 1}, {6, 7, 2}});
    BadBlockMgr* s = build(kId);
    report(*s, {{}, {}, {}, {}});
    s->BadBlocksReadNotify();
    for (u32 b : {0u, 2u, 4u, 7u}) EXPECT_TRUE(dropped(*s, b).empty()) << b;
    s->DeleteObj();

    set_layout(3, 10, 10);
    host.clear_feature("QMP Partition 6 validpagecnt");
    expect_init_raise(kId, ERR_ALG_SETUP, 286, kFile, "Missing parameter: QMP Partition 6 validpagecnt");
}

TEST_F(ClonePageCount, RangeErrorsCarryTheSchemesLines) {
    make_image(16);
    set_layout(3, 10, 128);
    BadBlockMgr* s = build(kId);
    expect_raise([&] { page_data(*s, 2048, 0); }, ERR_RANGE, 501, kFile, nullptr);
    expect_raise([&] { page_data(*s, 4, 64); }, ERR_RANGE, 501, kFile, nullptr);
    expect_raise([&] { page_data(*s, 16, 0); }, ERR_RANGE, 511, kFile, nullptr);
    info.beg_image_offset = kPages * kPageBytes;
    expect_raise([&] { page_data(*s, 0, 0); }, ERR_RANGE, 511, kFile, nullptr);
    s->DeleteObj();
}

}  // namespace
