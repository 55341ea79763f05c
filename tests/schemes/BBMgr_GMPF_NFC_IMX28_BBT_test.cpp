// "Generic MPF NFC IMX28 BBT" (281) and its BCH encoder: the FCB check of
// image block 0 page 0, the DBBT pages 0 and 4 built per socket from the
// image's template, the chip-ID page, the boot partitions mapped one to one,
// and the DBBT read-back. Pages are compared byte for byte with pages built
// here from the layout's description; the parity comes from a long division
// in the stated bit order.
#include "imx_table_fixture.h"

#include "codec/bytes.h"
#include "schemes/table/BBMgr_GMPF_NFC_IMX28_BBT.h"

#include "codec/bch.h"
#include "codec/test_data.h"

#include <cstring>

namespace {

using namespace imxtest;

const char* const kFile = "BBMgr_GMPF_NFC_IMX28_BBT";
constexpr u32 kId = 281;
using Imx28 = BBMgr_GMPF_NFC_IMX28_BBT;

// Parity of n message bytes: each byte from bit 0, the first bit the
// highest-degree coefficient; byte b of the result holds x^(103 - 8b) in
// bit 0 down to x^(96 - 8b) in bit 7.
std::vector<uchar> ref_bch(const uchar* msg, std::size_t n) {
    static const std::vector<u8> g = codec::BchCode::NarrowSense(0x201B, 8)->Generator();  // g[k]: x^k
    const std::size_t r = g.size() - 1;
    std::vector<u8> word;
    for (std::size_t i = 0; i < n; ++i)
        for (u32 k = 0; k < 8; ++k) word.push_back(u8((msg[i] >> k) & 1));
    const std::size_t bits = word.size();
    word.resize(bits + r, 0);
    for (std::size_t i = 0; i < bits; ++i)
        if (word[i])
            for (std::size_t j = 0; j <= r; ++j) word[i + j] ^= g[r - j];
    std::vector<uchar> out(13, 0);
    for (std::size_t t = 0; t < r; ++t)
        if (word[bits + t]) out[t / 8] = uchar(out[t / 8] | 1u << (t % 8));
    return out;
}

// The parity of every chunk of a 2112-byte page: chunk 0 over bytes 0-521,
// chunk j over its 512 data bytes at 10 + 525j; parity at 522 + 525j.
void ref_page_parity(std::vector<uchar>& p) {
    for (u32 j = 0; j < 4; ++j) {
        const std::vector<uchar> par = j == 0 ? ref_bch(p.data(), 522) : ref_bch(p.data() + 10 + 525 * j, 512);
        std::copy(par.begin(), par.end(), p.begin() + 522 + 525 * j);
    }
}

// Hamming(13,8) from its equations.
uchar ref_fcb_parity(uchar v) {
    auto d = [&](int k) { return (v >> k) & 1; };
    const int p0 = d(6) ^ d(5) ^ d(3) ^ d(2);
    const int p1 = d(7) ^ d(5) ^ d(4) ^ d(2) ^ d(1);
    const int p2 = d(7) ^ d(6) ^ d(5) ^ d(1) ^ d(0);
    const int p3 = d(7) ^ d(4) ^ d(3) ^ d(0);
    const int p4 = d(6) ^ d(4) ^ d(3) ^ d(2) ^ d(1) ^ d(0);
    return uchar(p0 | p1 << 1 | p2 << 2 | p3 << 3 | p4 << 4);
}

u32 not_sum(const uchar* p, u32 n) {
    u32 s = 0;
    for (u32 k = 0; k < n; ++k) s += p[k];
    return ~s;
}

TEST(Imx28Bch, KnownAnswers) {
    uchar parity[13];
    const std::vector<uchar> erased(512, 0xFF);
    Imx28::BCH_8bits_m13(erased.data(), parity, 512);
    EXPECT_EQ(hex(parity, 13), "08 75 8B 6F 48 36 A6 BC 16 61 58 DB 52");
    // The last chunk of a DBBT page: zero but for 0xFF in the first spare
    // byte (chunk byte 463); the DBBT build checks six of its parity bytes.
    std::vector<uchar> last(512, 0x00);
    last[463] = 0xFF;
    Imx28::BCH_8bits_m13(last.data(), parity, 1585);
    const uchar want[6] = {0x92, 0x2A, 0xBD, 0x22, 0x28, 0x92};
    const int at[6] = {0, 1, 2, 10, 11, 12};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(parity[at[i]], want[i]) << at[i];
}

TEST(Imx28Bch, ChunksInTheStatedBitOrder) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        std::vector<uchar> page = codec_test::RandomBytes(kPageBytes, seed);
        std::vector<uchar> want = page;
        ref_page_parity(want);
        Imx28::PageParity(page.data(), kPageBytes);
        EXPECT_EQ(page_diff(page.data(), want.data(), kPageBytes), "") << seed;
    }
}

