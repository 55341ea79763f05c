// The lifecycle of the on-die ECC, boot table, 256-partition, data-offset,
// main-area mark and boot-image partition schemes: a second Initialize reuses
// what the first took, and the destructor returns all of it.
#include "partition_schemes_fixture.h"

namespace {

using namespace parttest;

class Part4xLifecycle : public PartitionSchemeTest {
protected:
    void SetUp() override {
        PartitionSchemeTest::SetUp();
        // Partitions 17 to 256 of the 256-partition schemes, not in use.
        for (u32 n = 17; n <= 256; ++n) {
            const std::string base = "QMP Partition " + std::to_string(n);
            host.set_feature(base + " Start", kNone);
            host.set_feature(base + " End", kNone);
            host.set_feature(base + " Length", 0);
        }
    }
};

// Every scheme of this group leaves no host memory behind, however often it
// was initialised.
TEST_F(Part4xLifecycle, NoHostMemoryLeftBehind) {
    set_partitions({{0, 9, 8}, {10, 99, 50}});
    set_qmp21(1, 0, {{0, 9, 8}});  // numbered from 0: partition 0 alone
    for (u32 id : {259u, 257u, 261u, 265u, 276u, 182u, 219u, 284u}) {
        BadBlockMgr* s = build(id);
        ASSERT_NE(s, nullptr) << id;
        const std::size_t live = host.live_allocations();
        s->Initialize();
        report(*s, {{}, {5}, {}, {}});
        s->BadBlocksReadNotify();
        s->Initialize();
        EXPECT_EQ(host.live_allocations(), live) << id;
        s->DeleteObj();
        EXPECT_EQ(host.live_allocations(), 0u) << id;
        EXPECT_EQ(host.bad_frees(), 0u) << id;
    }
}

}  // namespace
