// Scheme "Multi bad block scheme multi partition style" (unique id 249), with
// a BCH protected flash bad block table.

#include "schemes/partition/BBMgr_MBBS_MPF_BCH4.h"

#include "LM_Phapi.h"
#include "codec/bch.h"
#include "dbg.h"
#include "schemes/base/PartitionMap.h"
#include "schemes/shared/FlashBbtPage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Adds to the partition scheme a bad block table that is written into the device with BCH parity
// and can be read back in place of a scan. Initialize checks the layout and claims the last two
// logical blocks for the table and its mirror. For read-back, BB_InitialHandleBBMark resets the
// state, BB_TableAnalyzeResult takes in one page after another, and BB_GetBadBlockInfo reports the
// result. BadBlocksReadNotify then maps the blocks and has CreateBBT build the new table in the
// same logical page buffers the read-back filled. PageDataGet adds signature and parity when the
// host asks for a table page.
const char* const kFile = "BBMgr_MBBS_MPF_BCH4";

// Lines the host shows for the raises of this file.
enum : u16 {
    LINE_LARGE_PAGE = 214,
    LINE_TABLE_FORMAT = 218,
    LINE_UBOOT_GROUP = 239,
    LINE_TABLE_PLACE = 256,
    LINE_ALLOC = 281,
    LINE_FLEXMEMCPY = 703,
    LINE_TO_PHYSICAL = 742,
    LINE_TO_LOGICAL = 766,
};

constexpr u32 kMainBytes = 2048;  // large-page devices only
// Limits the log only; GoodBlocksRead still takes in the entries after the first 20.
constexpr u32 kGoodBlockListed = 20;
// 52 parity bits over GF(2^13), t = 4: g(x) from x^52 down to x^0.
constexpr u64 kGenerator = 0x1381A10BDA2D8FULL;
// The degree of the generator is the number of parity bits; the polynomial itself has 53
// coefficients, as its top bit is bit 52.
constexpr u32 kGeneratorDegree = 52;

// The code is built on the first call and shared by all later ones. Bit k of the constant becomes
// g[k], so the vector starts with the coefficient of x^0.
const codec::BchCode& Bch() {
    static const std::optional<codec::BchCode> code = [] {
        std::vector<u8> g(kGeneratorDegree + 1);
        for (u32 k = 0; k <= kGeneratorDegree; ++k) g[k] = u8((kGenerator >> k) & 1);
        return codec::BchCode::FromGenerator(g);
    }();
    return *code;
}

// Message and parity MSB first, parity from its highest coefficient, fill 0.
const codec::BchFormat kBchFormat{};

// The table in the logical page: the map from byte 0, the signature and
// version in the spare area.
constexpr FlashBbtPage::Layout kLayout{kMainBytes + BBMgr_MBBS_MPF_BCH4::SIG_OFFSET,
                                       kMainBytes + BBMgr_MBBS_MPF_BCH4::VER_OFFSET, 0, 0, 0, kMainBytes};

}  // namespace

BB_SCHEME_REGISTRATION("Multi bad block scheme multi partition style", kFile, 249, BBMgr_MBBS_MPF_BCH4::Construct);

BBMgr_MBBS_MPF_BCH4::BBMgr_MBBS_MPF_BCH4(BB_SCHEME_CTOR_PARAMS)
    : BBMgr_MBBS_MPF(BB_SCHEME_CTOR_ARGS),
      m_blocks_group(3),
      m_init_version(0),
      m_reset_version(0),
      m_bbt_location(0),
      m_bbt_reserved(4),
      m_logic_page_p{},
      m_phys_page_p{},
      m_must_good_p(nullptr),
      m_bbt_exist(0xF0),
      m_bbt_read(0) {}

BadBlockMgr* BBMgr_MBBS_MPF_BCH4::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_MBBS_MPF_BCH4>(params);
}

BBMgr_MBBS_MPF_BCH4::~BBMgr_MBBS_MPF_BCH4() {
    dbgprintf("BBMgr_MBBS_MPF_BCH4: dtor\n");
    // Only the buffers this class adds are released here; maps and flags follow in the base
    // destructor, which runs after this one.
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        HostMemRelease(m_logic_page_p[s]);
        HostMemRelease(m_phys_page_p[s]);
    }
    HostMemRelease(m_must_good_p);
}

bool BBMgr_MBBS_MPF_BCH4::SocketTakesPart(u32 s) {
    // The host counts sockets from 1 and in the opposite direction: index 0 asks for socket 4,
    // index 3 for socket 1.
    return m_flashapi_p->SocketStateGet(4 - s) == SKT_STATE_ACTIVE;
}

