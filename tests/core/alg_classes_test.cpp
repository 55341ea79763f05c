/*
 * Pins down how the algorithm base classes behave when a device algorithm overrides nothing. Two
 * bare subclasses, one flat and one paged, are driven through the pointers a host would hold, and
 * their default operations must raise "not supported" with a fixed line and file name, or print it
 * when no host is set. Other tests follow the host pointer into LM_Phapi, the addresses that
 * Initialize takes over, and the supply calls. The last ones cover AlgorithmDestruct, which picks
 * the way to destroy an object from its type word. LM_Phapi, the console and the destruction
 * counters are shared state, so several checks depend on the order of the steps before them.
 */
#include "core_fixture.h"

#include "FlashAlg64.h"
#include "VKAlgorithm.h"
#include "lm_alg.h"
#include "sim/host/views.h"

#include <cstddef>
#include <cstdint>
#include <new>

// Records shared with the host in memory: the controller's layout.
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(ImagePageInfo, beg_data_p) == 0, "ImagePageInfo layout");
// With 8-byte pointers the fields after beg_data_p can move, so these offsets are checked only
// where addresses have 32 bits.
static_assert(offsetof(ImagePageInfo, host_flag20) == 20, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, host_flag22) == 22, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, host_flag24) == 24, "ImagePageInfo layout");
static_assert(offsetof(ImagePageInfo, host_flag26) == 26, "ImagePageInfo layout");
static_assert(sizeof(ImagePageInfo) == 48, "ImagePageInfo layout");
#endif

namespace {

using coretest::BoardHost;
using coretest::expect_raise;
using sim::AlgorithmViews;
using sim::views_of;

// The three supply levels differ so that a mix-up of supplies shows in the recorded host calls;
// the fields not set here are zero.
DEVPARMS g_parms = [] {
    DEVPARMS p{};
    p.supply_level_a = 330;
    p.supply_level_b = 800;
    p.supply_level_c = 300;
    p.num_sectors = 2048;
    return p;
}();
DEVPINS g_pins[63];
// One entry for each of the 2048 sectors that g_parms announces; the two numbers have to change
// together.
DEVSECTORS g_sectors[2048];

// A whole-device flash algorithm that overrides nothing; it can ask for the
// plain VKAlgorithm power sequence and for a basic host interface.
class BareFlashAlg : public FlashAlg {
public:
    BareFlashAlg() : FlashAlg(&g_parms, g_pins, g_sectors) {}
    // Call this before ProgApiPtrSet, which registers the host with LM_Phapi for a flash API but
    // not for a basic one.
    void UseBasicApi() { m_APIType = PROG_API_TYPE_BASIC; }
    // The qualified name bypasses virtual dispatch; a plain PowerUp() would end in FlashAlg's
    // default, which only raises an error.
    void BasePowerUp() { VKAlgorithm::PowerUp(); }
    void BasePowerDown() { VKAlgorithm::PowerDown(); }
    ProgAPI* ProgApi() const { return m_ProgAPI_p; }
    FlashProgAPI* FlashApi() const { return m_FlashProgAPI_p; }
    const SktAddr& Skt(int i) const { return m_SktAddr[i]; }
    volatile u16* CompData() const { return m_CompDataReg_p; }
    volatile u16* CompMask() const { return m_CompMaskReg_p; }
};

// A paged algorithm that overrides nothing, made the way the device
// algorithm is: in the aligned-buffer stack (type word bit 31), with two
// objects of its own after it that it releases in its destructor, the
// older one first.
class BarePagedAlg : public FlashAlg64 {
public:
    // Counts destructor runs over all objects of the class, so a test can tell that an object is
    // gone without touching its memory.
    static int destroyed;

    explicit BarePagedAlg(bool in_aligned_buf, ALGO_TYPE_E type = ALGO_TYPE_PAGED_FLASH)
        : FlashAlg64(&g_parms, g_pins, g_sectors, type), in_buf_(in_aligned_buf) {
        // Pass true only for an object that itself lies in the aligned buffer, as CreateObj
        // arranges. The type bit makes AlgorithmDestruct release the memory through LM_Phapi,
        // where a heap object would need delete.
        if (in_buf_) {
            m_AlgoType |= ALGO_TYPE_IN_ALIGNED_BUF;
            engine_ = LM_Phapi::AlignedBufGet(64);
            scheme_ = LM_Phapi::AlignedBufGet(128);
        }
    }
    ~BarePagedAlg() override {
        ++destroyed;
        // scheme_ still lies above engine_ on the stack when engine_ is released, so the count of
        // 0 expected after destruction also covers a release out of stack order.
        if (in_buf_) {
            LM_Phapi::AlignedBufFree(engine_);
            LM_Phapi::AlignedBufFree(scheme_);
        }
    }
    // The mask hides bit 31 from callers: a paged object in the aligned buffer holds 0x80000005
    // and still reports type 5.
    u32 AlgoTypeGet() override { return m_AlgoType & 0xFFFF; }

