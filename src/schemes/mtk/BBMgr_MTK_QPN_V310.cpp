// Scheme "MTK QPN/JX4/VB8 Style V310" (unique id 232): an MTK IM image whose
// layout is described by the IM file header at its start (no layout
// settings). Per socket the scheme
//   - puts logical block 0, the dummy block carrying the re-mark pattern,
//     on the last good block of the device
//   - places the boot entries (entry 0 on the good blocks from block 0, the
//     others and the code images on the image's candidate block list) and
//     the file-system regions (their blocks named by the region's block
//     list, bad ones replaced from their group's reserve and recorded in the
//     region's data)
//   - patches the boot layout, CBR, list and space pages and the mapping-
//     table pages of code images with its block and page numbers
//   - serves every page in the interleaved sector layout (512 data bytes
//     followed by their 16 spare bytes), generated pages with a 4-bit BCH
//     code per 528-byte sector
// and reads the re-mark back to tell re-programmed devices from fresh ones.
//
// Everything read from the image is range-checked before it indexes a table
// or selects a block; the tables are host memory, taken at Initialize and
// released at destruction (or by the next Initialize).

#include "schemes/base/BBMgr_Qualcomm.h"
#include "codec/bytes.h"
#include "schemes/mtk/MtkBch4.h"
#include "schemes/mtk/MtkSpare.h"

#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

const char* const kFile = "BBMgr_MTK_QPN_V310";

enum : u16 {
    LINE_NOT_SUPPORTED = 599,
    LINE_UNMATCH = 607,
    LINE_IM_TABLE = 620,
    LINE_ALLOC = 640,
    LINE_DUMMY = 760,
    LINE_ALGO = 1061,
    LINE_MARK_WIDTH = 1184,
    LINE_MARK_BLOCK = 1203,
    LINE_ANALYZE_WIDTH = 1216,
    LINE_BIMAGE = 1542,
    LINE_UIMAGE = 1548,
    LINE_NO_FS = 1576,
    LINE_REGION = 1616,
    LINE_MIMAGE0 = 1764,
    LINE_FS_WIDTH = 1946,
    LINE_IMAGE_PARAM = 2103,
    LINE_SIZE_MAIN = 2122,
    LINE_SIZE_RAW = 2135,
    LINE_TRANSLATE = 2200,
};

constexpr u32 kUnmapped = 0xFFFFFFFF;
constexpr u32 kHeaderBytes = 48;
constexpr u32 kEntryBytes = 16;
constexpr u32 kSector = 512;
constexpr u32 kSectorSpare = 16;
const char kRemarkPattern[] = "REMARKED BLOCK";

// Image flags.
constexpr u32 IMG_FS = 0x04;
constexpr u32 IMG_UIMAGE = 0x10;
constexpr u32 IMG_PAGE1 = 0x20;
constexpr u32 IMG_ROTATE = 0x40;
constexpr u32 IMG_BIMAGE = 0x80;
constexpr u32 IMG_TABLE = 0x41;  // mapping-table pages

// Socket states of the re-mark read-back.
constexpr int STATE_FRESH = 3;     // last good block never marked
constexpr int STATE_REMARKED = 4;  // last good block carries the re-mark

u32 CeilDiv(u64 a, u64 b) { return u32((a + b - 1) / b); }

class BBMgr_MTK_QPN_V310 : public BBMgr_Qualcomm {
public:
    explicit BBMgr_MTK_QPN_V310(BB_SCHEME_CTOR_PARAMS) : BBMgr_Qualcomm(BB_SCHEME_CTOR_ARGS) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_MTK_QPN_V310>(params); }

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(u32 block, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_dev_blocks - m_blk_bad_max; }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                     ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    int BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_MarkQueryPage(int i, int block, int& page, u16* data, u16* mask) override;
    int BB_MarkAnalyzePageResult(int i, int block, u16* data) override;
    int BB_MarkGetNumPages(int) override { return 2; }
    int BB_GetBadBlockInfo(uchar* perBlockInfo) override;
    ~BBMgr_MTK_QPN_V310() override { ReleaseTables(); }

