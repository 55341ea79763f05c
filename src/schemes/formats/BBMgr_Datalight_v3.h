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
    std::vector<uchar> m_page_store;  // the eight BMP pages and the blank page
};
