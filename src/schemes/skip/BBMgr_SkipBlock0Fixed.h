// The skip schemes that never move logical block 0: the target's boot ROM
// starts from physical block 0, so logical block 0 goes there on every
// socket whatever the bad block lists hold. Every other logical block skips
// the socket's listed bad blocks as BBMgr_Skip does; a bad block 0 still
// counts in that skip.
//
// After the scan each member runs its own copy of the base check: too many
// bad blocks, a bad block in the required good block area and, where the
// member's boot ROM cannot live with it, a bad block 0.
#pragma once

#include "schemes/base/BBMgr_Skip.h"

#include <cstdio>

class BBMgr_SkipBlock0Fixed : public BBMgr_Skip {
public:
    // What sets a member apart.
    struct Layout {
        const char* file;   // source file the raises name
        bool check_block0;  // a bad block 0 fails the socket
    };

    // Line the host shows for a translation past the device end.
    static constexpr u16 LINE_RANGE = 336;

    BBMgr_SkipBlock0Fixed(const Layout& layout, BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_layout(layout) {}

    // Per DUT, at most one line: too many bad blocks (the list is then cut
    // back to m_blk_bad_max), else the first listed block, in list order,
    // that is block 0 (members that check it) or lies in the required good
    // block area. Every DUT is checked, active or not. True when the host
    // refused a socket failure.
    bool BadBlocksReadNotify() override {
        bool result = false;
        const u64 areaStart = m_needed_good_blk_start;
        const u64 areaEnd = areaStart + m_needed_good_blk_size;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            const u32 socket = SocketNumChange(i + 1);
            char msg[104] = "";
            if (m_bad_blk_listed[i] > m_blk_bad_max) {
                std::snprintf(msg, sizeof msg, "To many bad blocks on Skt%u, need:%u blocks", socket,
                              m_bad_blk_listed[i] + 1);
                m_bad_blk_listed[i] = m_blk_bad_max;
            } else {
                for (u32 k = 0; k < m_bad_blk_listed[i] && !msg[0]; ++k) {
                    const u32 b = m_bad_blk_list_p[i][k].block;
                    if (b == 0) {
                        if (m_layout.check_block0) std::snprintf(msg, sizeof msg, "Block 0 is bad on Skt%u", socket);
                        continue;
                    }
                    if (b >= areaStart && b < areaEnd)
                        std::snprintf(msg, sizeof msg, "Bad block in Required good block area on Skt%u", socket);
                }
                if (!msg[0]) continue;
            }
            if (!SocketFail(i, msg)) result = true;
        }
        return result;
    }

    // Logical block 0 on physical block 0 everywhere; any other block skips
    // the listed bad blocks from start on. A result past the device on any
    // DUT, active or not, is ERR_RANGE.
    void BlockNumTranslate(u32 logical, u32* phys, u32 start) override {
        if (logical == 0) {
            for (u32 i = 0; i < BB_NUM_DUTS; ++i) phys[i] = 0;
            return;
        }
        SkipWalk(logical, phys, start);
        for (u32 i = 0; i < BB_NUM_DUTS; ++i)
            if (phys[i] >= m_dev_blocks) Raise(ERR_RANGE, LINE_RANGE, m_layout.file, nullptr);
    }
    using BBMgr_Skip::BlockNumTranslate;

private:
    const Layout& m_layout;
};
