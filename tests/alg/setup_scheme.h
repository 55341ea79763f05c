// A scheme registered by the algorithm tests: one physical block per logical
// block (optionally shifted, to show where a caller translated), and answers
// to the mark-style and notification queries that each test sets before the
// scheme is built. Every call the algorithm makes on it is logged in order.
#pragma once

#include "BadBlockMgr.h"

#include <functional>
#include <string>
#include <vector>

namespace algtest {

struct TestSchemeConfig {
    u32 shift = 0;  // logical block b is physical block b + shift on every DUT
    int style = BadBlockMgr::BBMARK_DEFAULT;
    int ecc = 0;                // QueryExpOnChipECCState for every block
    int fill_zeros = 0;         // FillBadBlocksWithZeros
    int erase_before_fill = 0;  // EraseBadBlockBeforeFillWithZeros
    // Page-check style: pages to check per block, and the verdict.
    std::function<int(int block)> mark_pages;
    std::function<int(int i, int block, int& page, u16* data, u16* mask)> mark_query;
    std::function<int(int i, int block, u16* results)> mark_analyze;
    // Table style.
    int table_pages = 0;
    std::function<int(int i, int& block, int& page)> table_query;
    std::function<int(int i, u16** data)> table_analyze;
    // Both styles: the per-block table (true: the default scan is skipped).
    std::function<bool(uchar* table)> bad_block_info;
    // GetBlocksToMarkBad: 2 = nothing; otherwise the per-DUT lists, the pages and the page data.
    int mark_result = 2;
    std::vector<u32> mark_blocks[4];
    int mark_pages_count = 0;
    std::vector<uchar> mark_page_data;
};

class TestScheme : public BadBlockMgr {
public:
    static constexpr int kId = 0x7E57;
    static constexpr int kNullId = 0x7E58;  // registered with a factory that gives no object
    static constexpr const char* kName = "Algorithm test scheme";

    explicit TestScheme(BB_SCHEME_CTOR_PARAMS);
    ~TestScheme() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // What the next scheme is built with, and the calls made on schemes since the last reset.
    static TestSchemeConfig& config();
    static std::vector<std::string>& calls();
    static std::vector<std::pair<u16, u32>>& reports();  // ReportBadBlock (mask, block)
    static void reset();

    void Initialize() override;
    void BlockNumTranslate(u32 logical, u32* phys) override;
    u32 NumBlocksProgGet() override;
    u32 NumBlocksReadGet() override;
    int ReportBadBlock(u16 dutMask, u32 block) override;
    int ReportBackBadBlock(uchar* perBlockInfo) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override;
    void PostBadBlockInfo() override;
    int GetBlocksToMarkBad(int* count, u32** blocks, uchar* pageData, int* numPages) override;
    void CleanUpGetBlocksToMarkBad(int* count, u32** blocks) override;
    int FillBadBlocksWithZeros() override;
    int EraseBadBlockBeforeFillWithZeros() override;
    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int i, int block, int& page, u16* data, u16* mask) override;
    int BB_MarkAnalyzePageResult(int i, int block, u16* data) override;
    int BB_MarkGetNumPages(int block) override;
    int BB_TableQueryPage(int i, int& block, int& page) override;
    int BB_TableAnalyzeResult(int i, u16** data) override;
    int BB_TableGetNumPages() override;
    int BB_GetBadBlockInfo(uchar* perBlockInfo) override;
    int QueryExpOnChipECCState(int block) override;

private:
    TestSchemeConfig cfg_;
    std::vector<u32> handed_out_[4];
};

}  // namespace algtest
