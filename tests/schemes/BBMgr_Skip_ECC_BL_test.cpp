// "Skip ECC BL" (261): page 0 of logical block 0 rewritten per socket with
// the table of where logical blocks 1 to 32 landed and the SmartMedia ECC of
// its main area, compared byte for byte with pages built here from the
// format's own definition.
#include "partition_schemes_fixture.h"

#include <array>
#include <cstring>

namespace {

using namespace parttest;

class Part4xEccBl : public PartitionSchemeTest {};

const char* const kFile = "..\\BBMgr_Skip_ECC_BL.cpp";

int Parity(unsigned v) { return __builtin_parity(v); }

// The SmartMedia code of a 256-byte chunk, step by step as the code is
// published (column table, line registers, interleave, inversion), in the
// stored order: LP07..LP00, LP15..LP08, CP5..CP0 1 1.
std::array<u8, 3> SmartMedia(const u8* d) {
    u8 t[256];
    for (unsigned v = 0; v < 256; ++v)
        t[v] = u8(Parity(v & 0x55) | Parity(v & 0xAA) << 1 | Parity(v & 0x33) << 2 | Parity(v & 0xCC) << 3 |
                  Parity(v & 0x0F) << 4 | Parity(v & 0xF0) << 5 | Parity(v) << 6);
    u8 col = 0, r2 = 0, r3 = 0;
    for (unsigned i = 0; i < 256; ++i) {
        col ^= t[d[i]] & 0x3F;
        if (t[d[i]] & 0x40) {
            r3 ^= u8(i);
            r2 ^= u8(~i);
        }
    }
    u8 hi = 0, lo = 0;
    for (int k = 7; k >= 4; --k) hi = u8(hi << 2 | ((r3 >> k) & 1) << 1 | ((r2 >> k) & 1));
    for (int k = 3; k >= 0; --k) lo = u8(lo << 2 | ((r3 >> k) & 1) << 1 | ((r2 >> k) & 1));
    return {u8(~lo), u8(~hi), u8((~col << 2) | 3)};
}

// The boot page a socket must get: the image's main area with the table at
// 8..39, the eight codes in the spare area, every other spare byte 0xFF.
std::vector<u8> BootPage(const u8* imagePage, const std::vector<u8>& table) {
    std::vector<u8> page(kPageBytes, 0xFF);
    std::memcpy(page.data(), imagePage, 2048);
    std::memcpy(page.data() + 8, table.data(), 32);
    for (u32 j = 0; j < 8; ++j) {
        const std::array<u8, 3> ecc = SmartMedia(page.data() + 256 * j);
        std::memcpy(page.data() + 2048 + 4 * j, ecc.data(), 3);
    }
    return page;
}

std::vector<u8> Table(std::initializer_list<std::pair<u32, u32>> runs) {
    std::vector<u8> t;
    for (auto [first, last] : runs)
        for (u32 v = first; v <= last; ++v) t.push_back(u8(v));
    return t;
}

// The reference itself against the published answers.
TEST_F(Part4xEccBl, SmartMediaKnownAnswers) {
    std::vector<u8> chunk(256, 0xFF);
    EXPECT_EQ(SmartMedia(chunk.data()), (std::array<u8, 3>{0xFF, 0xFF, 0xFF}));
    chunk.assign(256, 0x00);
    EXPECT_EQ(SmartMedia(chunk.data()), (std::array<u8, 3>{0xFF, 0xFF, 0xFF}));
    chunk[0] = 'a', chunk[1] = 'b', chunk[2] = 'c';
    EXPECT_EQ(SmartMedia(chunk.data()), (std::array<u8, 3>{0xFC, 0xFF, 0xC3}));
}

// Each socket's table follows its own map: a bad block shifts the entries
// after it, a block past 255 keeps its low byte, a logical block in no
// partition reads 0xFF. The four pages differ where the maps do.
TEST_F(Part4xEccBl, BootPagePerSocket) {
    Geometry many;
    many.blk_bad_max = 300;
    std::vector<u32> run;  // blocks 2 to 269: logical 2 lands on 270, 32 on 300
    for (u32 b = 2; b <= 269; ++b) run.push_back(b);
    struct Case {
        std::vector<Partition> parts;
        std::vector<std::vector<u32>> bad;
        std::vector<std::vector<u8>> tables;
    } cases[] = {
        {{{0, 99, 80}},
         {{}, {5}, {}, {}},
         {Table({{1, 32}}), Table({{1, 4}, {6, 33}}), Table({{1, 32}}), Table({{1, 32}})}},
        {{{0, 2047, 100}},
         {run, {}, {}, {}},
         {Table({{1, 1}, {14, 44}}), Table({{1, 32}}), Table({{1, 32}}), Table({{1, 32}})}},
        {{{0, 9, 5}, {20, 99, 10}},
         {{}, {}, {}, {}},
         std::vector<std::vector<u8>>(4, Table({{1, 9}, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF},
                                                {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF}, {0xFF, 0xFF},
                                                {0xFF, 0xFF}, {0xFF, 0xFF}, {20, 32}}))},
        // A bad block 5: logical 9, a reserve block, lands on block 10 by the
        // partition rule, though partition 2 holds that block.
        {{{0, 9, 5}, {10, 99, 10}},
         {{}, {5}, {}, {}},
         {Table({{1, 32}}), Table({{1, 4}, {6, 10}, {10, 32}}), Table({{1, 32}}), Table({{1, 32}})}},
    };
    for (const Case& c : cases) {
        set_partitions(c.parts);
        BadBlockMgr* s = build(261, many);
        report(*s, c.bad);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        make_image(2);
        // Chunks of known codes: all 0xFF, all 0x00, "abc" and zeros.
        u8* page0 = image.data();
        std::memset(page0 + 256, 0xFF, 256);
        std::memset(page0 + 512, 0x00, 256);
        std::memset(page0 + 768, 0x00, 256);
        std::memcpy(page0 + 768, "abc", 3);
        const Pages p = page_data(*s, 0, 0);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 d = 0; d < 4; ++d) {
            ASSERT_NE(p.data[d], nullptr);
            ASSERT_NE(p.data[d], page0);
            const std::vector<u8> got(p.data[d], p.data[d] + kPageBytes);
            EXPECT_EQ(got, BootPage(page0, c.tables[d])) << "DUT " << d;
            EXPECT_EQ(std::vector<u8>(got.begin() + 2052, got.begin() + 2064),
                      (std::vector<u8>{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFC, 0xFF, 0xC3, 0xFF}));
            EXPECT_NE(got[2048], 0xFF);  // the first chunk holds the table and image data
        }
        // Every other page is the image's own.
        const Pages other = page_data(*s, 0, 1);
        EXPECT_EQ(other.mode, BadBlockMgr::DATA_MODE_SAME);
        for (uchar* q : other.data) EXPECT_EQ(q, image_page(0, 1));
        s->DeleteObj();
    }
}