private:
    struct TImage {
        u32 start, count, flags, reserved;
    };
    // Page numbers of a placed boot entry or code image.
    struct Record {
        u32 first, reserved_end, last;
    };
    struct Region {
        u32 first;  // the region's first (header) block
        u32 w[12];  // its header words
        std::vector<u32> list;
        u32 data_block() const { return first + w[0]; }
        u32 data_pages;   // ceil(data bytes / main bytes)
        u32 data_blocks;  // ceil(data bytes / block main bytes)
        uchar* buffer[BB_NUM_DUTS];
    };
    // Per-socket tables.
    struct Socket {
        u32* map;          // logical -> physical
        uchar* flag;       // 1 = bad or used
        u32* fs_bytes;     // region-data bytes served from the buffers, per logical block
        Record* boot;
        Record* code;
        uchar* page;       // a raw page
        u32 brlyt_first, brlyt_end;
        u32 cbr_before, cbr, cbr_last;
    };

    void ReleaseTables();
    void* Take(u32 bytes, uchar fill);
    // Image bytes at an image byte offset: main-only skips each page's spare;
    // on a 16-bit bus swap16 swaps the bytes of each 16-bit pair.
    void GetImageData(u64 offset, uchar* dst, u32 size, bool mainOnly, bool swap16);
    u32 ImageLE32(u64 offset, bool mainOnly);
    void ReadTable(u32 offset, u32 count, std::vector<TImage>& table);
    void InitCodeData();
    void InitFSData();
    void SelectBlocks(u64 start, u64 count);
    void SwapBuff(uchar* buffer, u32 bytes) const;
    // The 32-bit word as the page makers write it: little-endian on an 8-bit
    // bus, the two 16-bit halves exchanged on a 16-bit bus.
    void PutWord(uchar* p, u32 v) const;

    // Placement, per socket; false: the socket was failed.
    bool Fail(u32 dut, bool& stop);
    bool TakeBlock(u32 dut, u32& cursor, bool fromList, u32& phys, u32& skipped) const;
    bool MakeBootRemapTable(u32 dut);
    bool MakeCodeRemapTable(u32 dut);
    bool MakeFSRemapTable(u32 dut);
    void PutRegionLE16(const Region& r, uchar* buffer, u64 pos, u32 value);

    // Page makers, on a page in device byte order.
    void MakeBRLYTPage(uchar* p, u32 dut);
    void MakeCBRPage(uchar* p, u32 dut);
    void MakeListPage(uchar* p, u32 dut);
    void MakeSpacePage(uchar* p, u32 dut);
    bool MakeMappingTablePage(uchar* p, u32 dut, u32 image, u32 page);
    // Interleaves main and spare by sector into out.
    void ConvertFormat(const uchar* page, uchar* out) const;
    void EncodeSectors(uchar* page) const;
    bool IsBImageLast() const { return m_codeImageCnt && (m_images[m_codeImageCnt - 1].flags & IMG_BIMAGE); }

    // IM file header.
    u32 m_boot_offset = 0, m_image_offset = 0, m_ctrl_offset = 0;
    std::vector<TImage> m_boot;
    std::vector<TImage> m_images;  // mImage
    u32 m_codeImageCnt = 0, m_fsImageCnt = 0;
    u32 m_first_fs = kUnmapped;
    u32 m_uimage = kUnmapped;
    u32 m_normalCBRBlockCount = 0;
    std::vector<u32> m_phyBlkIdx;  // m_ctrlInfo
    std::vector<Region> m_regions;
    std::vector<char> m_remark;  // the re-mark text, no terminator
    u16 GOOD_BI[2] = {0xFFFF, 0x1234};
    u32 BI_OFFSET[2] = {0x200, 0x200};
    uchar* m_indicator[2] = {};
    Socket m_skt[BB_NUM_DUTS] = {};
    uchar* m_plain = nullptr;  // the converted image page every socket shares
    uchar* m_convert = nullptr;
};

// ---- tables ---------------------------------------------------------------

void BBMgr_MTK_QPN_V310::ReleaseTables() {
    auto release = [this](auto*& p) {
        if (p) m_flashapi_p->MemFree(p);
        p = nullptr;
    };
    for (Socket& s : m_skt) {
        release(s.map);
        release(s.flag);
        release(s.fs_bytes);
        release(s.boot);
        release(s.code);
        release(s.page);
    }
    for (Region& r : m_regions)
        for (uchar*& b : r.buffer) release(b);
    m_regions.clear();
    release(m_indicator[0]);
    release(m_indicator[1]);
    release(m_plain);
    release(m_convert);
}

void* BBMgr_MTK_QPN_V310::Take(u32 bytes, uchar fill) {
    void* p = m_flashapi_p->MemAlloc(bytes ? bytes : 1);
    if (!p) Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "Not enough memory for the MTK V310 tables.");
    std::memset(p, fill, bytes ? bytes : 1);
    return p;
}

void BBMgr_MTK_QPN_V310::SwapBuff(uchar* buffer, u32 bytes) const {
    if (m_dev_word_size != 2) return;
    for (u32 i = 0; i + 1 < bytes; i += 2) std::swap(buffer[i], buffer[i + 1]);
}

void BBMgr_MTK_QPN_V310::PutWord(uchar* p, u32 v) const {
    if (m_dev_word_size == 2) v = (v >> 16) | (v << 16);
    codec::PutLe32(p, v);
}

// ---- image reader ---------------------------------------------------------

void BBMgr_MTK_QPN_V310::GetImageData(u64 offset, uchar* dst, u32 size, bool mainOnly, bool swap16) {
    const u64 raw = u64(m_dev_blocks) * m_pages_per_block * m_page_sz_bytes;
    if (offset >= raw || !dst || size == 0)
        Raise(ERR_ALG_SETUP, LINE_IMAGE_PARAM, kFile, "Invalid parameter for GetImageData.\n");
    auto get = [&](u64 at, uchar* to, u32 n) {
        ImagePageInfo dest{};
        dest.beg_data_p = to;
        dest.end_data_p = to + n - 1;
        return at + n <= 0xFFFFFFFFull ? m_flashapi_p->ImageBufGet(u32(at), dest, n) : 0;
    };
    if (mainOnly) {
        u32 done = 0;
        u64 at = offset;
        while (done < size) {
            const u64 inPage = at % m_page_sz_bytes;
            if (inPage >= m_mainarea_sz_bytes) {  // in a spare area: on to the next page
                at += m_page_sz_bytes - inPage;
                continue;
            }
            const u32 n = u32(std::min<u64>(size - done, m_mainarea_sz_bytes - inPage));
            if (at >= raw || get(at, dst + done, n) < n)
                Raise(ERR_ALG_SETUP, LINE_SIZE_MAIN, kFile, "Size unmatch.\n");
            done += n;
            at += n;
        }
    } else if (offset + size > raw || get(offset, dst, size) < size) {
        Raise(ERR_ALG_SETUP, LINE_SIZE_RAW, kFile, "Size unmatch.\n");
    }
    if (swap16) SwapBuff(dst, size);
}

// Fields are little-endian in the file; they are decoded as such.
u32 BBMgr_MTK_QPN_V310::ImageLE32(u64 offset, bool mainOnly) {
    uchar b[4];
    GetImageData(offset, b, 4, mainOnly, true);
    return codec::GetLe32(b);
}

