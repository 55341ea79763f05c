/*
 * Places data on a flash device for two schemes, picked by m_variant1, and builds the per-socket
 * pages and block copies that record where it landed. Initialize must run first: it allocates the
 * pages, fixes the list of copied blocks and loads their image copies into the work space.
 * NewDevicesNotify then writes the fixed fields, and BadBlocksReadNotify fills in the rest from
 * the bad block lists. The placements it stores in m_dyn_blocks and m_lang_blocks drive Translate,
 * which Repoint uses in turn to patch the copies. PageDataGet hands out the results.
 */
#include "schemes/formats/Tormaveck2Family.h"
#include "codec/bytes.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "codec/hamming.h"
#include "dbg.h"

namespace {

// Fixed values passed along with m_file to Raise and SFValueGetPrivate; they do not follow the
// code when it moves.
enum : u16 {
    LINE_PAGE_ALLOC = 160,
    LINE_LANGUAGE_CNT = 166,
    LINE_LANGUAGE_RANGE = 168,
    LINE_LAYOUT = 171,
    LINE_PAGE_SIZE = 174,
    LINE_WORK_SPACE = 180,
    LINE_IMAGE = 189,
};

const char* const kLanguageFeature = "Tormaveck2 - language cnt";

constexpr u32 kNameBytes = 10;
// Each code occupies the last four bytes of its 128-byte half. The address slots in use must stay
// below it: slot 26 ends at byte 117 and, with five groups, slot 129 ends at byte 247.
constexpr u32 kCodeOffset[2] = {124, 252};
constexpr u32 kHalfBytes = 128;
constexpr u32 kBadListOffset = 256;
constexpr u32 kBadListSlots = 200;
// Group block offsets kept per socket, in work-space order.
constexpr u32 kGroupCopied[6] = {0, 1, 2, 3, 68, 69};

// Code bits from bit 0 up: byte 3 (E0 O0 .. E3 O3 over the byte index), byte
// 2 (E4 O4 .. E6 O6), byte 1 (the column pairs of the bit index).
using Layout = std::array<codec::ParityBit, 24>;
// Address bits 0 to 2 select the bit in a byte, so byte index bit k is address bit 3 + k. Pairs
// beyond lineBits are forced to zero: in a 4-byte unit the higher index bits are always 0, and
// their "clear" parity would otherwise be the parity of the whole word.
constexpr Layout MakeLayout(int lineBits) {
    Layout l{};
    for (int k = 0; k < 7; ++k) {
        const int at = k < 4 ? 2 * k : 8 + 2 * (k - 4);
        l[at] = k < lineBits ? codec::AddrClear(3 + k) : codec::kZeroBit;
        l[at + 1] = k < lineBits ? codec::AddrSet(3 + k) : codec::kZeroBit;
    }
    l[14] = l[15] = codec::kZeroBit;
    for (int c = 0; c < 6; ++c) l[16 + c] = codec::CP(c);
    l[22] = l[23] = codec::kZeroBit;
    return l;
}
constexpr Layout kLayoutLong = MakeLayout(7);
constexpr Layout kLayoutShort = MakeLayout(2);

u32 Cap(u32 v, u32 cap) { return v > cap ? cap : v; }

}  // namespace

// The page pointers start null so that Initialize and the destructor can tell what has been
// allocated. Sizes are scaled by the word size to give bytes. Only the pointer to file is kept, so
// the string must outlive the object.
Tormaveck2Family::Tormaveck2Family(bool variant1, const char* file, BB_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BB_SCHEME_CTOR_ARGS),
      m_mgmt_page_p{},
      m_mgmt_main_bytes(m_dev_word_size * m_page_size),
      m_mgmt_spare_bytes(m_dev_word_size * m_spare_size),
      m_mgmt_page_bytes(m_dev_word_size * (m_page_size + m_spare_size)),
      m_variant1(variant1),
      m_file(file) {}

// Frees only the management pages; the work space came from WorkSpaceGet and is left alone.
Tormaveck2Family::~Tormaveck2Family() {
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        if (m_mgmt_page_p[i] && m_flashapi_p) m_flashapi_p->MemFree(m_mgmt_page_p[i]);
        m_mgmt_page_p[i] = nullptr;
    }
    dbgprintf("BBMgr_Tormaveck2: dtor\n");
}

