// An Initialize that raised part-way leaves the algorithm without its die
// and scan set-up: the power operations refuse to run instead of touching
// what was never set up, and a later, corrected Initialize makes them work.
#include "setup_fixture.h"

namespace algtest {
namespace {

class FailedInitialize : public AlgTest {};

TEST_F(FailedInitialize, PowerOperationsRefuseUntilAnInitializeCompletes) {
    load();
    host().set_feature("Verify Level", 75);
    auto e = raised([&] { alg().Initialize(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->code, ERR_ALG_SETUP);

    for (const auto& op : std::vector<std::function<void()>>{[&] { alg().PowerUp(); }, [&] { alg().PowerDown(); },
                                                             [&] { alg().IDCheck(); }}) {
        auto refused = raised(op);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code, ERR_ALG_STATE);
    }

    host().set_feature("Verify Level", 100);
    alg().Initialize();
    alg().PowerUp();
    EXPECT_TRUE(alg().IDCheck());
    alg().PowerDown();
}

}  // namespace
}  // namespace algtest
