/*
 * Tests the simulated host object itself, on which the tests of the module rely. Calls go through
 * the FlashProgAPI interface as the module makes them, while the extra controls of sim::Host
 * inject failures, set job values and read back what was recorded. Results are checked where they
 * take effect: in the board's register, on the virtual clock, in the call list or in the pages of
 * a NAND device. The fixture gives each test a new board and host, so counters such as allocations
 * and polls start afresh.
 */
#include "core_fixture.h"

#include "sim/nand/nand_device.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using coretest::BoardHost;

// Hardware index of the register whose bits 12 to 15 switch DUT 0 to 3 on. The tests fill the low
// 12 bits to see that they survive.
constexpr u32 kDutIdx = 6;

class HostObject : public coretest::CoreTest {
protected:
    BoardHost bh;
    FlashProgAPI& api = bh.host;
};

TEST_F(HostObject, SocketStateDrivesTheActiveDutBits) {
    bh.set_reg16(kDutIdx, 0xF123);
    struct Step {
        SKT_STATE_E state;
        u32 socket;
        u16 expect_ctrl;
    };
    // Each step starts from the register the previous one left. Socket s is DUT 4 - s: suspending
    // socket 4 clears bit 12 (F to E), suspending socket 1 clears bit 15 (E to 6), and activating
    // socket 4 sets bit 12 again (7). Sockets 0 and 5 change nothing.
    const Step steps[] = {
        {SKT_STATE_SUSPENDED, 4, 0xE123},  // socket 4 is DUT 0
        {SKT_STATE_SUSPENDED, 1, 0x6123},  // socket 1 is DUT 3
        {SKT_STATE_ACTIVE, 4, 0x7123},     {SKT_STATE_SUSPENDED, 0, 0x7123},  // no such socket
        {SKT_STATE_SUSPENDED, 5, 0x7123},
    };
    for (const Step& s : steps) {
        api.SocketStateSet(s.state, s.socket);
        EXPECT_EQ(bh.reg16(kDutIdx), s.expect_ctrl) << "socket " << s.socket;
    }
    EXPECT_EQ(api.SocketStateGet(4), SKT_STATE_ACTIVE);
    EXPECT_EQ(api.SocketStateGet(1), SKT_STATE_SUSPENDED);
    // The module reads the result straight back.
    theLM_Phapi.LMRegisterAPI(&bh.host);
    EXPECT_EQ(ActiveDUTMaskGet(), 0x7);
    // DUTs 0, 1 and 2 sit in sockets 4, 3 and 2; with bit s - 1 for socket s that gives 0xE.
    EXPECT_EQ(ActiveSocketMaskGet(), 0xE);
}

TEST_F(HostObject, MemoryIsTrackedAndFailuresCanBeInjected) {
    void* a = api.MemAlloc(100);
    // The count starts here, not at the first allocation: the 200 bytes are call 1 and the 300
    // bytes call 2, which fails.
    bh.host.fail_alloc_on_call(2);
    void* b = api.MemAlloc(200);
    EXPECT_EQ(api.MemAlloc(300), nullptr);
    void* c = api.MemAlloc(0);
    ASSERT_TRUE(a && b && c);
    // The request for 0 bytes got a pointer and counts as live, adding nothing to the 100 + 200
    // bytes.
    EXPECT_EQ(bh.host.live_allocations(), 3u);
    EXPECT_EQ(bh.host.live_allocation_bytes(), 300u);
    api.MemFree(a);
    api.MemFree(c);
    api.MemFree(a);  // twice
    int not_ours;
    api.MemFree(&not_ours);
    api.MemFree(nullptr);
    // The second release of a and the foreign pointer count as bad; the null pointer does not.
    EXPECT_EQ(bh.host.bad_frees(), 2u);
    // The report numbers calls from the host's start, where the 200 bytes were the second.
    EXPECT_EQ(bh.host.leak_report(), "200 bytes at call 2\n");
    api.MemFree(b);
    EXPECT_EQ(bh.host.live_allocations(), 0u);
    EXPECT_EQ(bh.host.leak_report(), "");
}

