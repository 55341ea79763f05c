// "Samsung GBBM2 XSR" (262): registration, the partition list and its page,
// the locked map header, the control pages byte for byte and their
// placement by page size and bus width, and the sector code ECC_GenM.
#include "schemes/xsr/BBMgr_Samsung_GBBM2_XSR.h"
#include "schemes/gbbm_fixture.h"

#include <array>
#include <optional>

namespace {

using namespace gbbmtest;
using bbmtest::raised;

constexpr u32 kData = 220;  // data blocks of the default areas
const char* const kFile = "BBMgr_Samsung_GBBM2_XSR";

// The code of a 512-byte sector from its definition: every parity bit is
// the XOR of the data bits whose byte offset p (bits p0..p8) and bit
// position k (bits k0..k2) meet its condition; the stored bytes are the
// complements. Returns E0, E1, E2.
std::array<uchar, 3> gen_m(const uchar* sector) {
    struct Bit {
        bool onOffset;  // condition on the byte offset (else on the bit position)
        u32 index;      // which bit of it
        u32 value;      // the value it must have
    };
    // E0 bits 0-7, E1 bits 0-7, E2 bits 0-7.
    const Bit bits[24] = {
        {true, 1, 0},  {true, 1, 1},  {true, 2, 0},  {true, 2, 1},  {true, 3, 0},  {true, 3, 1},
        {true, 4, 0},  {true, 4, 1},  {true, 5, 0},  {true, 5, 1},  {true, 6, 0},  {true, 6, 1},
        {true, 7, 0},  {true, 7, 1},  {true, 8, 0},  {true, 8, 1},  {false, 0, 0}, {false, 0, 1},
        {false, 1, 0}, {false, 1, 1}, {false, 2, 0}, {false, 2, 1}, {true, 0, 1},  {true, 0, 0},
    };
    std::array<uchar, 3> ecc{};
    for (u32 i = 0; i < 24; ++i) {
        u32 parity = 0;
        for (u32 p = 0; p < 512; ++p)
            for (u32 k = 0; k < 8; ++k) {
                const u32 sel = bits[i].onOffset ? (p >> bits[i].index) & 1 : (k >> bits[i].index) & 1;
                if (sel == bits[i].value) parity ^= (sector[p] >> k) & 1;
            }
        if (!parity) ecc[i / 8] |= uchar(1u << (i % 8));
    }
    return ecc;
}

class XsrTest : public GbbmTest {
protected:
    void SetUp() override {
        GbbmTest::SetUp();
        set_parts({{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}, {3, 2, 0x300, 0x40}});
        host.set_feature("Partition Table Format start size", 0);
    }

    BBMgr_Samsung_GBBM2_XSR* scheme_as() { return dynamic_cast<BBMgr_Samsung_GBBM2_XSR*>(scheme); }

    BBMgr_Samsung_GBBM2_XSR* make262(const bbmtest::Geometry& g, const Areas& a = {}) {
        set_areas(a);
        return dynamic_cast<BBMgr_Samsung_GBBM2_XSR*>(make(262, g));
    }

