// The GMPF NFC BBT family: an image in up to 16 partitions ("QMP Partition 1
// Start" to "QMP Partition 16 Length", block numbers, read and checked as by
// every i.MX table scheme, BBMgr_GMPF_NFC_Common), whose devices also get
// a flash bad block table (FlashBbtPage) in page 0 of logical blocks N - 1
// ("Bbt0") and N - 2 ("1tbB"), N the device's block count, and whose tables
// are read back from devices programmed before (style 2, page 0 of the last
// four blocks).
//
// "BBT Enabled" 0 means a table is written: the last partition in use is
// then the table partition, the Length blocks counted down from its End are
// programmed, and the two copies go to its two highest good blocks. Any other
// value makes every partition a data partition and writes no table.
//
// The members differ in where the table stands on the page and how it is
// protected (their Placement), in their self-test, debug logs and in whether
// they read tables back; each gives a Member record and overrides the hooks.
//
// Invariants: partitions in use occupy slots 0 .. m_max_partitions - 1 and are
// ascending, disjoint and inside the device (Initialize refuses anything
// else); a map entry is a good block of its partition on that socket, the
// block itself outside the partitions, or unmapped (nothing is written there);
// the two table copies of a socket never share a block; buffers, maps and the
// mark array live in host memory from the first Initialize to the destructor.
#pragma once

#include "schemes/table/BBMgr_GMPF_NFC_Common.h"
#include "schemes/shared/FlashBbtPage.h"

class BBMgr_GMPF_NFC_BBT : public BBMgr_GMPF_NFC_Common {
public:
    static constexpr u32 GMPF_TABLE_PROBES = 4;  // pages read back: page 0 of blocks N - 4 .. N - 1

    // What a member of the family is.
    struct Member {
        const char* file;              // source file name, passed with every raise
        const char* built_on;          // first event-log line: build date, time, "BBT Enabled", level
        const char* read_back_prefix;  // prefix of the read-back debug lines
        const FlashBbtPage::Placement* placement;
        u16 assert_line;                // line of the two mapping assertions
        bool debug_zero_is_one;         // "Debug Messages in Eventlog" 0 is taken as 1
        bool swap_unless_option;        // x16: no swap when the host's byte-order option is set
        bool read_back;                 // tables in the devices are read back
        bool level1_keeps_table_block;  // debug level 1 deselects the table block when a table is found
        bool not_used_line;             // PrintMappedBlocks: "--> Not used" for a bad block left in place
    };

    BBMgr_GMPF_NFC_BBT(BB_SCHEME_CTOR_PARAMS, const Member& member);

    void Initialize() override;
    u32 NumBlocksReadGet() override;  // NumBlocksProgGet
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    int GetNumBlocksPreProg() override;  // 1: the main table's block
    int GetPreProgBlock(u32 index, u32* phys) override;
    // Width 0 = the bus width, words 0 = a page's words; the words are taken
    // by value (FlashBbtPage::ReadBackToBytes).
    void BBTable_Flexmemcpy(uchar* dst, uchar* src, u32 words, uchar width) override;
    int BB_InitialHandleBBMark() override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override;
    int BB_GetBadBlockInfo(uchar* perBlockInfo) override;
    ~BBMgr_GMPF_NFC_BBT() override;

    void MapBlocks();
    static void SwapEndianBuff(uchar* buf, u32 bytes) { FlashBbtPage::SwapPairs(buf, bytes); }

    // Test access.
    u32 LastUsedPartition() const { return m_max_partitions; }
    u32 DebugLevel() const { return m_debug; }
    const uchar* TableBadBlocks() const { return m_table_bad_p; }

protected:
    // Before the table pages of a call are built (block, page).
    virtual void TablePagesBegin(u32 block, u32 page);
    // Checks the member's ECC routine before socket s's table page is built;
    // raises when it computes wrong.
    virtual void EccSelfTest(u32 s, u32 block, FlashBbtPage::Copy copy);
    // After socket s's table page is complete.
    virtual void TablePageLog(u32 s, u32 block, const uchar* page);
    // After the table pages of a call are built.
    virtual void TablePagesEnd(u32 block, u32 page, uchar* const data[BB_NUM_DUTS]);

    // The "Dut: ... Adding B.Blk#" lines of socket s's bad blocks.
    void LogAddedBlocks(u32 s, u32 block);
    // "PageDataGet Blk:.. P:.. S:.. BBT-enabled? .."
    void LogPageDataGet(u32 block, u32 page);
    // "Added BB-TABLE in image.bin ..": the signature bytes of the first page handed out.
    void LogTableAdded(u32 block, u32 page, uchar* const data[BB_NUM_DUTS]);
    // "<label> %X .. %X": the nine bytes after the label.
    void LogNine(const char* label, const uchar* bytes);
    // The self-test's verdict on nine computed ECC bytes: one event-log line
    // per byte that differs from expected, then the raise at line of file.
    void EccSelfTestCheck(const uchar* ecc, const uchar* expected, u16 line, const char* file);
    bool IsTablePartition(u32 n) const;
    bool Active(u32 s) const;

    const Member& m_member;
    u32 m_bbt_enabled;  // "BBT Enabled": 0 = write the table
    u32 m_debug;        // "Debug Messages in Eventlog"
    uchar* m_page_buf_p[BB_NUM_DUTS];
    u32 m_table_found_block[BB_NUM_DUTS];  // 0 = no table found
    uchar* m_table_bad_p;     // per block: bit s = socket s's table marks it bad
    int m_table_index_found;  // probe index of the last table found, -1 = none

private:
    void ProgramSelectionSet();
    void MapTablePartition(u32 s, u32 j);
};