// ---------------------------------------------------------------------------
// Initialize

void BBMgr_MBBS_MPF_BCH4::Initialize() {
    // The parent's Initialize is not called; its steps are repeated below with this scheme's
    // checks between them. The mark array is left out, which matches HasSpecialBBmark returning 0.
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kMainBytes)
        Raise(ERR_ALG_SETUP, LINE_LARGE_PAGE, kFile, "This BBM only support large page device.");
    // The table packs four blocks into a byte, so the 2048 main bytes can describe 8192 blocks at
    // most.
    if (u64(m_dev_blocks) > u64(4) * m_mainarea_sz_bytes)
        Raise(ERR_ALG_SETUP, LINE_TABLE_FORMAT, kFile, "BBTable format is wrong.");

    MbbsPartitionsRead(kFile);
    for (u32 p = 0; p < MBBS_MAX_PARTITIONS; ++p)
        if (IsPartitionUsed(p))
            dbgprintf("Partition %u Start 0x%X Length 0x%X Size 0x%X\n", p, m_part_start[p], m_part_length[p],
                      m_part_size[p]);
    // Clamped because the value indexes the partition arrays from here on. There is no pair group
    // in this scheme: everything after m_bbs[0] is mapped by skipping.
    m_bbs[0] = std::min(SFValueGetOr("ALG_MBBS: BBS 0 partition", 0), MBBS_MAX_PARTITIONS - 1);
    m_bbs[1] = MBBS_MAX_PARTITIONS - 1;
    dbgprintf("BBS %u End block 0x%X\n", 0u, m_part_end[m_bbs[0]]);

    m_blocks_group = SFValueGetOr("MBBS BCH4: Blocks Group for U-Boot", 3);
    // A group of no blocks holds nothing: no layout can be served by it.
    if (m_blocks_group == 0 ||
        (IsPartitionUsed(m_bbs[0]) && m_part_length[m_bbs[0]] % m_blocks_group != 0))
        Raise(ERR_ALG_SETUP, LINE_UBOOT_GROUP, kFile, "U-Boot Size must be multiple of Blocks Group.");
    m_reset_version = 0;
    m_init_version = 0;
    // An Init Version of 0 counts as not given, and CreateBBT then keeps its own version count.
    if (m_flashapi_p->SFValueGet("MBBS BCH4: BB-Table Init Version", &m_init_version) && m_init_version != 0)
        m_reset_version = 1;

    MbbsDeselectBlocksWithoutData();

    m_bbt_location = SFValueGetOr("BB-Table location", m_dev_blocks - 1);
    m_bbt_reserved = SFValueGetOr("BB-Table reserved block number", 4);
    // The search runs down from the location, so its lowest block, location - (reserved - 1), must
    // not fall below 0: location 3 allows 4 reserved blocks but not 5. Fewer than 2 would leave no
    // place for the mirror.
    if (m_bbt_location >= m_dev_blocks || m_bbt_reserved < 2 || m_bbt_reserved - 1 > m_bbt_location)
        Raise(ERR_ALG_SETUP, LINE_TABLE_PLACE, kFile, "BB-Table location or reserved block number error.");
    for (u32 j = 0; j < 2; ++j) {
        const u32 b = m_dev_blocks - 1 - j;
        // A block still selected after the deselection belongs to a partition's data. PageDataGet
        // gives these two logical blocks table pages instead of the image, so the user is warned
        // but the job goes on.
        if (m_flashapi_p->BlockEnableGet(BLK_MAP_PROGRAM, b)) {
            char line[96];
            std::snprintf(line, sizeof line, "Warning: BBT reserved block %u may be replaced with BBT information!\n",
                          b);
            m_flashapi_p->EvtLogPost(line);
        }
        // Has to follow MbbsDeselectBlocksWithoutData, which would otherwise take the table blocks
        // out of the selection again.
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, true);
    }
    m_flashapi_p->BlockEnableCommit();

    MbbsTablesAllocate(kFile);
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!HostMemTake(m_logic_page_p[s], m_page_sz_bytes, 0xFF) ||
            !HostMemTake(m_phys_page_p[s], m_page_sz_bytes, 0xFF))
            Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for BB-Table pages");
    }
    if (!HostMemTake(m_must_good_p, m_dev_blocks, 0))
        Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for good block list");
    GoodBlocksRead();
}

