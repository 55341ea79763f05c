// The device definition as the host reads it, and Initialize: the host
// tables, the engine, the special features, the scheme and its registry.
#include "setup_fixture.h"

#include <cstring>

namespace algtest {
namespace {

class Setup : public AlgTest {};

// A field of a record the host reads in memory, at its offset.
template <typename T>
T field(const void* record, std::size_t offset) {
    T v;
    std::memcpy(&v, static_cast<const u8*>(record) + offset, sizeof v);
    return v;
}

TEST_F(Setup, TheHostReadsTheDeviceDefinitionThroughTheAlgorithm) {
    load();
    VKAlgorithm* vk = loader().algorithm();
    FlashAlg* flash = loader().views().flash;
    const DEVPARMS* parms = vk->GetDevParms();
    ASSERT_NE(parms, nullptr);
    ASSERT_EQ(sizeof(DEVPARMS), 84u);
    struct Field {
        std::size_t offset, size;
        u32 value;
    };
    const Field fields[] = {
        {0, 4, 1},      {4, 4, 55},   {8, 2, 0x6400},  {10, 2, 0x2C}, {12, 2, 0xDA},        {14, 1, 8},
        {15, 1, 0},     {16, 4, 0x10800000},           {20, 4, 2048}, {24, 2, 63},          {26, 2, 330},
        {28, 2, 800},   {30, 2, 300}, {32, 4, 0},      {36, 4, 3000}, {40, 4, 750},         {44, 4, 3},
        {48, 4, 0x8000}, {52, 4, 1},  {56, 4, 1},      {60, 4, 0},    {64, 4, 0}, {68, 4, 0}, {72, 4, 0},
        {76, 4, 0},     {80, 4, 0},
    };
    for (const Field& f : fields) {
        const u32 v = f.size == 1 ? field<u8>(parms, f.offset)
                      : f.size == 2 ? field<u16>(parms, f.offset)
                                    : field<u32>(parms, f.offset);
        EXPECT_EQ(v, f.value) << "DEVPARMS offset " << f.offset;
    }

    const DEVPINS* pins = vk->GetDevPins();
    struct Pin {
        u32 position, name, kind;
    };
    const Pin connected[] = {{0, 0x0C, 1},  {1, 0xA5, 1},   {3, 0x100A0, 1}, {4, 0xA6, 4},   {5, 0x0F, 1},
                             {7, 0xA7, 4},  {8, 0xA4, 1},   {31, 0x20, 4},   {35, 0x01, 10}, {37, 0x21, 4},
                             {39, 0x01, 10}, {40, 0x25, 4}, {41, 0x27, 4},   {42, 0x03, 11}, {43, 0x22, 4},
                             {44, 0x23, 4}, {45, 0x24, 4},  {46, 0x26, 4},   {47, 0x03, 11}};
    for (u32 i = 0; i < 63; ++i) {
        DEVPINS expected{0x1F, 0};
        for (const Pin& p : connected)
            if (p.position == i) expected = DEVPINS{p.name, p.kind};
        EXPECT_EQ(field<u32>(pins, 8 * i), expected.pin_name) << "DEVPINS " << i;
        EXPECT_EQ(field<u32>(pins, 8 * i + 4), expected.pin_kind) << "DEVPINS " << i;
    }

    EXPECT_EQ(flash->GetNumSectors(), 2048u);
    const DEVSECTORS* sectors = flash->GetDevSectors();
    struct Sector {
        u32 index, first, last;
    };
    for (const Sector& s : {Sector{0, 0, 0x20FFF}, Sector{1, 0x21000, 0x41FFF}, Sector{2047, 0x107DF000, 0x107FFFFF}}) {
        EXPECT_EQ(field<u32>(sectors, 8 * s.index), s.first) << "DEVSECTORS " << s.index;
        EXPECT_EQ(field<u32>(sectors, 8 * s.index + 4), s.last) << "DEVSECTORS " << s.index;
    }
    for (u32 i = 1; i < 2048; ++i) ASSERT_EQ(sectors[i].first, sectors[i - 1].last + 1) << i;
}

// Tables a constructor refuses: before any host is known the error goes to
// the debug console and no object is handed out.
TEST_F(Setup, AConstructorThatRefusesItsTablesGivesNoObject) {
    namespace dev = MTI_MT29F2G08ABAEA_VFBGA63;
    DEVPARMS adapter54 = dev::DevParms;
    adapter54.adapter_code = 54;
    StdNandParamsPins wrongSE = dev::NandParamsPins;
    wrongSE.pin_se = 0xA8;
    EXPECT_EQ(StdNand::CreateObj(&adapter54, dev::DevPins.data(), dev::DevSectors.data(), &wrongSE, u32(0), u32(0),
                                 u32(0), u32(0), u32(0), false),
              nullptr);
    EXPECT_TRUE(console_has("Error at stdnand line 929: m_pinSE must be A9 on adapter R862\n"));

    StdNandParams noPins{2048, 2048, 64, 40, 2048, 64, 3, 300, 500, 0, 0, 0};
    DEVPARMS otherAdapter = dev::DevParms;
    otherAdapter.adapter_code = 100;
    EXPECT_EQ(StdNand::CreateObj(&otherAdapter, dev::DevPins.data(), dev::DevSectors.data(), &noPins, false), nullptr);
    EXPECT_TRUE(console_has("Error at stdnand line 854: Obsolete ctor used; please use Parameterset with Pins\n"));
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);

