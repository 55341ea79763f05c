// "Skip in Partitions with Table" (183): the pair mapping per DUT, the free
// area, sockets short of good pairs, the table pages with their values and
// their 13-byte BCH parity, and the settings this device cannot take.
#include "partition_schemes_fixture.h"

#include "codec/bch.h"

#include <cstring>
#include <span>

namespace {

using namespace parttest;

const char* const kFile = "BBMgr_Skip_Partition_Table";

class SkipPartitionTable : public PartitionSchemeTest {
protected:
    void set_table(u32 tableStart, u32 tableLength, u32 dataStart, u32 freeBlocks) {
        host.set_feature("SPWT:Table Partition Start Block", tableStart);
        host.set_feature("SPWT:Table Partition Block Number", tableLength);
        host.set_feature("SPWT:Data Partition Start Block", dataStart);
        host.set_feature("SPWT:Free Block Numer", freeBlocks);
    }
    // An image window of the blocks first to first + count - 1.
    void window(u32 first, u32 count, u8 fill) {
        image.assign(std::size_t(count) * kPages * kPageBytes, fill);
        info = ImagePageInfo{};
        info.beg_data_p = image.data();
        info.end_data_p = image.data() + image.size() - 1;
        info.beg_image_offset = first * kPages * kPageBytes;
        window_first = first;
    }
    u8* window_page(u32 block, u32 page) {
        return image.data() + (std::size_t(block - window_first) * kPages + page) * kPageBytes;
    }
    // The 32-bit little-endian word with the low 16 bits of value.
    static void put(std::vector<u8>& page, u32 offset, u32 value) {
        page[offset] = u8(value);
        page[offset + 1] = u8(value >> 8);
        page[offset + 2] = 0;
        page[offset + 3] = 0;
    }
    // Sector s's parity from the description: the sector with the bytes of
    // each 16-bit word swapped, then slot bytes 2, 1, 0; into slot bytes 3-15.
    static void parity(std::vector<u8>& page, u32 s) {
        std::vector<u8> message;
        for (u32 k = 0; k < 512; k += 2) {
            message.push_back(page[s * 512 + k + 1]);
            message.push_back(page[s * 512 + k]);
        }
        const u32 slot = 2048 + 16 * s;
        message.push_back(page[slot + 2]);
        message.push_back(page[slot + 1]);
        message.push_back(page[slot]);
        const auto code = codec::BchCode::NarrowSense(0x201B, 8);
        code->Encode(message, std::span<u8>(page.data() + slot + 3, 13), codec::BchFormat{});
    }
    static std::vector<u8> bytes(const uchar* p) { return std::vector<u8>(p, p + kPageBytes); }

