// Enumerations and records shared by the algorithm, the schemes and the host.
#pragma once

#include "NandTypes.h"

#include <cstddef>

// Result codes of the device operations.
enum ALG_RESULT_E : u32 {
    ALG_RESULT_OK = 0,
    ALG_RESULT_ABORTED = 1,
    ALG_RESULT_FAILED = 2,
    ALG_RESULT_BLANK_FAIL = 3,
    ALG_RESULT_PROGRAM_FAIL = 6,
    ALG_RESULT_ERASE_FAIL = 10,
    ALG_RESULT_VERIFY_FAIL = 11,
    ALG_RESULT_READ_FAIL = 12,
};

// Kind of host object an algorithm expects.
enum PROG_API_TYPE_E : u32 {
    PROG_API_TYPE_BASIC = 1,
    PROG_API_TYPE_FLASH = 2,
};

// Scope of the enumerations the algorithm and the host share.
class AlgorithmTypes {
public:
    // Device operation named in a failure report.
    enum DEV_OP_E : u32 {
        ID_CHECK = 0,
        BLANK_CHECK = 1,
        ERASE = 2,
        PROGRAM = 3,
        VERIFY = 5,
        READ = 6,
        BB_MARK_READ = 7,
        NO_DEV_OP = 23,
    };

    // Algorithm family (low 16 bits of the type word).
    enum ALGO_TYPE_E : u32 {
        ALGO_TYPE_GENERIC = 1,
        ALGO_TYPE_FLASH = 2,
        ALGO_TYPE_PAGED_FLASH = 5,
    };

    // Optional capabilities the host may ask about.
    enum ALG_SUPPORT_QUERY_E : u32 {
        ALG_SUPPORT_BASIC = 0,
        ALG_SUPPORT_MASS_STORAGE = 2,
    };

    // 8-bit oscillator frequency code.
    typedef u8 OSC_FREQ_E;
};

// The image window of one program, verify or read call. Shared with the host
// in memory: the offsets below are those of the controller (32-bit pointers).
struct ImagePageInfo {
    uchar* beg_data_p;          // first byte of the window in memory
    uchar* end_data_p;          // last valid byte of the window
    u32 beg_image_offset;       // image byte offset of beg_data_p, low word
    u32 first_block;            // first logical block of the call
    u32 num_blocks;             // number of logical blocks of the call
    u8 host_flag20;             // host flags: the algorithm writes 0, 1, 1, 1, 0
    u8 host_flag21;
    u16 host_flag22;
    u16 host_flag24;
    u8 host_flag26;
    u32 beg_image_offset_hi;    // image byte offset, high word
    u32 source_kind;            // 4: the image comes from the mass-storage stream
    u64 ms_image_offset;        // stream offset; all ones: use the image offset

    enum : u32 { SOURCE_MASS_STORAGE = 4 };
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(ImagePageInfo, end_data_p) == 4, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, beg_image_offset) == 8, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, first_block) == 12, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, num_blocks) == 16, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, beg_image_offset_hi) == 28, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, source_kind) == 32, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, ms_image_offset) == 40, "ImagePageInfo layout");
#endif
static_assert(offsetof(ImagePageInfo, host_flag21) == offsetof(ImagePageInfo, host_flag20) + 1, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, host_flag26) == offsetof(ImagePageInfo, host_flag20) + 6, "ImagePageInfo layout");