TEST(Imx28Fcb, ParityByteOfEveryValue) {
    for (u32 v = 0; v < 256; ++v) ASSERT_EQ(Imx28::FcbParity(uchar(v)), ref_fcb_parity(uchar(v))) << v;
    EXPECT_EQ(Imx28::FcbParity(0xFF), 0x06);
}

class Imx28Scheme : public ImxTableTest {
protected:
    Imx28Scheme() : img(Geometry{}, 0, 12, 0x00) {}

    // Boot area 0-7 (FCB 0-3, DBBT 4-7), firmware 8-999, the rest 1000-2047.
    void job(bool dbbt) {
        set_partitions({{0, 7, 8}, {8, 999, 900}, {1000, 2047, 1000}});
        host.set_feature("iMX DBBT Create?", dbbt ? 1 : 0);
    }
    // A valid FCB at block 0 page 0 and a genuine DBBT template at block 4
    // page 0: zero but for its metadata, "DBBT", version 1 and 0xFF in the
    // first spare byte.
    void boot_image() {
        uchar* fcb = img.page(0, 0);
        for (u32 k = 16; k < 524; ++k) fcb[k] = uchar(k * 13 + 1);
        codec::PutLe32(fcb + 12, not_sum(fcb + 16, 508));
        for (u32 i = 0; i < 512; ++i) fcb[524 + i] = ref_fcb_parity(fcb[12 + i]);
        uchar* t = img.page(4, 0);
        for (u32 k = 0; k < 10; ++k) t[k] = uchar(0xA0 + k);
        std::memcpy(t + 14, "DBBT", 4);
        t[18] = 0x01;
        t[2048] = 0xFF;
        use_image(img);
    }
    BadBlockMgr* start_job(bool dbbt) {
        job(dbbt);
        boot_image();
        return start(kId);
    }
    std::vector<uchar> dbbt_page0(u32 k) {
        std::vector<uchar> p(img.page(4, 0), img.page(4, 0) + kPageBytes);
        codec::PutLe32(&p[22], k);
        codec::PutLe32(&p[26], 1);  // one page holds fewer than 128 entries
        codec::PutLe32(&p[10], not_sum(&p[14], 508));
        ref_page_parity(p);
        return p;
    }
    static std::vector<uchar> dbbt_page4(const std::vector<u32>& list) {
        std::vector<uchar> p(kPageBytes, 0x00);
        std::fill(p.begin() + 1, p.begin() + 10, 0xFF);
        codec::PutLe32(&p[14], u32(list.size()));
        for (std::size_t k = 0; k < list.size(); ++k) codec::PutLe32(&p[18 + 4 * k], list[k]);
        p[2048] = 0xFF;
        ref_page_parity(p);
        return p;
    }

    // Pages as the read-back takes them: the signature page gives the count
    // (byte 18), a later page whose byte 4 equals it the list (block numbers
    // at 8 + 4k, low byte first); the rest erased.
    static std::vector<u16> readback_signature(uchar count) {
        std::vector<uchar> p(kPageBytes, 0xFF);
        std::memcpy(&p[14], "DBBT", 4);
        p[18] = count;
        return read_words(p.data(), kPageBytes);
    }
    static std::vector<u16> readback_list(const std::vector<u32>& blocks) {
        std::vector<uchar> p(kPageBytes, 0xFF);
        p[4] = uchar(blocks.size());
        for (std::size_t k = 0; k < blocks.size(); ++k) {
            p[8 + 4 * k] = uchar(blocks[k]);
            p[9 + 4 * k] = uchar(blocks[k] >> 8);
        }
        return read_words(p.data(), kPageBytes);
    }

