// "Generic MPF NFC BBT ECC" for the MPC8313 controller (291): its 3-byte
// Hamming code against the parities' definitions, and its table page in the
// controller's large-page spare layout, where signature, version and the
// four codes all keep their bytes.
#include "nfc_bbt_fixture.h"

#include "schemes/table/BBMgr_GMPF_MPC8313_ECC_BBT.h"

#include <random>

namespace {

using namespace nfcbbt;

class XilinxMpcMpc8313 : public NfcBbtTest {};

// Bit 7 first, always inverted: Pr8 Pr8' Pr4 Pr4' Pr2 Pr2' Pr1 Pr1' /
// Pr128 Pr128' .. Pr16 Pr16' / CP4 CP4' CP2 CP2' CP1 CP1' Pr256 Pr256'.
std::vector<uchar> ref_mpc(const uchar* d) {
    const ChunkParities p = chunk_parities(d);
    const uchar b0 = uchar(p.pr[3] << 7 | p.prp[3] << 6 | p.pr[2] << 5 | p.prp[2] << 4 | p.pr[1] << 3 | p.prp[1] << 2 |
                           p.pr[0] << 1 | p.prp[0]);
    const uchar b1 = uchar(p.pr[7] << 7 | p.prp[7] << 6 | p.pr[6] << 5 | p.prp[6] << 4 | p.pr[5] << 3 | p.prp[5] << 2 |
                           p.pr[4] << 1 | p.prp[4]);
    const uchar b2 = uchar(p.cp4 << 7 | p.cp4p << 6 | p.cp2 << 5 | p.cp2p << 4 | p.cp1 << 3 | p.cp1p << 2 |
                           p.pr[8] << 1 | p.prp[8]);
    return {uchar(~b0), uchar(~b1), uchar(~b2)};
}

std::vector<uchar> mpc(const std::vector<uchar>& chunk) {
    uchar e[3];
    BBMgr_GMPF_MPC8313_ECC_BBT::Compute512_MPC8313(chunk.data(), e, 0);
    return {e[0], e[1], e[2]};
}

TEST_F(XilinxMpcMpc8313, CodeMatchesTheParities) {
    std::mt19937 rng(11);
    std::vector<std::vector<uchar>> chunks = {std::vector<uchar>(512, 0xFF), std::vector<uchar>(512, 0x00)};
    for (u32 bit : {0u, 7u, 4095u, 2050u}) {
        std::vector<uchar> c(512, 0);
        c[bit / 8] = uchar(1u << (bit % 8));
        chunks.push_back(c);
    }
    for (int r = 0; r < 8; ++r) {
        std::vector<uchar> c(512);
        for (uchar& b : c) b = uchar(rng());
        chunks.push_back(c);
    }
    for (const auto& c : chunks) EXPECT_EQ(mpc(c), ref_mpc(c.data()));
    EXPECT_EQ(hex(mpc(chunks[0]).data(), 3), "FF FF FF");  // the inverse of an erased chunk's parities
    EXPECT_EQ(hex(mpc(chunks[2]).data(), 3), "AA AA AA");  // bit 0 of byte 0: every primed parity 1
}

// The page: the map from byte 0; in the spare area the signature at 11-14,
// the version at 15 and the code of main-area chunk i at 16i + 8.
std::vector<uchar> mpc_page(bool mirror, const std::vector<u32>& bad) {
    std::vector<uchar> p(kPageBytes, 0xFF);
    const std::vector<uchar> m = mtd_map(2048, bad);
    std::copy(m.begin(), m.end(), p.begin());
    const uchar sig[2][4] = {{0x42, 0x62, 0x74, 0x30}, {0x31, 0x74, 0x62, 0x42}};
    std::copy(sig[mirror], sig[mirror] + 4, p.begin() + 2048 + 11);
    p[2048 + 15] = 0x01;
    for (u32 i = 0; i < 4; ++i) {
        const std::vector<uchar> e = ref_mpc(&p[512 * i]);
        std::copy(e.begin(), e.end(), p.begin() + 2048 + 16 * i + 8);
    }
    return p;
}

TEST_F(XilinxMpcMpc8313, TablePagesKeepSignatureVersionAndCodes) {
    standard_job();
    const std::vector<std::vector<u32>> bad = {{5, 2040}, {}, {}, {1000}};
    BadBlockMgr* s = ready(291, bad);
    for (const u32 block : {2047u, 2046u}) {
        Pages p = fetch(*s, block, 0);
        for (u32 d = 0; d < 4; ++d) {
            const std::vector<uchar> page = bytes(p.data[d]);
            EXPECT_EQ(page, mpc_page(block == 2046, bad[d])) << block << "/" << d;
            // Every chunk still matches its stored code.
            for (u32 i = 0; i < 4; ++i)
                EXPECT_EQ(std::vector<uchar>(&page[2056 + 16 * i], &page[2059 + 16 * i]), ref_mpc(&page[512 * i]));
        }
    }
    EXPECT_EQ(built_on_line("BBMgr_GMPF_MPC8313_ECC_BBT"), "    Bbt-P?:0 dbg:0");
    s->BB_InitialHandleBBMark();
    EXPECT_EQ(analyze(*s, 3, mpc_page(false, {5}), 0xF), 0);
    s->DeleteObj();
}

}  // namespace
