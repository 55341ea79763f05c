// Scheme 267 "Skip Quellin": skip bad blocks in contiguous user partitions,
// blocks without data left out of programming, and a per-socket header page
// in page 0 of logical block 0.
#include "schemes/skip_page_schemes_fixture.h"

#include <cstring>

namespace {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using bbmtest::Geometry;
using skippagetest::Image;
using skippagetest::page_data;
using skippagetest::put_le32;

constexpr u32 kId = 267;
constexpr u32 kBlockSize = 64 * 2048;  // bytes of main area per block
const char* const kFile = "BBMgr_Skip_Quellin";

// The t = 8 generator over GF(2^13) with x^13 + x^4 + x^3 + x + 1, the
// coefficient of x^0 first.
const char* const kGenerator =
    "110001001101111100100011101000111000001011100001110010000011000011011110000001110010100010011111101010001";

// The 13-byte code by long division: data bits most significant first,
// the 104-bit remainder of x^104 m(x) highest degree first.
std::vector<uchar> ReferenceCode(const uchar* data, std::size_t n) {
    const std::size_t r = std::strlen(kGenerator) - 1;
    std::vector<u8> word;
    for (std::size_t i = 0; i < n; ++i)
        for (int b = 7; b >= 0; --b) word.push_back(u8((data[i] >> b) & 1));
    const std::size_t bits = word.size();
    word.resize(bits + r, 0);
    for (std::size_t i = 0; i < bits; ++i)
        if (word[i])
            for (std::size_t j = 0; j <= r; ++j) word[i + j] ^= u8(kGenerator[r - j] - '0');
    std::vector<uchar> code(13, 0);
    for (std::size_t k = 0; k < r; ++k) code[k / 8] |= uchar(word[bits + k] << (7 - k % 8));
    return code;
}

struct Entry {
    u32 start, length, span;  // in blocks
};

// A header from the layout table.
std::vector<uchar> ExpectedHeader(const std::vector<Entry>& entries) {
    static const char* names[9] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "QuellinFS"};
    std::vector<uchar> h(428, 0);
    h[0] = 0xAD, h[1] = 0xF1, h[2] = 0x05, h[3] = 0xB0;
    put_le32(h, 4, 9);
    for (std::size_t j = 0; j < 9; ++j) {
        const std::size_t at = 8 + 28 * j;
        put_le32(h, at, entries[j].start * kBlockSize);
        put_le32(h, at + 4, entries[j].length * kBlockSize);
        put_le32(h, at + 8, entries[j].span * kBlockSize);
        std::memcpy(&h[at + 12], names[j], std::strlen(names[j]));
    }
    return h;
}

// The header page around a header.
std::vector<uchar> ExpectedPage(const std::vector<uchar>& header) {
    std::vector<uchar> p(2112, 0xFF);
    std::copy(header.begin(), header.end(), p.begin());
    p[2049] = 0x85, p[2050] = 0x19;
    for (std::size_t q = 0; q < 4; ++q) {
        const std::vector<uchar> code = ReferenceCode(&p[512 * q], 512);
        std::copy(code.begin(), code.end(), p.begin() + long(2048 + 3 + 16 * q));
    }
    return p;
}

class SkipQuellin : public BbmTest {
protected:
    // Map 1 as the host holds it, blocks 0 to n - 1.
    std::vector<bool> program_map(u32 n = 2048) {
        std::vector<bool> m(n);
        for (u32 b = 0; b < n; ++b) m[b] = host.block_enable(BLK_MAP_PROGRAM, b);
        return m;
    }
    // Selected exactly in the given [first, end) ranges.
    static std::vector<bool> selected(const std::vector<std::pair<u32, u32>>& ranges, u32 n = 2048) {
        std::vector<bool> m(n, false);
        for (auto [first, end] : ranges)
            for (u32 b = first; b < end; ++b) m[b] = true;
        return m;
    }
};

TEST_F(SkipQuellin, Registered) { skippagetest::expect_registered(kId, "Skip Quellin", kFile); }

// The reference division gives the code of the erased quarter as its own
// known answer.
TEST(SkipQuellinReference, CodeOfAnErasedQuarter) {
    const std::vector<uchar> ff(512, 0xFF);
    const std::vector<uchar> want = {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};
    EXPECT_EQ(ReferenceCode(ff.data(), 512), want);
    EXPECT_EQ(ReferenceCode(std::vector<uchar>(512, 0).data(), 512), std::vector<uchar>(13, 0));
}

// Each socket's header gives the physical byte positions of partitions 1
// to 9 on that socket; entries of unused partitions are empty and sit where
// the last used one ends. A partition that reaches the device end spans to
// it even when bad blocks would push its End past it.
TEST_F(SkipQuellin, HeaderPagePerSocket) {
    set_partitions({{0, 9, 5}, {10, 19, 3}, {20, 2047, 100}});
    BadBlockMgr* s = build(kId);
    report(*s, {{3, 15}, {}, {}, {2040}});
    EXPECT_FALSE(s->BadBlocksReadNotify());

    const Entry rest{2048, 0, 0};
    const std::vector<Entry> shifted = {{0, 5, 11}, {11, 3, 11}, {22, 100, 2026}, rest, rest, rest, rest, rest, rest};
    const std::vector<Entry> plain = {{0, 5, 10}, {10, 3, 10}, {20, 100, 2028}, rest, rest, rest, rest, rest, rest};
    Image image(2);
    const skippagetest::PageOut out = page_data(*s, 0, 0, image);
    EXPECT_EQ(out.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 d = 0; d < 4; ++d) {
        ASSERT_NE(out.data[d], nullptr);
        const std::vector<uchar> want = ExpectedPage(ExpectedHeader(d == 0 ? shifted : plain));
        EXPECT_EQ(std::vector<uchar>(out.data[d], out.data[d] + 2112), want) << "DUT " << d;
    }
    const std::vector<uchar> erasedCode = {0x10, 0xAE, 0xD1, 0xF6, 0x12, 0x6C, 0x65, 0x3D, 0x68, 0x86, 0x1A, 0xDB, 0x4A};
    EXPECT_EQ(std::vector<uchar>(out.data[0] + 2048 + 19, out.data[0] + 2048 + 32), erasedCode);

    // Every other page comes from the image.
    for (auto [block, page] : {std::pair{0u, 1u}, {1u, 0u}}) {
        const skippagetest::PageOut o = page_data(*s, block, page, image);
        EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_SAME);
        for (uchar* p : o.data) EXPECT_EQ(p, image.page(block, page));
    }
    EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
    s->DeleteObj();
}

