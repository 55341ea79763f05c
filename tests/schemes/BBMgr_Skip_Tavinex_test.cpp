// "Skip Tavinex" (39): page 15 of logical block 0 becomes, per socket, the
// list of that socket's bad blocks with a CRC in the spare area; sockets with
// three or four bad blocks among blocks 0-3 fail.
#include "skip_boot_fixture.h"
#include "codec/bytes.h"

namespace {

using namespace boottest;
using bbmtest::expect_raise;

const char* const kFile = "BBMgr_Skip_Tavinex";

// The list page from its layout: head marker, count, the entries, the tail
// marker, 0xFF elsewhere; the CRC bytes are the caller's.
std::vector<uchar> list_page(std::size_t bytes, const std::vector<u32>& blocks) {
    std::vector<uchar> p(bytes, 0xFF);
    const uchar head[] = {0xCE, 0xFA, 0xAD, 0xBA};
    const uchar tail[] = {0xAF, 0xDE, 0xFE, 0xCA};
    std::copy(std::begin(head), std::end(head), p.begin());
    codec::PutLe32(&p[4], u32(blocks.size()));
    for (std::size_t j = 0; j < blocks.size(); ++j) codec::PutLe32(&p[8 + 4 * j], blocks[j] & 0xFFFF);
    std::copy(std::begin(tail), std::end(tail), p.begin() + 8 + 4 * long(blocks.size()));
    return p;
}

// The target's CRC loop: a table over 0x04C11DB7; the register starts as the
// complement of bytes 0-3 read big-endian; each further byte enters at the
// bottom while the top byte indexes the table; the result is complemented.
u32 target_crc(const uchar* b, std::size_t n) {
    u32 table[256];
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i << 24;
        for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        table[i] = c;
    }
    u32 r = ~(u32(b[0]) << 24 | u32(b[1]) << 16 | u32(b[2]) << 8 | b[3]);
    for (std::size_t i = 4; i < n; ++i) r = ((r << 8) | b[i]) ^ table[r >> 24];
    return ~r;
}

class SkipTavinex : public SkipBootTest {
protected:
    Geometry small_image() {
        Geometry g;
        g.img_blocks = 2;
        return g;
    }
};

TEST_F(SkipTavinex, EachSocketGetsItsOwnListPage) {
    const Geometry g = small_image();
    SchemeRef s(build(39, g));
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
    report(*s, {{}, {7, 300}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    TestImage img(g, 0x5A);
    const PageData d = page_data(*s, 0, 15, img);
    EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);

    // No bad blocks: CRC 0xC56225A0 in spare bytes 1-4.
    std::vector<uchar> empty = list_page(2112, {});
    const uchar emptyCrc[] = {0xA0, 0x25, 0x62, 0xC5};
    std::copy(std::begin(emptyCrc), std::end(emptyCrc), empty.begin() + 2049);
    std::vector<uchar> two = list_page(2112, {7, 300});
    const uchar twoHead[] = {0x02, 0, 0, 0, 0x07, 0, 0, 0, 0x2C, 0x01, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA};
    EXPECT_TRUE(std::equal(std::begin(twoHead), std::end(twoHead), two.begin() + 4));
    const uchar twoCrc[] = {0x15, 0xDC, 0xA9, 0x1B};
    std::copy(std::begin(twoCrc), std::end(twoCrc), two.begin() + 2049);

    for (u32 i = 0; i < 4; ++i) {
        ASSERT_NE(d.data[i], nullptr);
        EXPECT_EQ(page_diff(d.data[i], (i == 1 ? two : empty).data(), 2112), "") << "DUT " << i;
        for (u32 j = 0; j < i; ++j) EXPECT_NE(d.data[i], d.data[j]);
    }

    // Every other page is the image's.
    for (auto [block, page] : {std::pair<u32, u32>{0, 14}, {0, 16}, {1, 15}}) {
        const PageData o = page_data(*s, block, page, img);
        EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_SAME);
        for (u32 i = 0; i < 4; ++i) EXPECT_EQ(o.data[i], img.page(block, page)) << block << "/" << page;
    }
}

