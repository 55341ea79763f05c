// Helpers for the tests of the GMPF NFC BBT family (ids 220, 289, 291, 234):
// a job with partitions and a table partition, table pages fetched through a
// one-page image window, pages handed back to the read-back as the algorithm
// stores them (one 16-bit word per bus cycle), and a reference of the i.MX
// NFC Reed-Solomon spare code built from its description (little-endian
// inverted words, 9-bit symbols), independent of the module's bit loop.
#pragma once

#include "codec/reed_solomon.h"
#include "codec/bytes.h"
#include "partition_schemes_fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace nfcbbt {

using namespace parttest;

inline std::string hex(const uchar* p, std::size_t n) {
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", p[i]);
        s += b;
    }
    return s;
}

// The nine ECC bytes of a 528-byte sector: bytes 0-518 as inverted
// little-endian 32-bit words, one stream from bit 0, 9-bit symbols bit 0
// first (symbol 0 of highest degree); p7 .. p0 from bit 0 of a 72-bit value;
// the bytes inverted.
inline std::vector<uchar> ref_imx_rs(const uchar* sector) {
    static const codec::ReedSolomonCode rs = *codec::ReedSolomonCode::Create(0x211, 8);
    std::vector<uchar> msg(sector, sector + 519);
    msg.resize(520, 0);
    std::vector<u8> bits;
    for (std::size_t w = 0; w < 520; w += 4) {
        const u32 word = ~codec::GetLe32(msg.data() + w);
        for (int b = 0; b < 32; ++b) bits.push_back(u8((word >> b) & 1));
    }
    bits.resize(519 * 8);
    std::vector<u32> symbols;
    for (std::size_t m = 0; m * 9 < bits.size(); ++m) {
        u32 s = 0;
        for (std::size_t b = 0; b < 9 && 9 * m + b < bits.size(); ++b) s |= u32(bits[9 * m + b]) << b;
        symbols.push_back(s);
    }
    std::vector<u32> p(8);
    rs.Encode(symbols, p);
    std::vector<u8> packed(72, 0);
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 9; ++b) packed[std::size_t(9 * (7 - i) + b)] = u8((p[std::size_t(i)] >> b) & 1);
    std::vector<uchar> out(9, 0);
    for (int k = 0; k < 9; ++k) {
        for (int b = 0; b < 8; ++b) out[std::size_t(k)] = uchar(out[std::size_t(k)] | packed[std::size_t(8 * k + b)] << b);
        out[std::size_t(k)] = uchar(~out[std::size_t(k)]);
    }
    return out;
}

// The parities of a 512-byte chunk by their definitions: column parities
// over bit k of every byte, row parities over the bit parities P(n) of the
// bytes whose index n has bit j set (Pr) or clear (Prp), and the total.
struct ChunkParities {
    int cp1 = 0, cp1p = 0, cp2 = 0, cp2p = 0, cp4 = 0, cp4p = 0;
    int pr[9] = {}, prp[9] = {};
    int total = 0;
};
inline ChunkParities chunk_parities(const uchar* d) {
    ChunkParities p;
    for (u32 n = 0; n < 512; ++n) {
        int byteParity = 0;
        for (int k = 0; k < 8; ++k) {
            const int bit = (d[n] >> k) & 1;
            byteParity ^= bit;
            if (k & 1) p.cp1 ^= bit; else p.cp1p ^= bit;
            if (k & 2) p.cp2 ^= bit; else p.cp2p ^= bit;
            if (k & 4) p.cp4 ^= bit; else p.cp4p ^= bit;
        }
        for (int j = 0; j < 9; ++j) {
            if (n & (1u << j)) p.pr[j] ^= byteParity; else p.prp[j] ^= byteParity;
        }
        p.total ^= byteParity;
    }
    return p;
}

