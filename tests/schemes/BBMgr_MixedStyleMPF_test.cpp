// Mixed style multiple-partition scheme (id 156): partition styles and their
// translation, the program-order swap of block 0 and the map block, the table
// pages in 528-byte sectors with their GF(2^10) Reed-Solomon parity, the
// per-partition bad block limits and the read-back of a table.

#include "nfc_bbt_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace nfcbbt;

constexpr u32 kId = 156;
const char* const kFile = "BBMgr_MixedStyleMPF";

// The parity of a 512-byte sector by its definition: GF(2^10) with
// x^10 + x^3 + 1 by shift and reduce, g = (x + a)..(x + a^8), the remainder
// of x^8 m(x) with byte 0 the coefficient of x^519, the eight 10-bit
// remainders packed from bit 0 (P0 first).
u32 gf_mul(u32 a, u32 b) {
    u32 r = 0;
    for (; b; b >>= 1) {
        if (b & 1) r ^= a;
        a <<= 1;
        if (a & 0x400) a ^= 0x409;
    }
    return r;
}
std::vector<uchar> ref_parity(const uchar* data) {
    std::vector<u32> g{1};  // g[i] = coefficient of x^i
    u32 root = 1;
    for (int i = 1; i <= 8; ++i) {
        root = gf_mul(root, 2);
        std::vector<u32> n(g.size() + 1, 0);
        for (std::size_t k = 0; k < g.size(); ++k) {
            n[k + 1] ^= g[k];
            n[k] ^= gf_mul(g[k], root);
        }
        g = n;
    }
    // Long division of x^8 m(x) by g.
    std::vector<u32> r(520, 0);  // r[d] = coefficient of x^d
    for (int k = 0; k < 512; ++k) r[std::size_t(519 - k)] = data[k];
    for (int d = 519; d >= 8; --d) {
        const u32 c = r[std::size_t(d)];
        if (!c) continue;
        for (int k = 0; k <= 8; ++k) r[std::size_t(d - 8 + k)] ^= gf_mul(c, g[std::size_t(k)]);
    }
    std::vector<uchar> out(10, 0);
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 10; ++b)
            if ((r[std::size_t(i)] >> b) & 1) out[std::size_t((10 * i + b) / 8)] |= uchar(1u << ((10 * i + b) % 8));
    return out;
}

// The table page as the scheme must write it: the image page, each sector's
// 512 data bytes 0xFF with the socket's bad blocks cleared, version in sector
// 1, signature in sector 0, parity in every sector.
std::vector<uchar> ref_table_page(const std::vector<uchar>& image, const std::vector<u32>& bad, bool lastBlock) {
    std::vector<uchar> p = image;
    for (u32 s = 0; s < 4; ++s) std::memset(p.data() + 528 * s, 0xFF, 512);
    const std::vector<uchar> map = mtd_map(2048, bad);
    std::memcpy(p.data(), map.data(), map.size());
    p[528 + 512] = 0x01;
    const char* sig = lastBlock ? "Bbt0" : "1tbB";
    std::memcpy(p.data() + 514, sig, 4);
    for (u32 s = 0; s < 4; ++s) {
        const std::vector<uchar> par = ref_parity(p.data() + 528 * s);
        std::memcpy(p.data() + 528 * s + 518, par.data(), 10);
    }
    return p;
}

class MixedStyleTest : public NfcBbtTest {
protected:
    void part(u32 n, u32 start, u32 end, u32 length, u32 attribute) {
        const std::string base = "QMP Partition " + std::to_string(n);
        host.set_feature(base + " Start", start);
        host.set_feature(base + " End", end);
        host.set_feature(base + " Length", length);
        host.set_feature(base + " Attribute", attribute);
    }
    // Style 0 at 0-9, style 1 at 10-19 (8 blocks), style 2 at 20-29
    // (8 blocks), style 3 at 2040-2047 (the map block is 2047).
    void four_styles() {
        part(1, 0, 9, 10, 0xFFFF0000);
        part(2, 10, 19, 8, 0xFFFF0001);
        part(3, 20, 29, 8, 0xFFFF0002);
        part(4, 2040, 2047, 8, 0xFFFF0003);
    }
    bool log_has(const std::string& line) const { return logged(line); }
};

