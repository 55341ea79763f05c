// "Skip_iMX51_2Kpage" (197): skip translation with the last two logical
// blocks on the last two good blocks, the program map from byte-given
// partitions, and the two 2-bit bad block table pages with their BCH parity.
#include "skip_boot_fixture.h"

#include "schemes/skip/BBMgr_Skip_iMX51_2Kpage.h"

#include "codec/bch.h"
#include "codec/test_data.h"

#include <string>

namespace {

using namespace boottest;
using bbmtest::expect_raise;

const char* const kFile = "BBMgr_Skip_iMX51_2Kpage";
constexpr u32 kBlockBytes = 64 * 2048;  // main bytes of a block

// The controller's parity from the codec library: the t = 4 code of
// GF(2^13), 16-bit little-endian words from bit 15, bits inverted both ways,
// 1-bits after the parity.
std::vector<uchar> controller_parity(const uchar* data, std::size_t n) {
    const codec::BchFormat f{.message = {.order = codec::BitOrder::MsbFirst, .word16 = true, .invert = true},
                             .parity = {.order = codec::BitOrder::MsbFirst, .word16 = true, .invert = true},
                             .fill_ones = true};
    const std::optional<codec::BchCode> code = codec::BchCode::NarrowSense(0x201B, 4);
    std::vector<uchar> p(8);
    code->Encode(std::span<const uchar>(data, n), p, f);
    return p;
}

// A table page from its layout: the map with the given blocks bad, the
// signature, the parity of bytes 0-519, 0xFF after.
std::vector<uchar> table_page(const char* signature, const std::vector<u32>& bad) {
    std::vector<uchar> p(2112, 0xFF);
    for (u32 b : bad) p[b / 4] = uchar(p[b / 4] & ~(3u << (2 * (b % 4))));
    const uchar tail[] = {0x01, 0xFF, 0xFF, 0xFF};
    std::copy(signature, signature + 4, p.begin() + 512);
    std::copy(std::begin(tail), std::end(tail), p.begin() + 516);
    const std::vector<uchar> parity = controller_parity(p.data(), 520);
    std::copy(parity.begin(), parity.end(), p.begin() + 520);
    return p;
}

class SkipIMx51_2K : public SkipBootTest {
protected:
    void SetUp() override {
        SkipBootTest::SetUp();
        host.set_feature("SMP Partition Number", 0);
    }
    void partition(u32 n, u32 start, u32 end, u32 length) {
        const std::pair<const char*, u32> words[] = {{"Start", start}, {"End", end}, {"Length", length}};
        for (auto [word, value] : words) {
            char name[40];
            std::snprintf(name, sizeof name, "SMP Partition %u %s", n, word);
            host.set_feature(name, value);
        }
    }
    // The pages of the last two blocks.
    TestImage tail_image() { return TestImage(Geometry{}, 2046, 2); }
};

TEST_F(SkipIMx51_2K, SectionParityAndMapMasks) {
    std::vector<uchar> parity(8);
    BBMgr_Skip_iMX51_2Kpage::ECC_Skip_iMX51_8BYTE(codec_test::Block(520, {}).data(), parity.data());
    EXPECT_EQ(hex(parity.data(), 8), "FB 9B 27 E6 89 1E FF CF");
    BBMgr_Skip_iMX51_2Kpage::ECC_Skip_iMX51_8BYTE(codec_test::Block(520, {}, 0xFF).data(), parity.data());
    EXPECT_EQ(hex(parity.data(), 8), "FF FF FF FF FF FF FF FF");
    const std::vector<u8> data = codec_test::RandomBytes(520, 7);
    BBMgr_Skip_iMX51_2Kpage::ECC_Skip_iMX51_8BYTE(data.data(), parity.data());
    EXPECT_EQ(parity, controller_parity(data.data(), 520));

    const u32 masks[] = {0xFC, 0xF3, 0xCF, 0x3F};
    for (u32 b : {0u, 1u, 2u, 3u, 4u, 2047u}) {
        u32 byte = 0, mask = 0;
        BBMgr_Skip_iMX51_2Kpage::ParseBlockNum(b, byte, mask);
        EXPECT_EQ(byte, b / 4) << b;
        EXPECT_EQ(mask, masks[b % 4]) << b;
    }
}

// Partition 1: blocks 0-9 with 4 blocks of data (a byte past 3 blocks);
// partition 2 from block 20 with 5 blocks and no End. Blocks between the
// partitions keep the host's choice; after the last one only the table
// blocks are programmed.
TEST_F(SkipIMx51_2K, PartitionsChooseTheProgrammedBlocks) {
    host.set_feature("SMP Partition Number", 2);
    partition(1, 0, 10 * kBlockBytes - 1, 3 * kBlockBytes + 1);
    partition(2, 20 * kBlockBytes, 0xFFFFFFFF, 5 * kBlockBytes);
    host.set_block_enable(BLK_MAP_PROGRAM, 12, false);
    SchemeRef s(build(197));
    EXPECT_EQ(host.commits(), 1u);
    for (u32 b = 0; b < 2048; ++b) {
        const bool want = b < 4 || (b >= 10 && b < 20 && b != 12) || (b >= 20 && b < 25) || b >= 2046;
        ASSERT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), want) << b;
    }
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
}

