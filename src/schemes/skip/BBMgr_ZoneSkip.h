// Zone skip: the device is cut into zones of 1024 physical blocks, each zone
// holds a fixed range of 1000 logical blocks, and a logical block moves past
// bad blocks only inside its own zone, so a bad block never shifts data into
// another zone. The 24 spare blocks of a zone take its bad blocks.
//
// The members differ in where the ranges begin: with a zone-0 extra of e,
// zone 0 holds logical blocks 0 to 999 + e and zone z >= 1 holds
// 1000 z + e to 1000 z + 999 + e, starting on its zone's first block; and in
// how many bad blocks a zone may hold before the socket is failed.
//
// Invariant: while a zone holds no more bad blocks than its limit (at most
// its 24 spare blocks), every logical block of the zone lands inside it.
#pragma once

#include "BadBlockMgr.h"

#include <algorithm>
#include <cstdio>

class BBMgr_ZoneSkip : public BadBlockMgr {
public:
    static constexpr u32 ZONE_BLOCKS = 1024;
    static constexpr u32 ZONE_LOGICAL_BLOCKS = 1000;
    static constexpr u32 ZONE_SPARE_BLOCKS = ZONE_BLOCKS - ZONE_LOGICAL_BLOCKS;

    struct Layout {
        const char* file;      // source file the raises name
        u32 zone0_extra;       // logical blocks zone 0 holds beyond 1000
        u32 max_bad_per_zone;  // more bad blocks in a zone fail the socket
        u16 line_zones;        // fewer than 1024 device blocks
        u16 line_range;        // translation past the device end
    };

    BBMgr_ZoneSkip(const Layout& layout, BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS), m_num_zones(0), m_layout(layout) {}

    // The layout needs whole zones; then the base Initialize.
    void Initialize() override {
        if (m_num_zones == 0)
            Raise(ERR_ALG_SETUP, m_layout.line_zones, m_layout.file,
                  "Device does not contain the correct number of blocks for this method");
        BadBlockMgr::Initialize();
    }

    // Per DUT: from the logical block's first candidate block, every listed
    // bad block from its zone's first block up to the block reached moves it
    // one block on, until no further one is passed. A result past the device
    // on any DUT, active or not, is ERR_RANGE; the zone end is the zone
    // test's business.
    void BlockNumTranslate(u32 logical, u32* phys) override {
        const u32 e = m_layout.zone0_extra;
        const u32 zone = logical < e ? 0 : (logical - e) / ZONE_LOGICAL_BLOCKS;
        const u32 first = zone == 0 ? logical : logical + ZONE_SPARE_BLOCKS * zone - e;
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            u64 lo = u64(ZONE_BLOCKS) * zone;
            u64 p = first;
            u32 passed = 0;
            do {
                passed = ListedInRange(d, lo, p);
                lo = p + 1;
                p += passed;
            } while (passed != 0);
            if (p >= m_dev_blocks) Raise(ERR_RANGE, m_layout.line_range, m_layout.file, nullptr);
            phys[d] = u32(p);
        }
    }

    // The image blocks, at most the logical blocks of the whole zones.
    u32 NumBlocksProgGet() override {
        if (m_num_zones == 0) return 0;
        const u64 reserve = u64(ZONE_SPARE_BLOCKS) * m_num_zones - m_layout.zone0_extra;
        const u64 logical = m_dev_blocks > reserve ? m_dev_blocks - reserve : 0;
        return u32(std::min<u64>(m_img_blocks, logical));
    }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // The base checks; when they pass, per DUT the first whole zone with more
    // bad blocks than the member allows fails the socket. The line names the
    // device number (from 1) and the zone (from 0). True when the host
    // refused a socket failure.
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool result = false;
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            for (u32 z = 0; z < m_num_zones; ++z) {
                const u64 lo = u64(ZONE_BLOCKS) * z;
                const u32 count = ListedInRange(d, lo, lo + ZONE_BLOCKS - 1);
                if (count <= m_layout.max_bad_per_zone) continue;
                char msg[80];
                std::snprintf(msg, sizeof msg, "Too many bad blocks in DUT%u (Zone %u: %u blks)", d + 1, z, count);
                if (!SocketFail(d, msg)) result = true;
                break;
            }
        }
        return result;
    }

protected:
    u16 m_num_zones;  // whole zones of the device

private:
    const Layout& m_layout;
};