void BBMgr_MBBS_MPF_BCH4::GoodBlocksRead() {
    // Cleared on each run, so that blocks named by an earlier setting do not remain in the list.
    std::memset(m_must_good_p, 0, m_dev_blocks);
    m_flashapi_p->EvtLogPost("Good block information start");
    // A list longer than the device names some block twice at least.
    for (u32 i = 0; i <= m_dev_blocks; ++i) {
        char name[40];
        std::snprintf(name, sizeof name, "Good Block %u number", i);
        u32 block = 0;
        // The first missing number ends the list: with entries 0, 1 and 3, entry 3 is not read.
        if (!m_flashapi_p->SFValueGet(name, &block)) break;
        if (block < m_dev_blocks) m_must_good_p[block] = 1;
        char line[64];
        if (i < kGoodBlockListed) {
            std::snprintf(line, sizeof line, "%u. block %u must be good", i, block);
            m_flashapi_p->EvtLogPost(line);
        } else if (i == kGoodBlockListed) {
            m_flashapi_p->EvtLogPost("Only 20 items listed");
        }
    }
    m_flashapi_p->EvtLogPost("Good block information end");
}

// ---------------------------------------------------------------------------
// Mapping

bool BBMgr_MBBS_MPF_BCH4::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    u8 mask = 0;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        MbbsFlagsSet(s);
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        for (u32 k = 0; list && m_must_good_p && k < m_bad_blk_listed[s]; ++k) {
            const u32 b = list[k].block;
            // Tests the range before the lookup, as m_must_good_p has one byte per device block.
            if (b >= m_dev_blocks || !m_must_good_p[b]) continue;
            char line[64];
            std::snprintf(line, sizeof line, "Dut %u found bad block at %u", s, b);
            m_flashapi_p->EvtLogPost(line);
            // One such block is enough to fail the socket, so the search stops there. Sockets 0
            // and 2 together give mask 0x05 and are reported in a single call.
            mask = u8(mask | (1u << s));
            break;
        }
    }
    // A refusal returns here, before the maps and the new table are built.
    if (mask && !m_flashapi_p->DutFailSet(AlgorithmTypes::READ, mask, 0, 0xFF)) return true;
    const bool refused = MapBlocks();
    // Works from the bad flags rather than the maps, so it runs even when the mapping reported a
    // refusal. It overwrites the page that was read back, so BB_GetBadBlockInfo must have used
    // that page before.
    CreateBBT();
    return refused;
}

bool BBMgr_MBBS_MPF_BCH4::MapBlocks() {
    bool refused = false;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        if (!m_block_map_p[s] || !m_bad_flag_p[s]) continue;
        for (u32 b = 0; b < m_dev_blocks; ++b) m_block_map_p[s][b] = partmap::PM_NO_BLOCK;
        MbbsFlagsSet(s);
        refused = MapBlocks_Branch1(s, 0, m_bbs[0]) || refused;
        refused = MapBlocks_Branch2(s, m_bbs[0] + 1) || refused;
        // Must be last: it looks for blocks that carry no data, which it can tell only once the
        // partitions are mapped.
        refused = MapBlocks_BBT(s, m_bbt_reserved) || refused;
    }
    return refused;
}

bool BBMgr_MBBS_MPF_BCH4::MapBlocks_Branch1(u32 s, u32 first, u32 last) {
    u32* map = m_block_map_p[s];
    const uchar* bad = m_bad_flag_p[s];
    for (u32 p = first; p <= last && p < MBBS_MAX_PARTITIONS; ++p) {
        if (!IsPartitionUsed(p)) continue;
        // Groups stop at the partition's End: the blocks after it belong to
        // the next partition.
        const u64 end = std::min<u64>(m_part_end[p], m_dev_blocks - 1);
        // Stricter than the parent's version: every group of m_blocks_group blocks needs a good
        // block, not just the partition. With Start 0 and groups of 3, bad blocks 3, 4 and 5 fail
        // the socket although 0 to 2 are good, and the rest of group 1 stays unmapped.
        for (u64 g = m_part_start[p]; g <= end; g += m_blocks_group) {
            u32 good = 0;
            for (u64 b = g; b < g + m_blocks_group && b <= end; ++b) {
                if (bad[b]) continue;
                map[b] = u32(b);
                ++good;
            }
            if (good == 0) return !PartitionShort(s, p);
        }
    }
    return false;
}

bool BBMgr_MBBS_MPF_BCH4::MapBlocks_Branch2(u32 s, u32 first) { return MapBlocks_Branch3(s, first, kFile); }