void BBMgr_MTK_QPN_V310::ReadTable(u32 offset, u32 count, std::vector<TImage>& table) {
    table.assign(std::max<u32>(count, 1), TImage{});
    if (count == 0) return;
    std::vector<uchar> bytes(std::size_t(count) * kEntryBytes);
    GetImageData(offset, bytes.data(), u32(bytes.size()), true, true);
    for (u32 i = 0; i < count; ++i) {
        const uchar* e = bytes.data() + kEntryBytes * i;
        table[i] = {codec::GetLe32(e), codec::GetLe32(e + 4), codec::GetLe32(e + 8), codec::GetLe32(e + 12)};
        if (u64(table[i].start) + table[i].count > m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_IM_TABLE, kFile, "IM File Error.\n");
    }
}

void BBMgr_MTK_QPN_V310::SelectBlocks(u64 start, u64 count) {
    for (u64 b = start; b < start + count && b < m_dev_blocks; ++b)
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, u32(b), true);
}

// ---- set-up ---------------------------------------------------------------

void BBMgr_MTK_QPN_V310::Initialize() {
    BadBlockMgr::Initialize();
    ReleaseTables();
    m_boot.clear();
    m_images.clear();
    m_phyBlkIdx.clear();
    m_codeImageCnt = m_fsImageCnt = 0;
    m_first_fs = m_uimage = kUnmapped;
    m_normalCBRBlockCount = 0;
    GOOD_BI[1] = 0x1234;

    // The interleaved layout needs whole 512-byte sectors with 16 spare bytes each.
    const u32 sectors = m_mainarea_sz_bytes / kSector;
    if (sectors == 0 || m_mainarea_sz_bytes % kSector || m_spare_sz_bytes < kSectorSpare * sectors ||
        m_mainarea_sz_bytes <= BI_OFFSET[0] + 1)
        Raise(ERR_ALG_SETUP, LINE_UNMATCH, kFile, "IM File is unmatch with device");

    // 1. Indicator arrays; nothing is programmed unless selected below.
    m_indicator[0] = static_cast<uchar*>(Take(m_dev_blocks, 0));
    m_indicator[1] = static_cast<uchar*>(Take(m_dev_blocks, 0));
    for (u32 b = 0; b < NumBlocksProgGet(); ++b) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);

    // 2. The IM file header.
    uchar h[kHeaderBytes];
    GetImageData(0, h, kHeaderBytes, true, true);
    const u32 pageSize = codec::GetLe16(h);
    const u32 blockSize = codec::GetLe16(h + 2);
    const u32 ioWidth = h[8];
    const u32 featureSet = codec::GetLe32(h + 8) >> 8;
    const u32 fdmVer = codec::GetLe16(h + 12);
    const u32 eccVer = codec::GetLe16(h + 14);
    const u32 imexVer = codec::GetLe32(h + 16);
    if (featureSet != 0 || fdmVer != 0x500 || eccVer != 3 || imexVer != 1)
        Raise(ERR_ALG_SETUP, LINE_NOT_SUPPORTED, kFile, "IM File is not supported");
    if (u64(blockSize) * 1024 != u64(m_pages_per_block) * m_mainarea_sz_bytes || pageSize != m_mainarea_sz_bytes ||
        ioWidth != 8 * m_dev_word_size)
        Raise(ERR_ALG_SETUP, LINE_UNMATCH, kFile, "IM File is unmatch with device");
    m_boot_offset = codec::GetLe32(h + 32);
    m_image_offset = codec::GetLe32(h + 36);
    m_ctrl_offset = codec::GetLe32(h + 40);
    const u32 bootCount = h[44] | h[45] << 8;
    const u32 imageCount = h[46] | h[47] << 8;
    // The boot layout page holds 20 bytes per boot entry from byte 28, the
    // list page 16 bytes per code image from byte 52.
    if ((bootCount > 1 && 20ull * (bootCount - 1) + 16 > m_mainarea_sz_bytes) ||
        (imageCount > 1 && 16ull * (imageCount - 1) + 44 > m_mainarea_sz_bytes))
        Raise(ERR_ALG_SETUP, LINE_IM_TABLE, kFile, "IM File Error.\n");

    // 3. Boot table, image table, candidate block list.
    ReadTable(m_boot_offset, bootCount, m_boot);
    ReadTable(m_image_offset, imageCount, m_images);
    for (u32 i = 0; i < imageCount && m_first_fs == kUnmapped; ++i)
        if (m_images[i].flags & IMG_FS) m_first_fs = i;
    m_codeImageCnt = m_first_fs == kUnmapped ? imageCount : m_first_fs;
    m_fsImageCnt = imageCount - m_codeImageCnt;
    const u32 ctrlSize = ImageLE32(m_ctrl_offset, true);
    if (ctrlSize > m_dev_blocks) Raise(ERR_ALG_SETUP, LINE_IM_TABLE, kFile, "IM File Error.\n");
    m_phyBlkIdx.assign(ctrlSize, 0);
    if (ctrlSize) {
        std::vector<uchar> list(std::size_t(ctrlSize) * 4);
        GetImageData(u64(m_ctrl_offset) + 4, list.data(), u32(list.size()), true, true);
        for (u32 i = 0; i < ctrlSize; ++i) {
            m_phyBlkIdx[i] = codec::GetLe32(list.data() + 4 * i);
            if (m_phyBlkIdx[i] >= m_dev_blocks) Raise(ERR_ALG_SETUP, LINE_IM_TABLE, kFile, "IM File Error.\n");
        }
    }

    // 4, 5.
    if (m_codeImageCnt > 0) InitCodeData();
    if (m_fsImageCnt > 0) InitFSData();

    // 6. Per-socket tables; the boot entries and code images are programmed.
    const u32 bootN = u32(m_boot.size()), codeN = std::max<u32>(m_codeImageCnt, 1);
    for (Socket& s : m_skt) {
        s.map = static_cast<u32*>(Take(m_dev_blocks * 4, 0xFF));
        s.flag = static_cast<uchar*>(Take(m_dev_blocks, 0));
        s.fs_bytes = static_cast<u32*>(Take(m_dev_blocks * 4, 0));
        s.boot = static_cast<Record*>(Take(bootN * sizeof(Record), 0));
        s.code = static_cast<Record*>(Take(codeN * sizeof(Record), 0));
        s.page = static_cast<uchar*>(Take(m_page_sz_bytes, 0xFF));
    }
    m_plain = static_cast<uchar*>(Take(m_page_sz_bytes, 0xFF));
    m_convert = static_cast<uchar*>(Take(m_page_sz_bytes, 0xFF));
    for (u32 j = 0; j < bootCount; ++j) SelectBlocks(m_boot[j].start, m_boot[j].count);
    for (u32 i = 0; i < m_codeImageCnt; ++i) SelectBlocks(m_images[i].start, m_images[i].count);

    // 7. Logical block 0 is the dummy block and carries only the re-mark.
    if (m_flashapi_p->BlockEnableGet(BLK_MAP_PROGRAM, 0))
        Raise(ERR_ALG_SETUP, LINE_DUMMY, kFile, "DummyBlk shouldn't be programmed!");
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, 0, true);
    m_flashapi_p->BlockEnableCommit();

    // 8. The re-mark pattern; it ends before the indicator at byte 512.
    char* text = nullptr;
    if (m_flashapi_p->SFStringGet("MTK: Rmark pattern", &text) && text)
        m_remark.assign(text, text + std::min<std::size_t>(std::strlen(text), BI_OFFSET[0]));
    else
        m_remark.assign(kRemarkPattern, kRemarkPattern + std::strlen(kRemarkPattern));
    u32 bi = 0;
    if (m_flashapi_p->SFValueGet("MTK: Rmark pattern BI", &bi)) GOOD_BI[1] = u16(bi);
}

