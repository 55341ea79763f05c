// Scheme "MTK QPN/JX4/VB8 Style" (178): code-area placements of the three
// formats, the FMD 4 regions and the FMD 5 region maps, and the set-up checks.
#include "schemes/skip_map_fixture.h"

#include "codec/bytes.h"
#include "mtk_spare_reference.h"

#include <cstring>
#include <string>

namespace {

using maptest::BbmTest;
using maptest::expect_raise;
using maptest::Geometry;
using maptest::phys_of;
using maptest::bytes_at;
using maptest::Image;
using maptest::page_data;
using Bytes = std::vector<uchar>;

constexpr u32 kNone = 0xFFFFFFFF;
constexpr u32 kPage = 2112;

// The expected page: main bytes as given, the spare as version 1 computes
// it over the image's spare (ordinary page, or file-system page).
Bytes with_spare(Bytes page, bool fs = false, u32 value = 0, bool word = true) {
    const Bytes spare(page.begin() + 2048, page.end());
    mtkref::Put(page, 2048, mtkref::V1TwoKB(page.data(), spare, fs, 4, value, word));
    return page;
}

void put_extent(Bytes& want, std::size_t at, u32 first, u32 last, u32 reserveEnd) {
    mtkref::PutLE32(want, at, first);
    mtkref::PutLE32(want, at + 4, last);
    mtkref::PutLE32(want, at + 8, reserveEnd);
}

void put_sum(Bytes& want) {
    u32 sum = 0;
    for (u32 i = 0; i < 268; i += 4) sum += codec::GetLe32(want.data() + i);
    mtkref::PutLE32(want, 268, sum);
}

struct Part {
    u32 start, size, attribute, max;
};

class MtkQpn : public BbmTest {
protected:
    MtkQpn() { geo.pages_per_block = 4; }
    void set_parts(const std::vector<Part>& parts) {
        host.set_feature("Max Partitions", u32(parts.size()));
        for (u32 i = 0; i < parts.size(); ++i) {
            const std::string b = "MTK Partition " + std::to_string(i + 1) + " ";
            host.set_feature(b + "Start", parts[i].start);
            host.set_feature(b + "Size", parts[i].size);
            host.set_feature(b + "Attribute", parts[i].attribute);
            host.set_feature(b + "Max Blks", parts[i].max);
        }
    }
    // An image of blocks of this geometry, all 0xA5 but the words put in.
    void image(u32 blocks, const std::vector<std::pair<u32, u32>>& le32At) {
        std::vector<u8> img(std::size_t(blocks) * geo.pages_per_block * kPage, 0xA5);
        for (auto [at, v] : le32At)
            for (u32 i = 0; i < 4; ++i) img[at + i] = u8(v >> (8 * i));
        host.set_image(std::move(img));
    }
    // Format 1, FMD 5: code partitions 1-2 and 3-4 (attribute of the second
    // given), one region at block 5: a leading block, the mapping-table block
    // 6, four data entries over two groups, reserves from entry 6.
    void fmd5_image(u32 secondAttribute) {
        set_parts({{1, 2, 0, 0}, {3, 2, secondAttribute, 0}, {5, 6, 0x04, 0}});
        host.set_feature("Feature set", 1);
        host.set_feature("FMD Version", 0x500);
        host.set_feature("Map Table Offset", kPage);
        std::vector<std::pair<u32, u32>> words;
        for (u32 r = 0; r < 16; ++r) words.push_back({kPage + 4 + 4 * r, r});  // identity block table
        const u32 hdr = 5 * 4 * kPage;
        const u32 header[8] = {1, 2, 10, 4, 0, 6, 0, 64};
        for (u32 w = 0; w < 8; ++w) words.push_back({hdr + 4 * w, header[w]});
        const u32 entries[10] = {100 << 8, 101 << 8 | 1, 102 << 8, 103 << 8 | 1, 0, 0,
                                 110 << 8, 111 << 8 | 1, 112 << 8, 113 << 8 | 1};
        for (u32 j = 0; j < 10; ++j) words.push_back({hdr + 48 + 4 * j, entries[j]});
        image(6, words);
    }
    std::vector<std::vector<u32>> map_of(BadBlockMgr& s, u32 from, u32 to) {
        std::vector<std::vector<u32>> m;
        for (u32 l = from; l < to; ++l) m.push_back(phys_of(s, l));
        return m;
    }
    Geometry geo;
};

// Format 3, FMD 4: code blocks by skip placement past the header block; FS
// blocks placed by the image's capacity values into regions of 256 blocks
// from the physical FS start, each region headed by its first good block.
TEST_F(MtkQpn, Format3Fmd4RegionsAndPatternBlocks) {
    set_parts({{1, 3, 1, 0}, {4, 4, 0, 0}});
    host.set_feature("Feature set", 3);
    host.set_feature("Map Table Offset", kPage);
    host.set_feature("FielSystem Start Block", 8);
    host.set_feature("FielSystem Start Physical Block", 16);
    host.set_feature("FileSystem Physical number of Blocks", 512);
    // Three FS blocks; the third (230) fits region 0 unless it lost 20 blocks.
    image(1, {{kPage, 3}, {kPage + 4, 0}, {kPage + 8, 1}, {kPage + 12, 230}});
    BadBlockMgr* s = build(178, geo);
    std::vector<u32> region0Bad;
    for (u32 b = 16; b < 36; ++b) region0Bad.push_back(b);
    report(*s, {{}, {2, 17}, region0Bad});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());