// The first variant sets the groups flush with the device end, so m_language_cnt must be set
// before the call. The other leaves 330 blocks behind its three groups: 3 x 398 + 330 = 1524.
u32 Tormaveck2Family::GroupStart(u32 g) const {
    if (m_variant1) return m_dev_blocks - GROUP_BLOCKS * m_language_cnt + GROUP_BLOCKS * g;
    return m_dev_blocks - 1524 + GROUP_BLOCKS * g;
}

void Tormaveck2Family::Initialize() {
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        // Pages from an earlier call are reused, so a repeated Initialize does not leak them.
        if (!m_mgmt_page_p[i]) m_mgmt_page_p[i] = static_cast<uchar*>(m_flashapi_p->MemAlloc(m_mgmt_page_bytes));
        if (!m_mgmt_page_p[i])
            Raise(ERR_ALG_SETUP, LINE_PAGE_ALLOC, m_file, "No enough memory for the management pages");
    }
    if (m_variant1) {
        u32 cnt = 0;
        SFValueGetPrivate(kLanguageFeature, &cnt, LINE_LANGUAGE_CNT, m_file);
        if (cnt != 4 && cnt != 5)
            Raise(ERR_ALG_SETUP, LINE_LANGUAGE_RANGE, m_file, "Parameter out of range: Tormaveck2 - language cnt ");
        m_language_cnt = cnt;
    }
    // The groups lie above the last fixed region (449 to 512 in 51, 385 to
    // 448 in 65): a smaller device would put them over it.
    const u32 fixedEnd = m_variant1 ? 449 : 513;
    // Summed in 64 bits and checked before GroupStart is used, since its unsigned subtraction
    // would wrap on a small device. The smallest accepted sizes are 513 + 1194 + 330 = 2037
    // blocks, or 449 + 1592 = 2041 with four groups and 2439 with five.
    const u64 groupArea = u64(GROUP_BLOCKS) * GroupCount() + (m_variant1 ? 0 : 330);
    if (u64(m_dev_blocks) < fixedEnd + groupArea)
        Raise(ERR_ALG_SETUP, LINE_LAYOUT, m_file, "Device too small for the Tormaveck2 regions");
    // The fixed fields take the first 256 bytes of the page.
    if (m_mgmt_main_bytes < kBadListOffset)
        Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, m_file, "Page too small for the management page");

    m_copies.clear();
    // Two blocks with stride 2 take 10 units: the image pair, then one pair for each of four
    // sockets. Blocks 80 and 81 thus fill units 0 to 9, and blocks 84 and 85 units 10 to 19.
    if (m_variant1) {
        m_copies.push_back({80, 0, 2});
        m_copies.push_back({81, 1, 2});
        m_copies.push_back({84, 10, 2});
        m_copies.push_back({85, 11, 2});
    }
    const u32 groupBase = m_variant1 ? 20 : 0;
    // Each group takes 30 units, six for the image and six per socket. In group 1 with groupBase
    // 0, the block at offset 68 (i = 4) has its image at unit 34, socket 0 at 40 and socket 3 at
    // 58.
    for (u32 g = 0; g < GroupCount(); ++g)
        for (u32 i = 0; i < 6; ++i) m_copies.push_back({GroupStart(g) + kGroupCopied[i], groupBase + 30 * g + i, 6});
    if (!m_variant1) {
        m_copies.push_back({79, 90, 2});
        m_copies.push_back({80, 91, 2});
    }
    m_copy_at.assign(m_dev_blocks, -1);
    for (std::size_t k = 0; k < m_copies.size(); ++k) m_copy_at[m_copies[k].block] = int(k);

    const u64 blockBytes = u64(m_mgmt_page_bytes) * m_pages_per_block;
    const u64 units = m_variant1 ? 20 + 30 * u64(GroupCount()) : 100;
    void* ws = nullptr;
    const u32 wsBytes = m_flashapi_p->WorkSpaceGet(&ws);
    // The pointer is cleared before the error is raised, because ResetCopies, BadBlocksReadNotify
    // and PageDataGet take null to mean that there are no copies.
    if (!ws || wsBytes < units * blockBytes) {
        m_work_space_p = nullptr;
        char msg[96];
        std::snprintf(msg, sizeof msg, "Work space too small for the block copies (%llu bytes needed)",
                      static_cast<unsigned long long>(units * blockBytes));
        Raise(ERR_WORK_SPACE, LINE_WORK_SPACE, m_file, msg);
    }
    m_work_space_p = static_cast<uchar*>(ws);
    for (const CopiedBlock& c : m_copies) {
        // Image offsets count raw blocks, spare bytes included, unlike the addresses in the
        // management page, which count main bytes only.
        const u64 offset = u64(c.block) * blockBytes;
        ImagePageInfo dest{};
        dest.beg_data_p = CopyOf(c, -1);
        // The end pointer is inclusive.
        dest.end_data_p = dest.beg_data_p + blockBytes - 1;
        if (offset + blockBytes > 0xFFFFFFFFu ||
            m_flashapi_p->ImageBufGet(u32(offset), dest, u32(blockBytes)) != blockBytes) {
            m_work_space_p = nullptr;
            char msg[64];
            std::snprintf(msg, sizeof msg, "Image does not hold block %u", c.block);
            Raise(ERR_IMAGE_SIZE, LINE_IMAGE, m_file, msg);
        }
    }
    // Page 0 of block 65 is supplied by PageDataGet rather than by the image, so the block is
    // enabled for programming explicitly.
    m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, 65, true);
    m_flashapi_p->BlockEnableCommit();
    BadBlockMgr::Initialize();
}

