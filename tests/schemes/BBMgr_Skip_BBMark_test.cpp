// "Skip with Specail Bad Block Mark" (60): the 32-code special bad-block mark
// array built from "Bad Block Marker Offset" and "Bad Block Mark Masks".
#include "skip_variants_fixture.h"

#include <map>
#include <optional>

namespace {

using namespace skiptest;

class SkipBBMarkScheme : public SkipSchemeTest {
protected:
    // The array of a scheme built on this bus width with these settings.
    std::vector<u16> array_of(uchar width, u32 offset, std::optional<u32> masks) {
        host.set_feature("Bad Block Marker Offset", offset);
        if (masks)
            host.set_feature("Bad Block Mark Masks", *masks);
        else
            host.clear_feature("Bad Block Mark Masks");
        Geometry g;
        g.width_bits = width;
        g.page_words = width == 8 ? 2048 : 1024;
        g.spare_words = width == 8 ? 64 : 32;
        BadBlockMgr* s = build(60, g);
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        const u16* a = s->GetSpecialBBmark();
        std::vector<u16> out(a, a + 32);
        s->DeleteObj();
        return out;
    }
    // 32 codes, all 0 except those given and the end code 15 at 31.
    static std::vector<u16> codes(const std::map<u32, u16>& set) {
        std::vector<u16> out(32, 0);
        for (const auto& [at, code] : set) out[at] = code;
        out[31] = 15;
        return out;
    }
};

TEST_F(SkipBBMarkScheme, ArrayOfEachBusAndSetting) {
    // 8-bit bus: 3 at 0, 5 and the offset, whatever the masks say.
    for (std::optional<u32> masks : {std::optional<u32>(), std::optional<u32>(0), std::optional<u32>(2),
                                     std::optional<u32>(9)})
        EXPECT_EQ(array_of(8, 2, masks), codes({{0, 3}, {2, 3}, {5, 3}}));
    EXPECT_EQ(array_of(8, 30, 0), codes({{0, 3}, {5, 3}, {30, 3}}));
    EXPECT_EQ(array_of(8, 0, 0), codes({{0, 3}, {5, 3}}));

    // 16-bit bus: the masks pick the code; offsets 1 to 4 keep none.
    EXPECT_EQ(array_of(16, 2, 2), codes({{0, 5}, {5, 5}}));
    EXPECT_EQ(array_of(16, 2, 3), codes({}));
    EXPECT_EQ(array_of(16, 6, std::nullopt), codes({{0, 1}, {5, 1}, {6, 1}}));
    EXPECT_EQ(array_of(16, 10, 1), codes({{0, 3}, {5, 3}, {10, 3}}));
}

TEST_F(SkipBBMarkScheme, SetupErrors) {
    host.clear_feature("Bad Block Marker Offset");
    expect_init_raise(60, Geometry{}, ERR_ALG_SETUP, 73, "BBMgr_Skip_BBMark",
                 "Missing parameter: Bad Block Marker Offset");
    // Entry 31 is the end code: no offset reaches it.
    for (u32 offset : {31u, 32u, 1000u}) {
        host.set_feature("Bad Block Marker Offset", offset);
        expect_init_raise(60, Geometry{}, ERR_ALG_SETUP, 75, "BBMgr_Skip_BBMark",
                     "Invalid setting for \"Bad Block Marker Offset\"");
    }
    host.set_feature("Bad Block Marker Offset", 2);
    Geometry g;
    g.width_bits = 32;
    g.page_words = 512;
    g.spare_words = 16;
    expect_init_raise(60, g, ERR_ALG_SETUP, 90, "BBMgr_Skip_BBMark",
                 "device data width specified niether 16 nor 8!?");
}

// The array is built once: a later run with another offset keeps it.
TEST_F(SkipBBMarkScheme, BuiltOnceAndReturned) {
    host.set_feature("Bad Block Marker Offset", 2);
    BadBlockMgr* s = build(60);
    u16* first = s->GetSpecialBBmark();
    host.set_feature("Bad Block Marker Offset", 7);
    s->Initialize();
    EXPECT_EQ(s->GetSpecialBBmark(), first);
    EXPECT_EQ(first[2], 3);
    EXPECT_EQ(first[7], 0);
    EXPECT_EQ(host.live_allocations(), 1u);
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
}

}  // namespace
