// Scheme "Qualcomm MSM6100 style": the skip scheme under another name, base
// of the multiple-partition families.
#pragma once

#include "schemes/base/BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    explicit BBMgr_Qualcomm(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void NewImageDataNotify() override;  // nothing
    ~BBMgr_Qualcomm() override;
};
