// The OTP passes of a StdNand built with an OTP page list (this device's
// definition has none): the devices' OTP area is entered by the list's
// command bytes, each entry's data sits in an image sector of the window,
// found through the sector table (DEVSECTORS) or the 64-bit sector groups.
#include "setup_fixture.h"

#include "sim/host/views.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace {

using algtest::contains;
using algtest::console_count;
using algtest::console_has;
using algtest::Rig;
using algtest::TestScheme;
using Trace = sim::NandDevice::TraceEntry;
using Bytes = std::vector<u8>;
namespace dev_def = MTI_MT29F2G08ABAEA_VFBGA63;

constexpr u32 kPageBytes = sim::NandGeometry::kPageBytes;
constexpr u8 kEnter1 = 0x29, kEnter2 = 0x17;  // not commands of the device otherwise
constexpr u32 kFirstSector = 4;               // the window's first sector

// The image sectors: one page each, from the sector table or from two
// groups of the 64-bit form (sectors 0-3, then the rest).
enum class Sectors { Table, Groups };

class OtpTest : public ::testing::TestWithParam<Sectors> {
protected:
    // Entries: sector, logical block, page, column. Block 1500's rows need
    // more than 16 bits.
    NAND_OTP_Page pages_[3] = {{4, 0, 0, 0}, {5, 1, 1, 0}, {6, 1500, 2, 0}};
    NAND_OTP_Info otp_{};

    void SetUp() override {
        LM_Phapi::ResetForTest();
        TestScheme::reset();
        bDisable_QS = 0;
        sim::console::clear();
        rig_ = std::make_unique<Rig>(sim::FpgaConfig::standard());
        for (int i = 0; i < 4; ++i) {
            dev(i).config().otp_entry = {kEnter1, kEnter2};
            dev(i).config().t_prog_ns = 100'000;
        }
        host().set_feature("Bad block handling type", TestScheme::kId);
        otp_.count = 3;
        otp_.cmd_len = 2;
        otp_.cmd_seq[0] = kEnter1;
        otp_.cmd_seq[1] = kEnter2;
        otp_.flags = 0x03;
        otp_.read_confirm_cmd = 0x30;
        otp_.prog_confirm_cmd = 0x10;
        otp_.pages = pages_;
        for (u32 i = 0; i < table_.size(); ++i) table_[i] = DEVSECTORS{i * kPageBytes, i * kPageBytes + kPageBytes - 1};
        groups_[0] = DEVSECTORGROUPS{0, kPageBytes, 4};
        groups_[1] = DEVSECTORGROUPS{4 * kPageBytes, kPageBytes, 2044};
        groups_[2] = DEVSECTORGROUPS{0, 0, 0};
        // Sectors 4-6 of the image, each page its own data.
        data_.resize(3 * kPageBytes);
        for (std::size_t i = 0; i < data_.size(); ++i) data_[i] = u8(i * 5 + i / kPageBytes + 1);
    }

    void TearDown() override {
        if (alg_) {
            VKAlgorithm::AlgorithmDestruct(views_.vk);
            EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
            EXPECT_EQ(host().live_allocations(), 0u) << host().leak_report();
        }
        rig_.reset();
        LM_Phapi::ResetForTest();
    }

    // The algorithm with the list, handed the host as the handshake does, then the job's start.
    void start() {
        if (GetParam() == Sectors::Table)
            alg_ = StdNand::CreateObj(&dev_def::DevParms, dev_def::DevPins.data(), table_.data(),
                                      &dev_def::NandParamsPins, &otp_, 0u, 0u, 0u, 0u, 0u, false);
        else
            alg_ = StdNand::CreateObj(&dev_def::DevParms, dev_def::DevPins.data(), groups_, &dev_def::NandParamsPins,
                                      &otp_, static_cast<NandDieInfo*>(nullptr), static_cast<DEVPARMS_64*>(nullptr),
                                      AlgorithmTypes::ALGO_TYPE_PAGED_FLASH, u64(0), u64(0), u64(0), u64(0), u64(0),
                                      false);
        ASSERT_NE(alg_, nullptr);
        views_ = sim::views_of(static_cast<FlashAlg*>(alg_));
        views_.vk->ProgApiPtrSet(&host());
        views_.vk->Initialize();
        views_.vk->PowerUp();
    }

    // The window over sectors 4-6 (data: its buffer).
    ImagePageInfo window(Bytes& data) {
        ImagePageInfo w{};
        w.beg_data_p = data.data();
        w.end_data_p = data.data() + data.size() - 1;
        w.beg_image_offset = kFirstSector * kPageBytes;
        w.first_block = kFirstSector;
        w.num_blocks = 3;
        w.ms_image_offset = ~u64(0);
        return w;
    }
    Bytes entry_data(const Bytes& data, int k) const {
        return Bytes(data.begin() + k * kPageBytes, data.begin() + (k + 1) * kPageBytes);
    }
    // Single-socket mode with DUT dut read through the single-socket port, as the host sets it for a read.
    void select_read_socket(int dut) {
        sim::Bus& bus = board().bus();
        const u32 ctrl = board().addresses().hw[6], mode = board().addresses().hw[5];
        bus.write16(ctrl, u16((bus.read16(ctrl) & 0x08FF) | (1u << (12 + dut)) | (dut << 8)));
        bus.write16(mode, u16(bus.read16(mode) | 0x0200));
    }
    void select_gang() {
        sim::Bus& bus = board().bus();
        const u32 ctrl = board().addresses().hw[6], mode = board().addresses().hw[5];
        bus.write16(ctrl, u16((bus.read16(ctrl) & 0x0CFF) | 0xF000));
        bus.write16(mode, u16(bus.read16(mode) & ~0x0200));
    }

