// A small GBBM/XSR job: 256 blocks of 8 pages, UBA from block 4, RBA the
// last 32 blocks (224-255), unlocked part from block 40, so 220 data blocks.
// The image covers the device; its bytes name their own offset so a copied
// page shows where it came from. Expected pages are built here from the
// format's text, never from the scheme's code.
#pragma once

#include "EccGen.h"
#include "codec/bytes.h"
#include "bbm/bbm_fixture.h"
#include "schemes/shared/GbbmFrame.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace gbbmtest {

using bbmtest::expect_raise;
using Bytes = std::vector<uchar>;

struct Areas {
    u32 uba = 4, rba_start = 224, rba_size = 32, unlocked = 40;
};

// One user-defined partition of a partition page.
struct Part {
    u32 id, attribute, start, length;
};

// The scheme of the id is registered under the name and file name.
inline void expect_registration(int id, const char* name, const char* file) {
    SCOPED_TRACE(id);
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(id, &q));
    const char* got = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &got));
    EXPECT_STREQ(got, name);
    BadBlockMgr::BB_QUERY_OUT out{};
    ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
    EXPECT_STREQ(out.text, file);
}

// The test device of the given page geometry.
inline bbmtest::Geometry geometry(u32 pageWords, u32 spareWords, uchar width) {
    bbmtest::Geometry g;
    g.dev_blocks = 256;
    g.img_blocks = 256;
    g.pages_per_block = 8;
    g.page_words = pageWords;
    g.spare_words = spareWords;
    g.width_bits = width;
    return g;
}

class GbbmTest : public bbmtest::BbmTest {
protected:
    void TearDown() override {
        if (scheme) scheme->DeleteObj();
        scheme = nullptr;
        bbmtest::BbmTest::TearDown();
    }

    void set_areas(const Areas& a) {
        host.set_feature("UBA area: Start block", a.uba);
        host.set_feature("RBA area: Start block", a.rba_start);
        host.set_feature("RBA area: Number of blocks", a.rba_size);
        host.set_feature("Unlocked area: Start block", a.unlocked);
        host.set_feature("OS: Start block", 0);
        host.set_feature("OS: Number of blocks", 0);
        areas = a;
    }

    // Partitions 1 .. n of the job ("Partition N ID", "Partition N
    // Attribute", "Partition N Start", "Partition N Length"); every later
    // partition is absent.
    void set_parts(const std::vector<Part>& p) {
        for (u32 j = 0; j < 31; ++j) {
            const std::string n = "Partition " + std::to_string(j + 1);
            for (const char* f : {" ID", " Attribute", " Start", " Length"}) host.clear_feature(n + f);
            if (j >= p.size()) continue;
            host.set_feature(n + " ID", p[j].id);
            host.set_feature(n + " Attribute", p[j].attribute);
            host.set_feature(n + " Start", p[j].start);
            host.set_feature(n + " Length", p[j].length);
        }
        parts = p;
    }

    // Initialize's error on a fresh scheme of the id and geometry (none:
    // Initialize succeeded).
    std::optional<HostException> setup_error(u32 id, const bbmtest::Geometry& g) {
        host.set_feature("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        if (!s) {
            ADD_FAILURE() << "scheme " << id << " not built";
            return std::nullopt;
        }
        std::optional<HostException> e = bbmtest::raised([&] { s->Initialize(); });
        s->DeleteObj();
        return e;
    }

    bool logged(const std::string& line) const {
        return std::find(host.event_log().begin(), host.event_log().end(), line) != host.event_log().end();
    }
    // The line was logged and only the DUT(s) of the mask were failed.
    void expect_one_dut_failed(u32 mask, const std::string& line) {
        EXPECT_TRUE(logged(line)) << line;
        ASSERT_EQ(host.dut_fails().size(), 1u);
        EXPECT_EQ(host.dut_fails()[0].mask, mask);
    }