    // On a DUT-specific adapter the record without pins is still taken.
    StdNand* alg = StdNand::CreateObj(&dev::DevParms, dev::DevPins.data(), dev::DevSectors.data(), &noPins, false);
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(alg->AlgoTypeGet(), u32(AlgorithmTypes::ALGO_TYPE_PAGED_FLASH));
    VKAlgorithm::AlgorithmDestruct(alg);
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
}

TEST_F(Setup, ASecondInitializeKeepsTheSchemeTheEngineAndTheTablesAndReinitialisesTheScheme) {
    load();
    sim::console::clear();
    alg().Initialize();
    const std::string console = sim::console::text();
    for (const char* line : {"*******StdNand was built at ", "VKAlgorithm Initialized\n",
                             "m_BlkBadMax = #40, m_BadBlkmarkOffset = #0, m_BBMarkCompMask = 0xFF00\n",
                             "m_uSdelayBusyPoll = #0(uS)\n", "Registered Bad Blocking schemes are:\n",
                             "    Algorithm test scheme         \tID=0x7E57  FileName=setup_scheme        \n",
                             "bad block detection is #0\n", "StdNand::Initialize DieNumber = #1\n"})
        EXPECT_NE(console.find(line), std::string::npos) << line;
    EXPECT_TRUE(contains(log(), "Bad blocking scheme = Algorithm test scheme"));
    EXPECT_TRUE(contains(log(), "Error bits allowed in one page=0"));
    EXPECT_TRUE(contains(log(), "While an addressed error report, The address is formatted as:\n"));
    EXPECT_TRUE(contains(log(), "BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n"));
    EXPECT_EQ(TestScheme::calls(), (std::vector<std::string>{"construct", "Initialize", "NewImageDataNotify"}));

    BadBlockMgr* scheme = alg().BBMgrGet();
    NANDHardwareAPI* engine = alg().NandApiGet();
    const u8* table = alg().PrimaryBadBlockInfoGet();
    const std::size_t allocations = host().live_allocations();
    const std::size_t bytes = host().live_allocation_bytes();
    host().clear_records();
    alg().Initialize();
    EXPECT_EQ(alg().BBMgrGet(), scheme);
    EXPECT_EQ(alg().NandApiGet(), engine);
    EXPECT_EQ(alg().PrimaryBadBlockInfoGet(), table);
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 3u);
    EXPECT_EQ(host().live_allocations(), allocations);
    EXPECT_EQ(host().live_allocation_bytes(), bytes);
    EXPECT_FALSE(contains(log(), "Bad blocking scheme = Algorithm test scheme"));  // not constructed again
    EXPECT_EQ(TestScheme::calls(), (std::vector<std::string>{"construct", "Initialize", "NewImageDataNotify",
                                                              "Initialize", "NewImageDataNotify"}));
}