    sim::Host& host() { return rig_->host; }
    sim::Board& board() { return rig_->board; }
    sim::NandDevice& dev(int i) { return *rig_->fpga.device(i); }
    StdNand& alg() { return *alg_; }

    Bytes data_;

private:
    std::array<DEVSECTORS, 2048> table_{};
    DEVSECTORGROUPS groups_[3]{};
    std::unique_ptr<Rig> rig_;
    StdNand* alg_ = nullptr;
    sim::AlgorithmViews views_;
};

INSTANTIATE_TEST_SUITE_P(OtpSectors, OtpTest, ::testing::Values(Sectors::Table, Sectors::Groups),
                         [](const auto& p) { return p.param == Sectors::Table ? "Table" : "Groups"; });

TEST_P(OtpTest, ProgramsReadsBackVerifiesAndBlankChecksTheListedPages) {
    start();
    EXPECT_EQ(alg().BlankCheckOTP(), 0u);
    EXPECT_TRUE(console_has("StdNand::BlankCheckOTP()\n"));
    EXPECT_TRUE(console_has("StdNand::BlankCheck()  BlankCheck OTP pages finished\n"));

    ImagePageInfo w = window(data_);
    EXPECT_EQ(alg().ProgramOTP(w), 0u);
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(dev(i).otp_page(pages_[k].page), entry_data(data_, k)) << i << " " << k;
        EXPECT_EQ(dev(i).stored_pages(), 0u);  // the array is left alone
    }
    EXPECT_EQ(alg().VerifyOTP(w), 0u);
    EXPECT_TRUE(host().dut_fails().empty());

    // Read back from one socket into an empty window.
    Bytes back(data_.size(), 0x00);
    ImagePageInfo r = window(back);
    select_read_socket(2);
    EXPECT_EQ(alg().ReadOTP(r), 0u);
    EXPECT_EQ(back, data_);

    // Blank check of programmed pages: each socket once per entry, with the entry's page address.
    select_gang();
    EXPECT_EQ(alg().BlankCheckOTP(), 0u);
    ASSERT_EQ(host().dut_fails().size(), 3u);
    const u32 addrs[3] = {0 << 12 | 0, 1 << 12 | 1, 1500 << 12 | 2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(host().dut_fails()[k].op, AlgorithmTypes::BLANK_CHECK);
        EXPECT_EQ(host().dut_fails()[k].mask, 0x0F);
        EXPECT_EQ(host().dut_fails()[k].address, addrs[k]);
    }
    host().set_dut_fail_answer(false);
    EXPECT_EQ(alg().BlankCheckOTP(), u32(ALG_RESULT_BLANK_FAIL));
    EXPECT_EQ(host().dut_fails().size(), 4u);
}

TEST_P(OtpTest, AMisprogrammedSocketFailsTheVerifyAndADeadDieEndsThePass) {
    dev(1).config().otp_pages = 1;  // DUT 1 can program OTP page 0 only
    start();
    ImagePageInfo w = window(data_);
    EXPECT_EQ(alg().ProgramOTP(w), 0u);  // no status is read: the verify finds it
    EXPECT_EQ(alg().VerifyOTP(w), 0u);
    ASSERT_EQ(host().dut_fails().size(), 2u);
    EXPECT_EQ(host().dut_fails()[0].op, AlgorithmTypes::VERIFY);
    EXPECT_EQ(host().dut_fails()[0].mask, 0x02);
    EXPECT_EQ(host().dut_fails()[0].address, 1u << 12 | 1);
    EXPECT_EQ(host().dut_fails()[1].address, 1500u << 12 | 2);
    host().set_dut_fail_answer(false);
    EXPECT_EQ(alg().VerifyOTP(w), u32(ALG_RESULT_VERIFY_FAIL));
    EXPECT_EQ(host().dut_fails().size(), 3u);

    // A device that stays busy fails the die reset: the pass ends with its result.
    dev(3).config().stuck_busy = true;
    EXPECT_EQ(alg().ProgramOTP(w), u32(ALG_RESULT_PROGRAM_FAIL));
    EXPECT_EQ(alg().VerifyOTP(w), u32(ALG_RESULT_READ_FAIL));
    EXPECT_EQ(alg().BlankCheckOTP(), u32(ALG_RESULT_READ_FAIL));
    EXPECT_EQ(host().dut_fails().back().op, AlgorithmTypes::READ);
    EXPECT_EQ(host().dut_fails().back().mask, 0x08);
}

