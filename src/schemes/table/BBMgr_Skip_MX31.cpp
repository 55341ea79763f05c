// Scheme "Skip_MX31" (unique id 134): the skip layout for i.MX31 targets whose
// boot ROM reads a boot configuration table from the last four blocks of the
// device. The data blocks skip bad blocks from block 0; the image's last four
// blocks begin with the table (eight raw pages, first bytes B1 B1 0D 40),
// which is patched per socket and written to pages 0-7 of each of the last
// four logical blocks. Those lie on the last four good blocks of the socket,
// counted back from the device end. The m_blk_bad_max blocks before them are
// a reserve that is never programmed.
//
// Table (little-endian words; main-data offsets, stored in 528-byte sectors
// of 512 data and 16 spare bytes, so an offset x from 512 on is at x + 16):
//   0          B1 B1 0D 40
//   52         patched: physical block of the first reserve block
//   68         patched: the socket's bad block count
//   100 + 48i  entry i marker word (255: no entry)
//   104 + 48i  entry i block; patched to the socket's physical block
//   sector k + 518  24-bit Hamming code of the sector's 512 data bytes
//   sector k + 521  16-bit Hamming code of sector bytes 512-514
//
// Work space: five areas of eight raw pages; area 0 the image's table, area
// s + 1 socket s's patched copy.

#include "schemes/base/BBMgr_Skip.h"
#include "codec/bytes.h"
#include "schemes/base/PartitionMap.h"
#include "schemes/shared/SkipBootBlocks.h"
#include "schemes/table/BBMgr_GMPF_NFC_IMX_ECC_BBT.h"

#include "dbg.h"

#include <cstdio>
#include <cstring>

namespace {

const char* const kFile = "BBMgr_Skip_MX31";

enum : u16 {
    LINE_MARKER_OFFSET = 88,
    LINE_ALLOC = 121,
    LINE_WORK_SPACE = 140,
    LINE_IMAGE = 147,
    LINE_SIGNATURE = 152,
    LINE_ENTRY = 163,
};

constexpr u32 kTableBlocks = 4;
constexpr u32 kTablePages = 8;
constexpr u32 kMainBytes = 2048;
constexpr u32 kMarkerOffset = 48;
constexpr u32 kSector = 528;
constexpr u32 kSectorData = 512;
constexpr u32 kSectorsCoded = 12;
constexpr u32 kMainCode = 518;
constexpr u32 kSpareCode = 521;
constexpr u32 kNoEntry = 255;
constexpr uchar kSignature[4] = {0xB1, 0xB1, 0x0D, 0x40};
constexpr skipboot::BootTableLayout kLayout{kSector - kSectorData};
constexpr u32 kNoBlock = partmap::PM_NO_BLOCK;

}  // namespace

class BBMgr_Skip_MX31 : public BBMgr_Skip {
public:
    explicit BBMgr_Skip_MX31(BB_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MX31>(params); }
    ~BBMgr_Skip_MX31() override {
        dbgprintf("BBMgr_Skip_MX31: dtor\n");
        partmap::MapsFree(m_flashapi_p, m_map_p);
    }

    void Initialize() override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    void BlockNumTranslate(u32 logical, u32* phys) override { partmap::Translate(m_map_p, logical, phys); }
    using BBMgr_Skip::BlockNumTranslate;
    u32 NumBlocksProgGet() override { return m_dev_blocks; }

    static u32 make_ecc_512byte(const uchar* data) { return BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_512byte(data); }
    // The 10 parities of the i.MX spare code, the six unused bits 1.
    static u32 make_ecc_3byte(const uchar* data) { return BBMgr_GMPF_NFC_IMX_ECC_BBT::make_ecc_3byte(data) | 0xFC00u; }

private:
    uchar* Area(u32 n) { return m_workspace_p + n * m_area_bytes; }
    u32 GetWordOutOfWorkspace(u32 area, u32 offset) { return codec::GetLe32(Area(area) + kLayout.Raw(offset)); }
    void PutWordIntoWorkspace(u32 area, u32 offset, u32 v) { codec::PutLe32(Area(area) + kLayout.Raw(offset), v); }
    // First reserve block: the data area ends there.
    u32 ReserveStart() const { return m_dev_blocks - m_blk_bad_max - kTableBlocks; }

    u32 m_main_bytes;
    u32 m_raw_page;
    u32 m_block_bytes;
    u32 m_area_bytes;
    u32* m_map_p[BB_NUM_DUTS];
    uchar* m_workspace_p;
    u32 m_entry[skipboot::BOOT_TABLE_ENTRY_COUNT][2];  // marker word, block
};

BB_SCHEME_REGISTRATION("Skip_MX31", kFile, 134, BBMgr_Skip_MX31::Construct);

BBMgr_Skip_MX31::BBMgr_Skip_MX31(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS),
      m_main_bytes(m_mainarea_sz_bytes),
      m_raw_page(m_page_sz_bytes),
      m_block_bytes(m_page_sz_bytes * m_pages_per_block),
      m_area_bytes(m_page_sz_bytes * kTablePages),
      m_map_p{},
      m_workspace_p(nullptr),
      m_entry{} {
    u32 offset = 0;
    if (m_flashapi_p && m_flashapi_p->SFValueGet("Bad Block Marker Offset", &offset) && offset == 1) {
        if (m_main_bytes != kMainBytes)
            Raise(ERR_ALG_SETUP, LINE_MARKER_OFFSET, kFile, "Invalid setting for \"BB Marker Offset\"");
        m_bb_mark_offset = kMarkerOffset;
    }
}

