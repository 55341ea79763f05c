// Scheme "Qualcomm MSM6100 style" (unique id 6).

#include "schemes/base/BBMgr_Qualcomm.h"

#include "dbg.h"

BB_SCHEME_REGISTRATION("Qualcomm MSM6100 style", "BBMgr_Qualcomm", 6, BBMgr_Qualcomm::Construct);

BBMgr_Qualcomm::BBMgr_Qualcomm(BB_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BB_SCHEME_CTOR_ARGS) {}

BadBlockMgr* BBMgr_Qualcomm::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Qualcomm>(params); }

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgprintf("BBMgr_Qualcomm: dtor\n"); }

void BBMgr_Qualcomm::NewImageDataNotify() {}