TEST_P(OtpTest, TheReadEntersTheAreaAddressesTheWholeRowAndWaitsForTheData) {
    start();
    for (int i = 0; i < 4; ++i) dev(i).set_trace(true);
    host().clear_records();
    Bytes back(data_.size(), 0x00);
    ImagePageInfo r = window(back);
    select_read_socket(0);
    EXPECT_EQ(alg().ReadOTP(r), 0u);

    // Entry 2 (block 1500, page 2): the entry commands, the read set-up with
    // row 96002 = 0x017702, the confirm, the ready wait, back to data output,
    // then the page (all 0xFF, nothing was programmed).
    const std::vector<Trace>& t = dev(0).trace();
    std::vector<std::size_t> entries;
    for (std::size_t k = 0; k + 1 < t.size(); ++k)
        if (t[k] == Trace{Trace::CMD, kEnter1} && t[k + 1] == Trace{Trace::CMD, kEnter2}) entries.push_back(k);
    ASSERT_EQ(entries.size(), 3u);
    const std::vector<Trace> want = {{Trace::CMD, 0x00},  {Trace::ADDR, 0x00}, {Trace::ADDR, 0x00},
                                     {Trace::ADDR, 0x02}, {Trace::ADDR, 0x77}, {Trace::ADDR, 0x01},
                                     {Trace::CMD, 0x30},  {Trace::CMD, 0x70}};
    ASSERT_GT(t.size(), entries[2] + 2 + want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), t.begin() + std::ptrdiff_t(entries[2] + 2)));
    const auto back_to_data = std::find(t.begin() + std::ptrdiff_t(entries[2] + 2 + want.size()), t.end(),
                                        Trace{Trace::CMD, 0x00});
    ASSERT_NE(back_to_data, t.end());
    ASSERT_NE(back_to_data + 1, t.end());
    EXPECT_EQ(*(back_to_data + 1), (Trace{Trace::DOUT, 0xFF, kPageBytes}));
    // The 50 us settling delay only before the first entry.
    EXPECT_EQ(std::count(host().calls().begin(), host().calls().end(), "DelayNs(50000)"), 1);
    EXPECT_EQ(std::count(host().calls().begin(), host().calls().end(), "DelayUs(5)"), 3);
}

TEST_P(OtpTest, EntriesOutsideTheWindowOrDeselectedArePassedOver) {
    pages_[1].sector = 7;  // beyond the window
    start();
    host().set_block_enable(BLK_MAP_PROGRAM, 6, false);
    ImagePageInfo w = window(data_);
    EXPECT_EQ(alg().ProgramOTP(w), 0u);
    EXPECT_TRUE(console_has("StdNand::ProgramOTP() sector #0\n"));
    EXPECT_EQ(console_count("StdNand::ProgramOTP() sector #"), 1u);
    EXPECT_EQ(dev(0).otp_page(0), entry_data(data_, 0));
    EXPECT_EQ(dev(0).otp_page(1), Bytes(kPageBytes, 0xFF));
    EXPECT_EQ(dev(0).otp_page(2), Bytes(kPageBytes, 0xFF));

    // The blank check takes a deselected entry only when forced.
    host().set_block_enable(BLK_MAP_PROGRAM, 4, false);
    host().set_block_enable(BLK_MAP_PROGRAM, 7, false);
    EXPECT_EQ(alg().BlankCheckOTP(), 0u);
    EXPECT_TRUE(host().dut_fails().empty());
    host().set_feature("Force OTP Blank Check", 1);
    alg().Initialize();
    EXPECT_EQ(alg().BlankCheckOTP(), 0u);
    ASSERT_EQ(host().dut_fails().size(), 1u);
    EXPECT_EQ(host().dut_fails()[0].address, 0u);

    // An empty list sends nothing; no entry commands without a command length.
    for (int i = 0; i < 4; ++i) dev(i).set_trace(true);
    otp_.count = 0;
    EXPECT_EQ(alg().ProgramOTP(w), 0u);
    EXPECT_EQ(alg().BlankCheckOTP(), 0u);
    EXPECT_TRUE(dev(0).trace().empty());
    otp_.count = 1;
    otp_.cmd_len = 0;
    host().set_block_enable(BLK_MAP_PROGRAM, 4, true);
    EXPECT_EQ(alg().VerifyOTP(w), 0u);
    const std::vector<Trace>& t = dev(0).trace();
    EXPECT_FALSE(t.empty());
    EXPECT_EQ(std::count(t.begin(), t.end(), Trace{Trace::CMD, kEnter1}), 0);
}

TEST_P(OtpTest, AnEntryBeyondTheWindowsBufferIsARangeError) {
    start();
    Bytes shorter(2 * kPageBytes + 100);
    ImagePageInfo w = window(shorter);
    std::optional<HostException> e = algtest::raised([&] { alg().ReadOTP(w); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, u32(ERR_RANGE));
    EXPECT_EQ(e->file, "stdnand");
    EXPECT_EQ(shorter[2 * kPageBytes], 0u);  // nothing written past the entries that fit
}

}  // namespace
