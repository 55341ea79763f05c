// Two further registrations of the scheme "Skip Bad Blocks": the target
// platforms "Skip with Atmel BBM Largepage" (unique id 181) and "Skip With 3
// ByteECC" (unique id 278) expect nothing but the plain skip layout, so both
// build a BBMgr_Skip; only the display name and id differ.

#include "schemes/base/BBMgr_Skip.h"

namespace skip_atmel_largepage {
BB_SCHEME_REGISTRATION("Skip with Atmel BBM Largepage", "BBMgr_Skip", 181, BBMgr_Skip::Construct);
}

namespace skip_3byte_ecc {
BB_SCHEME_REGISTRATION("Skip With 3 ByteECC", "BBMgr_Skip", 278, BBMgr_Skip::Construct);
}
