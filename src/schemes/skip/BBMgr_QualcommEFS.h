// EFS region schemes: the image is a boot/code region of B logical blocks at
// its start and an EFS (embedded file system) region that begins at image
// block I and must start on device block D, which may lie further into the
// device than I. On every socket the boot/code region goes from device
// block 0 on and the EFS region from device block D on, each skipping the
// socket's bad blocks; the logical blocks from B up to I carry no data and
// are taken out of the host's program selection. The D - B blocks before D
// (the padding) take the bad blocks of the boot/code region.
//
// The translation is a per-socket map built after every bad block scan. The
// members differ in the checks that fail a socket after the scan and in the
// gap: BBMgr_QualcommEFS leaves it unmapped, BBMgr_QualcommSkipEFS goes on
// placing its blocks after the boot/code region while they stay below D.
//
// Invariants (kept by Initialize): I <= D < m_dev_blocks and B <= D, so the
// gap, the boot/code region and the EFS start all lie inside the device and
// the maps; a map entry is a device block or EFS_NO_BLOCK, and a translation
// never hands out a block at or past the device end.
#pragma once

#include "schemes/base/BBMgr_Qualcomm.h"

class BBMgr_EfsRegion : public BBMgr_Qualcomm {
public:
    // A logical block without a device block.
    static constexpr u32 EFS_NO_BLOCK = 0xFFFFFFFFu;

    // What fails a socket after the scan (at most one line per socket).
    enum EFS_CHECK_E : u8 {
        EFS_CHECK_START_AND_PADDING,  // D bad, else more bad blocks up to D than padding
        EFS_CHECK_PADDING,            // more bad blocks up to D than padding
        EFS_CHECK_RESERVE,            // more bad blocks on the device than padding
    };

    struct Layout {
        const char* file;  // source file the raises of Initialize and the translation name
        u16 line_fs_order;  // I > D
        u16 line_setting;   // D or B out of range
        u16 line_map_alloc;
        u16 line_range;      // translation outside the device
        EFS_CHECK_E check;
        bool gap_skips;      // the gap goes on after the boot/code region while below D
    };

    // Every StdNand::Initialize: the three features (an absent one keeps the
    // value it had), their checks, the padding, the maps (taken once) and
    // the deselection of the gap from programming (no commit).
    void Initialize() override;
    // phys[d] = socket d's map entry; an unmapped block gives the entry of
    // the logical block just before the EFS start of the image.
    void BlockNumTranslate(u32 logical, u32* phys) override;
    using BBMgr_Skip::BlockNumTranslate;
    // The base checks, then the member's; when all pass, the maps are
    // rebuilt. True when the host refused a socket failure.
    bool BadBlocksReadNotify() override;
    ~BBMgr_EfsRegion() override;

    // Builds the four maps from the (ascending) bad block lists.
    void MapBlocks();

protected:
    BBMgr_EfsRegion(const Layout& layout, BB_SCHEME_CTOR_PARAMS);

    u32 m_image_fs_start;   // I
    u32 m_device_fs_start;  // D
    u32 m_fs_padding;       // D - B
    u32 m_boot_code_size;   // B
    const char* m_spec_func_fs_device_start;
    const char* m_spec_func_fs_image_start;
    const char* m_spec_func_boot_code_size;
    u32* m_block_map_p[BB_NUM_DUTS];  // m_dev_blocks entries each

private:
    const Layout& m_layout;
};

// Scheme "Qualcomm MSM6100 EFS style": the gap is unmapped; a socket whose
// block D is bad, or that has more bad blocks up to D than padding, fails.
class BBMgr_QualcommEFS : public BBMgr_EfsRegion {
public:
    explicit BBMgr_QualcommEFS(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_QualcommEFS() override;

    // The regions as this scheme lays them out and raises about them, with
    // the check after the scan of the scheme or of a member that keeps them.
    static constexpr Layout QualcommEfsLayout(EFS_CHECK_E check) {
        return Layout{"BBMgr_QualcommEFS", 98, 104, 112, 190, check, false};
    }

protected:
    BBMgr_QualcommEFS(const Layout& layout, BB_SCHEME_CTOR_PARAMS);
};
