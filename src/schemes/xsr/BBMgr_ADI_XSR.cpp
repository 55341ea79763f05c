// Scheme "XSR with ADI solution" (unique id 172).

#include "schemes/xsr/BBMgr_ADI_XSR.h"

#include "codec/hamming.h"
#include "dbg.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_ADI_XSR";

// Lines the host shows for the raises of this file.
enum : u16 {
    LINE_FEATURE = 232,
    LINE_PARTITION = 196,
    LINE_RBA_MISMATCH = 262,
    LINE_IMAGE_BLOCKS = 265,
    LINE_RBA_EXCEEDS = 268,
    LINE_UNLOCKED_BELOW = 271,
    LINE_UNLOCKED_IN_RBA = 274,
    LINE_BOOT_SIZE = 277,
    LINE_RBA_NOT_AT_IMAGE_END = 280,
    LINE_FORMAT_START_SIZE = 371,
    LINE_TRANSLATE_RANGE = 452,
    LINE_TRANSLATE_CTL = 471,
    LINE_TRANSLATE_DEVICE = 483,
};

const uchar kMapHeader[4] = {0xFE, 0xFC, 0x01, 0x00};

// GetECC: bit i of the 24-bit code (byte 0 in bits 0-7, byte 1 in 8-15,
// byte 2 in 16-23); a data bit's address is 8 x byte offset + bit number.
// Each byte holds four address bits, the "clear" parity in the lower and
// the "set" parity in the higher bit of each pair.
using codec::AddrClear;
using codec::AddrSet;
constexpr std::array<codec::ParityBit, 24> Layout(const int (&addressBits)[12]) {
    std::array<codec::ParityBit, 24> l{};
    for (int i = 0; i < 12; ++i) {
        l[std::size_t(2 * i)] = AddrClear(addressBits[i]);
        l[std::size_t(2 * i + 1)] = AddrSet(addressBits[i]);
    }
    return l;
}
constexpr int kByteBusBits[12] = {5, 6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4};
constexpr int kWordBusBits[12] = {6, 7, 8, 9, 10, 11, 0, 1, 2, 3, 4, 5};
constexpr std::array<codec::ParityBit, 24> kByteBusLayout = Layout(kByteBusBits);
constexpr std::array<codec::ParityBit, 24> kWordBusLayout = Layout(kWordBusBits);

}  // namespace

const GbbmFrame::Member BBMgr_ADI_XSR::MEMBER{
    kFile,
    nullptr,  // no destructor line
    4,        // RSV1, RSV2, first UPCB, UPCB2 from the bottom of the RBA
    2,        // first LPCB, LPCB2 from the top of the device
    127,      // one map sector
    6,        // page kinds 0-5
    X16_SPARE_FIXED,
    true,  // the control blocks are read back with the image
    BOOT_AREA_BLOCKS,
};

const BBMgr_GBBM22_OZEK::PcbFormat BBMgr_ADI_XSR::FORMAT{
    0x00010000,
    CTL_LPCB2,
    BOOT_AREA_BLOCKS,  // the locked map from the XSR area on
    1,                 // one map sector
};

BB_SCHEME_REGISTRATION("XSR with ADI solution", kFile, 172, BBMgr_ADI_XSR::Construct);

BBMgr_ADI_XSR::BBMgr_ADI_XSR(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_GBBM2_RUX_RFS121(BB_SCHEME_CTOR_ARGS, MEMBER, nullptr, FORMAT), m_dwBootLoaderBlks(0) {}

BBMgr_ADI_XSR::~BBMgr_ADI_XSR() {}

BadBlockMgr* BBMgr_ADI_XSR::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_ADI_XSR>(params); }

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_ADI_XSR::InitializePartInfo() {
    PartitionNumSet(
        m_partitions.Read(*this, m_flashapi_p, LINE_PARTITION, kFile, XsrPartitionList::READ_LAST_WHEN_NONE));
}