    using V = std::vector<u32>;
    EXPECT_EQ(map_of(*s, 1, 8), (std::vector<V>{{0, 0, 0, 0},
                                                {1, 1, 1, 1},
                                                {2, 3, 2, 2},
                                                {3, 4, 3, 3},
                                                {4, 5, 4, 4},
                                                {5, 6, 5, 5},
                                                {6, 7, 6, 6}}));
    // FS blocks 8 to 10, pattern blocks 11 and 12.
    EXPECT_EQ(map_of(*s, 8, 13), (std::vector<V>{{17, 18, 37, 17},
                                                 {18, 19, 38, 18},
                                                 {19, 20, 273, 19},
                                                 {16, 16, 36, 16},
                                                 {272, 272, 272, 272}}));
    // The header block and everything past the pattern blocks stay unprogrammed.
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 0));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 1));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 12));
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 13));
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 2047));

    // Pattern pages: the image page before the table, bad blocks of the
    // region + 12 at bytes 64 and 320, file-system spare with that word.
    Image img(geo, 13);
    for (u32 dut : {0u, 2u}) {
        const u32 value = dut == 2 ? 32 : 12;
        Bytes want = bytes_at(host.image().data(), kPage);
        mtkref::PutLE32(want, 64, value);
        mtkref::PutLE32(want, 320, value);
        EXPECT_EQ(bytes_at(page_data(*s, 11, 0, img).data[dut], kPage), with_spare(want, true, value));
    }
    EXPECT_EQ(page_data(*s, 11, 1, img).mode, BadBlockMgr::DATA_MODE_SAME);
    // Format 3: the list page on the last page of partition 1's block.
    Bytes want = bytes_at(img.page(4, 3), kPage);
    mtkref::PutLE32(want, 8, 4);
    mtkref::PutLE32(want, 160, 1);
    for (u32 k = 1; k < 10; ++k) mtkref::PutLE32(want, 8 + 16 * k, 0);
    EXPECT_EQ(bytes_at(page_data(*s, 4, 3, img).data[1], kPage), with_spare(want));
    EXPECT_EQ(page_data(*s, 4, 0, img).mode, BadBlockMgr::DATA_MODE_SAME);
    s->DeleteObj();
}

