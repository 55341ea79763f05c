// Scheme "MTK File Trans format" (99): code partitions by skip placement,
// file-system regions with pattern blocks, and the boot record, partition
// table, block-list and pattern pages with their spare areas.
#include "schemes/skip_map_fixture.h"

#include "codec/bytes.h"
#include "mtk_spare_reference.h"

#include <cstring>
#include <string>

namespace {

using maptest::BbmTest;
using maptest::bytes_at;
using maptest::expect_raise;
using maptest::Geometry;
using maptest::Image;
using maptest::page_data;
using maptest::phys_of;
using Bytes = std::vector<uchar>;

const char* const kFile = "BBMgr_MTK";
constexpr u32 kUnused = 0xFFFFFFFF;

struct Part {
    u32 start, size, code, flag;
};

class MtkFileTrans : public BbmTest {
protected:
    MtkFileTrans() { geo.pages_per_block = 4; }

    // The given partitions, the others unused (Start -1, CodeFlag 0).
    void set_parts(const std::vector<Part>& parts) {
        for (u32 i = 0; i < 16; ++i) {
            const Part p = i < parts.size() ? parts[i] : Part{kUnused, 0, 0, 0};
            const std::string b = "MTK Partition " + std::to_string(i + 1) + " ";
            host.set_feature(b + "Start", p.start);
            host.set_feature(b + "Size", p.size);
            host.set_feature(b + "CodeFlag", p.code);
            host.set_feature(b + "MFlag", p.flag);
        }
    }
    // Boot partition 0-2, partition 2 at 3 (5 blocks, listed), partition 3 at
    // 8 (4 blocks, listed), partition 4 at 12 (unlisted), no file system.
    void code_only() { set_parts({{0, 3, 1, 0}, {3, 5, 1, 1}, {8, 4, 1, 1}, {12, 10, 1, 0}}); }
    // Code partitions 0-2 and 3-7, a file system of two regions from block
    // 16 with `logical` blocks; the image carries the file-system table
    // (value k for block k) behind the pattern blocks.
    void with_fs(u32 logical) {
        set_parts({{0, 3, 1, 0}, {3, 5, 1, 1}, {16, 512, 0, logical}});
        const u32 blockBytes = 4 * 2112;
        Bytes image(std::size_t(blockBytes) * (16 + logical + 2) + 4 * logical, 0xEE);
        for (u32 k = 0; k < logical; ++k) mtkref::PutLE32(image, std::size_t(blockBytes) * (16 + logical + 2) + 4 * k, k);
        host.set_image(image);
    }
    // Initialize of a freshly built scheme raises 553 at line with message.
    void expect_setup_error(u16 line, const char* message) {
        host.set_feature("Bad block handling type", 99);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(geo);
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(s, nullptr);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, line, kFile, message);
        s->DeleteObj();
    }

    Geometry geo;
};

TEST_F(MtkFileTrans, CodeOnlyLayoutAndProgramMap) {
    code_only();
    host.set_block_enable(BLK_MAP_PROGRAM, 3, false);
    BadBlockMgr* s = build(99, geo);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u - 40);
    for (u32 b : {0u, 3u, 8u, 12u}) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 2000));  // no file system: nothing disabled
    EXPECT_EQ(host.commits(), 1u);

    report(*s, {{}, {2}, {}, {0}});
    EXPECT_FALSE(s->BadBlocksReadNotify());  // block 0 bad on DUT 3: the base fails that socket
    EXPECT_EQ(host.dut_fails().size(), 1u);
    report(*s, {{}, {2}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 2), (std::vector<u32>{2, 3, 2, 2}));
    EXPECT_EQ(phys_of(*s, 2007), (std::vector<u32>{2007, 2008, 2007, 2007}));
    s->Initialize();  // a second call is safe and starts with empty maps
    EXPECT_EQ(phys_of(*s, 5), (std::vector<u32>(4, 2047)));
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
}

