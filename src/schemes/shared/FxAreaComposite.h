// One device shared by two inner schemes, both built through the scheme
// registry at the first Initialize and owned by the composite: an inner
// scheme over the whole device, and "Datalight FlashFX Pro 4.1" (id 210) over
// an area whose block 0 is device block F (m_fx_start).
//
// Page 0 of the FlashFX scheme's two block-map blocks is each socket's
// block-map page with the FlashFX spare mark; every other page comes through
// the whole-device scheme. Only 2048-byte pages. The members differ in where
// the FlashFX area lies, in how blocks are translated and bad blocks
// reported, and in their file name, raise lines and messages (a Desc).
#pragma once

#include "BadBlockMgr.h"

class FxAreaComposite : public BadBlockMgr {
public:
    static constexpr int FX_ID = 210;

    // What a member of the family is.
    struct Desc {
        const char* file;         // source file name, passed with every raise
        const char* name;         // class name of the debug lines
        int inner_id;             // the scheme over the whole device
        u16 line_unsupported;     // Construct: an id nobody registered
        u16 line_name;            // Construct: the registry cannot name the scheme
        u16 line_construct;       // Construct: the registry cannot build it
        u16 line_page_size;       // not a 2048-byte page
        u16 line_inner_missing;   // the whole-device scheme was not built
        const char* inner_missing;
        u16 line_fx_missing;      // the FlashFX scheme was not built
        u16 line_page_range;      // PageDataGet outside the programmed blocks
        bool commit_restored;     // a block selection put back is committed at once
    };

    FxAreaComposite(BB_SCHEME_CTOR_PARAMS, const Desc& desc, u32 fxStart);
    // Builds the registered scheme id from params, reporting through params'
    // host; an id nobody registered, or a scheme the registry cannot name or
    // build, raises.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id, const Desc& desc);

    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    void PageDataGetRead(u32 block, u32 page, uchar*& dst, ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    ~FxAreaComposite() override;

protected:
    // The debug line and the base Initialize; raises unless pages are 2048 bytes.
    void InitializeBegin();
    // Builds the inner schemes (the FlashFX one over the device less its
    // first fxSkip blocks) once, initialises both and selects the FlashFX
    // block-map blocks.
    void InnerSchemesInitialize(u32 fxSkip);
    // Whether (block, page) is a FlashFX block-map page.
    virtual bool FxBmpPage(u32 block, u32 page);
    // First of the two FlashFX block-map blocks in this scheme's numbering.
    u32 FxBmpFirstBlock();

    const Desc& m_desc;
    BadBlockMgr* m_inner_p;
    BadBlockMgr* m_fx_p;
    u32 m_fx_start;  // F

private:
    // The record of this scheme's own words with the block counts reduced
    // by skip (0 for the whole device).
    BB_SCHEME_PARAMS InnerParams(u32 skip);
    // The FlashFX scheme's Initialize; the block-map selection it makes in
    // its own numbering is undone.
    void FxInitialize();
};
