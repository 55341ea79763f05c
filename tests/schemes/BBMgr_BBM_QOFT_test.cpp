// "BBM QOFT" (75): the CRC of the block heads (known answers worked out on
// their own), set-up and its errors, the table blocks per socket, the table
// page byte for byte, the two block heads, the pre-programming of the table
// blocks and the read-back of a table left in the devices.
#include "schemes/table/BBMgr_BBM_QOFT.h"

#include "EccGen.h"
#include "codec/bytes.h"
#include "schemes/scheme_fixture.h"

#include <cstring>
#include <optional>

namespace {

using bbmtest::expect_raise;
using Bytes = std::vector<uchar>;

const char* const kFile = "BBMgr_BBM_QOFT";
constexpr u32 kDev = 128;
constexpr u32 kPages = 64;
constexpr u32 kPageBytes = 2112;


class QoftTest : public schemetest::SchemeTest<BBMgr_BBM_QOFT> {
protected:
    static bbmtest::Geometry geometry() {
        bbmtest::Geometry g;
        g.dev_blocks = kDev;
        g.img_blocks = kDev;
        g.pages_per_block = kPages;
        g.blk_bad_max = 20;
        return g;
    }
    // Partition 1 blocks 0-49 (40 of data), partition 2 blocks 50-119 (60
    // of data), the heads from partition 2 (index 1).
    void set_job() {
        set_partitions({{0, 49, 40}, {50, 119, 60}});
        host.set_feature("QOFT: SwVersion", 0x1234);
        host.set_feature("QOFT: TotalBlocks", 8);
        host.set_feature("QOFT: BlockHeadStartPartition", 1);
        host.clear_feature("Debug Messages in Eventlog");
    }
    BBMgr_BBM_QOFT* make() {
        host.set_image(schemetest::counting_image(std::size_t(kDev) * kPages * kPageBytes));
        return make_scheme(75, geometry());
    }
    std::optional<HostException> init_error() { return SchemeTest::init_error(75, geometry()); }