void BBMgr_ADI_XSR::Initialize() {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    InitializePartInfo();
    u32 unlockedStart = 0;
    SFValueGetPrivate(m_unlocked_feature_name, &unlockedStart, LINE_FEATURE, kFile);
    u32 rbaSize = 0;
    SFValueGetPrivate(m_spec_func_RBA_size, &rbaSize, LINE_FEATURE, kFile);
    ReserveAndInitialize(rbaSize);

    SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, LINE_FEATURE, kFile);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, LINE_FEATURE, kFile);
    SFValueGetPrivate(m_spec_func_boot_size, &m_dwBootLoaderBlks, LINE_FEATURE, kFile);
    char line[112];
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%u, m_usRBABlkAmount=%u m_dwBootLoaderBlks = %u", m_usRBAStartNo,
                  m_usRBABlkAmount, m_dwBootLoaderBlks);
    m_flashapi_p->EvtLogPost(line);
    UnlockedStartSet(unlockedStart);
    m_data_blocks = m_img_blocks >= m_usRBABlkAmount ? m_img_blocks - m_usRBABlkAmount : 0;

    const u64 rbaEnd = u64(m_usRBAStartNo) + m_usRBABlkAmount;
    if (rbaSize != m_usRBABlkAmount) FrameRaise(ERR_ALG_SETUP, LINE_RBA_MISMATCH, "RBA block number does not match");
    if (m_img_blocks > m_dev_blocks) FrameRaise(ERR_ALG_SETUP, LINE_IMAGE_BLOCKS, "Image blks exceed device blks");
    if (rbaEnd > m_dev_blocks) FrameRaise(ERR_ALG_SETUP, LINE_RBA_EXCEEDS, "RBA area exceeds device size.");
    if (m_UnlockedAreaStartBlk < BOOT_AREA_BLOCKS)
        FrameRaise(ERR_ALG_SETUP, LINE_UNLOCKED_BELOW, "Start of second partition is below UBA start");
    if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
        FrameRaise(ERR_ALG_SETUP, LINE_UNLOCKED_IN_RBA, "Start of second partition overlaps with RBA area");
    if (m_dwBootLoaderBlks >= BOOT_AREA_BLOCKS)
        FrameRaise(ERR_ALG_SETUP, LINE_BOOT_SIZE, "bootloader block size overlaps with XSR area");
    // Data pages are found by logical block - data blocks, control blocks by
    // logical block - RBA start: the two agree only when the RBA closes the
    // image.
    if (rbaEnd != m_img_blocks)
        FrameRaise(ERR_ALG_SETUP, LINE_RBA_NOT_AT_IMAGE_END, "RBA area is not at the end of the image");

    // Padding blocks of the boot area and the RBA behind the control blocks
    // are not programmed; the control blocks are.
    for (u32 b = m_dwBootLoaderBlks; b < BOOT_AREA_BLOCKS; ++b)
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    for (u32 b = m_usRBAStartNo; b < m_usRBAStartNo + CtlBlocks(); ++b)
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
    for (u32 b = m_usRBAStartNo + CtlBlocks(); b < m_dev_blocks; ++b)
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    m_flashapi_p->BlockEnableCommit();
}

// ---------------------------------------------------------------------------
// Translation and replacement

