// Reserved-block-area replacement tables: the device is cut into a user block
// area (UBA), one or two table blocks and a reserved block area (RBA). Every
// bad user block is replaced, per socket, by a good block taken from the top
// of the RBA downwards, and the pairs (bad block, replacement) go into a table
// page, one per socket, in page 0 of each table block.
//
// The family members differ only in data: where the areas lie, which list
// entries the replacement walk serves and how it counts, where the table
// copies go, and how the table page is laid out and protected. Each member is
// one constant RbaSchemeDesc; RbaTableScheme is the one implementation.
//
// Invariants:
// - a map entry is a good block of its socket, or RBA_NO_BLOCK (nothing is
//   written there for that socket); no logical block is sent to block 0
//   unless the layout fixes it there;
// - no physical block carries both a table copy and image data;
// - the host buffers are taken once (at the first Initialize) and freed by
//   the destructor.
#pragma once

#include "BadBlockMgr.h"

namespace rba {

constexpr u32 RBA_NO_BLOCK = 0xFFFFFFFFu;

// Where the areas of a member lie on a device of n blocks.
struct RbaGeometry {
    u32 uba_start;     // logical block t goes to uba_start + t before replacement
    u32 uba_blocks;
    u32 rba_start;
    u32 rba_size;
    u32 table_count;   // 1 or 2 table logical blocks
    u32 table[2];      // the table logical blocks
    u32 prog_blocks;   // NumBlocksProgGet
    // The replacement walk: list entries at or above skip_from get no
    // replacement; candidates run from cand_top down to cand_bottom.
    u32 skip_from;
    u32 cand_top;
    u32 cand_bottom;
    // The table holds the entries of the listed blocks below entry_below.
    u32 entry_below;
    // CountRule::ListedBelow: the count starts with the listed blocks below this.
    u32 count_below;
    // Host block selection (program map): [deselect_from, deselect_to).
    u32 deselect_from;
    u32 deselect_to;
};

enum class CountRule : u8 {
    ListedBelow,       // the listed blocks below count_below, plus the candidates passed over
    PerReplacement,    // one per replacement, plus the candidates passed over
};

enum class TableCopies : u8 {
    BlockZero,     // the one table block is physical block 0 on every socket
    FixedAtEnd,    // physical blocks n - 2 and n - 1; a bad one fails the socket
    SearchRaise,   // searched in [table[0], rba_start - 1]; no pair: setup error
    SearchFail,    // searched in [table[0], rba_start - 1]; no pair: the socket fails
};

enum class SpareCode : u8 {
    Bch14,    // BCH GF(2^14) t=4 of sector + spare 0..8, parity at spare 9..15 of each group
    Bch13,    // BCH GF(2^13) t=4 of sector + 9 x 0xFF, 52 bits right-aligned at spare 9..15
    Rs10,     // RS GF(2^10) of sector + spare 0..5 of 528-byte interleaved sectors, at spare 6..15
    Hamming,  // 3-byte Hamming code of main bytes 0..511 at spare 6..8
};

// The table page: header (signature, count, optional redirect index), then
// the entries (bad block, replacement), each word of word_bytes.
struct RbaTableFormat {
    u32 signature;
    u8 signature_bytes;
    bool signature_big_endian;
    u8 word_bytes;
    bool big_endian;     // count, redirect and entry words
    bool has_redirect;
    u8 background;       // main (data) bytes not holding the table
    bool interleaved;    // sectors of 512 data + 16 spare bytes back to back
    SpareCode code;
};

// Source lines of the raises of a member.
struct RbaLines {
    u16 img_blocks;   // "Image blks exceed device blks"
    u16 uba;          // "UBA area exceeds device size."
    u16 rba;          // "RBA area exceeds device size."
    u16 uba_in_rba;   // "UBA start block is in RBA area."
    u16 alloc;        // a host buffer could not be taken
    u16 page_layout;  // the page is not four 512 + 16 byte sectors
    u16 width;        // bus width neither 8 nor 16 (0: not checked)
    u16 table_pair;   // TableCopies::SearchRaise without a pair
};

struct RbaSchemeDesc {
    const char* file;       // raises of Initialize
    const char* map_file;   // raises of the table copy search
    const char* dtor_line;  // debug line of the destructor
    bool total_names_rba;   // the set-up line names the RBA size
    RbaGeometry (*geometry)(u32 devBlocks, u32 mainBytes);
    RbaLines lines;
    CountRule count;
    TableCopies copies;
    bool bank_page;         // other pages of the table blocks: a fixed page, else image data
    bool block0_check;      // MapBlocks fails a socket whose block 0 is bad
    bool own_read_checks;   // own bad-block checks in place of the base's
    RbaTableFormat format;
};

// Replacement bookkeeping of a socket.
struct RbaBadBlkInfo {
    u32 dwSignature;
    u32 dwBadBlkCnt;
    u32 dwReDirectBlkIdx;
};

class RbaTableScheme : public BadBlockMgr {
public:
    RbaTableScheme(const RbaSchemeDesc& desc, BB_SCHEME_CTOR_PARAMS);
    ~RbaTableScheme() override;

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override { return m_geo.prog_blocks; }
    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    void MapBlocks();
    void BMPBufferGenerate();
    // The spare-area code of a page whose table bytes are in place.
    void SetSpareAreaValues(uchar* page) const;

    // For tests and diagnostics.
    const RbaGeometry& Geometry() const { return m_geo; }
    const RbaBadBlkInfo& BadBlkInfo(u32 dut) const { return m_stBadBlkInfo[dut]; }
    const uchar* TablePage(u32 dut) const { return m_pBBTPage[dut]; }
    const uchar* BankPage() const { return m_PBankpage; }
    u32 MapEntry(u32 dut, u32 logical) const {
        return dwBlockMap[dut] && logical < m_dev_blocks ? dwBlockMap[dut][logical] : RBA_NO_BLOCK;
    }

protected:
    // Replaces the member description before Initialize (derived members).
    void DescSet(const RbaSchemeDesc& desc) { m_desc = &desc; }

private:
    // A host buffer for a member still null (null when already held).
    void* Take(void* held, u32 bytes, const char* what);
    bool Listed(u32 dut, u32 block) const;
    const BB_LIST_ENTRY* Entry(u32 dut, u32 block) const;
    // Byte k of the table laid into the data part of the page.
    u32 DataPos(u32 k) const;
    void ReplaceWalk(u32 dut);
    void ChooseTableCopies(u32 dut);
    void TableFail(u32 dut, u32 block);
    void WriteTable(u32 dut);

    const RbaSchemeDesc* m_desc;
    RbaGeometry m_geo;
    u32 m_ulTablePageBytes;
    uchar* m_pBBTPage[BB_NUM_DUTS];
    RbaBadBlkInfo m_stBadBlkInfo[BB_NUM_DUTS];
    u32* dwBlockMap[BB_NUM_DUTS];
    uchar* m_PBankpage;
};

// The spare-area codes, exposed for their known answers.
// BCH GF(2^14) t=4: 7 parity bytes of a 521-byte message.
void nand_calculate_ecc_BRCM_bch(const uchar* message, uchar* parity);
// BCH GF(2^13) t=4: 7 parity bytes (52 bits right-aligned) of a 521-byte
// message followed by four zero bits.
void CalculateECC_Bch13(const uchar* message, uchar* parity);
// RS GF(2^10), 8 parity symbols: spare16[6..15] from the 512 data bytes and
// spare16[0..5].
void Calculate_ECC_Rs10(const uchar* sector, uchar* spare16);

}  // namespace rba
