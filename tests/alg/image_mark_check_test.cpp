// "Check BB Marker In DataFile": the program refuses an image whose mark
// pages carry a bad-block mark, and judges only the pages taken from the
// image; a page a scheme builds in its own buffers (a table, a header, a
// boot page) may hold anything at the mark position. The same check gates
// the re-scan of power-down, which takes such a page for the scheme's and
// not for a mark that changed during the job.
#include "ops_fixture.h"

#include <algorithm>
#include <functional>

namespace opstest {
namespace {

using algtest::console_has;
using algtest::raised;

struct MarkCase {
    const char* name;
    bool own;       // the marked page is the scheme's own buffer; else the image's page
    bool per_dut;   // handed over per socket (DUT 1 marked, the others the image's clean page)
    bool pre_prog;  // block 2 is pre-programmed, at the place the skip rule gives it
};

class ImageMarkCheck : public OpsEngineTest<std::tuple<Engine, MarkCase>> {};

// Page 1 of logical block 2 carries 0x00 at the mark byte (the first spare byte).
TEST_P(ImageMarkCheck, OnlyImagePagesAreJudged) {
    const MarkCase& c = param();
    static std::vector<u8> marked;
    std::vector<u8> img = make_image(3, 41);
    const std::size_t at = 2 * kBlockBytes + kPageBytes;
    marked.assign(img.begin() + std::ptrdiff_t(at), img.begin() + std::ptrdiff_t(at + kPageBytes));
    marked[kMainBytes] = 0x00;
    if (!c.own) std::copy(marked.begin(), marked.end(), img.begin() + std::ptrdiff_t(at));
    static const MarkCase* current;
    current = &c;
    OpsScheme::config().page_data = [](u32 block, u32 page, BadBlockMgr::DATA_MODE_E& mode, uchar** data) {
        if (block != 2 || page != 1) return;
        uchar* page_p = current->own ? marked.data() : data[0];
        if (!current->per_dut) {
            data[0] = page_p;
            return;
        }
        mode = BadBlockMgr::DATA_MODE_PER_DUT;
        for (int i = 0; i < 4; ++i) data[i] = data[0];
        data[1] = page_p;
    };
    if (c.pre_prog) {
        static std::array<std::set<u32>, 4> bad;
        bad = bad_;
        OpsScheme::config().pre_prog = {2};
        OpsScheme::config().translate = [](u32 block, u32* phys) {
            if (block == 2)
                for (int i = 0; i < 4; ++i) phys[i] = skip_rule(bad[i], 2);
        };
    }
    host().set_feature("Bad block handling type", OpsScheme::kId);
    set_image(img);
    select_image_blocks();
    start_job();
    if (c.own) {
        EXPECT_EQ(program(), ALG_RESULT_OK);
        EXPECT_EQ(verify(), ALG_RESULT_OK);
        for (int i = 0; i < 4; ++i) {
            const bool gets_own = !c.per_dut || i == 1;
            EXPECT_EQ(dev(i).page(skip_rule(bad_[i], 2), 1), gets_own ? marked : image_page(2, 1)) << i;
        }
        vk().PowerDown();
        EXPECT_TRUE(host().dut_fails().empty());
        for (const std::string& l : log()) EXPECT_EQ(l.find("Inconsistent"), std::string::npos) << l;
        return;
    }
    const std::optional<HostException> e = raised([&] { program(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, u32(ERR_ALG_SETUP));
    EXPECT_EQ(e->file, "stdnand");
    EXPECT_EQ(e->message, "Datafile has invalid bad block mark: blk=2, page=1\n");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(dev(i).page_erased(skip_rule(bad_[i], 2), 1)) << i;
}

INSTANTIATE_TEST_SUITE_P(ImageMarkChecks, ImageMarkCheck,
                         on_all_engines(MarkCase{"SchemePage", true, false, false},
                                        MarkCase{"SchemePagePerSocket", true, true, false},
                                        MarkCase{"SchemePagePreProgrammed", true, false, true},
                                        MarkCase{"SchemePagePerSocketPreProgrammed", true, true, true},
                                        MarkCase{"ImagePage", false, false, false},
                                        MarkCase{"ImagePagePerSocket", false, true, false}),
                         engine_case_names<MarkCase>([](const MarkCase& c) { return c.name; }));

// A table scheme's own pages at the device end (272: its tables in the last
// two good blocks, a mark-reading page among them), through a whole-device
// job with factory bad blocks among its table blocks. The same check gates
// the re-scan of power-down, which must not take those pages for marks that
// changed, and must still fail a socket whose mark changed otherwise.
class ImageMarkCheckJob : public OpsTest {
protected:
    // Every page a device stores, with its place.
    using Pages = std::vector<std::tuple<u32, u32, std::vector<u8>>>;

    void SetUp() override {
        // A whole-device image: data in the first blocks, erased after them.
        image_.assign(std::size_t(kBlocks) * kBlockBytes, 0xFF);
        const std::vector<u8> data = make_image(4, 43);
        std::copy(data.begin(), data.end(), image_.begin());
    }

    // The job up to power-down; between verify and power-down, during()
    // may change the devices.
    std::array<Pages, 4> run_job(bool check, const std::function<void()>& during = [] {}) {
        OpsTest::SetUp();
        set_bad_blocks({{{2046}, {}, {1, 2040, 2047}, {}}});
        host().set_feature("Bad block handling type", 272);
        host().set_feature("Check BB Marker In DataFile", check ? 1 : 0);
        host().set_feature("Skip Free Pages", 1);
        set_image(image_);
        select_image_blocks();
        start_job();
        EXPECT_EQ(vk().Erase(), ALG_RESULT_OK);
        EXPECT_EQ(program(), ALG_RESULT_OK);
        EXPECT_EQ(verify(), ALG_RESULT_OK);
        EXPECT_TRUE(host().dut_fails().empty());
        during();
        vk().PowerDown();
        std::array<Pages, 4> out;
        for (int i = 0; i < 4; ++i)
            for (u32 b = 0; b < kBlocks; ++b)
                for (u32 p = 0; p < kPages; ++p)
                    if (!dev(i).page_erased(b, p)) out[i].emplace_back(b, p, dev(i).page(b, p));
        return out;
    }

    bool logged(const std::string& part) {
        return std::any_of(log().begin(), log().end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
};

TEST_F(ImageMarkCheckJob, ATableSchemesOwnPagesPassTheCheckAndThePowerDown) {
    const std::array<Pages, 4> off = run_job(false);
    const std::array<Pages, 4> on = run_job(true);
    // The re-scan read the table page in block 2047 of socket 1 (no bad
    // blocks) as a mark, and took it for the scheme's own.
    EXPECT_TRUE(console_has("StdNand::BadBlockMemUpdate(): read 0xFD on blk 2047, page 0 on DUT4\n"));
    EXPECT_TRUE(host().dut_fails().empty());
    EXPECT_FALSE(logged("Inconsistent Bad Block Info"));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(on[i], off[i]) << i;
        // The scheme wrote pages of its own beyond the image's data, in good blocks.
        EXPECT_TRUE(std::any_of(on[i].begin(), on[i].end(),
                                [&](const auto& page) {
                                    const u32 b = std::get<0>(page);
                                    return b >= 4 && !bad_[i].count(b);
                                }))
            << i;
    }
}

// Block 2045 holds a table of DUTs 0 and 2 (their block 2046 or 2047 is
// bad); on DUT 1 it stays unwritten, and a mark appears there during the
// job: only socket 3 fails, though the block reads marked on three sockets.
TEST_F(ImageMarkCheckJob, AMarkThatAppearedOtherwiseStillFailsItsSocket) {
    run_job(true, [&] { dev(1).set_page(2045, 0, std::vector<u8>(kPageBytes, 0x00)); });
    EXPECT_TRUE(logged("Inconsistent Bad Block Info: Block 2045 was 0x0, now it's 0x7\n"));
    ASSERT_EQ(host().dut_fails().size(), 1u);
    const sim::Host::DutFail f = host().dut_fails()[0];
    EXPECT_EQ(f.op, AlgorithmTypes::READ);
    EXPECT_EQ(f.mask, 0x2);
    EXPECT_EQ(f.address, 0u);
}

}  // namespace
}  // namespace opstest