uchar* Tormaveck2Family::CopyOf(const CopiedBlock& c, int dut) const {
    const u64 blockBytes = u64(m_mgmt_page_bytes) * m_pages_per_block;
    const u64 unit = c.image_index + (dut < 0 ? 0 : u64(c.stride) * u32(dut + 1));
    return m_work_space_p + unit * blockBytes;
}

const Tormaveck2Family::CopiedBlock* Tormaveck2Family::CopiedAt(u32 block) const {
    if (block >= m_copy_at.size() || m_copy_at[block] < 0) return nullptr;
    return &m_copies[std::size_t(m_copy_at[block])];
}

// Overwrites every socket copy with the untouched image copy. Repoint writes only words that move,
// so without this a word moved for an earlier device would keep its old target.
void Tormaveck2Family::ResetCopies() {
    if (!m_work_space_p) return;
    const std::size_t blockBytes = std::size_t(m_mgmt_page_bytes) * m_pages_per_block;
    for (const CopiedBlock& c : m_copies)
        for (int d = 0; d < int(BB_NUM_DUTS); ++d) std::memcpy(CopyOf(c, d), CopyOf(c, -1), blockBytes);
}

u32 Tormaveck2Family::NumBlocksProgGet() { return m_dev_blocks; }

u32 Tormaveck2Family::NumBlocksReadGet() { return NumBlocksProgGet(); }

// ---------------------------------------------------------------------------
// Placement and translation

u32 Tormaveck2Family::Search_Valid_Block(int dut, u32 a) {
    while (ListedInRange(u32(dut), a, a)) ++a;
    return a;
}

// Returns the first start at or after a with run unlisted blocks in a row. The inner loop does not
// stop at the first bad block, so b ends just past the last one and the next try skips them all:
// with a = 84, run = 4 and blocks 85 and 86 bad, b is 3 and the search resumes at 87.
u32 Tormaveck2Family::Assign_Dynamic_Region(int dut, u32 a, u32 run) {
    u32 b;
    do {
        b = 0;
        for (u32 i = 0; i < run; ++i)
            if (ListedInRange(u32(dut), u64(a) + i, u64(a) + i)) b = i + 1;
        a += b;
    } while (b != 0);
    return a;
}

// Offsets 0-1 and 2-3 follow the two placed pairs, and the blocks up to 67 continue straight after
// the second pair. If only block q is bad, a = q + 1 and a2 = q + 3, so offset 4 lands on q + 5;
// offset 67 would reach q + 68 and is capped at q + 67.
u32 Tormaveck2Family::GroupTranslate(u32 dut, u32 g, u32 c) const {
    const u32 q = GroupStart(g);
    const u32 a = m_lang_blocks[dut][g][0];
    const u32 a2 = m_lang_blocks[dut][g][1];
    if (c < 2) return a + c;
    if (c < 4) return a2 + c - 2;
    if (c < 68) return Cap(SkipFrom(dut, a2 + c - 2, a2 + 2), q + 67);
    return Cap(SkipFrom(dut, q + c, q + 68), q + GROUP_BLOCKS - 1);
}

