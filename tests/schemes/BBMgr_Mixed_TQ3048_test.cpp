// "BBM Mixed TQ3048" (287): typed partitions, the boot-loader headers of
// blocks 1-3, the RAW window moved past bad blocks, the RSC and ARM DSP
// windows, the per-socket partition table page, the reserved pool, and the
// settings and bad blocks it refuses.
#include "partition_schemes_fixture.h"
#include "partition_codes_reference.h"

namespace {

using namespace parttest;
using coderef::Bytes;

constexpr const char* kFile = "BBMgr_Mixed_TQ3048";

struct TqPart {
    u32 attr, start_blk, start_page, size_bytes;
};

class MixedBootTq3048 : public PartitionSchemeTest {
protected:
    void set_layout(const std::vector<TqPart>& parts) {
        for (u32 n = 1; n <= 256; ++n) {
            std::string base = "TQ3048 Partition ";
            base.append(std::to_string(n));
            host.set_feature(base + " Attribute", n <= parts.size() ? parts[n - 1].attr : kNone);
            if (n > parts.size()) continue;
            host.set_feature(base + " StartBlk", parts[n - 1].start_blk);
            host.set_feature(base + " StartPage", parts[n - 1].start_page);
            host.set_feature(base + " SizeByte", parts[n - 1].size_bytes);
        }
    }
    // Boot-loader partitions at blocks 1 (5 pages) and 2 (2 pages), RAW at
    // block 10, an RSC of three blocks at 20 with its companion record, one
    // ARM DSP instance: part A at 100 (ten blocks), part B at 150 (five).
    void standard_layout(std::vector<TqPart> extra = {}) {
        std::vector<TqPart> parts{{0x20000000, 1, 0, 10000},          {0x21000000, 2, 0, 4096},
                                  {0x30000000, 10, 0, 0},             {0x40ABCDEF, 20, 0, 3 * 64 * 2048},
                                  {0x70000000, 7, 8, 9},              {0xA0000000, 100, 3, 10 * 64 * 2048},
                                  {0xB0000000, 150, 4, 5 * 64 * 2048}};
        parts.insert(parts.end(), extra.begin(), extra.end());
        set_layout(parts);
        host.set_feature("MON: Number of Reserved blocks", 16);
        host.set_feature("bootHeaderVersion", 1);
        host.set_feature("StartBootAddr", 0x12345);
        host.set_feature("ARMDSP Checksum 0", 0xC0FFEE);
    }
    BadBlockMgr* scanned(const std::vector<std::vector<u32>>& bad) {
        BadBlockMgr* s = build(287);
        report(*s, bad);
        host.clear_records();
        EXPECT_FALSE(s->BadBlocksReadNotify());
        return s;
    }
};

// The table page as the format gives it, for the standard layout, with the
// socket's RAW window and physical blocks of the RSC and the ARM DSP parts.
std::vector<u8> ExpectedTablePage(u32 rawStart, u32 rscPhys, u32 armAPhys, u32 armBPhys) {
    std::vector<u8> page(kPageBytes, 0xFF);
    const u32 armA[] = {armAPhys, 640, 10 * 64 * 2048, 0xC0FFEE};
    const u32 armB[] = {armBPhys, 0, 320, 5 * 64 * 2048, 1, 1};
    const u32 record[] = {rawStart, rawStart + 2, 180, 2047};
    const u32 rsc[] = {0xABCDEF, 7, 8, 9, rscPhys, 0, 192, 3 * 64 * 2048};
    for (u32 k = 0; k < 4; ++k) coderef::PutLe32(page, 4 * k, armA[k]);
    for (u32 k = 0; k < 6; ++k) coderef::PutLe32(page, 100 + 4 * k, armB[k]);
    for (u32 k = 0; k < 4; ++k) coderef::PutLe32(page, 400 + 4 * k, record[k]);
    coderef::PutLe32(page, 416, 1);
    for (u32 k = 0; k < 8; ++k) coderef::PutLe32(page, 420 + 4 * k, rsc[k]);
    page[2044] = 0x34;
    page[2045] = 0x12;
    page[2046] = 0x55;
    page[2047] = 0xAA;
    return page;
}

// Words 0-19 of the boot-loader header per version, as the format lists
// them (boot address 0x12345, the partition's pages and start block).
std::vector<u8> ExpectedHeaderPage(u32 version, u32 pages, u32 startBlock) {
    const u32 v8[] = {0x0104886C, 0x0104886C, 0x01080840};
    const u32 v9[] = {1792, 1792, 512};
    const u32 v14[] = {0x1F20011F, 0x1F300016, 0x1F200119};
    const u32 v15[] = {0x02F25F13, 0x03F27F13, 0x02F24F22};
    const u32 v16[] = {50721, 116257, 50721};
    const u32 v17[] = {1881, 2015, 1881};
    const u32 v18[] = {0x10912A0A, 0x10912A0A, 0x0A492189};
    const u32 v19[] = {0x00090005, 0x00090005, 0x00070004};
    const u32 words[20] = {0xA1ACED00,  0x12345,     pages,       startBlock,  1,           0x40900000, 0x12345678,
                           0xA1ACEDEF,  v8[version], v9[version], 0x00800000, 128,         0x12923252, 0x000A0006,
                           v14[version], v15[version], v16[version], v17[version], v18[version], v19[version]};
    std::vector<u8> page(kPageBytes, 0xFF);
    std::fill(page.begin(), page.begin() + 512, 0);
    for (u32 k = 0; k < 20; ++k) coderef::PutLe32(page, 4 * k, words[k]);
    return page;
}

TEST_F(MixedBootTq3048, TablePagesAndMaps) {
    standard_layout();
    select_all(false);
    BadBlockMgr* s = scanned({{}, {11, 21, 100}, {1}, {1, 2, 3}});
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"All three bootloader block are bad. Bad device \n"}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x8);
    // Block 0 and the RAW partition's first block carry the table page.
    EXPECT_EQ(selected(), (Ranges{{0, 0}, {10, 10}}));
    EXPECT_EQ(s->NumBlocksProgGet(), 2032u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2032u);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);

    // A window's last block runs past it onto the next block, which nothing
    // selects here; that block in place then gets nothing.
    expect_translations(*s, {
        {1, {1, 1, kNone, kNone}},      {2, {2, 2, 2, kNone}},        {10, {10, 12, 10, kNone}},
        {12, {12, 14, 12, kNone}},      {13, {13, kNone, 13, kNone}}, {15, {15, 15, 15, kNone}},
        {21, {21, 22, 21, kNone}},      {44, {44, 45, 44, kNone}},    {45, {45, kNone, 45, kNone}},
        {100, {100, 101, 100, kNone}},  {150, {150, 151, 150, kNone}}, {179, {179, 180, 179, kNone}},
        {180, {180, kNone, 180, kNone}},
    });

    make_image(60);
    Pages table = page_data(*s, 0, 63);
    EXPECT_EQ(table.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(Bytes(table.data[0], kPageBytes), ExpectedTablePage(10, 20, 100, 150));
    EXPECT_EQ(Bytes(table.data[1], kPageBytes), ExpectedTablePage(12, 20, 101, 151));
    EXPECT_EQ(Bytes(table.data[2], kPageBytes), ExpectedTablePage(10, 20, 100, 150));
    EXPECT_EQ(table.data[3], nullptr);
    Pages raw = page_data(*s, 10, 0);
    for (u32 d = 0; d < 3; ++d) EXPECT_EQ(raw.data[d], table.data[d]);
    s->DeleteObj();
}

