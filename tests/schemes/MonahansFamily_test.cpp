// The members of the Monahans family (230, 233, 248, 201, 286): the same
// relocation table as "Monahans BBM", each with its own protection of the
// table page, on-die ECC state, extra check and error lines.
#include "monahans_fixture.h"

#include "Monahans_BCH.h"
#include "schemes/formats/MonahansEcc.h"

namespace {

using namespace montest;

enum class Code { Ecc6, ErasedForDevice, Bch, Atmel };

struct Member {
    u32 id;
    const char* name;
    const char* file;
    u16 spare_line, missing_line, range_line;
};
const Member kMembers[] = {
    {230, "Monahans with InternalECC", "BBMgr_Monahans_InternalECC", 169, 172, 422},
    {233, "Monahans with InternalECC V2", "BBMgr_Monahans_InternalECC_V2", 179, 182, 432},
    {248, "Monahans with BCH ECC", "BBMgr_Monahans_with_BCH_ECC", 183, 186, 436},
    {201, "Monahans with AtmelECC", "BBMgr_Monahans_AtmelECC", 170, 173, 430},
    {286, "BBM_Reserve_BBT", "BBMgr_Reserve_BBT", 169, 172, 456},
};

// The member's code written over the spare of an assembled x8 or x16 page.
void apply(Code code, std::vector<u8>& p, bool x16, bool atmelPlain = false) {
    u8* spare = &p[2048];
    const u32 x = x16 ? 1 : 0;
    switch (code) {
    case Code::Ecc6:
        for (u32 j = 0; j < 4; ++j) {
            u8 e[6];
            ECC_Monahans_6BYTE(&p[512 * j], e, x16 ? 2 : 1);
            for (u32 k = 0; k < 6; ++k) spare[40 + 6 * j + k] = e[k ^ x];
        }
        break;
    case Code::ErasedForDevice:
        for (u32 j = 0; j < 4; ++j) std::fill(spare + 16 * j + 8, spare + 16 * j + 16, 0xFF);
        break;
    case Code::Bch: {
        std::vector<u8> d(p.begin(), p.begin() + 2080);
        if (x16)
            for (u32 k = 0; k < 2080; k += 2) std::swap(d[k], d[k + 1]);
        u8 parity[30];
        CalBootRomEcc(d.data(), parity);
        for (u32 i = 0; i < 30; ++i) spare[32 + i] = parity[29 - (i ^ x)];
        break;
    }
    case Code::Atmel:
        for (u32 j = 0; j < 4; ++j) {
            u8 e[6];
            ECC_Monahans_2_3BByte(&p[512 * j], e);
            const u32 y = atmelPlain ? 0 : x;
            for (u32 k = 0; k < 6; ++k) spare[40 + 6 * j + k] = e[k ^ y];
        }
        break;
    }
}

class MonahansFamily : public MonahansTest {
protected:
    BadBlockMgr* make(u32 id, const Geometry& g = small()) {
        host.set_feature("MON: Number of Reserved blocks", 16);
        return build(id, g);
    }
    // The table page DUT 0 gets, with bad blocks 5 and 9 on it.
    std::vector<u8> table_page(BadBlockMgr& s, TestImage& image) {
        report(s, {{5, 9}, {}, {}, {}});
        EXPECT_FALSE(s.BadBlocksReadNotify());
        boottest::PageData d = page_data(s, 0, 63, image);
        EXPECT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_DUT);
        return std::vector<u8>(d.data[0], d.data[0] + 2112);
    }
    std::vector<u8> expected(TestImage& image, bool x16) {
        return expected_table(image.page(0, 63), 16, {{5, 2047}, {9, 2046}}, x16);
    }
};

TEST_F(MonahansFamily, Registration) {
    for (const Member& m : kMembers) {
        BadBlockMgr::BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(m.id), &q)) << m.id;
        BadBlockMgr::BB_QUERY_OUT out{};
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(out.text, m.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(out.text, m.file);
    }
}

