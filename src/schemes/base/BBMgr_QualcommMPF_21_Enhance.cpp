// Scheme "QMP v2.1 Enhance" (unique id 266): a registration of the
// multiple-partition scheme v2.1 under its own name; it behaves exactly as
// unique id 115.

#include "schemes/base/BBMgr_QualcommMPF_21.h"

BB_SCHEME_REGISTRATION("QMP v2.1 Enhance", "BBMgr_QualcommMPF_21_Enhance", 266, BBMgr_QualcommMPF_21::Construct);
