// Device definition of the MT29F2G08ABAEA in its 63-ball VFBGA package:
// 2048 blocks of 64 pages of 2048 + 64 bytes on an 8-bit bus, maker 0x2C,
// device 0xDA, one die, on-die ECC. The host reads DEVPARMS, DEVPINS and
// DEVSECTORS in memory (GetDevParms, GetDevPins, GetDevSectors); the
// algorithm's constructor alone reads the geometry and pin record.
#include "lm_alg.h"
#include "stdnand.h"

#include <array>

namespace MTI_MT29F2G08ABAEA_VFBGA63 {

namespace {

constexpr u32 kBlocks = 2048;
constexpr u32 kPagesPerBlock = 64;
constexpr u32 kPageBytes = 2048 + 64;
constexpr u32 kBlockBytes = kPagesPerBlock * kPageBytes;  // 0x21000

// Every block's first and last byte address in the image, spare areas included.
constexpr std::array<DEVSECTORS, kBlocks> MakeSectors() {
    std::array<DEVSECTORS, kBlocks> s{};
    for (u32 i = 0; i < kBlocks; ++i) s[i] = DEVSECTORS{i * kBlockBytes, i * kBlockBytes + kBlockBytes - 1};
    return s;
}

// Package positions without a connection read {0x1F, 0}.
constexpr std::array<DEVPINS, 63> MakePins() {
    std::array<DEVPINS, 63> p{};
    for (DEVPINS& e : p) e = DEVPINS{0x1F, 0};
    struct Connected {
        u32 position, name, kind;
    };
    constexpr Connected kConnected[] = {
        {0, 0x0C, 1},        {1, PIN_NAME_ALE, 1}, {3, 0x100A0, 1}, {4, PIN_NAME_WE, 4}, {5, 0x0F, 1},
        {7, PIN_NAME_OE, 4}, {8, PIN_NAME_CLE, 1}, {31, 0x20, 4},   {35, 0x01, 10},      {37, 0x21, 4},
        {39, 0x01, 10},      {40, 0x25, 4},        {41, 0x27, 4},   {42, 0x03, 11},      {43, 0x22, 4},
        {44, 0x23, 4},       {45, 0x24, 4},        {46, 0x26, 4},   {47, 0x03, 11},
    };
    for (const Connected& c : kConnected) p[c.position] = DEVPINS{c.name, c.kind};
    return p;
}

}  // namespace

DEVPARMS DevParms = {
    1,           // parm_kind
    55,          // adapter_code
    0x6400,      // parm_code
    0x2C,        // maker_id
    0xDA,        // device_id
    8,           // data_width
    0,           // reserved
    0x10800000,  // device_bytes: 2048 x 64 x 2112
    kBlocks,     // num_sectors
    63,          // num_pins
    330,         // supply_level_a
    800,         // supply_level_b
    300,         // supply_level_c
    0,           // parm_word32
    3000,        // erase_busy_count
    750,         // prog_busy_count
    3,           // parm_word44
    0x8000,      // bbmark_cfg: the mark offset is bits 0-14 (0)
    1,           // op_flags: two-cycle read command
    1,           // timing_flags
    0,           // die_flags: one die
    {0, 0, 0, 0, 0},
};

constinit std::array<DEVPINS, 63> DevPins = MakePins();
constinit std::array<DEVSECTORS, kBlocks> DevSectors = MakeSectors();

StdNandParamsPins NandParamsPins = {
    kBlocks,         // num_blocks
    kBlocks,         // die_blocks
    kPagesPerBlock,  // pages_per_block
    40,              // max_bad_blocks
    2048,            // main_bytes
    64,              // spare_bytes
    3,               // ale_style: two column and three row cycles
    300,             // read_busy_count
    500,             // reset_busy_count
    PIN_NAME_WE,
    PIN_NAME_OE,
    PIN_NAME_ALE,
    PIN_NAME_CLE,
    PIN_NAME_WP,
    PIN_NAME_SE,
    0,  // pin_spare
    0,  // block_offset
    0,  // not read
    0,  // wait_states
};

}  // namespace MTI_MT29F2G08ABAEA_VFBGA63

// Special mark codes of x16 small-page devices (unused by this x8 device):
// a whole-word mark at spare position 0, the end code at position 6.
u16 default_BBmark_16bitsmallpage[33] = {2, 0, 0, 0, 0, 0, 15};
u8 bDisable_QS = 0;

VKAlgorithm* AlgoCreate() {
    namespace dev = MTI_MT29F2G08ABAEA_VFBGA63;
    StdNand* alg = StdNand::CreateObj(&dev::DevParms, dev::DevPins.data(), dev::DevSectors.data(),
                                      &dev::NandParamsPins, u32(0), u32(0), u32(0), u32(0), u32(0), false);
    return alg;
}