// Blocks without data leave the program selection: the rest of each
// partition after its data, and after the last partition's data the rest of
// the device; block 0, which holds the header page, is always selected.
TEST_F(SkipQuellin, BlocksWithoutDataAreDeselected) {
    std::vector<bbmtest::BbmTest::Partition> parts;
    std::vector<std::pair<u32, u32>> data;
    for (u32 n = 0; n < 15; ++n) {
        parts.push_back({100 * n, 100 * n + 99, 50});
        data.push_back({100 * n, 100 * n + 50});
    }
    parts.push_back({1500, 2047, 300});
    data.push_back({1500, 1800});
    set_partitions(parts);
    const u32 commits = host.commits();
    BadBlockMgr* s = build(kId);
    EXPECT_EQ(program_map(), selected(data));
    EXPECT_GT(host.commits(), commits);
    s->DeleteObj();

    for (u32 b = 0; b < 2048; ++b) host.set_block_enable(BLK_MAP_PROGRAM, b, true);
    set_partitions({{5, 20, 10}, {21, 2047, 50}});
    s = build(kId);
    EXPECT_EQ(program_map(), selected({{0, 1}, {5, 15}, {21, 71}}));
    s->DeleteObj();
}

// Partitions that do not follow each other block by block: the two lines,
// then ERR_RANGE at line 425 without a message, before the selection is
// touched.
TEST_F(SkipQuellin, PartitionsMustBeContiguous) {
    set_partitions({{0, 9, 1}, {10, 19, 1}, {20, 29, 1}, {31, 2047, 1}});
    host.set_feature("Bad block handling type", kId);
    BadBlockMgr::BB_SCHEME_PARAMS p = params();
    BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
    host.clear_records();
    expect_raise([&] { s->Initialize(); }, ERR_RANGE, 425, kFile, nullptr);
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{
                                    "BBMgr_Skip_Quellin::Initialize===> Partition table check failed!",
                                    "Partition 3 start 31 not contiguous with Parition 2 end 29\n"}));
    EXPECT_EQ(program_map(), std::vector<bool>(2048, true));
    s->DeleteObj();
}

// Layouts whose gaps cannot be counted are refused as set-up errors.
TEST_F(SkipQuellin, LayoutsThatCannotBePlaced) {
    using P = bbmtest::BbmTest::Partition;
    const P none{0xFFFFFFFFu, 0xFFFFFFFFu, 0};
    struct Case {
        std::vector<P> parts;
        u16 line;
        const char* message;
    } cases[] = {
        {{none, {0, 9, 1}}, 380, "Missing parameter: QMP Partition 1 Start"},
        {{{0, 9, 1}, none, {20, 29, 1}}, 390, "Invalid setting for \"QMP Partition 3 Start\""},
        {{{0, 2048, 1}}, 390, "Invalid setting for \"QMP Partition 1 End\""},
        {{{10, 9, 0}}, 390, "Invalid setting for \"QMP Partition 1 End\""},
        {{{0, 9, 11}}, 390, "Invalid setting for \"QMP Partition 1 Length\""},
    };
    for (const Case& c : cases) {
        set_partitions(c.parts);
        host.set_feature("Bad block handling type", kId);
        BadBlockMgr::BB_SCHEME_PARAMS p = params();
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, kFile, c.message);
        s->DeleteObj();
    }
    // The layout is that of 2048-byte pages.
    set_partitions({{0, 9, 1}});
    BadBlockMgr::BB_SCHEME_PARAMS p = params(Geometry{2048, 2048, 32, 40, 512, 16});
    BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 300, kFile, "Page Size is not supported");
    s->DeleteObj();
}

// A refused socket failure keeps the headers of the last good scan; a
// second Initialize keeps the buffers; destruction returns them.
TEST_F(SkipQuellin, LifeCycle) {
    set_partitions({{0, 2047, 10}});
    BadBlockMgr* s = build(kId);
    const std::size_t taken = host.live_allocations();
    EXPECT_EQ(taken, 5u);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), taken);
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    host.set_dut_fail_answer(false);
    report(*s, {{0}, {}, {}, {}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
    Image image(1);
    const skippagetest::PageOut out = page_data(*s, 0, 0, image);
    const Entry rest{2048, 0, 0};
    EXPECT_EQ(std::vector<uchar>(out.data[0], out.data[0] + 428),
              ExpectedHeader({{0, 10, 2048}, rest, rest, rest, rest, rest, rest, rest, rest}));
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(sim::console::text(), "BBMgr_Skip: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

}  // namespace
