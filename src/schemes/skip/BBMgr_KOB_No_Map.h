// The no-map boot-area schemes: the target keeps its code in a boot area of N
// blocks at the start of the device whose last R blocks are a reserve. The
// image fills the boot area below the reserve; a bad block there keeps its
// place in the layout and its data go to a good block of the reserve, taken
// from block N - 1 downwards in the order of the bad blocks. Nothing is
// written into the device about it: the target finds the replacement by the
// same rule. N and R follow from the page geometry.
//
// Invariants: each socket's map sends logical block j to j, or, for a bad
// block j below N - R, to the (l + 1)-th good block counted down from N - 1,
// where l is the number of listed bad blocks below j; every map entry lies
// below N. The maps are rebuilt from the lists at every power-up scan.
#pragma once

#include "BadBlockMgr.h"

#include <memory>
#include <string>

class BBMgrKOB_NoMapArea : public BadBlockMgr {
public:
    // Boot area and reserve of one page geometry.
    struct BOOT_AREA {
        u32 main_words;  // main-area words per page
        u32 pages_per_block;
        u32 boot_blocks;     // N
        u32 reserve_blocks;  // R, the last blocks of the boot area
    };

    // The base, then the scheme's own settings; the reserve and everything
    // after it leave the program map (without a commit).
    void Initialize() override;
    // The socket's map entry; logical blocks stop below N - R.
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;  // min(m_img_blocks, N - R)
    u32 NumBlocksReadGet() override;  // the virtual NumBlocksProgGet
    // The base checks, the scheme's count test per socket, then the maps.
    bool BadBlocksReadNotify() override;
    ~BBMgrKOB_NoMapArea() override;

protected:
    // file: the scheme's source file name (raises name it); dtorLine: the
    // destructor's trace line.
    BBMgrKOB_NoMapArea(const char* file, const char* dtorLine, BB_SCHEME_CTOR_PARAMS);

    // The scheme's settings, read after the base Initialize.
    /* 43 */ virtual void SettingsRead();
    // The count test of DUT dut (socket SocketNumChange(dut + 1)): the line to
    // post when the socket has too many bad blocks, else empty.
    /* 44 */ virtual std::string CountTest(u32 dut) = 0;

    // Listed bad blocks of the DUT below block.
    u32 ListedBelow(u32 dut, u32 block) const;

    u32 m_boot_area_blocks;      // N
    u32 m_boot_reserved_blocks;  // R
    std::unique_ptr<u32[]> m_block_map_p[BB_NUM_DUTS];

private:
    // Fills the DUT's map. exhaustedFails: a bad block that finds no good
    // block in the reserve raises; otherwise it keeps its own block (the
    // socket has failed already).
    void MapBuild(u32 dut, bool exhaustedFails);
    bool Listed(u32 dut, u32 block) const;

    const char* const m_file;
    const char* const m_dtor_line;
};
