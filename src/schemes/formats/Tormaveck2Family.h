// The two "Tormaveck2" schemes of a voice product: fixed regions with skip
// translation, a few dynamically placed blocks, and a management page that
// tells the firmware where everything ended up on each socket.
//
// Page 0 of logical blocks 0 and 65 holds the socket's management page (raw
// page, 0xFF but for the fields; 32-bit values big-endian):
//     0  "Tormaveck2"
//    10  slot s (s < 100) at 10 + 4s
//   124  code of bytes 0-127
//   128  slot s (100 <= s < 200) at 128 + 4(s - 100): the language groups
//   252  code of bytes 128-255
//   256  slot 200 + j at 256 + 4j: the j-th listed bad block
// A slot holds block x W, the byte address of the block's main area (W main
// bytes per block). Each code is tools_calculate_ecc of its 128-byte half,
// computed while its own four bytes are still 0xFF.
//
// Inside a region a logical block skips the socket's bad blocks counted from
// the region start and is capped at the region's last block. A dynamic
// placement is the first run of good blocks at or after a start. Image blocks
// that hold block addresses (of the language groups and of the dynamic
// blocks) are copied per socket into the host work space and re-pointed to
// where the addressed block lies on that socket, with the code of every
// re-pointed word at the same place of the block that follows.
//
// Kept true: after BadBlocksReadNotify each socket's management page and
// block copies describe the last scan; the image copies in the work space are
// the image as loaded at Initialize.
#pragma once

#include <vector>

#include "schemes/base/BBMgr_Skip.h"

class Tormaveck2Family : public BBMgr_Skip {
public:
    using BBMgr_Skip::BlockNumTranslate;

    // Name at the start of the management page.
    static constexpr const char* kName = "Tormaveck2";
    static constexpr u32 GROUP_BLOCKS = 398;

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    ~Tormaveck2Family() override;

    void Store_Address_Into_Managment_Block(int dut, u32 slot, u32 block);
    void Store_ECC_Into_Managment_Block(int dut, u32 half, u32 code);
    u32 Search_Valid_Block(int dut, u32 a);
    u32 Assign_Dynamic_Region(int dut, u32 a, u32 run);
    // The 4-byte code of len bytes (big-endian value: byte 0 zero, byte 1 the
    // column parities of the XOR of all bytes, bytes 2-3 the even/odd line
    // parities of the byte index; only index bits 0 and 1 when len <= 4).
    static u32 tools_calculate_ecc(const uchar* data, uchar len);

protected:
    // Scheme 51 (three groups at fixed places) or 65 (4 or 5 groups at the
    // device end).
    Tormaveck2Family(bool variant1, const char* file, BB_SCHEME_CTOR_PARAMS);

    // A block kept per socket in the work space: the image copy at unit
    // image_index (units of one raw block), DUT d's at image_index + stride x (d + 1).
    struct CopiedBlock {
        u32 block;
        u32 image_index;
        u32 stride;
    };

    u32 GroupCount() const { return m_variant1 ? m_language_cnt : 3; }
    u32 GroupStart(u32 g) const;
    u32 DynCount() const { return m_variant1 ? 10 : 8; }
    uchar* CopyOf(const CopiedBlock& c, int dut) const;  // dut -1: the image copy
    const CopiedBlock* CopiedAt(u32 block) const;
    void ResetCopies();
    u32 Translate(u32 dut, u32 logical) const;
    u32 GroupTranslate(u32 dut, u32 g, u32 offset) const;
    // Rewrites the address words of DUT copies of src, codes into code.
    void Repoint(u32 src, u32 code, const u32* target);

    uchar* m_mgmt_page_p[BB_NUM_DUTS];
    u32 m_dyn_blocks[BB_NUM_DUTS][10] = {};
    u32 m_lang_blocks[BB_NUM_DUTS][6][2] = {};
    u32 m_language_cnt = 0;
    uchar* m_work_space_p = nullptr;
    u32 m_mgmt_main_bytes;
    u32 m_mgmt_spare_bytes;
    u32 m_mgmt_page_bytes;

private:
    bool m_variant1;
    const char* m_file;
    std::vector<CopiedBlock> m_copies;
    std::vector<int> m_copy_at;  // per logical block: index into m_copies, or -1
};
