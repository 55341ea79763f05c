// "Multi bad block scheme multi partition style" with the flash table (249)
// in a whole job on a two-socket gang where only one device carries a table
// from an earlier run: the factory marks decide for both, and the new table
// of each socket lists exactly the blocks the job treated as bad, whatever
// the old one said; only the old table's version carries over.
#include "ops_fixture.h"
#include "schemes/partition/BBMgr_MBBS_MPF_BCH4.h"

namespace opstest {
namespace {

constexpr u32 kScheme = 249;

// Table page as the device holds it: four runs of 512 map bytes (two bits a
// block, 00 = bad) each followed by its 8 BCH bytes, then spare bytes 32-63
// with the signature at 56 and the version at 60.
std::vector<u8> table_page(bool mirror, const std::set<u32>& bad, u8 version) {
    std::vector<u8> logical(kPageBytes, 0xFF);
    for (u32 b : bad) logical[b >> 2] = u8(logical[b >> 2] & ~(0x03 << ((b & 0x03) << 1)));
    for (u32 k = 0; k < 4; ++k) BBMgr_MBBS_MPF_BCH4::BCH_4bits_m13(&logical[512 * k], &logical[2048 + 8 * k], 512, 8);
    static const u8 sig[2][4] = {{'B', 'b', 't', '0'}, {'1', 't', 'b', 'B'}};
    std::copy(sig[mirror], sig[mirror] + 4, logical.begin() + 2048 + 56);
    logical[2048 + 60] = version;
    std::vector<u8> phys(kPageBytes);
    for (u32 k = 0; k < 4; ++k) {
        std::copy_n(&logical[512 * k], 512, phys.begin() + 520 * k);
        std::copy_n(&logical[2048 + 8 * k], 8, phys.begin() + 520 * k + 512);
    }
    std::copy(logical.begin() + 2080, logical.end(), phys.begin() + 2080);
    return phys;
}

class MbbsTableJob : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        // Socket 1 (DUT 3) and socket 2 (DUT 2) only; DUT 3's factory mark on block 7.
        set_bad_blocks({{{}, {}, {}, {7}}});
        host().SocketStateSet(SKT_STATE_SUSPENDED, 4);
        host().SocketStateSet(SKT_STATE_SUSPENDED, 3);
        host().set_feature("Bad block handling type", kScheme);
        host().set_feature("bad block detection", 2);
        // A boot partition of 6 blocks kept in place, then 3 blocks with skip.
        host().set_feature("ALG_MBBS: Partition 0 Start", 0);
        host().set_feature("ALG_MBBS: Partition 0 Length", 6);
        host().set_feature("ALG_MBBS: Partition 0 Size", 9);
        host().set_feature("ALG_MBBS: Partition 1 Start", 9);
        host().set_feature("ALG_MBBS: Partition 1 Length", 3);
        host().set_feature("ALG_MBBS: Partition 1 Size", 2000);
        set_image(make_image(12, 31));
    }
    // The host's window over the last two blocks, which the image leaves erased.
    ImagePageInfo tail_window() {
        tail_.assign(2 * kBlockBytes, 0xFF);
        ImagePageInfo w{};
        w.beg_data_p = tail_.data();
        w.end_data_p = tail_.data() + tail_.size() - 1;
        w.beg_image_offset = (kBlocks - 2) * kBlockBytes;
        w.first_block = kBlocks - 2;
        w.num_blocks = 2;
        w.ms_image_offset = ~u64(0);
        return w;
    }
    u32 program_all() {
        const u32 r = program();
        ImagePageInfo w = tail_window();
        return r != ALG_RESULT_OK ? r : paging().Program(w);
    }
    u32 verify_all() {
        const u32 r = verify();
        ImagePageInfo w = tail_window();
        return r != ALG_RESULT_OK ? r : paging().Verify(w);
    }
    std::vector<u8> tail_;
};

TEST_F(MbbsTableJob, AnOldTableSeedsOnlyTheVersionOfTheNewOne) {
    struct Case {
        u8 old_version, new_version;
    };
    for (const Case c : {Case{5, 6}, Case{0xFE, 0xFF}, Case{0xFF, 0xFF}}) {
        SCOPED_TRACE(int(c.old_version));
        SetUp();
        // DUT 3 carries a table that calls blocks 1 and 20 bad; DUT 2 none.
        dev(3).set_page(2047, 0, table_page(false, {1, 20}, c.old_version));
        dev(3).set_page(2046, 0, table_page(true, {1, 20}, c.old_version));
        start_job();
        EXPECT_TRUE(algtest::contains(log(), "Use BBMARK_DEFAULT BB mark style As error met\n"));
        ASSERT_EQ(vk().Erase(), ALG_RESULT_OK);
        ASSERT_EQ(program_all(), ALG_RESULT_OK);
        ASSERT_EQ(verify_all(), ALG_RESULT_OK);
        EXPECT_TRUE(host().dut_fails().empty());
        // Block 1 was treated as good and holds its data; the table says so.
        EXPECT_EQ(dev(3).page(1, 5), image_page(1, 5));
        EXPECT_EQ(dev(3).page(2047, 0), table_page(false, {7}, c.new_version));
        EXPECT_EQ(dev(3).page(2046, 0), table_page(true, {7}, c.new_version));
        EXPECT_EQ(dev(2).page(2047, 0), table_page(false, {}, 1));
    }
}

}  // namespace
}  // namespace opstest
