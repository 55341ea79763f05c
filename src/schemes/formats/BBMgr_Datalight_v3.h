// Scheme "Datalight FlashFX Pro 3.0" (unique id 76): the FlashFX Pro 3.0
// reserved block area and its two block-map pages per socket.
//
// The last R = floor(N x 24 / 1024) blocks form the reserve; the image's data
// blocks go one to one into the blocks below it, and a data block that is bad
// on a socket is replaced, on that socket only, by a good reserve block taken
// from the top down. Page 0 of two adjacent good reserve blocks holds the two
// copies of the socket's block-map page; they are logical blocks D and D + 1
// (D = image blocks - R), the last two blocks programmed.
//
// Kept true: after BadBlocksReadNotify every listed data block of a socket
// holds its replacement (or 0xFFFFFFFF when the socket was failed), and a
// socket that cannot hold the layout has no block-map pages (null pointers)
// and its block-map blocks translate to 0xFFFFFFFF.
#pragma once

#include "BadBlockMgr.h"
#include "schemes/formats/FlashFxBmp.h"

#include <vector>

class BBMgrDatalight_v3 : public BadBlockMgr {
public:
    BBMgrDatalight_v3(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    u32 NumWordsProgPerPageGet(u32 block, u32 page) override;
    u32 NumWordsReadPerPageGet(u32 block, u32 page) override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;
    int HasSpecialBBmark() override;
    u16* GetSpecialBBmark() override;
    ~BBMgrDatalight_v3() override;

    // Builds both block-map copies of all four sockets; true when a socket
    // failure report was answered with "stop".
    virtual bool BMPBufferGenerate();
    // Fills the block map of one socket, assigns its replacement blocks and
    // returns the physical block of copy 1 (0xFFFFFFFF: no free pair).
    virtual u32 BlockMapGenerate(int socket, u32* map, bool from_top);

    void InsertParityBit(u16& value, int mode, int bit);
    void InsertParityBit(u32& value, int mode, int bit);
    u32 DclEccGenerate(const uchar* data, u32 count);

protected:
    // Source file and lines of the errors a FlashFX 3.0 class raises from the
    // steps it shares with this one.
    struct ErrorSites {
        const char* file;
        u16 image_blocks;     // "Image blks exceed device blks"
        u16 uba_size;         // "UBA area exceeds device size."
        u16 rba_size;         // "RBA area exceeds device size."
        u16 uba_in_rba;       // "UBA start block is in RBA area."
        u16 image_too_small;  // "Image blks fewer than RBA blks"
        u16 mark_8bit;
        u16 mark_width;
        u16 bmp_copy;  // "assert failed: bmp_copy<2 && bmp_copy>=0"
        u16 parity32;
        u16 parity16;
    };
    BBMgrDatalight_v3(BB_SCHEME_CTOR_PARAMS, const ErrorSites& sites);

    // The page buffers, the areas for a reserve of r blocks at the device end
    // and their checks, D, and the selection of D and D + 1 for programming.
    void AreasSetUp(u32 r);
    // Takes the special bad-block mark array of a 16-bit device from the host.
    void SpecialBBMarkSetUp();
    // Socket s cannot hold the layout: no block-map pages, and neither its
    // block-map blocks nor its listed blocks are programmed.
    void SocketLayoutDrop(u32 s);
    // The size checks of socket s's layout: the reserve (too small unless
    // reserveFits; the failure names need blocks) and the block-map page
    // (an entry for each listed block and the two block-map blocks). Each
    // failure is posted, stop set when the host answers stop; true when the
    // socket failed either.
    bool LayoutSizeFails(u32 s, bool reserveFits, u32 need, u32 entries, bool& stop);
    // The header fields of this scheme: the blocks below the reserve, the
    // block size code and the reserve size.
    flashfx::BmpHeader BmpHeaderV3();

    // True for page 0 of the two block-map blocks.
    bool IsBmpPage(u32 block, u32 page) const { return page == 0 && block >= m_BMPLogicalBlock; }

    u32 m_RBAStartBlock = 0;
    u32 m_RBABlocks = 0;
    u32 m_UBAStartBlock = 0;
    u32 m_BMPLogicalBlock = 0;
    u32 m_PageBytes = 0;
    uchar* m_BMPPage[BB_NUM_DUTS][2] = {};
    uchar* m_BlankPage = nullptr;
    u16* m_SpecialBBMark_p = nullptr;
    u32 m_BMPPhyBlock[BB_NUM_DUTS] = {};

private:
    ErrorSites m_sites;
    std::vector<uchar> m_page_store;  // the eight BMP pages and the blank page
};