void BBMgr_ADI_XSR::BlockNumTranslate(u32 logical, u32* phys) {
    if (logical > NumBlocksProgGet()) FrameRaise(ERR_RANGE, LINE_TRANSLATE_RANGE, nullptr);
    if (logical < BOOT_AREA_BLOCKS) {
        // Skip the DUT's bad blocks met on the way; block 0 is never skipped.
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            u64 p = logical, lo = 0;
            u32 c;
            do {
                c = ListedInRange(d, lo ? lo : 1, p);
                lo = p + 1;
                p += c;
            } while (c);
            if (p >= m_dev_blocks) FrameRaise(ERR_RANGE, LINE_TRANSLATE_RANGE, nullptr);
            phys[d] = u32(p);
        }
        return;
    }
    if (logical >= m_usRBAStartNo) {
        const u32 k = logical - m_usRBAStartNo;
        if (k >= CtlBlocks()) FrameRaise(ERR_RANGE, LINE_TRANSLATE_CTL, nullptr);
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) phys[d] = m_ctl_blk[k][d];
        return;
    }
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (logical >= m_dev_blocks)
            FrameRaise(ERR_ALG_SETUP, LINE_TRANSLATE_DEVICE, "effective block number exceeds device size");
        phys[d] = logical;
        for (u32 i = 0; i < m_bad_blk_listed[d]; ++i) {
            if (m_bad_blk_list_p[d][i].block == logical) {
                phys[d] = m_bad_blk_list_p[d][i].value;
                break;
            }
        }
    }
}

bool BBMgr_ADI_XSR::BadBlocksReadNotify() {
    dbgprintf("BBMgr_ADI_XSR::Initialize\n");
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) m_pages_valid[d] = false;
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    char line[128];
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        const u32 n = m_bad_blk_listed[d];
        if (n > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%u, max allowed is %u \n", n,
                          SocketNumChange(d + 1), m_blk_bad_max);
            if (!SocketFail(d, line)) stop = true;
            continue;
        }
        // Each boot-area bad block takes one padding block.
        const u32 boot = ListedInRange(d, 0, BOOT_AREA_BLOCKS - 1);
        if (boot > BOOT_AREA_BLOCKS - m_dwBootLoaderBlks) {
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks in BootLoader Area on the device need:%u blocks of padding "
                          "on DUT%u \n",
                          boot, SocketNumChange(d + 1));
            if (!SocketFail(d, line)) stop = true;
        }
    }
    if (stop) return true;
    return PCBBufferGenerate() != 0;
}

// ---------------------------------------------------------------------------
// Pages

int BBMgr_ADI_XSR::PCBBufferGenerate() {
    PartEntriesBuild(LINE_FORMAT_START_SIZE);
    return GbbmFrame::PCBBufferGenerate();
}

void BBMgr_ADI_XSR::BuildPageMain(u32 dut, uchar kind, uchar* page) {
    if (kind == KIND_EMPTY_MAP)
        std::memcpy(page, kMapHeader, sizeof kMapHeader);
    else
        BBMgr_GBBM2_RUX_RFS121::BuildPageMain(dut, kind, page);
}

void BBMgr_ADI_XSR::GetECC(const uchar* data, uchar* ecc, u32 wordSize) {
    const codec::LineColumnParity p = codec::LineColumnParityOf({data, SECTOR_BYTES});
    const u32 code = ~codec::PackParity(p, wordSize == 2 ? kWordBusLayout : kByteBusLayout);
    ecc[0] = uchar(code);
    ecc[1] = uchar(code >> 8);
    ecc[2] = uchar(code >> 16);
}

void BBMgr_ADI_XSR::ControlCodeWrite(const uchar* page, uchar* spare) { GetECC(page, spare + 8, m_dev_word_size); }

uchar* BBMgr_ADI_XSR::MapSectorPageGet(u32 dut, uchar mapKind) {
    const uchar* map = m_pcb_page_p[mapKind][dut];
    const uchar* empty = m_pcb_page_p[KIND_EMPTY_MAP][dut];
    const uchar* const sectors[SECTORS_PER_PAGE] = {map, map, empty, empty};
    return SectorPageCompose(dut, nullptr, sectors, sectors);
}

void BBMgr_ADI_XSR::ControlPageGet(u32 k, u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                   ImagePageInfo& info) {
    if (block == 511) dbgprintf("block_num = 511, blk_num = %u\n", k);
    BBMgr_GBBM2_RUX_RFS121::ControlPageGet(k, block, page, mode, data, info);
}
