// The QZJ bad block table family (ids 244, 227, 272): maps, the two table
// copies with their header and bitmap pages, their codes, and the V2
// read-back.

#include "partition_schemes_fixture.h"
#include "codec/bytes.h"
#include "skip_boot_fixture.h"

#include <cstring>

namespace {

using namespace parttest;
using boottest::page_diff;
using boottest::SchemeRef;

constexpr u32 kRaw = 2112;

// The 16-bit chunk code from its definition: 256 bytes as 64 little-endian
// words; bit k (0-10) the parity of the data bits whose address (word x 32 +
// bit) has bit k set, bit 11 the parity of all, bit 15 that of bits 1-10.
u16 ref_chunk_code(const uchar* d) {
    u32 v = 0, total = 0;
    for (u32 w = 0; w < 64; ++w) {
        const u32 word = codec::GetLe32(d + 4 * w);
        for (u32 b = 0; b < 32; ++b) {
            if (!((word >> b) & 1)) continue;
            total ^= 1;
            v ^= w * 32 + b;  // the set-parities of a single bit spell its address
        }
    }
    v |= total << 11;
    u32 p = 0;
    for (u32 k = 1; k <= 10; ++k) p ^= (v >> k) & 1;
    return u16(v | p << 15);
}

class QzjTest : public PartitionSchemeTest {
protected:
    BadBlockMgr* make(u32 id) {
        BadBlockMgr* s = construct(id);
        s->Initialize();
        return s;
    }
    static std::vector<u8> header(u32 copy, u32 count, u32 zeros = 31) {
        std::vector<u8> h(kRaw, 0xFF);
        std::fill(h.begin(), h.begin() + zeros, 0);
        const u8 head[20] = {0x42, 0x42, 0x54, 0, 0, 0, 0, 0, u8(copy), 0, 0, 0, 0, 0x02, 0, 0, u8(count), 0, 0, 0};
        std::copy(head, head + 20, h.begin());
        return h;
    }
    static void chunk_codes(std::vector<u8>& p) {
        for (u32 k = 0; k < 8; ++k) {
            const u16 c = ref_chunk_code(&p[256 * k]);
            p[2048 + 2 * k] = u8(c);
            p[2049 + 2 * k] = u8(c >> 8);
        }
    }
};

TEST_F(QzjTest, TablesInTheTwoHighestGoodBlocksWithChunkCodes) {
    set_partitions({{0, 999, 900}, {1000, 2043, 1000}});
    for (u32 hw : {0u, 1u}) {
        host.set_feature("Hardware ECC", hw);
        SchemeRef s(make(244));
        report(*s, {{}, {5, 2047}, {}, {}});
        ASSERT_FALSE(s->BadBlocksReadNotify());
        // A bad last block: BBT0 one lower, BBT1 one further down.
        EXPECT_EQ(translate(*s, 2047), (std::vector<u32>{2047, 2046, 2047, 2047}));
        EXPECT_EQ(translate(*s, 2046), (std::vector<u32>{2046, 2045, 2046, 2046}));
        EXPECT_EQ(translate(*s, 5), (std::vector<u32>{5, 6, 5, 5}));

        std::vector<u8> bitmap(kRaw, 0xFF), clean(kRaw, 0xFF);
        bitmap[1] = 0xF3;
        bitmap[511] = 0x3F;  // the table block itself is listed too
        std::vector<std::vector<u8>> want1 = {header(0, 2), bitmap, header(1, 2), bitmap};
        std::vector<std::vector<u8>> want0 = {header(0, 0), clean, header(1, 0), clean};
        for (auto* w : {&want0, &want1})
            for (auto& p : *w)
                if (!hw) chunk_codes(p);
        make_image(1);
        for (u32 k = 0; k < 4; ++k) {
            Pages p = page_data(*s, k < 2 ? 2047 : 2046, k % 2);
            ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
            EXPECT_EQ(page_diff(p.data[0], want0[k].data(), kRaw), "") << "hw " << hw << " slot " << k;
            EXPECT_EQ(page_diff(p.data[1], want1[k].data(), kRaw), "") << "hw " << hw << " slot " << k;
        }
    }
}

TEST_F(QzjTest, PartitionSelectionAndShortfall) {
    set_partitions({{10, 19, 5}, {100, 199, 100}});
    SchemeRef s(make(244));
    EXPECT_EQ(selected(), (Ranges{{10, 14}, {100, 199}, {2046, 2047}}));
    report(*s, {{12, 150}, {}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log().back(), "Not enough blocks in partition 1 on DUT4 \n");
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 1);
    EXPECT_EQ(translate(*s, 12), (std::vector<u32>{13, 12, 12, 12}));
    EXPECT_EQ(translate(*s, 50)[0], kNone);

    // V2 deselects only the gaps and keeps the rest selected.
    select_all();
    SchemeRef v2(make(272));
    EXPECT_EQ(selected(), (Ranges{{10, 14}, {100, 199}, {2046, 2047}}));
}

TEST_F(QzjTest, PlainMemberSkipsTheWholeDevice) {
    select_all();
    SchemeRef s(make(227));
    EXPECT_EQ(selected(), (Ranges{{0, 2047}}));
    report(*s, {{3}, {}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 3), (std::vector<u32>{4, 3, 3, 3}));
    EXPECT_EQ(translate(*s, 2007), (std::vector<u32>{2008, 2007, 2007, 2007}));
    EXPECT_EQ(translate(*s, 2008), (std::vector<u32>{kNone, kNone, kNone, kNone}));
}

TEST_F(QzjTest, WorkSpaceBound) {
    host.set_work_space(33792);
    SchemeRef s(make(227));
    host.set_work_space(33791);
    expect_init_raise(227, ERR_WORK_SPACE, 171, "BBMgr_Skip_QZJ_BBT",
                      "ECC config for BBT 0 \nWork Space not large enough, check Database !!!");
}

TEST_F(QzjTest, GeometryOtherThan2048MainBytesIsRefused) {
    host.set_feature("Bad block handling type", 244);
    BadBlockMgr::BB_SCHEME_PARAMS p = params(Geometry{2048, 2048, 64, 40, 512, 16, 8});
    expect_raise([&] { BadBlockMgr::Construct(&p); }, ERR_ALG_SETUP, 77, "BBMgr_Skip_QZJ_BBT_MPF",
                 "Not supported NAND GEOMETRY ");
}

// The generator of the BCH code of GF(2^14) with t = 18 (bit i = x^i).
const char* const kG =
    "1B69E86C014576189982C10B9695E175B68906C52FA7CFAAE04151799A01CC3B";

// True when the 8444-bit code word of a sector (1024 data bytes then 32 code
// bytes, each byte least significant bit first, the first bit of highest
// degree) is a multiple of the generator.
bool codeword_divides(const uchar* sector) {
    std::vector<u8> g(253, 0);
    const std::string hex = kG;
    for (std::size_t i = 0; i < hex.size(); ++i) {
        const u32 nib = u32(std::stoul(std::string(1, hex[hex.size() - 1 - i]), nullptr, 16));
        for (u32 b = 0; b < 4; ++b)
            if (4 * i + b < 253) g[4 * i + b] = u8((nib >> b) & 1);
    }
    std::vector<u8> reg(252, 0);  // remainder, reg[i] = coefficient of x^i
    for (u32 n = 0; n < 8192 + 252; ++n) {
        const u8 bit = (sector[n / 8] >> (n % 8)) & 1;
        const u8 top = reg[251];
        for (u32 i = 251; i > 0; --i) reg[i] = reg[i - 1];
        reg[0] = bit;
        if (top)
            for (u32 i = 0; i < 252; ++i) reg[i] ^= g[i];
    }
    for (u8 r : reg)
        if (r) return false;
    return true;
}

TEST_F(QzjTest, V2PagesCarryBchSectorsAndTwoCopiesPerBlock) {
    set_partitions({{0, 2000, 1500}});
    SchemeRef s(make(272));
    report(*s, {{7, 1500}, {}, {}, {}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    make_image(1);
    Pages hdr = page_data(*s, 2047, 0);
    Pages map = page_data(*s, 2047, 1);
    EXPECT_EQ(page_data(*s, 2047, 2).data[0], hdr.data[0]);
    EXPECT_EQ(page_data(*s, 2046, 3).data[0], page_data(*s, 2046, 1).data[0]);
    std::vector<u8> want = header(0, 2, 64);
    EXPECT_EQ(page_diff(hdr.data[0], want.data(), 1024), "");
    EXPECT_EQ(map.data[0][1], 0x3F);
    EXPECT_EQ(map.data[0][375], 0xFC);
    for (const Pages* p : {&hdr, &map}) {
        EXPECT_TRUE(codeword_divides(p->data[0]));
        EXPECT_TRUE(codeword_divides(p->data[0] + 1056));
        EXPECT_EQ(p->data[0][1055] & 0xF0, 0);  // the fill bits
    }
}

TEST_F(QzjTest, V2ReadBackFailsAMixOfFreshAndProgrammedDevices) {
    set_partitions({{0, 2000, 1500}});
    SchemeRef s(make(272));
    EXPECT_EQ(s->BB_QueryStyle(), 2);
    EXPECT_EQ(s->BB_TableGetNumPages(), 4);
    int block = 0, page = 0;
    ASSERT_EQ(s->BB_TableQueryPage(3, block, page), 1);
    EXPECT_EQ(block, 2046);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(s->BB_TableQueryPage(4, block, page), 0);

    // Pages as the algorithm reads them on an 8-bit bus: one byte a word.
    auto words = [](const std::vector<u8>& bytes) {
        std::vector<u16> w(bytes.size());
        for (std::size_t k = 0; k < bytes.size(); ++k) w[k] = u16(0xFF00 | bytes[k]);
        return w;
    };
    std::vector<u8> bitmap(kRaw, 0xFF);
    bitmap[1] = 0x3F;    // block 7
    bitmap[511] = 0x3F;  // block 2047, a table block: ignored
    std::vector<u16> h = words(header(0, 2, 64)), m = words(bitmap), blank = words(std::vector<u8>(kRaw, 0xFF));
    s->BB_InitialHandleBBMark();
    u16* kind0[4] = {h.data(), blank.data(), blank.data(), blank.data()};
    u16* kind1[4] = {m.data(), blank.data(), blank.data(), blank.data()};
    EXPECT_EQ(s->BB_TableAnalyzeResult(0, kind0), 1);
    EXPECT_EQ(s->BB_TableAnalyzeResult(1, kind1), 1);
    std::vector<uchar> info(2048, 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 1);
    EXPECT_EQ(info[7], 1);
    EXPECT_EQ(info[2047], 0);
    EXPECT_EQ(std::count(info.begin(), info.end(), 0), 2047);
    ASSERT_EQ(host.dut_fails().size(), 3u);
    EXPECT_EQ(host.dut_fails()[0].mask, 2);
    EXPECT_EQ(host.dut_fails()[0].address, 0x4242u);
    EXPECT_EQ(host.event_log().back(), "Fresh and Reprogram devices are mixed 1");
}

}  // namespace