    // The table page from the format's text: 2-bit map, per sector share
    // the code of the sector as stored, 'A' 'F' 'M', the line-parity byte,
    // the signature and version at 8, then the main words byte-swapped.
    static Bytes table_page(const std::vector<u32>& bad, const char* sig) {
        Bytes p(kPageBytes, 0xFF);
        for (u32 b : bad) p[b / 4] = uchar(p[b / 4] & ~(3u << (2 * (b % 4))));
        for (std::size_t k = 0; k < 2048; k += 4) {
            std::swap(p[k], p[k + 3]);
            std::swap(p[k + 1], p[k + 2]);
        }
        for (u32 i = 0; i < 4; ++i) {
            const uchar* sector = p.data() + 512 * i;
            EccGen3(sector, false);
            uchar* s = p.data() + 2048 + 16 * i;
            std::memcpy(s, ecc_gen, 3);
            s[3] = 'A';
            s[4] = 'F';
            s[5] = 'M';
            uchar lo = 0, hi = 0;
            for (u32 k = 0; k < 512; ++k) (k < 256 ? lo : hi) ^= sector[k];
            s[6] = uchar(0xFC | (__builtin_parity(hi) << 1) | __builtin_parity(lo));
            std::memcpy(s + 8, sig, 4);
            s[12] = 0x01;
        }
        return p;
    }
};

TEST(QoftRegistration, NameIdAndFile) { schemetest::expect_registration(75, "BBM QOFT", kFile); }

// Words little-endian; values worked out with a separate implementation of
// the stated steps (T[1] = 0x04C11DB7, T[2] = 0x09823B6E).
TEST(QoftCrc32Word, KnownAnswers) {
    auto words = [](const std::vector<u32>& w) {
        Bytes b(w.size() * 4);
        for (std::size_t i = 0; i < w.size(); ++i)
            for (u32 k = 0; k < 4; ++k) b[4 * i + k] = uchar(w[i] >> (8 * k));
        return b;
    };
    EXPECT_EQ(BBMgr_BBM_QOFT::crc32word(words({0x11223344}).data(), 4), 0x11223344u);
    EXPECT_EQ(BBMgr_BBM_QOFT::crc32word(words({0, 0}).data(), 8), 0x4B90B035u);
    EXPECT_EQ(BBMgr_BBM_QOFT::crc32word(words({0x12345678, 0x9ABCDEF0, 1}).data(), 12), 0x24293F00u);
    EXPECT_EQ(BBMgr_BBM_QOFT::crc32word(words({0, 0}).data(), 7), 0xFFFFFFFFu);
}

TEST_F(QoftTest, SetupErrors) {
    struct Case {
        std::function<void()> prepare;
        u32 code;
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {[&] { host.clear_feature("QOFT: SwVersion"); }, ERR_ALG_SETUP, kFile, "Missing parameter: QOFT: SwVersion"},
        {[&] { host.set_feature("QOFT: BlockHeadStartPartition", 2); }, ERR_ALG_SETUP, kFile,
         "QOFT: BlockHeadStartPartition is not a used partition"},
        {[&] { host.set_feature("QOFT: BlockHeadStartPartition", 16); }, ERR_ALG_SETUP, kFile,
         "QOFT: BlockHeadStartPartition is not a used partition"},
        {[&] { host.set_feature("QOFT: TotalBlocks", 71); }, ERR_ALG_SETUP, kFile,
         "QOFT: TotalBlocks exceeds the block head or its partition"},
        {[&] { set_partitions({{0, 49, 40}, {50, 119, 5}}); }, ERR_ALG_SETUP, kFile,
         "QOFT: head-start partition too short for the block heads"},
        {[&] { set_partitions({{0, 49, 40}, {50, 126, 60}}); }, ERR_ALG_SETUP, kFile,
         "QMP partition reaches into the bad block table blocks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_job();
        c.prepare();
        std::optional<HostException> e = init_error();
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, c.code);
        EXPECT_EQ(e->file, c.file);
        EXPECT_EQ(e->message, c.message);
    }
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

// Initialize: the feature lines, the QMP deselection with the two table
// blocks kept for the pre-programming, no special mark array.
TEST_F(QoftTest, InitializeAndTableBlocks) {
    set_job();
    make();
    EXPECT_TRUE(log_has("Build ALGO data and time : Oct 28 2013  04:49:40\n"));
    EXPECT_TRUE(log_has("QOFT: SwVersion = 0x1234\n"));
    EXPECT_TRUE(log_has("QOFT: TotalBlocks = 0x8\n"));
    EXPECT_TRUE(log_has("QOFT: BlockHeadStartPartition = 0x1\n"));
    EXPECT_TRUE(log_has("m_dwDevicePartitionStartBlock[m_BlockHeadStartPartition] = 0x32\n"));
    EXPECT_TRUE(log_has("BLOCKHEADTOTAL = 0x20000\n"));
    EXPECT_EQ(s->HasSpecialBBmark(), 0);
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(s->NumBlocksProgGet(), kDev);
    for (u32 b : {39u, 50u, 109u, 126u, 127u}) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;
    for (u32 b : {40u, 49u, 110u, 125u}) EXPECT_FALSE(host.block_enable(BLK_MAP_PROGRAM, b)) << b;

    // DUT 1: the last block bad; DUT 2: three of the last four bad.
    ASSERT_FALSE(scan({{}, {127}, {127, 126, 125}, {5}}));
    EXPECT_EQ(translate(127), (std::vector<u32>{127, 126, 124, 127}));
    EXPECT_EQ(translate(126), (std::vector<u32>{126, 125, 123, 126}));
    EXPECT_EQ(translate(5), (std::vector<u32>{5, 5, 5, 6}));
    EXPECT_TRUE(log_has("Dut 3 BB in the BBT area exceed 2, cause BBT to block 123\n"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(host.dut_fails()[0].mask, 4u);

    EXPECT_EQ(s->GetNumBlocksPreProg(), 2);
    u32 phys[4] = {};
    EXPECT_EQ(s->GetPreProgBlock(0, phys), 127);
    EXPECT_EQ(std::vector<u32>(phys, phys + 4), (std::vector<u32>{127, 126, 124, 127}));
    EXPECT_TRUE(log_has("BBMgr_BBM_QOFT- PreProgram (BB-table) Block # 127 "));
    EXPECT_EQ(s->GetPreProgBlock(1, phys), 126);
    EXPECT_EQ(std::vector<u32>(phys, phys + 4), (std::vector<u32>{126, 125, 123, 126}));
    expect_raise([&] { s->GetPreProgBlock(2, phys); }, ERR_ALG_SETUP, 402, kFile,
                 "GetPreProgBlock =>Paremeter Out of range");
    expect_raise([&] { s->GETBBTBLOCK(0, 10); }, ERR_ALG_SETUP, 251, kFile,
                 "Paremeter Out of range only could be 2 choices");
    Bytes page(kPageBytes);
    expect_raise([&] { s->SetSpareBBTSignature(page.data(), 125); }, ERR_ALG_SETUP, 289, kFile,
                 "Paremeter Out of range int SetSpareBBTSignature :only could be 2 choices");
}

// Page 0 of both table blocks, per active socket; an inactive socket gets
// nothing.
TEST_F(QoftTest, TablePages) {
    set_job();
    make();
    ASSERT_FALSE(scan({{}, {5, 100}, {}, {3, 4, 127}}));
    set_active(0x7);
    for (auto [block, sig] : {std::pair<u32, const char*>{127, "Bbt0"}, {126, "1tbB"}}) {
        SCOPED_TRACE(block);
        Page p = get(block, 0);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        EXPECT_EQ(p.data[3], nullptr);
        const std::vector<std::vector<u32>> bad = {{}, {5, 100}, {}};
        for (u32 d = 0; d < 3; ++d) {
            ASSERT_NE(p.data[d], nullptr);
            const Bytes want = table_page(bad[d], sig);
            EXPECT_EQ(Bytes(p.data[d], p.data[d] + kPageBytes), want) << d;
        }
        // Block 5: byte 1 pair 1 -> F3, stored at byte 2 after the word swap.
        EXPECT_EQ(p.data[1][2], 0xF3);
        EXPECT_EQ(p.data[1][26], 0xFC);  // block 100: byte 25, pair 0
    }
    // Other pages of the table blocks: the image.
    Page img = get(127, 1);
    EXPECT_EQ(img.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(img.data[0], host.image_buffer().data() + (std::size_t(127) * kPages + 1) * kPageBytes);
}

// An image that ends before the table blocks: their pages come from the
// scheme alone.
TEST_F(QoftTest, TableBlocksPastTheImage) {
    set_job();
    bbmtest::Geometry g = geometry();
    g.img_blocks = 120;
    host.set_image(Bytes(std::size_t(120) * kPages * kPageBytes, 0x5A));
    ASSERT_NE(make_scheme(75, g), nullptr);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    ImagePageInfo info{};
    info.beg_data_p = host.image_buffer().data();
    info.end_data_p = info.beg_data_p + host.image_buffer().size() - 1;
    BadBlockMgr::DATA_MODE_E mode;
    uchar* data[4] = {};
    s->PageDataGet(127, 0, mode, data, info);
    EXPECT_EQ(Bytes(data[0], data[0] + kPageBytes), table_page({}, "Bbt0"));
    s->PageDataGet(126, 5, mode, data, info);
    EXPECT_EQ(Bytes(data[3], data[3] + kPageBytes), Bytes(kPageBytes, 0xFF));
}

// The heads: version, offsets of the head-start partition's logical blocks
// from its first one, CRC in the last word; JOV0 in its first three blocks,
// JOV1 in the three after them.
TEST_F(QoftTest, BlockHeads) {
    set_job();
    host.set_feature("Debug Messages in Eventlog", 1);
    make();
    ASSERT_FALSE(scan({{}, {52}, {50}, {}}));
    EXPECT_TRUE(log_has("m_TotalBlocks = 8\n"));
    const std::vector<std::vector<u32>> offsets = {
        {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 3, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}};
    for (u32 d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        Bytes head(BBMgr_BBM_QOFT::HEAD_BYTES, 0);
        auto put = [&](u32 word, u32 v) { codec::PutLe32(head.data() + 4 * word, v); };
        put(0, 0x1234);
        for (u32 j = 0; j < 8; ++j) put(1 + j, offsets[d][j]);
        const u32 crc = BBMgr_BBM_QOFT::crc32word(head.data(), BBMgr_BBM_QOFT::HEAD_BYTES - 4);
        put(32767, crc);
        for (u32 which = 0; which < 2; ++which)
            EXPECT_EQ(Bytes(s->Head(d, which), s->Head(d, which) + head.size()), head);
        if (d == 0) {
            EXPECT_EQ(crc, 0x46F6F371u);  // worked out separately
        }
        for (u32 block = 50; block < 56; ++block) {
            for (u32 page : {0u, 63u}) {
                Page p = get(block, page);
                EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
                Bytes want(kPageBytes, 0xFF);
                std::memcpy(want.data(), head.data() + 2048 * page, 2048);
                EXPECT_EQ(Bytes(p.data[d], p.data[d] + kPageBytes), want) << block << "/" << page;
            }
        }
        EXPECT_EQ(codec::GetLe32(get(55, 63).data[d] + 2044), crc);
    }
    EXPECT_TRUE(log_has("JOV0 tmp_CRC = 0x46F6F371\n"));
    EXPECT_TRUE(log_has("JOV1 tmp_CRC = 0x46F6F371\n"));
    // The block after the heads carries the image again.
    EXPECT_EQ(get(56, 0).mode, BadBlockMgr::DATA_MODE_SAME);
}

// A table left in the devices replaces the factory scan.
TEST_F(QoftTest, ReadBackOfATableInTheDevices) {
    set_job();
    make();
    EXPECT_EQ(s->BB_QueryStyle(), 2);
    EXPECT_EQ(s->BB_TableGetNumPages(), 4);
    int block = 0, page = -1;
    EXPECT_EQ(s->BB_TableQueryPage(3, block, page), 1);
    EXPECT_EQ(block, 127);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(s->BB_TableQueryPage(4, block, page), 0);

    const Bytes erased(kPageBytes, 0xFF);
    const std::vector<Bytes> tables = {table_page({5, 100}, "Bbt0"), table_page({}, "Bbt0"),
                                       table_page({7}, "Bbt0"), erased};
    std::vector<uchar> info(kDev, 0xEE);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    EXPECT_EQ(analyze(0, std::vector<Bytes>(4, erased)), 1);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);  // no table yet
    // The mirror is not taken for a table.
    EXPECT_EQ(analyze(2, std::vector<Bytes>(4, table_page({9}, "1tbB"))), 1);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    EXPECT_EQ(analyze(3, tables), 1);
    host.clear_records();
    ASSERT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    std::vector<uchar> want(kDev, 0);
    want[5] = 0x1;
    want[100] = 0x1;
    want[7] = 0x4;
    EXPECT_EQ(info, want);
    // DUT 3 held no table: a fresh device among reprogrammed ones.
    EXPECT_TRUE(log_has("Fresh and Reprogram devices are mixed 3"));
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 8u);
    EXPECT_EQ(host.dut_fails()[0].address, 0x4242u);
}

}  // namespace