// Each failing setting: the code, the line and the message the host shows.
TEST_F(Setup, EverySettingThatInitializeRefusesIsRaisedWithItsLineAndMessage) {
    struct Case {
        const char* feature;
        u32 value;
        u16 line;
        const char* message;
        const char* logged;  // the event-log line before the raise, if any
    };
    const Case cases[] = {
        {"Error bits allowed in one page", 15, 1675, "Error bits allowed per page exceeds maximum of 14", nullptr},
        {"Fill00 to Initial BB", 1, 1711, "\"Fill00 to Initial BB\" can only be used in Program Job", nullptr},
        {"Verify After Programming", 2, 1753, "Unexpected setting for Verify After Programming",
         "Verify After Programming=2"},
        {"Verify Level", 75, 1770, "Unexpected setting for Verify Level", "Verify Level=75"},
        {"bad block detection", 1, 1847, "Error: Unknown BB MARK STYLE", nullptr},
    };
    TestScheme::config().style = 3;  // no such mark style
    host().set_job_type(2);          // not a program job
    load();
    alg().Initialize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feature);
        host().clear_records();
        host().set_feature(c.feature, c.value);
        const std::optional<HostException> e = raised([&] { alg().Initialize(); });
        ASSERT_TRUE(e.has_value());
        EXPECT_EQ(e->code, u32(ERR_ALG_SETUP));
        EXPECT_EQ(e->line, c.line);
        EXPECT_EQ(e->file, "stdnand");
        EXPECT_EQ(e->message, c.message);
        if (c.logged) {
            EXPECT_TRUE(contains(log(), c.logged));
        }
        host().clear_feature(c.feature);
    }
    // With every setting sound again, Initialize goes through.
    alg().Initialize();
}