TEST_F(SkipIMx51_2K, SetupErrors) {
    struct Case {
        const char* name;
        std::function<void()> configure;
        Geometry g;
        u32 code;
        u16 line;
        const char* message;
    };
    Geometry bigPages;
    bigPages.page_words = 4096;
    bigPages.spare_words = 224;
    Geometry bigDevice;
    bigDevice.dev_blocks = 4096;
    const Case cases[] = {
        {"no partition number", [&] { host.clear_feature("SMP Partition Number"); }, {}, ERR_ALG_SETUP, 438,
         "Missing parameter: SMP Partition Number"},
        {"17 partitions", [&] { host.set_feature("SMP Partition Number", 17); }, {}, ERR_ALG_SETUP, 440,
         "\"SMP Partition Number\" above 16"},
        {"no End of partition 2",
         [&] {
             host.set_feature("SMP Partition Number", 2);
             partition(1, 0, kBlockBytes - 1, 0);
             host.set_feature("SMP Partition 2 Start", 0);
         },
         {},
         ERR_ALG_SETUP,
         446,
         "Missing parameter: SMP Partition 2 End"},
        {"End past the device",
         [&] {
             host.set_feature("SMP Partition Number", 1);
             partition(1, 0, 2049 * kBlockBytes - 1, 0);
         },
         {},
         ERR_ALG_SETUP,
         468,
         "Partition End Address exceeds device size."},
        {"4096-byte pages", [] {}, bigPages, ERR_RANGE, 475, nullptr},
        {"more blocks than the table maps", [] {}, bigDevice, ERR_ALG_SETUP, 478,
         "Device has more blocks than the bad block table covers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.set_feature("SMP Partition Number", 0);
        c.configure();
        SchemeRef s(construct(197, c.g));
        expect_raise([&] { s->Initialize(); }, c.code, c.line, kFile, c.message);
    }
    EXPECT_TRUE(console_has("BBM Skip_iMX51_2Kpage only support device with 2048 bytes page size."));
}

TEST_F(SkipIMx51_2K, MarkOffsetSetting) {
    {
        SchemeRef s(construct(197));
        EXPECT_EQ(s->GetBadBlockMarkOffset(), 0u);
    }
    host.set_feature("Bad Block Marker Offset", 48);
    {
        SchemeRef s(construct(197));
        EXPECT_EQ(s->GetBadBlockMarkOffset(), 48u);
    }
    host.set_feature("Bad Block Marker Offset", 64);  // past the spare area
    expect_raise([&] { construct(197); }, ERR_ALG_SETUP, 418, kFile, "Invalid setting for \"BB Marker Offset\"");
}

TEST_F(SkipIMx51_2K, TailBlocksOnTheLastGoodBlocks) {
    SchemeRef s(build(197));
    report(*s, {{2, 2047}, {}, {2045, 2046}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 2), (std::vector<u32>{3, 2, 2, 2}));
    EXPECT_EQ(translate(*s, 2007), (std::vector<u32>{2008, 2007, 2007, 2007}));
    EXPECT_EQ(translate(*s, 2010), std::vector<u32>(4, 0xFFFFFFFF));  // the reserve carries nothing
    EXPECT_EQ(translate(*s, 2046), (std::vector<u32>{2045, 2046, 2044, 2046}));
    EXPECT_EQ(translate(*s, 2047), (std::vector<u32>{2046, 2047, 2047, 2047}));
}

// Every socket's pages: all good before a scan; the socket's bad blocks
// after it; a later scan with fewer bad blocks leaves no trace.
TEST_F(SkipIMx51_2K, TablePagesPerSocket) {
    const std::size_t before = host.live_allocations();
    {
        SchemeRef s(build(197));
        TestImage img = tail_image();
        auto expect_tables = [&](const std::vector<std::vector<u32>>& bad) {
            const PageData a = page_data(*s, 2046, 0, img);
            const PageData b = page_data(*s, 2047, 0, img);
            EXPECT_EQ(a.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            EXPECT_EQ(b.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            for (u32 i = 0; i < 4; ++i) {
                EXPECT_EQ(page_diff(a.data[i], table_page("1tbB", bad[i]).data(), 2112), "") << "A, DUT " << i;
                EXPECT_EQ(page_diff(b.data[i], table_page("Bbt0", bad[i]).data(), 2112), "") << "B, DUT " << i;
            }
        };
        expect_tables({{}, {}, {}, {}});
        report(*s, {{0, 1, 2, 3, 5}, {5}, {2047}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        expect_tables({{0, 1, 2, 3, 5}, {5}, {2047}, {}});
        const PageData a = page_data(*s, 2046, 0, img);
        EXPECT_EQ(a.data[0][0], 0x00);
        EXPECT_EQ(a.data[0][1], 0xF3);
        EXPECT_EQ(a.data[2][511], 0x3F);
        report(*s, {{}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        expect_tables({{}, {}, {}, {}});

        // Other pages of the table blocks are the image's.
        const PageData o = page_data(*s, 2046, 1, img);
        EXPECT_EQ(o.mode, BadBlockMgr::DATA_MODE_SAME);
        EXPECT_EQ(o.data[3], img.page(2046, 1));

        const std::size_t taken = host.live_allocations();
        s->Initialize();
        EXPECT_EQ(host.live_allocations(), taken);
    }
    EXPECT_EQ(host.live_allocations(), before);
    EXPECT_TRUE(console_has("BBMgr_Skip_iMX51_2Kpage: dtor"));
}

}  // namespace