    TestImage img;
};

TEST_F(Imx28Scheme, DbbtPagesPerSocket) {
    host.set_feature("iMX DBBT last partition included in DBBT", 2);  // up to block 999
    SchemeRef s(start_job(true));
    host.clear_records();
    const std::vector<std::vector<u32>> bad = {{}, {5, 300}, {9, 1500}, {6}};
    scan(*s, bad);
    const std::vector<std::vector<u32>> listed = {{}, {5, 300}, {9}, {6}};
    for (u32 block = 4; block < 8; ++block) {
        const PageData p0 = page_data(*s, block, 0, img);
        const PageData p4 = page_data(*s, block, 4, img);
        ASSERT_EQ(p0.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 i = 0; i < 4; ++i) {
            if ((block == 5 && i == 1) || (block == 6 && i == 3)) {
                // A socket's bad block in the boot area gets nothing.
                EXPECT_EQ(p0.data[i], nullptr);
                EXPECT_EQ(p4.data[i], nullptr);
                continue;
            }
            EXPECT_EQ(page_diff(p0.data[i], dbbt_page0(u32(listed[i].size())).data(), kPageBytes), "")
                << "block " << block << " DUT " << i;
            EXPECT_EQ(page_diff(p4.data[i], dbbt_page4(listed[i]).data(), kPageBytes), "")
                << "block " << block << " DUT " << i;
        }
        // The other pages are the image's.
        const PageData p1 = page_data(*s, block, 1, img);
        EXPECT_EQ(p1.data[0], img.page(block, 1));
    }
    // No bad block: K = 0 and one page.
    const PageData p0 = page_data(*s, 4, 0, img);
    EXPECT_EQ(hex(p0.data[0] + 22, 8), "00 00 00 00 01 00 00 00");
    EXPECT_EQ(log_count("DBBT Page:0 Added CRC: "), 1u);
    EXPECT_TRUE(log_has("PageDataGet-Device bad block igored DUT 3 block: 5"));
    EXPECT_TRUE(log_has("  4 0    0    7    8    0"));
}

TEST_F(Imx28Scheme, DbbtTemplateChecks) {
    job(true);
    boot_image();
    img.page(4, 0)[15] = 'X';
    use_image(img);
    {
        SchemeRef s(construct(kId));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 377, kFile, "Image: DBBT signature incorrect");
    }
    host.set_image(std::vector<u8>(4 * 64 * kPageBytes + 100, 0));
    {
        SchemeRef s(construct(kId));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 372, kFile, "ImageBufGet failed");
    }
    // A template whose last chunk is not a DBBT page's.
    boot_image();
    img.page(4, 0)[2000] = 0x01;
    use_image(img);
    SchemeRef s(start(kId));
    report(*s, {{}, {}, {}, {}});
    expect_raise([&] { s->BadBlocksReadNotify(); }, ERR_ALG_STATE, 861, kFile, "DBBT->ECC Generation error!");
}

