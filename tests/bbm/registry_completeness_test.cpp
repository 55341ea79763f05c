// The registry holds one entry for every registration in the scheme sources:
// a scheme file the linker dropped, or a registration refused as a duplicate,
// shows as a difference.
#include "BadBlockMgr.h"
#include "scheme_registrations.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(RegistryCompleteness, EveryRegistrationInTheSourcesIsInTheRegistry) {
    std::set<u32> ids;
    for (int i = 0; i < BadBlockMgr::NumBBSchemesGet(); ++i) {
        BadBlockMgr::BB_QUERY_OUT id{};
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetAt(i)(BadBlockMgr::BB_QUERY_UNIQUE_ID, &id));
        EXPECT_TRUE(ids.insert(id.id).second) << "id " << id.id << " registered twice";
    }
    EXPECT_EQ(BadBlockMgr::NumBBSchemesGet(), NAND_SCHEME_REGISTRATIONS);
}

}  // namespace
