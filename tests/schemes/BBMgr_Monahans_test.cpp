// "Monahans BBM" (108): replacements from the reserve pool at the device end,
// the NRRelocationTable in the last page of block 0, the 6-byte ECC of the
// table page, the erased pages before it, and the set-up errors.
#include "monahans_fixture.h"

#include "schemes/formats/MonahansEcc.h"

namespace {

using namespace montest;

// The scheme registers this name and raises its errors with it, so both the registration test and
// the expect_raise checks compare against it.
const char* const kFile = "..\\BBMgr_Monahans";

// The tests follow one order: set the features, set up the scheme, report bad blocks, call
// BadBlocksReadNotify, then ask for translations and pages. The replacements and table pages exist
// only after that notify, as NewDevicesForgetThePreviousTables shows.
class MonahansBbm : public MonahansTest {
protected:
    // The pool size has to be set before the scheme is built, because set-up refuses to go on
    // without that feature. Tests that set other features do so before calling this, for the same
    // reason.
    BadBlockMgr* make(u32 n = 16, const Geometry& g = small()) {
        host.set_feature("MON: Number of Reserved blocks", n);
        return build(108, g);
    }
    // The table page each DUT gets, or null.
    std::vector<const uchar*> table_pages(BadBlockMgr& s, TestImage& image) {
        // Block 0, page 63 is the table page. The mode stays per DUT even when a DUT has no table,
        // so such a DUT shows up as a null pointer in its slot and not as another mode.
        boottest::PageData d = page_data(s, 0, 63, image);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        return {d.data[0], d.data[1], d.data[2], d.data[3]};
    }
};

TEST_F(MonahansBbm, RegistrationAndCounts) {
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(108, &q));
    BadBlockMgr::BB_QUERY_OUT out{};
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
    EXPECT_STREQ(out.text, "Monahans BBM");
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
    EXPECT_STREQ(out.text, kFile);

    // With an image as large as the device, the pool is what limits the count: 2048 - 16 = 2032.
    // With the 4-block image of small() the image is the limit, as
    // EmptyPoolServesOnlyDutsWithoutBadBlocks shows.
    Geometry g = small();
    g.img_blocks = 2048;
    SchemeRef s(make(16, g));
    EXPECT_EQ(s->NumBlocksProgGet(), 2032u);
    EXPECT_EQ(s->NumBlocksReadGet(), 2032u);
    EXPECT_EQ(s->QueryExpOnChipECCState(0), 0);
    // The pool is never programmed.
    EXPECT_TRUE(host.block_enable(1, 2031));
    for (u32 b = 2032; b < 2048; ++b) EXPECT_FALSE(host.block_enable(1, b)) << b;
    EXPECT_GE(host.commits(), 1u);
}

