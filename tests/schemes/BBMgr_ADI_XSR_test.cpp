// "XSR with ADI solution" (172): registration, set-up and block selection,
// the boot area (padding, skipping, its bad-block limit), the six control
// blocks and the replacement, the six page kinds byte for byte with the
// 3-byte code GetECC, their placement by page size and bus width, and the
// per-DUT limits.
#include "schemes/xsr/BBMgr_ADI_XSR.h"
#include "schemes/gbbm_fixture.h"

#include <array>
#include <optional>

namespace {

using namespace gbbmtest;
using bbmtest::raised;

const char* const kFile = "BBMgr_ADI_XSR";
// The default job: RBA 224-255 closing the 256-block image, unlocked part
// from block 40, six blocks of boot code (blocks 6 and 7 are padding).
constexpr u32 kRba = 224;
constexpr u32 kData = kRba;

// GetECC from its definition: Pn(v) = 1 when the number of set data bits
// whose address (8 x byte offset + bit number) has bit n equal to v is even.
// table[byte][7 - bit] names {n, v} of each code bit.
std::array<uchar, 3> get_ecc(const uchar* data, u32 wordSize) {
    struct P {
        u32 n, v;
    };
    const P ws1[3][8] = {{{8, 1}, {8, 0}, {7, 1}, {7, 0}, {6, 1}, {6, 0}, {5, 1}, {5, 0}},
                         {{0, 1}, {0, 0}, {11, 1}, {11, 0}, {10, 1}, {10, 0}, {9, 1}, {9, 0}},
                         {{4, 1}, {4, 0}, {3, 1}, {3, 0}, {2, 1}, {2, 0}, {1, 1}, {1, 0}}};
    const P ws2[3][8] = {{{9, 1}, {9, 0}, {8, 1}, {8, 0}, {7, 1}, {7, 0}, {6, 1}, {6, 0}},
                         {{1, 1}, {1, 0}, {0, 1}, {0, 0}, {11, 1}, {11, 0}, {10, 1}, {10, 0}},
                         {{5, 1}, {5, 0}, {4, 1}, {4, 0}, {3, 1}, {3, 0}, {2, 1}, {2, 0}}};
    const P(&t)[3][8] = wordSize == 2 ? ws2 : ws1;
    std::array<uchar, 3> ecc{};
    for (u32 byte = 0; byte < 3; ++byte)
        for (u32 i = 0; i < 8; ++i) {
            u32 count = 0;
            for (u32 a = 0; a < 4096; ++a)
                if (((a >> t[byte][i].n) & 1) == t[byte][i].v && ((data[a / 8] >> (a % 8)) & 1)) ++count;
            if (count % 2 == 0) ecc[byte] |= uchar(0x80 >> i);
        }
    return ecc;
}

class AdiTest : public GbbmTest {
protected:
    void SetUp() override {
        GbbmTest::SetUp();
        ctl_base = kData;
        set_job();
    }

    void set_job(u32 rbaStart = kRba, u32 rbaSize = 32, u32 unlocked = 40, u32 boot = 6) {
        host.set_feature("RBA area: Start block", rbaStart);
        host.set_feature("RBA area: Number of blocks", rbaSize);
        host.set_feature("Unlocked area: Start block", unlocked);
        host.set_feature("BootCode SizeBlock", boot);
        host.set_feature("Partition Table Format start size", 0);
        areas = {0, rbaStart, rbaSize, unlocked};
        set_parts({{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}});
    }

    BBMgr_ADI_XSR* make172(const bbmtest::Geometry& g) { return dynamic_cast<BBMgr_ADI_XSR*>(make(172, g)); }