TEST_F(MixedStyleTest, MixedStyleParityMatchesItsDefinition) {
    BadBlockMgr* s = build(kId);
    ASSERT_NE(s, nullptr);
    std::vector<uchar> ones(512, 0xFF), one(512, 0);
    one[511] = 1;
    // Values worked out beforehand for these two sectors.
    EXPECT_EQ(hex(ref_parity(ones.data()).data(), 10), "3F 27 56 F5 29 D8 61 D9 9D 14");
    EXPECT_EQ(hex(ref_parity(one.data()).data(), 10), "44 2F A9 03 E8 97 0E 35 83 7F");
    s->DeleteObj();
}

TEST_F(MixedStyleTest, MixedStyleAttributeGivesStylePackingAndLimit) {
    part(1, 0, 9, 6, 0x00050082);  // style 2, packed, maxBB 5
    part(2, 10, 19, 10, 0xFFFFFFFF);  // no attribute value: skip, spare blocks 0
    host.set_feature("QMP Partition 3 Start", 20);
    host.set_feature("QMP Partition 3 End", 29);
    host.set_feature("QMP Partition 3 Length", 10);
    host.set_feature("QMP Partition 3 Style", 0xFFFFFFFF);
    host.set_feature("QMP Partition 3 maxBB", 0xFFFFFFFF);
    BadBlockMgr* s = build(kId);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(log_has("Partition#0: start = 0x0, end = 0x9, length = 0x6, (datafile start = #0) NO PADDING "
                        "style = 0x2, maxBB = #5 [IN BLOCK]\n"));
    // Partition 1 lost the four filler blocks of partition 0.
    EXPECT_TRUE(log_has("Partition#1: start = 0xA, end = 0x13, length = 0xA, (datafile start = #6) "
                        "style = 0x1, maxBB = #0 [IN BLOCK]\n"));
    EXPECT_TRUE(log_has("Partition#2: start = 0x14, end = 0x1D, length = 0xA, (datafile start = #16) "
                        "style = 0xFFFFFFFF, maxBB = #-1 [IN BLOCK]\n"));
    EXPECT_TRUE(log_has("m_BBTablepagesPerBlock = #1, m_BBTablepages = #6\n"));
    EXPECT_TRUE(log_has("BB Mark Location = #49, m_bbmarkmask = 0xFF00\n"));
    host.set_current_operation(0);
    report(*s, {{}, {}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    // Packed: image block 6 is the first block of partition 1.
    EXPECT_EQ(translate(*s, 6), (std::vector<u32>{10, 10, 10, 10}));
    EXPECT_EQ(translate(*s, 15), (std::vector<u32>{19, 19, 19, 19}));
    // Partition 0 (style 2) holds image blocks 0-5 at the top of its blocks.
    EXPECT_EQ(translate(*s, 0), (std::vector<u32>{4, 4, 4, 4}));
    // Partition 2 is not supported; image blocks past every partition neither.
    expect_raise([&] { translate(*s, 16); }, ERR_RANGE, 352, kFile, nullptr);
    expect_raise([&] { translate(*s, 26); }, ERR_RANGE, 333, kFile, nullptr);
    s->DeleteObj();
}

TEST_F(MixedStyleTest, MixedStyleTranslationPerStyle) {
    four_styles();
    BadBlockMgr* s = build(kId);
    ASSERT_NE(s, nullptr);
    host.set_current_operation(0);
    report(*s, {{5, 12, 25, 29}, {}, {}, {2041}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    struct Case {
        u32 logical;
        std::vector<u32> phys;
    };
    const Case cases[] = {
        {5, {5, 5, 5, 5}},                  // none: one to one, bad or not
        {11, {11, 11, 11, 11}},             // skip: before the bad block
        {12, {13, 12, 12, 12}},             // skip: past it
        {29, {28, 29, 29, 29}},             // backward skip from End
        {25, {23, 25, 25, 25}},
        {22, {20, 22, 22, 22}},
        {2041, {2041, 2041, 2041, 2041}},  // map none: one to one
    };
    for (const Case& c : cases) EXPECT_EQ(translate(*s, c.logical), c.phys) << c.logical;
    // Image blocks 20 and 21 lie below the backward-skip partition's data.
    expect_raise([&] { translate(*s, 21); }, ERR_RANGE, 333, kFile, nullptr);

    // While programming, block 0 and the map block change places.
    host.set_current_operation(HOST_OP_PROGRAM);
    EXPECT_EQ(translate(*s, 0), (std::vector<u32>{2047, 2047, 2047, 2047}));
    EXPECT_EQ(translate(*s, 2047), (std::vector<u32>{0, 0, 0, 0}));
    EXPECT_EQ(translate(*s, 12), (std::vector<u32>{13, 12, 12, 12}));
    s->DeleteObj();
}

TEST_F(MixedStyleTest, MixedStyleProgramSelectionAndQueries) {
    four_styles();
    BadBlockMgr* s = build(kId);
    ASSERT_NE(s, nullptr);
    // Image blocks 18-21 and 30-2039 belong to no partition.
    EXPECT_EQ(selected(), (Ranges{{0, 17}, {22, 29}, {2040, 2047}}));
    EXPECT_EQ(s->BB_QueryStyle(), 2);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);
    EXPECT_EQ(s->BB_TableGetNumPages(), 8);
    int block = 0, page = 0;
    ASSERT_EQ(s->BB_TableQueryPage(0, block, page), 1);
    EXPECT_EQ(block, 22);  // the first map partition is the style 2 one: its top 8 blocks
    EXPECT_EQ(page, 0);
    ASSERT_EQ(s->BB_TableQueryPage(7, block, page), 1);
    EXPECT_EQ(block, 29);
    EXPECT_EQ(s->BB_TableQueryPage(8, block, page), 0);
    // A second Initialize keeps the scheme usable.
    s->Initialize();
    EXPECT_EQ(s->BB_TableGetNumPages(), 8);
    s->DeleteObj();
}

TEST_F(MixedStyleTest, MixedStyleTablePagesByteForByte) {
    part(1, 0, 2039, 2040, 0xFFFF0001);
    part(2, 2040, 2047, 8, 0xFFFF0003);
    BadBlockMgr* s = build(kId);
    ASSERT_NE(s, nullptr);
    const std::vector<std::vector<u32>> bad{{7, 300, 2043}, {}, {2047}, {1, 2046}};
    report(*s, bad);
    ASSERT_FALSE(s->BadBlocksReadNotify());
    host.set_current_operation(0);

    const std::vector<uchar> img(kPageBytes, 0xA5);  // what fetch's window holds
    Pages p = fetch(*s, 2046, 0);
    ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(bytes(p.data[0]), ref_table_page(img, bad[0], false));
    EXPECT_EQ(bytes(p.data[2]), ref_table_page(img, bad[2], false));
    EXPECT_EQ(p.data[3], nullptr);  // bad on that socket: nothing written
    p = fetch(*s, 2047, 0);
    EXPECT_EQ(bytes(p.data[1]), ref_table_page(img, bad[1], true));
    EXPECT_EQ(p.data[2], nullptr);
    // Pages past the table carry the image; so does the skip partition.
    p = fetch(*s, 2047, 1);
    EXPECT_EQ(p.data[1], window.data());
    p = fetch(*s, 7, 0);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(p.data[0], window.data());
    s->DeleteObj();
}

TEST_F(MixedStyleTest, MixedStyleMapBlockProgrammedFirst) {
    Geometry g;
    g.dev_blocks = g.img_blocks = 64;
    part(1, 0, 55, 56, 0xFFFF0001);
    part(2, 56, 63, 8, 0xFFFF0003);
    make_image(64);
    host.set_image(image);
    BadBlockMgr* s = build(kId, g);
    ASSERT_NE(s, nullptr);
    const std::vector<u32> bad{9, 60};
    report(*s, {bad, {}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    // Logical 0 is the map block and carries its table, built from the
    // image's block 63; the map block gets the image's block 0.
    Pages p = page_data(*s, 0, 0);
    const std::vector<uchar> img63(image_page(63, 0), image_page(63, 0) + kPageBytes);
    EXPECT_EQ(bytes(p.data[0]), ref_table_page(img63, bad, true));
    p = page_data(*s, 63, 3);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(bytes(p.data[0]), std::vector<uchar>(image_page(0, 3), image_page(0, 3) + kPageBytes));
    s->DeleteObj();
}

TEST_F(MixedStyleTest, MixedStylePartitionLimits) {
    part(1, 0, 99, 100, 0xFFFF0000);   // none: maxBB 99 by default
    part(2, 100, 199, 90, 0x00000001); // skip, maxBB 0 from the attribute
    part(3, 200, 299, 95, 0xFFFF0001); // skip, maxBB -1 from the feature
    host.set_feature("QMP Partition 3 maxBB", 0xFFFFFFFF);
    BadBlockMgr* s = build(kId);
    ASSERT_NE(s, nullptr);
    report(*s, {{}, {150}, {201, 202, 203}, {201, 202, 203, 204, 205, 206}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(log_has("There are too many bad blocks(1) in partition#1 on DUT1, only #0 BB allowed\n"));
    // No limit, but the skip must stay in the partition: 95 of 100 blocks.
    EXPECT_TRUE(log_has("Not enough good blocks(94) in partition#2 on DUT3 for #95 blocks\n"));
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::BB_MARK_READ);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
    EXPECT_EQ(host.dut_fails()[1].mask, 0x8);

    // A host that refuses to go on ends the notification with a failure.
    host.set_dut_fail_answer(false);
    report(*s, {{}, {150}, {}, {}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

TEST_F(MixedStyleTest, MixedStyleSetupErrors) {
    part(1, 0, 2048, 10, 0xFFFF0001);
    expect_init_raise(kId, ERR_ALG_SETUP, 173, kFile, "Partition End Address exceeds device size.");
    part(1, 10, 9, 1, 0xFFFF0001);
    expect_init_raise(kId, ERR_ALG_SETUP, 175, kFile, "Partition End Address below its Start.");
    part(1, 0, 9, 11, 0xFFFF0000);
    expect_init_raise(kId, ERR_ALG_SETUP, 177, kFile, "Partition Length exceeds the partition's blocks.");
}

TEST_F(MixedStyleTest, MixedStyleReadBack) {
    part(1, 0, 2039, 2040, 0xFFFF0001);
    part(2, 2046, 2047, 2, 0xFFFF0003);
    BadBlockMgr* s = build(kId);
    ASSERT_NE(s, nullptr);
    set_active(0x3);
    const std::vector<std::vector<u32>> bad{{7, 300, 2045}, {1}, {}, {}};
    report(*s, bad);
    ASSERT_FALSE(s->BadBlocksReadNotify());
    host.set_current_operation(0);
    Pages p = fetch(*s, 2046, 0);
    const std::vector<uchar> t0 = bytes(p.data[0]), t1 = bytes(p.data[1]);

    ASSERT_EQ(s->BB_InitialHandleBBMark(), 1);
    std::vector<uchar> info(2048, 0xEE);
    const auto run = [&](int q, const std::vector<uchar>& a, const std::vector<uchar>& b) {
        std::vector<u16> w0 = as_read_back(a), w1 = as_read_back(b), e(kPageBytes, 0xFFFF);
        u16* d[4] = {w0.data(), w1.data(), e.data(), e.data()};
        return s->BB_TableAnalyzeResult(q, d);
    };
    // A broken parity, then a missing signature: the socket has no table.
    std::vector<uchar> corrupt = t1;
    corrupt[100] ^= 0x10;
    EXPECT_EQ(run(0, t0, corrupt), 1);
    EXPECT_TRUE(log_has("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n"));
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    std::vector<uchar> unsigned_page = t1;
    std::memcpy(unsigned_page.data() + 514, "Bbt1", 4);
    EXPECT_EQ(run(1, t0, unsigned_page), 1);
    EXPECT_TRUE(log_has("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n"));
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);

    EXPECT_EQ(run(1, t0, t1), 1);
    EXPECT_EQ(run(2, t0, t1), 0);  // past the table pages
    ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    std::vector<uchar> want(2048, 0);
    want[7] = want[300] = want[2045] = 0x1;
    want[1] = 0x2;
    EXPECT_EQ(info, want);
    EXPECT_EQ(s->BB_GetBadBlockInfo(nullptr), 0);
    s->DeleteObj();
}

}  // namespace