// Needs the placements of the last BadBlocksReadNotify. The tests run in ascending order, so each
// one relies on the earlier ones having taken the lower blocks.
u32 Tormaveck2Family::Translate(u32 d, u32 l) const {
    const u32 n = m_dev_blocks;
    const u32* p = m_dyn_blocks[d];
    if (l == 0) return SkipFrom(d, 0, 0);
    // The cap keeps an overfull region out of the next one. With block 10 bad, logical 63 goes to
    // 64, and logical 64 would go to 65 but stays at 64.
    if (l <= 64) return Cap(SkipFrom(d, l, 1), 64);
    const u32 q0 = GroupStart(0);
    if (!m_variant1) {
        // Seven pairs: logical 70 gives index 2, remainder 1, hence p[2] + 1.
        if (l <= 78) return p[(l - 65) / 2] + (l - 65) % 2;
        if (l <= 81) return p[7] + (l - 79);
        if (l <= 192) return 192;
        if (l <= 448) return Cap(SkipFrom(d, l, 193), 448);
        if (l <= 512) return Cap(SkipFrom(d, l, 449), 512);
        if (l < q0) return Cap(SkipFrom(d, l, 513), q0 - 1);
        if (l < n - 330) return GroupTranslate(d, (l - q0) / GROUP_BLOCKS, (l - q0) % GROUP_BLOCKS);
        return Cap(SkipFrom(d, l, n - 330), n - 1);
    }
    if (l == 65) return p[0];
    // Here p[0] is a single block, so the pairs start at p[1]: logical 70 gives p[3] + 0.
    if (l <= 79) return p[(l - 66) / 2 + 1] + (l - 66) % 2;
    if (l <= 83) return p[8] + (l - 80);
    if (l <= 87) return p[9] + (l - 84);
    if (l <= 128) return 128;
    if (l <= 384) return Cap(SkipFrom(d, l, 129), 384);
    if (l <= 448) return Cap(SkipFrom(d, l, 385), 448);
    if (l < q0) return Cap(SkipFrom(d, l, 449), q0 - 1);
    return GroupTranslate(d, (l - q0) / GROUP_BLOCKS, (l - q0) % GROUP_BLOCKS);
}

void Tormaveck2Family::BlockNumTranslate(u32 logical, u32* phys) {
    // Beyond the device the caller's blocks stay as they are.
    if (logical >= m_dev_blocks) return;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) phys[i] = Translate(i, logical);
}

// ---------------------------------------------------------------------------
// The management page

u32 Tormaveck2Family::tools_calculate_ecc(const uchar* data, uchar len) {
    const codec::LineColumnParity p = codec::LineColumnParityOf(std::span<const u8>(data, len));
    return codec::PackParity(p, len <= 4 ? kLayoutShort : kLayoutLong);
}

// Writes nothing when the slot would run past the main area. With 2048 main bytes and 64 pages per
// block, block 65 is stored as 0x00820000.
void Tormaveck2Family::Store_Address_Into_Managment_Block(int dut, u32 slot, u32 block) {
    u32 at;
    if (slot < 100)
        at = kNameBytes + 4 * slot;
    else if (slot < 200)
        at = kHalfBytes + 4 * (slot - 100);
    else
        at = kBadListOffset + 4 * ((slot - 200) % kBadListSlots);
    if (at + 4 > m_mgmt_main_bytes) return;
    codec::PutBe32(m_mgmt_page_p[dut] + at, block * (m_mgmt_main_bytes * m_pages_per_block));
}

void Tormaveck2Family::Store_ECC_Into_Managment_Block(int dut, u32 half, u32 code) {
    codec::PutBe32(m_mgmt_page_p[dut] + kCodeOffset[half ? 1 : 0], code);
}

