// A four-socket job whose devices hold the image's pages by reference to the
// host's buffer (the image lent with its file) ends exactly as one whose
// devices hold copies: the same results, failures, log, simulated time and
// device contents, also when the buffer changes under the programmed pages
// between the program and a second program and verify.
#include "ops_fixture.h"

#include "tools/temp_dir.h"

#include <fstream>

namespace opstest {
namespace {

struct Outcome {
    std::vector<u32> results;
    std::vector<std::tuple<int, u8, u32, u16>> fails;
    std::vector<std::string> log;
    u64 ns = 0;
    std::array<std::vector<u8>, 4> devices;  // the blocks the job touches, page by page
    std::array<std::size_t, 4> stored{};
    std::size_t references = 0;  // device pages referring to the image after the first program
};

class ImageByReference : public OpsEngineTest<Engine> {
protected:
    static constexpr u32 kImageBlocks = 6, kErased = 12;

    // The host's window over its whole buffer.
    ImagePageInfo buffer_window() {
        std::vector<u8>& img = host().image_buffer();
        ImagePageInfo w{};
        w.beg_data_p = img.data();
        w.end_data_p = img.data() + img.size() - 1;
        w.num_blocks = kImageBlocks;
        w.ms_image_offset = ~u64(0);
        return w;
    }

    Outcome run(bool by_reference) {
        SetUp();
        const std::vector<u8> img = make_image(kImageBlocks, 11);
        std::ofstream(file_, std::ios::binary).write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
        host().set_image(img, by_reference ? file_.string() : std::string());
        for (u32 b = 0; b < kBlocks; ++b) host().set_block_enable(BLK_MAP_PROGRAM, b, b < kImageBlocks);
        select_erase(kErased, kBlocks, false);

        Outcome o;
        start_job();
        o.results.push_back(vk().Erase());
        ImagePageInfo w = buffer_window();
        o.results.push_back(paging().Program(w));
        o.references = host().image_loan().references();
        // The module's buffer changes under pages every socket holds.
        std::vector<u8>& buf = host().image_buffer();
        for (u32 p : {0u, 1u, 9u, 63u}) buf[std::size_t(kBlockBytes) + p * kPageBytes + 77] ^= 0xA5;
        buf[4 * std::size_t(kBlockBytes) + 10 * kPageBytes + kMainBytes + 3] = 0x00;
        o.results.push_back(paging().Verify(w));
        w = buffer_window();
        o.results.push_back(paging().Program(w));
        w = buffer_window();
        o.results.push_back(paging().Verify(w));
        vk().PowerDown();

        for (const sim::Host::DutFail& f : host().dut_fails()) o.fails.emplace_back(int(f.op), f.mask, f.address, f.data);
        o.log = log();
        o.ns = board().clock().now_ns();
        for (int i = 0; i < 4; ++i) {
            for (u32 b = 0; b < kErased; ++b)
                for (u32 p = 0; p < kPages; ++p) {
                    const std::vector<u8> page = dev(i).page(b, p);
                    o.devices[i].insert(o.devices[i].end(), page.begin(), page.end());
                }
            o.stored[i] = dev(i).stored_pages();
        }
        return o;
    }

    TempDir temp_{"image_by_reference"};
    const std::filesystem::path file_ = temp_.path() / "image.bin";
};

TEST_P(ImageByReference, EndsAsAJobWithCopies) {
    const Outcome copies = run(false), referred = run(true);
    EXPECT_EQ(copies.references, 0u);
    // Every image page on every socket, nothing else.
    EXPECT_EQ(referred.references, 4u * kImageBlocks * kPages);
    EXPECT_EQ(referred.results, copies.results);
    EXPECT_EQ(referred.fails, copies.fails);
    EXPECT_FALSE(copies.fails.empty());  // the changed pages fail the verify
    EXPECT_EQ(referred.log, copies.log);
    EXPECT_EQ(referred.ns, copies.ns);
    EXPECT_EQ(referred.stored, copies.stored);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(referred.devices[i] == copies.devices[i]) << "DUT " << i;
}

INSTANTIATE_TEST_SUITE_P(OnEachEngine, ImageByReference, all_engines(), engine_test_name);

}  // namespace
}  // namespace opstest