    // ---- expected pages, from the format's text ----
    // "XSRPARTI", version 0x00010000, one entry per partition.
    Bytes partition(const std::vector<Part>& entries) const {
        return partition_page("XSRPARTI", 0x00010000, u32(entries.size()), entries);
    }
    // The large-page spare row with GetECC of the first 512 main bytes.
    void adi_spare(Bytes& b) const {
        large_spare(b);
        const std::array<uchar, 3> e = get_ecc(b.data(), geo.width_bits / 8);
        std::memcpy(b.data() + main_bytes() + 8, e.data(), 3);
    }
};

TEST(AdiRegistration, NameIdAndFile) { expect_registration(172, "XSR with ADI solution", kFile); }

// The known answers of the code for both word sizes, and the definition
// against the scheme on patterned data.
TEST(AdiGetEcc, KnownAnswersAndReference) {
    uchar d[512];
    struct Case {
        const char* what;
        std::function<void()> fill;
        uchar ws1[3], ws2[3];
    };
    const Case cases[] = {
        {"zeros", [&] { std::memset(d, 0, 512); }, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}},
        {"all FF", [&] { std::memset(d, 0xFF, 512); }, {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF}},
        {"bit 0 of byte 0", [&] { std::memset(d, 0, 512), d[0] = 0x01; }, {0xAA, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA}},
        {"bit 7 of byte 511",
         [&] { std::memset(d, 0, 512), d[511] = 0x80; },
         {0x55, 0x55, 0x55},
         {0x55, 0x55, 0x55}},
        {"bit 0 of byte 1", [&] { std::memset(d, 0, 512), d[1] = 0x01; }, {0xAA, 0xAA, 0x9A}, {0xAA, 0xAA, 0xA6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fill();
        uchar ecc[3];
        BBMgr_ADI_XSR::GetECC(d, ecc, 1);
        EXPECT_EQ(std::memcmp(ecc, c.ws1, 3), 0);
        BBMgr_ADI_XSR::GetECC(d, ecc, 2);
        EXPECT_EQ(std::memcmp(ecc, c.ws2, 3), 0);
    }
    for (u32 seed : {3u, 17u}) {
        u32 x = seed;
        for (uchar& c : d) {
            x = x * 1103515245u + 12345u;
            c = uchar(x >> 16);
        }
        for (u32 ws : {1u, 2u}) {
            uchar ecc[3];
            BBMgr_ADI_XSR::GetECC(d, ecc, ws);
            EXPECT_EQ(std::memcmp(ecc, get_ecc(d, ws).data(), 3), 0) << seed << "/" << ws;
        }
    }
}

// Each set-up fault raises 553 with its message, first failing check only.
TEST_F(AdiTest, SetupErrors) {
    struct Case {
        std::function<void()> prepare;
        u32 img_blocks;
        const char* message;
    };
    const Case cases[] = {
        {[&] { host.clear_feature("BootCode SizeBlock"); }, 256, "Missing parameter: BootCode SizeBlock"},
        {[&] { host.clear_feature("Unlocked area: Start block"); }, 256,
         "Missing parameter: Unlocked area: Start block"},
        {[] {}, 257, "Image blks exceed device blks"},
        {[&] { set_job(230, 32); }, 256, "RBA area exceeds device size."},
        {[&] { set_job(kRba, 32, 7); }, 256, "Start of second partition is below UBA start"},
        {[&] { set_job(kRba, 32, kRba); }, 256, "Start of second partition overlaps with RBA area"},
        {[&] { set_job(kRba, 32, 40, 8); }, 256, "bootloader block size overlaps with XSR area"},
        {[&] { set_job(251, 5); }, 256, "RBA area is too small for the control blocks"},
        // The image's data blocks must end where the RBA starts.
        {[&] { set_job(200, 32); }, 256, "RBA area is not at the end of the image"},
        {[] {}, 240, "RBA area is not at the end of the image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        set_job();
        c.prepare();
        bbmtest::Geometry g = geometry(2048, 64, 8);
        g.img_blocks = c.img_blocks;
        std::optional<HostException> e = setup_error(172, g);
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, ERR_ALG_SETUP);
        EXPECT_EQ(e->file, kFile);
        EXPECT_EQ(e->message, c.message);
    }
    // An RBA that closes a shorter image is accepted.
    set_job(200, 32);
    bbmtest::Geometry g = geometry(2048, 64, 8);
    g.img_blocks = 232;
    EXPECT_FALSE(setup_error(172, g).has_value());
}

// Initialize: the event-log lines, the block counts, and the program map:
// padding blocks and the RBA behind the control blocks off, the six control
// blocks on; the erase map is left as it was.
TEST_F(AdiTest, InitializeSelectsBlocks) {
    set_job(kRba, 32, 40, 7);
    for (u32 b = 0; b < 256; ++b) {
        host.set_block_enable(BLK_MAP_PROGRAM, b, b < kRba);
        host.set_block_enable(BLK_MAP_ERASE, b, b % 2 == 0);
    }
    const u32 commits = host.commits();
    make172(geometry(2048, 64, 8));
    EXPECT_TRUE(logged("m_usRBAStartNo=224, m_usRBABlkAmount=32 m_dwBootLoaderBlks = 7"));
    EXPECT_TRUE(logged("m_UnlockedAreaStartBlk=40"));
    EXPECT_TRUE(console_has("BBMgr_ADI_XSR::Initialize"));
    EXPECT_EQ(scheme->NumBlocksProgGet(), kData + 6);
    EXPECT_EQ(scheme->NumBlocksReadGet(), kData + 6);
    for (u32 b = 0; b < 256; ++b) {
        const bool program = b < 7 || (b >= 8 && b < kRba + 6);
        EXPECT_EQ(host.block_enable(BLK_MAP_PROGRAM, b), program) << b;
        EXPECT_EQ(host.block_enable(BLK_MAP_ERASE, b), b % 2 == 0) << b;
    }
    EXPECT_EQ(host.commits(), commits + 1);
}

// Boot-area blocks skip the DUT's bad blocks, block 0 excepted; more
// boot-area bad blocks than padding blocks fail the DUT (socket 4 - DUT).
TEST_F(AdiTest, BootAreaSkipAndLimit) {
    make172(geometry(2048, 64, 8));
    host.clear_records();
    ASSERT_FALSE(scan({{3}, {0}, {1, 2, 5}, {2, 7, 50}}));
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[0].mask, 2);  // block 0 bad (the base check)
    EXPECT_TRUE(logged("Block 0 is bad on Skt3"));
    EXPECT_EQ(host.dut_fails()[1].mask, 4);
    EXPECT_TRUE(logged(
        "There are too many bad blocks in BootLoader Area on the device need:3 blocks of padding on DUT2 \n"));
    const std::vector<std::vector<u32>> want = {
        {0, 0, 0, 0}, {1, 1, 3, 1}, {2, 2, 4, 3}, {4, 3, 6, 4},
        {5, 4, 7, 5}, {6, 5, 8, 6}, {7, 6, 9, 8}, {8, 7, 10, 9},
    };
    for (u32 l = 0; l < 8; ++l) EXPECT_EQ(translate(l), want[l]) << l;
    // Boot-area blocks get no replacement and appear in no map.
    Bytes lmap = map({});
    adi_spare(lmap);
    EXPECT_TRUE(equals(scheme->PcbPage(GbbmFrame::KIND_LOCKED_MAP, 3), lmap));
    EXPECT_EQ(translate(8), (std::vector<u32>{8, 8, 8, 8}));
    EXPECT_EQ(translate(50)[3], 228u);

    // A stop answer makes the notification fail.
    host.set_dut_fail_answer(false);
    EXPECT_TRUE(scan({{}, {}, {1, 2, 5}, {}}));
}

// The four lowest good RBA blocks and the two highest good device blocks,
// then the replacement: locked part from the top down, unlocked part from
// the RBA bottom up, RBA blocks themselves.
TEST_F(AdiTest, ControlBlocksAndReplacement) {
    make172(geometry(2048, 64, 8));
    ASSERT_FALSE(scan({
        {},
        {50, 225},      // an RBA control block bad: the rest move up
        {10, 255},      // last block bad: both LPCBs and the locked run move down
        {4, 10, 40, 230},  // boot, locked, unlocked and an RBA block
    }));
    expect_ctl_blocks({{224, 225, 226, 227, 255, 254},
                       {224, 226, 227, 228, 255, 254},
                       {224, 225, 226, 227, 254, 253},
                       {224, 225, 226, 227, 255, 254}});
    EXPECT_EQ(translate(10), (std::vector<u32>{10, 10, 252, 253}));
    EXPECT_EQ(translate(40), (std::vector<u32>{40, 40, 40, 228}));
    EXPECT_EQ(translate(50), (std::vector<u32>{50, 229, 50, 50}));
    EXPECT_EQ(translate(kData - 1), (std::vector<u32>{223, 223, 223, 223}));
    EXPECT_TRUE(console_has(" m_first_UPCB_blk[1] = 227 m_first_LPCB_blk[1] = 255"));
    std::optional<HostException> e = raised([&] { translate(kData + 6); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, ERR_RANGE);
    EXPECT_FALSE(e->has_message);
    EXPECT_TRUE(raised([&] { translate(kData + 7); }).has_value());
}

// The device of this build (2048-word pages, 8-bit bus): every kind byte for
// byte, and the sector pages of the two PCB blocks, the empty map filling
// the upper map sectors with its own code in spare pieces 2 and 3.
TEST_F(AdiTest, LargePagesBytesAndPlacement) {
    make172(geometry(2048, 64, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {4, 10, 40, 230}}));
    const u32 d = 3;
    Bytes upcb = pcb("ULOCKPCH", 227);
    Bytes lpcb = pcb("LOCKPCHD", 254);
    Bytes umap = map({{40, 228}});
    Bytes lmap = map({{10, 253}});
    Bytes empty = map({});
    Bytes part = partition(parts);
    for (Bytes* p : {&upcb, &lpcb, &umap, &lmap, &empty, &part}) adi_spare(*p);
    const Bytes* const kinds[6] = {&upcb, &part, &lpcb, &umap, &lmap, &empty};
    for (u32 k = 0; k < 6; ++k) EXPECT_TRUE(equals(scheme->PcbPage(k, d), *kinds[k])) << "kind " << k;

    const Bytes b = blank();
    auto sector_page = [&](const Bytes& s01, const Bytes& s23) {
        const Bytes* const sec[4] = {&s01, &s01, &s23, &s23};
        return sectors(b, sec, sec);
    };
    const Bytes upcb0 = sector_page(upcb, b), upcb1 = sector_page(umap, empty);
    const Bytes lpcb0 = sector_page(lpcb, part), lpcb1 = sector_page(lmap, empty);
    const auto same = BadBlockMgr::DATA_MODE_SAME;
    expect_ctl_pages(d, {{0, 0, &b, same}, {1, 5, &b, same}, {2, 0, &upcb0}, {2, 1, &upcb1}, {2, 2, &b}, {3, 0, &b},
                         {4, 0, &lpcb0}, {4, 1, &lpcb1}, {4, 7, &b}, {5, 0, &b}});
    // Sectors 2 and 3 of the map page hold the header alone, and their
    // spare pieces carry that sector's code.
    const uchar* page1 = get(kData + 2, 1).data[d];
    const std::array<uchar, 3> headerOnly = get_ecc(empty.data(), 1);
    for (u32 s : {2u, 3u}) {
        EXPECT_EQ(std::memcmp(page1 + 512 * s, empty.data(), 512), 0);
        EXPECT_EQ(std::memcmp(page1 + 2048 + 16 * s + 8, headerOnly.data(), 3), 0);
    }
    // Image blocks through the base paging.
    EXPECT_EQ(get(5, 3).data[0], image_page(5, 3));
}

// 512-word pages: whole control pages on an 8-bit bus (small-page spare
// rows), pages built with the first sector repeated on a 16-bit bus (the
// fixed spare pattern, exchanged unless the host keeps the byte order).
TEST_F(AdiTest, SmallPages) {
    make172(geometry(512, 16, 8));
    ASSERT_FALSE(scan({{}, {40, 10}, {}, {}}));
    Bytes upcb = pcb("ULOCKPCH", 227);
    small_spare(upcb, kRba * 8);
    Bytes lpcb = pcb("LOCKPCHD", 254);
    small_spare(lpcb, 255 * 8);
    Bytes umap = map({{40, 228}});
    small_spare(umap, kRba * 8 + 2);
    Bytes lmap = map({{10, 253}});
    small_spare(lmap, -1);
    const Bytes part = partition(parts);
    const Bytes b = blank();
    expect_ctl_pages(1, {{2, 0, &upcb}, {2, 1, &upcb}, {2, 2, &b}, {2, 3, &b}, {2, 4, &umap}, {2, 7, &umap},
                         {4, 0, &lpcb}, {4, 1, &lpcb}, {4, 2, &part}, {4, 3, &part}, {4, 4, &lmap}, {4, 7, &lmap}});
    scheme->DeleteObj();
    scheme = nullptr;

    for (bool keepOrder : {false, true}) {
        SCOPED_TRACE(keepOrder);
        host.set_option(OPTION_X16_BYTE_ORDER, keepOrder);
        make172(geometry(512, 16, 16));
        ASSERT_FALSE(scan({{}, {40, 10}, {}, {}}));
        Bytes u = pcb("ULOCKPCH", 227), l = pcb("LOCKPCHD", 254), um = map({{40, 228}}), lm = map({{10, 253}}),
              pt = partition(parts);
        for (Bytes* p : {&u, &l, &um, &lm, &pt}) {
            x16_spare(*p);
            if (!keepOrder) swap16(*p);
            std::memcpy(p->data() + 512, p->data(), 512);
        }
        const Bytes bx = blank();
        const auto same = BadBlockMgr::DATA_MODE_SAME;
        expect_ctl_pages(1, {{2, 0, &u}, {2, 1, &bx}, {2, 2, &um}, {2, 3, &um}, {2, 4, &bx, same}, {4, 0, &l},
                             {4, 1, &pt}, {4, 2, &lm}, {4, 3, &lm}, {4, 6, &bx, same}});
        scheme->DeleteObj();
        scheme = nullptr;
    }
}

// 1024-word pages on a 16-bit bus: the code uses the word-size table and is
// computed before the 16-bit exchange, on every DUT alike.
TEST_F(AdiTest, WordBusCodeBeforeExchange) {
    host.set_option(OPTION_X16_BYTE_ORDER, false);
    make172(geometry(1024, 32, 16));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    Bytes upcb = pcb("ULOCKPCH", 227);
    adi_spare(upcb);  // word size 2
    swap16(upcb);
    EXPECT_TRUE(equals(scheme->PcbPage(GbbmFrame::KIND_UPCB, 0), upcb))
        << diff(scheme->PcbPage(GbbmFrame::KIND_UPCB, 0), upcb);
    const Bytes* const sec[4] = {&upcb, &upcb, nullptr, nullptr};
    const Bytes want = sectors(blank(), sec, sec);
    EXPECT_TRUE(equals(get(kData + 2, 0).data[0], want)) << diff(get(kData + 2, 0).data[0], want);
    // The empty map page is built afresh for every DUT: the exchange of one
    // DUT's page leaves nothing behind in the next one's.
    Bytes empty = map({});
    adi_spare(empty);
    swap16(empty);
    for (u32 d = 0; d < 4; ++d)
        EXPECT_TRUE(equals(scheme->PcbPage(BBMgr_ADI_XSR::KIND_EMPTY_MAP, d), empty)) << d;
}

// The partition page lists the partitions read; start and length in
// blocks when "Partition Table Format start size" is nonzero, which is then
// required at generation.
TEST_F(AdiTest, PartitionPage) {
    const u32 block = 8 * 2048;  // main-area bytes of a block
    set_parts({{1, 0, 0, 2 * block}, {2, 1, 4 * block + 1, 3 * block + 5}, {3, 2, 5 * block, block}});
    host.set_feature("Partition Table Format start size", 1);
    make172(geometry(2048, 64, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    Bytes want = partition({{1, 0, 0, 2}, {2, 1, 4, 3}, {3, 2, 5, 1}});
    adi_spare(want);
    EXPECT_TRUE(equals(scheme->PcbPage(GbbmFrame::KIND_PARTITION, 0), want))
        << diff(scheme->PcbPage(GbbmFrame::KIND_PARTITION, 0), want);
    EXPECT_TRUE(console_has("m_partition_num = 3"));
    EXPECT_TRUE(logged("Partition info number is 3 \n"));

    host.clear_feature("Partition Table Format start size");
    std::optional<HostException> e = raised([&] { scan({{}, {}, {}, {}}); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->message, "Missing parameter: Partition Table Format start size");
    scheme->DeleteObj();
    scheme = nullptr;

    // No partition: the header alone with count 0; nothing more is needed.
    set_parts({});
    make172(geometry(2048, 64, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    Bytes none = partition({});
    adi_spare(none);
    EXPECT_TRUE(equals(scheme->PcbPage(GbbmFrame::KIND_PARTITION, 0), none));
    EXPECT_TRUE(logged("Partition info number is 0 \n"));
}

// 127 listed bad blocks get control pages, 128 fail the DUT (DUT number
// 1-based) and leave its control blocks unwritten.
TEST_F(AdiTest, MapLimitFailsTheDut) {
    set_job(116, 140, 40, 6);
    make172(geometry(2048, 64, 8));
    host.clear_records();
    EXPECT_FALSE(scan({blocks(120, 127), {}, blocks(120, 128), {}}));
    expect_one_dut_failed(4, "Map table is too small for 128 blocks on DUT3 \n");
    EXPECT_TRUE(scheme->PagesValid(0));
    EXPECT_FALSE(scheme->PagesValid(2));
    Page p = get(116 + 4, 0);
    EXPECT_NE(p.data[0], nullptr);
    EXPECT_EQ(p.data[2], nullptr);
}

}  // namespace
