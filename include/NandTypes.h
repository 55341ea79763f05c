// Fixed-width types shared by the module and the host.
//
// The controller is a 32-bit machine: every "long" word the module exchanges
// with the host or keeps in a record is 32 bits, on every build, so the
// module uses u32 and never a bare unsigned long.
#pragma once

#include <cstdint>

typedef std::uint8_t u8;
typedef std::uint16_t u16;
typedef std::uint32_t u32;
typedef std::uint64_t u64;
typedef std::int32_t s32;
typedef unsigned char uchar;
typedef unsigned short ushort;
