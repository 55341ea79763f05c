// Scheme "KOB No Map style" (unique id 127), and the boot-area rule it shares
// with "KOB No Map Config style" (unique id 169): see BBMgr_KOB_No_Map.h.
// Scheme 127 fails a socket that has more bad blocks than the reserve holds,
// wherever on the device they lie.

#include "schemes/skip/BBMgr_KOB_No_Map.h"

#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <new>

namespace {

// Lines the host shows for the raises of the boot-area schemes.
enum : u16 {
    LINE_GEOMETRY = 71,
    LINE_MAP_ALLOC = 80,
    LINE_TRANSLATE = 118,
    LINE_RESERVE_EXHAUSTED = 171,
};

// Searched in this order, first match wins.
constexpr BBMgrKOB_NoMapArea::BOOT_AREA kBootAreas[] = {
    {512, 32, 1024, 32},
    {2048, 64, 512, 32},
    {4096, 64, 256, 16},
};

}  // namespace

BBMgrKOB_NoMapArea::BBMgrKOB_NoMapArea(const char* file, const char* dtorLine, BB_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
      m_boot_area_blocks(0),
      m_boot_reserved_blocks(0),
      m_file(file),
      m_dtor_line(dtorLine) {
    const BOOT_AREA* area = nullptr;
    for (const BOOT_AREA& a : kBootAreas) {
        if (a.main_words == m_page_size && a.pages_per_block == m_pages_per_block) {
            area = &a;
            break;
        }
    }
    // A device smaller than its boot area has no place for it either.
    if (!area || area->boot_blocks > m_dev_blocks)
        Raise(ERR_RANGE, LINE_GEOMETRY, m_file, "Device with these parameters is not found in table");
    m_boot_area_blocks = area->boot_blocks;
    m_boot_reserved_blocks = area->reserve_blocks;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        m_block_map_p[d].reset(new (std::nothrow) u32[m_boot_area_blocks]);
        if (!m_block_map_p[d]) Raise(ERR_ALG_SETUP, LINE_MAP_ALLOC, m_file, "No enough memory for block map");
        // Until the first scan every block stands for itself.
        for (u32 j = 0; j < m_boot_area_blocks; ++j) m_block_map_p[d][j] = j;
    }
}

BBMgrKOB_NoMapArea::~BBMgrKOB_NoMapArea() { dbgprintf("%s", m_dtor_line); }

void BBMgrKOB_NoMapArea::SettingsRead() {}

void BBMgrKOB_NoMapArea::Initialize() {
    BadBlockMgr::Initialize();
    SettingsRead();
    for (u32 b = m_boot_area_blocks - m_boot_reserved_blocks; b < m_dev_blocks; ++b)
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
}

u32 BBMgrKOB_NoMapArea::NumBlocksProgGet() {
    return std::min(m_img_blocks, m_boot_area_blocks - m_boot_reserved_blocks);
}

u32 BBMgrKOB_NoMapArea::NumBlocksReadGet() { return NumBlocksProgGet(); }

void BBMgrKOB_NoMapArea::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical >= m_boot_area_blocks) Raise(ERR_RANGE, LINE_TRANSLATE, m_file, nullptr);
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) phys[d] = m_block_map_p[d][logical];
}

u32 BBMgrKOB_NoMapArea::ListedBelow(u32 dut, u32 block) const {
    u32 n = 0;
    for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k)
        if (m_bad_blk_list_p[dut][k].block < block) ++n;
    return n;
}

bool BBMgrKOB_NoMapArea::Listed(u32 dut, u32 block) const {
    for (u32 k = 0; k < m_bad_blk_listed[dut]; ++k)
        if (m_bad_blk_list_p[dut][k].block == block) return true;
    return false;
}

void BBMgrKOB_NoMapArea::MapBuild(u32 dut, bool exhaustedFails) {
    const u32 n = m_boot_area_blocks;
    const u32 data = n - m_boot_reserved_blocks;
    u32* map = m_block_map_p[dut].get();
    for (u32 j = 0; j < n; ++j) {
        map[j] = j;
        if (j >= data || !Listed(dut, j)) continue;
        // The (l + 1)-th good block counted down from N - 1; bad blocks of the
        // reserve are passed over.
        u32 wanted = ListedBelow(dut, j) + 1;
        u32 f = n;
        while (wanted && f > data) {
            --f;
            if (!Listed(dut, f)) --wanted;
        }
        if (wanted) {
            if (exhaustedFails) Raise(ERR_RANGE, LINE_RESERVE_EXHAUSTED, m_file, "Too many bad blocks in Device");
            continue;
        }
        map[j] = f;
    }
}

bool BBMgrKOB_NoMapArea::BadBlocksReadNotify() {
    bool result = BadBlockMgr::BadBlocksReadNotify();
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        const std::string line = CountTest(d);
        const bool failed = !line.empty();
        if (failed && !SocketFail(d, line.c_str())) result = true;
        // A socket failed by the count test is out of the job: its exhausted
        // reserve must not end the job of the others.
        MapBuild(d, !failed);
    }
    return result;
}

namespace {

const char* const kFile = "BBMgr_KOB_No_Map";

class BBMgrKOB_No_Map : public BBMgrKOB_NoMapArea {
public:
    explicit BBMgrKOB_No_Map(BB_SCHEME_CTOR_PARAMS)
        : BBMgrKOB_NoMapArea(kFile, "BBMgrKOB_No_Map: dtor\n", BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgrKOB_No_Map>(params); }

protected:
    // Every listed bad block of the device counts against the reserve.
    std::string CountTest(u32 dut) override {
        const u32 n = m_bad_blk_listed[dut];
        if (n <= m_boot_reserved_blocks) return {};
        char line[80];
        std::snprintf(line, sizeof line, "Too many bad blocks in SKT%d (%d bad blks)", int(SocketNumChange(dut + 1)),
                      int(n));
        return line;
    }
};

}  // namespace

BB_SCHEME_REGISTRATION("KOB No Map style", kFile, 127, BBMgrKOB_No_Map::Construct);