TEST_F(HostObject, DutFailuresAreRecordedAndAnsweredByPolicy) {
    EXPECT_TRUE(api.DutFailSet(AlgorithmTypes::PROGRAM, 0x4, 0x5003, 1));
    // The answer changes only what DutFailSet returns; the failure is recorded either way, hence
    // two entries below.
    bh.host.set_dut_fail_answer(false);
    EXPECT_FALSE(api.DutFailSet(AlgorithmTypes::ERASE, 0x1, 0x7000, 0));
    ASSERT_EQ(bh.host.dut_fails().size(), 2u);
    const sim::Host::DutFail& f = bh.host.dut_fails()[0];
    EXPECT_EQ(f.op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(f.mask, 0x4);
    EXPECT_EQ(f.address, 0x5003u);
    EXPECT_EQ(f.data, 1);
    // A failure does not change the active DUTs.
    bh.set_reg16(kDutIdx, 0xF000);
    api.DutFailSet(AlgorithmTypes::VERIFY, 0xF, 0, 0);
    EXPECT_EQ(bh.reg16(kDutIdx), 0xF000);
}

TEST_F(HostObject, ErrorsUnwindWithTheirDetails) {
    coretest::expect_raise([&] { api.ExceptionThrow(553, 1472, "stdnand", "No enough memory"); }, 553, 1472,
                           "stdnand", "No enough memory");
    // A missing message must arrive as missing, which expect_raise tells apart from an empty text.
    coretest::expect_raise([&] { api.ExceptionThrow(33, 61, "FlashAlg", nullptr); }, 33, 61, "FlashAlg", nullptr);
}

TEST_F(HostObject, SpecialFeaturesAndJobValues) {
    bh.host.set_feature("Bad block handling type", 88);
    bh.host.set_feature_text("Partition name", "boot");
    // The 7 shows that a feature that is not set leaves the caller's variable alone.
    u32 v = 7;
    EXPECT_FALSE(api.SFValueGet("Verify Level", &v));
    EXPECT_EQ(v, 7u);
    EXPECT_TRUE(api.SFValueGet("Bad block handling type", &v));
    EXPECT_EQ(v, 88u);
    char* text = nullptr;
    // A feature set as a number is not available as text, so the pointer stays unset until the
    // next call.
    EXPECT_FALSE(api.SFStringGet("Bad block handling type", &text));
    EXPECT_TRUE(api.SFStringGet("Partition name", &text));
    EXPECT_STREQ(text, "boot");
    bh.host.clear_feature("Bad block handling type");
    EXPECT_FALSE(api.SFValueGet("Bad block handling type", &v));

    bh.host.set_image(std::vector<u8>(5000, 0xA5));
    EXPECT_STREQ(api.JobParamStrGet(JOB_PARAM_IMAGE_SIZE), "5000");
    EXPECT_EQ(api.JobTypeGet(), JOB_TYPE_PROGRAM);
    EXPECT_EQ(api.CurOperationGet()[0], HOST_OP_PROGRAM);
    bh.host.set_current_operation(HOST_OP_READ_VERIFY);
    EXPECT_EQ(api.CurOperationGet()[0], HOST_OP_READ_VERIFY);
    EXPECT_FALSE(api.OptionFlagGet(OPTION_X16_BYTE_ORDER));
    bh.host.set_option(OPTION_X16_BYTE_ORDER, true);
    EXPECT_TRUE(api.OptionFlagGet(OPTION_X16_BYTE_ORDER));
}

TEST_F(HostObject, ImageBufferCopiesWhatTheImageHolds) {
    std::vector<u8> image(5000);
    // The pattern repeats every 256 bytes, but a page of 2112 bytes is no multiple of that: page 1
    // begins with 192 where page 0 begins with 0, so a copy from the wrong page is noticed.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = u8(i * 7);
    bh.host.set_image(image);
    std::vector<u8> page(2112, 0xEE);
    ImagePageInfo dest{};
    dest.beg_data_p = page.data();
    EXPECT_EQ(api.ImageBufGet(2112, dest, 2112), 2112u);
    EXPECT_EQ(std::memcmp(page.data(), image.data() + 2112, 2112), 0);
    // Refilling removes the bytes of the first copy, so the check of page[776] proves that nothing
    // is written past the end of the image.
    std::fill(page.begin(), page.end(), 0xEE);
    // 5000 - 4224 = 776 bytes are left, and the return value tells the caller how many were
    // copied.
    EXPECT_EQ(api.ImageBufGet(4224, dest, 2112), 776u);  // the image ends
    EXPECT_EQ(std::memcmp(page.data(), image.data() + 4224, 776), 0);
    EXPECT_EQ(page[776], 0xEE);
    EXPECT_EQ(api.ImageBufGet(5000, dest, 10), 0u);
}

// The image is lent to the devices only with the file it came from; pages
// that refer to it keep their bytes when the host takes a new image.
TEST_F(HostObject, TheImageIsLentWithItsFileAndOutlivesANewImage) {
    std::vector<u8> image(2 * 2112);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = u8(i * 7 + i / 2112);
    const std::vector<u8> page0(image.begin(), image.begin() + 2112), page1(image.begin() + 2112, image.end());
    // The process number keeps test runs in parallel from sharing the file.
    const std::string path = testing::TempDir() + "host_lent_image." + std::to_string(::getpid());
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // host is given its path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    sim::VirtualClock clock;
    sim::NandDevice dev(clock);

    bh.host.set_image(image);
    dev.set_page(0, 0, page1);
    // Without a file the device holds its own copy, so no reference to the image is counted.
    EXPECT_EQ(bh.host.image_loan().references(), 0u);
    bh.host.set_image(image, path);
    dev.set_page(0, 1, page0);
    EXPECT_EQ(bh.host.image_loan().references(), 1u);
    bh.host.set_image(std::vector<u8>(image.size(), 0x00));
    EXPECT_EQ(dev.page(0, 1), page0);
    EXPECT_EQ(dev.page(0, 0), page1);
    EXPECT_EQ(bh.host.image(), std::vector<u8>(image.size(), 0x00));
    std::remove(path.c_str());
}

TEST_F(HostObject, BlockMapsStartAllEnabled) {
    for (u32 map : {BLK_MAP_ERASE, BLK_MAP_PROGRAM}) {
        EXPECT_TRUE(api.BlockEnableGet(map, 0));
        EXPECT_TRUE(api.BlockEnableGet(map, 2047));
        // Block 2047 is the last one; a block beyond the map reads as disabled.
        EXPECT_FALSE(api.BlockEnableGet(map, 2048));
    }
    api.BlockEnableSet(BLK_MAP_PROGRAM, 5, false);
    api.BlockEnableCommit();
    EXPECT_FALSE(api.BlockEnableGet(BLK_MAP_PROGRAM, 5));
    // The two maps are separate: disabling block 5 for programming leaves its erase entry enabled.
    EXPECT_TRUE(api.BlockEnableGet(BLK_MAP_ERASE, 5));
    EXPECT_EQ(bh.host.commits(), 1u);
}

TEST_F(HostObject, SuppliesPinsAndDelaysAreRecordedInOrder) {
    const u64 t0 = bh.board.clock().now_ns();
    api.SupplyLevelASet(330, false);
    api.PinSet(PIN_NAME_SE, PIN_LOW, 0, 0);
    api.DelayUs(5);
    api.DelayNs(70);
    api.PinModeSet(PIN_NAME_ALE, PIN_MODE_STATIC, PIN_LOW);
    api.ReadPhaseSet(1);
    EXPECT_EQ(bh.host.calls(), (std::vector<std::string>{"SupplyLevelASet(330,0)", "PinSet(0xa9,0)", "DelayUs(5)",
                                                          "DelayNs(70)", "PinModeSet(0xa5,1,0)", "ReadPhaseSet(1)"}));
    // 5 us + 70 ns = 5070 ns, so the delays alone move the virtual clock and the supply and pin
    // calls take no time.
    EXPECT_EQ(bh.board.clock().now_ns() - t0, 5070u);
    EXPECT_TRUE(api.PinAvailableGet(PIN_NAME_SE));
    bh.host.set_pin_available(PIN_NAME_SE, false);
    EXPECT_FALSE(api.PinAvailableGet(PIN_NAME_SE));
}

TEST_F(HostObject, AbortIsAskedFromTheNthPoll) {
    bh.host.abort_after_polls(3);
    EXPECT_EQ(api.SysEvtChk(), 0);
    EXPECT_EQ(api.SysEvtChk(), 0);
    // The third poll is the first to ask for an abort, and the request then stays on.
    EXPECT_EQ(api.SysEvtChk(), 1);
    EXPECT_EQ(api.SysEvtChk(), 1);
}

TEST_F(HostObject, AddressesAreTheBoardsMap) {
    const sim::HostAddressMap& a = bh.board.addresses();
    for (u32 i : {4u, 5u, 6u, 8u, 12u, 21u, 26u}) EXPECT_EQ(hw::Addr(api.HWAddrGet(i)), a.hw[i]);
    EXPECT_EQ(api.HWAddrGet(32), nullptr);
    EXPECT_EQ(api.SktBaseAddrGet(), a.socket_base);
    EXPECT_EQ(hw::Addr(api.GangSktBaseAddrGet()), a.gang_port);
    EXPECT_EQ(hw::Addr(api.SingleSktBaseAddrGet()), a.single_port);
    EXPECT_EQ(hw::Addr(api.CompareDataAddrGet()), a.compare_data);
    EXPECT_EQ(hw::Addr(api.CompareMaskAddrGet()), a.compare_mask);
    void* ws = nullptr;
    bh.host.set_work_space(4096);
    EXPECT_EQ(api.WorkSpaceGet(&ws), 4096u);
    EXPECT_NE(ws, nullptr);
}

// A scheme gets the host's whole work space, zero-filled; only the pages it
// touches (reads or writes) take memory, and the host reports as used the
// space up to the last of them.
TEST_F(HostObject, WorkSpaceIsTheLimitAndReportsThePagesTouched) {
    EXPECT_FALSE(bh.host.work_space_asked());
    void* ws = nullptr;
    ASSERT_EQ(api.WorkSpaceGet(&ws), sim::Host::kWorkSpaceLimit);
    EXPECT_GE(sim::Host::kWorkSpaceLimit, 64u << 20);
    EXPECT_TRUE(bh.host.work_space_asked());
    EXPECT_EQ(bh.host.work_space_used(), 0u);
    u8* p = static_cast<u8*>(ws);
    EXPECT_EQ(p[0] | p[13'000'000], 0);
    p[13'516'799] = 0xA5;
    // Byte 13'516'799 is the last of page 3299, so the used space ends at 3300 * 4096.
    EXPECT_EQ(bh.host.work_space_used(), 13'516'800u);  // 3300 pages of 4096 bytes
    p[sim::Host::kWorkSpaceLimit - 1] = 1;
    // The untouched pages in between count too, because the figure is where the last touched page
    // ends and not a sum of pages.
    EXPECT_EQ(bh.host.work_space_used(), sim::Host::kWorkSpaceLimit);
    // A new space of another size starts untouched.
    bh.host.set_work_space(5000);
    EXPECT_FALSE(bh.host.work_space_asked());
    EXPECT_EQ(api.WorkSpaceGet(&ws), 5000u);
    static_cast<u8*>(ws)[4999] = 1;
    // Byte 4999 lies in the second page, which would end at 8192; the figure is capped at the size
    // of the space.
    EXPECT_EQ(bh.host.work_space_used(), 5000u);
}

}  // namespace
