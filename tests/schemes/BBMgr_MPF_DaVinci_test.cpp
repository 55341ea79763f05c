// "MPF - Davinci" (284): the first two partitions keep their bad blocks in
// place and are not written where a socket's block is bad, the later ones
// skip; the boot block's signature; the on-die ECC stays off.
#include "partition_schemes_fixture.h"

#include <cstring>

namespace {

using namespace parttest;

const char* const kFile = "BBMgr_MPF_DaVinci";

class Part4xDaVinci : public PartitionSchemeTest {
protected:
    void SetUp() override {
        PartitionSchemeTest::SetUp();
        // Two boot partitions in place, then a skipping one, all below the kernel.
        set_partitions({{0, 3, 1}, {4, 9, 2}, {10, 99, 50}, {100, 199, 50}});
        host.set_feature("Kernel Block #", 100);
    }
    // Bytes 1 to 4 of the image's boot block (block 1, page 0).
    void set_signature(std::vector<u8> bytes) {
        std::memcpy(image.data() + std::size_t(kPages) * kPageBytes + 1, bytes.data(), bytes.size());
    }
};

TEST_F(Part4xDaVinci, InPlacePartitionsAndSkippedOnes) {
    host.set_feature("Debug Messages in Eventlog", 2);
    BadBlockMgr* s = build(284);
    EXPECT_EQ(host.event_log()[0], "Bad blocking scheme = MPF - Davinci");
    const std::string& built = host.event_log()[1];
    EXPECT_EQ(built.rfind("BBMgr_MPF_DaVinci was built on ", 0), 0u) << built;
    EXPECT_EQ(built.substr(built.size() - 20), "    Bbt-P?:100 dbg:2") << built;
    EXPECT_EQ(selected(), (Ranges{{0, 0}, {4, 5}, {10, 59}, {100, 149}}));

    report(*s, {{2}, {4, 5, 6, 7, 8, 9}, {12}, {}});
    const std::size_t before = host.event_log().size();
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x2);
    const std::vector<std::string> log(host.event_log().begin() + long(before), host.event_log().end());
    auto has = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    EXPECT_TRUE(has("Not enough good blocks in partition 1 on DUT3 \n"));
    EXPECT_TRUE(has("BB found & ignored for Skt: 4 P: 0 i:0 LogB:    2 Map2:    2 EndP:    3"));
    EXPECT_TRUE(has("BB found & ignored for Skt: 3 P: 1 i:5 LogB:    9 Map2:    9 EndP:    9"));
    EXPECT_TRUE(has("SKT:4, Blocks mapped 2 --> Not used"));
    EXPECT_TRUE(has("SKT:2, Blocks mapped 12 --> 13"));

    EXPECT_EQ(translate(*s, 2), (std::vector<u32>{2, 2, 2, 2}));
    EXPECT_EQ(translate(*s, 4), (std::vector<u32>{4, 4, 4, 4}));
    EXPECT_EQ(translate(*s, 12), (std::vector<u32>{12, 12, 13, 12}));
    expect_raise([&] { translate(*s, 2048); }, ERR_ALG_STATE, 450, kFile, "Wrong Block # Passed In");

    // A bad block in place is not written on its socket; a skipping
    // partition's block is written wherever the socket's map puts it.
    make_image(16);
    host.clear_records();
    Pages p = page_data(*s, 2, 0);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(p.data[0], nullptr);
    for (u32 d = 1; d < 4; ++d) EXPECT_EQ(p.data[d], image_page(2, 0));
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Device bad block igored DUT 4 block#: 2"}));
    p = page_data(*s, 2, 1);
    EXPECT_EQ(p.data[0], nullptr);
    EXPECT_EQ(host.event_log().size(), 1u);  // page 0 only
    p = page_data(*s, 4, 3);
    EXPECT_EQ(p.data[1], nullptr);
    EXPECT_EQ(p.data[0], image_page(4, 3));
    p = page_data(*s, 12, 0);
    EXPECT_EQ(p.mode, BadBlockMgr::DATA_MODE_SAME);
    for (uchar* q : p.data) EXPECT_EQ(q, image_page(12, 0));

    EXPECT_EQ(s->QueryExpOnChipECCState(0), 0);
    EXPECT_EQ(s->QueryExpOnChipECCState(150), 0);
    EXPECT_EQ(s->BBMDisturbBlankCheck(), 1);
    EXPECT_EQ(s->GetNumBlocksPreProg(), 0);
    EXPECT_EQ(s->HasSpecialBBmark(), 1);
    EXPECT_EQ(s->BB_QueryStyle(), BadBlockMgr::BBMARK_DEFAULT);
    s->DeleteObj();
}

// Bytes 1 to 3 of the boot block are refused only when none of them matches
// ED AC A1 and none is 0; above the kernel boundary nothing is checked.
TEST_F(Part4xDaVinci, BootBlockSignature) {
    struct Case {
        u32 kernel;
        std::vector<u8> bytes;
        const char* logged;  // null: accepted
    } cases[] = {
        {100, {0xED, 0xAC, 0xA1, 0x00}, nullptr},
        {100, {0x00, 0x11, 0x22, 0x33}, nullptr},
        {100, {0xED, 0x00, 0xA1, 0x00}, nullptr},
        {100, {0x11, 0x22, 0x33, 0x44}, "Image does not have proper Signature- 11 22 33 44!"},
        {100, {0xED, 0x02, 0xA1, 0x00}, nullptr},
        {100, {0xED, 0xAC, 0xA2, 0x01}, nullptr},
        {100, {0x11, 0xAC, 0x33, 0x01}, nullptr},
        {100, {0x11, 0x22, 0xA2, 0x01}, "Image does not have proper Signature- 11 22 A2  1!"},
        {100, {0xFF, 0xFF, 0xFF, 0xFF}, "Image does not have proper Signature- FF FF FF FF!"},
        {1, {0x11, 0x22, 0x33, 0x44}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kernel);
        host.set_feature("Kernel Block #", c.kernel);
        BadBlockMgr* s = build(284);
        report(*s, {{}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        make_image(4);
        set_signature(c.bytes);
        host.clear_records();
        if (c.logged) {
            expect_raise([&] { page_data(*s, 1, 0); }, ERR_ALG_STATE, 702, kFile, "Signature missing in image.");
            EXPECT_EQ(host.event_log(), (std::vector<std::string>{c.logged}));
        } else {
            EXPECT_EQ(page_data(*s, 1, 0).data[0], image_page(1, 0));
        }
        EXPECT_EQ(page_data(*s, 1, 1).data[0], image_page(1, 1));  // other pages are not checked
        s->DeleteObj();
    }
}

}  // namespace
