// "TREVANO UBI Style" (250) and the work of the UBI image partition family:
// the header read from the image, the program selection, the per-socket maps
// of data and blank areas, the pages handed out, the erase-counter page
// against the published UBI format, and the refused headers.
#include "ubi_schemes_fixture.h"

namespace {

using namespace ubitest;
using coderef::Bytes;

constexpr const char* kFile = "BBMgr_TREVANOUBI";

class UbiTrevano : public UbiSchemeTest {
protected:
    // P0 holds data only, P1 and P2 are UBI partitions with blank areas:
    //   P0 logical 1-4 on 10-15, P1 5-7 and blank 10-14 on 20-27,
    //   P2 8-9 and blank 15-17 on 40-44.
    void three_partitions() { ubi_image(20, 3, {{0, 4, 10, 6, 0}, {4, 3, 20, 8, 1}, {7, 2, 40, 5, 1}}); }
};

// The UBI erase-counter header as UBI publishes it (big-endian fields, CRC-32
// over bytes 0-59), with every 32-bit group reversed as the target stores
// it, then the rest of the page 0xFF and the spare parity of each sector:
// GF(2^14) BCH, t = 4, generator 0x1B98B3A06375B75, over the 512 main bytes
// and 9 spare bytes 0xFF, at spare bytes 16k+9 .. 16k+15.
std::vector<u8> ExpectedEcPage(const u8 seq[4]) {
    std::vector<u8> ubi(64, 0);
    coderef::PutBe32(ubi, 0, 0x55424923);  // "UBI#"
    ubi[4] = 1;                             // version
    coderef::PutBe32(ubi, 16, 0x800);       // VID header offset
    coderef::PutBe32(ubi, 20, 0x1000);      // data offset
    // The image holds the sequence number in the target's (reversed) order.
    coderef::PutBe32(ubi, 24, u32(seq[3]) << 24 | u32(seq[2]) << 16 | u32(seq[1]) << 8 | seq[0]);
    coderef::PutBe32(ubi, 60, coderef::Crc32Reflected(0xFFFFFFFFu, ubi.data(), 60));

    std::vector<u8> page(kPageBytes, 0xFF);
    for (std::size_t g = 0; g < 64; g += 4)
        for (std::size_t b = 0; b < 4; ++b) page[g + b] = ubi[g + 3 - b];
    const std::vector<u8> gen = coderef::GeneratorFromBits(0x1B98B3A06375B75ULL);
    for (std::size_t k = 0; k < 4; ++k) {
        std::vector<u8> message(page.begin() + long(512 * k), page.begin() + long(512 * k + 512));
        message.insert(message.end(), 9, 0xFF);
        const std::vector<u8> parity = coderef::BchParity(gen, message);
        std::copy(parity.begin(), parity.end(), page.begin() + long(2048 + 16 * k + 9));
    }
    return page;
}

TEST_F(UbiTrevano, ReferenceCodesAreTheCatalogueOnes) {
    const u8 check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(coderef::Crc32Reflected(0xFFFFFFFFu, check, 9), 0x340BC6D9u);
}

// Data blocks map from PStart over the good blocks, the blank area takes the
// good blocks after them, what does not fit stays unmapped; a socket short
// of blocks is failed and still mapped.
TEST_F(UbiTrevano, SelectionAndMaps) {
    three_partitions();
    select_all(false);
    host.set_block_enable(BLK_MAP_PROGRAM, 2, true);
    host.set_block_enable(BLK_MAP_PROGRAM, 30, true);
    BadBlockMgr* s = build(250);
    // Block 0 and the tail out, UBI data and blank areas in, a data-only
    // partition as the host had it.
    EXPECT_EQ(selected(), (Ranges{{2, 2}, {5, 17}}));
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);

    report(*s, {{}, {21}, {11, 22, 23}, {10, 11, 12}});
    host.clear_records();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Not enough blocks in partition 0 on SKT 1 \n"}));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::READ);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x8);
    EXPECT_EQ(host.dut_fails()[0].address, 0u);
    EXPECT_EQ(host.dut_fails()[0].data, 1);

