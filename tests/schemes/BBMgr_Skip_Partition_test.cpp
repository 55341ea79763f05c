// "Skip with Partition style" (66), and what the family shares: partitions
// given in pages and converted to blocks, the program selection, the maps,
// sockets short of good blocks, the refused settings and the 64-entry mark
// array.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class SkipMpf : public PartitionSchemeTest {};

// Raises of scheme 66 are expected to carry this name without an extension, together with the line
// number given in each check.
const char* const kFile = "BBMgr_Skip_Partition";

// Start and End are rounded down to their blocks, Length up; only the data
// blocks of each partition keep the host's selection (block 3 stays as the
// host left it), with one commit.
TEST_F(SkipMpf, PagesBecomeBlocksAndOnlyDataIsSelected) {
    // In the first case 6000 pages are 93.75 blocks, so 94 blocks (0 to 93) stay selected, less
    // block 3. In the second, Length 10 * 64 + 1 rounds up to 11 blocks, 200 to 210. In the third,
    // the first partition has no reserve, so its data meets that of the next one and both show as
    // the single range 5 to 39.
    struct Case {
        std::vector<Partition> pages;
        Ranges selected;
    } cases[] = {
        {{{0, 6399, 6000}}, {{0, 2}, {4, 93}}},
        {{{0, 6399, 6000}, {200 * 64 + 10, 299 * 64 + 3, 10 * 64 + 1}}, {{0, 2}, {4, 93}, {200, 210}}},
        {{blocks_in_pages(5, 9, 5), blocks_in_pages(10, 2047, 30)}, {{5, 39}}},
    };
    for (const Case& c : cases) {
        // The scheme takes blocks out of the host's selection, so each round has to start from a
        // full one.
        select_all();
        host.set_block_enable(BLK_MAP_PROGRAM, 3, false);
        host.clear_records();
        set_smp(c.pages);
        BadBlockMgr* s = build(66);
        EXPECT_EQ(selected(), c.selected);
        // The reserve leaves the program selection only; it is still erased.
        EXPECT_EQ(selected(BLK_MAP_ERASE), (Ranges{{0, 2047}}));
        EXPECT_EQ(host.commits(), 1u);
        EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2048u);
        s->DeleteObj();
    }

    // 0 / 6399 / 6000 pages: blocks 0 to 99 with 94 blocks of data.
    set_smp({{0, 6399, 6000}});
    BadBlockMgr* s = build(66);
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    // Block 99 is in the reserve and not selected, yet it has a mapping: the map covers the whole
    // partition, not just its data.
    EXPECT_EQ(translate(*s, 99), std::vector<u32>(4, 99));
    EXPECT_EQ(translate(*s, 100), std::vector<u32>(4, kNone));
    s->DeleteObj();
}