    // ---- expected pages, from the format's text ----
    // "PARTI" and three zeros, 00 10 01 00, the count, the entries, zeros;
    // the spare area stays 0xFF.
    Bytes partition(const std::vector<Part>& entries) const {
        return partition_page("PARTI\0\0\0", 0x00011000, u32(entries.size()), entries, true);
    }
    Bytes locked_map(const std::vector<std::pair<u32, u32>>& pairs) const {
        Bytes b = map(pairs);
        b[2] = 0x00;
        return b;
    }
    // Bytes 8-11 of each spare piece: E1 E0 FF E2 of its sector.
    void with_gen_m(Bytes& b) const {
        for (u32 s = 0; s < 4; ++s) {
            const std::array<uchar, 3> e = gen_m(b.data() + 512 * s);
            uchar* piece = b.data() + main_bytes() + 16 * s;
            piece[8] = e[1];
            piece[9] = e[0];
            piece[10] = 0xFF;
            piece[11] = e[2];
        }
    }
};

TEST(XsrRegistration, NameIdAndFile) { expect_registration(262, "Samsung GBBM2 XSR", kFile); }

// The code bits by hand from their definition, and the reference model
// against the scheme on patterned sectors.
TEST(XsrEccGenM, KnownAnswersAndReference) {
    uchar s[512];
    uchar ecc[3];
    auto check = [&](uchar e0, uchar e1, uchar e2) {
        BBMgr_Samsung_GBBM2_XSR::ECC_GenM(ecc, s);
        EXPECT_EQ(ecc[0], e0);
        EXPECT_EQ(ecc[1], e1);
        EXPECT_EQ(ecc[2], e2);
    };
    std::memset(s, 0xFF, sizeof s);
    check(0xFF, 0xFF, 0xFF);
    std::memset(s, 0x00, sizeof s);
    check(0xFF, 0xFF, 0xFF);
    s[0] = 0x01;  // every offset and position bit 0: the "=0" parities are odd
    check(0xAA, 0xAA, 0x6A);
    s[0] = 0x00;
    s[511] = 0x80;  // every bit 1: the "=1" parities are odd
    check(0x55, 0x55, 0x95);
    for (u32 seed : {1u, 7u, 99u}) {
        u32 x = seed;
        for (uchar& c : s) {
            x = x * 1103515245u + 12345u;
            c = uchar(x >> 16);
        }
        BBMgr_Samsung_GBBM2_XSR::ECC_GenM(ecc, s);
        const std::array<uchar, 3> want = gen_m(s);
        EXPECT_EQ(std::memcmp(ecc, want.data(), 3), 0) << seed;
    }
}

// The partition count is 1 + the partitions read with nonzero start and
// length; the page lists that many slots in order, unread slots zero.
TEST_F(XsrTest, PartitionListAndPage) {
    std::vector<Part> all31;
    for (u32 j = 0; j < 31; ++j) all31.push_back({j + 1, j, 0x100 * (j + 1), 0x100});
    struct Case {
        const char* what;
        std::vector<Part> job;
        std::vector<Part> page;
        u32 read;
    };
    const Case cases[] = {
        {"none", {}, {{0, 0, 0, 0}}, 0},
        {"three nonzero, fourth absent",
         {{1, 0, 0x40, 0x100}, {2, 1, 0x100, 0x200}, {3, 2, 0x300, 0x40}},
         {{1, 0, 0x40, 0x100}, {2, 1, 0x100, 0x200}, {3, 2, 0x300, 0x40}, {0, 0, 0, 0}},
         3},
        {"a zero start fills its slot but does not count",
         {{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}, {3, 2, 0x300, 0}},
         {{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}},
         3},
        {"31 nonzero: the count stays within the sector",
         all31,
         std::vector<Part>(all31.begin(), all31.end()),
         31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.clear_records();
        set_parts(c.job);
        make262(geometry(512, 16, 8));
        ASSERT_FALSE(scan({{}, {}, {}, {}}));
        EXPECT_EQ(scheme_as()->Partitions().Count(), c.read);
        EXPECT_EQ(scheme_as()->PartitionNum(), c.page.size());
        EXPECT_TRUE(console_has("m_partition_num = " + std::to_string(c.page.size())));
        const Bytes want = partition(c.page);
        EXPECT_TRUE(equals(scheme->PcbPage(GbbmFrame::KIND_PARTITION, 2), want))
            << diff(scheme->PcbPage(GbbmFrame::KIND_PARTITION, 2), want);
        EXPECT_EQ(logged("Partition info number is " + std::to_string(c.read) + " \n"), c.read < 31);
        scheme->DeleteObj();
        scheme = nullptr;
    }
}

// A partition with a missing feature ends the list and is not kept; the
// log names the last partition read.
TEST_F(XsrTest, PartlyGivenPartitionEndsTheList) {
    host.set_feature("Partition 4 ID", 9);
    host.set_feature("Partition 4 Attribute", 9);  // no Start, no Length
    make262(geometry(512, 16, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_TRUE(logged("Partition info number is 3 \n"));
    EXPECT_TRUE(logged("Last partition info = 3, ID =    3, Attribute =    2, Start =  300, m_Length =   40, \n"));
    EXPECT_TRUE(console_has("m_Partition = 2, m_dwDevicePartitionID =    3, m_dwDevicePartitionAttribute =    2, "
                            "m_dwDevicePartitionStart =  300, m_dwDevicePartitionLength =   40, "));
    // Partitions 2 and 3 count: three slots, the third partition's included.
    EXPECT_TRUE(equals(scheme->PcbPage(GbbmFrame::KIND_PARTITION, 0),
                       partition({{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}, {3, 2, 0x300, 0x40}})));
}

// "Partition Table Format start size" nonzero: start and length in blocks
// (main-area bytes of a block, rounded down); it is required at generation.
TEST_F(XsrTest, StartAndLengthInBlocks) {
    const u32 block = 8 * 512;
    set_parts({{1, 0, 0, 5 * block}, {2, 1, 3 * block + 1, 2 * block - 1}});
    host.set_feature("Partition Table Format start size", 1);
    make262(geometry(512, 16, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    EXPECT_TRUE(equals(scheme->PcbPage(GbbmFrame::KIND_PARTITION, 0), partition({{1, 0, 0, 5}, {2, 1, 3, 1}})));

    host.clear_feature("Partition Table Format start size");
    std::optional<HostException> e = raised([&] { scan({{}, {}, {}, {}}); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, ERR_ALG_SETUP);
    EXPECT_EQ(e->file, kFile);
    EXPECT_EQ(e->message, "Missing parameter: Partition Table Format start size");
}

// The frame's set-up: OS features are not read, layout faults carry this
// scheme's file name, the three control blocks are selected.
TEST_F(XsrTest, SetupOfTheFrame) {
    set_areas({});
    host.clear_feature("OS: Start block");
    host.clear_feature("OS: Number of blocks");
    make(262, geometry(512, 16, 8));
    ASSERT_NE(scheme, nullptr);
    EXPECT_TRUE(console_has("BBMgr_Samsung_GBBM2_XSR::ctor"));
    EXPECT_TRUE(console_has("OK1"));
    EXPECT_EQ(scheme->NumBlocksProgGet(), kData + 3);
    EXPECT_EQ(scheme->NumBlocksReadGet(), kData);
    for (u32 b = kData; b < kData + 3; ++b) EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, b));
    scheme->DeleteObj();
    scheme = nullptr;
    EXPECT_TRUE(console_has("BBMgr_Samsung_GBBM2_XSR: dtor"));

    for (const auto& [a, message] :
         {std::pair<Areas, const char*>{{4, 200, 32, 40}, "RBA area is not at the end of the device"},
          {{4, 224, 32, 224}, "Start of second partition overlaps with RBA area"},
          {{4, 254, 2, 40}, "RBA area is too small for the control blocks"}}) {
        SCOPED_TRACE(message);
        set_areas(a);
        std::optional<HostException> e = setup_error(262, geometry(512, 16, 8));
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, ERR_ALG_SETUP);
        EXPECT_EQ(e->file, kFile);
        EXPECT_EQ(e->message, message);
    }
}

// 512-word pages on an 8-bit bus: whole control pages with the small-page
// spare row, the partition page on pages 2 and 3 of the LPCB block.
TEST_F(XsrTest, SmallPagesBytesAndPlacement) {
    make262(geometry(512, 16, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {4, 40, 230, 255}}));
    Bytes upcb = pcb("ULOCKPCH", 225);
    small_spare(upcb, 224 * 8);
    Bytes lpcb = pcb("LOCKPCHD", 254);
    small_spare(lpcb, 255 * 8);
    Bytes umap = map({{40, 226}});
    small_spare(umap, 224 * 8 + 2);
    Bytes lmap = locked_map({{4, 253}});
    small_spare(lmap, -1);
    const Bytes part = partition({{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}, {3, 2, 0x300, 0x40}});
    const Bytes b = blank();
    expect_ctl_pages(3, {{0, 0, &upcb}, {0, 1, &upcb}, {0, 2, &b}, {0, 3, &b}, {0, 4, &umap}, {0, 7, &umap},
                         {1, 0, &b}, {1, 6, &b}, {2, 0, &lpcb}, {2, 1, &lpcb}, {2, 2, &part}, {2, 3, &part},
                         {2, 4, &lmap}, {2, 7, &lmap}});
    EXPECT_EQ(translate(0), (std::vector<u32>{4, 4, 4, 253}));
    EXPECT_EQ(translate(36), (std::vector<u32>{40, 40, 40, 226}));
    EXPECT_EQ(get(5, 3).data[0], image_page(5, 3));
}

// 512-word pages on a 16-bit bus: the fixed spare pattern on every kind,
// the first sector repeated at byte 512, and the 16-bit exchange unless the
// host keeps the byte order.
TEST_F(XsrTest, SmallPagesOn16BitBus) {
    for (bool keepOrder : {false, true}) {
        SCOPED_TRACE(keepOrder);
        host.set_option(OPTION_X16_BYTE_ORDER, keepOrder);
        make262(geometry(512, 16, 16));
        ASSERT_FALSE(scan({{41, 5}, {}, {}, {}}));
        Bytes upcb = pcb("ULOCKPCH", 225);
        Bytes lpcb = pcb("LOCKPCHD", 255);
        Bytes umap = map({{41, 226}});
        Bytes lmap = locked_map({{5, 254}});
        Bytes part = partition({{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}, {3, 2, 0x300, 0x40}});
        for (Bytes* p : {&upcb, &lpcb, &umap, &lmap, &part}) {
            x16_spare(*p);
            if (!keepOrder) swap16(*p);
            std::memcpy(p->data() + 512, p->data(), 512);
        }
        const Bytes b = blank();
        const auto same = BadBlockMgr::DATA_MODE_SAME;
        expect_ctl_pages(0, {{0, 0, &upcb}, {0, 1, &b}, {0, 2, &umap}, {0, 3, &umap}, {0, 4, &b, same}, {1, 0, &b},
                             {2, 0, &lpcb}, {2, 1, &part}, {2, 2, &lmap}, {2, 3, &lmap}, {2, 5, &b, same}});
        scheme->DeleteObj();
        scheme = nullptr;
    }
}

// 1024-word pages on a 16-bit bus: four sectors per page, the marked blank
// sectors beside the UPCB, the partition page beside the LPCB, and the
// sector code at bytes 8-11 of every spare piece.
TEST_F(XsrTest, SectorLayoutWithSectorCode) {
    host.set_option(OPTION_X16_BYTE_ORDER, true);
    make262(geometry(1024, 32, 16));
    ASSERT_FALSE(scan({{}, {4, 41}, {}, {}}));
    const u32 d = 1;
    Bytes upcb = pcb("ULOCKPCH", 225);
    Bytes lpcb = pcb("LOCKPCHD", 255);
    Bytes umap = map({{41, 226}});
    Bytes lmap = locked_map({{4, 254}});
    Bytes part = partition({{1, 0, 0, 0x100}, {2, 1, 0x100, 0x200}, {3, 2, 0x300, 0x40}});
    for (Bytes* p : {&upcb, &lpcb, &umap, &lmap, &part}) large_spare(*p);
    Bytes marked = blank();
    const uchar marker[4] = {0x01, 0xF8, 0x00, 0x00};
    std::memcpy(marked.data() + 4, marker, 4);
    marked[main_bytes() + 4] = 0xFE;
    const Bytes b = blank();

    const Bytes* const u0[4] = {&upcb, &upcb, &marked, &marked};
    Bytes page0 = sectors(b, u0, u0);
    with_gen_m(page0);
    auto map_page = [&](const Bytes& m) {
        const Bytes* const sec[4] = {&m, &m, &b, &b};
        const Bytes* const spare[4] = {&m, &m, &m, &m};
        Bytes out = sectors(b, sec, spare);
        std::memcpy(out.data() + 1024, m.data(), 4);
        std::memcpy(out.data() + 1536, m.data(), 4);
        with_gen_m(out);
        return out;
    };
    const Bytes page1 = map_page(umap);
    const Bytes* const l0[4] = {&lpcb, &lpcb, &part, &part};
    Bytes lpage0 = sectors(b, l0, l0);
    with_gen_m(lpage0);
    const Bytes lpage1 = map_page(lmap);

    expect_ctl_pages(d, {{0, 0, &page0}, {0, 1, &page1}, {0, 2, &b}, {1, 0, &b}, {2, 0, &lpage0}, {2, 1, &lpage1},
                         {2, 2, &b}, {2, 7, &b}});
    // The marked blank page is the scheme's own: the shared blank page
    // stays all 0xFF, and a page asked for twice comes out the same.
    EXPECT_TRUE(equals(get(kData + 1, 0).data[0], b));
    EXPECT_TRUE(equals(get(kData, 0).data[d], page0));
    // The sector code of the UPCB sector itself, spelled out.
    uchar ecc[3];
    BBMgr_Samsung_GBBM2_XSR::ECC_GenM(ecc, upcb.data());
    const uchar* piece = get(kData, 0).data[d] + main_bytes();
    EXPECT_EQ(piece[8], ecc[1]);
    EXPECT_EQ(piece[9], ecc[0]);
    EXPECT_EQ(piece[10], 0xFF);
    EXPECT_EQ(piece[11], ecc[2]);
}

// The device of this build (2048-word pages, 8-bit bus): control pages are
// generated with the large-page spare row, serving them is refused.
TEST_F(XsrTest, LargePagesAreGeneratedButNotServed) {
    make262(geometry(2048, 64, 8));
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    Bytes lmap = locked_map({});
    large_spare(lmap);
    EXPECT_TRUE(equals(scheme->PcbPage(GbbmFrame::KIND_LOCKED_MAP, 0), lmap));
    for (u32 k = 0; k < 3; ++k) {
        std::optional<HostException> e = raised([&] { get(kData + k, 0); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, ERR_ALG_STATE);
        EXPECT_EQ(e->message, "Under development.");
    }
    EXPECT_EQ(get(0, 0).data[0], image_page(0, 0));
}

}  // namespace