    expect_translations(*s, {
        {0, {kNone, kNone, kNone, kNone}}, {1, {10, 10, 10, 13}},         {2, {11, 11, 12, 14}},
        {3, {12, 12, 13, 15}},             {4, {13, 13, 14, kNone}},      {5, {20, 20, 20, 20}},
        {6, {21, 22, 21, 21}},             {7, {22, 23, 24, 22}},         {8, {40, 40, 40, 40}},
        {9, {41, 41, 41, 41}},             {10, {23, 24, 25, 23}},        {11, {24, 25, 26, 24}},
        {12, {25, 26, 27, 25}},            {13, {26, 27, kNone, 26}},     {14, {27, kNone, kNone, 27}},
        {15, {42, 42, 42, 42}},            {17, {44, 44, 44, 44}},        {18, {kNone, kNone, kNone, kNone}},
        {2047, {kNone, kNone, kNone, kNone}},
    });

    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

// An empty first page of a UBI data block is replaced by the erase-counter
// page and the block's other pages are dropped; a blank-area block gets the
// page in page 0 only where the image is empty there; unmapped sockets get
// nothing.
TEST_F(UbiTrevano, PagesHandedOut) {
    three_partitions();
    for (u32 b : {5u, 1u, 10u, 14u, 15u}) blank(b, 0);
    BadBlockMgr* s = build(250);
    report(*s, {{}, {21}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());

    Pages ec1 = page_data(*s, 5, 0);
    EXPECT_EQ(ec1.mode, BadBlockMgr::DATA_MODE_SAME);
    ASSERT_NE(ec1.data[0], nullptr);
    EXPECT_NE(ec1.data[0], page_of(5, 0));
    for (uchar* p : ec1.data) EXPECT_EQ(p, ec1.data[0]);
    for (u32 page : {1u, 63u}) {
        Pages dropped = page_data(*s, 5, page);
        for (uchar* p : dropped.data) EXPECT_EQ(p, nullptr) << page;
    }
    struct Case {
        u32 block, page;
        const u8* expected;  // every socket
    } cases[] = {
        {6, 0, page_of(6, 0)},   {6, 1, page_of(6, 1)},  {1, 0, page_of(1, 0)},  // data as in the image
        {8, 0, page_of(8, 0)},   {10, 0, ec1.data[0]}, {10, 1, nullptr},       // blank area of P1
        {12, 0, nullptr},        {18, 0, nullptr},                              // image not empty; unused
    };
    for (const Case& c : cases) {
        Pages p = page_data(*s, c.block, c.page);
        for (uchar* d : p.data) EXPECT_EQ(d, c.expected) << c.block << "/" << c.page;
    }
    // Logical 14 has no block on socket 1 (DUT 1).
    Pages last = page_data(*s, 14, 0);
    EXPECT_EQ(last.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(last.data[1], nullptr);
    for (u32 d : {0u, 2u, 3u}) EXPECT_EQ(last.data[d], ec1.data[0]);
    // P2 has a page of its own.
    Pages ec2 = page_data(*s, 15, 0);
    ASSERT_NE(ec2.data[0], nullptr);
    EXPECT_NE(ec2.data[0], ec1.data[0]);
    s->DeleteObj();
}

TEST_F(UbiTrevano, EraseCounterPageIsTheUbiHeader) {
    three_partitions();
    blank(5, 0);
    blank(15, 0);
    // P2's first image block carries the image sequence at byte 24.
    const u8 seq[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(page_at(8, 0) + 24, seq, 4);
    publish();
    BadBlockMgr* s = build(250);
    report(*s, {});
    ASSERT_FALSE(s->BadBlocksReadNotify());

    const u8 blankSeq[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const std::vector<u8> ec1 = Bytes(page_data(*s, 5, 0).data[0], kPageBytes);
    const std::vector<u8> ec2 = Bytes(page_data(*s, 15, 0).data[0], kPageBytes);
    EXPECT_EQ(ec1, ExpectedEcPage(blankSeq)) << coderef::Diff(ec1, ExpectedEcPage(blankSeq));
    EXPECT_EQ(ec2, ExpectedEcPage(seq)) << coderef::Diff(ec2, ExpectedEcPage(seq));
    // The stored bytes themselves.
    EXPECT_EQ(Bytes(ec2.data(), 28),
              (std::vector<u8>{0x23, 0x49, 0x42, 0x55, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0, 0, 0, 0x10, 0, 0,
                               0x11, 0x22, 0x33, 0x44}));
    // Sectors 1-3 hold only 0xFF: the parity of 521 bytes 0xFF.
    for (u32 k = 1; k < 4; ++k)
        EXPECT_EQ(Bytes(ec1.data() + 2048 + 16 * k + 9, 7),
                  (std::vector<u8>{0x5A, 0x5C, 0xA9, 0x0D, 0x3F, 0x49, 0xC0}));
    s->DeleteObj();
}

// A partition with LSize 0 ends the partitions: the ones after it are
// neither selected nor mapped nor given a blank area.
TEST_F(UbiTrevano, EmptyPartitionEndsTheLayout) {
    ubi_image(8, 3, {{0, 2, 0, 4, 1}, {2, 0, 4, 4, 1}, {2, 3, 8, 8, 1}});
    select_all(false);
    BadBlockMgr* s = build(250);
    // Data 1-2, blank area 3-4.
    EXPECT_EQ(selected(), (Ranges{{1, 4}}));
    report(*s, {});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 2), (std::vector<u32>{1, 1, 1, 1}));
    EXPECT_EQ(translate(*s, 4), (std::vector<u32>{3, 3, 3, 3}));
    for (u32 b : {5u, 6u, 7u}) EXPECT_EQ(translate(*s, b), (std::vector<u32>{kNone, kNone, kNone, kNone})) << b;
    s->DeleteObj();
}

TEST_F(UbiTrevano, RefusedHeaders) {
    struct Case {
        u32 count;
        std::vector<UbiPart> parts;
        u32 code;
        u16 line;
        const char* message;
    } cases[] = {
        {0, {{0, 2, 0, 4, 1}}, ERR_ALG_SETUP, 201, "Image Error: Number of Partitions set to 0."},
        {16, {{0, 2, 0, 4, 1}}, ERR_ALG_SETUP, 203, "Image Error: Number of Partitions exceeds 15."},
        {1, {{0, 5, 0, 4, 1}}, ERR_ALG_SETUP, 215, "Image Error: Partition 0 size is smaller than its data."},
        {1, {{0, 2, 2040, 9, 0}}, ERR_ALG_SETUP, 215, "Image Error: Partition 0 lies beyond the device."},
        {1, {{0, 2, 0xFFFFFFF0u, 0x20, 0}}, ERR_ALG_SETUP, 215, "Image Error: Partition 0 lies beyond the device."},
        // Data past the data blocks (a gap in the logical layout), or past the image.
        {2, {{0, 2, 0, 4, 0}, {3, 2, 10, 4, 0}}, ERR_ALG_SETUP, 215,
         "Image Error: Partition 1 data lie outside the image blocks."},
        {1, {{0, 0xFFFFFFFFu, 0, 4, 0}}, ERR_ALG_SETUP, 215,
         "Image Error: Partition 0 data lie outside the image blocks."},
        {2, {{0, 2, 0, 4, 0}, {2, 2, 3, 4, 0}}, ERR_ALG_SETUP, 215,
         "Image Error: Partition 1 overlaps another partition."},
        // A blank area reaching the end of the image blocks.
        {1, {{0, 1, 0, 2047, 1}}, ERR_ASSERT, 247, "assert failed: dwEnd < m_img_blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ubi_image(4, c.count, c.parts);
        expect_init_raise(250, c.code, c.line, kFile, c.message);
    }
    // An image that does not hold the header.
    image.assign(700, 0);
    publish();
    expect_init_raise(250, ERR_ALG_SETUP, 168, kFile, "Image Error: the image is too short for its partition header.");
    // Data that reach the device's last block fail the mapping's check.
    ubi_image(4, 1, {{0, 2047, 0, 2048, 0}});
    BadBlockMgr* s = build(250);
    report(*s, {});
    expect_raise([&] { s->BadBlocksReadNotify(); }, ERR_ASSERT, 352, kFile, "assert failed: endPart<m_dev_blocks");
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
}

// Maps and pages are taken once; a later Initialize follows a new image
// (here a new image sequence) in the same buffers; the destructor frees all.
TEST_F(UbiTrevano, HostMemoryAndLaterInitialize) {
    three_partitions();
    blank(5, 0);
    BadBlockMgr* s = build(250);
    // Four maps, two erase-counter pages, the blank page.
    EXPECT_EQ(host.live_allocations(), 7u);
    report(*s, {});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    uchar* ec = page_data(*s, 5, 0).data[0];
    const u8 seq[4] = {1, 2, 3, 4};
    std::memcpy(page_at(5, 0) + 24, seq, 4);
    publish();
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), 7u);
    EXPECT_EQ(Bytes(ec + 24, 4), Bytes(seq, 4));
    EXPECT_EQ(Bytes(ec, kPageBytes), ExpectedEcPage(seq));
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
    EXPECT_EQ(sim::console::text(),
              "BBMgr_TREVANOUBI: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
