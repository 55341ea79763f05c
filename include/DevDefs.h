// Device definition records. DEVPARMS, DEVPINS and DEVSECTORS are read by the
// host in memory, so their byte layout is part of the host interface (words
// in the controller's byte order). StdNandParamsPins is the algorithm's own.
#pragma once

#include "NandTypes.h"

#include <cstddef>

struct DEVPARMS {
    u32 parm_kind;          // 0
    u32 adapter_code;       // 4
    u16 parm_code;          // 8
    u16 maker_id;           // 10
    u16 device_id;          // 12
    u8 data_width;          // 14
    u8 reserved15;          // 15
    u32 device_bytes;       // 16
    u32 num_sectors;        // 20
    u16 num_pins;           // 24
    u16 supply_level_a;     // 26
    u16 supply_level_b;     // 28
    u16 supply_level_c;     // 30
    u32 parm_word32;        // 32
    u32 erase_busy_count;   // 36
    u32 prog_busy_count;    // 40
    u32 parm_word44;        // 44
    u32 bbmark_cfg;         // 48
    u32 op_flags;           // 52
    u32 timing_flags;       // 56
    u32 die_flags;          // 60
    u32 reserved64[5];      // 64
};
static_assert(sizeof(DEVPARMS) == 84, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, data_width) == 14, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, device_bytes) == 16, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, num_pins) == 24, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, supply_level_c) == 30, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, erase_busy_count) == 36, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, bbmark_cfg) == 48, "DEVPARMS layout");
static_assert(offsetof(DEVPARMS, die_flags) == 60, "DEVPARMS layout");

struct DEVPINS {
    u32 pin_name;
    u32 pin_kind;
};
static_assert(sizeof(DEVPINS) == 8, "DEVPINS layout");

struct DEVSECTORS {
    u32 first;  // first byte address of the block in the image, spare bytes included
    u32 last;   // last byte address
};
static_assert(sizeof(DEVSECTORS) == 8, "DEVSECTORS layout");

// Only pointers to these exist in this system (always null).
struct DEVPARMS_64;
struct DEVSECTORGROUPS;

struct StdNandParamsPins {
    u32 num_blocks;
    u32 die_blocks;
    u32 pages_per_block;
    u32 max_bad_blocks;
    u32 main_bytes;
    u32 spare_bytes;
    u32 ale_style;
    u32 read_busy_count;
    u32 reset_busy_count;
    u32 pin_we;
    u32 pin_oe;
    u32 pin_ale;
    u32 pin_cle;
    u32 pin_wp;
    u32 pin_se;
    u32 pin_spare;
    u32 block_offset;
    u8 unused;
    u8 wait_states;
};
