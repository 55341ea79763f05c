// The plain skip registrations 181 ("Skip with Atmel BBM Largepage"), 278
// ("Skip With 3 ByteECC") and 251 ("Skip BCH24-EC"), and the registry entries
// of the skip schemes built beside them.
#include "skip_variants_fixture.h"

#include "schemes/base/BBMgr_Skip.h"

#include <cstring>
#include <typeinfo>

namespace {

using namespace skiptest;

class SkipRegistrations : public BbmTest {};

// Every entry answers its display name, file name, id and a factory.
TEST_F(SkipRegistrations, NamesFilesAndIds) {
    struct Entry {
        u32 id;
        const char* name;
        const char* file;
    } entries[] = {
        {53, "Vornadel Mode4 style", "BBMgr_MODE4"},
        {72, "Vornadel Mode5 style", "BBMgr_MODE5"},
        {247, "Skip BBT", "BBMgr_Skip_BBT"},
        {181, "Skip with Atmel BBM Largepage", "BBMgr_Skip"},
        {278, "Skip With 3 ByteECC", "BBMgr_Skip"},
        {251, "Skip BCH24-EC", "BBMgr_Skip_BCH24EC"},
        {209, "Block 0 Only", "BBMgr_Block0OnlyType"},
        {273, "None_IgnoreBB", "BBMgr_None_IgnoreBB"},
        {192, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC"},
        {98, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC"},
        {138, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2"},
        {176, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4"},
        {186, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5"},
        {139, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3"},
        {60, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark"},
        {107, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PrivateArea"},
        {88, "Skip_Galdoris", "BBMgr_Skip_Galdoris"},
        {94, "Skip with Required Good Blocks", "BBMgr_Skip_RGB"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.id);
        BadBlockMgr::BB_QUERY_FUNC q = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(e.id), &q));
        BadBlockMgr::BB_QUERY_OUT out{};
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &out));
        EXPECT_STREQ(out.text, e.name);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &out));
        EXPECT_STREQ(out.text, e.file);
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_CONSTRUCTOR, &out));
        EXPECT_NE(out.ctor, nullptr);
        int found = 0;
        for (int k = 0; k < BadBlockMgr::NumBBSchemesGet(); ++k) {
            BadBlockMgr::BB_QUERY_OUT id{};
            if (BadBlockMgr::BBSchemeGetAt(k)(BadBlockMgr::BB_QUERY_UNIQUE_ID, &id) && id.id == e.id) ++found;
        }
        EXPECT_EQ(found, 1);
    }
}

// Ids 181 and 278 build the skip scheme itself, 251 a skip scheme of its own
// class; all skip alike and the event log names the selected display name.
TEST_F(SkipRegistrations, PlainSkipUnderOtherNames) {
    struct Case {
        u32 id;
        const char* name;
        bool same_class;
        const char* dtor;
    } cases[] = {
        {181, "Skip with Atmel BBM Largepage", true, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {278, "Skip With 3 ByteECC", true, "BBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {251, "Skip BCH24-EC", false, "BBMgr_Skip_BCH24EC: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        host.clear_records();
        BadBlockMgr* s = build(c.id);
        EXPECT_EQ(host.event_log().front(), std::string("Bad blocking scheme = ") + c.name);
        EXPECT_EQ(typeid(*s) == typeid(BBMgr_Skip), c.same_class);
        ASSERT_NE(dynamic_cast<BBMgr_Skip*>(s), nullptr);
        report(*s, {{3, 4}, {}, {}, {}});
        EXPECT_FALSE(s->BadBlocksReadNotify());
        EXPECT_EQ(phys_of(*s, 2), std::vector<u32>(4, 2));
        EXPECT_EQ(phys_of(*s, 3), (std::vector<u32>{5, 3, 3, 3}));
        EXPECT_EQ(phys_of(*s, 4), (std::vector<u32>{6, 4, 4, 4}));
        EXPECT_EQ(s->NumBlocksProgGet(), 2008u);
        EXPECT_EQ(s->NumBlocksReadGet(), 2008u);
        sim::console::clear();
        s->DeleteObj();
        EXPECT_EQ(sim::console::text(), c.dtor);
    }
}

}  // namespace
