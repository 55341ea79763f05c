// "Ostravel RBA style" (222) in a whole job: blank devices are scanned for
// their factory marks and programmed with the replacement table in block 0;
// at the next power-up the table stored in block 0 is what the algorithm
// takes as each socket's bad blocks.
#include "ops_fixture.h"
#include "schemes/formats/BBMgr_Ostravel_RBA.h"

namespace opstest {
namespace {

constexpr u32 kOstravel = 222;

class OstravelJob : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        set_bad_blocks({{{2}, {}, {1, 3}, {}}});
        host().set_feature("Bad block handling type", kOstravel);
        host().set_feature("bad block detection", 2);
        // The check group of page 0 starts with 0x00 at the factory mark
        // position: the image check would refuse block 0.
        host().set_feature("Check BB Marker In DataFile", 0);
        host().set_feature("Qzv: Manufactory ID", 0x2C);
        host().set_feature("Qzv: Device ID", 0xDA);
        host().set_feature("Qzv: Number of Reserved blocks", 40);
        // The table's entry area is erased in the image.
        std::vector<u8> img = make_image(4, 21);
        std::fill_n(img.begin() + 63 * kPageBytes + 1024, 256, 0xFF);
        set_image(std::move(img));
        select_image_blocks();
    }
    // A stored entry page with its entries replaced and its check bytes
    // made to match.
    static std::vector<u8> with_entries(std::vector<u8> page, const std::vector<u8>& entries) {
        std::fill_n(page.begin() + 1024, 256, 0xFF);
        std::copy(entries.begin(), entries.end(), page.begin() + 1024);
        uchar in[512];
        for (u32 n = 0; n < 512; ++n) in[n] = page[1024 + (n ^ 3)];
        u32 ecc = 0;
        uchar crc = 0;
        GenerateECCandCRC_512(in, &ecc, &crc);
        u8* g = page.data() + kMainBytes + 32;
        g[0] = 0;
        for (int c = 0; c < 3; ++c) {
            g[1 + c] = crc;
            for (int k = 0; k < 4; ++k) g[4 + 4 * c + k] = u8(ecc >> (8 * k));
        }
        return page;
    }
    bool logged(const std::string& line) {
        for (const auto& l : log())
            if (l == line) return true;
        return false;
    }
    std::vector<u8> main_bytes(int dut, u32 block, u32 page, u32 from, u32 n) {
        const std::vector<u8> p = dev(dut).page(block, page);
        return std::vector<u8>(p.begin() + from, p.begin() + from + n);
    }
};

TEST_F(OstravelJob, BlankDevicesAreScannedThenProgrammedWithTheirTables) {
    start_job();
    // Block 0 holds no table yet: the factory marks decide.
    EXPECT_TRUE(logged("Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());

    const std::vector<u8> none(4, 0xFF);
    EXPECT_EQ(main_bytes(0, 0, 63, 1024, 8), (std::vector<u8>{0xFF, 0x07, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(main_bytes(1, 0, 63, 1024, 4), none);
    EXPECT_EQ(main_bytes(2, 0, 63, 1024, 8), (std::vector<u8>{0xFF, 0x07, 0x01, 0x00, 0xFE, 0x07, 0x03, 0x00}));
    EXPECT_EQ(main_bytes(3, 0, 0, 0x44, 4), (std::vector<u8>{0x2C, 0xDA, 0x00, 0x00}));
    // The replaced blocks' data went to the reserved area.
    EXPECT_EQ(dev(0).page(2047, 5), image_page(2, 5));
    EXPECT_EQ(dev(2).page(2047, 5), image_page(1, 5));
    EXPECT_EQ(dev(2).page(2046, 5), image_page(3, 5));
    EXPECT_EQ(dev(1).page(2, 5), image_page(2, 5));
}

TEST_F(OstravelJob, AtTheNextPowerUpTheStoredTablesGiveTheBadBlocks) {
    start_job();
    ASSERT_EQ(program(), ALG_RESULT_OK);
    // DUT 1's stored table now lists block 9, which carries no factory mark.
    dev(1).set_page(0, 63, with_entries(dev(1).page(0, 63), {0xFF, 0x07, 0x09, 0x00}));
    host().clear_records();
    sim::console::clear();
    vk().PowerDown();
    vk().PowerUp();
    EXPECT_TRUE(algtest::console_has("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n"));
    EXPECT_FALSE(logged("Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_TRUE(logged("Skt4 bad blocks= < 1> 2,"));
    EXPECT_TRUE(logged("Skt3 bad blocks= < 1> 9,"));
    EXPECT_TRUE(logged("Skt2 bad blocks= < 2> 1, 3,"));
    EXPECT_TRUE(logged("Skt1 bad blocks= < 0>"));
}

// A stored table with valid check bytes whose slot names a block past the
// device is another device's table: none of it is taken, that socket fails
// with a line naming the slot, and the other sockets' tables stand.
TEST_F(OstravelJob, AStoredTableNamingABlockPastTheDeviceFailsItsSocketOnly) {
    for (const u32 foreign : {2048u, 0xFFFEu}) {
        SCOPED_TRACE(foreign);
        SetUp();
        start_job();
        ASSERT_EQ(program(), ALG_RESULT_OK);
        dev(1).set_page(0, 63,
                        with_entries(dev(1).page(0, 63),
                                     {0xFF, 0x07, 0x09, 0x00, 0xFE, 0x07, u8(foreign), u8(foreign >> 8)}));
        host().clear_records();
        vk().PowerDown();
        vk().PowerUp();
        EXPECT_TRUE(algtest::console_has("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n"));
        EXPECT_TRUE(logged("Stored table on DUT3 names block " + std::to_string(foreign) +
                           " in slot 1, outside the device\n"));
        EXPECT_TRUE(logged("Skt4 bad blocks= < 1> 2,"));
        EXPECT_TRUE(logged("Skt3 bad blocks= < 0>"));  // not the 9 of its slot 0
        EXPECT_TRUE(logged("Skt2 bad blocks= < 2> 1, 3,"));
        ASSERT_EQ(host().dut_fails().size(), 1u);
        EXPECT_EQ(host().dut_fails()[0].mask, 0x2);
        EXPECT_EQ(host().dut_fails()[0].op, AlgorithmTypes::READ);
        // The other sockets go on: their data and tables are where they were.
        EXPECT_EQ(verify(), ALG_RESULT_OK);
        EXPECT_EQ(host().dut_fails().size(), 1u);
    }
}

// Programmed and blank devices mixed: the factory scan runs for every socket.
// There, a programmed block 0 reads as marked (its page-0 check group starts
// with 0x00 at the mark position), so block 0 fails the programmed sockets.
TEST_F(OstravelJob, OneDeviceWithoutATableSendsEverySocketToTheFactoryScan) {
    start_job();
    ASSERT_EQ(program(), ALG_RESULT_OK);
    dev(1).set_page(0, 63, with_entries(dev(1).page(0, 63), {0xFF, 0x07, 0x09, 0x00}));
    dev(3).set_page(0, 63, std::vector<u8>(kPageBytes, 0xFF));
    host().clear_records();
    vk().PowerDown();
    vk().PowerUp();
    EXPECT_TRUE(logged("Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_TRUE(logged("Skt3 bad blocks= < 1> 0,"));  // not the 9 of its stored table
    EXPECT_TRUE(logged("Skt2 bad blocks= < 3> 0, 1, 3,"));
    EXPECT_TRUE(logged("Block 0 is bad on Skt3"));
}

}  // namespace
}  // namespace opstest