void BBMgr_Skip_MX31::Initialize() {
    BadBlockMgr::Initialize();
    // The reserve and the table blocks must leave a data area.
    if (u64(m_blk_bad_max) + kTableBlocks >= m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "Bad block maximum leaves no data blocks");
    if (!partmap::MapsAllocate(m_flashapi_p, m_map_p, m_dev_blocks))
        Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No memory for the MX31 block maps");

    for (u32 b = 0; b < m_dev_blocks; ++b)
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, b < ReserveStart() || b >= m_dev_blocks - kTableBlocks);
    m_flashapi_p->BlockEnableCommit();

    void* ws = nullptr;
    const u32 wsBytes = m_flashapi_p->WorkSpaceGet(&ws);
    if (!ws || wsBytes < (BB_NUM_DUTS + 1) * m_area_bytes)
        Raise(ERR_WORK_SPACE, LINE_WORK_SPACE, kFile, "Work Space not large enough, check Database !!!");
    m_workspace_p = static_cast<uchar*>(ws);
    ImagePageInfo dest{};
    dest.beg_data_p = Area(0);
    if (m_flashapi_p->ImageBufGet(m_block_bytes * (m_dev_blocks - kTableBlocks), dest, m_area_bytes) < m_area_bytes)
        Raise(ERR_IMAGE_SIZE, LINE_IMAGE, kFile, "Image does not hold the boot table of the last four blocks");
    if (std::memcmp(Area(0), kSignature, sizeof kSignature) != 0) Raise(ERR_RANGE, LINE_SIGNATURE, kFile, nullptr);

    for (u32 i = 0; i < skipboot::BOOT_TABLE_ENTRY_COUNT; ++i) {
        m_entry[i][0] = GetWordOutOfWorkspace(0, skipboot::BootEntryWord(i, skipboot::BOOT_ENTRY_TAG));
        m_entry[i][1] = GetWordOutOfWorkspace(0, skipboot::BootEntryWord(i, skipboot::BOOT_ENTRY_BLOCK));
        // The block of an entry indexes the socket maps.
        if (m_entry[i][0] != kNoEntry && m_entry[i][1] >= m_dev_blocks) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "Boot table entry %d names block %d beyond the device", int(i),
                          int(m_entry[i][1]));
            Raise(ERR_ALG_SETUP, LINE_ENTRY, kFile, msg);
        }
    }
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) std::memcpy(Area(s + 1), Area(0), m_area_bytes);
}

void BBMgr_Skip_MX31::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (u32 s = 0; m_workspace_p && s < BB_NUM_DUTS; ++s) std::memcpy(Area(s + 1), Area(0), m_area_bytes);
}

bool BBMgr_Skip_MX31::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (u32* map : m_map_p)
        for (u32 b = 0; b < m_dev_blocks; ++b) map[b] = kNoBlock;
    u32 phys[BB_NUM_DUTS];
    for (u32 l = 0; l < m_dev_blocks - m_blk_bad_max; ++l) {
        BBMgr_Skip::BlockNumTranslate(l, phys, 0);
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) m_map_p[s][l] = phys[s];
    }
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        for (u32 k = 1; k <= kTableBlocks; ++k) {
            const u32 c = skipboot::GoodBlockFromEnd(m_bad_blk_list_p[s], m_bad_blk_listed[s], m_dev_blocks, k);
            m_map_p[s][m_dev_blocks - k] = c < m_dev_blocks ? c : kNoBlock;
        }
        const u32 area = s + 1;
        PutWordIntoWorkspace(area, skipboot::BOOT_TABLE_FIRST_FREE, m_map_p[s][ReserveStart()]);
        PutWordIntoWorkspace(area, skipboot::BOOT_TABLE_BAD_COUNT, m_bad_blk_listed[s]);
        for (u32 i = 0; i < skipboot::BOOT_TABLE_ENTRY_COUNT; ++i)
            if (m_entry[i][0] != kNoEntry)
                PutWordIntoWorkspace(area, skipboot::BootEntryWord(i, skipboot::BOOT_ENTRY_BLOCK),
                                     m_map_p[s][m_entry[i][1]]);
        for (u32 k = 0; k < kSectorsCoded; ++k) {
            uchar* sector = Area(area) + kSector * k;
            const u32 main = make_ecc_512byte(sector);
            const u32 spare = make_ecc_3byte(sector + kSectorData);
            sector[kMainCode] = uchar(main);
            sector[kMainCode + 1] = uchar(main >> 8);
            sector[kMainCode + 2] = uchar(main >> 16);
            sector[kSpareCode] = uchar(spare);
            sector[kSpareCode + 1] = uchar(spare >> 8);
        }
    }
    return false;
}

void BBMgr_Skip_MX31::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                  ImagePageInfo& info) {
    if (block >= m_dev_blocks - kTableBlocks && block < m_dev_blocks && page < kTablePages) {
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = Area(s + 1) + page * m_raw_page;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    partmap::DropUnmappedSockets(m_map_p, m_dev_blocks, block, mode, data);
}
