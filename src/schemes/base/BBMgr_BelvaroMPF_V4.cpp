// Scheme "Belvaro Multiple Partition v4" (unique id 292): a registration of the multiple-partition
// base scheme under its own name; it behaves exactly as unique id 26.

#include "schemes/base/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTRATION("Belvaro Multiple Partition v4", "BBMgr_BelvaroMPF_V4", 292, BBMgr_QualcommMPF::Construct);
