// The scheme registry: what the base scheme files register, selection by
// unique id through the special feature, the construction errors, the
// listing, the 256-entry limit and the composite calls.
#include "bbm_fixture.h"

#include "schemes/base/BBMgr_None.h"
#include "schemes/base/BBMgr_Qualcomm.h"
#include "schemes/base/BBMgr_QualcommMPF.h"
#include "schemes/base/BBMgr_Skip.h"

#include <map>
#include <set>
#include <typeindex>
#include <typeinfo>

namespace {

using bbmtest::BbmTest;
using bbmtest::expect_raise;
using Q = BadBlockMgr::BB_SUPPORT_QUERY_E;
using Out = BadBlockMgr::BB_QUERY_OUT;

// Leaves the registry as the test found it.
struct RegistryGuard {
    RegistryGuard() { BadBlockMgr::RegistrySnapshotGet(saved); }
    ~RegistryGuard() { BadBlockMgr::RegistrySnapshotSet(saved); }
    BadBlockMgr::BB_REGISTRY_SNAPSHOT saved;
};

// ---- query functions of test schemes ----
BadBlockMgr* NullFactory(BadBlockMgr::BB_SCHEME_PARAMS*) { return nullptr; }

bool QueryNoName(Q q, Out* out) {
    if (q == BadBlockMgr::BB_QUERY_NAME) return false;
    return BadBlockMgr::BBSchemeRecordQuery(q, out, "x", "TestNoName", 9001, BBMgr_Skip::Construct);
}
bool QueryNullName(Q q, Out* out) {
    return BadBlockMgr::BBSchemeRecordQuery(q, out, nullptr, "TestNullName", 9006, BBMgr_Skip::Construct);
}
bool QueryNoFactory(Q q, Out* out) {
    return BadBlockMgr::BBSchemeRecordQuery(q, out, "No factory", "TestNoFactory", 9002, nullptr);
}
bool QueryNullObject(Q q, Out* out) {
    return BadBlockMgr::BBSchemeRecordQuery(q, out, "Null object", "TestNullObject", 9003, NullFactory);
}
// Two schemes under one display name.
bool QueryTwinA(Q q, Out* out) {
    return BadBlockMgr::BBSchemeRecordQuery(q, out, "Skip with Partition style", "TestTwinA", 9004,
                                            BBMgr_None::Construct);
}
bool QueryTwinB(Q q, Out* out) {
    return BadBlockMgr::BBSchemeRecordQuery(q, out, "Skip with Partition style", "TestTwinB", 9005,
                                            BBMgr_Skip::Construct);
}
bool QueryNoId(Q q, Out* out) {
    if (q == BadBlockMgr::BB_QUERY_UNIQUE_ID) return false;
    return BadBlockMgr::BBSchemeRecordQuery(q, out, "No id", "TestNoId", 0, BBMgr_Skip::Construct);
}
bool QueryId3(Q q, Out* out) {
    return BadBlockMgr::BBSchemeRecordQuery(q, out, "Three", "TestThree", 3, BBMgr_Skip::Construct);
}

struct Entry {
    std::string name, file;
    u32 id;
};

Entry describe(BadBlockMgr::BB_QUERY_FUNC q) {
    Out name{}, id{}, file{};
    EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_NAME, &name));
    EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_UNIQUE_ID, &id));
    EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
    return Entry{name.text ? name.text : "", file.text ? file.text : "", id.id};
}

struct Registered {
    u32 id;
    const char* name;
    const char* file;
    std::type_index type;
};