// The first two good blocks counted down from the location that carry no
// data of the socket: the main table's block, then the mirror's.
bool BBMgr_MBBS_MPF_BCH4::MapBlocks_BBT(u32 s, u32 reserved) {
    u32* map = m_block_map_p[s];
    const uchar* bad = m_bad_flag_p[s];
    const u32 main = m_dev_blocks - 1, mirror = m_dev_blocks - 2;
    // A partition reaching the device end may have mapped these two logical numbers. They now
    // stand for the table, so the entries are cleared before the blocks in use are collected.
    map[main] = map[mirror] = partmap::PM_NO_BLOCK;
    std::vector<bool> data(m_dev_blocks, false);
    // Marks the device blocks that map entries point to. Skipping moves data to later blocks, so
    // the logical number alone does not tell whether a block is taken.
    for (u32 l = 0; l < m_dev_blocks; ++l)
        if (map[l] < m_dev_blocks) data[map[l]] = true;
    u32 found = 0;
    // With 1024 blocks, location 1023, 4 reserved and block 1022 bad, the main table goes to 1023
    // and the mirror to 1021, provided neither holds data. The test against m_bbt_location keeps
    // the subtraction from passing below block 0.
    for (u32 i = 0; i < reserved && i <= m_bbt_location && found < 2; ++i) {
        const u32 b = m_bbt_location - i;
        if (bad[b] || data[b]) continue;
        map[found == 0 ? main : mirror] = b;
        ++found;
    }
    // One block is enough. The mirror then stays unmapped, and PageDataGet gives it no page on
    // this socket.
    if (found > 0) return false;
    char line[64];
    std::snprintf(line, sizeof line, "Not enough blocks to store BBTable on SKT %u \n", SocketNumChange(s + 1));
    return !SocketFail(s, line);
}

// ---------------------------------------------------------------------------
// Table pages

void BBMgr_MBBS_MPF_BCH4::BCH_4bits_m13(const uchar* data, uchar* parity, u32 len, u32 parityLen) {
    const codec::BchCode& code = Bch();
    uchar p[BCH_BYTES] = {};
    code.Encode({data, len}, {p, code.ParityBytes(kBchFormat)}, kBchFormat);
    // The parity is built in a local buffer first, so a shorter parityLen cuts it off and a longer
    // one is padded with zeros instead of reading past the buffer.
    for (u32 k = 0; k < parityLen; ++k) parity[k] = k < BCH_BYTES ? p[k] : 0;
}

void BBMgr_MBBS_MPF_BCH4::ConvertLogicPageToPhysicalPage(const uchar* logical, uchar* physical) {
    if (!logical || !physical)
        Raise(ERR_ALG_SETUP, LINE_TO_PHYSICAL, kFile, "ConvertLogicPageToPhysicalPage() Parameter error");
    const u32 sectors = kMainBytes / BCH_SECTOR;
    for (u32 k = 0; k < sectors; ++k) {
        // The logical page keeps all data first and all parity in the spare area; in the device
        // each sector is followed directly by its own parity. The last data bytes therefore lie
        // beyond offset 2048 of the physical page.
        uchar* run = physical + k * (BCH_SECTOR + BCH_BYTES);
        std::memcpy(run, logical + k * BCH_SECTOR, BCH_SECTOR);
        std::memcpy(run + BCH_SECTOR, logical + kMainBytes + k * BCH_BYTES, BCH_BYTES);
    }
    const u32 tail = sectors * (BCH_SECTOR + BCH_BYTES);  // 2080
    // The source offset is 2080 too (2048 data bytes and 32 of parity), so the bytes after the
    // parity, 32 in a 2112-byte page, sit at the same place in both forms. The page must have at
    // least 2080 bytes.
    std::memcpy(physical + tail, logical + kMainBytes + sectors * BCH_BYTES, m_page_sz_bytes - tail);
}

// The inverse of ConvertLogicPageToPhysicalPage; the two must change together, or a table written
// by one job is not recognised by the next.
void BBMgr_MBBS_MPF_BCH4::ConvertPhysicalPageToLogicPage(const uchar* physical, uchar* logical) {
    if (!logical || !physical)
        Raise(ERR_ALG_SETUP, LINE_TO_LOGICAL, kFile, "ConvertPhysicalPageToLogicPage() Parameter error");
    const u32 sectors = kMainBytes / BCH_SECTOR;
    for (u32 k = 0; k < sectors; ++k) {
        const uchar* run = physical + k * (BCH_SECTOR + BCH_BYTES);
        std::memcpy(logical + k * BCH_SECTOR, run, BCH_SECTOR);
        std::memcpy(logical + kMainBytes + k * BCH_BYTES, run + BCH_SECTOR, BCH_BYTES);
    }
    const u32 tail = sectors * (BCH_SECTOR + BCH_BYTES);
    std::memcpy(logical + kMainBytes + sectors * BCH_BYTES, physical + tail, m_page_sz_bytes - tail);
}

