// "Vaskorin Navigation large blocks" (150): the mark array of spare byte 5,
// built once, and the refusal of buses other than 8 bits.
#include "skip_boot_fixture.h"

namespace {

using namespace boottest;
using bbmtest::expect_raise;

const char* const kFile = "BBMgr_Vaskorin_Nav_Skip";

class VaskorinNavSkip : public SkipBootTest {};

TEST_F(VaskorinNavSkip, MarkArrayOfSpareByteFiveBuiltOnce) {
    const std::size_t before = host.live_allocations();
    {
        SchemeRef s(build(150));
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        std::vector<u16> want(64, 0);
        want[5] = 3;
        want[63] = 15;
        EXPECT_EQ(mark_codes(*s, 64), want);

        // A later initialisation keeps the array.
        u16* first = s->GetSpecialBBmark();
        const std::size_t taken = host.live_allocations();
        s->Initialize();
        EXPECT_EQ(s->GetSpecialBBmark(), first);
        EXPECT_EQ(host.live_allocations(), taken);
    }
    EXPECT_EQ(host.live_allocations(), before);
}

TEST_F(VaskorinNavSkip, SixteenBitBusRefused) {
    Geometry g;
    g.width_bits = 16;
    const std::size_t before = host.live_allocations();
    SchemeRef s(construct(150, g));
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 62, kFile, "device data width specified niether 16 nor 8!?");
    EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
    EXPECT_EQ(host.live_allocations(), before);
}

}  // namespace
