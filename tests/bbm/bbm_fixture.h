// A board and its host object with LM_Phapi bound to them, for the tests of
// the bad block manager and the base schemes; helpers that configure a job
// the way StdNand hands it to a scheme.
#pragma once

#include "BadBlockMgr.h"
#include "common/test_rig.h"

#include <algorithm>
#include <string>
#include <vector>

namespace bbmtest {

using testrig::expect_raise;
using testrig::raised;

// The device of this module: 2048 blocks of 64 pages, 2048 + 64 bytes, 8-bit bus.
struct Geometry {
    u32 dev_blocks = 2048;
    u32 img_blocks = 2048;
    u32 pages_per_block = 64;
    u32 blk_bad_max = 40;
    u32 page_words = 2048;
    u32 spare_words = 64;
    uchar width_bits = 8;
};

// Everything a scheme sees of the programmer: LM_Phapi back in its state at
// load and bound to this host, all four sockets active, the console cleared.
class BbmTest : public testrig::ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        theLM_Phapi.LMRegisterAPI(&host);
        set_active(0xF);
    }

    // DUT i active when bit i is set (socket 4 - i).
    void set_active(u8 dutMask) {
        for (u32 i = 0; i < 4; ++i)
            host.SocketStateSet((dutMask >> i) & 1 ? SKT_STATE_ACTIVE : SKT_STATE_SUSPENDED, 4 - i);
    }

    BadBlockMgr::BB_SCHEME_PARAMS params(const Geometry& g = {}) {
        return BadBlockMgr::BB_SCHEME_PARAMS{g.dev_blocks,
                                             g.img_blocks,
                                             g.pages_per_block,
                                             g.blk_bad_max,
                                             g.page_words,
                                             g.spare_words,
                                             &host,
                                             g.width_bits,
                                             0,
                                             0,
                                             0,
                                             0,
                                             0};
    }

    // The scheme of unique id, built as StdNand builds it: through the
    // special feature "Bad block handling type", then initialised.
    BadBlockMgr* build(u32 id, const Geometry& g = {}) {
        host.set_feature("Bad block handling type", id);
        BadBlockMgr::BB_SCHEME_PARAMS p = params(g);
        BadBlockMgr* s = BadBlockMgr::Construct(&p, nullptr);
        if (s) s->Initialize();
        return s;
    }

    // Reports each DUT's blocks as the power-up does: NewDevicesNotify, then
    // every bad block once, in ascending order, with the mask of its DUTs.
    static void report(BadBlockMgr& s, const std::vector<std::vector<u32>>& perDut) {
        s.NewDevicesNotify();
        std::vector<u32> all;
        for (const auto& l : perDut) all.insert(all.end(), l.begin(), l.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (u32 b : all) {
            u16 mask = 0;
            for (std::size_t i = 0; i < perDut.size(); ++i)
                if (std::find(perDut[i].begin(), perDut[i].end(), b) != perDut[i].end()) mask |= u16(1u << i);
            s.ReportBadBlock(mask, b);
        }
    }

    // The 16 partitions of the multiple-partition schemes; the ones not
    // given are not in use (Start, End -1, Length 0).
    struct Partition {
        u32 start, end, length;
    };
    void set_partitions(const std::vector<Partition>& parts) {
        for (u32 n = 0; n < 16; ++n) {
            const Partition p = n < parts.size() ? parts[n] : Partition{0xFFFFFFFFu, 0xFFFFFFFFu, 0};
            std::string base = "QMP Partition ";
            base += std::to_string(n + 1);
            host.set_feature(base + " Start", p.start);
            host.set_feature(base + " End", p.end);
            host.set_feature(base + " Length", p.length);
        }
    }

    bool console_has(const std::string& line) {
        for (const auto& l : sim::console::lines())
            if (l == line) return true;
        return false;
    }

    sim::Board board;
    sim::Host host{board};
};

}  // namespace bbmtest