    // The caller must hand the result to AlgorithmDestruct and never to delete, as the memory is
    // not from the heap. The returned pointer is the VKAlgorithm part, which need not be the
    // address of mem.
    static VKAlgorithm* CreateObj() {
        void* mem = LM_Phapi::AlignedBufGet(sizeof(BarePagedAlg));
        return new (mem) BarePagedAlg(true);
    }

private:
    bool in_buf_;
    void* engine_ = nullptr;
    void* scheme_ = nullptr;
};
int BarePagedAlg::destroyed = 0;

class AlgClasses : public coretest::CoreTest {
protected:
    // The fixture's bh is built before SetUp runs, so the base class clears the console after that
    // construction. The counter is static and would otherwise carry over from an earlier test.
    void SetUp() override {
        CoreTest::SetUp();
        BarePagedAlg::destroyed = 0;
    }
    BoardHost bh;
};

// ---- "not supported" defaults ----

struct DefaultCase {
    const char* op;
    // The table's lambdas capture nothing, so they convert to this plain function pointer and get
    // the object through the views.
    void (*call)(AlgorithmViews&);
    u16 line;
    const char* file;
};

// A zeroed window is enough, because the defaults are expected to refuse the call whatever it
// describes.
ImagePageInfo g_window{};

// What a host reaches through the views of a paged algorithm.
const DefaultCase kPagedDefaults[] = {
    {"PowerUp", [](AlgorithmViews& v) { v.vk->PowerUp(); }, 27, "FlashAlg64"},
    {"PowerDown", [](AlgorithmViews& v) { v.vk->PowerDown(); }, 33, "FlashAlg64"},
    {"IDCheck", [](AlgorithmViews& v) { v.vk->IDCheck(); }, 39, "FlashAlg64"},
    {"BlankCheck", [](AlgorithmViews& v) { v.vk->BlankCheck(); }, 46, "FlashAlg64"},
    {"Erase", [](AlgorithmViews& v) { v.vk->Erase(); }, 53, "FlashAlg64"},
    {"Program()", [](AlgorithmViews& v) { v.vk->Program(); }, 61, "FlashAlg"},
    {"Protect", [](AlgorithmViews& v) { v.vk->Protect(); }, 67, "FlashAlg64"},
    {"Verify()", [](AlgorithmViews& v) { v.vk->Verify(); }, 75, "FlashAlg"},
    {"Read()", [](AlgorithmViews& v) { v.vk->Read(); }, 82, "FlashAlg"},
    {"Function1", [](AlgorithmViews& v) { v.vk->Function1(nullptr, 0); }, 133, "FlashAlg64"},
    {"Function2", [](AlgorithmViews& v) { v.vk->Function2(nullptr, 0); }, 142, "FlashAlg64"},
    {"Function3", [](AlgorithmViews& v) { v.vk->Function3(nullptr, 0); }, 151, "FlashAlg64"},
    {"Op1", [](AlgorithmViews& v) { v.vk->Op1(nullptr, 0); }, 160, "FlashAlg64"},
    {"Op2", [](AlgorithmViews& v) { v.vk->Op2(nullptr, 0); }, 169, "FlashAlg64"},
    {"Op3", [](AlgorithmViews& v) { v.vk->Op3(nullptr, 0); }, 178, "FlashAlg64"},
    {"EraseBlock", [](AlgorithmViews& v) { v.vk->EraseBlock(1); }, 108, "FlashAlg64"},
    {"ProgramBlock", [](AlgorithmViews& v) { v.vk->ProgramBlock(1); }, 116, "FlashAlg64"},
    {"ProtectBlock", [](AlgorithmViews& v) { v.vk->ProtectBlock(1); }, 124, "FlashAlg64"},
    {"Program(window)", [](AlgorithmViews& v) { v.paging->Program(g_window); }, 60, "FlashAlg64"},
    {"Verify(window)", [](AlgorithmViews& v) { v.paging->Verify(g_window); }, 74, "FlashAlg64"},
    {"VerifySecProt", [](AlgorithmViews& v) { v.paging->VerifySecProt(); }, 90, "FlashAlg64"},
    {"Read(window)", [](AlgorithmViews& v) { v.paging->Read(g_window); }, 81, "FlashAlg64"},
    {"ReadSecProt", [](AlgorithmViews& v) { v.complete->ReadSecProt(); }, 96, "FlashAlg64"},
};

TEST_F(AlgClasses, PagedDefaultsRaiseNotSupportedThroughEveryView) {
    VKAlgorithm* alg = BarePagedAlg::CreateObj();
    alg->ProgApiPtrSet(&bh.host);
    AlgorithmViews v = views_of(alg);
    // The table calls through v.paging, so a null view has to stop the test before the loop.
    ASSERT_NE(v.paging, nullptr);
    for (const DefaultCase& c : kPagedDefaults) {
        SCOPED_TRACE(c.op);
        // The error unwinds as an exception that expect_raise catches, which lets one object serve
        // the whole table.
        expect_raise([&] { c.call(v); }, ERR_NOT_SUPPORTED, c.line, c.file, nullptr);
    }
    VKAlgorithm::AlgorithmDestruct(alg);
}

TEST_F(AlgClasses, FlashDefaultsRaiseNotSupported) {
    const std::pair<const char*, u16> lines[] = {
        {"PowerUp", 28},    {"PowerDown", 34},  {"IDCheck", 40},    {"BlankCheck", 47},   {"Erase", 54},
        {"Program", 61},    {"Protect", 68},    {"Verify", 75},     {"Read", 82},         {"EraseBlock", 90},
        {"ProgramBlock", 98}, {"ProtectBlock", 106}, {"Function1", 115}, {"Function2", 124}, {"Function3", 133},
        {"Op1", 142},       {"Op2", 151},       {"Op3", 160},
    };
    BareFlashAlg alg;
    alg.ProgApiPtrSet(&bh.host);
    VKAlgorithm* vk = &alg;
    // Entry i must be the same operation as lines[i]: the loop pairs them by index alone and takes
    // its length from lines, so both lists need the same order and size.
    const std::function<void()> calls[] = {
        [&] { vk->PowerUp(); },         [&] { vk->PowerDown(); },        [&] { vk->IDCheck(); },
        [&] { vk->BlankCheck(); },      [&] { vk->Erase(); },            [&] { vk->Program(); },
        [&] { vk->Protect(); },         [&] { vk->Verify(); },           [&] { vk->Read(); },
        [&] { vk->EraseBlock(0); },     [&] { vk->ProgramBlock(0); },    [&] { vk->ProtectBlock(0); },
        [&] { vk->Function1(nullptr, 0); }, [&] { vk->Function2(nullptr, 0); }, [&] { vk->Function3(nullptr, 0); },
        [&] { vk->Op1(nullptr, 0); },   [&] { vk->Op2(nullptr, 0); },    [&] { vk->Op3(nullptr, 0); },
    };
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        SCOPED_TRACE(lines[i].first);
        expect_raise(calls[i], ERR_NOT_SUPPORTED, lines[i].second, "FlashAlg", nullptr);
    }
}