TEST_F(MtkFileTrans, BootRecordsPartitionTableAndBlockLists) {
    code_only();
    BadBlockMgr* s = build(99, geo);
    report(*s, {{}, {2}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    Image img(geo, 24);

    // Boot records: values 1 and 2 the physical blocks of logical 1 and 2.
    maptest::PageData d = page_data(*s, 0, 0, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 dut = 0; dut < 4; ++dut) {
        Bytes want = bytes_at(img.page(0, 0), 2112);
        for (u32 r = 0; r < 8; ++r) {
            const Bytes v = {1, 0, uchar(dut == 1 ? 3 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
            mtkref::Put(want, 64 * r + 50, v);
        }
        Bytes spare(want.begin() + 2048, want.end());
        mtkref::Put(want, 2048, mtkref::V1TwoKB(want.data(), spare, false, 4, 0));
        EXPECT_EQ(bytes_at(d.data[dut], 2112), want) << dut;
    }

    // Partition table on the last page of partition 2's block.
    d = page_data(*s, 3, 3, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 dut = 0; dut < 2; ++dut) {
        Bytes want = bytes_at(img.page(3, 3), 2112);
        const u32 off = dut == 1 ? 1 : 0;
        mtkref::PutLE32(want, 8, 3 + off);
        mtkref::Put(want, 12, {'E', 'N', 'F', 'B'});
        mtkref::PutLE32(want, 16, 8 + off);
        mtkref::Put(want, 20, {'E', 'N', 'F', 'B'});
        mtkref::PutLE32(want, 24, 12 + off);
        for (u32 j = 4; j <= 10; ++j) mtkref::PutLE32(want, 8 + 8 * (j - 1), 0);
        mtkref::Put(want, 88, {3, 0});
        Bytes spare(want.begin() + 2048, want.end());
        mtkref::Put(want, 2048, mtkref::V1TwoKB(want.data(), spare, false, 4, 0));
        EXPECT_EQ(bytes_at(d.data[dut], 2112), want) << dut;
    }

    // Block list of partition 2: the physical blocks of logical 4 to 8.
    d = page_data(*s, 3, 0, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    Bytes want = bytes_at(img.page(3, 0), 2112);
    for (u32 x = 0; x < 5; ++x) mtkref::PutLE32(want, 4 * x, 5 + x);
    Bytes spare(want.begin() + 2048, want.end());
    mtkref::Put(want, 2048, mtkref::V1TwoKB(want.data(), spare, false, 4, 0));
    EXPECT_EQ(bytes_at(d.data[1], 2112), want);

    // Past the list, and unlisted partitions: the image page.
    d = page_data(*s, 3, 1, img);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(d.data[0], img.page(3, 1));
    d = page_data(*s, 12, 0, img);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
    s->DeleteObj();
}

// A list of exactly one page: page 0 holds 512 entries, page 1 none, but it
// is still generated (image bytes with a new spare).
TEST_F(MtkFileTrans, BlockListOfExactlyOnePage) {
    set_parts({{0, 3, 1, 0}, {3, 512, 1, 1}});
    BadBlockMgr* s = build(99, geo);
    report(*s, {});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    Image img(geo, 4);
    maptest::PageData d = page_data(*s, 3, 0, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 x = 0; x < 512; ++x) ASSERT_EQ(codec::GetLe32(d.data[0] + 4 * x), 4 + x) << x;
    d = page_data(*s, 3, 1, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(bytes_at(d.data[0], 2048), bytes_at(img.page(3, 1), 2048));
    s->DeleteObj();
}

TEST_F(MtkFileTrans, FileSystemRegionsAndPatternPages) {
    with_fs(300);
    BadBlockMgr* s = build(99, geo);
    // Program map: first blocks and pattern blocks on; the gap behind the
    // code partitions and everything past the pattern blocks off.
    for (u32 b : {0u, 3u, 316u, 317u}) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    for (u32 b : {8u, 15u, 318u, 2047u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 16));

    // DUT 1: blocks 16 and 20 bad in region 0, twelve bad in region 1.
    std::vector<u32> bad1 = {16, 20};
    for (u32 b = 300; b < 312; ++b) bad1.push_back(b);
    report(*s, {{}, bad1});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 316), (std::vector<u32>{16, 17, 16, 16}));   // pattern of region 0
    EXPECT_EQ(phys_of(*s, 317), (std::vector<u32>{272, 272, 272, 272}));  // pattern of region 1
    EXPECT_EQ(phys_of(*s, 16), (std::vector<u32>{17, 18, 17, 17}));
    EXPECT_EQ(phys_of(*s, 18), (std::vector<u32>{19, 21, 19, 19}));
    // Region 0 carries 244 blocks, less its bad ones on DUT 1.
    EXPECT_EQ(phys_of(*s, 16 + 243)[0], 260u);
    EXPECT_EQ(phys_of(*s, 16 + 244)[0], 273u);
    EXPECT_EQ(phys_of(*s, 16 + 241)[1], 260u);
    EXPECT_EQ(phys_of(*s, 16 + 242)[1], 273u);
    EXPECT_EQ(phys_of(*s, 16 + 299)[1], 273u + 57 + 12);  // past the bad blocks 300-311

    Image img(geo, 320);
    img.info.beg_image_offset = 0;
    for (u32 j = 0; j < 2; ++j) {
        maptest::PageData d = page_data(*s, 316 + j, 0, img);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        const u32 value = (j == 0 ? 2 : 12) + 12;  // DUT 1
        Bytes want = bytes_at(img.page(316 + j, 0), 2112);
        mtkref::PutLE32(want, 64, value);
        mtkref::PutLE32(want, 320, value);
        Bytes spare(want.begin() + 2048, want.end());
        mtkref::Put(want, 2048, mtkref::V1TwoKB(want.data(), spare, true, 2, value));
        EXPECT_EQ(bytes_at(d.data[1], 2112), want) << j;
        EXPECT_EQ(codec::GetLe32(d.data[0] + 64), 12u);
    }
    EXPECT_EQ(page_data(*s, 316, 1, img).mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(page_data(*s, 20, 0, img).mode, BadBlockMgr::DATA_MODE_SAME);  // file-system data
    s->DeleteObj();
}

// Two regions carry 488 blocks; with 470 logical ones a socket may have 18
// bad blocks in the file-system area.
TEST_F(MtkFileTrans, TooManyBadBlocksInTheFileSystemArea) {
    with_fs(470);
    BadBlockMgr* s = build(99, geo);
    std::vector<u32> bad;
    for (u32 b = 100; b < 119; ++b) bad.push_back(b);
    report(*s, {{}, {}, bad});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.event_log().back(), "Found too many bad blocks in FS area: 19, on DUT2, max allowed is 18 \n");
    host.set_dut_fail_answer(false);
    report(*s, {{}, {}, bad});
    EXPECT_TRUE(s->BadBlocksReadNotify());
    bad.pop_back();
    report(*s, {{}, {}, bad});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

// A region without a good block has no pattern block; a table that sends
// more blocks to a region than it has good blocks (here every value 0, all
// to region 0) leaves a block that does not fit. Only that socket fails.
TEST_F(MtkFileTrans, FileSystemBlocksThatFindNoPlace) {
    with_fs(10);
    geo.blk_bad_max = 300;  // room for a whole region of bad blocks
    BadBlockMgr* s = build(99, geo);
    std::vector<u32> region1;
    for (u32 b = 272; b < 528; ++b) region1.push_back(b);
    report(*s, {{}, {}, region1});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    EXPECT_EQ(host.event_log().back(), "No pattern block in FS region 1, on DUT2 \n");
    EXPECT_EQ(phys_of(*s, 16), (std::vector<u32>{17, 17, 2047, 17}));  // unmapped: the last block
    s->DeleteObj();

    with_fs(300);
    Bytes image = host.image();
    for (u32 k = 0; k < 300; ++k) mtkref::PutLE32(image, std::size_t(4 * 2112) * 318 + 4 * k, 0);
    host.set_image(image);
    geo.blk_bad_max = 40;
    s = build(99, geo);
    host.clear_records();
    report(*s, {{}, {}, {}, {30}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 4u);
    EXPECT_EQ(host.event_log().back(), "FS block 254 does not fit its region, on DUT1 \n");
    EXPECT_EQ(host.event_log()[host.event_log().size() - 2], "FS block 255 does not fit its region, on DUT2 \n");
    s->DeleteObj();
}

TEST_F(MtkFileTrans, SetupErrors) {
    code_only();
    host.clear_feature("MTK Partition 7 MFlag");
    expect_setup_error(120, "Missing parameter: MTK Partition 7 MFlag");
    code_only();
    host.set_feature("MTK Partition 4 Start", 2048);
    expect_setup_error(131, "Partition Address exceeds device size.");
    set_parts({{0, 512, 0, 10}});
    expect_setup_error(138, "The first MTK partition must be a code partition.");
    set_parts({{0, 3, 1, 0}, {1700, 256, 0, 400}});
    expect_setup_error(146, "File system area exceeds device size.");
    // A table value no region can hold.
    with_fs(300);
    Bytes image = host.image();
    mtkref::PutLE32(image, std::size_t(4 * 2112) * 318, 488);
    host.set_image(image);
    BadBlockMgr* s = build(99, geo);
    report(*s, {});
    expect_raise([&] { s->BadBlocksReadNotify(); }, ERR_ALG_SETUP, 247, kFile, "File system table value out of range.");
    // A table the image does not carry.
    host.set_image(Bytes(4 * 2112, 0));
    expect_raise([&] { s->BadBlocksReadNotify(); }, ERR_ALG_SETUP, 240, kFile, "File system table missing from the image.");
    s->DeleteObj();
}

}  // namespace