    // Blocks from, from + 1, ..., count of them: a bad block list.
    static std::vector<u32> blocks(u32 from, u32 count) {
        std::vector<u32> v;
        for (u32 i = 0; i < count; ++i) v.push_back(from + i);
        return v;
    }

    // Builds the scheme on a device of the geometry with an image whose
    // 32-bit words hold their own offset / 4 + 1 (no page of it is blank).
    GbbmFrame* make(u32 id, const bbmtest::Geometry& g) {
        geo = g;
        page_bytes = u32(g.width_bits / 8) * (g.page_words + g.spare_words);
        Bytes image(std::size_t(g.img_blocks) * g.pages_per_block * page_bytes);
        for (std::size_t i = 0; i + 3 < image.size(); i += 4) {
            const u32 v = u32(i / 4 + 1);
            std::memcpy(&image[i], &v, 4);
        }
        host.set_image(image);
        scheme = dynamic_cast<GbbmFrame*>(build(id, g));
        return scheme;
    }

    ImagePageInfo window() {
        ImagePageInfo info{};
        info.beg_data_p = host.image_buffer().data();
        info.end_data_p = info.beg_data_p + host.image_buffer().size() - 1;
        info.num_blocks = geo.img_blocks;
        return info;
    }

    const uchar* image_page(u32 block, u32 page) {
        return host.image_buffer().data() + (std::size_t(block) * geo.pages_per_block + page) * page_bytes;
    }

    // Reports the bad blocks and runs the notification.
    bool scan(const std::vector<std::vector<u32>>& perDut) {
        report(*scheme, perDut);
        return scheme->BadBlocksReadNotify();
    }

    struct Page {
        BadBlockMgr::DATA_MODE_E mode;
        uchar* data[4];
    };
    Page get(u32 block, u32 page) {
        Page p{};
        ImagePageInfo info = window();
        scheme->PageDataGet(block, page, p.mode, p.data, info);
        return p;
    }

    std::vector<u32> translate(u32 logical) {
        u32 phys[4] = {};
        scheme->BlockNumTranslate(logical, phys);
        return {phys[0], phys[1], phys[2], phys[3]};
    }
    // ctl[dut][k]: the physical block of control block k (logical block
    // ctl_base + k) on the DUT.
    void expect_ctl_blocks(const std::vector<std::vector<u32>>& ctl) {
        for (u32 d = 0; d < ctl.size(); ++d)
            for (u32 k = 0; k < ctl[d].size(); ++k)
                EXPECT_EQ(translate(ctl_base + k)[d], ctl[d][k]) << "control block " << k << ", DUT " << d;
    }

    // ---- expected pages, from the format's text ----
    Bytes blank() const { return Bytes(page_bytes, 0xFF); }
    u32 main_bytes() const { return u32(geo.width_bits / 8) * geo.page_words; }