TEST_F(MonahansBbm, TableAndTranslationOfTheWorkedExample) {
    SchemeRef s(make());
    TestImage image(small());
    fill_block0(image);
    report(*s, {{5, 9, 2047}, {}, {100}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());

    // Replacements are handed out per DUT, counting down from the device end to bad blocks in
    // ascending order. The first DUT's 2047 is itself bad, so 5, 9 and 2047 get 2046, 2045 and
    // 2044, while the third DUT still has 2047 free for its block 100.
    EXPECT_EQ(translate(*s, 5), (std::vector<u32>{2046, 5, 5, 5}));
    EXPECT_EQ(translate(*s, 9), (std::vector<u32>{2045, 9, 9, 9}));
    EXPECT_EQ(translate(*s, 2047), (std::vector<u32>{2044, 2047, 2047, 2047}));
    EXPECT_EQ(translate(*s, 100), (std::vector<u32>{100, 100, 2047, 100}));

    const auto pages = table_pages(*s, image);
    const uchar* img = image.page(0, 63);
    // The table is little-endian: the mark 4E 52, the count 3, then one pair of bad block and
    // replacement per entry. 05 00 FE 07 reads as 5 to 0x07FE = 2046, and the last pair holds 2047
    // with FF FF in place of a replacement.
    EXPECT_EQ(boottest::hex(pages[0], 16), "4E 52 03 00 05 00 FE 07 09 00 FD 07 FF 07 FF FF");
    // A bad block inside the pool is listed with 0xFFFF, although translate gives it a real block,
    // here 2044. The table and the translation differ on purpose for pool blocks, so a change to
    // one must not be copied to the other.
    const std::vector<u8> want0 = expected_table(img, 16, {{5, 2046}, {9, 2045}, {2047, 0xFFFF}}, false);
    EXPECT_EQ(page_diff(pages[0], want0.data(), 2112), "");
    EXPECT_EQ(page_diff(pages[2], expected_table(img, 16, {{100, 2047}}, false).data(), 2112), "");
    for (u32 i : {1u, 3u}) {
        EXPECT_EQ(boottest::hex(pages[i], 4), "4E 52 00 00");
        EXPECT_EQ(page_diff(pages[i], expected_table(img, 16, {}, false).data(), 2112), "") << i;
    }
    // Without "Spare area" the spare is the image's.
    EXPECT_EQ(page_diff(pages[0] + 2048, img + 2048, 64), "");
    // Reading back stores the page at its image position.
    uchar* dst = nullptr;
    ImagePageInfo info = image.info();
    s->PageDataGetRead(0, 63, dst, info);
    EXPECT_EQ(dst, img);
}

TEST_F(MonahansBbm, PoolBadBlocksAreSkippedAndMarked) {
    SchemeRef s(make());
    TestImage image(small());
    // Block 2046 is bad, so the replacements in use are 2047, 2045 and 2044. Block 2040 lies
    // further down than the count reaches, and still takes up an entry because it was reported.
    report(*s, {{3, 2040, 2046}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    // The lowest bad block gets the highest good pool block.
    EXPECT_EQ(translate(*s, 3)[0], 2047u);
    EXPECT_EQ(translate(*s, 2040)[0], 2045u);
    EXPECT_EQ(translate(*s, 2046)[0], 2044u);
    const auto pages = table_pages(*s, image);
    const std::vector<u8> want = expected_table(image.page(0, 63), 16, {{3, 2047}, {2040, 0xFFFF}, {2046, 0xFFFF}}, false);
    EXPECT_EQ(page_diff(pages[0], want.data(), 2112), "");
}

TEST_F(MonahansBbm, X16TableAndEccByteOrder) {
    // This feature turns on the sector ECC in the spare area; without it the spare bytes stay
    // those of the image.
    host.set_feature("Spare area", 1);
    SchemeRef s(make(16, small(16)));
    TestImage image(small(16));
    fill_block0(image);
    report(*s, {{5, 9, 2047}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    const uchar* t = table_pages(*s, image)[0];
    // On a x16 device each 16-bit word of the table has its bytes swapped, so 2046 is stored as 07
    // FE and the mark as 52 4E.
    EXPECT_EQ(boottest::hex(t, 16), "52 4E 00 03 00 05 07 FE 00 09 07 FD 07 FF FF FF");
    std::vector<u8> want = expected_table(image.page(0, 63), 16, {{5, 2046}, {9, 2045}, {2047, 0xFFFF}}, true);
    // Each 512-byte sector has its 6 ECC bytes at spare offset 40 + 6 * j, so four sectors fill
    // offsets 40 to 63, the end of the 64-byte spare. The ECC is taken over the data as already
    // swapped, and k ^ 1 then swaps each pair of ECC bytes.
    for (u32 j = 0; j < 4; ++j) {
        u8 e[6];
        ECC_Monahans_6BYTE(&want[512 * j], e, 2);
        for (u32 k = 0; k < 6; ++k) want[2048 + 40 + 6 * j + k] = e[k ^ 1];
    }
    EXPECT_EQ(page_diff(t, want.data(), 2112), "");
}

TEST_F(MonahansBbm, SpareAreaAddsTheSectorEcc) {
    host.set_feature("Spare area", 1);
    SchemeRef s(make());
    TestImage image(small());
    fill_block0(image);
    report(*s, {{7}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    const uchar* t = table_pages(*s, image)[0];
    std::vector<u8> want = expected_table(image.page(0, 63), 16, {{7, 2047}}, false);
    // On x8 the ECC bytes go into the spare in the order they are calculated, without the pair
    // swap of the x16 case.
    for (u32 j = 0; j < 4; ++j) ECC_Monahans_6BYTE(&want[512 * j], &want[2048 + 40 + 6 * j], 1);
    EXPECT_EQ(page_diff(t, want.data(), 2112), "");
}

TEST_F(MonahansBbm, ForceFillLeavesThePagesBeforeTheTableErased) {
    // Only the value 1 switches the filling on; 2 must act as if the feature were off.
    for (u32 value : {1u, 2u}) {
        host.set_feature("MON: Force filling FF to reserved bad block tables", value);
        SchemeRef s(make());
        TestImage image(small());
        report(*s, {{}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        for (u32 page : {39u, 40u, 62u}) {
            boottest::PageData d = page_data(*s, 0, page, image);
            EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_SAME);
            // Pages 40 to 62 of block 0 come back as null pointers in the same-data mode, which
            // stands for erased pages. Page 39 marks the lower edge and still gets the image's
            // data.
            const bool erased = value == 1 && page >= 40;
            for (u32 i = 0; i < 4; ++i) EXPECT_EQ(d.data[i], erased ? nullptr : image.page(0, page)) << page;
        }
        // The filling is confined to block 0, so a page number in the same range of another block
        // is untouched.
        EXPECT_EQ(page_data(*s, 1, 50, image).data[0], image.page(1, 50));
    }
}

// A next block inside the pool moves the replacements down with it; the pool
// itself stays the last N blocks.
TEST_F(MonahansBbm, NextBlockMovesReplacementsButNotThePool) {
    // The first replacement is the block just below this value, so 5 gets 2039 and 1500 gets 2038.
    // Block 2030 is marked 0xFFFF because it lies above 2040 - 16 = 2024, even though it is
    // outside the last 16 blocks.
    host.set_feature("MON: Next Block of Reserved Area", 2040);
    SchemeRef s(make());
    TestImage image(small());
    report(*s, {{5, 1500, 2030}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 5)[0], 2039u);
    EXPECT_EQ(translate(*s, 1500)[0], 2038u);
    // Blocks from 2040 - 16 on count as pool blocks for the table.
    const std::vector<u8> want =
        expected_table(image.page(0, 63), 16, {{5, 2039}, {1500, 2038}, {2030, 0xFFFF}}, false);
    EXPECT_EQ(page_diff(table_pages(*s, image)[0], want.data(), 2112), "");
    EXPECT_FALSE(host.block_enable(1, 2032));
    EXPECT_FALSE(host.block_enable(1, 2047));
}

TEST_F(MonahansBbm, TooManyBadBlocksFailOnlyThatDut) {
    SchemeRef s(make(2));
    TestImage image(small());
    // With a pool of 2, two bad blocks are still accepted and the third is one too many, so the
    // first DUT passes and the second fails.
    report(*s, {{1, 2}, {1, 2, 3}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    // The mask has one bit per position in the report, here 1 << 1, while the log text numbers the
    // DUTs from the other end: position 1 of four is written as DUT3.
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
    EXPECT_EQ(host.event_log().back(), "Found too many bad blocks: 3, on DUT3, max allowed is 2 \n");
    // The failed DUT gets no table page and keeps its blocks.
    const auto pages = table_pages(*s, image);
    EXPECT_NE(pages[0], nullptr);
    EXPECT_EQ(pages[1], nullptr);
    EXPECT_EQ(translate(*s, 2), (std::vector<u32>{2046, 2, 2, 2}));

    // A host that stops on the failure ends the job.
    host.set_dut_fail_answer(false);
    report(*s, {{}, {}, {}, {1, 2, 3}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
}

TEST_F(MonahansBbm, EmptyPoolServesOnlyDutsWithoutBadBlocks) {
    // A pool of 0 is a valid setting: a DUT without bad blocks gets a table with count 0, and a
    // single bad block already fails its DUT.
    SchemeRef s(make(0));
    TestImage image(small());
    report(*s, {{}, {1}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(s->NumBlocksProgGet(), 4u);
    const auto pages = table_pages(*s, image);
    // Only the four header bytes are written for an empty table; the bytes behind them remain the
    // image's.
    EXPECT_EQ(boottest::hex(pages[0], 6), "4E 52 00 00 " + boottest::hex(image.page(0, 63) + 4, 2));
    EXPECT_EQ(pages[1], nullptr);
}

TEST_F(MonahansBbm, DutWithoutEnoughGoodBlocksFails) {
    // On an 8-block device with a pool of 4, counting down from block 3,
    // block 0 (the table's) excluded: one good block for two bad ones.
    host.set_feature("MON: Next Block of Reserved Area", 4);
    Geometry g = small();
    g.dev_blocks = 8;
    // The value 4 is the lowest next block allowed here, 8 - 4. The candidates are 3, 2 and 1, of
    // which 1 and 2 are bad. Two bad blocks are within the limit of 4, so it is the separate check
    // for good blocks that fails the DUT.
    SchemeRef s(make(4, g));
    TestImage image(small());
    report(*s, {{}, {}, {1, 2}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x4);
    EXPECT_EQ(host.event_log().back(), "Not enough good blocks to replace bad blocks: 2, on DUT2 \n");
    EXPECT_EQ(table_pages(*s, image)[2], nullptr);
    EXPECT_EQ(translate(*s, 1)[2], 1u);
}

TEST_F(MonahansBbm, NewDevicesForgetThePreviousTables) {
    SchemeRef s(make());
    TestImage image(small());
    report(*s, {{5}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    // This drops the tables of the previous devices. The report after it is not followed by
    // BadBlocksReadNotify, so there is neither a replacement nor a table page yet.
    s->NewDevicesNotify();
    s->ReportBadBlock(1, 9);
    EXPECT_EQ(translate(*s, 9)[0], 9u);
    EXPECT_EQ(table_pages(*s, image)[0], nullptr);
}

TEST_F(MonahansBbm, SetUpErrors) {
    const struct {
        const char* what;
        Geometry g;
        std::vector<std::pair<const char*, u32>> features;  // value 0xFFFFFFFF: absent
        u16 line;
        const char* message;
    } cases[] = {
        {"small page", [] { Geometry g = small(); g.page_words = 512; g.spare_words = 16; return g; }(), {}, 168,
         "Only Large page devices supportted by this BBM now"},
        {"no pool size", small(), {{"MON: Number of Reserved blocks", 0xFFFFFFFF}}, 171,
         "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {"pool past device", small(), {{"MON: Number of Reserved blocks", 2049}}, 173,
         "the value of 'MON: Number of Reserved blocks' is over range!"},
        {"whole device", small(), {{"MON: Number of Reserved blocks", 2048}}, 175, "No Enough space for the BB table\n"},
        {"table too big", small(), {{"MON: Number of Reserved blocks", 511}}, 175, "No Enough space for the BB table\n"},
        {"next past device", small(), {{"MON: Next Block of Reserved Area", 2049}}, 177,
         "the value of 'MON: Next Block of Reserved Area' is over range!"},
        {"next below pool", small(), {{"MON: Next Block of Reserved Area", 2031}}, 177,
         "the value of 'MON: Next Block of Reserved Area' is over range!"},
    };
    for (const auto& c : cases) {
        // The features stay set in the host between cases, so each case starts again from a valid
        // pool of 16 and no next block, and then changes only what it is about.
        SCOPED_TRACE(c.what);
        host.set_feature("MON: Number of Reserved blocks", 16);
        host.clear_feature("MON: Next Block of Reserved Area");
        for (auto [name, v] : c.features) {
            if (v == 0xFFFFFFFF)
                host.clear_feature(name);
            else
                host.set_feature(name, v);
        }
        // Constructing and initialising are separate steps, so the scheme is already held by the
        // SchemeRef when Initialize raises and is released at the end of the case.
        SchemeRef s(construct(108, c.g));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, c.line, kFile, c.message);
    }
    // This is the largest pool whose table is accepted. The header takes 4 bytes and each entry 4,
    // so 510 entries end at byte 2044 of the 2048; 511 would end exactly at 2048 and are refused
    // above.
    host.set_feature("MON: Number of Reserved blocks", 510);
    host.clear_feature("MON: Next Block of Reserved Area");
    SchemeRef s(construct(108, small()));
    s->Initialize();
}

TEST_F(MonahansBbm, AllocationFailuresAndBufferLifetime) {
    host.set_feature("MON: Number of Reserved blocks", 16);
    // Set-up makes two allocations that are checked separately, hence the two raise positions.
    // When the second one fails, the first must still be released with the scheme, which the leak
    // check after the loop proves.
    for (u32 call : {1u, 2u}) {
        SchemeRef s(construct(108, small()));
        host.fail_alloc_on_call(call);
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, call == 1 ? 210 : 215, kFile,
                     "No Enough memory allocated\n");
    }
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
    {
        SchemeRef s(construct(108, small()));
        s->Initialize();
        const std::size_t taken = host.live_allocations();
        // A repeated set-up must not add buffers, whether the pool size is the same or has changed
        // to 8.
        s->Initialize();
        EXPECT_EQ(host.live_allocations(), taken);
        host.set_feature("MON: Number of Reserved blocks", 8);
        s->Initialize();
        EXPECT_EQ(host.live_allocations(), taken);
    }
    EXPECT_EQ(host.live_allocations(), 0u) << host.leak_report();
}

TEST_F(MonahansBbm, PageRequestsOutsideTheProgrammedBlocks) {
    SchemeRef s(make());
    TestImage image(small());
    report(*s, {{}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    // Block 4 exists on the device but is past the 4-block image, so it is not programmed and is
    // refused. Page 64 is one past the last page, 63.
    expect_raise([&] { page_data(*s, 4, 0, image); }, ERR_RANGE, 421, kFile, nullptr);
    expect_raise([&] { page_data(*s, 0, 64, image); }, ERR_RANGE, 421, kFile, nullptr);
}

}  // namespace