// Must run before BadBlocksReadNotify, whose codes also cover the name and the fixed slots written
// here. The erase also removes the previous device's fields.
void Tormaveck2Family::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        uchar* page = m_mgmt_page_p[i];
        if (!page) continue;
        std::memset(page, 0xFF, m_mgmt_page_bytes);
        std::memcpy(page, kName, kNameBytes);
        const int d = int(i);
        Store_Address_Into_Managment_Block(d, 1, 65);
        if (!m_variant1) {
            Store_Address_Into_Managment_Block(d, 19, 193);
            Store_Address_Into_Managment_Block(d, 21, 449);
            Store_Address_Into_Managment_Block(d, 23, 513);
            Store_Address_Into_Managment_Block(d, 24, m_dev_blocks - 330);
            Store_Address_Into_Managment_Block(d, 25, m_dev_blocks);
        } else {
            Store_Address_Into_Managment_Block(d, 22, 129);
            Store_Address_Into_Managment_Block(d, 24, 385);
            Store_Address_Into_Managment_Block(d, 26, 449);
        }
    }
    ResetCopies();
}

// Slots are filled before the code of their half is computed; a store into either half after that
// would invalidate its code. If the base class asks to stop, pages and copies are left as they
// were.
bool Tormaveck2Family::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    // At most 200 entries, fewer on small pages: 512 main bytes leave room for (512 - 256) / 4 =
    // 64.
    const u32 listCapacity = std::min(kBadListSlots, (m_mgmt_main_bytes - kBadListOffset) / 4);

    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        const int d = int(i);
        uchar* page = m_mgmt_page_p[i];
        u32* p = m_dyn_blocks[i];
        auto store = [&](u32 slot, u32 block) { Store_Address_Into_Managment_Block(d, slot, block); };
        // The codes cover their halves with their own bytes erased.
        std::memset(page + kCodeOffset[0], 0xFF, 4);
        std::memset(page + kCodeOffset[1], 0xFF, 4);

        store(0, Search_Valid_Block(d, 1));
        if (!m_variant1) {
            store(20, Search_Valid_Block(d, 193));
            store(22, Search_Valid_Block(d, 449));
            p[0] = Assign_Dynamic_Region(d, 65, 2);
            // Each search starts behind the previous run, so runs never overlap and a bad block
            // shifts all later ones. With only block 67 bad, p[0] = 65, p[1] = 68 and p[7] = 80
            // instead of 79.
            for (u32 k = 1; k <= 6; ++k) p[k] = Assign_Dynamic_Region(d, p[k - 1] + 2, 2);
            p[7] = Assign_Dynamic_Region(d, p[6] + 2, 3);
            for (u32 k = 0; k <= 6; ++k) {
                store(2 + 2 * k, p[k]);
                // The second slot of a pair holds the block just past the run.
                store(3 + 2 * k, p[k] + 2);
            }
            store(16, p[7]);
            store(17, p[7] + 3);
            store(18, p[7] + 3);
        } else {
            store(23, Search_Valid_Block(d, 129));
            store(25, Search_Valid_Block(d, 385));
            p[0] = Assign_Dynamic_Region(d, 65, 1);
            p[1] = Assign_Dynamic_Region(d, p[0] + 1, 2);
            for (u32 k = 2; k <= 7; ++k) p[k] = Assign_Dynamic_Region(d, p[k - 1] + 2, 2);
            p[8] = Assign_Dynamic_Region(d, p[7] + 2, 4);
            p[9] = Assign_Dynamic_Region(d, p[8] + 4, 4);
            store(2, p[0]);
            for (u32 k = 1; k <= 7; ++k) {
                store(2 * k + 1, p[k]);
                store(2 * k + 2, p[k] + 2);
            }
            store(17, p[8]);
            store(18, p[8] + 4);
            store(19, p[9]);
            store(20, p[9] + 4);
            store(21, p[9] + 4);
        }
        Store_ECC_Into_Managment_Block(d, 0, tools_calculate_ecc(page, uchar(kHalfBytes)));

        for (u32 g = 0; g < GroupCount(); ++g) {
            const u32 q = GroupStart(g);
            const u32 a = Assign_Dynamic_Region(d, q, 2);
            const u32 a2 = Assign_Dynamic_Region(d, a + 2, 2);
            m_lang_blocks[i][g][0] = a;
            m_lang_blocks[i][g][1] = a2;
            const u32 s = Search_Valid_Block(d, q + 68);
            const u32 slot = 100 + 6 * g;
            store(slot, a);
            store(slot + 1, a2);
            store(slot + 2, q + 68);
            store(slot + 5, q + GROUP_BLOCKS);
            store(slot + 3, s);
            store(slot + 4, Search_Valid_Block(d, s + 1));
        }
        Store_ECC_Into_Managment_Block(d, 1, tools_calculate_ecc(page + kHalfBytes, uchar(kHalfBytes)));

        // The list area holds what the page has room for: a longer list
        // would overwrite its own first entries.
        std::memset(page + kBadListOffset, 0xFF, 4 * listCapacity);
        const u32 listed = m_bad_blk_listed[i];
        for (u32 j = 0; j < listed && j < listCapacity; ++j) store(200 + j, m_bad_blk_list_p[i][j].block);
        if (listed > listCapacity) {
            char line[112];
            std::snprintf(line, sizeof line, "Management page lists at most %u bad blocks, Skt%u has %u", listCapacity,
                          SocketNumChange(i + 1), listed);
            if (!SocketFail(i, line)) stop = true;
        }
    }

    // The copies start from the image again, then each DUT's is re-pointed.
    ResetCopies();
    if (!m_work_space_p) return stop;
    // Runs only after the loop over all sockets, because Repoint translates each address for every
    // socket at once.
    for (u32 g = 0; g < GroupCount(); ++g) {
        const u32 q = GroupStart(g);
        Repoint(q + 0, q + 2, nullptr);
        Repoint(q + 1, q + 3, nullptr);
        Repoint(q + 68, q + 69, nullptr);
    }
    u32 target[BB_NUM_DUTS];
    if (!m_variant1) {
        // This is where logical block 81 lies on each socket; the other variant aims at logical 82
        // and 86 in the same way.
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) target[i] = m_dyn_blocks[i][7] + 2;
        Repoint(79, 80, target);
    } else {
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) target[i] = m_dyn_blocks[i][8] + 2;
        Repoint(80, 81, target);
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) target[i] = m_dyn_blocks[i][9] + 2;
        Repoint(84, 85, target);
    }
    return stop;
}

