// Scheme "Datalight FlashFX Pro 3.3" (unique id 206): the "dBBM5.00" header
// of FlashFX Pro 3.3 (see FlashFxV33Family.h).
//
// R = floor(N x 24 / 1024) reserved blocks at the device end ("BB: max
// allowed" below N replaces it); per socket the highest good block is the
// next header location and the good block below it receives the header,
// which the image carries in logical block H = image blocks - 2. Listed data
// blocks are replaced by the free reserved blocks from the top down.
#pragma once

#include "schemes/formats/FlashFxV33Family.h"

class BBMgrDatalight_v33 : public BBMgr_FlashFxV33Family {
public:
    BBMgrDatalight_v33(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgrDatalight_v33() override;
};