TEST_F(Imx28Scheme, BootPartitionsMapOneToOne) {
    using T = std::vector<u32>;
    const std::vector<std::vector<u32>> bad = {{3, 10, 1200}, {}, {}, {}};
    {
        SchemeRef s(start_job(false));
        scan(*s, bad);
        EXPECT_EQ(boottest::translate(*s, 3)[0], 3u);
        EXPECT_EQ(boottest::translate(*s, 10)[0], 11u);  // partition 1 skips
        EXPECT_EQ(boottest::translate(*s, 1200)[0], 1201u);
        EXPECT_EQ(boottest::translate(*s, 2047), (T{kNone, 2047, 2047, 2047}));  // past its partition
    }
    host.clear_records();
    SchemeRef s(start_job(true));
    scan(*s, bad);
    EXPECT_EQ(boottest::translate(*s, 10)[0], 10u);  // the boot ROM skips it by the DBBT
    EXPECT_EQ(boottest::translate(*s, 1200)[0], 1201u);
    EXPECT_TRUE(log_has("BB found & ignored for Skt: 4 P: 1 i:1 LogB:   10 Map2:   10 EndP:  999"));
    // A listed bad block mapped one to one is not written.
    TestImage w(Geometry{}, 10, 1);
    EXPECT_EQ(page_data(*s, 10, 0, w).data[0], nullptr);
    EXPECT_EQ(host.dut_fails().size(), 0u);

    // A boot partition whose every block is bad, and a skipping partition
    // without room.
    host.clear_records();
    set_partitions({{1, 2, 2}, {8, 999, 900}, {1000, 1010, 10}});
    SchemeRef t(start(kId));
    scan(*t, {{1, 2}, {}, {1005, 1006}, {}});
    EXPECT_TRUE(log_has("Not enough good blocks in partition 0 on DUT4 \n"));
    EXPECT_TRUE(log_has("Not enough blocks in partition 2 on DUT2 \n"));
    EXPECT_EQ(host.dut_fails().size(), 2u);
}

TEST_F(Imx28Scheme, FcbCheckAndChipIdPage) {
    host.set_feature("ChipID-Sector", 1500);
    host.set_feature_text("SIGNATURE", "0123456789abcdefghijklmnopqrstuvwxyz");
    set_active(0x7);
    SchemeRef s(start_job(false));
    EXPECT_TRUE(host.block_enable(BLK_MAP_PROGRAM, 1500));
    EXPECT_TRUE(log_has("iMX28 - Enabled CHIP_ID Block: 1500"));
    scan(*s, {{}, {}, {}, {}});
    TestImage w(Geometry{}, 1500, 1, 0x00);
    for (u32 k = 0; k < kPageBytes; ++k) w.page(1500, 0)[k] = uchar(k * 3);

    // Before the FCB has been seen in this pass the page is the image's.
    EXPECT_EQ(page_data(*s, 1500, 0, w).mode, BadBlockMgr::DATA_MODE_SAME);
    const PageData fcb = page_data(*s, 0, 0, img);
    EXPECT_EQ(fcb.data[0], img.page(0, 0));
    EXPECT_EQ(log_count("FCB  Blk:0 P:0 S:0 ChkSum32: "), 1u);
    EXPECT_TRUE(log_has("FCB  Blk:0 P:0 S:0 ECC-SED: recalculated & Verified with image."));

    const PageData d = page_data(*s, 1500, 0, w);
    ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    std::vector<uchar> want(w.page(1500, 0), w.page(1500, 0) + kPageBytes);
    std::fill(want.begin(), want.begin() + 10, 0xFF);
    std::memcpy(&want[10], "0123456789abcdefghijklmnopqrstuv", 32);
    ref_page_parity(want);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(page_diff(d.data[i], want.data(), kPageBytes), "") << i;
    // The socket not in the job gets the image page.
    EXPECT_EQ(page_diff(d.data[3], w.page(1500, 0), kPageBytes), "");
    EXPECT_TRUE(log_has("CHIP-ID - Blk:1500 P:0 - Relocated to offset 10  30 31 32 33"));
    // A new pass starts without the FCB.
    scan(*s, {{}, {}, {}, {}});
    EXPECT_EQ(page_data(*s, 1500, 0, w).mode, BadBlockMgr::DATA_MODE_SAME);
}