// The 2-bit map of the MTD table: block b cleared in byte b >> 2 at (b & 3) << 1.
inline std::vector<uchar> mtd_map(u32 blocks, const std::vector<u32>& bad) {
    std::vector<uchar> m((blocks + 3) / 4, 0xFF);
    for (u32 b : bad) m[b >> 2] = uchar(m[b >> 2] & ~(0x03 << ((b & 0x03) << 1)));
    return m;
}

// Expects f to raise code with message from file (the line is the file's own).
inline void expect_error(const std::function<void()>& f, u32 code, const char* file, const std::string& message) {
    const std::optional<HostException> e = raised(f);
    ASSERT_TRUE(e.has_value()) << "no host error, expected " << message;
    EXPECT_EQ(e->code, code);
    EXPECT_EQ(e->file, file);
    EXPECT_EQ(e->message, message);
}

class NfcBbtTest : public PartitionSchemeTest {
protected:
    // Data partitions 0-1023 (1000 blocks of data) and 1024-2043 (1000), the
    // table partition 2044-2047 with its last two blocks programmed.
    void standard_job(u32 bbtEnabled = 0) {
        set_partitions({{0, 1023, 1000}, {1024, 2043, 1000}, {2044, 2047, 2}});
        host.set_feature("BBT Enabled", bbtEnabled);
    }
    BadBlockMgr* ready(u32 id, const std::vector<std::vector<u32>>& bad, const Geometry& g = {}) {
        BadBlockMgr* s = build(id, g);
        if (!s) return nullptr;
        report(*s, bad);
        s->BadBlocksReadNotify();
        return s;
    }
    // PageDataGet through a window that holds just that page of the image
    // (its bytes 0xA5).
    Pages fetch(BadBlockMgr& s, u32 block, u32 page) {
        window.assign(kPageBytes, 0xA5);
        info = ImagePageInfo{};
        info.beg_data_p = window.data();
        info.end_data_p = window.data() + window.size() - 1;
        info.beg_image_offset = (u64(block) * kPages + page) * kPageBytes;
        return page_data(s, block, page);
    }
    static std::vector<uchar> bytes(const uchar* p) { return std::vector<uchar>(p, p + kPageBytes); }
    // A page as the algorithm hands it to the read-back on an 8-bit bus: one
    // 16-bit word per byte, the byte in the low half.
    static std::vector<u16> as_read_back(const std::vector<uchar>& page) {
        std::vector<u16> w(page.size());
        for (std::size_t i = 0; i < page.size(); ++i) w[i] = u16(0xFF00 | page[i]);
        return w;
    }
    // Runs the read-back of one probe with the same page on the given DUTs
    // (others read erased).
    int analyze(BadBlockMgr& s, int i, const std::vector<uchar>& page, u8 duts) {
        std::vector<u16> erased(kPageBytes, 0xFFFF);
        const std::vector<u16> words = as_read_back(page);
        probe_words.assign(4, erased);
        u16* data[4];
        for (u32 d = 0; d < 4; ++d) {
            if ((duts >> d) & 1) probe_words[d] = words;
            data[d] = probe_words[d].data();
        }
        return s.BB_TableAnalyzeResult(i, data);
    }
    bool logged(const std::string& line) const {
        for (const auto& l : host.event_log())
            if (l == line) return true;
        return false;
    }
    // What follows the build date and time in "<name> was built on ...".
    std::string built_on_line(const std::string& name) const {
        const std::string head = name + " was built on ";
        for (const auto& l : host.event_log()) {
            if (l.rfind(head, 0) != 0) continue;
            const std::size_t at = l.find("    Bbt-P?:");
            return at == std::string::npos ? l : l.substr(at);
        }
        return "(none)";
    }
    std::size_t log_count(const std::string& prefix) const {
        std::size_t n = 0;
        for (const auto& l : host.event_log())
            if (l.rfind(prefix, 0) == 0) ++n;
        return n;
    }

    std::vector<uchar> window;
    std::vector<std::vector<u16>> probe_words;
};

}  // namespace nfcbbt