const std::vector<Registered>& base_schemes() {
    static const std::vector<Registered> t = {
        {0, "None", "BBMgr_None", typeid(BBMgr_None)},
        {1, "Skip Bad Blocks", "BBMgr_Skip", typeid(BBMgr_Skip)},
        {6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm", typeid(BBMgr_Qualcomm)},
        {26, "Qualcomm Multiple Partition style", "BBMgr_QualcommMPF", typeid(BBMgr_QualcommMPF)},
        {167, "Belvaro Multiple Partition V2.1", "BBMgr_BelvaroMPF_V21", typeid(BBMgr_QualcommMPF)},
        {256, "Belvaro Multiple Partition V3 Zentik", "BBMgr_BelvaroMPF_V3", typeid(BBMgr_QualcommMPF)},
        {292, "Belvaro Multiple Partition v4", "BBMgr_BelvaroMPF_V4", typeid(BBMgr_QualcommMPF)},
    };
    return t;
}

class Registry : public BbmTest {};

// Every base scheme file is linked and registered once, with its name, file
// and id; the registry is in ascending id order with no id twice, and every
// entry answers the four questions and nothing else.
TEST_F(Registry, HoldsExactlyTheBaseSchemesAndIsOrderedById) {
    std::set<u32> baseIds;
    for (const auto& r : base_schemes()) baseIds.insert(r.id);

    std::map<u32, Entry> fromBase;
    std::set<u32> ids;
    u32 previous = 0;
    for (int i = 0; i < BadBlockMgr::NumBBSchemesGet(); ++i) {
        BadBlockMgr::BB_QUERY_FUNC q = BadBlockMgr::BBSchemeGetAt(i);
        ASSERT_NE(q, nullptr);
        const Entry e = describe(q);
        Out ctor{};
        EXPECT_TRUE(q(BadBlockMgr::BB_QUERY_CONSTRUCTOR, &ctor));
        EXPECT_NE(ctor.ctor, nullptr) << e.name;
        Out untouched;
        untouched.id = 0x5A5A5A5A;
        EXPECT_FALSE(q(Q(4), &untouched));
        EXPECT_EQ(untouched.id, 0x5A5A5A5Au);
        EXPECT_TRUE(ids.insert(e.id).second) << "id " << e.id << " registered twice";
        if (i > 0) {
            EXPECT_GT(e.id, previous);
        }
        previous = e.id;
        if (baseIds.count(e.id)) fromBase.emplace(e.id, e);
    }
    ASSERT_EQ(fromBase.size(), base_schemes().size());
    for (const auto& r : base_schemes()) {
        ASSERT_TRUE(fromBase.count(r.id)) << r.id;
        EXPECT_EQ(fromBase[r.id].name, r.name);
        EXPECT_EQ(fromBase[r.id].file, r.file);
    }
    EXPECT_EQ(BadBlockMgr::BBSchemeGetAt(-1), nullptr);
    EXPECT_EQ(BadBlockMgr::BBSchemeGetAt(BadBlockMgr::NumBBSchemesGet()), nullptr);
}

// Each id builds its class in the aligned-buffer stack and names its own
// display name in the event log; DeleteObj releases the block.
TEST_F(Registry, ConstructBuildsTheSelectedClassInTheAlignedStack) {
    for (const auto& r : base_schemes()) {
        SCOPED_TRACE(r.id);
        host.clear_records();
        const u32 before = LM_Phapi::AlignedBufCountGet();
        host.set_feature("Bad block handling type", r.id);
        BadBlockMgr::BB_SCHEME_PARAMS p = params();
        BadBlockMgr* s = BadBlockMgr::Construct(&p);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::type_index(typeid(*s)), r.type);
        EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), before + 1);
        ASSERT_EQ(host.event_log().size(), 1u);
        EXPECT_EQ(host.event_log()[0], std::string("Bad blocking scheme = ") + r.name);
        s->DeleteObj();
        EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), before);
    }
}

