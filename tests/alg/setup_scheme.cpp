#include "setup_scheme.h"

#include "setup_fixture.h"

#include <algorithm>
#include <cstring>

namespace algtest {

namespace {
BadBlockMgr* ConstructNull(BadBlockMgr::BB_SCHEME_PARAMS*) { return nullptr; }
}  // namespace

TestSchemeConfig& TestScheme::config() {
    static TestSchemeConfig c;
    return c;
}
std::vector<std::string>& TestScheme::calls() {
    static std::vector<std::string> c;
    return c;
}
std::vector<std::pair<u16, u32>>& TestScheme::reports() {
    static std::vector<std::pair<u16, u32>> r;
    return r;
}
void TestScheme::reset() {
    config() = TestSchemeConfig{};
    calls().clear();
    reports().clear();
}

TestScheme::TestScheme(BB_SCHEME_CTOR_PARAMS) : BadBlockMgr(BB_SCHEME_CTOR_ARGS), cfg_(config()) {
    calls().push_back("construct");
}
TestScheme::~TestScheme() { calls().push_back("destruct"); }

BadBlockMgr* TestScheme::Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<TestScheme>(params); }

void TestScheme::Initialize() {
    BadBlockMgr::Initialize();
    calls().push_back("Initialize");
}
void TestScheme::BlockNumTranslate(u32 logical, u32* phys) {
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) phys[i] = logical + cfg_.shift;
}
u32 TestScheme::NumBlocksProgGet() { return m_dev_blocks - cfg_.shift; }
u32 TestScheme::NumBlocksReadGet() { return m_dev_blocks - cfg_.shift; }
int TestScheme::ReportBadBlock(u16 dutMask, u32 block) {
    reports().emplace_back(dutMask, block);
    return BadBlockMgr::ReportBadBlock(dutMask, block);
}
int TestScheme::ReportBackBadBlock(uchar* info) {
    calls().push_back("ReportBackBadBlock");
    return BadBlockMgr::ReportBackBadBlock(info);
}
void TestScheme::NewDevicesNotify() {
    calls().push_back("NewDevicesNotify");
    BadBlockMgr::NewDevicesNotify();
}
bool TestScheme::BadBlocksReadNotify() {
    calls().push_back("BadBlocksReadNotify");
    return false;
}
void TestScheme::NewImageDataNotify() { calls().push_back("NewImageDataNotify"); }
void TestScheme::PostBadBlockInfo() {
    calls().push_back("PostBadBlockInfo");
    BadBlockMgr::PostBadBlockInfo();
}
int TestScheme::GetBlocksToMarkBad(int* count, u32** blocks, uchar* pageData, int* numPages) {
    calls().push_back("GetBlocksToMarkBad");
    if (cfg_.mark_result == 2) return 2;
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        handed_out_[i] = cfg_.mark_blocks[i];
        count[i] = int(handed_out_[i].size());
        blocks[i] = handed_out_[i].data();
    }
    *numPages = cfg_.mark_pages_count;
    if (!cfg_.mark_page_data.empty()) std::memcpy(pageData, cfg_.mark_page_data.data(), cfg_.mark_page_data.size());
    return cfg_.mark_result;
}
void TestScheme::CleanUpGetBlocksToMarkBad(int* count, u32** blocks) {
    calls().push_back("CleanUpGetBlocksToMarkBad");
    for (u32 i = 0; i < BB_NUM_DUTS; ++i) {
        handed_out_[i].clear();
        count[i] = 0;
        blocks[i] = nullptr;
    }
}
int TestScheme::FillBadBlocksWithZeros() { return cfg_.fill_zeros; }
int TestScheme::EraseBadBlockBeforeFillWithZeros() { return cfg_.erase_before_fill; }
int TestScheme::BB_QueryStyle() { return cfg_.style; }
int TestScheme::BB_InitialHandleBBMark() {
    calls().push_back("BB_InitialHandleBBMark");
    return 1;
}
int TestScheme::BB_MarkQueryPage(int i, int block, int& page, u16* data, u16* mask) {
    return cfg_.mark_query ? cfg_.mark_query(i, block, page, data, mask) : 0;
}
int TestScheme::BB_MarkAnalyzePageResult(int i, int block, u16* data) {
    return cfg_.mark_analyze ? cfg_.mark_analyze(i, block, data) : 0;
}
int TestScheme::BB_MarkGetNumPages(int block) { return cfg_.mark_pages ? cfg_.mark_pages(block) : 0; }
int TestScheme::BB_TableQueryPage(int i, int& block, int& page) {
    return cfg_.table_query ? cfg_.table_query(i, block, page) : 0;
}
int TestScheme::BB_TableAnalyzeResult(int i, u16** data) {
    return cfg_.table_analyze ? cfg_.table_analyze(i, data) : 0;
}
int TestScheme::BB_TableGetNumPages() { return cfg_.table_pages; }
int TestScheme::BB_GetBadBlockInfo(uchar* info) { return cfg_.bad_block_info ? cfg_.bad_block_info(info) : 0; }
int TestScheme::QueryExpOnChipECCState(int) { return cfg_.ecc; }

sim::NandConfig nand_config() { return sim::NandConfig{}; }

sim::NandConfig with_bad_blocks(std::initializer_list<u32> blocks) {
    sim::NandConfig c;
    c.factory_bad_blocks = blocks;
    return c;
}

sim::NandConfig with_first_byte_marks(std::initializer_list<u32> blocks) {
    sim::NandConfig c = with_bad_blocks(blocks);
    c.bad_block_mark = sim::NandConfig::BadBlockMark::FirstByte;
    return c;
}

namespace test_scheme_registration {
BB_SCHEME_REGISTRATION(TestScheme::kName, "setup_scheme", TestScheme::kId, TestScheme::Construct);
}
namespace null_scheme_registration {
BB_SCHEME_REGISTRATION("Algorithm test scheme without object", "setup_scheme", TestScheme::kNullId, ConstructNull);
}

}  // namespace algtest
