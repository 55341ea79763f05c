// Scheme "Belvaro Multiple Partition V2.1" (unique id 167): a registration of the multiple-partition
// base scheme under its own name; it behaves exactly as unique id 26.

#include "schemes/base/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTRATION("Belvaro Multiple Partition V2.1", "BBMgr_BelvaroMPF_V21", 167, BBMgr_QualcommMPF::Construct);