TEST_F(Registry, ConstructErrors) {
    BadBlockMgr::BB_SCHEME_PARAMS p = params();
    auto construct = [&](const char* feature) { return [&p, feature] { BadBlockMgr::Construct(&p, feature); }; };

    expect_raise(construct(nullptr), ERR_ALG_SETUP, 395, "BadBlockMgr", "Missing parameter: Bad block handling type");
    expect_raise(construct("My BBM"), ERR_ALG_SETUP, 395, "BadBlockMgr", "Missing parameter: My BBM");

    // The id is compared in full: 0x10001 is not id 1; the id is printed in
    // upper-case hex, at least two places, padded with a blank.
    host.set_feature("Bad block handling type", 0x10001);
    expect_raise(construct(nullptr), ERR_ALG_SETUP, 404, "BadBlockMgr",
                 "Unsupported Bad block handling type ID=0x10001");
    host.set_feature("Bad block handling type", 5);
    expect_raise(construct(nullptr), ERR_ALG_SETUP, 404, "BadBlockMgr", "Unsupported Bad block handling type ID=0x 5");
    host.set_feature("My BBM", 0xAB);
    expect_raise(construct("My BBM"), ERR_ALG_SETUP, 404, "BadBlockMgr", "Unsupported My BBM ID=0xAB");
    // A named feature is read instead of "Bad block handling type".
    host.set_feature("Bad block handling type", 0);
    host.set_feature("My BBM", 1);
    BadBlockMgr* s = BadBlockMgr::Construct(&p, "My BBM");
    EXPECT_EQ(typeid(*s), typeid(BBMgr_Skip));
    s->DeleteObj();

    RegistryGuard guard;
    ASSERT_GT(BadBlockMgr::AddBBScheme(QueryNoName), 0);
    ASSERT_GT(BadBlockMgr::AddBBScheme(QueryNullName), 0);
    ASSERT_GT(BadBlockMgr::AddBBScheme(QueryNoFactory), 0);
    ASSERT_GT(BadBlockMgr::AddBBScheme(QueryNullObject), 0);
    const u32 before = LM_Phapi::AlignedBufCountGet();
    host.clear_records();
    host.set_feature("Bad block handling type", 9001);
    expect_raise(construct(nullptr), ERR_ALG_SETUP, 409, "BadBlockMgr", "Error querying BadBlocking Scheme");
    host.set_feature("Bad block handling type", 9006);
    expect_raise(construct(nullptr), ERR_ALG_SETUP, 409, "BadBlockMgr", "Error querying BadBlocking Scheme");
    EXPECT_TRUE(host.event_log().empty());
    host.set_feature("Bad block handling type", 9002);
    expect_raise(construct(nullptr), ERR_ALG_SETUP, 417, "BadBlockMgr", "Error constructing BadBlocking Scheme");
    // A factory that gives nothing: Construct gives null (StdNand reports it).
    host.set_feature("Bad block handling type", 9003);
    EXPECT_EQ(BadBlockMgr::Construct(&p), nullptr);
    EXPECT_EQ(host.event_log().back(), "Bad blocking scheme = Null object");
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), before);
}

// Display names repeat across ids; only the id selects.
TEST_F(Registry, SelectionIsByIdOnlyWhenDisplayNamesRepeat) {
    RegistryGuard guard;
    BadBlockMgr::AddBBScheme(QueryTwinB);
    BadBlockMgr::AddBBScheme(QueryTwinA);
    BadBlockMgr::BB_SCHEME_PARAMS p = params();
    for (auto [id, type] : {std::pair<u32, const std::type_info*>{9004, &typeid(BBMgr_None)},
                            std::pair<u32, const std::type_info*>{9005, &typeid(BBMgr_Skip)}}) {
        host.set_feature("Bad block handling type", id);
        BadBlockMgr* s = BadBlockMgr::Construct(&p);
        EXPECT_EQ(typeid(*s), *type) << id;
        s->DeleteObj();
    }
}

// Registration keeps ascending id order whatever order the files register
// in; an entry without an id goes last. The 257th registration is refused
// with its debug line and changes nothing.
TEST_F(Registry, RegistrationOrderAndLimit) {
    RegistryGuard guard;
    const int n0 = BadBlockMgr::NumBBSchemesGet();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(QueryNoId), n0 + 1);
    EXPECT_EQ(BadBlockMgr::AddBBScheme(QueryId3), n0 + 2);
    EXPECT_EQ(BadBlockMgr::BBSchemeGetAt(n0 + 1), QueryNoId);
    int at3 = -1;
    for (int i = 0; i < BadBlockMgr::NumBBSchemesGet(); ++i)
        if (BadBlockMgr::BBSchemeGetAt(i) == QueryId3) at3 = i;
    ASSERT_GT(at3, 0);
    EXPECT_EQ(describe(BadBlockMgr::BBSchemeGetAt(at3 - 1)).id, 1u);
    EXPECT_EQ(describe(BadBlockMgr::BBSchemeGetAt(at3 + 1)).id, 6u);

    for (int n = BadBlockMgr::NumBBSchemesGet(); n < 256; ++n) ASSERT_EQ(BadBlockMgr::AddBBScheme(QueryId3), n + 1);
    sim::console::clear();
    EXPECT_EQ(BadBlockMgr::AddBBScheme(QueryTwinA), -1);
    EXPECT_EQ(sim::console::text(), "BadBlockMgr::AddBBScheme Over range while iNumBBQEntries = #256\n");
    EXPECT_EQ(BadBlockMgr::NumBBSchemesGet(), 256);
    BadBlockMgr::BB_QUERY_FUNC q = nullptr;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(9004, &q));
}