// A second Initialize keeps the buffers; the destructor returns them all.
TEST_F(Part4xEccBl, BuffersTakenOnce) {
    set_partitions({{0, 99, 80}});
    BadBlockMgr* s = build(261);
    const std::size_t live = host.live_allocations();
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), live);
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);

    host.fail_alloc_on_call(6);  // the four maps, the mark array, then the first table
    expect_init_raise(261, ERR_ALG_SETUP, 530, kFile, "No enough memory for boot block table");
    EXPECT_EQ(host.live_allocations(), 0u);
}

TEST_F(Part4xEccBl, Raises) {
    struct Missing {
        const char* feature;
        u16 line;
    } missing[] = {{"QMP Partition 5 Start", 371}, {"QMP Partition 5 End", 372}, {"QMP Partition 5 Length", 373}};
    for (const Missing& m : missing) {
        set_partitions({{0, 9, 8}});
        host.clear_feature(m.feature);
        expect_init_raise(261, ERR_ALG_SETUP, m.line, kFile, (std::string("Missing parameter: ") + m.feature).c_str());
    }
    set_partitions({{0, 2049, 8}});
    expect_init_raise(261, ERR_ALG_SETUP, 378, kFile, "Partition End Address exceeds device size.");
    set_partitions({{0, 9, 8}});
    expect_init_raise(261, ERR_ALG_SETUP, 504, kFile, "device data width specified niether 16 nor 8!?",
                      Geometry{2048, 2048, 64, 40, 512, 16, 32});
    // The boot page is laid out in bytes of an 8-bit bus.
    expect_init_raise(261, ERR_ALG_SETUP, 520, kFile, "Boot page layout not supported for this device",
                      Geometry{2048, 2048, 64, 40, 1024, 32, 16});
}

}  // namespace