// The new table lists exactly the blocks this job treats as bad on the
// socket: a table read back seeds only the version, since it stands for the
// scan only when every socket had one. The version counts the tables written
// into a device, so that a reader comparing two copies takes the later one;
// at 0xFF it stays there rather than wrap to 0x00 and make the new table
// look older than the one it replaces. A device without a table starts at 1.
void BBMgr_MBBS_MPF_BCH4::CreateBBT() {
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        uchar* lp = m_logic_page_p[s];
        if (!lp) continue;
        const bool readBack = (m_bbt_read >> s) & 1u;
        // Saved before the fill below wipes the page that was read back.
        const uchar old = lp[kMainBytes + VER_OFFSET];
        std::memset(lp, 0xFF, m_page_sz_bytes);
        uchar& version = lp[kMainBytes + VER_OFFSET];
        if (readBack) {
            version = old == 0xFF ? old : uchar(old + 1);
        } else {
            version = FlashBbtPage::VERSION;
            dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %u Update BB-Table\n", s);
        }
        const uchar* bad = m_bad_flag_p[s];
        for (u32 b = 0; bad && b < m_dev_blocks; ++b)
            if (bad[b]) FlashBbtPage::MarkBad(lp, m_page_sz_bytes, kLayout, b);
        // Comes after both branches so that a given Init Version replaces the counted one. Only
        // its low byte is kept, as the page has one byte for it.
        if (m_reset_version) version = uchar(m_init_version);
        dbgprintf("BBMgr_MBBS_MPF_BCH4::CreateBB dut %u BB-Table version %u\n", s, unsigned(version));
    }
}

void BBMgr_MBBS_MPF_BCH4::PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS],
                                      ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SAME;
    // The last two logical blocks are the table's; all others carry the image, less the sockets
    // that have no block for it.
    if (block + 2 < m_dev_blocks) {
        partmap::DropUnmappedSockets(m_block_map_p, m_dev_blocks, block, mode, data);
        return;
    }
    // The table blocks carry their table in page 0 and nothing else.
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) data[s] = nullptr;
    if (page != 0) return;
    mode = DATA_MODE_PER_DUT;
    // Must agree with MapBlocks_BBT, which puts the main table at the last logical block and the
    // mirror one below.
    const FlashBbtPage::Copy copy = block == m_dev_blocks - 1 ? FlashBbtPage::BBT_MAIN : FlashBbtPage::BBT_MIRROR;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        uchar* lp = m_logic_page_p[s];
        if (!lp || !m_block_map_p[s] || m_block_map_p[s][block] == partmap::PM_NO_BLOCK) continue;
        // Both copies are made from the same logical page and differ only in this signature. It
        // lies in the spare area, outside the sectors the parity is computed over, but has to be
        // in place before the page is converted.
        std::memcpy(lp + kLayout.sig_offset, FlashBbtPage::SIGNATURE[copy], 4);
        for (u32 k = 0; k < kMainBytes / BCH_SECTOR; ++k)
            BCH_4bits_m13(lp + k * BCH_SECTOR, lp + kMainBytes + k * BCH_BYTES, BCH_SECTOR, BCH_BYTES);
        ConvertLogicPageToPhysicalPage(lp, m_phys_page_p[s]);
        BBMgr_SwapEndian(m_phys_page_p[s], 0, nullptr, 0);
        // The buffer is used again for the socket's other copy, so the pointer holds this page
        // only until the next table page is requested.
        data[s] = m_phys_page_p[s];
    }
}

int BBMgr_MBBS_MPF_BCH4::HasSpecialBBmark() { return 0; }
u16* BBMgr_MBBS_MPF_BCH4::GetSpecialBBmark() { return nullptr; }

// ---------------------------------------------------------------------------
// Read-back of tables already in the devices

int BBMgr_MBBS_MPF_BCH4::BB_QueryStyle() { return BBMARK_TABLE; }
int BBMgr_MBBS_MPF_BCH4::BB_TableGetNumPages() { return int(m_bbt_reserved); }

