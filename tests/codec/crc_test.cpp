#include "codec/crc.h"
#include "test_data.h"

#include <gtest/gtest.h>

#include <array>

using namespace codec;
using codec_test::RandomBytes;

namespace {

// The catalogue's check input, "123456789".
constexpr std::array<u8, 9> kCheck = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};

// The catalogue's definition, one bit at a time: the input (each byte
// reflected when refin) shifted through the register from the top.
u32 BitSerialCrc(const CrcParams& p, std::span<const u8> data) {
    const u32 mask = CrcMask(p.width);
    const u32 top = 1u << (p.width - 1);
    u32 reg = p.init & mask;
    for (u8 byte : data) {
        const u32 b = p.refin ? Reflect(byte, 8) : byte;
        for (int bit = 7; bit >= 0; --bit) {
            const bool feedback = (((b >> bit) & 1) != 0) != ((reg & top) != 0);
            reg = (reg << 1) & mask;
            if (feedback) {
                reg ^= p.poly & mask;
            }
        }
    }
    return ((p.refout ? Reflect(reg, p.width) : reg) ^ p.xorout) & mask;
}

struct Catalogued {
    const char* name;
    CrcParams params;
    u32 check;
};

const Catalogued kCatalogue[] = {
    {"CRC-32/ISO-HDLC", crc::kCrc32IsoHdlc, 0xCBF43926},
    {"CRC-32/BZIP2", crc::kCrc32Bzip2, 0xFC891918},
    {"CRC-32/MPEG-2", crc::kCrc32Mpeg2, 0x0376E6E7},
    {"CRC-32/JAMCRC", crc::kCrc32Jamcrc, 0x340BC6D9},
    {"CRC-32/CKSUM", crc::kCrc32Cksum, 0x765E7680},
    {"CRC-32/ISCSI", crc::kCrc32Iscsi, 0xE3069283},
    {"CRC-16/ARC", crc::kCrc16Arc, 0xBB3D},
    {"CRC-16/UMTS", crc::kCrc16Umts, 0xFEE8},
    {"CRC-16/MODBUS", crc::kCrc16Modbus, 0x4B37},
    {"CRC-16/IBM-3740", crc::kCrc16Ibm3740, 0x29B1},
    {"CRC-16/IBM-SDLC", crc::kCrc16IbmSdlc, 0x906E},
    {"CRC-16/XMODEM", crc::kCrc16Xmodem, 0x31C3},
    {"CRC-16/KERMIT", crc::kCrc16Kermit, 0x2189},
    {"CRC-8/SMBUS", crc::kCrc8Smbus, 0xF4},
    // Widths that are not whole bytes.
    {"CRC-24/OPENPGP", {24, 0x864CFB, 0xB704CE, false, false, 0}, 0x21CF02},
    {"CRC-7/MMC", {7, 0x09, 0, false, false, 0}, 0x75},
    {"CRC-5/USB", {5, 0x05, 0x1F, true, true, 0x1F}, 0x19},
    {"CRC-4/G-704", {4, 0x3, 0, true, true, 0}, 0x7},
    {"CRC-3/ROHC", {3, 0x3, 0x7, true, true, 0}, 0x6},
};

// A table built by the compiler.
static_assert(Crc(crc::kCrc32IsoHdlc).Compute(kCheck) == 0xCBF43926);

}  // namespace

TEST(Crc, CatalogueCheckValues) {
    for (const Catalogued& c : kCatalogue) {
        EXPECT_EQ(Crc(c.params).Compute(kCheck), c.check) << c.name;
        EXPECT_EQ(BitSerialCrc(c.params, kCheck), c.check) << c.name << " (bit serial)";
    }
}