TEST_F(Imx28Scheme, FcbFaults) {
    host.set_feature("ChipID-Programming", 1);
    host.set_feature("ChipID-Sector", 1500);
    SchemeRef s(start_job(false));
    scan(*s, {{}, {}, {}, {}});
    TestImage w(Geometry{}, 1500, 1, 0xFF);
    // A page without a signature to give, all 0xFF at the start, stays as it is.
    page_data(*s, 0, 0, img);
    const PageData same = page_data(*s, 1500, 0, w);
    EXPECT_EQ(page_diff(same.data[0], w.page(1500, 0), kPageBytes), "");

    // A wrong checksum: no message, the image as it is, no chip-ID page.
    scan(*s, {{}, {}, {}, {}});
    host.clear_records();
    img.page(0, 0)[100] ^= 1;
    page_data(*s, 0, 0, img);
    EXPECT_EQ(host.event_log().size(), 0u);
    EXPECT_EQ(page_data(*s, 1500, 0, w).mode, BadBlockMgr::DATA_MODE_SAME);
    // The checksum matches, one parity byte does not.
    img.page(0, 0)[100] ^= 1;
    img.page(0, 0)[700] ^= 0x10;
    expect_raise([&] { page_data(*s, 0, 0, img); }, ERR_ALG_STATE, 745, kFile, "FCB ECC error in Image!");
}

TEST_F(Imx28Scheme, SettingChecks) {
    struct Case {
        const char* feature;
        u32 value;
        const char* message;
    };
    const Case cases[] = {
        {"iMX FCB Copies", 9, "Invalid setting for \"iMX FCB Copies\""},
        {"iMX FW Starting Block #", 2049, "Invalid setting for \"iMX FW Starting Block #\""},
        {"iMX DBBT last partition included in DBBT", 4,
         "Invalid setting for \"iMX DBBT last partition included in DBBT\""},
        {"ChipID-Programming", 1, "Invalid setting for \"ChipID-Sector\""},  // block 4096 of 2048
    };
    for (const Case& c : cases) {
        job(false);
        host.set_feature(c.feature, c.value);
        SchemeRef s(construct(kId));
        expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 331, kFile, c.message);
        host.clear_feature(c.feature);
    }
    set_partitions({{0, 7, 9}});
    SchemeRef s(construct(kId));
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 430, kFile, "Partition length exceeds partition size.");
    EXPECT_TRUE(log_has("Partition Table Error: Partition length exceeds partition size 0  0 7 9"));
}

TEST_F(Imx28Scheme, ReadsBackTheDbbt) {
    SchemeRef s(start_job(false));
    EXPECT_EQ(s->BB_TableGetNumPages(), 25);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);
    struct Probe {
        int i, block, page;
    };
    for (const Probe p : {Probe{0, 4, 0}, Probe{4, 5, 4}, Probe{5, 5, 0}, Probe{24, 10, 4}}) {
        int block = -1, page = -1;
        ASSERT_EQ(s->BB_TableQueryPage(p.i, block, page), 1) << p.i;
        EXPECT_EQ(block, p.block) << p.i;
        EXPECT_EQ(page, p.page) << p.i;
    }
    int block = 0, page = 0;
    EXPECT_EQ(s->BB_TableQueryPage(25, block, page), 0);

    set_active(0x3);
    std::vector<u16> ws = readback_signature(2), wl = readback_list({261, 77}),
                     we = read_words(std::vector<uchar>(kPageBytes, 0xFF).data(), kPageBytes);
    EXPECT_EQ(s->BB_InitialHandleBBMark(), 1);
    uchar info[2048];
    EXPECT_EQ(s->BB_GetBadBlockInfo(info), 0);
    u16* words[4] = {ws.data(), we.data(), we.data(), we.data()};
    ASSERT_EQ(s->BB_TableAnalyzeResult(0, words), 1);
    words[0] = wl.data();
    ASSERT_EQ(s->BB_TableAnalyzeResult(1, words), 1);
    ASSERT_EQ(s->BB_GetBadBlockInfo(info), 1);
    for (u32 b = 0; b < 2048; ++b) ASSERT_EQ(info[b], b == 261 || b == 77 ? 1 : 0) << b;
    ASSERT_EQ(host.dut_fails().size(), 1u);  // DUT 1 is fresh
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
    EXPECT_EQ(host.dut_fails()[0].address, 0x4242u);
    EXPECT_TRUE(log_has("Fresh and Reprogram devices are mixed  skt:3 badDUT:2 0"));

    EXPECT_EQ(s->BB_TableAnalyzeResult(25, words), 0);
}