TEST_F(Setup, ErrorBitsAbove254NeedAnEngineThatChecksPerSector) {
    use_fpga(sim::FpgaConfig::error_records());
    host().set_feature("Error bits allowed in one page", 255);
    load();
    std::optional<HostException> e = raised([&] { alg().Initialize(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->line, 1680);
    EXPECT_EQ(e->message, "Error bits allowed per page exceeds maximum of 254");
}

TEST_F(Setup, HostMemoryThatIsRefusedIsRaisedAndTakenOnTheNextInitialize) {
    load();
    struct Case {
        u64 failing_call;  // of the MemAlloc calls of this Initialize
        u16 line;
        const char* message;
    };
    // The two bad-block tables come first; the free-page tables follow the blank page.
    for (const Case& c : {Case{1, 1472, "No enough memory m_PrimaryBadBlockInfo_p"},
                          Case{2, 1481, "No enough memory m_SecondaryBadBlockInfo_p"}}) {
        host().fail_alloc_on_call(c.failing_call);
        const std::optional<HostException> e = raised([&] { alg().Initialize(); });
        ASSERT_TRUE(e.has_value()) << c.message;
        EXPECT_EQ(e->line, c.line);
        EXPECT_EQ(e->message, c.message);
    }
    alg().Initialize();
    host().set_feature("Skip Free Pages", 1);
    for (const Case& c : {Case{2, 1810, "No enough space for m_pPageFreeStatus"},
                          Case{3, 1814, "No enough space for m_pBlockLastFreeSpaceBgnPage"}}) {
        host().fail_alloc_on_call(c.failing_call);
        const std::optional<HostException> e = raised([&] { alg().Initialize(); });
        ASSERT_TRUE(e.has_value()) << c.message;
        EXPECT_EQ(e->line, c.line);
        EXPECT_EQ(e->message, c.message);
    }
    alg().Initialize();
}

TEST_F(Setup, ASchemeFactoryWithoutObjectFailsInitialization) {
    host().set_feature("Bad block handling type", TestScheme::kNullId);
    load();
    const std::optional<HostException> e = raised([&] { alg().Initialize(); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, u32(ERR_ALG_SETUP));
    EXPECT_EQ(e->line, 1652);
    EXPECT_EQ(e->message, "Initialization failed");
}

// Settings Initialize takes, and the line each one leaves.
TEST_F(Setup, SettingsAreTakenWithinTheirRangesAndAnnounced) {
    struct Case {
        std::vector<std::pair<const char*, u32>> features;
        const char* console;  // a debug-console text that must appear (null: none)
        const char* logged;   // an event-log line that must appear (null: none)
        const char* absent;   // an event-log line that must not appear (null: none)
    };
    const Case cases[] = {
        {{{"BB: max allowed", 2048}}, "m_BlkBadMax = #40,", nullptr, nullptr},  // not below the block count
        {{{"BB: max allowed", 30}}, "m_BlkBadMax = #30,", nullptr, nullptr},
        {{{"BB: mark position", 64}}, "m_BadBlkmarkOffset = #0,", nullptr, nullptr},  // not below the spare size
        {{{"BB: mark position", 5}}, "m_BadBlkmarkOffset = #5,", nullptr, nullptr},
        {{}, "m_BlkBadMax = #40, m_BadBlkmarkOffset = #0,", nullptr, nullptr},  // absent again: the defaults
        {{{"BB: mark mask", 0x00FF}}, "m_BBMarkCompMask = 0xFF00\n", nullptr, nullptr},  // 8-bit bus: ignored
        {{{"Force OTP Blank Check", 1}}, "Force OTP Blank Check Enabled \n", nullptr, nullptr},
        {{{"Fill00 to Initial BB", 1}},
         "For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n", nullptr, nullptr},
        {{{"Skip Free Pages", 1}}, "Within a block, Free Pages which is filled with all 0xFF will skip programming\n",
         "Disable QS as Skip Free Pages enabled.\n", nullptr},
        {{{"Skip Last Free Space", 1}},
         "Within a block, The last Free spaces which all pages are filled with all 0xFF will skip programming\n",
         "Disable QS as Skip Free Pages enabled.\n", nullptr},
        {{{"Hardware ECC", 1}}, nullptr, "Disable QS as On-Chip ECC enabled.\n", nullptr},
        {{{"Disable Quillstream", 1}}, nullptr, "Disable QS as special feature disabled it\n", nullptr},
        {{{"Verify After Programming", 1}}, nullptr, "Verify After Programming=1", nullptr},
        {{{"Verify Level", 25}}, nullptr, "Verify Level=25", nullptr},
        {{{"forcely close safety ID check", 1}}, nullptr,
         "safety ID check(what is designed to make sure the chip is properly working while detect BB) had been "
         "forcely closed, NOT recommend!\n",
         nullptr},
        {{{"bad block detection", 2}}, "bad block detection is #2\n",
         "WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n", nullptr},
        {{{"extra ID: check extra IDs", 2}, {"extra ID: 1th ID value", 0x90}}, nullptr,
         "check #2 extra IDs: _0x90_0xFFFF", nullptr},
        {{{"extra ID: check extra IDs", 11}}, nullptr, nullptr, "check #11 extra IDs: "},  // out of range: none
    };
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.features.empty() ? "none" : c.features.front().first);
        for (const auto& [name, value] : c.features) host().set_feature(name, value);
        sim::console::clear();
        host().clear_records();
        alg().Initialize();
        if (c.console) {
            EXPECT_TRUE(console_has(c.console)) << sim::console::text();
        }
        if (c.logged) {
            EXPECT_TRUE(contains(log(), c.logged));
        }
        for (const std::string& l : log())
            if (c.absent) {
                EXPECT_EQ(l.find(c.absent), std::string::npos) << l;
            }
        for (const auto& [name, value] : c.features) host().clear_feature(name);
    }
}

TEST_F(Setup, TheBadBlockTypeNoneAllowsBadBlocksInTheFullErase) {
    host().set_feature("Bad block handling type", 0);
    load();
    alg().Initialize();
    EXPECT_TRUE(console_has("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n"));
    EXPECT_TRUE(contains(log(), "Bad blocking scheme = None"));
}

TEST_F(Setup, OnlyTheBasicCapabilityIsAnsweredOnTheStandardEngine) {
    load();
    AlgImagePaging* paging = loader().views().paging;
    void* out = &out;
    EXPECT_TRUE(paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_BASIC, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E(1), nullptr));
    // Before Initialize there is no engine to ask.
    const std::optional<HostException> e =
        raised([&] { paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, nullptr); });
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->code, u32(ERR_ALG_STATE));
    EXPECT_EQ(e->line, 1425);
    EXPECT_FALSE(e->has_message);
    alg().Initialize();
    EXPECT_FALSE(paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, nullptr));
}

}  // namespace
}  // namespace algtest
