// Helpers for the tests of the i.MX controller table schemes: the scheme
// owned by the test, page windows, the words the algorithm reads back from a
// page, event-log and failure look-ups, and the controller's Hamming code
// transcribed from its definition (parity accumulators started at 1).
#pragma once

#include "skip_boot_fixture.h"

#include <string>
#include <vector>

namespace imxtest {

using boottest::hex;
using boottest::page_data;
using boottest::page_diff;
using boottest::PageData;
using boottest::SchemeRef;
using boottest::TestImage;
using bbmtest::expect_raise;
using bbmtest::Geometry;

constexpr u32 kPageBytes = 2112;
constexpr u32 kNone = 0xFFFFFFFFu;

// The i.MX Hamming code of n bytes (512: the 24-bit code, 3: the 10-bit
// code): column accumulators over the data bits, line accumulators per byte
// index bit, all started at 1, so every bit comes out inverted.
inline u32 reference_imx_code(const uchar* d, u32 n) {
    const u32 indexBits = n == 512 ? 9 : 2;
    u32 col[6] = {1, 1, 1, 1, 1, 1};
    u32 clear[9], set[9];
    for (u32 k = 0; k < 9; ++k) clear[k] = set[k] = 1;
    for (u32 i = 0; i < n; ++i) {
        u32 b[8];
        u32 p = 0;
        for (u32 k = 0; k < 8; ++k) p ^= b[k] = (d[i] >> k) & 1;
        col[0] ^= b[0] ^ b[2] ^ b[4] ^ b[6];
        col[1] ^= b[1] ^ b[3] ^ b[5] ^ b[7];
        col[2] ^= b[0] ^ b[1] ^ b[4] ^ b[5];
        col[3] ^= b[2] ^ b[3] ^ b[6] ^ b[7];
        col[4] ^= b[0] ^ b[1] ^ b[2] ^ b[3];
        col[5] ^= b[4] ^ b[5] ^ b[6] ^ b[7];
        for (u32 k = 0; k < indexBits; ++k) ((i >> k) & 1 ? set : clear)[k] ^= p;
    }
    u32 code = 0;
    if (n == 512) {
        for (u32 k = 0; k < 8; ++k) code |= clear[k + 1] << (2 * k) | set[k + 1] << (2 * k + 1);
        for (u32 c = 0; c < 6; ++c) code |= col[c] << (16 + c);
        code |= clear[0] << 22 | set[0] << 23;
    } else {
        code = clear[1] | set[1] << 1;
        for (u32 c = 0; c < 6; ++c) code |= col[c] << (2 + c);
        code |= clear[0] << 8 | set[0] << 9;
    }
    return code;
}

// A table page of the i.MX Hamming schemes as the format describes it, for
// signature offset S (512 on this device): the map of S bytes with the given
// blocks' pairs cleared, signature, version, 0xFF; on a 16-bit bus every
// byte pair swapped; then the 24-bit code of bytes 0-511 and the 10-bit code
// of bytes S to S+2, least significant byte first. `page` holds the rest.
inline void imx_table_page(std::vector<uchar>& page, const char* signature, const std::vector<u32>& bad, u32 S = 512,
                           bool swap16 = false) {
    std::fill(page.begin(), page.begin() + S, 0xFF);
    for (u32 k = 0; k < 4; ++k) page[S + k] = uchar(signature[k]);
    page[S + 4] = 0x01;
    page[S + 5] = 0xFF;
    for (u32 b : bad) page[b / 4] = uchar(page[b / 4] & ~(3u << (2 * (b % 4))));
    if (swap16)
        for (std::size_t k = 0; k + 1 < page.size(); k += 2) std::swap(page[k], page[k + 1]);
    const u32 main = reference_imx_code(page.data(), 512);
    const u32 spare = reference_imx_code(page.data() + S, 3);
    page[S + 6] = uchar(main);
    page[S + 7] = uchar(main >> 8);
    page[S + 8] = uchar(main >> 16);
    page[S + 9] = uchar(spare);
    page[S + 10] = uchar(spare >> 8);
}

class ImxTableTest : public boottest::SkipBootTest {
protected:
    // Constructed and initialised with the image set.
    BadBlockMgr* start(u32 id, const Geometry& g = {}) { return build(id, g); }

    // The words the algorithm reads from a page on an 8-bit bus: each byte
    // in the low half of its word (the high half holds the bus's idle 0xFF).
    static std::vector<u16> read_words(const uchar* page, u32 bytes) {
        std::vector<u16> w(bytes);
        for (u32 k = 0; k < bytes; ++k) w[k] = u16(0xFF00 | page[k]);
        return w;
    }

    bool log_has(const std::string& line) const {
        for (const auto& l : host.event_log())
            if (l == line) return true;
        return false;
    }
    std::size_t log_count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& l : host.event_log())
            if (l.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    std::string log_text() const {
        std::string t;
        for (const auto& l : host.event_log()) t += l + "\n";
        return t;
    }

    // Reports and notifies as the power-up does.
    void scan(BadBlockMgr& s, const std::vector<std::vector<u32>>& perDut) {
        report(s, perDut);
        EXPECT_FALSE(s.BadBlocksReadNotify());
    }
};

}  // namespace imxtest