void BBMgr_MTK_QPN_V310::InitCodeData() {
    const u32 last = m_codeImageCnt - 1;
    for (u32 i = 0; i < last; ++i) {
        if (m_images[i].flags & IMG_BIMAGE)
            Raise(ERR_ALG_SETUP, LINE_BIMAGE, kFile, "B-Image is not the last code image");
        if (m_images[i].flags & IMG_UIMAGE) {
            if (!IsBImageLast()) Raise(ERR_ALG_SETUP, LINE_UIMAGE, kFile, "U-Image is not the last code image");
            m_uimage = i;
        }
    }
    // The control-block image: its blocks are the reserve, two normal CBR
    // block counts are programmed.
    TImage& cbr = m_images[0];
    if (cbr.count == 0) Raise(ERR_ALG_SETUP, LINE_MIMAGE0, kFile, "Invalid mImage[0] blocks");
    m_normalCBRBlockCount = ImageLE32(u64(cbr.start) * m_pages_per_block * m_page_sz_bytes + 20, true);
    cbr.reserved = cbr.count;
    if (m_normalCBRBlockCount == 0 || u64(cbr.start) + 2ull * m_normalCBRBlockCount > m_dev_blocks)
        Raise(ERR_ALG_SETUP, LINE_MIMAGE0, kFile, "Invalid mImage[0] blocks");
    cbr.count = 2 * m_normalCBRBlockCount;
}

void BBMgr_MTK_QPN_V310::InitFSData() {
    if (m_first_fs == kUnmapped || m_fsImageCnt == 0)
        Raise(ERR_ALG_SETUP, LINE_NO_FS, kFile, "There is no need to make FS.\n");
    const u64 blockMain = u64(m_mainarea_sz_bytes) * m_pages_per_block;
    const u64 blockRaw = u64(m_page_sz_bytes) * m_pages_per_block;
    for (u32 i = m_first_fs; i < m_images.size(); ++i) {
        const u64 diskEnd = u64(m_images[i].start) + m_images[i].count;
        for (u64 b = m_images[i].start; b < diskEnd;) {
            Region r{};
            r.first = u32(b);
            uchar h[kHeaderBytes];
            GetImageData(b * blockRaw, h, kHeaderBytes, true, true);
            for (u32 w = 0; w < 12; ++w) r.w[w] = codec::GetLe32(h + 4 * w);
            r.data_blocks = CeilDiv(r.w[7], blockMain);
            r.data_pages = CeilDiv(r.w[7], m_mainarea_sz_bytes);
            const u64 span = u64(r.w[0]) + r.data_blocks + r.w[3];
            const u64 cap = u64(r.data_pages) * m_mainarea_sz_bytes;
            // The region must lie on its disk; its counts must fit its list
            // and the positions written into its data must lie inside it.
            if (span == 0 || b + span > diskEnd) Raise(ERR_ALG_SETUP, LINE_REGION, kFile, "IM File Error.\n");
            if (r.w[1] == 0 || r.w[1] > 256 || r.w[2] > m_dev_blocks || r.w[3] > r.w[2] || r.w[7] < 16 ||
                2ull * r.w[3] > cap || u64(r.w[7]) - 16 + 2ull * r.w[1] > cap)
                Raise(ERR_ALG_SETUP, LINE_REGION, kFile, "IM File Error.\n");
            r.list.resize(r.w[2]);
            if (r.w[2]) {
                std::vector<uchar> list(std::size_t(r.w[2]) * 4);
                GetImageData(b * blockRaw + kHeaderBytes, list.data(), u32(list.size()), true, true);
                for (u32 k = 0; k < r.w[2]; ++k) {
                    r.list[k] = codec::GetLe32(list.data() + 4 * k);
                    if ((r.list[k] >> 8) >= m_dev_blocks || (r.list[k] & 0xFF) >= r.w[1])
                        Raise(ERR_ALG_SETUP, LINE_REGION, kFile, "IM File Error.\n");
                }
            }
            SelectBlocks(b + r.w[0], span - r.w[0]);
            m_regions.push_back(r);
            for (uchar*& buf : m_regions.back().buffer)
                buf = static_cast<uchar*>(Take(r.data_pages * m_page_sz_bytes, 0xFF));
            b += span;
        }
    }
    m_flashapi_p->BlockEnableCommit();
}