int BBMgr_MBBS_MPF_BCH4::BB_TableQueryPage(int i, int& block, int& page) {
    // The negative test comes before the casts, which would turn -1 into a huge number. With
    // location 1023 and 4 reserved blocks, i = 0 to 3 gives 1023 down to 1020, the same blocks in
    // the same order as the search of MapBlocks_BBT.
    if (i < 0 || u32(i) >= m_bbt_reserved || u32(i) > m_bbt_location) return 0;
    block = int(m_bbt_location - u32(i));
    page = 0;
    return 1;
}

int BBMgr_MBBS_MPF_BCH4::BB_InitialHandleBBMark() {
    m_bbt_exist = 0xF0;
    m_bbt_read = 0;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        // A set bit means nothing more is awaited from that socket, so those not taking part are
        // set at once. With only sockets 0 and 1 active the byte starts at 0xFC and reaches 0xFF
        // when both tables are found.
        if (!SocketTakesPart(s)) m_bbt_exist = uchar(m_bbt_exist | (1u << s));
        // Wiped so that no signature or version from an earlier device is left to be taken for
        // this one's.
        if (m_logic_page_p[s]) std::memset(m_logic_page_p[s], 0xFF, m_page_sz_bytes);
        if (m_phys_page_p[s]) std::memset(m_phys_page_p[s], 0xFF, m_page_sz_bytes);
    }
    return 1;
}

void BBMgr_MBBS_MPF_BCH4::BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) {
    // Zero stands for the device's own width and page length; BB_TableAnalyzeResult passes zero
    // for both.
    if (width == 0) width = uchar(m_dev_width_bits);
    if (words == 0) words = m_page_words;
    if (!dst || !src || (width != 8 && width != 16))
        Raise(ERR_ALG_SETUP, LINE_FLEXMEMCPY, kFile, "BBTable_Flexmemcpy Error\n");
    FlashBbtPage::ReadBackToBytes(dst, src, words, width);
}

int BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult(int i, u16** data) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult pageindex %d\n", i);
    if (!data) return 0;
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        // A socket whose bit is set is skipped, so the first table found is kept and a later copy
        // does not overwrite it.
        if (((m_bbt_exist >> s) & 1u) || !data[s] || !m_logic_page_p[s] || !m_phys_page_p[s]) continue;
        BBTable_Flexmemcpy(m_phys_page_p[s], reinterpret_cast<uchar*>(data[s]), 0, 0);
        ConvertPhysicalPageToLogicPage(m_phys_page_p[s], m_logic_page_p[s]);
        BBMgr_SwapEndian(m_logic_page_p[s], 0, nullptr, 0);
        const uchar* sig = m_logic_page_p[s] + kLayout.sig_offset;
        // Either signature will do, so a mirror serves when the main table is not found. Without a
        // match the bit stays clear and the next page is tried.
        if (std::memcmp(sig, FlashBbtPage::SIGNATURE[0], 4) != 0 && std::memcmp(sig, FlashBbtPage::SIGNATURE[1], 4) != 0)
            continue;
        m_bbt_exist = uchar(m_bbt_exist | (1u << s));
        m_bbt_read = uchar(m_bbt_read | (1u << s));
        dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_TableAnalyzeResult dut %u BB-Table found\n", s);
    }
    // Nonzero as long as a socket still lacks its table, 0 once all bits are set.
    return m_bbt_exist != 0xFF;
}

int BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo(uchar* perBlockInfo) {
    dbgprintf("BBMgr_MBBS_MPF_BCH4::BB_GetBadBlockInfo m_BBTExist 0x%X\n", unsigned(m_bbt_exist));
    // All or nothing: if one active socket has no table, the caller's array is left untouched and
    // 0 is returned.
    if (!perBlockInfo || m_bbt_exist != 0xFF) return 0;
    // The tables stand for the whole scan.
    std::memset(perBlockInfo, 0, m_dev_blocks);
    for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
        // Sockets not taking part also have their bit set in m_bbt_exist, though no table was read
        // for them, so they are sorted out again here.
        if (!SocketTakesPart(s) || !m_logic_page_p[s]) continue;
        FlashBbtPage::ForEachBadBlock(m_logic_page_p[s], m_page_sz_bytes, kLayout, m_dev_blocks, kMainBytes,
                                      [&](u32 b, u32) { perBlockInfo[b] = uchar(perBlockInfo[b] | (1u << s)); });
    }
    return 1;
}
