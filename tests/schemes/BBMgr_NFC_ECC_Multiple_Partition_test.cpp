// "NFC MPF" (129): the generic multiple-partition scheme with its own mark
// array, handed out whatever the page size, and bad blocks filled with zeros.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class NfcMpf : public PartitionSchemeTest {};

TEST_F(NfcMpf, OwnMarkArrayAndZeroFill) {
    set_partitions({{10, 109, 50}});
    struct Case {
        Geometry g;
        std::vector<u16> expected;
    } cases[] = {
        {Geometry{}, mark_array(55, {{0, 3}, {53, 3}})},
        {Geometry{2048, 2048, 64, 40, 1024, 32, 16}, mark_array(7, {{0, 1}, {5, 1}})},
    };
    for (const Case& c : cases) {
        BadBlockMgr* s = build(129, c.g);
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        EXPECT_EQ(marks(*s), c.expected);
        // The entries behind the end code are cleared.
        const u16* array = s->GetSpecialBBmark();
        for (u32 k = u32(c.expected.size()); k < 64; ++k) EXPECT_EQ(array[k], 0) << k;
        EXPECT_EQ(s->FillBadBlocksWithZeros(), 1);
        // Otherwise the generic scheme: only the data blocks are selected.
        EXPECT_EQ(selected(), (Ranges{{10, 59}}));
        s->DeleteObj();
    }
}

// Another bus width is refused when the scheme is built; the aligned-buffer
// block is given back.
TEST_F(NfcMpf, WidthRefusedAtConstruction) {
    const u32 stack = LM_Phapi::AlignedBufCountGet();
    host.set_feature("Bad block handling type", 129);
    BadBlockMgr::BB_SCHEME_PARAMS p = params(Geometry{2048, 2048, 64, 40, 512, 16, 32});
    expect_raise([&] { BadBlockMgr::Construct(&p); }, ERR_ALG_SETUP, 60, "BBMgr_NFC_ECC_Multiple_Partition",
                 "device data width specified niether 16 nor 8!?");
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), stack);
}

TEST_F(NfcMpf, DestructionReleasesEverything) {
    set_partitions({{10, 109, 50}});
    BadBlockMgr* s = build(129);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(sim::console::text(),
              "BBMgr_GenericMPF: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
}

}  // namespace
