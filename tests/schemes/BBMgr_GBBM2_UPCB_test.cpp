// "Samsung GBBM2_UPCB" (28): the LPCB data location, the sector layout of
// 1024- and 2048-word pages with the image under the PCB sectors and the
// cross-named UPCB copies, read-back of the control blocks, and the
// small-page spare row on a 16-bit bus.
#include "schemes/gbbm_fixture.h"

#include <optional>

namespace {

using namespace gbbmtest;
using bbmtest::raised;

constexpr u32 kData = 220;

class GbbmUpcbTest : public GbbmTest {
protected:
    GbbmFrame* make28(const bbmtest::Geometry& g, u32 location) {
        set_areas({});
        host.set_feature("LPCB location in image file", location);
        return make(28, g);
    }
    Bytes whole(u32 block, u32 page) { return Bytes(image_page(block, page), image_page(block, page) + page_bytes); }
    void drop() {
        scheme->DeleteObj();
        scheme = nullptr;
    }
};

// The location's log line, and where the LPCB block's page 0 takes its data.
TEST_F(GbbmUpcbTest, LpcbLocation) {
    struct Case {
        u32 location;
        const char* line;
        u32 image_block;
    };
    const Case cases[] = {
        {0, "m_LPCB_Location=0, Next block after UPCB#2", kData + 2},
        {1, "m_LPCB_Location=1, Last block of device image", 255},
        {2, "m_LPCB_Location=2, Last block of device image (DLL handle)", 255},
        {5, "Error: m_LPCB_Location = 5 is larger than 2", kData + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        make28(geometry(2048, 64, 8), c.location);
        EXPECT_NE(std::find(host.event_log().begin(), host.event_log().end(), c.line), host.event_log().end());
        ASSERT_FALSE(scan({{}, {}, {}, {}}));
        Bytes lpcb = pcb("LOCKPCHD", 255);
        large_spare(lpcb);
        const Bytes* const l[4] = {&lpcb, &lpcb, nullptr, nullptr};
        const Bytes want = sectors(whole(c.image_block, 0), l, l);
        Page p = get(kData + 2, 0);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        EXPECT_TRUE(equals(p.data[1], want)) << diff(p.data[1], want);
        drop();
    }
}

// 2048-word pages on an 8-bit bus: both UPCB blocks program the image's
// pages with the UPCB sectors patched in, each naming the other block; the
// patched number is little-endian whatever the host's byte-order answer.
TEST_F(GbbmUpcbTest, UpcbCopiesNameEachOther) {
    const u32 commits = host.commits();
    make28(geometry(2048, 64, 8), 0);
    EXPECT_EQ(scheme->NumBlocksReadGet(), kData + 3);
    EXPECT_EQ(host.commits(), commits + 1);
    ASSERT_FALSE(scan({{41}, {224}, {}, {}}));
    for (u32 d : {0u, 1u}) {
        SCOPED_TRACE(d);
        const u32 upcb = d == 1 ? 225 : 224;
        Bytes first = pcb("ULOCKPCH", upcb + 1);
        large_spare(first);
        Bytes second = pcb("ULOCKPCH", upcb);
        large_spare(second);
        const Bytes* const s0[4] = {&first, &first, nullptr, nullptr};
        const Bytes* const s1[4] = {&second, &second, nullptr, nullptr};
        const Bytes want0 = sectors(whole(kData, 0), s0, s0);
        // The second copy keeps the first copy's spare pieces.
        const Bytes want1 = sectors(whole(kData + 1, 0), s1, s0);
        EXPECT_TRUE(equals(get(kData, 0).data[d], want0)) << diff(get(kData, 0).data[d], want0);
        EXPECT_TRUE(equals(get(kData + 1, 0).data[d], want1)) << diff(get(kData + 1, 0).data[d], want1);
    }
    // Page 1 of both UPCB blocks: the unlocked map; pages 2 and up blank.
    Bytes umap = map({{41, 226}});
    large_spare(umap);
    const Bytes b = blank();
    const Bytes* const um[4] = {&umap, &umap, &b, &b};
    const Bytes* const ums[4] = {&umap, &umap, &umap, &umap};
    Bytes page1 = sectors(b, um, ums);
    std::memcpy(page1.data() + 1024, umap.data(), 4);
    std::memcpy(page1.data() + 1536, umap.data(), 4);
    for (u32 k : {0u, 1u}) EXPECT_TRUE(equals(get(kData + k, 1).data[0], page1)) << k;
    for (u32 k : {0u, 1u, 2u}) {
        Page p = get(kData + k, 2);
        EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
        EXPECT_TRUE(equals(p.data[3], b));
    }
}

// 1024-word pages on a 16-bit bus: the patched block number follows the
// page's byte order.
TEST_F(GbbmUpcbTest, PatchedNumberFollowsX16ByteOrder) {
    for (bool keepOrder : {false, true}) {
        SCOPED_TRACE(keepOrder);
        host.set_option(OPTION_X16_BYTE_ORDER, keepOrder);
        make28(geometry(1024, 32, 16), 0);
        ASSERT_FALSE(scan({{}, {}, {}, {}}));
        const uchar* p = get(kData + 1, 0).data[0];
        ASSERT_NE(p, nullptr);
        for (u32 s : {0u, 512u}) {
            EXPECT_EQ(p[s + 10], keepOrder ? 0xE0 : 0x00);  // 224
            EXPECT_EQ(p[s + 11], keepOrder ? 0x00 : 0xE0);
            EXPECT_EQ(p[s], keepOrder ? 'U' : 'L');
        }
        drop();
    }
}

// Location 1 reads the LPCB block back into the image's last block; outside
// the window there is no place for it. Programming still fetches the last
// block's page from the host's image when the window does not hold it.
TEST_F(GbbmUpcbTest, ReadBackAndFetchOutsideTheWindow) {
    make28(geometry(2048, 64, 8), 1);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    ImagePageInfo info = window();
    uchar* dst = nullptr;
    scheme->PageDataGetRead(kData + 2, 3, dst, info);
    EXPECT_EQ(dst, image_page(255, 3));
    scheme->PageDataGetRead(kData + 1, 3, dst, info);
    EXPECT_EQ(dst, image_page(kData + 1, 3));

    ImagePageInfo part = window();
    part.end_data_p = const_cast<uchar*>(image_page(kData + 3, 0)) - 1;  // blocks 0 .. 222
    std::optional<HostException> e = raised([&] { scheme->PageDataGetRead(kData + 2, 3, dst, part); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, ERR_RANGE);

    Bytes lpcb = pcb("LOCKPCHD", 255);
    large_spare(lpcb);
    const Bytes* const l[4] = {&lpcb, &lpcb, nullptr, nullptr};
    const Bytes want = sectors(whole(255, 0), l, l);
    BadBlockMgr::DATA_MODE_E mode;
    uchar* data[4] = {};
    scheme->PageDataGet(kData + 2, 0, mode, data, part);
    EXPECT_TRUE(equals(data[0], want)) << diff(data[0], want);
}

// 512-word pages on a 16-bit bus carry the small-page spare row too.
TEST_F(GbbmUpcbTest, SmallPageSpareOn16BitBus) {
    make28(geometry(512, 16, 16), 0);
    ASSERT_FALSE(scan({{}, {}, {}, {}}));
    Bytes upcb = pcb("ULOCKPCH", 225);
    small_spare(upcb, 224 * 8);
    swap16(upcb);
    Page p = get(kData, 1);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_TRUE(equals(p.data[0], upcb)) << diff(p.data[0], upcb);
}

}  // namespace