TEST(Crc, TableDrivenEqualsBitSerialOnAnyData) {
    std::vector<Catalogued> all(std::begin(kCatalogue), std::end(kCatalogue));
    // The register of the spare check word: reflected, init 1 in the reflected register.
    all.push_back({"reflected 0x00011021, init 1", {32, 0x00011021, 0x80000000, true, true, 0}, 0});
    // CRC-16 with an unusual start value.
    all.push_back({"0x8005 from 0x4F4E", {16, 0x8005, 0x4F4E, false, false, 0}, 0});
    all.push_back({"mixed reflection", {16, 0x1021, 0x1D0F, true, false, 0x00FF}, 0});
    unsigned seed = 1;
    for (const Catalogued& c : all) {
        const Crc crc(c.params);
        for (std::size_t n : {0u, 1u, 7u, 300u}) {
            const std::vector<u8> data = RandomBytes(n, seed++);
            EXPECT_EQ(crc.Compute(data), BitSerialCrc(c.params, data)) << c.name << " n=" << n;
        }
        const std::vector<u8> data = RandomBytes(100, seed++);
        const u32 reg = crc.Update(crc.Update(crc.Begin(), std::span(data).first(37)), std::span(data).subspan(37));
        EXPECT_EQ(crc.Finish(reg), crc.Compute(data)) << c.name << " in pieces";
    }
}

TEST(Crc, SpareCheckWordAsTheLoopDefinesIt) {
    // r = 1; per byte, bit 0 upward: r = (r >> 1) ^ 0x84088000 when r ^ bit is odd, else r >> 1.
    auto loop = [](std::span<const u8> data) {
        u32 r = 1;
        for (u8 byte : data) {
            for (int i = 0; i < 8; ++i) {
                const bool odd = ((r ^ (byte >> i)) & 1) != 0;
                r = odd ? (r >> 1) ^ 0x84088000u : r >> 1;
            }
        }
        return r;
    };
    const Crc crc({32, 0x00011021, 0x80000000, true, true, 0});
    for (unsigned seed = 50; seed < 55; ++seed) {
        const std::vector<u8> data = RandomBytes(2040, seed);
        EXPECT_EQ(crc.Compute(data), loop(data));
    }
    EXPECT_EQ(crc.Compute(kCheck), loop(kCheck));
}

TEST(Crc, UnaugmentedTableLoopIsMpeg2OfTheHeadAgainstTheLastWord) {
    // A table-driven loop that starts from the complement of the first four
    // bytes and pulls each further byte in at the bottom of the register.
    auto unaugmented = [](std::span<const u8> page) {
        u32 table[256];
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i << 24;
            for (int k = 0; k < 8; ++k) {
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            }
            table[i] = c;
        }
        u32 r = ~(static_cast<u32>(page[0]) << 24 | page[1] << 16 | page[2] << 8 | page[3]);
        for (std::size_t i = 4; i < page.size(); ++i) {
            r = ((r << 8) | page[i]) ^ table[r >> 24];
        }
        return ~r;
    };
    const Crc mpeg2(crc::kCrc32Mpeg2);
    auto via_mpeg2 = [&](std::span<const u8> page) {
        const std::size_t n = page.size();
        const u32 tail = static_cast<u32>(page[n - 4]) << 24 | page[n - 3] << 16 | page[n - 2] << 8 | page[n - 1];
        return ~(mpeg2.Compute(page.first(n - 4)) ^ tail);
    };
    // An empty bad block list page: head marker, count 0, tail marker, then 0xFF.
    std::vector<u8> page(2048, 0xFF);
    const u8 head[12] = {0xCE, 0xFA, 0xAD, 0xBA, 0, 0, 0, 0, 0xAF, 0xDE, 0xFE, 0xCA};
    std::copy(std::begin(head), std::end(head), page.begin());
    EXPECT_EQ(unaugmented(page), 0xC56225A0u);
    EXPECT_EQ(via_mpeg2(page), 0xC56225A0u);
    for (unsigned seed = 60; seed < 64; ++seed) {
        const std::vector<u8> data = RandomBytes(2048, seed);
        EXPECT_EQ(via_mpeg2(data), unaugmented(data));
    }
}