// ---- translation and notifications -----------------------------------------

void BBMgr_MTK_QPN_V310::BlockNumTranslate(u32 block, u32* phys) {
    if (block >= m_dev_blocks || !m_skt[0].map) Raise(ERR_RANGE, LINE_TRANSLATE, kFile, nullptr);
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        phys[d] = m_skt[d].map[block];
        if (phys[d] == kUnmapped) phys[d] = m_dev_blocks - 1;
    }
}

void BBMgr_MTK_QPN_V310::NewDevicesNotify() {
    BBMgr_Qualcomm::NewDevicesNotify();
    for (Socket& s : m_skt) {
        if (s.map) std::memset(s.map, 0xFF, m_dev_blocks * 4);
        if (s.page) std::memset(s.page, 0xFF, m_page_sz_bytes);
        if (s.flag) std::memset(s.flag, 0, m_dev_blocks);
    }
}

bool BBMgr_MTK_QPN_V310::Fail(u32 dut, bool& stop) {
    char line[64];
    std::snprintf(line, sizeof line, "Not enough blocks on SKT %d \n", int(SocketNumChange(dut + 1)));
    if (!SocketFail(dut, line)) stop = true;
    return false;
}

// The next unflagged block: from the device's blocks in order, or from the
// candidate list. cursor is the block or list index, left past the block.
bool BBMgr_MTK_QPN_V310::TakeBlock(u32 dut, u32& cursor, bool fromList, u32& phys, u32& skipped) const {
    const u32 end = fromList ? u32(m_phyBlkIdx.size()) : m_dev_blocks;
    for (; cursor < end; ++cursor) {
        const u32 b = fromList ? m_phyBlkIdx[cursor] : cursor;
        if (!m_skt[dut].flag[b]) {
            phys = b;
            ++cursor;
            return true;
        }
        ++skipped;
    }
    return false;
}

bool BBMgr_MTK_QPN_V310::MakeBootRemapTable(u32 dut) {
    Socket& s = m_skt[dut];
    const u32 ppb = m_pages_per_block;
    u32 cursor = 0;
    for (u32 j = 0; j < m_boot.size(); ++j) {
        const TImage& e = m_boot[j];
        u32 first = 0, skipped = 0;
        for (u32 x = 0; x < e.count; ++x) {
            u32 phys = 0;
            if (!TakeBlock(dut, cursor, j != 0, phys, skipped)) return false;
            s.map[e.start + x] = phys;
            s.flag[phys] = 1;
            if (x == 0) first = phys;
        }
        if (e.reserved && skipped > e.reserved) return false;
        Record& r = s.boot[j];
        r.first = (e.count ? first : cursor) * ppb;
        r.last = cursor * ppb - (cursor ? 1 : 0);
        r.reserved_end = m_boot[0].reserved ? r.first + e.reserved * ppb : cursor * ppb;
        // The next entry begins behind this one's reserve.
        cursor = std::max(cursor, r.reserved_end / ppb);
    }
    s.brlyt_first = m_boot.size() > 1 ? s.boot[1].first : 0;
    s.brlyt_end = s.boot[m_boot.size() - 1].reserved_end;
    return true;
}

bool BBMgr_MTK_QPN_V310::MakeCodeRemapTable(u32 dut) {
    Socket& s = m_skt[dut];
    const u32 ppb = m_pages_per_block;
    // The control blocks are sought from the last boot entry's reserved end.
    const u32 origin = s.boot[m_boot.size() - 1].reserved_end / ppb;
    u32 cursor = origin;
    for (u32 i = 0; i < m_codeImageCnt; ++i) {
        const TImage& e = m_images[i];
        // The control blocks move behind their first copy when its first
        // candidate is bad.
        if (i == 0 && (cursor >= m_phyBlkIdx.size() || s.flag[m_phyBlkIdx[cursor]]))
            cursor = origin + 2 * m_normalCBRBlockCount;
        u32 first = 0, skipped = 0;
        for (u32 x = 0; x < e.count; ++x) {
            u32 phys = 0;
            if (!TakeBlock(dut, cursor, true, phys, skipped)) return false;
            s.map[e.start + x] = phys;
            s.flag[phys] = 1;
            if (x == 0) first = phys;
            // Its first logical block ends on its last physical block.
            if ((e.flags & IMG_ROTATE) && x > 0) std::swap(s.map[e.start], s.map[e.start + x]);
        }
        if (e.reserved && skipped > e.reserved) return false;
        Record& r = s.code[i];
        r.first = (e.count ? first : (cursor < m_phyBlkIdx.size() ? m_phyBlkIdx[cursor] : cursor)) * ppb;
        r.last = cursor * ppb - (cursor ? 1 : 0);
        r.reserved_end = e.reserved ? r.first + e.reserved * ppb : cursor * ppb;
        cursor = std::max(cursor, r.reserved_end / ppb);
        // The CBR, list and BRLYT pointers name the block the control-block
        // image really begins in. Taken from the search origin, as the
        // layout's own rule has it, they would name a block of the last boot
        // entry's data when that entry reserves nothing while entry 0 does
        // (its reserved end is then its own first page), while the image
        // lies behind it.
        if (i == 0) {
            s.cbr = first;
            s.cbr_before = s.cbr - 1;
            s.cbr_last = s.cbr + e.reserved - 1;
            s.brlyt_end = s.cbr * ppb;
        }
    }
    return true;
}

