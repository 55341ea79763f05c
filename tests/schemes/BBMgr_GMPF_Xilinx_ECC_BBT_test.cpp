// "Generic MPF NFC BBT ECC" for the Xilinx controller (289): its 3-byte
// Hamming code against the parities' definitions, its table page byte for
// byte, the swap before the code, the debug level that stays 0, and no
// read-back.
#include "nfc_bbt_fixture.h"

#include "schemes/table/BBMgr_GMPF_Xilinx_ECC_BBT.h"

#include <random>

namespace {

using namespace nfcbbt;

class XilinxMpcXilinx : public NfcBbtTest {};

// Bit 7 first: Pr16' Pr8' Pr4' Pr2' Pr1' CP4' CP2' CP1' / Pr1 CP4 CP2 CP1
// Pr256' Pr128' Pr64' Pr32' / Pr256 .. Pr2; inverted when the total parity is 0.
std::vector<uchar> ref_xilinx(const uchar* d) {
    const ChunkParities p = chunk_parities(d);
    uchar b0 = uchar(p.prp[4] << 7 | p.prp[3] << 6 | p.prp[2] << 5 | p.prp[1] << 4 | p.prp[0] << 3 | p.cp4p << 2 |
                     p.cp2p << 1 | p.cp1p);
    uchar b1 = uchar(p.pr[0] << 7 | p.cp4 << 6 | p.cp2 << 5 | p.cp1 << 4 | p.prp[8] << 3 | p.prp[7] << 2 |
                     p.prp[6] << 1 | p.prp[5]);
    uchar b2 = uchar(p.pr[8] << 7 | p.pr[7] << 6 | p.pr[6] << 5 | p.pr[5] << 4 | p.pr[4] << 3 | p.pr[3] << 2 |
                     p.pr[2] << 1 | p.pr[1]);
    if (!p.total) b0 = uchar(~b0), b1 = uchar(~b1), b2 = uchar(~b2);
    return {b0, b1, b2};
}

std::vector<uchar> xilinx(const std::vector<uchar>& chunk) {
    uchar e[3];
    BBMgr_GMPF_Xilinx_ECC_BBT::Compute512_Xil(chunk.data(), e, 0);
    return {e[0], e[1], e[2]};
}

TEST_F(XilinxMpcXilinx, CodeMatchesTheParities) {
    std::mt19937 rng(7);
    std::vector<std::vector<uchar>> chunks = {std::vector<uchar>(512, 0xFF), std::vector<uchar>(512, 0x00)};
    for (u32 bit : {0u, 7u, 4095u, 1234u}) {
        std::vector<uchar> c(512, 0);
        c[bit / 8] = uchar(1u << (bit % 8));
        chunks.push_back(c);
    }
    for (int r = 0; r < 8; ++r) {
        std::vector<uchar> c(512);
        for (uchar& b : c) b = uchar(rng());
        chunks.push_back(c);
    }
    for (const auto& c : chunks) EXPECT_EQ(xilinx(c), ref_xilinx(c.data()));
    // An erased chunk has an even number of 1 bits: every parity 0, stored inverted.
    EXPECT_EQ(hex(xilinx(chunks[0]).data(), 3), "FF FF FF");
    // A single bit 0 of byte 0: odd total, stored as computed; the primed
    // parities of address 0 are 1.
    EXPECT_EQ(hex(xilinx(chunks[2]).data(), 3), "FF 0F 00");
}

// The page: the map from byte 0, "Bbt0" at spare byte 8, version at 12, the
// code of main-area chunk i at 2100 + 3i.
std::vector<uchar> xilinx_page(bool mirror, const std::vector<u32>& bad, bool swap16 = false) {
    std::vector<uchar> p(kPageBytes, 0xFF);
    const std::vector<uchar> m = mtd_map(2048, bad);
    std::copy(m.begin(), m.end(), p.begin());
    const uchar sig[2][4] = {{0x42, 0x62, 0x74, 0x30}, {0x31, 0x74, 0x62, 0x42}};
    std::copy(sig[mirror], sig[mirror] + 4, p.begin() + 2056);
    p[2060] = 0x01;
    if (swap16)
        for (std::size_t k = 0; k < p.size(); k += 2) std::swap(p[k], p[k + 1]);
    for (u32 i = 0; i < 4; ++i) {
        const std::vector<uchar> e = ref_xilinx(&p[512 * i]);
        std::copy(e.begin(), e.end(), p.begin() + 2100 + 3 * i);
    }
    return p;
}

TEST_F(XilinxMpcXilinx, TablePages) {
    standard_job();
    const std::vector<std::vector<u32>> bad = {{5, 1023, 1024}, {}, {300}, {}};
    BadBlockMgr* s = ready(289, bad);
    for (const u32 block : {2047u, 2046u}) {
        Pages p = fetch(*s, block, 0);
        ASSERT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ(bytes(p.data[d]), xilinx_page(block == 2046, bad[d])) << block << "/" << d;
    }
    // Level 0 stays 0: the page line only, no code lines.
    EXPECT_EQ(built_on_line("BBMgr_GMPF_Xilinx_ECC_BBT"), "    Bbt-P?:0 dbg:0");
    EXPECT_TRUE(logged("PageDataGet Blk:2047 P:0 S:2112 BBT-enabled? 0"));
    EXPECT_EQ(log_count("ecc-tbl0Check"), 0u);
    s->DeleteObj();
}

TEST_F(XilinxMpcXilinx, SixteenBitDevicesSwapBeforeTheCodeWhateverTheOption) {
    const Geometry x16{2048, 2048, 64, 40, 1024, 32, 16};
    for (const bool option : {false, true}) {
        host.set_option(OPTION_X16_BYTE_ORDER, option);
        standard_job();
        BadBlockMgr* s = ready(289, {{9, 1500}, {}, {}, {}}, x16);
        EXPECT_EQ(bytes(fetch(*s, 2047, 0).data[0]), xilinx_page(false, {9, 1500}, true)) << option;
        s->DeleteObj();
    }
}

TEST_F(XilinxMpcXilinx, CodeLinesAtLevelOneAndNoReadBack) {
    standard_job();
    host.set_feature("Debug Messages in Eventlog", 1);
    BadBlockMgr* s = ready(289, {{}, {}, {}, {}});
    const std::vector<uchar> page = bytes(fetch(*s, 2047, 0).data[0]);
    EXPECT_EQ(log_count("ecc-tbl0Check FF FF FF FF   "), 16u);  // four chunks, four sockets
    EXPECT_TRUE(logged("ecc-tbl0Check FF FF FF FF   " + std::string("FF FF FF")));
    s->BB_InitialHandleBBMark();
    EXPECT_EQ(analyze(*s, 3, page, 0xF), 0);
    std::vector<uchar> info(2048, 0);
    EXPECT_EQ(s->BB_GetBadBlockInfo(info.data()), 0);
    s->DeleteObj();
}

}  // namespace
