// Scheme "Belvaro Multiple Partition V3 Zentik" (unique id 256): a registration of the multiple-partition
// base scheme under its own name; it behaves exactly as unique id 26.

#include "schemes/base/BBMgr_QualcommMPF.h"

BB_SCHEME_REGISTRATION("Belvaro Multiple Partition V3 Zentik", "BBMgr_BelvaroMPF_V3", 256,
                       BBMgr_QualcommMPF::Construct);