void BBMgr_MTK_QPN_V310::PutRegionLE16(const Region& r, uchar* buffer, u64 pos, u32 value) {
    const u64 at = (pos / m_mainarea_sz_bytes) * m_page_sz_bytes + (pos % m_mainarea_sz_bytes & ~u64(1));
    if (m_dev_word_size == 1) {
        codec::PutLe16(buffer + at, value);
    } else if (m_dev_word_size == 2) {
        const u16 v = u16(value);
        std::memcpy(buffer + at, &v, 2);
    } else {
        Raise(ERR_ALG_SETUP, LINE_FS_WIDTH, kFile, "Unsupported data width.\n");
    }
}

bool BBMgr_MTK_QPN_V310::MakeFSRemapTable(u32 dut) {
    Socket& s = m_skt[dut];
    const u64 blockMain = u64(m_mainarea_sz_bytes) * m_pages_per_block;
    const u64 blockRaw = u64(m_page_sz_bytes) * m_pages_per_block;
    for (Region& r : m_regions) {
        const u32 d = r.data_block();
        const u32 n = r.data_blocks;
        std::vector<u32> table(r.w[1], r.w[5]);
        uchar* buf = r.buffer[dut];
        GetImageData(u64(d) * blockRaw, buf, r.data_pages * m_page_sz_bytes, false, false);
        auto good = [&](u32 k, u32 g) { return (r.list[k] & 0xFF) == g && !s.flag[r.list[k] >> 8]; };
        bool changed = false;
        for (u32 k = 0; k < r.w[3]; ++k) {
            u32 b = r.list[k] >> 8;
            const u32 g = r.list[k] & 0xFF;
            if (s.flag[b]) {
                while (table[g] < r.w[2] && !good(table[g], g)) ++table[g];
                if (table[g] >= r.w[2]) return false;
                b = r.list[table[g]] >> 8;
                PutRegionLE16(r, buf, 2ull * k, table[g] / r.w[1]);
                PutRegionLE16(r, buf, u64(r.w[7]) + 2ull * g - 16, table[g] / r.w[1] + 1);
                ++table[g];
                changed = true;
            }
            s.map[d + n + k] = b;
            s.flag[b] = 1;
        }
        if (changed)
            for (u32 l = 0; l < n; ++l)
                s.fs_bytes[d + l] = u32(std::min<u64>(blockMain, u64(r.w[7]) - l * blockMain));
        // The data blocks: good group-0 entries from the end of the list.
        long long idx = (long long)r.w[2] - 1;
        for (u32 l = 0; l < n; ++l) {
            while (idx >= (long long)table[0] && !good(u32(idx), 0)) --idx;
            if (idx < (long long)table[0]) return false;
            const u32 b = r.list[u32(idx--)] >> 8;
            s.map[d + l] = b;
            s.flag[b] = 1;
        }
    }
    return true;
}

bool BBMgr_MTK_QPN_V310::BadBlocksReadNotify() {
    if (BBMgr_Qualcomm::BadBlocksReadNotify()) return true;
    bool stop = false;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        Socket& s = m_skt[d];
        std::memset(s.map, 0xFF, m_dev_blocks * 4);
        std::memset(s.flag, 0, m_dev_blocks);
        std::memset(s.fs_bytes, 0, m_dev_blocks * 4);
        for (u32 b = 0; b < m_dev_blocks; ++b)
            if (ListedInRange(d, b, b)) s.flag[b] = 1;
        // The dummy block: the last good block of the device.
        u32 dummy = m_dev_blocks;
        while (dummy > 0 && s.flag[dummy - 1]) --dummy;
        if (dummy == 0) {
            Fail(d, stop);
            continue;
        }
        s.map[0] = dummy - 1;
        s.flag[dummy - 1] = 1;
        if (!MakeBootRemapTable(d) || (m_codeImageCnt && !MakeCodeRemapTable(d)) ||
            (!m_regions.empty() && !MakeFSRemapTable(d)))
            Fail(d, stop);
    }
    return stop;
}

// ---- pages ----------------------------------------------------------------

void BBMgr_MTK_QPN_V310::MakeBRLYTPage(uchar* p, u32 dut) {
    const Socket& s = m_skt[dut];
    PutWord(p + 12, s.brlyt_first);
    PutWord(p + 16, s.brlyt_end);
    for (u32 j = 1; j < m_boot.size(); ++j) {
        PutWord(p + 20 * j + 8, s.boot[j].first);
        PutWord(p + 20 * j + 12, s.boot[j].reserved_end);
    }
}

void BBMgr_MTK_QPN_V310::MakeCBRPage(uchar* p, u32 dut) { PutWord(p + 64, m_skt[dut].cbr); }

void BBMgr_MTK_QPN_V310::MakeListPage(uchar* p, u32 dut) {
    const Socket& s = m_skt[dut];
    PutWord(p + 20, s.cbr_before);
    PutWord(p + 24, s.cbr);
    PutWord(p + 28, s.cbr_last);
    const u32 n = m_codeImageCnt - (IsBImageLast() ? 1 : 0);
    for (u32 i = 1; i < n; ++i) {
        if (m_images[i].flags & IMG_UIMAGE) continue;
        PutWord(p + 16 * i + 36, s.code[i].first);
        PutWord(p + 16 * i + 40, s.code[i].reserved_end);
    }
}