    u32 window_first = 0;
};

// The defaults are made for a larger device: with 2048 blocks the table
// partition would reach past the device. The settings are posted first.
TEST_F(SkipPartitionTable, SettingsThisDeviceCannotTake) {
    expect_init_raise(183, ERR_ALG_SETUP, 120, kFile, "Table Partition exceeds device size.");
    ASSERT_EQ(host.event_log().size(), 3u);
    EXPECT_EQ(host.event_log()[1],
              "Partition 0 nStart Block = 0x0, Length = 0x0, Free Block Num = 0xD0, Data Start block = 0x70\n");
    EXPECT_EQ(host.event_log()[2],
              "Partition 1 nStart Block = 0x40, Length = 0xec0, Free Block Num = 0xD0, Data Start block = 0x70\n");

    struct Case {
        u32 start, length, free;
        Geometry g;
        u16 line;
        const char* message;
    } cases[] = {
        {64, 100, 2048, Geometry{}, 118, "Free Block Number exceeds device size."},
        {1833, 7, 208, Geometry{}, 120, "Table Partition exceeds device size."},
        {64, 1777, 208, Geometry{}, 120, "Table Partition exceeds device size."},
        {0, 64, 16, Geometry{2048, 2048, 32, 40, 512, 16, 8}, 125, "Page layout not supported by the partition table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_table(c.start, c.length, 112, c.free);
        expect_init_raise(183, ERR_ALG_SETUP, c.line, kFile, c.message, c.g);
    }
}

// Blocks below the table partition are never programmed; pairs with a bad
// block are skipped whole; the good pairs after the programmed blocks form
// the free area.
TEST_F(SkipPartitionTable, PairMappingAndFreeArea) {
    select_all();
    set_table(64, 1776, 112, 208);
    BadBlockMgr* s = build(183);
    EXPECT_EQ(selected(), (Ranges{{64, 2047}}));
    EXPECT_EQ(host.commits(), 1u);
    EXPECT_EQ(s->NumBlocksProgGet(), 1840u);
    EXPECT_EQ(s->NumBlocksReadGet(), 1840u);

    report(*s, {{101}, {100, 101}, {100, 102}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    expect_translations(*s, {
        {0, {0, 0, 0, 0}},
        {99, {99, 99, 99, 99}},
        {100, {102, 102, 104, 100}},
        {101, {103, 103, 105, 101}},
        {103, {105, 105, 107, 103}},
        {1839, {1841, 1841, 1843, 1839}},
        {1840, {1842, 1842, 1844, 1840}},
        {2045, {2047, 2047, kNone, 2045}},
        {2047, {kNone, kNone, kNone, 2047}},
    });
    s->DeleteObj();
}

// Nine bad pairs on a 256-block device with 8 spare pairs: the last block of
// the table partition finds no pair below the device end, the DUT fails and
// no block past the device is handed out.
TEST_F(SkipPartitionTable, SocketShortOfGoodPairs) {
    const Geometry g{256, 256, 64, 40, 2048, 64, 8};
    set_table(64, 176, 112, 16);
    BadBlockMgr* s = build(183, g);
    const std::vector<u32> eight = {65, 71, 81, 91, 101, 111, 121, 131};
    std::vector<u32> nine = eight;
    nine.push_back(141);
    report(*s, {nine, eight, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    EXPECT_EQ(host.event_log().back(), "Not enough blocks in partition 1 on DUT4 \n");
    EXPECT_TRUE(console_has("endBlock = 239, m_dev_blocks = 256, map = -1"));
    EXPECT_EQ(translate(*s, 237), (std::vector<u32>{255, 253, 237, 237}));
    EXPECT_EQ(translate(*s, 239), (std::vector<u32>{kNone, 255, 239, 239}));
    for (u32 l = 0; l < 256; ++l) {
        const u32 p = translate(*s, l)[0];
        EXPECT_TRUE(p == kNone || p < 256) << l;
    }
    // Nothing is written where a DUT has no block.
    window(239, 1, 0);
    Pages p = page_data(*s, 239, 0);
    EXPECT_EQ(p.data[0], nullptr);
    EXPECT_EQ(p.data[1], window_page(239, 0));
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

// Table pages byte for byte: per DUT, the image page with the map values,
// the counts that fit the page and the parity of the patched sectors.
TEST_F(SkipPartitionTable, TablePagesPerDut) {
    set_table(64, 1776, 112, 208);
    BadBlockMgr* s = build(183);
    report(*s, {{101}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    window(64, 9, 0);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = u8(i * 13 + i / 2112);
    const std::vector<u8> before = image;
    // DUT 0 moves every block from 100 on by a pair.
    auto map0 = [](u32 l) { return l >= 2048 ? 0xFFFFu : l < 100 ? l : l + 2; };

    // Even page 0 of block 64.
    Pages even = page_data(*s, 64, 0);
    EXPECT_EQ(even.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    for (u32 dut : {0u, 3u}) {
        std::vector<u8> want = bytes(window_page(64, 0));
        auto map = [&](u32 l) { return dut == 0 ? map0(l) : l; };
        for (u32 k = 0; k < 24; ++k) put(want, 12 + 4 * k, map(64 + 2 * k));
        for (u32 k = 0; k < 8; ++k) put(want, 1208 + 4 * k, map(112 + 2 * k));
        put(want, 1804, map(64));
        for (u32 sector : {0u, 2u, 3u}) parity(want, sector);
        EXPECT_EQ(bytes(even.data[dut]), want) << dut;
    }
    EXPECT_NE(even.data[0], even.data[3]);

    // Odd page 13 of block 65: pair index 6.
    Pages odd = page_data(*s, 65, 13);
    std::vector<u8> want = bytes(window_page(65, 13));
    for (u32 k = 0; k < 8; ++k) put(want, 16 + 4 * k, map0(112 + 2 * k + 16 * 6));
    parity(want, 0);
    EXPECT_EQ(bytes(odd.data[0]), want);

    // Page 62 of block 70 asks for blocks past the device: written unmapped.
    Pages last = page_data(*s, 70, 62);
    for (u32 k = 0; k < 8; ++k) {
        const uchar* word = last.data[1] + 1208 + 4 * k;
        EXPECT_EQ(std::vector<u8>(word, word + 4), (std::vector<u8>{0xFF, 0xFF, 0, 0})) << k;
    }

    // Outside the table blocks, and for reads, the image's page.
    Pages plain = page_data(*s, 72, 0);
    EXPECT_EQ(plain.mode, BadBlockMgr::DATA_MODE_SAME);
    EXPECT_EQ(plain.data[0], window_page(72, 0));
    uchar* dst = nullptr;
    s->PageDataGetRead(64, 0, dst, info);
    EXPECT_EQ(dst, window_page(64, 0));
    EXPECT_EQ(image, before);
    s->DeleteObj();
}

// The parity against known answers of the code: a zero sector whose slot
// byte 0 is 1 gives the generator's low coefficients; the sector bytes 'a'
// 'c' 'b' at 2, 4, 5 (after the word swap "abc" at 3 to 5) give the parity
// of "abc" and 509 zeros.
TEST_F(SkipPartitionTable, ParityKnownAnswers) {
    set_table(0, 1840, 112, 208);
    BadBlockMgr* s = build(183);
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    window(0, 1, 0);
    window_page(0, 0)[2048 + 48] = 1;
    u8* sector = window_page(0, 2) + 1536;
    sector[2] = 'a';
    sector[4] = 'c';
    sector[5] = 'b';
    const std::vector<u8> generator = {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23};
    const std::vector<u8> abc = {0x73, 0x8D, 0x2F, 0x17, 0x14, 0x2E, 0x8A, 0x1C, 0xEA, 0x1D, 0x9C, 0x56, 0xAF};
    const uchar* slot = page_data(*s, 0, 0).data[0] + 2048 + 48;
    EXPECT_EQ(std::vector<u8>(slot, slot + 3), (std::vector<u8>{1, 0, 0}));
    EXPECT_EQ(std::vector<u8>(slot + 3, slot + 16), generator);
    slot = page_data(*s, 0, 2).data[0] + 2048 + 48;
    EXPECT_EQ(std::vector<u8>(slot + 3, slot + 16), abc);
    s->DeleteObj();
}

TEST_F(SkipPartitionTable, HostMemoryTakenOnceAndReleased) {
    set_table(64, 1776, 112, 208);
    BadBlockMgr* s = build(183);
    EXPECT_EQ(host.live_allocations(), 8u);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), 8u);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
    EXPECT_EQ(sim::console::text(), "BBMgr_Skip_Partition_Table: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
