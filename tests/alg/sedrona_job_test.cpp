// "Sedrona Bad Block Management" (118) in a whole job: the system block in
// pages 0-7 of block 0, the skip mapping of area 0, and the unused part of
// the area, which the program map leaves out and nothing translates.
#include "ops_fixture.h"
#include "schemes/formats/BBMgr_SedronaVQ_Skip.h"

namespace opstest {
namespace {

class SedronaJob : public OpsTest {
protected:
    void SetUp() override {
        OpsTest::SetUp();
        set_bad_blocks({{{2}, {}, {5, 6}, {}}});
        host().set_feature("Bad block handling type", 118);
        host().set_feature(BBMgr_SedronaVQ_Skip::m_sBootDMSSSize, 8);
        host().set_feature(BBMgr_SedronaVQ_Skip::m_sData1Size, 0);
        host().set_feature(BBMgr_SedronaVQ_Skip::m_sData2Size, 0);
        set_image(make_image(10, 5));  // blocks 8 and 9 lie in the unused part of area 0
        select_image_blocks();
    }
};

TEST_F(SedronaJob, ProgramsTheSystemPagesAndTheUsedBlocksOnly) {
    start_job();
    EXPECT_EQ(program(), ALG_RESULT_OK);
    EXPECT_EQ(verify(), ALG_RESULT_OK);
    EXPECT_TRUE(host().dut_fails().empty());
    const std::vector<u8> p0 = dev(2).page(0, 0);
    const std::string name(p0.begin(), p0.begin() + 20);
    EXPECT_EQ(name.substr(0, 8), std::string("ERUZYS_Q"));  // "ZUREQ_SYS..." with each group of four reversed
    EXPECT_EQ(dev(0).page(0, 8), image_page(0, 8));
    EXPECT_EQ(dev(0).page(3, 1), image_page(2, 1));
    EXPECT_EQ(dev(2).page(9, 1), image_page(7, 1));
    EXPECT_TRUE(dev(1).page_erased(8, 0));
    EXPECT_TRUE(dev(1).page_erased(9, 0));
}

}  // namespace
}  // namespace opstest