TEST_F(MixedBootTq3048, BootBlocksAndPages) {
    standard_layout();
    BadBlockMgr* s = scanned({{}, {}, {1}, {}});
    make_image(60);
    Pages h0 = page_data(*s, 1, 0);
    EXPECT_EQ(h0.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(h0.data[2], nullptr);  // block 1 is bad on DUT 2
    EXPECT_EQ(Bytes(h0.data[0], kPageBytes), ExpectedHeaderPage(1, 5, 1));
    EXPECT_EQ(Bytes(page_data(*s, 2, 0).data[3], kPageBytes), ExpectedHeaderPage(1, 2, 2));

    struct Case {
        u32 block, page;
        const u8* expected;  // DUT 0
    } cases[] = {
        {0, 0, nullptr}, {0, 62, nullptr},         {1, 3, image_page(1, 2)}, {2, 63, image_page(2, 62)},
        {3, 0, image_page(3, 0)},  // no third boot-loader partition
        {10, 1, nullptr}, {11, 0, image_page(11, 0)}, {50, 7, image_page(50, 7)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(page_data(*s, c.block, c.page).data[0], c.expected) << c.block << "/" << c.page;
    expect_raise([&] { page_data(*s, 2032, 0); }, ERR_RANGE, 575, kFile, nullptr);
    expect_raise([&] { page_data(*s, 5, 64); }, ERR_RANGE, 575, kFile, nullptr);

    // The header versions, rebuilt at the next scan; 3 is refused there.
    for (u32 version : {0u, 2u}) {
        host.set_feature("bootHeaderVersion", version);
        s->Initialize();
        report(*s, {});
        ASSERT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(Bytes(page_data(*s, 1, 0).data[0], kPageBytes), ExpectedHeaderPage(version, 5, 1)) << version;
    }
    host.set_feature("bootHeaderVersion", 3);
    s->Initialize();
    report(*s, {});
    expect_raise([&] { s->BadBlocksReadNotify(); }, ERR_ALG_SETUP, 451, kFile,
                 "Not valid bootloader header version \n");
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
}

TEST_F(MixedBootTq3048, ReservedPoolAndSocketsWithTooManyBadBlocks) {
    standard_layout();
    host.set_feature("MON: Number of Reserved blocks", 2);
    BadBlockMgr* s = scanned({{}, {11, 21, 100}, {}, {}});
    EXPECT_EQ(host.event_log(),
              (std::vector<std::string>{"Found too many bad blocks: 3, on DUT3, max allowed is 2 \n"}));
    EXPECT_EQ(s->NumBlocksProgGet(), 2046u);
    EXPECT_EQ(selected(), (Ranges{{0, 2045}}));
    EXPECT_EQ(translate(*s, 50), (std::vector<u32>{50, kNone, 50, 50}));
    s->DeleteObj();
}

// The RAW window moves past each bad block inside it and must end before
// the first RSC partition; the windows must hold their data.
TEST_F(MixedBootTq3048, WindowsShortOfGoodBlocks) {
    standard_layout();
    BadBlockMgr* s = scanned({{10, 13}, {}, {}, {}});
    make_image(60);
    EXPECT_EQ(Bytes(page_data(*s, 0, 63).data[0] + 400, 8), (std::vector<u8>{14, 0, 0, 0, 16, 0, 0, 0}));
    EXPECT_EQ(translate(*s, 10)[0], 14u);
    s->DeleteObj();

    // A window that cannot hold its data fails that socket alone, with the
    // window's line, and leaves it no block; the others are mapped as usual.
    struct Case {
        std::vector<TqPart> parts;
        std::vector<u32> bad;
        const char* message;
    } cases[] = {
        {{{0x30000000, 10, 0, 0}, {0x40000000, 20, 0, 64 * 2048}}, {10, 13, 16, 19},
         "Too many bad blocks in RAW Persitence Partition\n"},
        // RSC data of 24 blocks: the block after them must stay in the window.
        {{{0x30000000, 10, 0, 0}, {0x40000000, 20, 0, 24 * 64 * 2048}}, {30}, "Too many bad blocks in RSC Partition\n"},
        // Part B's end block 179 is the window's last block.
        {{{0x30000000, 10, 0, 0}, {0xA0000000, 100, 0, 2048}, {0xB0000000, 175, 0, 4 * 64 * 2048}}, {120},
         "Too many bad blocks in ARM DSP instance 0 Partition\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_layout(c.parts);
        s = build(287);
        report(*s, {{}, c.bad});
        host.clear_records();
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(host.event_log(), (std::vector<std::string>{c.message}));
        ASSERT_EQ(host.dut_fails().size(), 1u);
        EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
        EXPECT_EQ(translate(*s, 25), (std::vector<u32>{25, kNone, 25, 25}));
        s->DeleteObj();
    }

    // The block after a window is taken only when its own block carries
    // nothing: selected image data there fails the socket.
    standard_layout();
    select_all(true);
    make_image(60);
    host.set_image(image);
    s = build(287);
    report(*s, {{}, {21}});
    host.clear_records();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Too many bad blocks in RSC Partition\n"}));
    EXPECT_EQ(translate(*s, 44), (std::vector<u32>{44, kNone, 44, 44}));
    s->DeleteObj();
    // An RSC partition starting at the device end is taken, not mapped.
    set_layout({{0x30000000, 10, 0, 0}, {0x40000000, 2048, 0, 2048}});
    s = scanned({});
    EXPECT_NE(sim::console::text().find("Not Flash RSC data!!!!\n"), std::string::npos);
    EXPECT_EQ(translate(*s, 12), (std::vector<u32>{12, 12, 12, 12}));
    s->DeleteObj();
}

TEST_F(MixedBootTq3048, RefusedSettings) {
    struct Case {
        std::vector<TqPart> extra;             // after the standard layout
        std::pair<const char*, u32> feature;  // set after the layout (null: none)
        const char* cleared;                  // removed after the layout
        Geometry g;
        u16 line;
        const char* message;
    } cases[] = {
        {{}, {nullptr, 0}, "TQ3048 Partition 5 Attribute", Geometry{}, 214,
         "Missing parameter: TQ3048 Partition 5 Attribute"},
        {{}, {nullptr, 0}, "TQ3048 Partition 4 StartPage", Geometry{}, 236,
         "Missing parameter: TQ3048 Partition 4 StartPage"},
        {{}, {"TQ3048 Partition 1 StartBlk", 2049}, nullptr, Geometry{}, 240,
         "Partition start block over the device size\n"},
        {{}, {"TQ3048 Partition 3 StartBlk", 2049}, nullptr, Geometry{}, 251,
         "Partition RAW start block over the device size\n"},
        {{}, {"TQ3048 Partition 4 StartBlk", 2049}, nullptr, Geometry{}, 262,
         "Partition RSC start block over the device size\n"},
        {{}, {"TQ3048 Partition 6 StartBlk", 2049}, nullptr, Geometry{}, 284,
         "Partition start block over the device size\n"},
        {{}, {nullptr, 0}, nullptr, Geometry{2048, 2048, 32, 40, 512, 16, 8}, 312,
         "Only Large page devices supportted by this BBM now"},
        {{}, {nullptr, 0}, "MON: Number of Reserved blocks", Geometry{}, 318,
         "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {{}, {"MON: Number of Reserved blocks", 2049}, nullptr, Geometry{}, 321,
         "the value of 'MON: Number of Reserved blocks' is over range!"},
        {{}, {"MON: Number of Reserved blocks", 511}, nullptr, Geometry{}, 324, "No Enough space for the BB table\n"},
        {{}, {nullptr, 0}, "ARMDSP Checksum 0", Geometry{}, 336, "Missing parameter: ARMDSP Checksum 0"},
        // Instances the formats cannot hold.
        {{{0x23000000, 3, 0, 10}}, {nullptr, 0}, nullptr, Geometry{}, 300,
         "TQ3048 Partition 8 Attribute 0x23000000: instance not supported\n"},
        {{{0x40000000, 30, 0, 10}}, {nullptr, 0}, nullptr, Geometry{}, 300,
         "TQ3048 Partition 8 Attribute 0x40000000: instance not supported\n"},
        {{{0x42000000, 30, 0, 10}}, {nullptr, 0}, nullptr, Geometry{}, 300,
         "Partitions of type 0x40 to 0x6F must be numbered from 0x40 on\n"},
        {{{0xA1000000, 300, 0, 10}}, {nullptr, 0}, nullptr, Geometry{}, 300,
         "ARM DSP parts A and B must come in pairs\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        standard_layout(c.extra);
        if (c.feature.first) host.set_feature(c.feature.first, c.feature.second);
        if (c.cleared) host.clear_feature(c.cleared);
        expect_init_raise(287, ERR_ALG_SETUP, c.line, kFile, c.message, c.g);
    }
    // The layout ends at the first number without a partition.
    standard_layout();
    host.set_feature("TQ3048 Partition 6 Attribute", kNone);
    host.set_feature("TQ3048 Partition 9 Attribute", 0x23000000);
    BadBlockMgr* s = build(287);
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
}

}  // namespace