TEST_F(AlgClasses, DefaultsWithoutAHostReportOnTheConsoleAndReturnTheirResults) {
    BarePagedAlg alg(false);
    AlgorithmViews v = views_of(static_cast<VKAlgorithm*>(&alg));
    // Construction prints a line of its own, which would spoil the exact comparison of the console
    // text below.
    sim::console::clear();
    EXPECT_FALSE(v.vk->IDCheck());
    EXPECT_EQ(v.vk->Erase(), ALG_RESULT_FAILED);
    EXPECT_EQ(v.paging->Program(g_window), ALG_RESULT_FAILED);
    // The default for a block returns 0, so the console line is what tells that the call was
    // refused.
    EXPECT_EQ(v.vk->EraseBlock(3), 0);
    EXPECT_EQ(v.vk->Op2(nullptr, 0), 0);
    EXPECT_EQ(sim::console::text(), "Error at FlashAlg64 line 39\nError at FlashAlg64 line 53\n"
                                    "Error at FlashAlg64 line 60\nError at FlashAlg64 line 108\n"
                                    "Error at FlashAlg64 line 169\n");
}

// ---- views and identity ----

TEST_F(AlgClasses, ViewsOfAPagedAlgorithmLeadToOneObject) {
    auto* object = new BarePagedAlg(false);
    VKAlgorithm* vk = object;
    // Converting to VKAlgorithm* moved the pointer to the FlashAlg part, so views_of has to undo
    // that shift to find the complete object and its other bases.
    AlgorithmViews v = views_of(vk);
    EXPECT_EQ(v.complete, object);
    // The bases of one object lie at different offsets; static_cast applies the offset, so the
    // expected pointer is that of the same part.
    EXPECT_EQ(v.paging, static_cast<AlgImagePaging*>(object));
    EXPECT_EQ(v.alg64, static_cast<Alg64*>(object));
    // The host's view is the FlashAlg part, not the start of the object.
    EXPECT_NE(static_cast<void*>(vk), static_cast<void*>(object));
    EXPECT_EQ(v.alg64->GetDevSectorGroups(), nullptr);
    EXPECT_EQ(v.alg64->GetDevParms64(), nullptr);
    EXPECT_EQ(v.vk->GetDevSectors(), g_sectors);
    EXPECT_EQ(v.vk->GetNumSectors(), 2048u);

    // The variable starts with its own address, a value that is surely not null, so the null
    // expected below must have been written by IsSupported.
    void* out = &out;
    EXPECT_TRUE(v.paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_BASIC, &out));
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(v.paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_BASIC, nullptr));
    EXPECT_FALSE(v.paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E(1), nullptr));
    EXPECT_FALSE(v.paging->IsSupported(AlgorithmTypes::ALG_SUPPORT_MASS_STORAGE, nullptr));

    BareFlashAlg flat;  // type 2: no further views
    AlgorithmViews w = views_of(&flat);
    // The flash view stays null although the object derives from FlashAlg, so callers have to test
    // a view before they use it.
    EXPECT_EQ(w.flash, nullptr);
    EXPECT_EQ(w.paging, nullptr);
    delete object;
}