    static void put16(Bytes& b, std::size_t at, u32 v) { codec::PutLe16(b.data() + at, v); }
    static void put32(Bytes& b, std::size_t at, u32 v) { codec::PutLe32(b.data() + at, v); }
    Bytes pcb(const char* sig, u32 block) const {
        Bytes b = blank();
        std::memcpy(b.data(), sig, 8);
        put16(b, 8, 1);
        put16(b, 10, block);
        std::memset(b.data() + 12, 0, 8);
        return b;
    }
    // Header FE FC 01 00, then {bad, replacement - RBA start} pairs.
    Bytes map(const std::vector<std::pair<u32, u32>>& pairs) const {
        Bytes b = blank();
        const uchar h[4] = {0xFE, 0xFC, 0x01, 0x00};
        std::memcpy(b.data(), h, 4);
        std::size_t at = 4;
        for (auto [bad, repl] : pairs) {
            put16(b, at, bad);
            put16(b, at + 2, repl - areas.rba_start);
            at += 4;
        }
        return b;
    }
    // The small-page spare row: page number (kinds 0, 2, 3), FE FF FF, ECC, 00
    // 00.
    void small_spare(Bytes& b, int pageNumber) const {
        uchar* s = b.data() + main_bytes();
        if (pageNumber >= 0) {
            s[0] = uchar(pageNumber);
            s[1] = uchar(pageNumber >> 8);
            s[2] = uchar(pageNumber >> 16);
            s += 3;
        }
        EccGen3(b.data(), false);
        const uchar row[8] = {0xFE, 0xFF, 0xFF, ecc_gen[0], ecc_gen[1], ecc_gen[2], 0x00, 0x00};
        std::memcpy(s, row, 8);
    }
    // A partition page: the 8-byte signature, the version, the count, then
    // 16-byte entries {ID, attribute, start, length}; the rest of the main
    // area 0xFF, or zero when zeroMain; the spare area 0xFF.
    Bytes partition_page(const char* signature8, u32 version, u32 count, const std::vector<Part>& entries,
                         bool zeroMain = false) const {
        Bytes b = blank();
        if (zeroMain) std::memset(b.data(), 0, main_bytes());
        std::memcpy(b.data(), signature8, 8);
        put32(b, 8, version);
        put32(b, 12, count);
        for (std::size_t j = 0; j < entries.size(); ++j) {
            put32(b, 16 + 16 * j, entries[j].id);
            put32(b, 20 + 16 * j, entries[j].attribute);
            put32(b, 24 + 16 * j, entries[j].start);
            put32(b, 28 + 16 * j, entries[j].length);
        }
        return b;
    }
    // The fixed spare of 512-word pages on a 16-bit bus: FE at spare bytes
    // 5 and 21.
    void x16_spare(Bytes& b) const {
        b[main_bytes() + 5] = 0xFE;
        b[main_bytes() + 21] = 0xFE;
    }
    void large_spare(Bytes& b) const {
        const uchar row[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
        std::memcpy(b.data() + main_bytes(), row, 8);
    }
    static void swap16(Bytes& b) {
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    }
    // A four-sector page: sector i and spare piece i from the given pages.
    Bytes sectors(Bytes base, const Bytes* const sec[4], const Bytes* const spare[4]) const {
        for (u32 i = 0; i < 4; ++i) {
            if (sec[i]) std::memcpy(base.data() + 512 * i, sec[i]->data(), 512);
            if (spare[i]) std::memcpy(base.data() + main_bytes() + 16 * i, spare[i]->data() + main_bytes(), 16);
        }
        return base;
    }

    bool equals(const uchar* got, const Bytes& want) const {
        return got && std::memcmp(got, want.data(), want.size()) == 0;
    }

    // Index of the first differing byte, for messages.
    std::string diff(const uchar* got, const Bytes& want) const {
        if (!got) return "null";
        for (std::size_t i = 0; i < want.size(); ++i)
            if (got[i] != want[i])
                return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + " != " + std::to_string(want[i]);
        return "equal";
    }

    // Page of control block k (logical block ctl_base + k) on the DUT: the
    // mode and the bytes.
    void expect_ctl_page(u32 k, u32 page, u32 dut, const Bytes& want,
                         BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT) {
        SCOPED_TRACE("control block " + std::to_string(k) + " page " + std::to_string(page));
        Page p = get(ctl_base + k, page);
        EXPECT_EQ(p.mode, mode);
        EXPECT_TRUE(equals(p.data[dut], want)) << diff(p.data[dut], want);
    }
    struct CtlPage {
        u32 k, page;
        const Bytes* want;
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_PER_DUT;
    };
    void expect_ctl_pages(u32 dut, const std::vector<CtlPage>& pages) {
        for (const CtlPage& c : pages) expect_ctl_page(c.k, c.page, dut, *c.want, c.mode);
    }

    GbbmFrame* scheme = nullptr;
    bbmtest::Geometry geo;
    u32 page_bytes = 0;
    Areas areas;
    std::vector<Part> parts;
    // The logical block of control block 0: the data blocks of the default
    // areas.
    u32 ctl_base = 220;
};

}  // namespace gbbmtest
