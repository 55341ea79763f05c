// Run-time library calls the module makes beyond the C++ standard library.
#pragma once

#include "NandTypes.h"

namespace rtl {

// Processor time in microseconds since start; wraps at 2^32.
u32 clock();

}  // namespace rtl