TEST_F(AlgClasses, ConstructionTypesAndDeviceDefinition) {
    BareFlashAlg alg;
    // This is checked before the paged object exists, so the text is that of a single
    // construction.
    EXPECT_EQ(sim::console::text(), "VKAlgorithm Constructed\n");
    EXPECT_EQ(alg.AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_FLASH);
    EXPECT_EQ(alg.APITypeGet(), PROG_API_TYPE_FLASH);
    EXPECT_EQ(alg.GetDevParms(), &g_parms);
    EXPECT_EQ(alg.GetDevPins(), g_pins);
    BarePagedAlg paged(false);
    EXPECT_EQ(paged.AlgoTypeGet(), AlgorithmTypes::ALGO_TYPE_PAGED_FLASH);
}

TEST_F(AlgClasses, HostPointerRegistersWithLmPhapiForAFlashApiOnly) {
    BareFlashAlg basic;
    basic.UseBasicApi();
    basic.ProgApiPtrSet(&bh.host);
    EXPECT_EQ(basic.ProgApi(), &bh.host);
    // LM_Phapi is global, so the basic algorithm has to come first; after the flash one has
    // registered, this pointer would no longer be null.
    EXPECT_EQ(LM_Phapi::m_flashapi_p, nullptr);
    EXPECT_FALSE(LM_Phapi::m_initialized);

    BareFlashAlg flash;
    flash.ProgApiPtrSet(&bh.host);
    EXPECT_EQ(flash.FlashApi(), &bh.host);
    EXPECT_EQ(LM_Phapi::m_flashapi_p, &bh.host);
    EXPECT_TRUE(LM_Phapi::m_initialized);
}

TEST_F(AlgClasses, InitializeTakesTheHostAddressesOnceAHostIsSet) {
    BareFlashAlg alg;
    sim::console::clear();
    // Without a host, Initialize must return quietly and leave the register pointers null.
    alg.Initialize();
    EXPECT_EQ(sim::console::text(), "");
    EXPECT_EQ(alg.CompData(), nullptr);

    alg.ProgApiPtrSet(&bh.host);
    // Whatever setting the host prints is dropped here, so the exact text below belongs to
    // Initialize alone.
    sim::console::clear();
    alg.Initialize();
    EXPECT_EQ(sim::console::text(), "VKAlgorithm Initialized\n");
    const sim::HostAddressMap& a = bh.board.addresses();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(alg.Skt(i).base, a.socket_base);
        EXPECT_EQ(alg.Skt(i).gang_p, hw::At<volatile u16>(a.gang_port));
    }
    EXPECT_EQ(alg.CompData(), hw::At<volatile u16>(a.compare_data));
    EXPECT_EQ(alg.CompMask(), hw::At<volatile u16>(a.compare_mask));
}