void BBMgr_MTK_QPN_V310::MakeSpacePage(uchar* p, u32 dut) {
    const Socket& s = m_skt[dut];
    const u32 ppb = m_pages_per_block;
    for (u32 w = 0; w < 4; ++w) PutWord(p + 128 + 4 * w, 0xFFFFFFFF);
    if (m_uimage != kUnmapped) {
        PutWord(p + 128, s.code[m_uimage].first / ppb);
        PutWord(p + 132, s.code[m_uimage].last / ppb);
    }
    if (IsBImageLast()) {
        PutWord(p + 136, s.code[m_codeImageCnt - 1].first / ppb);
        PutWord(p + 140, s.code[m_codeImageCnt - 1].last / ppb);
    }
    for (u32 j = 1; j <= 20; ++j) {
        if (j >= m_codeImageCnt || (m_images[j].flags & (IMG_UIMAGE | IMG_BIMAGE))) continue;
        uchar* rec = p + 4 * (3 * (j - 1) + 2 + (j >= 11 ? 4 : 0));
        const u32 first = s.code[j].first / ppb, last = s.code[j].last / ppb;
        PutWord(rec, first);
        PutWord(rec + 4, last);
        PutWord(rec + 8, m_images[j].reserved ? first + m_images[j].reserved - 1 : last);
    }
    // Words 0 to 66: words 0 and 1, the records, the four words at 128, word 66.
    u32 sum = 0;
    for (u32 w = 0; w < 67; ++w) {
        u32 v = codec::GetLe32(p + 4 * w);
        if (m_dev_word_size == 2) v = (v >> 16) | (v << 16);
        sum += v;
    }
    PutWord(p + 268, sum);
}

bool BBMgr_MTK_QPN_V310::MakeMappingTablePage(uchar* p, u32 dut, u32 image, u32 page) {
    const TImage& e = m_images[image];
    if ((e.flags & IMG_PAGE1) && page == 0) return false;
    const u64 n = m_mainarea_sz_bytes / 4;
    const u64 f = u64((e.flags & IMG_PAGE1) ? page - 1 : page) * n;
    if (f >= e.count) return false;
    if (p) {
        const u64 entries = std::min<u64>(n, e.count - f);
        for (u64 x = 0; x < entries; ++x) {
            const u64 l = u64(e.start) + f + x + 1;
            PutWord(p + 4 * x, l < m_dev_blocks ? m_skt[dut].map[l] : kUnmapped);
        }
    }
    return true;
}

void BBMgr_MTK_QPN_V310::ConvertFormat(const uchar* page, uchar* out) const {
    const u32 sectors = m_mainarea_sz_bytes / kSector;
    for (u32 k = 0; k < sectors; ++k) {
        std::memcpy(out + (kSector + kSectorSpare) * k, page + kSector * k, kSector);
        std::memcpy(out + (kSector + kSectorSpare) * k + kSector, page + m_mainarea_sz_bytes + kSectorSpare * k,
                    kSectorSpare);
    }
    const u32 done = (kSector + kSectorSpare) * sectors;
    if (m_page_sz_bytes > done) std::memcpy(out + done, page + done, m_page_sz_bytes - done);
}

void BBMgr_MTK_QPN_V310::EncodeSectors(uchar* page) const {
    SwapBuff(page, m_page_sz_bytes);
    for (u32 k = 0; k < m_mainarea_sz_bytes / kSector; ++k) mtk::make_ecc_512_4bit_v31(page + mtk::kBchSectorBytes * k);
    SwapBuff(page, m_page_sz_bytes);
}

void BBMgr_MTK_QPN_V310::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                     ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SAME;
    if (!m_plain || block >= m_dev_blocks) return;

    // The dummy block: blank but for the re-mark on page 0.
    if (block == 0) {
        std::memset(m_plain, 0xFF, m_page_sz_bytes);
        if (page == 0) {
            std::memcpy(m_plain, m_remark.data(), m_remark.size());
            SwapBuff(m_plain, m_page_sz_bytes);
            if (m_dev_word_size == 2) {
                std::memcpy(m_plain + BI_OFFSET[1], &GOOD_BI[1], 2);
            } else {
                m_plain[BI_OFFSET[1]] = uchar(GOOD_BI[1]);
                m_plain[BI_OFFSET[1] + 1] = uchar(GOOD_BI[1] >> 8);
            }
        }
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) data[d] = m_plain;
        return;
    }
    if (!data[0]) return;
    const uchar* image = data[0];
    ConvertFormat(image, m_plain);

    enum Kind { IMAGE, BRLYT, CBR, LIST, SPACE, MAPPING } kind = IMAGE;
    u32 mapImage = 0;
    if (!m_boot.empty() && m_boot[0].count && block == m_boot[0].start && page == 1) {
        kind = BRLYT;
    } else if (m_codeImageCnt && m_images[0].count && block == m_images[0].start) {
        kind = page == 0 ? CBR : page == 2 ? LIST : page == 3 ? SPACE : IMAGE;
    } else {
        for (u32 j = 1; j < m_codeImageCnt && kind == IMAGE; ++j)
            if ((m_images[j].flags & IMG_TABLE) && m_images[j].start == block &&
                MakeMappingTablePage(nullptr, 0, j, page)) {
                kind = MAPPING;
                mapImage = j;
            }
    }

    bool perDut = false;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        uchar* p = m_skt[d].page;
        const uchar* source = image;
        if (kind == IMAGE) {
            // File-system data pages of a changed region come from its buffer.
            const u32 bytes = m_skt[d].fs_bytes[block];
            if (page >= CeilDiv(bytes, m_mainarea_sz_bytes)) {
                data[d] = m_plain;
                continue;
            }
            source = nullptr;
            for (const Region& r : m_regions)
                if (block >= r.data_block() && block < r.data_block() + r.data_blocks)
                    source = r.buffer[d] + (u64(block - r.data_block()) * m_pages_per_block + page) * m_page_sz_bytes;
            if (!source) Raise(ERR_ALG_SETUP, LINE_ALGO, kFile, "Algo logic error!.\n");
        }
        std::memcpy(m_skt[d].page, source, m_page_sz_bytes);
        SwapBuff(p, m_page_sz_bytes);
        switch (kind) {
            case BRLYT:
                MakeBRLYTPage(p, d);
                break;
            case CBR:
                MakeCBRPage(p, d);
                break;
            case LIST:
                MakeListPage(p, d);
                break;
            case SPACE:
                MakeSpacePage(p, d);
                break;
            case MAPPING:
                MakeMappingTablePage(p, d, mapImage, page);
                break;
            default:
                break;
        }
        SwapBuff(p, m_page_sz_bytes);
        ConvertFormat(p, m_convert);
        std::memcpy(p, m_convert, m_page_sz_bytes);
        EncodeSectors(p);
        data[d] = p;
        perDut = true;
    }
    if (perDut) mode = DATA_MODE_PER_DUT;
}