TEST_F(MonahansFamily, TablePageCodes) {
    const struct {
        u32 id;
        bool x16;
        std::vector<std::pair<const char*, u32>> features;
        Code code;
        bool atmelPlain;
    } cases[] = {
        {230, false, {}, Code::ErasedForDevice, false},
        {230, true, {}, Code::ErasedForDevice, false},
        {233, false, {}, Code::Ecc6, false},
        {233, true, {{"OMAP ECC Block Cnt", 3}}, Code::Ecc6, false},
        {233, false, {{"OMAP ECC Block Cnt", 0}}, Code::ErasedForDevice, false},
        {248, false, {}, Code::Bch, false},
        {248, true, {}, Code::Bch, false},
        {201, false, {}, Code::Atmel, false},
        {201, false, {{"ECC Byte Swap Enable", 1}}, Code::Atmel, false},
        {201, true, {}, Code::Atmel, false},
        {201, true, {{"ECC Byte Swap Enable", 1}}, Code::Atmel, true},
        {286, false, {}, Code::Ecc6, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id) + (c.x16 ? " x16" : " x8") +
                     (c.features.empty() ? "" : std::string(" ") + c.features[0].first));
        host.clear_feature("OMAP ECC Block Cnt");
        host.clear_feature("ECC Byte Swap Enable");
        for (auto [name, v] : c.features) host.set_feature(name, v);
        for (u32 spareArea : {0u, 1u}) {
            host.set_feature("Spare area", spareArea);
            SchemeRef s(make(c.id, small(c.x16 ? 16 : 8)));
            TestImage image(small(c.x16 ? 16 : 8));
            fill_block0(image);
            std::vector<u8> want = expected(image, c.x16);
            if (spareArea) apply(c.code, want, c.x16, c.atmelPlain);
            EXPECT_EQ(page_diff(table_page(*s, image).data(), want.data(), 2112), "") << "Spare area " << spareArea;
        }
    }
}

TEST_F(MonahansFamily, AtmelCodeOfAnErasedSector) {
    host.set_feature("Spare area", 1);
    SchemeRef s(make(201));
    TestImage image(small());
    fill_block0(image);
    std::fill(image.page(0, 63) + 1024, image.page(0, 63) + 1536, 0xFF);
    const std::vector<u8> t = table_page(*s, image);
    EXPECT_EQ(boottest::hex(&t[2048 + 52], 6), "FF FF FF FF FF FF");
}

TEST_F(MonahansFamily, OnDieEccState) {
    const struct {
        u32 id;
        int omap;  // -1: feature absent
        int block0, block1, block5;
    } cases[] = {
        {230, -1, 15, 15, 15}, {233, -1, 0, 15, 15}, {233, 0, 15, 15, 15}, {233, 5, 0, 0, 15},
        {248, -1, 0, 0, 0},    {201, -1, 0, 0, 0},   {286, -1, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + " omap " + std::to_string(c.omap));
        if (c.omap < 0)
            host.clear_feature("OMAP ECC Block Cnt");
        else
            host.set_feature("OMAP ECC Block Cnt", u32(c.omap));
        SchemeRef s(make(c.id));
        EXPECT_EQ(s->QueryExpOnChipECCState(0), c.block0);
        EXPECT_EQ(s->QueryExpOnChipECCState(1), c.block1);
        EXPECT_EQ(s->QueryExpOnChipECCState(5), c.block5);
    }
}

TEST_F(MonahansFamily, ReserveBbtFailsADutWithBadBlock4015) {
    Geometry g = small();
    g.dev_blocks = 4096;
    SchemeRef s(make(286, g));
    TestImage image(g);
    report(*s, {{4015}, {7}, {}, {}});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    ASSERT_EQ(host.dut_fails().size(), 1u);
    EXPECT_EQ(host.dut_fails()[0].mask, 0x1);
    EXPECT_EQ(host.event_log().back(), "Block 4015 is bad on Skt4 \n");
    // The tables are built all the same; the pool would have served it.
    EXPECT_EQ(translate(*s, 4015)[0], 4095u);
    EXPECT_EQ(translate(*s, 7)[1], 4095u);

    host.set_dut_fail_answer(false);
    report(*s, {{}, {}, {4015}, {}});
    EXPECT_TRUE(s->BadBlocksReadNotify());
}

TEST_F(MonahansFamily, ErrorLines) {
    for (const Member& m : kMembers) {
        SCOPED_TRACE(m.name);
        Geometry smallPage = small();
        smallPage.page_words = 512;
        smallPage.spare_words = 16;
        host.set_feature("MON: Number of Reserved blocks", 16);
        {
            SchemeRef s(construct(m.id, smallPage));
            expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, m.spare_line, m.file,
                         "Only Large page devices supportted by this BBM now");
        }
        host.clear_feature("MON: Number of Reserved blocks");
        {
            SchemeRef s(construct(m.id, small()));
            expect_raise([&] { s->Initialize(); }, ERR_ALG_SETUP, m.missing_line, m.file,
                         "Missed Special Feature 'MON: Number of Reserved blocks'");
        }
        SchemeRef s(make(m.id));
        TestImage image(small());
        expect_raise([&] { page_data(*s, 4, 0, image); }, ERR_RANGE, m.range_line, m.file, nullptr);
    }
}

}  // namespace