TEST_F(AlgClasses, BasePowerSequenceSettlesEachSupply) {
    BareFlashAlg alg;
    alg.ProgApiPtrSet(&bh.host);
    alg.BasePowerUp();
    alg.BasePowerDown();
    // The levels 330, 800 and 300 come from g_parms. Power-down visits the supplies in the same
    // order A, B, C, not in reverse, and the trailing 1 is the second argument given as true.
    EXPECT_EQ(bh.host.calls(), (std::vector<std::string>{"SupplyLevelASet(330,1)", "SupplyLevelBSet(800,1)",
                                                         "SupplyLevelCSet(300,1)", "SupplyLevelASet(0,1)",
                                                         "SupplyLevelBSet(0,1)", "SupplyLevelCSet(0,1)"}));
}

// ---- destruction ----

TEST_F(AlgClasses, DestructionOfAnAlgorithmInTheAlignedBufferEmptiesTheStack) {
    VKAlgorithm* alg = BarePagedAlg::CreateObj();
    // The three entries are the object itself and the two buffers its constructor took.
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 3u);
    sim::console::clear();
    VKAlgorithm::AlgorithmDestruct(alg);
    EXPECT_EQ(BarePagedAlg::destroyed, 1);
    // The destructor releases two entries and AlgorithmDestruct the third, the object's own
    // memory, which has to outlast the destructor.
    EXPECT_EQ(LM_Phapi::AlignedBufCountGet(), 0u);
    EXPECT_EQ(sim::console::text(), "VKAlg Destruct: manual delete from LM_Phapi buffer\n");
    // A null pointer must be accepted; the check is simply that the call returns.
    VKAlgorithm::AlgorithmDestruct(nullptr);
}

// Families 3 and 4 carry their own deleting destructor.
class Family3Alg : public VKAlgorithmDeletable {
public:
    static int destroyed;
    Family3Alg() : VKAlgorithmDeletable(&g_parms, g_pins, ALGO_TYPE_E(3), PROG_API_TYPE_BASIC) {}
    ~Family3Alg() override { ++destroyed; }
    // The operations return constants because the test only creates and destroys the object.
    bool IDCheck() override { return true; }
    u32 BlankCheck() override { return 0; }
    u32 Erase() override { return 0; }
    u32 Program() override { return 0; }
    u32 Protect() override { return 0; }
    u32 Verify() override { return 0; }
    DEVSECTORS* GetDevSectors() override { return nullptr; }
    u32 GetNumSectors() override { return 0; }
    u32 Read() override { return 0; }
    int Function1(void*, int) override { return 0; }
    int Function2(void*, int) override { return 0; }
    int Function3(void*, int) override { return 0; }
    int Op1(void*, int) override { return 0; }
    int Op2(void*, int) override { return 0; }
    int Op3(void*, int) override { return 0; }
    int EraseBlock(int) override { return 0; }
    int ProgramBlock(int) override { return 0; }
    int ProtectBlock(int) override { return 0; }
};
int Family3Alg::destroyed = 0;

TEST_F(AlgClasses, DestructionOnTheHeapByType) {
    VKAlgorithm::AlgorithmDestruct(new BarePagedAlg(false));  // type 5, bit 31 clear
    VKAlgorithm::AlgorithmDestruct(new BarePagedAlg(false, AlgorithmTypes::ALGO_TYPE_E(6)));
    EXPECT_EQ(BarePagedAlg::destroyed, 2);
    // The fixture's SetUp resets only the counter of BarePagedAlg, so this one is cleared here.
    Family3Alg::destroyed = 0;
    VKAlgorithm::AlgorithmDestruct(new Family3Alg);
    EXPECT_EQ(Family3Alg::destroyed, 1);
    EXPECT_EQ(sim::console::text().find("manual delete"), std::string::npos);

    // A type the host does not know is left alone.
    auto* other = new BarePagedAlg(false, AlgorithmTypes::ALGO_TYPE_FLASH);
    VKAlgorithm::AlgorithmDestruct(other);
    // The count is still 2, so the destructor did not run for type 2 and the caller keeps
    // ownership; the delete below prevents a leak.
    EXPECT_EQ(BarePagedAlg::destroyed, 2);
    delete other;
}

}  // namespace
