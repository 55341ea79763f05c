// The NAND device model driven cycle by cycle, as the FPGA drives it.
#include "sim/nand/nand_device.h"

#include "sim/nand/lent_image.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

namespace {

using sim::NandConfig;
using sim::NandDevice;
using Geo = sim::NandGeometry;
using Bytes = std::vector<u8>;
using Trace = NandDevice::TraceEntry;

constexpr u8 kPass = 0xC0;       // ready, not protected
constexpr u8 kFail = 0xC1;       // ready, not protected, FAIL
constexpr u8 kProtected = 0x41;  // ready, protected, FAIL
constexpr u8 kBusy = 0x80;       // not protected, busy

u32 row(u32 block, u32 page) { return block * Geo::kPagesPerBlock + page; }

Bytes filled(u8 v, std::size_t n = Geo::kPageBytes) { return Bytes(n, v); }

Bytes pattern(u8 seed) {
    Bytes b(Geo::kPageBytes);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = u8(i * 7 + seed);
    return b;
}

// One device on its own clock, with the command sequences the module sends.
struct Bench {
    sim::VirtualClock clock;
    NandDevice dev;
    explicit Bench(NandConfig cfg = {}) : dev(clock, std::move(cfg)) {}

    void cmd(u8 c) { dev.command(c); }
    void addr(u32 col, u32 r) {
        for (u32 v : {col, col >> 8, r, r >> 8, r >> 16}) dev.address(u8(v));
    }
    void row_addr(u32 r) {
        for (u32 v : {r, r >> 8, r >> 16}) dev.address(u8(v));
    }
    // Polls ready in 1 us steps, as the module's counted polls do.
    bool wait(u64 limit_ns = 10'000'000) {
        for (u64 t = 0; !dev.ready() && t < limit_ns; t += 1000) clock.advance(1000);
        return dev.ready();
    }
    u8 status() {
        cmd(0x70);
        return dev.data_out();
    }
    Bytes out(std::size_t n) {
        Bytes b(n);
        for (auto& v : b) v = dev.data_out();
        return b;
    }
    Bytes read(u32 block, u32 page, u32 col = 0, std::size_t n = Geo::kPageBytes) {
        cmd(0x00);
        addr(col, row(block, page));
        cmd(0x30);
        EXPECT_TRUE(wait());
        return out(n);
    }
    u8 program(u32 block, u32 page, const Bytes& data, u32 col = 0) {
        cmd(0x80);
        addr(col, row(block, page));
        for (u8 v : data) dev.data_in(v);
        cmd(0x10);
        wait();
        return status();
    }
    u8 erase(u32 block, u32 page_bits = 0) {
        cmd(0x60);
        row_addr(row(block, page_bits));
        cmd(0xD0);
        wait();
        return status();
    }
    void set_features(u8 fa, std::array<u8, 4> p) {
        cmd(0xEF);
        dev.address(fa);
        for (u8 v : p) dev.data_in(v);
        EXPECT_TRUE(wait());
    }
    Bytes get_features(u8 fa) {
        cmd(0xEE);
        dev.address(fa);
        EXPECT_TRUE(wait());
        return out(4);
    }
    Bytes read_id(u8 a, std::size_t n) {
        cmd(0x90);
        dev.address(a);
        return out(n);
    }
};

// A temporary file of this test process (builds may run their tests at once).
std::string temp_path(const char* name) { return testing::TempDir() + name + "." + std::to_string(::getpid()); }

int bit_difference(const Bytes& a, const Bytes& b, std::size_t from, std::size_t to) {
    int n = 0;
    for (std::size_t i = from; i < to; ++i) n += std::popcount(unsigned(a[i] ^ b[i]));
    return n;
}

TEST(NandArray, ProgramOnlyClearsBits) {
    Bench b;
    EXPECT_EQ(b.program(3, 5, filled(0xF0)), kPass);
    EXPECT_EQ(b.program(3, 5, filled(0x3C)), kPass);
    EXPECT_EQ(b.read(3, 5), filled(0x30));
    // A partial program from column 2048 touches only the bytes it sends.
    EXPECT_EQ(b.program(3, 5, {0x0F, 0xFF}, Geo::kMainBytes), kPass);
    Bytes expect = filled(0x30);
    expect[2048] = 0x00;
    EXPECT_EQ(b.dev.page(3, 5), expect);
    EXPECT_TRUE(b.dev.page_erased(3, 6));
    EXPECT_EQ(b.dev.stored_pages(), 1u);
}

TEST(NandArray, EraseDropsOnlyTheAddressedBlock) {
    Bench b;
    for (auto [blk, pg] : {std::pair{4u, 0u}, {4u, 63u}, {5u, 0u}}) b.program(blk, pg, pattern(1));
    EXPECT_EQ(b.erase(4, 7), kPass);  // page bits of the row are ignored
    EXPECT_EQ(b.read(4, 0), filled(0xFF));
    EXPECT_TRUE(b.dev.page_erased(4, 63));
    EXPECT_EQ(b.dev.page(5, 0), pattern(1));
    EXPECT_EQ(b.dev.stored_pages(), 1u);
}

TEST(NandArray, DevicesWithTheSameDataKeepTheirOwnPages) {
    // The same page in four devices (as a gang programs them), then each
    // device's own changes: a further program, an erase, a stored page.
    Bench b[4];
    for (Bench& d : b) EXPECT_EQ(d.program(7, 3, pattern(5)), kPass);
    EXPECT_EQ(b[1].program(7, 3, filled(0x0F)), kPass);
    EXPECT_EQ(b[2].erase(7), kPass);
    b[3].dev.set_page(7, 3, pattern(9));
    Bytes anded = pattern(5);
    for (u8& v : anded) v &= 0x0F;
    EXPECT_EQ(b[0].read(7, 3), pattern(5));
    EXPECT_EQ(b[1].read(7, 3), anded);
    EXPECT_TRUE(b[2].dev.page_erased(7, 3));
    EXPECT_EQ(b[3].dev.page(7, 3), pattern(9));
    EXPECT_EQ(b[0].dev.page(7, 3), pattern(5));
}

TEST(NandArray, ErasedPagesCostNothing) {
    Bench b;
    for (u32 p = 0; p < 64; ++p) b.read(10, p);
    EXPECT_EQ(b.program(10, 0, filled(0xFF)), kPass);
    b.dev.set_page(10, 1, filled(0xFF));
    EXPECT_EQ(b.dev.stored_pages(), 0u);
    b.program(10, 2, pattern(2));
    b.erase(10);
    EXPECT_EQ(b.dev.stored_pages(), 0u);
}

TEST(NandStatus, FailAndWriteProtect) {
    struct Case {
        const char* name;
        NandConfig cfg;
        bool protect;
        bool erase;  // else program page (2, 1)
        u8 status;
        bool changed;
    };
    NandConfig fail_block, fail_page, fail_other_page, erase_fail;
    fail_block.program_fail_blocks = {2};
    fail_page.program_fail_pages = {{2, 1}};
    fail_other_page.program_fail_pages = {{2, 2}};
    erase_fail.erase_fail_blocks = {2};
    const Case cases[] = {
        {"program", {}, false, false, kPass, true},
        {"program protected", {}, true, false, kProtected, false},
        {"program in failing block", fail_block, false, false, kFail, false},
        {"program of failing page", fail_page, false, false, kFail, false},
        {"program beside failing page", fail_other_page, false, false, kPass, true},
        {"erase", {}, false, true, kPass, true},
        {"erase protected", {}, true, true, kProtected, false},
        {"erase of failing block", erase_fail, false, true, kFail, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(c.cfg);
        const Bytes before = c.erase ? pattern(3) : filled(0xFF);
        b.dev.set_page(2, 1, before);
        b.dev.set_write_protect(c.protect);
        EXPECT_EQ(c.erase ? b.erase(2) : b.program(2, 1, pattern(4)), c.status);
        EXPECT_EQ(b.dev.page(2, 1) != before, c.changed);
        // The next operation that passes clears FAIL.
        b.dev.set_write_protect(false);
        EXPECT_EQ(b.program(9, 0, pattern(5)), kPass);
    }
}

TEST(NandRead, StatusReadThenReturnToDataOutput) {
    Bench b;
    b.dev.set_page(1, 2, pattern(6));
    const Bytes p = pattern(6);
    b.cmd(0x00);
    b.addr(100, row(1, 2));
    b.cmd(0x30);
    EXPECT_EQ(b.status(), kBusy);
    ASSERT_TRUE(b.wait());
    EXPECT_EQ(b.out(3), filled(kPass, 3));  // status until another command
    b.cmd(0x00);
    EXPECT_EQ(b.out(3), Bytes(p.begin() + 100, p.begin() + 103));
    EXPECT_EQ(b.status(), kPass);
    b.cmd(0x00);  // continues at the column where output stopped
    EXPECT_EQ(b.dev.data_out(), p[103]);
    // 0x30 after 0x00 without address re-reads the last page from its column.
    b.cmd(0x30);
    ASSERT_TRUE(b.wait());
    EXPECT_EQ(b.dev.data_out(), p[100]);
}

TEST(NandRead, UnconfirmedReadInterruptedByStatus) {
    // The die reset: 0xFF, polls, 0x00 + address without 0x30, polls, 0x00.
    Bench b;
    const Bytes p = pattern(7);
    b.dev.set_page(0, 0, p);
    b.cmd(0xFF);
    EXPECT_EQ(b.status(), kBusy);
    ASSERT_TRUE(b.wait());
    b.cmd(0x00);
    b.addr(0, row(0, 0));
    EXPECT_EQ(b.status(), kPass);  // no read was started
    b.cmd(0x00);
    EXPECT_EQ(b.read(0, 0, 2048, 4), Bytes(p.begin() + 2048, p.begin() + 2052));
    EXPECT_EQ(b.dev.ignored_cycles(), 0u);
}

TEST(NandRead, ColumnsBeyondThePageReadErased) {
    Bench b;
    b.dev.set_page(6, 0, filled(0x00));
    EXPECT_EQ(b.read(6, 0, 2110, 4), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(b.read(6, 0, 4000, 2), filled(0xFF, 2));
}

// The engine's page transfers move runs of data cycles at once: a run must
// leave the device exactly as the same cycles one by one do, across the page
// end and in the output modes other than data.
TEST(NandRead, DataRunsEqualSingleCycles) {
    Bench one, run;
    const Bytes p = pattern(9);
    for (Bench* b : {&one, &run}) {
        b->cmd(0x80);
        b->addr(1990, row(3, 1));
    }
    const Bytes head(p.begin(), p.begin() + 200);  // 1990 + 200 runs past the page end
    for (u8 v : head) one.dev.data_in(v);
    run.dev.data_in(head.data(), u32(head.size()));
    for (Bench* b : {&one, &run}) {
        b->cmd(0x10);
        ASSERT_TRUE(b->wait());
    }
    EXPECT_EQ(run.dev.page(3, 1), one.dev.page(3, 1));

    for (Bench* b : {&one, &run}) {
        b->cmd(0x00);
        b->addr(2100, row(3, 1));
        b->cmd(0x30);
        ASSERT_TRUE(b->wait());
    }
    Bytes bulk(20);
    run.dev.data_out(bulk.data(), 10);  // 12 bytes left in the page, then erased
    run.dev.data_out(bulk.data() + 10, 10);
    EXPECT_EQ(bulk, one.out(20));
    run.cmd(0x70);  // status output: a run repeats the status byte
    run.dev.data_out(bulk.data(), 3);
    EXPECT_EQ(Bytes(bulk.begin(), bulk.begin() + 3), filled(kPass, 3));
    EXPECT_EQ(run.dev.ignored_cycles(), one.dev.ignored_cycles());
}

TEST(NandBusy, TypicalTimesOnTheVirtualClock) {
    struct Case {
        const char* name;
        u64 ns;
        std::function<void(Bench&)> start;
    };
    const Case cases[] = {
        {"page read", 25'000, [](Bench& b) { b.cmd(0x00), b.addr(0, 0), b.cmd(0x30); }},
        {"program", 200'000, [](Bench& b) { b.cmd(0x80), b.addr(0, 0), b.dev.data_in(0), b.cmd(0x10); }},
        {"erase", 700'000, [](Bench& b) { b.cmd(0x60), b.row_addr(0), b.cmd(0xD0); }},
        {"reset", 5'000, [](Bench& b) { b.cmd(0xFF); }},
        {"set features", 1'000, [](Bench& b) {
             b.cmd(0xEF), b.dev.address(0x90);
             for (int i = 0; i < 4; ++i) b.dev.data_in(0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b;
        c.start(b);
        b.clock.advance(c.ns - 1);
        EXPECT_FALSE(b.dev.ready());
        b.clock.advance(1);
        EXPECT_TRUE(b.dev.ready());
    }
}

TEST(NandBusy, OnlyStatusAndResetAreTakenWhileBusy) {
    Bench b;
    b.dev.set_page(3, 0, pattern(8));
    b.cmd(0x60);
    b.row_addr(row(3, 0));
    b.cmd(0xD0);
    EXPECT_EQ(b.status(), kBusy);
    EXPECT_EQ(b.read_id(0x00, 1), Bytes{kBusy});  // 0x90 and its address are dropped
    EXPECT_EQ(b.dev.ignored_cycles(), 2u);
    b.cmd(0xFF);  // reset mid-erase: the erase stays done, the reset takes tRST
    b.clock.advance(b.dev.config().t_reset_ns);
    EXPECT_TRUE(b.dev.ready());
    EXPECT_EQ(b.status(), kPass);
    EXPECT_TRUE(b.dev.page_erased(3, 0));
}

TEST(NandBusy, StuckDeviceNeverBecomesReady) {
    NandConfig cfg;
    cfg.stuck_busy = true;
    Bench b(cfg);
    EXPECT_TRUE(b.dev.ready());
    b.cmd(0xFF);
    EXPECT_FALSE(b.wait(1'000'000'000));
    EXPECT_EQ(b.status(), kBusy);
    b.cmd(0xFF);
    EXPECT_FALSE(b.wait());
}

TEST(NandId, Bytes) {
    NandConfig wrong;
    wrong.maker_id = 0xEC;
    wrong.device_id = 0xF1;
    wrong.extra_id = {0x15};
    Bench def, other(wrong);
    EXPECT_EQ(def.read_id(0x00, 6), (Bytes{0x2C, 0xDA, 0x90, 0x95, 0x06, 0x00}));
    EXPECT_EQ(other.read_id(0x00, 4), (Bytes{0xEC, 0xF1, 0x15, 0x00}));
    EXPECT_EQ(def.read_id(0x20, 4), (Bytes{'O', 'N', 'F', 'I'}));
}

TEST(NandFeatures, OnDieEccAndReadback) {
    Bench b;
    EXPECT_FALSE(b.dev.on_die_ecc());
    EXPECT_EQ(b.get_features(0x90), filled(0x00, 4));
    b.set_features(0x90, {0x08, 0, 0, 0});
    EXPECT_TRUE(b.dev.on_die_ecc());
    EXPECT_EQ(b.get_features(0x90), (Bytes{0x08, 0, 0, 0}));
    b.cmd(0xFF);  // reset keeps the features
    ASSERT_TRUE(b.wait());
    EXPECT_TRUE(b.dev.on_die_ecc());
    b.set_features(0x90, {0x00, 0, 0, 0});
    EXPECT_FALSE(b.dev.on_die_ecc());
    b.set_features(0x01, {0x05, 0x01, 0x02, 0x03});  // other addresses are kept as set
    EXPECT_EQ(b.get_features(0x01), (Bytes{0x05, 0x01, 0x02, 0x03}));
    b.set_features(0x90, {0x08, 0, 0, 0});
    b.dev.power(false);
    b.dev.power(true);
    EXPECT_FALSE(b.dev.on_die_ecc());
    EXPECT_EQ(b.get_features(0x90), filled(0x00, 4));
}

// A page carrying the minimal factory mark: 00h in the first spare byte only.
Bytes first_byte_mark() {
    Bytes b = filled(0xFF);
    b[Geo::kMainBytes] = 0x00;
    return b;
}

TEST(NandFaults, FactoryMarksAsTheMakerWritesThemOrTheGuaranteedMinimum) {
    using Mark = NandConfig::BadBlockMark;
    const struct {
        Mark style;
        Bytes mark_page;
    } styles[] = {{Mark::Maker, filled(0x00)}, {Mark::FirstByte, first_byte_mark()}};
    for (const auto& st : styles) {
        SCOPED_TRACE(st.style == Mark::Maker ? "maker" : "first byte");
        NandConfig cfg;
        cfg.factory_bad_blocks = {7};
        cfg.bad_block_mark = st.style;
        cfg.factory_bad_pages = {{9, 1}};  // one page, first spare byte, whatever the style
        Bench b(cfg);
        EXPECT_EQ(b.dev.stored_pages(), 3u);
        EXPECT_EQ(b.read(7, 0), st.mark_page);
        EXPECT_EQ(b.read(7, 1), st.mark_page);
        EXPECT_EQ(b.read(7, 2), filled(0xFF));
        EXPECT_EQ(b.read(9, 0), filled(0xFF));
        EXPECT_EQ(b.read(9, 1), first_byte_mark());
        // The mark is array contents: erasing the block removes it, as on the part.
        b.erase(7);
        EXPECT_TRUE(b.dev.page_erased(7, 0));
        EXPECT_TRUE(b.dev.page_erased(7, 1));
    }
}

// On-die ECC corrects up to 4 flipped bits per 512-byte sector and hands a
// sector with more back as read, with FAIL in the status byte. The model's
// first 32 flips all fall into sector 0; flip k is bit 131 k of the main area.
TEST(NandFaults, OnDieEccCorrectsFourBitsPerSectorAndNoMore) {
    const struct {
        u32 flips;
        bool ecc;
        int bits_read_wrong;  // in the main area; the spare area is never flipped
        u8 status;
    } cases[] = {
        {5, false, 5, kPass},       // no on-die ECC: every flip reaches the bus
        {1, true, 0, kPass},        //
        {4, true, 0, kPass},        // the most one sector corrects
        {5, true, 5, kFail},        // one more: the sector as read, all five in place
        {1000, true, 1000, kFail},  // every sector beyond its strength
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.flips << " flips, on-die ECC " << c.ecc);
        NandConfig cfg;
        cfg.read_bit_flips = {{{2, 3}, c.flips}};
        Bench b(cfg);
        b.dev.set_page(2, 3, pattern(9));
        b.dev.set_page(2, 4, pattern(9));
        if (c.ecc) b.set_features(0x90, {0x08, 0, 0, 0});
        const Bytes read = b.read(2, 3);
        EXPECT_EQ(bit_difference(read, pattern(9), 0, Geo::kMainBytes), c.bits_read_wrong);
        EXPECT_EQ(bit_difference(read, pattern(9), Geo::kMainBytes, Geo::kPageBytes), 0);
        EXPECT_EQ(b.status(), c.status);
        EXPECT_EQ(b.read(2, 3), read);  // the same bits on every read
        EXPECT_EQ(b.read(2, 4), pattern(9));
        EXPECT_EQ(b.status(), kPass);  // the next read clears FAIL
        EXPECT_EQ(b.dev.page(2, 3), pattern(9));
    }
}

// Flips 0-31 land in sector 0 (bits 0 to 4061), so 33 flips put 32 there and
// one in sector 1: sector 1 is corrected, sector 0 is handed back as read.
TEST(NandFaults, OnDieEccCountsEachSectorOnItsOwn) {
    NandConfig cfg;
    cfg.read_bit_flips = {{{0, 0}, 33}};
    Bench b(cfg);
    b.dev.set_page(0, 0, pattern(3));
    b.set_features(0x90, {0x08, 0, 0, 0});
    const Bytes read = b.read(0, 0);
    EXPECT_EQ(bit_difference(read, pattern(3), 0, NandDevice::kEccSectorMainBytes), 32);
    EXPECT_EQ(bit_difference(read, pattern(3), NandDevice::kEccSectorMainBytes, Geo::kMainBytes), 0);
    EXPECT_EQ(b.status(), kFail);
}

TEST(NandDump, RoundTripKeepsErasedPagesUnstored) {
    const std::string path = temp_path("nand_dump_round_trip.bin");
    NandConfig cfg;
    cfg.factory_bad_blocks = {11};
    Bench a(cfg);
    const std::pair<u32, u32> written[] = {{0, 0}, {1000, 17}, {2047, 63}};
    for (auto [blk, pg] : written) a.program(blk, pg, pattern(u8(blk + pg)));
    a.dev.save_dump(path);
    EXPECT_EQ(std::ifstream(path, std::ios::binary | std::ios::ate).tellg(),
              std::streamoff(u64(Geo::kPages) * Geo::kPageBytes));

    Bench b;
    b.dev.set_page(5, 5, pattern(13));  // loading replaces the whole array
    b.dev.load_dump(path);
    EXPECT_EQ(b.dev.stored_pages(), 5u);
    for (auto [blk, pg] : written) EXPECT_EQ(b.dev.page(blk, pg), pattern(u8(blk + pg)));
    EXPECT_EQ(b.dev.page(11, 0), a.dev.page(11, 0));
    EXPECT_EQ(b.dev.page(11, 1), a.dev.page(11, 1));
    EXPECT_TRUE(b.dev.page_erased(5, 5));
    std::remove(path.c_str());
}

// A device's own factory bad blocks stay marked over whatever a dump holds.
TEST(NandDump, FactoryMarksAreAppliedOverALoadedDump) {
    const std::string path = temp_path("nand_dump_marks.bin");
    Bench a;
    a.dev.set_page(3, 0, pattern(1));  // data where the dump device has a bad block
    a.dev.set_page(3, 5, pattern(2));
    a.dev.set_page(4, 0, pattern(3));
    a.dev.save_dump(path);
    using Mark = NandConfig::BadBlockMark;
    for (Mark style : {Mark::Maker, Mark::FirstByte}) {
        NandConfig cfg;
        cfg.factory_bad_blocks = {3, 6};
        cfg.bad_block_mark = style;
        Bench b(cfg);
        b.dev.load_dump(path);
        Bytes over_data = pattern(1), over_erased = first_byte_mark();
        if (style == Mark::Maker) {
            over_data = over_erased = filled(0x00);
        } else {
            over_data[Geo::kMainBytes] = 0x00;
        }
        EXPECT_EQ(b.dev.page(3, 0), over_data);
        EXPECT_EQ(b.dev.page(3, 1), over_erased);
        EXPECT_EQ(b.dev.page(3, 5), pattern(2));  // the rest of the block is the dump's
        EXPECT_EQ(b.dev.page(6, 0), over_erased);
        EXPECT_EQ(b.dev.page(4, 0), pattern(3));
    }
    std::remove(path.c_str());
}

TEST(NandDump, ShortDumpsAndBadSizes) {
    const std::string path = temp_path("nand_dump_short.bin");
    auto write = [&](const std::vector<Bytes>& pages, std::size_t extra) {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        for (const Bytes& p : pages) f.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
        f << std::string(extra, 'x');
    };
    Bench b;
    write({pattern(1), filled(0xFF), pattern(2)}, 0);
    b.dev.load_dump(path);
    EXPECT_EQ(b.dev.stored_pages(), 2u);
    EXPECT_EQ(b.dev.page(0, 2), pattern(2));
    EXPECT_TRUE(b.dev.page_erased(0, 1));
    write({pattern(1)}, 5);
    EXPECT_THROW(b.dev.load_dump(path), std::runtime_error);
    std::remove(path.c_str());
    EXPECT_THROW(b.dev.load_dump(path), std::runtime_error);
}

TEST(NandOtp, EntrySwitchesPageAccessUntilResetOrExit) {
    struct Case {
        const char* name;
        std::function<void(Bench&)> enter;
        std::function<void(Bench&)> leave;
    };
    const Case cases[] = {
        {"command sequence, reset", [](Bench& b) { b.cmd(0x29), b.cmd(0x8B); },
         [](Bench& b) { b.cmd(0xFF), b.wait(); }},
        {"command sequence, exit sequence", [](Bench& b) { b.cmd(0x29), b.cmd(0x8B); },
         [](Bench& b) { b.cmd(0x2A); }},
        {"set features", [](Bench& b) { b.set_features(0x90, {0x01, 0, 0, 0}); },
         [](Bench& b) { b.set_features(0x90, {0x00, 0, 0, 0}); }},
    };
    NandConfig cfg;
    cfg.otp_entry = {0x29, 0x8B};
    cfg.otp_exit = {0x2A};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench b(cfg);
        b.dev.set_page(0, 2, pattern(14));
        c.enter(b);
        ASSERT_TRUE(b.dev.otp_mode());
        EXPECT_EQ(b.program(5, 2, pattern(15)), kPass);  // the block bits are not used
        EXPECT_EQ(b.read(0, 2), pattern(15));
        EXPECT_EQ(b.program(0, 40, pattern(15)), kFail);  // beyond the OTP pages
        EXPECT_EQ(b.erase(0), kFail);
        c.leave(b);
        EXPECT_FALSE(b.dev.otp_mode());
        EXPECT_EQ(b.read(0, 2), pattern(14));
        EXPECT_EQ(b.dev.otp_page(2), pattern(15));
        EXPECT_TRUE(b.dev.page_erased(5, 2));
    }
    // The entry commands must follow each other directly.
    Bench b(cfg);
    b.cmd(0x29);
    b.dev.address(0x00);
    b.cmd(0x8B);
    EXPECT_FALSE(b.dev.otp_mode());
}

TEST(NandTrace, OffByDefaultAndDataRunsMerged) {
    Bench b;
    b.status();
    EXPECT_TRUE(b.dev.trace().empty());
    b.dev.set_trace(true);
    b.cmd(0x70);
    b.out(3);
    b.cmd(0x80);
    b.addr(0, row(1, 2));
    for (u8 v : {1, 1, 2}) b.dev.data_in(v);
    const std::vector<Trace> expect = {
        {Trace::CMD, 0x70},    {Trace::DOUT, kPass, 3}, {Trace::CMD, 0x80},  {Trace::ADDR, 0x00},
        {Trace::ADDR, 0x00},   {Trace::ADDR, 0x42},     {Trace::ADDR, 0x00}, {Trace::ADDR, 0x00},
        {Trace::DIN, 0x01, 2}, {Trace::DIN, 0x02},
    };
    EXPECT_EQ(b.dev.trace(), expect);
    b.dev.clear_trace();
    EXPECT_TRUE(b.dev.trace().empty());
}

TEST(NandPower, OffDropsCyclesAndVolatileStateOnly) {
    Bench b;
    b.program(1, 1, pattern(16));
    b.set_features(0x90, {0x08, 0, 0, 0});
    b.dev.power(false);
    EXPECT_FALSE(b.dev.ready());
    EXPECT_EQ(b.status(), 0x00);
    EXPECT_EQ(b.dev.ignored_cycles(), 2u);
    b.dev.power(true);
    EXPECT_TRUE(b.dev.ready());
    EXPECT_FALSE(b.dev.on_die_ecc());
    EXPECT_EQ(b.read(1, 1), pattern(16));
}

// ---- pages held by reference to a lent image ----

// An image file of distinct pages, lent to the devices as the host lends its
// buffer; bytes keeps what the file holds.
struct LentImageFile {
    static constexpr u32 kPages = 8;
    std::string path;
    Bytes bytes;
    std::shared_ptr<Bytes> buffer;
    sim::ImageLoan loan;

    explicit LentImageFile(const char* name) : path(temp_path(name)) {
        for (u32 k = 0; k < kPages; ++k) {
            const Bytes p = pattern(u8(17 + 3 * k));
            bytes.insert(bytes.end(), p.begin(), p.end());
        }
        write_file(bytes);
        buffer = std::make_shared<Bytes>(bytes);
        loan = sim::ImageLoan(buffer, path);
    }
    ~LentImageFile() { std::remove(path.c_str()); }
    void write_file(const Bytes& b) const {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    Bytes page(u32 k) const {
        auto at = bytes.begin() + std::ptrdiff_t(k) * Geo::kPageBytes;
        return Bytes(at, at + Geo::kPageBytes);
    }
    void scribble(u32 k) { (*buffer)[std::size_t(k) * Geo::kPageBytes + 100] ^= 0x5A; }
};

Bytes page_of_dump(const std::string& path, u32 block, u32 page) {
    Bytes b(Geo::kPageBytes);
    std::ifstream f(path, std::ios::binary);
    f.seekg(std::streamoff(row(block, page)) * Geo::kPageBytes);
    f.read(reinterpret_cast<char*>(b.data()), std::streamsize(b.size()));
    return b;
}

// The module may write into the buffer it was handed after a page was
// programmed from it: every way of reading the page still gives the bytes
// programmed, and the device keeps them as its own from then on.
TEST(NandLentImage, APageKeepsItsBytesWhenTheImageBufferChanges) {
    const std::string dump = temp_path("nand_lent_image_dump.bin");
    struct Read {
        const char* name;
        std::function<Bytes(Bench&)> read;
        bool programs_over;  // ANDs 0x0F into the page first
    };
    const Read reads[] = {
        {"page", [](Bench& b) { return b.dev.page(9, 4); }, false},
        {"read cycles", [](Bench& b) { return b.read(9, 4); }, false},
        {"dump", [&](Bench& b) { b.dev.save_dump(dump); return page_of_dump(dump, 9, 4); }, false},
        {"program over it", [](Bench& b) { EXPECT_EQ(b.program(9, 4, filled(0x0F)), kPass); return b.dev.page(9, 4); },
         true},
    };
    const std::pair<const char*, std::function<void(LentImageFile&)>> changes[] = {
        {"a byte changed", [](LentImageFile& img) { img.scribble(2); }},
        {"the buffer cut short", [](LentImageFile& img) { img.buffer->resize(Geo::kPageBytes); }},
    };
    for (const Read& r : reads) {
        for (const auto& [change, apply] : changes) {
            SCOPED_TRACE(std::string(r.name) + ", " + change);
            LentImageFile img("nand_lent_image.bin");
            Bench b;
            EXPECT_EQ(b.program(9, 4, img.page(2)), kPass);
            EXPECT_EQ(img.loan.references(), 1u);  // no copy of its own
            EXPECT_EQ(b.dev.page(9, 4), img.page(2));
            EXPECT_EQ(img.loan.references(), 1u);
            apply(img);
            Bytes expect = img.page(2);
            if (r.programs_over)
                for (u8& v : expect) v &= 0x0F;
            EXPECT_EQ(r.read(b), expect);
            EXPECT_EQ(img.loan.references(), 0u);
            EXPECT_EQ(b.dev.page(9, 4), expect);
        }
    }
    std::remove(dump.c_str());
}

// Neither the buffer nor the file holds the page as it was lent: the read
// throws rather than hand out other bytes.
TEST(NandLentImage, AReadFailsLoudlyWhenTheFileNoLongerHoldsThePageEither) {
    LentImageFile img("nand_lent_image_gone.bin");
    Bench b;
    b.dev.set_page(0, 7, img.page(3));
    img.scribble(3);
    img.write_file(*img.buffer);
    try {
        b.dev.page(0, 7);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("page 3 of the image " + img.path), std::string::npos) << e.what();
    }
    EXPECT_THROW(b.read(0, 7), std::runtime_error);
}

// Only bytes that a page of the image held when it was lent, and still
// holds, are referred to; the gang's four devices share the reference; the
// image outlives its loan for as long as a page refers to it.
TEST(NandLentImage, DevicesReferToTheImageAsLentAndKeepItAliveAfterTheLoan) {
    LentImageFile img("nand_lent_image_loan.bin");
    Bench b[4];
    for (Bench& d : b) EXPECT_EQ(d.program(9, 4, img.page(1)), kPass);
    EXPECT_EQ(img.loan.references(), 4u);
    // Bytes the image never held, and a page changed in the buffer before
    // the program, both as changed and as lent: copies of their own.
    img.scribble(5);
    const Bytes changed(img.buffer->begin() + 5 * Geo::kPageBytes, img.buffer->begin() + 6 * Geo::kPageBytes);
    b[0].dev.set_page(1, 0, pattern(200));
    b[0].dev.set_page(1, 1, changed);
    b[0].dev.set_page(1, 2, img.page(5));
    EXPECT_EQ(img.loan.references(), 4u);
    EXPECT_EQ(b[0].dev.page(1, 1), changed);
    EXPECT_EQ(b[0].dev.page(1, 2), img.page(5));

    const std::weak_ptr<Bytes> buffer = img.buffer;
    img.loan = sim::ImageLoan();
    img.buffer.reset();
    ASSERT_FALSE(buffer.expired());
    for (Bench& d : b) EXPECT_EQ(d.read(9, 4), img.page(1));
    b[0].dev.set_page(2, 0, img.page(1));  // no longer lent: a copy
    for (Bench& d : b) EXPECT_EQ(d.erase(9), kPass);
    EXPECT_TRUE(buffer.expired());
    EXPECT_EQ(b[0].dev.page(2, 0), img.page(1));
}

}  // namespace
