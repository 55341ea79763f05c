// "EMP File System for SDKR2A" (146): the mark array of spare positions 0, 1
// and 5, and the socket failures for a bad block 0 (MBBS) or 1 (IFBS), which
// number the socket by its device number.
#include "skip_boot_fixture.h"

namespace {

using namespace boottest;
using bbmtest::expect_raise;

const char* const kFile = "BBMgr_EMP_SDKR2A";

class EmpSdkr2a : public SkipBootTest {};

TEST_F(EmpSdkr2a, MarkArrayOnEightAndSixteenBitBuses) {
    const std::size_t before = host.live_allocations();
    for (uchar width : {uchar(8), uchar(16)}) {
        Geometry g;
        g.width_bits = width;
        SchemeRef s(build(146, g));
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        EXPECT_EQ(mark_codes(*s, 7), (std::vector<u16>{3, 3, 0, 0, 0, 3, 15})) << int(width);
    }
    // The destructor returns the array to the host.
    EXPECT_EQ(host.live_allocations(), before);

    Geometry g;
    g.width_bits = 32;
    SchemeRef s(construct(146, g));
    expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, 61, kFile,
                 "device\tdata width specified niether 16\tnor\t8!?");
}

TEST_F(EmpSdkr2a, BlocksZeroAndOneFailTheirSocket) {
    using Fail = sim::Host::DutFail;
    const AlgorithmTypes::DEV_OP_E read = AlgorithmTypes::READ;
    struct Case {
        const char* name;
        std::vector<std::vector<u32>> bad;
        bool go_on;
        std::vector<std::string> log;
        std::vector<Fail> fails;
        bool result;
    };
    const Case cases[] = {
        {"block 1 bad on DUT 2", {{}, {}, {1, 9}, {}}, true, {"\tIFBS block of DUT3\tis bad\n"}, {{read, 0x04, 0, 0}},
         false},
        {"blocks 0 and 1 bad on DUT 0, the host goes on",
         {{0, 1}, {}, {}, {}},
         true,
         {"Block 0 is bad on Skt4", "\tMBBS block of DUT1\tis bad\n", "\tIFBS block of DUT1\tis bad\n"},
         {{read, 0x01, 0, 1}, {read, 0x01, 0, 0}, {read, 0x01, 0, 0}},
         false},
        {"block 0 bad, the host stops at the base check",
         {{0}, {}, {}, {}},
         false,
         {"Block 0 is bad on Skt4"},
         {{read, 0x01, 0, 1}},
         true},
        {"block 1 bad, the host stops", {{}, {1}, {}, {}}, false, {"\tIFBS block of DUT2\tis bad\n"},
         {{read, 0x02, 0, 0}}, true},
        {"other bad blocks", {{2, 3}, {5}, {}, {}}, true, {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SchemeRef s(build(146));
        report(*s, c.bad);
        host.clear_records();
        host.set_dut_fail_answer(c.go_on);
        EXPECT_EQ(s->BadBlocksReadNotify(), c.result);
        EXPECT_EQ(host.event_log(), c.log);
        ASSERT_EQ(host.dut_fails().size(), c.fails.size());
        for (std::size_t k = 0; k < c.fails.size(); ++k) {
            EXPECT_EQ(host.dut_fails()[k].op, c.fails[k].op) << k;
            EXPECT_EQ(host.dut_fails()[k].mask, c.fails[k].mask) << k;
            EXPECT_EQ(host.dut_fails()[k].address, c.fails[k].address) << k;
            EXPECT_EQ(host.dut_fails()[k].data, c.fails[k].data) << k;
        }
    }
}

}  // namespace
