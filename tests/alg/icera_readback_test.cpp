// The ICERA schemes' bitmaps read back by the algorithm's table-style scan
// of real devices: the bitmaps found in page 1 of every header block
// replace the factory scan; devices without them fall back to it.
#include "schemes/formats/IceraScheme.h"
#include "setup_fixture.h"

#include <cstring>

namespace algtest {
namespace {

class IceraReadBack : public AlgTest {
protected:
    // Page 1 of a header block as "BBM ICERA 4bit ECC" writes it.
    static std::vector<u8> bitmap(const std::vector<u32>& bad) {
        std::vector<u8> p(2112, 0x00);
        std::memset(p.data() + 2048, 0xFF, 64);
        for (u32 b : bad) p[b / 8] = u8(p[b / 8] | (1u << (b % 8)));
        BBMgr_ICERA_4bitECC::Calculate4bitECC(p.data());
        return p;
    }
    std::vector<u32> listed(u32 dut) {
        u32* table = nullptr;
        const u32 n = alg().BBMgrGet()->GetBadBlockTable(dut, &table);
        return std::vector<u32>(table, table + n);
    }
};

TEST_F(IceraReadBack, TheBitmapsReplaceTheFactoryScan) {
    insert(1, with_bad_blocks({77}));  // a factory mark the bitmaps do not list
    host().set_feature("Bad block handling type", 240);
    host().set_feature("bad block detection", 2);
    load();
    alg().Initialize();
    for (int d = 0; d < 4; ++d) {
        const std::vector<u8> page = bitmap(d == 2 ? std::vector<u32>{300, 1999} : std::vector<u32>{});
        for (u32 b = 0; b < 4; ++b) dev(d).set_page(b, 1, page);
    }
    sim::console::clear();
    alg().PowerUp();
    EXPECT_TRUE(console_has("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n"));
    EXPECT_EQ(listed(2), (std::vector<u32>{300, 1999}));
    EXPECT_TRUE(listed(1).empty());
    alg().PowerDown();
}

TEST_F(IceraReadBack, ErasedDevicesKeepTheFactoryScan) {
    insert(1, with_bad_blocks({77}));
    host().set_feature("Bad block handling type", 240);
    host().set_feature("bad block detection", 2);
    load();
    alg().Initialize();
    alg().PowerUp();
    EXPECT_TRUE(contains(log(), "BB_TableAnalyzeResult ECC mismatch!\n"));
    EXPECT_TRUE(contains(log(), "Use BBMARK_DEFAULT BB mark style As error met\n"));
    EXPECT_EQ(listed(1), (std::vector<u32>{77}));
    alg().PowerDown();
}

}  // namespace
}  // namespace algtest