// ---- re-mark read-back ----------------------------------------------------

int BBMgr_MTK_QPN_V310::BB_MarkQueryPage(int i, int, int& page, u16* data, u16* mask) {
    const u32 k = u32(i) & 1;
    page = i / 2;
    if (m_dev_word_size == 1) {
        data[BI_OFFSET[k]] = GOOD_BI[k] & 0xFF;
        data[BI_OFFSET[k] + 1] = GOOD_BI[k] >> 8;
        mask[BI_OFFSET[k]] = mask[BI_OFFSET[k] + 1] = 0xFF00;
    } else if (m_dev_word_size == 2) {
        data[BI_OFFSET[k] / 2] = GOOD_BI[k];
        mask[BI_OFFSET[k] / 2] = 0;
    } else {
        Raise(ERR_ALG_SETUP, LINE_MARK_WIDTH, kFile, "Unsupported data width");
    }
    return 1;
}

// result[w]: the DUTs whose word w differs. A DUT's bit stays clear only
// where its whole indicator equals the value compared.
int BBMgr_MTK_QPN_V310::BB_MarkAnalyzePageResult(int i, int block, u16* result) {
    if (block < 0 || u32(block) >= m_dev_blocks || !m_indicator[0])
        Raise(ERR_ALG_SETUP, LINE_MARK_BLOCK, kFile, "Parament Error");
    const u32 k = u32(i) & 1;
    u32 differs = 0;
    if (m_dev_word_size == 1)
        differs = result[BI_OFFSET[k]] | result[BI_OFFSET[k] + 1];
    else if (m_dev_word_size == 2)
        differs = result[BI_OFFSET[k] / 2];
    else
        Raise(ERR_ALG_SETUP, LINE_ANALYZE_WIDTH, kFile, "Unsupported data width");
    m_indicator[k][block] = uchar(differs & 0x0F);
    return 0;
}

int BBMgr_MTK_QPN_V310::BB_GetBadBlockInfo(uchar* perBlockInfo) {
    if (!m_indicator[0] || !perBlockInfo) return 0;
    int state[BB_NUM_DUTS] = {};
    bool allFound = true;
    // The table handed back: indicator array 0 with the re-marked blocks
    // cleared (on a copy, so a second call sees the read-back as it was).
    std::vector<uchar> table(m_indicator[0], m_indicator[0] + m_dev_blocks);
    u32 active = 0;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        const u32 socket = SocketNumChange(d + 1);
        if (m_flashapi_p->SocketStateGet(socket) != SKT_STATE_ACTIVE) {
            dbgprintf("Socket %d is not active !\n", int(socket));
            continue;
        }
        active |= 1u << d;
        for (u32 b = m_dev_blocks; b-- > 0;) {
            const bool blank = !((m_indicator[0][b] >> d) & 1);
            const bool remarked = !((m_indicator[1][b] >> d) & 1);
            if (blank) {
                state[d] = STATE_FRESH;
                break;
            }
            if (remarked) {
                state[d] = STATE_REMARKED;
                table[b] &= uchar(~(1u << d));
                break;
            }
        }
        if (!state[d]) {
            char line[128];
            std::snprintf(line, sizeof line,
                          "BBMgr_MTK_QPN_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket %d\n",
                          int(socket));
            m_flashapi_p->EvtLogPost(line);
            allFound = false;
        }
    }
    u32 fresh = 0, remarked = 0;
    for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
        if (state[d] == STATE_FRESH) fresh |= 1u << d;
        if (state[d] == STATE_REMARKED) remarked |= 1u << d;
    }
    // Fresh and re-programmed devices are not mixed in one pass.
    if (fresh && remarked) {
        char line[64];
        std::snprintf(line, sizeof line, "BYTE %d will to disable re-program ones\n", int(remarked));
        m_flashapi_p->EvtLogPost(line);
        m_flashapi_p->DutFailSet(AlgorithmTypes::PROGRAM, u8(remarked), 0, 1);
    }
    if (fresh || !allFound || !active) return 0;
    std::memcpy(perBlockInfo, table.data(), m_dev_blocks);
    return 1;
}

}  // namespace

BB_SCHEME_REGISTRATION("MTK QPN/JX4/VB8 Style V310", kFile, 232, BBMgr_MTK_QPN_V310::Construct);