// Tables that make no sense are not believed: a list entry past the device
// fails that socket alone, with its socket number; a count whose list page
// never follows is no table, as if the signature page were missing.
TEST_F(Imx28Scheme, ReadBackTablesThatMakeNoSense) {
    SchemeRef s(start_job(false));
    set_active(0xF);
    const std::vector<u16> ws = readback_signature(2), wl = readback_list({77, 2053}), wg = readback_list({77, 90}),
                           we = read_words(std::vector<uchar>(kPageBytes, 0xFF).data(), kPageBytes);
    struct Case {
        const char* what;
        // Pages 0 and 1 of DUTs 0-3: S signature, L hostile list, G good list, E erased.
        const char* pages[2];
        std::vector<u32> bad77;          // DUTs whose blocks 77 and 90 the tables give
        u8 fresh_failed;                 // DUTs failed as fresh among tables
        u8 foreign_failed;               // DUTs failed for a block past the device
        bool taken;                      // the tables stand for the scan
        std::vector<std::string> lines;  // posted besides
    };
    const std::vector<Case> cases = {
        {"list past the device on DUT 0", {"SSSS", "LGGG"}, {1, 2, 3}, 0x0, 0x1, true,
         {"DBBT read back from DUT4 lists block 2053 beyond the device"}},
        {"only DUT 0 has a table, past the device", {"SEEE", "LEEE"}, {}, 0x0, 0x1, false,
         {"DBBT read back from DUT4 lists block 2053 beyond the device"}},
        {"count without a list on DUT 2", {"SSSS", "GGEG"}, {0, 1, 3}, 0x4, 0x0, true,
         {"DBBT read back from DUT2 gives 2 bad blocks but no list page follows",
          "Fresh and Reprogram devices are mixed  skt:2 badDUT:4 2"}},
        {"the list before the signature on DUT 1", {"SGSS", "GSGG"}, {0, 2, 3}, 0x2, 0x0, true,
         {"DBBT read back from DUT3 gives 2 bad blocks but no list page follows"}},
        {"no socket with a list", {"SSEE", "EEEE"}, {}, 0x0, 0x0, false,
         {"DBBT read back from DUT4 gives 2 bad blocks but no list page follows"}},
    };
    auto words_of = [&](char c) {
        return const_cast<u16*>((c == 'S' ? ws : c == 'L' ? wl : c == 'G' ? wg : we).data());
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.clear_records();
        ASSERT_EQ(s->BB_InitialHandleBBMark(), 1);
        for (int i = 0; i < 2; ++i) {
            u16* w[4];
            for (int d = 0; d < 4; ++d) w[d] = words_of(c.pages[i][d]);
            ASSERT_EQ(s->BB_TableAnalyzeResult(i, w), 1);
        }
        uchar info[2048];
        std::memset(info, 0xEE, sizeof info);
        ASSERT_EQ(s->BB_GetBadBlockInfo(info), c.taken ? 1 : 0);
        if (c.taken) {
            u8 want77 = 0;
            for (u32 d : c.bad77) want77 = u8(want77 | 1u << d);
            for (u32 b = 0; b < 2048; ++b)
                ASSERT_EQ(info[b], b == 77 || b == 90 ? want77 : 0) << b;
        }
        // The power-up reports what the tables (or the scan) gave.
        std::vector<std::vector<u32>> bad(4);
        for (u32 d : c.bad77) bad[d] = {77, 90};
        report(*s, bad);
        EXPECT_FALSE(s->BadBlocksReadNotify());
        u8 fresh = 0, foreign = 0;
        for (const auto& f : host.dut_fails()) (f.address == 0x4242 ? fresh : foreign) |= f.mask;
        EXPECT_EQ(fresh, c.fresh_failed);
        EXPECT_EQ(foreign, c.foreign_failed);
        for (const std::string& l : c.lines) EXPECT_TRUE(log_has(l)) << l;
    }
}

TEST_F(Imx28Scheme, SecondInitializeKeepsItsMemoryAndTheDestructorFreesIt) {
    BadBlockMgr* s = start_job(true);
    const std::size_t live = host.live_allocations();
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), live);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(sim::console::text().rfind("IMX28 dtor ", 0), 0u);
}

}  // namespace
