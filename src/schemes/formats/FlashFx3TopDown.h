// FlashFX 3.0 block-map pages whose map is built by one walk from the last
// device block down, shared by the Marvell-ECC and the two-boot-image
// layouts.
//
// The walk puts the two block-map copies into the first two adjacent good
// blocks from the top. A bad block met there is marked bad; when the block
// below a good one is bad, the good one is given up with it (both marked
// bad). Replacements then follow directly below the pair, one per listed
// data block in ascending order, stepping over listed reserve blocks. Map
// entry k always stands for block N - 1 - k.
//
// Kept true: no block-map copy and no replacement lies outside the reserve;
// a socket whose layout does not fit is failed and its layout dropped.
#pragma once

#include "schemes/formats/BBMgr_Datalight_v3.h"

class BBMgrFlashFx3TopDown : public BBMgrDatalight_v3 {
public:
    // Builds both copies of every socket; true when a socket failure report
    // was answered with "stop".
    bool BMPBufferGenerate() override;

protected:
    BBMgrFlashFx3TopDown(BB_SCHEME_CTOR_PARAMS, const ErrorSites& sites);

    // Listed blocks below this one are not the file system's: they get no
    // replacement and no map entry.
    virtual u32 FsStartBlock() const { return 0; }
    // Map entry of the reserve block that replaces the data block b.
    virtual u32 ReplacementEntry(u32 block) { return flashfx::MAP_REPLACES + block; }
    virtual flashfx::BmpHeader BmpHeaderGet() { return BmpHeaderV3(); }
    // Completes the spare area of a written block-map page (left 0xFF here).
    virtual void BmpSpareFill(uchar*) {}

    // The walk for socket s over map (mapWords entries, at least the reserve
    // size): sets m_BMPPhyBlock[s] and the replacement words. False when the
    // layout does not fit into the reserve; need is then the number of
    // blocks from the top it would take.
    bool MapWalkFromTop(u32 s, u32* map, u32 mapWords, u32& need);

    u32 m_LastBlock;
    // Sockets already failed by the scheme before the pages are built; their
    // layout is dropped without a further report.
    u32 m_failed_mask = 0;
};