// Scans the image copy of src, spare bytes included, and patches only words whose block differs on
// a socket. The matching code goes to the same position in code's copy; unmoved words keep the
// image's word and code. A given target replaces the block of every non-erased word.
void Tormaveck2Family::Repoint(u32 src, u32 code, const u32* target) {
    const CopiedBlock* s = CopiedAt(src);
    const CopiedBlock* c = CopiedAt(code);
    if (!s || !c) return;
    const u32 w = m_mgmt_main_bytes * m_pages_per_block;
    const u32 blockBytes = m_mgmt_page_bytes * m_pages_per_block;
    const uchar* image = CopyOf(*s, -1);
    for (u32 pos = 0; pos + 4 <= blockBytes; pos += 4) {
        const u32 v = codec::GetBe32(image + pos);
        if (v == 0xFFFFFFFFu) continue;
        const u32 blk = v / w;
        u32 phys[BB_NUM_DUTS];
        if (target) {
            std::copy(target, target + BB_NUM_DUTS, phys);
        } else {
            // A word that names no block of the device is not an address.
            if (blk >= m_dev_blocks) continue;
            BlockNumTranslate(blk, phys);
        }
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
            if (phys[i] == blk) continue;
            uchar word[4];
            // Only the block part changes and the offset inside the block survives. With w =
            // 0x20000, v = 0x00A20100 names block 81; moved to 82 it becomes 0x00A40100. Unsigned
            // wraparound makes this work for moves to a lower block too.
            codec::PutBe32(word, v + w * (phys[i] - blk));
            std::memcpy(CopyOf(*s, int(i)) + pos, word, 4);
            codec::PutBe32(CopyOf(*c, int(i)) + pos, tools_calculate_ecc(word, 4));
        }
    }
}

void Tormaveck2Family::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                   ImagePageInfo& info) {
    // Checked first, so the management page takes the place of whatever the image holds there.
    if (page == 0 && (block == 0 || block == 65)) {
        mode = DATA_MODE_PER_DUT;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) data[i] = m_mgmt_page_p[i];
        return;
    }
    const CopiedBlock* c = CopiedAt(block);
    if (c && m_work_space_p && page < m_pages_per_block) {
        mode = DATA_MODE_PER_DUT;
        for (u32 i = 0; i < BB_NUM_DUTS; ++i) data[i] = CopyOf(*c, int(i)) + std::size_t(page) * m_mgmt_page_bytes;
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
}
