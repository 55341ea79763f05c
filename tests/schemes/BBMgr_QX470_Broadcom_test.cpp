// "BroadCom XOR Remapping" (86): partitions and image blocks in the target's
// exclusive-or window, where device byte address d lies at
// (d ^ 0x1FC00000) - start offset. For this device (blocks of 128 KiB,
// 256 MiB, offset 0x10000000) window block w is device block w ^ 0x7E0; for
// a 1024-block device (offset 0x18000000) it is w ^ 0x3E0.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

const char* const kFile = "..\\BBMgr_QX470_Broadcom.cpp";
constexpr u32 kId = 86;

u32 dev(u32 window) { return window ^ 0x7E0u; }

class XorRemapping : public PartitionSchemeTest {
protected:
    // The window block each logical block of a socket lands on, as device block.
    std::vector<u32> socket(BadBlockMgr& s, u32 dut, std::initializer_list<u32> logical) {
        std::vector<u32> v;
        for (u32 l : logical) v.push_back(translate(s, l)[dut]);
        return v;
    }
};

TEST_F(XorRemapping, WindowBlocksLandInReverseGroupOrder) {
    struct Case {
        Geometry g;
        const char* line;
        std::vector<std::pair<u32, u32>> windowToDevice;
    } cases[] = {
        {Geometry{},
         "m_dev_blocks = 2048, m_dwStartOffset = 0x10000000",
         {{0, 2016}, {1, 2017}, {31, 2047}, {32, 1984}, {1000, 1000 ^ 0x7E0}, {2016, 0}, {2047, 31}}},
        {Geometry{1024, 1024, 64, 40, 2048, 64, 8},
         "m_dev_blocks = 1024, m_dwStartOffset = 0x18000000",
         {{0, 992}, {31, 1023}, {32, 960}, {992, 0}, {1023, 31}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        set_partitions({{0, c.g.dev_blocks - 1, c.g.dev_blocks}});
        sim::console::clear();
        BadBlockMgr* s = build(kId, c.g);
        EXPECT_TRUE(console_has(c.line));
        EXPECT_EQ(s->HasSpecialBBmark(), 0);
        EXPECT_EQ(s->GetSpecialBBmark(), nullptr);
        report(*s, {{}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        for (auto [w, d] : c.windowToDevice) EXPECT_EQ(translate(*s, w), std::vector<u32>(4, d)) << w;
        s->DeleteObj();
    }
}

// Bad blocks come in device numbers and are skipped in window order; the
// socket's list is sorted again after the conversion; the shortfall count
// is made in window numbers.
TEST_F(XorRemapping, BadBlocksSkippedInWindowOrder) {
    set_partitions({{0, 99, 90}, {100, 2047, 1000}});
    BadBlockMgr* s = build(kId);
    std::vector<u32> full;  // 41 bad blocks: the base keeps 40 of them
    for (u32 b = 300; b < 341; ++b) full.push_back(b);
    report(*s, {{dev(0)}, {5, 40, 2020}, {3, 4, 5}, full});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    // Socket 0: window 0 is bad.
    EXPECT_EQ(socket(*s, 0, {0, 1, 88, 98, 99}), (std::vector<u32>{dev(1), dev(2), dev(89), dev(99), kNone}));
    // Socket 1: device 5, 40 and 2020 are windows 2021, 1992 and 4.
    EXPECT_EQ(
        socket(*s, 1, {3, 4, 5, 1990, 1991, 1992, 2019, 2020, 2021}),
        (std::vector<u32>{dev(3), dev(5), dev(6), dev(1990), dev(1991), dev(1993), dev(2020), dev(2022), dev(2023)}));
    // Socket 2: device 3 to 5 lie in partition 2's window range.
    EXPECT_EQ(socket(*s, 2, {3, 4, 5, 2018, 2019}), (std::vector<u32>{dev(3), dev(4), dev(5), dev(2018), dev(2022)}));
    // Socket 3: the 40 listed blocks, device 300 to 339, in window order.
    const std::vector<u32> windows3 = [&] {
        std::vector<u32> w;
        for (u32 b = 300; b < 340; ++b) w.push_back(dev(b));
        std::sort(w.begin(), w.end());
        return w;
    }();
    u32 expected = 100;
    for (u32 l = 100; l < 1100; ++l, ++expected) {
        while (std::find(windows3.begin(), windows3.end(), expected) != windows3.end()) ++expected;
        ASSERT_EQ(translate(*s, l)[3], dev(expected)) << l;
    }
    EXPECT_EQ(host.dut_fails().size(), 1u);  // socket 3: too many bad blocks
    s->DeleteObj();

    // Partition 1 with a reserve of two: three bad window blocks fail the
    // socket; three bad device blocks 3 to 5 (windows 2019 to 2021) do not.
    set_partitions({{0, 9, 8}, {10, 2047, 100}});
    s = build(kId);
    host.clear_records();
    report(*s, {{dev(0), dev(1), dev(2)}, {3, 4, 5}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    EXPECT_EQ(host.event_log().back(), "Not enough blocks in partition 0 on DUT4 \n");
    EXPECT_EQ(socket(*s, 0, {6, 7}), (std::vector<u32>{dev(9), kNone}));
    s->DeleteObj();
}

// A partition whose Start lies above its End and that holds no data maps no
// block; the data of one whose Length exceeds its Size run on past End onto
// blocks of no partition.
TEST_F(XorRemapping, EmptyAndOverfullPartitions) {
    set_partitions({{0, 9, 12}, {30, 20, 0}, {40, 49, 5}});
    BadBlockMgr* s = build(kId);
    report(*s, {{dev(2)}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_TRUE(host.dut_fails().empty());
    EXPECT_EQ(socket(*s, 0, {1, 2, 8, 9, 10, 11, 30, 40}),
              (std::vector<u32>{dev(1), dev(3), dev(9), dev(10), dev(11), dev(12), kNone, dev(40)}));
    EXPECT_EQ(socket(*s, 1, {9, 10, 11, 12}), (std::vector<u32>{dev(9), dev(10), dev(11), kNone}));
    s->DeleteObj();
}

TEST_F(XorRemapping, BaseRefusalKeepsTheMaps) {
    set_partitions({{1, 99, 90}});
    BadBlockMgr* s = build(kId);
    report(*s, {{dev(1)}, {}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 1)[0], dev(2));
    host.set_dut_fail_answer(false);
    report(*s, {{0}, {}, {}, {}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
    EXPECT_EQ(translate(*s, 1)[0], dev(2));
    s->DeleteObj();
}

TEST_F(XorRemapping, DevicesOutsideTheWindowAreRefused) {
    set_partitions({{0, 99, 90}});
    expect_init_raise(kId, ERR_ALG_SETUP, 1060, kFile, "Device size is not supported by the XOR remapping",
                      Geometry{512, 512, 64, 40, 2048, 64, 8});
    // 1 GiB: the window holds 4096 blocks.
    const Geometry big{8192, 8192, 64, 40, 2048, 64, 8};
    set_partitions({{0, 4095, 100}, {4096, 8191, 100}});
    expect_init_raise(kId, ERR_ALG_SETUP, 1060, kFile, "QMP Partition 2 starts beyond the XOR remapping window.", big);
    set_partitions({{0, 4095, 100}, {4095, 8191, 100}});
    expect_init_raise(kId, ERR_ALG_SETUP, 1010, kFile, "QMP Partition 2 overlaps the previous partition.", big);
}

TEST_F(XorRemapping, HostMemoryTakenOnceAndReleased) {
    set_partitions({{0, 99, 90}});
    BadBlockMgr* s = build(kId);
    EXPECT_EQ(host.live_allocations(), 8u);
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), 8u);
    sim::console::clear();
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
    EXPECT_EQ(host.bad_frees(), 0u);
    EXPECT_EQ(sim::console::text(),
              "BBMgr_QX470_Broadcom: dtor\nBBMgr_Qualcomm: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n");
    host.fail_alloc_on_call(6);
    expect_init_raise(kId, ERR_ALG_SETUP, 1020, kFile, "No enough memory for block list");
    EXPECT_EQ(host.live_allocations(), 0u);
}

}  // namespace