// A socket with more bad blocks in the FS area than the regions can spare is
// failed; the others are still mapped on the next scan.
TEST_F(MtkQpn, TooManyBadBlocksInFsAreaFailsTheSocket) {
    set_parts({{1, 3, 0, 0}});
    host.set_feature("Feature set", 2);
    host.set_feature("Map Table Offset", kPage);
    host.set_feature("FielSystem Start Block", 4);
    host.set_feature("FielSystem Start Physical Block", 8);
    host.set_feature("FileSystem Physical number of Blocks", 256);
    image(1, {{kPage, 240}});  // 244 - 240: four bad blocks allowed
    std::vector<u8> img = host.image();
    for (u32 k = 0; k < 240; ++k)
        for (u32 i = 0; i < 4; ++i) img[kPage + 4 + 4 * k + i] = u8(k >> (8 * i));
    host.set_image(img);
    BadBlockMgr* s = build(178, geo);
    report(*s, {{}, {}, {9, 10, 11, 12, 13}, {9, 10, 11, 12}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 1u << 2);
    EXPECT_EQ(host.event_log().back(), "Found too many bad blocks in FS area: 5, on DUT2, max allowed is 4 \n");
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

// Format 2: a partition with 8 reserved blocks starting at physical 0x33 puts
// the next one at 0x3B whatever the bad blocks inside the extent; one that
// outgrows its extent fails the socket.
TEST_F(MtkQpn, Format2ReservedExtents) {
    set_parts({{0, 0x30, 0, 0}, {0x30, 3, 0, 0}, {0x33, 3, 0, 8}, {0x36, 2, 0, 0}});
    host.set_feature("Feature set", 2);
    BadBlockMgr* s = build(178, geo);
    std::vector<u32> full;
    for (u32 b = 0x34; b < 0x3B; ++b) full.push_back(b);
    report(*s, {{}, {0x34}, {0x10}, full});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    using V = std::vector<u32>;
    EXPECT_EQ(map_of(*s, 0x32, 0x38), (std::vector<V>{{0x32, 0x32, 0x33, 0x32},
                                                      {0x33, 0x33, 0x34, 0x33},
                                                      {0x34, 0x35, 0x35, 0x3B},
                                                      {0x35, 0x36, 0x36, 0x3C},
                                                      {0x3B, 0x3B, 0x3C, 2047},
                                                      {0x3C, 0x3C, 0x3D, 2047}}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 1u << 3);
    EXPECT_EQ(host.event_log().back(), "Partition 3 exceeds its reserved blocks, on DUT1 \n");
    s->DeleteObj();
}

// Format 1 leaves five good blocks free before partition 3.
TEST_F(MtkQpn, Format1LeavesFiveBlocksBeforePartition3) {
    set_parts({{1, 1, 0, 0}, {2, 1, 0, 0}, {3, 1, 0, 0}, {4, 2, 0x10, 0}});
    host.set_feature("Feature set", 1);
    image(2, {});  // the ex-header is read once the maps are made
    BadBlockMgr* s = build(178, geo);
    report(*s, {{}, {5}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 3), (std::vector<u32>{2, 2, 2, 2}));
    EXPECT_EQ(phys_of(*s, 4), (std::vector<u32>{8, 9, 8, 8}));
    EXPECT_EQ(phys_of(*s, 5), (std::vector<u32>{9, 10, 9, 9}));
    s->DeleteObj();
}

// FMD 5, format 1: code partitions through the block table, one region whose
// bad data blocks take good reserve blocks of their own group, the mapping-
// table block on the last good group-0 entry.
TEST_F(MtkQpn, Fmd5RegionWithGroupReserves) {
    fmd5_image(0);
    BadBlockMgr* s = build(178, geo);
    EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, 5));  // the region's leading block
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 6));   // its mapping-table block
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 10));  // its last data block
    // Behind the region no logical block has a map entry: none is programmed
    // (it would otherwise land on the last device block).
    for (u32 b : {11u, 12u, 1000u, 2047u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    report(*s, {{}, {1, 101, 111}, {100, 110, 112}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    using V = std::vector<u32>;
    EXPECT_EQ(map_of(*s, 1, 11), (std::vector<V>{{0, 0, 0, 0},
                                                 {1, 2, 1, 1},
                                                 {2, 3, 2, 2},
                                                 {3, 4, 3, 3},
                                                 {2047, 2047, 2047, 2047},  // the leading block: not programmed
                                                 {112, 112, 2047, 112},
                                                 {100, 100, 2047, 100},
                                                 {101, 113, 2047, 101},
                                                 {102, 102, 2047, 102},
                                                 {103, 103, 2047, 103}}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 1u << 2);
    EXPECT_EQ(host.event_log().back(), "Found too many bad blocks on DUT2, Can not allocate FS remap block \n");

    // The mapping-table page: DUT 1's replacement of data entry 1 (group 1,
    // reserve entry 9 of two groups: position 4) at byte 2, and the position
    // + 1 in the group slot at 64 - 16 + 2.
    Image img(geo, 7);
    maptest::PageData d = page_data(*s, 6, 0, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    Bytes want = bytes_at(img.page(6, 0), kPage);
    EXPECT_EQ(bytes_at(d.data[0], kPage), with_spare(want, true, 0, false));
    want[2] = 4, want[3] = 0, want[50] = 5, want[51] = 0;
    EXPECT_EQ(bytes_at(d.data[1], kPage), with_spare(want, true, 0, false));
    EXPECT_EQ(page_data(*s, 6, 1, img).mode, BadBlockMgr::DATA_MODE_SAME);  // past the 64-byte table
    // Boot records name blocks by their remap index.
    d = page_data(*s, 1, 0, img);
    EXPECT_EQ(d.data[1][50], 2);
    EXPECT_EQ(d.data[1][52], 0);
    s->DeleteObj();
}

// Format 2: boot records, the FOTA control block in partition 1's block (four
// code partitions: count 2, entries for partitions 2 and 3 only) and a block
// list of 600 entries over two pages, each with the socket's blocks.
TEST_F(MtkQpn, Format2BootRecordsControlBlockAndBlockList) {
    set_parts({{1, 2, 0, 0}, {3, 1, 0x08, 0}, {4, 3, 0x02, 5}, {9, 600, 0x01, 0}});
    host.set_feature("Feature set", 2);
    BadBlockMgr* s = build(178, geo);
    report(*s, {{}, {2, 5}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    Image img(geo, 12);

    // Boot records: only logical block 2 lies below partition 1.
    maptest::PageData d = page_data(*s, 1, 0, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    Bytes want = bytes_at(img.page(1, 0), kPage);
    for (u32 r = 0; r < 8; ++r) {
        std::memset(want.data() + 64 * r + 50, 0, 12);
        want[64 * r + 50] = 1;
    }
    EXPECT_EQ(bytes_at(d.data[1], kPage), with_spare(want));

    // List header: the signature, the image's spare untouched.
    d = page_data(*s, 3, 0, img);
    want = bytes_at(img.page(3, 0), kPage);
    std::memcpy(want.data(), "MTK_FOTA_SUPER_BLOCK_HEADER_V01", 31);
    EXPECT_EQ(bytes_at(d.data[1], kPage), want);

    // Space page of DUT 1: partition 2 at 4..7 with 5 reserved blocks (end
    // 8), partition 3 from 4 + 5 = 9.
    d = page_data(*s, 3, 1, img);
    want = bytes_at(img.page(3, 1), kPage);
    mtkref::PutLE32(want, 4, 2);
    std::memset(want.data() + 8, 0, 120);
    std::memset(want.data() + 144, 0, 48);
    put_extent(want, 8, 4, 7, 8);
    put_extent(want, 20, 9, 608, 608);
    std::memset(want.data() + 128, 0xFF, 16);
    std::memset(want.data() + 192, 0, 76);
    put_sum(want);
    EXPECT_EQ(bytes_at(d.data[1], kPage), with_spare(want));

    // List page of DUT 1: starts of partitions 2 and 3 with their markers;
    // the boot partition (attribute 0x08) takes bytes 8 to 11.
    d = page_data(*s, 3, 2, img);
    want = bytes_at(img.page(3, 2), kPage);
    for (u32 k = 0; k < 10; ++k) mtkref::PutLE32(want, 8 + 16 * k, k == 0 ? 3 : k == 1 ? 9 : 0);
    mtkref::Put(want, 12, {'R', 'E', 'S', 'B'});
    mtkref::Put(want, 28, {'E', 'N', 'F', 'B'});
    mtkref::PutLE32(want, 160, 2);
    EXPECT_EQ(bytes_at(d.data[1], kPage), with_spare(want));
    EXPECT_EQ(page_data(*s, 3, 3, img).mode, BadBlockMgr::DATA_MODE_SAME);

    // Block list of partition 3: 512 entries, then 88, then the image page.
    d = page_data(*s, 9, 0, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 x : {0u, 511u}) {
        EXPECT_EQ(codec::GetLe32(d.data[0] + 4 * x), 9 + x);
        EXPECT_EQ(codec::GetLe32(d.data[1] + 4 * x), 10 + x);
    }
    d = page_data(*s, 9, 1, img);
    want = bytes_at(img.page(9, 1), kPage);
    for (u32 x = 0; x < 88; ++x) mtkref::PutLE32(want, 4 * x, 512 + 10 + x);
    mtkref::PutLE32(want, 4 * 87, kNone);  // one block past the partition: unmapped
    EXPECT_EQ(bytes_at(d.data[1], kPage), with_spare(want));
    EXPECT_EQ(page_data(*s, 9, 2, img).mode, BadBlockMgr::DATA_MODE_SAME);
    // No list for "RESB", no pages in ordinary blocks.
    EXPECT_EQ(page_data(*s, 4, 0, img).mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(page_data(*s, 2, 0, img).mode, BadBlockMgr::DATA_MODE_SAME);
    s->DeleteObj();
}

// Format 1, ten code partitions, the U-image last: the ex-header at byte 2000
// of its blocks (48 bytes on page 0, 80 on page 1) with the socket's blocks
// of partition 1, folded into the boot records; the space and list pages
// leave the U-image out and name it at bytes 128 to 135.
TEST_F(MtkQpn, Format1ExHeaderAndUImage) {
    std::vector<Part> parts{{1, 1, 0, 0}, {2, 2, 0, 0}, {4, 1, 0, 0}, {5, 1, 0, 0}};
    for (u32 b = 6; b <= 10; ++b) parts.push_back({b, 1, 0, 0});
    parts.push_back({11, 2, 0x10, 0});
    set_parts(parts);
    host.set_feature("Feature set", 1);
    host.set_feature("Ex-Header Block", 3 | 12 << 16);
    host.set_feature("Ex-Header Addr", 2000);
    Image img(geo, 24);
    host.set_image(img.bytes);
    BadBlockMgr* s = build(178, geo);
    report(*s, {{}, {1}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    // Five good blocks are left free before partition 3.
    EXPECT_EQ(phys_of(*s, 11), (std::vector<u32>{15, 16, 15, 15}));

    Bytes ex(128);  // 48 bytes at the end of page 0, 80 at the start of page 1
    std::memcpy(ex.data(), img.page(3, 0) + 2000, 48);
    std::memcpy(ex.data() + 48, img.page(3, 1), 80);
    mtkref::PutLE32(ex, 32, 2);  // logical 2 on DUT 1
    mtkref::PutLE32(ex, 40, 3);  // logical 3, partition 1's last block
    mtkref::PutLE32(ex, 108, 3);
    for (u32 block : {3u, 12u}) {
        Bytes want = bytes_at(img.page(block, 0), kPage);
        std::memcpy(want.data() + 2000, ex.data(), 48);
        EXPECT_EQ(bytes_at(page_data(*s, block, 0, img).data[1], kPage), with_spare(want));
        want = bytes_at(img.page(block, 1), kPage);
        std::memcpy(want.data(), ex.data() + 48, 80);
        EXPECT_EQ(bytes_at(page_data(*s, block, 1, img).data[1], kPage), with_spare(want));
        EXPECT_EQ(page_data(*s, block, 2, img).mode, BadBlockMgr::DATA_MODE_SAME);
    }

    // Boot records: no block below partition 1, the ex-header's XOR at 24.
    u32 fold = 0;
    for (u32 w = 0; w < 32; ++w) fold ^= codec::GetLe32(ex.data() + 4 * w);
    Bytes want = bytes_at(img.page(1, 0), kPage);
    for (u32 r = 0; r < 8; ++r) {
        std::memset(want.data() + 64 * r + 50, 0, 12);
        mtkref::PutLE32(want, 64 * r + 24, codec::GetLe32(want.data() + 64 * r + 24) ^ fold);
    }
    EXPECT_EQ(bytes_at(page_data(*s, 1, 0, img).data[1], kPage), with_spare(want));

    // Space page: count 10 - 4, partitions 3 to 8, the U-image apart.
    want = bytes_at(img.page(4, 1), kPage);
    mtkref::PutLE32(want, 4, 6);
    std::memset(want.data() + 8, 0, 120);
    std::memset(want.data() + 144, 0, 48);
    for (u32 j = 3; j <= 8; ++j) put_extent(want, 8 + 12 * (j - 3), 7 + j, 7 + j, 7 + j);
    mtkref::PutLE32(want, 128, 16);
    mtkref::PutLE32(want, 132, 17);
    std::memset(want.data() + 136, 0xFF, 8);
    std::memset(want.data() + 192, 0, 76);
    put_sum(want);
    EXPECT_EQ(bytes_at(page_data(*s, 4, 1, img).data[1], kPage), with_spare(want));

    // List page: count 10 - 3; entry 0 (partition 2) and the U-image carry 0.
    want = bytes_at(img.page(4, 2), kPage);
    for (u32 k = 0; k < 10; ++k) mtkref::PutLE32(want, 8 + 16 * k, k >= 1 && k <= 6 ? 9 + k : 0);
    mtkref::PutLE32(want, 160, 7);
    EXPECT_EQ(bytes_at(page_data(*s, 4, 2, img).data[1], kPage), with_spare(want));
    s->DeleteObj();
}

// Set-up errors, raised with the scheme's file name.
TEST_F(MtkQpn, SetupErrors) {
    struct Case {
        std::vector<Part> parts;
        u32 feature, fmd;
        u16 line;
        const char* message;
    };
    const Case cases[] = {
        {{}, 3, 0, 410, "Image Error: Number of Partitions set to 0."},
        {{{1, 2, 0, 0}, {2048, 1, 0, 0}}, 3, 0, 431, "Partition Address exceeds device size."},
        {{{1, 2, 0x10, 0}, {3, 1, 0, 0}}, 1, 0x500, 520, "U-Image is not the last code image"},
        {{{1, 2, 0, 0}, {3, 1, 0x04, 0}}, 1, 0, 458, "Format 3 does not use FMD4x \n"},
        {{{1, 2, 0, 0}}, 0, 0, 402, "Feature set: format must be 1, 2 or 3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        host.set_feature("Max Partitions", 0);
        set_parts(c.parts);
        host.set_feature("Feature set", c.feature);
        host.set_feature("FMD Version", c.fmd);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(geo);
        host.set_feature("Bad block handling type", 178);
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(s, nullptr);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, "BBMgr_MTK_QPN", c.message);
        s->DeleteObj();
    }
}

// A second Initialize takes its tables anew; the destructor returns them.
TEST_F(MtkQpn, SecondInitializeAndRelease) {
    set_parts({{1, 3, 0, 0}, {4, 2, 0, 0}});
    host.set_feature("Feature set", 3);
    const std::size_t before = host.live_allocations();
    BadBlockMgr* s = build(178, geo);
    s->Initialize();
    report(*s, {{}, {1}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 2), (std::vector<u32>{1, 2, 1, 1}));
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), before);
    EXPECT_EQ(host.bad_frees(), 0u);
}

}  // namespace

// ---- "MTK QPN/JX4/VB8 Style V306" (185) -----------------------------------

namespace {

using MtkQpnV306 = MtkQpn;

// Format 1 with a U-image before the last, B-image, partition: both named
// apart in the space page, the U-image's record zero and its list entry the
// image's, both counts one lower; a block list for attribute 0x40; the
// ex-header built when its page is asked for.
TEST_F(MtkQpnV306, UImageBeforeBImage) {
    set_parts({{1, 1, 0, 0},
               {2, 2, 0, 0},
               {4, 1, 0, 0},
               {5, 1, 0x01, 0},
               {6, 1, 0x10, 0},
               {7, 1, 0x40, 0},
               {8, 2, 0x80, 0}});
    host.set_feature("Feature set", 1);
    host.set_feature("Ex-Header Block", 3 | 3 << 16);
    host.set_feature("Ex-Header Addr", 100);
    Image img(geo, 12);
    host.set_image(img.bytes);
    BadBlockMgr* s = build(185, geo);
    sim::console::clear();
    report(*s, {{}, {1}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 9), (std::vector<u32>{13, 14, 13, 13}));
    EXPECT_EQ(phys_of(*s, 0), (std::vector<u32>{2047, 2047, 2047, 2047}));  // silently

    // Space page of DUT 1: limit 6, count 6 - 3 - 1.
    Bytes want = bytes_at(img.page(4, 1), kPage);
    mtkref::PutLE32(want, 4, 2);
    std::memset(want.data() + 8, 0, 120);
    std::memset(want.data() + 144, 0, 48);
    put_extent(want, 8, 10, 10, 10);   // partition 3
    put_extent(want, 32, 12, 12, 12);  // partition 5; partition 4 (U) stays zero
    mtkref::PutLE32(want, 128, 11);
    mtkref::PutLE32(want, 132, 11);
    mtkref::PutLE32(want, 136, 13);
    mtkref::PutLE32(want, 140, 14);
    std::memset(want.data() + 192, 0, 76);
    put_sum(want);
    EXPECT_EQ(bytes_at(page_data(*s, 4, 1, img).data[1], kPage), with_spare(want));

    // List page: count 6 - 2 - 1; entry 2 (the U-image) as in the image.
    want = bytes_at(img.page(4, 2), kPage);
    const u32 starts[10] = {0, 10, 0, 12, 0, 0, 0, 0, 0, 0};
    for (u32 k = 0; k < 10; ++k)
        if (k != 2) mtkref::PutLE32(want, 8 + 16 * k, starts[k]);
    mtkref::Put(want, 28, {'E', 'N', 'F', 'B'});
    mtkref::PutLE32(want, 160, 3);
    EXPECT_EQ(bytes_at(page_data(*s, 4, 2, img).data[1], kPage), with_spare(want));

    // Attribute 0x40 lists its blocks too.
    want = bytes_at(img.page(7, 0), kPage);
    mtkref::PutLE32(want, 0, 13);
    EXPECT_EQ(bytes_at(page_data(*s, 7, 0, img).data[1], kPage), with_spare(want));

    // The ex-header page, built from the image with DUT 1's blocks.
    want = bytes_at(img.page(3, 0), kPage);
    mtkref::PutLE32(want, 132, 2);
    mtkref::PutLE32(want, 140, 3);
    mtkref::PutLE32(want, 208, 3);
    EXPECT_EQ(bytes_at(page_data(*s, 3, 0, img).data[1], kPage), with_spare(want));
    for (const auto& l : sim::console::lines()) ADD_FAILURE() << l;
    s->DeleteObj();
}

// FMD 5: a code partition with attribute 0x40 has its first block moved to
// its end (map and remap index); new devices start with no remap records.
TEST_F(MtkQpnV306, Fmd5RotationAndNewDevices) {
    fmd5_image(0x40);
    BadBlockMgr* s = build(185, geo);
    report(*s, {{}, {1, 101}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(map_of(*s, 3, 5), (std::vector<std::vector<u32>>{{3, 4, 3, 3}, {2, 3, 2, 2}}));
    Image img(geo, 7);
    // The ex-header (block 0, byte 0) names logical 3 and 4 by their indexes.
    const uchar* ex = page_data(*s, 0, 0, img).data[1];
    EXPECT_EQ(codec::GetLe32(ex + 56), 4u);
    EXPECT_EQ(codec::GetLe32(ex + 64), 3u);

    Bytes want = with_spare(bytes_at(img.page(6, 0), kPage), true, 0, false);
    EXPECT_NE(bytes_at(page_data(*s, 6, 0, img).data[1], kPage), want);  // DUT 1's remap
    s->NewDevicesNotify();
    EXPECT_EQ(bytes_at(page_data(*s, 6, 0, img).data[1], kPage), want);
    s->DeleteObj();
}

// Set-up errors, with the V306 lines and file name.
TEST_F(MtkQpnV306, SetupErrors) {
    struct Case {
        std::vector<Part> parts;
        u16 line;
        const char* message;
    };
    const Case cases[] = {
        {{}, 466, "Image Error: Number of Partitions set to 0."},
        {{{1, 2, 0, 0}, {2048, 1, 0, 0}}, 491, "Partition Address exceeds device size."},
        {{{1, 2, 0x80, 0}, {3, 1, 0, 0}}, 652, "B-Image is not the last code image"},
        {{{1, 2, 0x10, 0}, {3, 1, 0, 0}}, 658, "U-Image is not the last code image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        host.set_feature("Max Partitions", 0);
        set_parts(c.parts);
        host.set_feature("Feature set", 1);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(geo);
        host.set_feature("Bad block handling type", 185);
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        ASSERT_NE(s, nullptr);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, "BBMgr_MTK_QPN_V306", c.message);
        s->DeleteObj();
    }
}

}  // namespace