TEST_F(SkipTavinex, ThreeEarlyBadBlocksFailTheSocket) {
    struct Case {
        const char* name;
        std::vector<std::vector<u32>> bad;
        bool go_on;
        std::vector<std::string> log;
        std::vector<u8> masks;
        bool result;
    };
    const Case cases[] = {
        {"blocks 1, 2 and 3 on DUT 0", {{1, 2, 3, 40}, {}, {}, {}}, true, {"Too many early bad blocks on Skt4"}, {0x01},
         false},
        {"blocks 1 and 3 only", {{1, 3}, {2}, {}, {}}, true, {}, {}, false},
        {"blocks 0 to 3 on DUT 2",
         {{}, {}, {0, 1, 2, 3}, {}},
         true,
         {"Block 0 is bad on Skt2", "Too many early bad blocks on Skt2", "Too many early bad blocks on Skt2"},
         {0x04, 0x04, 0x04},
         false},
        // The host's refusal stops the set-up.
        {"the host stops", {{}, {1, 2, 3}, {}, {}}, false, {"Too many early bad blocks on Skt3"}, {0x02}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeRef s(build(39));
        report(*s, c.bad);
        host.clear_records();
        host.set_dut_fail_answer(c.go_on);
        EXPECT_EQ(s->BadBlocksReadNotify(), c.result);
        EXPECT_EQ(host.event_log(), c.log);
        ASSERT_EQ(host.dut_fails().size(), c.masks.size());
        for (std::size_t k = 0; k < c.masks.size(); ++k) {
            EXPECT_EQ(host.dut_fails()[k].op, AlgorithmTypes::READ);
            EXPECT_EQ(host.dut_fails()[k].mask, c.masks[k]);
            EXPECT_EQ(host.dut_fails()[k].data, 1);
        }
    }
}

// 512-byte main areas: mark offset 5 from the start, and the CRC in spare
// bytes 0-3.
TEST_F(SkipTavinex, SmallPagesKeepTheCrcInSpareBytesZeroToThree) {
    Geometry g;
    g.img_blocks = 1;
    g.page_words = 512;
    g.spare_words = 16;
    SchemeRef s(construct(39, g));
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 5u);
    s->Initialize();
    EXPECT_EQ(s->GetBadBlockMarkOffset(), 5u);
    report(*s, {{7}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    TestImage img(g);
    const PageData d = page_data(*s, 0, 15, img);
    std::vector<uchar> want = list_page(528, {7});
    codec::PutLe32(&want[512], target_crc(want.data(), 512));
    EXPECT_EQ(page_diff(d.data[0], want.data(), 528), "");
}

TEST_F(SkipTavinex, TablesTakenOnceAndReturned) {
    const std::size_t before = host.live_allocations();
    {
        SchemeRef s(build(39, small_image()));
        const std::size_t taken = host.live_allocations();
        EXPECT_EQ(taken - before, 16u);  // four buffers per socket
        report(*s, {{5}, {}, {}, {}});
        s->BadBlocksReadNotify();
        s->Initialize();
        EXPECT_EQ(host.live_allocations(), taken);
        // Initialize clears the counts until the next scan.
        TestImage img(small_image());
        const PageData d = page_data(*s, 0, 15, img);
        EXPECT_EQ(codec::GetLe32(d.data[0] + 4), 0u);
    }
    EXPECT_EQ(host.live_allocations(), before);
    EXPECT_TRUE(console_has("BBMgr_Skip_Tavinex: dtor"));
}

TEST_F(SkipTavinex, RefusesWhatDoesNotFit) {
    Geometry g;
    g.page_words = 512;
    g.spare_words = 16;
    g.blk_bad_max = 200;  // 200 entries need 812 bytes
    {
        SchemeRef s(construct(39, g));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 84, kFile,
                     "Bad block maximum exceeds the bad block list page");
    }
    SchemeRef s(construct(39));
    host.fail_alloc_on_call(3);
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 88, kFile, "No enough memory for the bad block list page");
}

}  // namespace
