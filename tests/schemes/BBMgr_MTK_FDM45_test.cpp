// Scheme "MTK NAND FDM 4.5" (157): reserved partition extents, the FOTA
// control block, the "RESB" marker and the version 2 spare layout.
#include "schemes/skip_map_fixture.h"

#include "codec/bytes.h"
#include "mtk_spare_reference.h"

#include <cstring>
#include <string>

namespace {

using maptest::BbmTest;
using maptest::bytes_at;
using maptest::Geometry;
using maptest::Image;
using maptest::page_data;
using maptest::phys_of;
using Bytes = std::vector<uchar>;

constexpr u32 kUnused = 0xFFFFFFFF;

struct Part {
    u32 start, size, code, mrflag, max;
};

class MtkFdm45 : public BbmTest {
protected:
    MtkFdm45() { geo.pages_per_block = 4; }
    void set_parts(const std::vector<Part>& parts, u32 version, u32 featureSet) {
        for (u32 i = 0; i < 16; ++i) {
            const Part p = i < parts.size() ? parts[i] : Part{kUnused, 0, 0, 0, 0};
            const std::string b = "MTK Partition " + std::to_string(i + 1) + " ";
            host.set_feature(b + "Start", p.start);
            host.set_feature(b + "Size", p.size);
            host.set_feature(b + "CodeFlag", p.code);
            host.set_feature(b + "MRFlag", p.mrflag);
            host.set_feature(b + "Max blocks", p.max);
        }
        host.set_feature("Version", version);
        host.set_feature("Feature set", featureSet);
    }
    Geometry geo;
};

// Feature set bit 0 clear: partitions 0 to 3 by skip placement, partition 4
// right after partition 3's last physical block, partition 5 at partition
// 4's physical start + 20; the FOTA control pages in partition 1's block.
TEST_F(MtkFdm45, ReservedExtentsAndFotaControlBlock) {
    set_parts({{0, 2, 1, 0, 0},
               {2, 3, 1, 1, 0},
               {5, 3, 1, 2, 0},
               {8, 4, 1, 0, 0},
               {12, 5, 1, 0, 20},
               {17, 4, 1, 0, 0}},
              1, 0);
    BadBlockMgr* s = build(157, geo);
    report(*s, {{}, {3, 13}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 11), (std::vector<u32>{11, 12, 11, 11}));
    EXPECT_EQ(phys_of(*s, 12), (std::vector<u32>{12, 14, 12, 12}));
    EXPECT_EQ(phys_of(*s, 16), (std::vector<u32>{16, 18, 16, 16}));
    EXPECT_EQ(phys_of(*s, 17), (std::vector<u32>{32, 34, 32, 32}));
    EXPECT_EQ(phys_of(*s, 20), (std::vector<u32>{35, 37, 35, 35}));

    Image img(geo, 24);
    // Page 0: the signature, and the image's spare.
    maptest::PageData d = page_data(*s, 2, 0, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    Bytes want = bytes_at(img.page(2, 0), 2112);
    const char sig[] = "MTK_FOTA_SUPER_BLOCK_HEADER_V01";
    std::memcpy(want.data(), sig, 31);
    EXPECT_EQ(bytes_at(d.data[1], 2112), want);

    // Page 1: the partition ranges of DUT 1 and their sum.
    d = page_data(*s, 2, 1, img);
    want = bytes_at(img.page(2, 1), 2112);
    mtkref::PutLE32(want, 4, 4);
    const u32 ranges[14][3] = {{6, 8, 8}, {9, 12, 12}, {14, 18, 33}, {34, 37, 37}};
    for (u32 j = 2; j < 16; ++j) {
        const std::size_t at = 8 + 12 * (j - 2) + (j >= 12 ? 16 : 0);
        for (u32 w = 0; w < 3; ++w) mtkref::PutLE32(want, at + 4 * w, ranges[j - 2][w]);
    }
    for (u32 i = 128; i < 144; ++i) want[i] = 0xFF;
    for (u32 i = 192; i < 268; ++i) want[i] = 0;
    u32 sum = 0;
    for (u32 i = 0; i < 268; i += 4) sum += codec::GetLe32(want.data() + i);
    mtkref::PutLE32(want, 268, sum);
    Bytes spare(want.begin() + 2048, want.end());
    mtkref::Put(want, 2048, mtkref::V1TwoKB(want.data(), spare, false, 4, 0));
    EXPECT_EQ(bytes_at(d.data[1], 2112), want);

    // Page 2: the table from partition 2 on, "RESB" for MRFlag 2.
    d = page_data(*s, 2, 2, img);
    want = bytes_at(img.page(2, 2), 2112);
    const u32 starts[10] = {6, 9, 14, 34, 0, 0, 0, 0, 0, 0};
    for (u32 t = 0; t < 10; ++t) mtkref::PutLE32(want, 8 + 8 * t, starts[t]);
    mtkref::Put(want, 12, {'R', 'E', 'S', 'B'});
    mtkref::PutLE32(want, 88, 4);
    spare.assign(want.begin() + 2048, want.end());
    mtkref::Put(want, 2048, mtkref::V1TwoKB(want.data(), spare, false, 4, 0));
    EXPECT_EQ(bytes_at(d.data[1], 2112), want);

    // No partition table on the last page, no block list for "RESB".
    EXPECT_EQ(page_data(*s, 2, 3, img).mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(page_data(*s, 5, 0, img).mode, BadBlockMgr::DATA_MODE_SAME);
    s->DeleteObj();
}

// A partition that outgrows its reserved extent fails the socket instead of
// sharing blocks with the next partition.
TEST_F(MtkFdm45, PartitionBeyondItsExtentFailsTheSocket) {
    set_parts({{0, 2, 1, 0, 0}, {2, 3, 1, 0, 0}, {5, 3, 1, 0, 4}, {9, 3, 1, 0, 0}}, 1, 0);
    BadBlockMgr* s = build(157, geo);
    report(*s, {{}, {}, {6, 7}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.event_log().back(), "Partition 3 exceeds its reserved blocks, on DUT2 \n");
    report(*s, {{}, {}, {6}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(phys_of(*s, 9), (std::vector<u32>{9, 9, 9, 9}));  // physical start 5 + 4
    s->DeleteObj();
}

// Feature set bit 0 set and "Version" 2: the single partition table with a
// 32-bit count, version 2 codes and no sum word; the pattern page with the
// 8-byte code in groups 0 and 1.
TEST_F(MtkFdm45, PartitionTableAndVersion2Spare) {
    set_parts({{0, 3, 1, 0, 0}, {3, 5, 1, 2, 0}, {16, 512, 0, 0, 300}}, 2, 1);
    const u32 blockBytes = 4 * 2112;
    Bytes image(std::size_t(blockBytes) * 318 + 1200, 0);
    for (u32 k = 0; k < 300; ++k) mtkref::PutLE32(image, std::size_t(blockBytes) * 318 + 4 * k, k);
    host.set_image(image);
    BadBlockMgr* s = build(157, geo);
    report(*s, {{}, {20}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    Image img(geo, 320);

    maptest::PageData d = page_data(*s, 3, 3, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    Bytes want = bytes_at(img.page(3, 3), 2112);
    mtkref::PutLE32(want, 8, 3);
    mtkref::Put(want, 12, {'R', 'E', 'S', 'B'});
    for (u32 t = 1; t < 10; ++t) mtkref::PutLE32(want, 8 + 8 * t, 0);
    mtkref::PutLE32(want, 88, 1);
    Bytes spare(want.begin() + 2048, want.end());
    mtkref::Put(want, 2048, mtkref::V2TwoKB(want.data(), spare, false, 4));
    EXPECT_EQ(bytes_at(d.data[0], 2112), want);
    EXPECT_EQ(page_data(*s, 3, 0, img).mode, BadBlockMgr::DATA_MODE_SAME);  // no list for "RESB"

    d = page_data(*s, 316, 0, img);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    want = bytes_at(img.page(316, 0), 2112);
    mtkref::PutLE32(want, 64, 13);
    mtkref::PutLE32(want, 320, 13);
    spare.assign(want.begin() + 2048, want.end());
    mtkref::Put(want, 2048, mtkref::V2TwoKB(want.data(), spare, true, 2));
    EXPECT_EQ(bytes_at(d.data[1], 2112), want);
    EXPECT_EQ(phys_of(*s, 16 + 299), (std::vector<u32>{16 + 300 + 12, 16 + 300 + 13, 328, 328}));
    s->DeleteObj();
}

}  // namespace