TEST_F(SkipMpf, MapsAndSocketsShortOfGoodBlocks) {
    // DUT 0 has three bad blocks against a reserve of two. Its good blocks are 0, 1, 3, 5, 7, 8
    // and 9, so logical 4 lands on 7 and logical 7, the last data block, gets none instead of
    // running on into the next partition at block 10.
    set_smp({blocks_in_pages(0, 9, 8), blocks_in_pages(10, 99, 50)});
    BadBlockMgr* s = build(66);
    report(*s, {{2, 4, 6}, {}, {12}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    // The message counts sockets down from 4, so mask bit 0 appears as DUT4.
    EXPECT_EQ(host.event_log().back(), "Not enough blocks in partition 0 on DUT4 \n");
    EXPECT_EQ(translate(*s, 4), (std::vector<u32>{7, 4, 4, 4}));
    EXPECT_EQ(translate(*s, 7), (std::vector<u32>{kNone, 7, 7, 7}));
    EXPECT_EQ(translate(*s, 12), (std::vector<u32>{12, 12, 13, 12}));
    // Nothing is written on a socket without a block.
    make_image(8);
    Pages p = page_data(*s, 7, 0);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(p.data[0], nullptr);
    EXPECT_EQ(p.data[1], image_page(7, 0));
    // The return value follows the host's answer to the failure: the same shortage returned false
    // above and returns true now.
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(s->BadBlocksReadNotify());
    s->DeleteObj();
}

TEST_F(SkipMpf, RefusedSettings) {
    struct Case {
        std::vector<Partition> pages;
        u16 line;
        const char* message;
    } cases[] = {
        {std::vector<Partition>(29, blocks_in_pages(0, 0, 1)), 118, "Invalid setting for \"SMP Partition Number\""},
        {{{0, 2048 * 64, 64}}, 131, "Partition End Address exceeds device size."},
        {{{0, 639, 641}}, 135, "SMP Partition 1 Length exceeds the partition size."},
        {{{640, 63, 0}}, 135, "SMP Partition 1 ends before its Start."},
        {{blocks_in_pages(0, 9, 5), blocks_in_pages(9, 19, 5)},
         135,
         "SMP Partition 2 overlaps the previous partition."},
        {{blocks_in_pages(20, 29, 5), blocks_in_pages(0, 9, 5)},
         135,
         "SMP Partition 2 lies before the previous partition."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_smp(c.pages);
        expect_init_raise(66, ERR_ALG_SETUP, c.line, kFile, c.message);
    }
    set_smp({blocks_in_pages(0, 9, 5), blocks_in_pages(10, 19, 5)});
    host.clear_feature("SMP Partition 2 End");
    expect_init_raise(66, ERR_ALG_SETUP, 120, kFile, "Missing parameter: SMP Partition 2 End");
    // Partition 2's End is still missing here, but the error names the partition count, which is
    // therefore looked up first.
    host.clear_feature("SMP Partition Number");
    expect_init_raise(66, ERR_ALG_SETUP, 120, kFile, "Missing parameter: SMP Partition Number");

    // 28 partitions are accepted.
    std::vector<Partition> many;
    for (u32 n = 0; n < 28; ++n) many.push_back(blocks_in_pages(n * 10, n * 10 + 9, 5));
    set_smp(many);
    BadBlockMgr* s = build(66);
    EXPECT_EQ(selected().size(), 28u);
    s->DeleteObj();
}

// 64 entries whatever the spare size, from the mark features at the first
// Initialize only; a mark must lie in the spare area.
TEST_F(SkipMpf, MarkArray) {
    set_smp({blocks_in_pages(0, 9, 5)});
    const Geometry small{2048, 2048, 64, 40, 512, 16, 8};
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    struct Case {
        Geometry g;
        u32 valid, offset, masks;
        std::vector<u16> expected;
    } cases[] = {
        {Geometry{}, 0, 10, 0, mark_array(64, {{0, 3}})},
        {Geometry{}, 1, 62, 0, mark_array(64, {{0, 3}, {62, 3}})},
        {small, 0, 0, 0, mark_array(64, {{0, 3}, {5, 3}})},
        {small, 1, 10, 0, mark_array(64, {{0, 3}, {5, 3}, {10, 3}})},
        {x16, 1, 10, 2, mark_array(64, {{0, 5}, {10, 5}})},
        {x16, 1, 10, 1, mark_array(64, {{0, 3}, {10, 3}})},
        {x16, 1, 10, 0, mark_array(64, {{0, 1}, {10, 1}})},
    };
    for (const Case& c : cases) {
        host.set_feature("Special BB Mark Valid", c.valid);
        host.set_feature("Bad Block Marker Offset", c.offset);
        host.set_feature("Bad Block Mark Masks", c.masks);
        BadBlockMgr* s = build(66, c.g);
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        EXPECT_EQ(marks(*s), c.expected);
        // An offset read again at the second Initialize would move the mark to 20, which lies past
        // the 16-byte spare of the small geometry.
        host.set_feature("Bad Block Marker Offset", 20);
        s->Initialize();
        EXPECT_EQ(marks(*s), c.expected);
        s->DeleteObj();
    }
    host.set_feature("Special BB Mark Valid", 1);
    for (auto [g, offset] : {std::pair{Geometry{}, 63u}, std::pair{x16, 32u}, std::pair{small, 16u}}) {
        host.set_feature("Bad Block Marker Offset", offset);
        expect_init_raise(66, ERR_ALG_SETUP, 215, kFile, "Invalid setting for \"Bad Block Marker Offset\"", g);
    }
    // Offset 16 from the last round is still set and lies past this 16-byte spare too, yet the
    // width error is the one expected.
    expect_init_raise(66, ERR_ALG_SETUP, 230, kFile, "device data width specified niether 16 nor 8!?",
                      Geometry{2048, 2048, 64, 40, 512, 16, 32});
}

TEST_F(SkipMpf, HostMemoryTakenOnceAndReleased) {
    set_smp({blocks_in_pages(0, 9, 5)});
    BadBlockMgr* s = build(66);
    EXPECT_EQ(host.live_allocations(), 5u);
    // A second Initialize must reuse the five blocks of host memory; taking new ones would raise
    // the count.
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), 5u);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
    EXPECT_EQ(sim::console::text(), "BBMgr_SkipMPF: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