// The listing: a header, one line per entry in registry order, an error line
// for an entry that does not answer; all of it reaches the console however
// large the registry, and a null entry is an assertion.
TEST_F(Registry, Listing) {
    RegistryGuard guard;
    sim::console::clear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), BadBlockMgr::NumBBSchemesGet());
    const std::string text = sim::console::text();
    EXPECT_EQ(text.rfind("Registered Bad Blocking schemes are:\n", 0), 0u);
    EXPECT_NE(text.find("    Skip Bad Blocks               \tID=0x 1  FileName=BBMgr_Skip          \n"),
              std::string::npos);
    EXPECT_NE(text.find("    Qualcomm Multiple Partition style\tID=0x1A  FileName=BBMgr_QualcommMPF   \n"),
              std::string::npos);

    BadBlockMgr::AddBBScheme(QueryNoName);
    while (BadBlockMgr::NumBBSchemesGet() < 256) BadBlockMgr::AddBBScheme(QueryId3);
    std::string expected = "Registered Bad Blocking schemes are:\n";
    for (int i = 0; i < 256; ++i) {
        BadBlockMgr::BB_QUERY_FUNC q = BadBlockMgr::BBSchemeGetAt(i);
        if (q == QueryNoName) {
            expected += "Error querying BadBlocking Scheme\n";
            continue;
        }
        const Entry e = describe(q);
        char line[160];
        std::snprintf(line, sizeof line, "    %-30s\tID=0x%2X  FileName=%-20s\n", e.name.c_str(), e.id, e.file.c_str());
        expected += line;
    }
    sim::console::clear();
    EXPECT_EQ(BadBlockMgr::GetAllBBSchemes(), 256);
    EXPECT_EQ(sim::console::text(), expected);

    BadBlockMgr::BB_REGISTRY_SNAPSHOT withNull;
    BadBlockMgr::RegistrySnapshotGet(withNull);
    withNull.entries[10] = nullptr;
    BadBlockMgr::RegistrySnapshotSet(withNull);
    expect_raise([] { BadBlockMgr::GetAllBBSchemes(); }, ERR_ASSERT, 180, "BadBlockMgr",
                 "assert failed: fpQuery!=NULL");
}

// The calls through which composite schemes build inner schemes.
TEST_F(Registry, CompositeCalls) {
    RegistryGuard guard;
    BadBlockMgr::AddBBScheme(QueryNoFactory);
    BadBlockMgr::BB_QUERY_FUNC q = QueryId3;
    EXPECT_FALSE(BadBlockMgr::GetBBSchemeCallBack(4242, &q));
    EXPECT_EQ(q, nullptr);
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(6, &q));

    const char* name = "stale";
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "Qualcomm MSM6100 style");
    EXPECT_FALSE(BadBlockMgr::BBSchemeGetName(QueryNoName, &name));
    EXPECT_EQ(name, nullptr);

    BadBlockMgr::BB_SCHEME_PARAMS p = params();
    BadBlockMgr* inner = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeContruct(q, &p, &inner));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(typeid(*inner), typeid(BBMgr_Qualcomm));
    inner->DeleteObj();

    BadBlockMgr* untouched = inner;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(9002, &q));
    EXPECT_FALSE(BadBlockMgr::BBSchemeContruct(q, &p, &untouched));
    EXPECT_EQ(untouched, inner);
    // The event log stays untouched: composites name their inner schemes themselves.
    EXPECT_TRUE(host.event_log().empty());
}

}  // namespace
