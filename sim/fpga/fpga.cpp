// The FPGA NAND engine: register decoding, the data ports, the RAM windows.
//
// Register map (offsets from B = 0xFA400000; the host hands out index i at
// B + 0x100 + 4i; 16-bit registers sit at the start of their 4-byte slot; a
// 16-bit access at a 32-bit register's address reaches its upper half):
//
//   0x00C  scope register (16)        bit 7 scope pin; storage
//   0x100-0x10C  per-DUT registers 0-3 (16, indices 0-3)
//                storage; the value DUT i gets while the override is on, and
//                DUT i's expected value of a per-DUT compare
//   0x110  socket control (32, index 4)
//                bits 0-3   write protect of DUT 0-3 (1 = protected), wired to
//                           the devices as soon as written
//                bit 4, 17, 29       command latch (CLE) for the strobe codes
//                bit 5, 18, 28, 30   address latch (ALE) for the strobe codes
//                bit 6      data drive; storage (the engine drives the bus for
//                           every write anyway)
//   0x114  mode register (16, index 5)  bit 9 single-socket mode, bit 7 gang
//                wait states, bit 12 oscillator, bits 2-6 and 15 external
//                pin groups, bit 14 their enable; storage
//   0x118  DUT control (16, index 6)    bits 12-15 the DUTs the gang port
//                reaches; bits 8-9 the DUT of the single-socket port; bit 11
//                byte swap (no effect on an 8-bit bus)
//   0x11C  address override (16, index 7)  while it holds 0xFFFF every gang
//                write gives DUT i the low byte of per-DUT register i instead
//                of the written value; any other value: off
//   0x120  index 8 (32)   bit 6 pre-charge: a gang write only drives the bus
//                (no NAND cycle); bits 0-5, 7 pin set-up, bit 31 oscillator
//                off; storage
//   0x124  index 9 (16)   bits 0-7 storage; bits 8-15 read 0
//   0x130  version (32, index 12)  bits 0-15 version, bits 24-31 revision;
//                the setting of FpgaConfig; writes are ignored
//   0x134-0x140  read-back 0-3 (16, indices 13-16)  what DUT i delivered in
//                the last gang read; writes are ignored
//   0x154  index 21 (32)  strobe timing (upper half) and oscillator code
//                (bits 16-23); storage
//   0x168  NAND mode (16, index 26)  bit 3 per-DUT compare, bit 4 legacy
//                mode, bit 8 DUT-specific adapter, bits 1/10 address shift;
//                storage
//   0x180  gang data port (16)     see below
//   0x184  single-socket port (16) a read strobes the DUT of DUT control
//                bits 8-9 and returns its data; a write is a cycle on it
//   0x188  compare data (16), 0x18C compare mask (16, set bits ignored)
//   0x080-0x0B0, 0x250  page state machine (state_machine.cpp)
//
// Gang port: a write is one cycle on every active DUT: a command cycle while
// a CLE bit of socket control is raised, an address cycle while an ALE bit
// is, else a data cycle; both raised is a BusFault. The NAND gets the low
// byte. A read strobes every active DUT, latches each DUT's word into its
// read-back register and returns bit i for each active DUT i whose word
// differs from compare data (per-DUT register i with NAND mode bit 3) in a
// bit the compare mask does not ignore. Inactive DUTs give 0 and keep their
// read-back registers.
//
// Where the hardware is open, the model does this:
// - Undriven data lines hold the last level driven on them (bus hold, per
//   DUT, 0xFFFF at reset). An empty socket therefore reads back whatever was
//   last written or pre-charged, which fails identification whichever way
//   the bus was pre-charged; an 8-bit device's lines 8-15 read the same way.
// - Pre-charge writes update the held level of the active DUTs and nothing
//   else; reads always strobe.
// - RAM windows by version: 0x10000 page RAM (8 KB) on the non-QS
//   accelerated versions, 0x14000 third RAM (8 KB) on those from revision 4,
//   0x12000 address RAM (8 KB) on every accelerated version, 0x16000
//   error-record RAM (8 KB) on 0xF116/0xF117, 0x18000 page RAM (0x4800 bytes)
//   on 0xF112/0xF117. The standard and other versions have no RAM; their
//   state-machine registers are storage.
#include "sim/fpga/fpga.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {

using R = FpgaReg;

struct RegDef {
    FpgaReg reg;
    u32 offset;
    u8 width;
    int hw_index;  // -1: not handed out by index
};

constexpr u32 kIndexBase = 0x100;
constexpr u32 kGangPort = 0x180, kSinglePort = 0x184, kCompareData = 0x188, kCompareMask = 0x18C;
constexpr u32 kRegSpace = 0x400;

struct RamDef {
    u32 offset;
    u32 bytes;
};
// In FpgaRam order.
constexpr RamDef kRams[] = {
    {Fpga::kPageRam, 0x2000},   {Fpga::kAddressRam, 0x2000}, {Fpga::kThirdRam, 0x2000},
    {Fpga::kErrorRam, 0x2000},  {Fpga::kQsPageRam, Fpga::kQsPageRamBytes},
};

[[noreturn]] void fault(const char* what, u32 offset) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "FPGA: %s at 0x%08X", what, kFpgaBase + offset);
    throw BusFault(msg);
}

constexpr RegDef idx(R r, int index, u8 width) { return {r, kIndexBase + 4 * u32(index), width, index}; }

constexpr RegDef kRegDefs[] = {
    idx(R::DutAddr0, 0, 16), idx(R::DutAddr1, 1, 16), idx(R::DutAddr2, 2, 16), idx(R::DutAddr3, 3, 16),
    idx(R::SocketCtrl, 4, 32), idx(R::Mode, 5, 16), idx(R::DutCtrl, 6, 16), idx(R::AddrOverride, 7, 16),
    idx(R::Index8, 8, 32), idx(R::Index9, 9, 16), idx(R::Version, 12, 32),
    idx(R::ReadBack0, 13, 16), idx(R::ReadBack1, 14, 16), idx(R::ReadBack2, 15, 16), idx(R::ReadBack3, 16, 16),
    idx(R::Index21, 21, 32), idx(R::NandMode, 26, 16),
    {R::Scope, 0x00C, 16, -1},
    {R::GangPort, kGangPort, 16, -1}, {R::SinglePort, kSinglePort, 16, -1},
    {R::CompareData, kCompareData, 16, -1}, {R::CompareMask, kCompareMask, 16, -1},
    {R::SmControl, 0x80, 32, -1}, {R::SmCount, 0x84, 32, -1}, {R::SmStartAddr, 0x88, 32, -1},
    {R::SmCompQ, 0x8C, 32, -1}, {R::SwitchMask0, 0x90, 32, -1}, {R::SwitchMask1, 0x94, 32, -1},
    {R::SwitchMask2, 0x98, 32, -1}, {R::StrobeCfg, 0xA0, 32, -1}, {R::BitErrStatus, 0xA4, 32, -1},
    {R::ExtPin, 0xA8, 32, -1}, {R::SmBusyWait, 0xAC, 32, -1}, {R::SmOffset, 0xB0, 32, -1},
    {R::MsRamAddr, 0x250, 32, -1},
};
static_assert(std::size(kRegDefs) == size_t(FpgaReg::Count), "every register has a definition");

const RegDef* reg_at(u32 offset) {
    // Slot table of the register space, built once.
    static const auto slots = [] {
        std::array<const RegDef*, kRegSpace / 4> t{};
        for (const RegDef& d : kRegDefs) t[d.offset / 4] = &d;
        return t;
    }();
    return offset < kRegSpace ? slots[offset / 4] : nullptr;
}

const RegDef& def_of(FpgaReg r) {
    static const auto defs = [] {
        std::array<const RegDef*, size_t(FpgaReg::Count)> t{};
        for (const RegDef& d : kRegDefs) t[size_t(d.reg)] = &d;
        return t;
    }();
    return *defs[size_t(r)];
}

}  // namespace

u32 Fpga::address_of(FpgaReg r) { return kFpgaBase + def_of(r).offset; }

HostAddressMap Fpga::address_map() {
    HostAddressMap m;
    for (const RegDef& d : kRegDefs)
        if (d.hw_index >= 0) m.hw[d.hw_index] = kFpgaBase + d.offset;
    m.socket_base = kFpgaBase + kGangPort;
    m.gang_port = kFpgaBase + kGangPort;
    m.single_port = kFpgaBase + kSinglePort;
    m.compare_data = kFpgaBase + kCompareData;
    m.compare_mask = kFpgaBase + kCompareMask;
    return m;
}

Fpga::Fpga(VirtualClock& clock, FpgaConfig cfg) : clock_(clock) {
    set_version(cfg);
    for (size_t i = 0; i < rams_.size(); ++i) rams_[i].words.assign(kRams[i].bytes / 4, 0);
    hold_.fill(0xFFFF);
    ms_.bind(clock_, *this);  // loads go to the ring address held in B + 0x250
}

Fpga::~Fpga() { detach(); }

void Fpga::attach(Bus& bus) {
    detach();
    bus.attach(kFpgaBase, kWindowBytes, this, "FPGA NAND engine");
    bus.attach(kMassStorageBase, MassStorage::kWindowBytes, &ms_, "mass-storage engine");
    bus_ = &bus;
    update_write_windows();
}

void Fpga::attach(Board& board) {
    board.remove_plain_fpga();
    attach(board.bus());
    board.addresses() = address_map();
}

void Fpga::detach() {
    if (!bus_) return;
    bus_->detach(this);
    bus_->detach(&ms_);
    bus_ = nullptr;
}

// ---- version classes ----

bool Fpga::accelerated() const {
    switch (cfg_.version) {
    case 0xF110: case 0xF111: case 0xF112: case 0xF116: case 0xF117: return true;
    default: return false;
    }
}
bool Fpga::qs() const { return cfg_.version == 0xF112 || cfg_.version == 0xF117; }
bool Fpga::error_records() const { return cfg_.version == 0xF116 || cfg_.version == 0xF117; }

bool Fpga::has_ram(FpgaRam ram) const { return (rams_present_ >> unsigned(ram)) & 1; }

void Fpga::set_version(FpgaConfig cfg) {
    forget_stable();
    cfg_ = cfg;
    auto bit = [](FpgaRam r, bool on) { return on ? 1u << unsigned(r) : 0u; };
    rams_present_ = 0;
    if (accelerated())
        rams_present_ = bit(FpgaRam::Page, !qs()) | bit(FpgaRam::Third, !qs() && cfg_.revision >= 4) |
                        bit(FpgaRam::Address, true) | bit(FpgaRam::ErrorRecords, error_records()) |
                        bit(FpgaRam::QsPage, qs());
    update_write_windows();
}

void Fpga::update_write_windows() {
    if (!bus_) return;
    auto window = [this](int slot, FpgaRam ram) {
        if (has_ram(ram))
            bus_->set_write_window(this, slot, kFpgaBase + kRams[size_t(ram)].offset, kRams[size_t(ram)].bytes,
                                   rams_[size_t(ram)].words.data());
        else
            bus_->set_write_window(this, slot, 0, 0, nullptr);
    };
    window(0, qs() ? FpgaRam::QsPage : FpgaRam::Page);
    window(1, FpgaRam::Third);
}

// ---- sockets ----

NandDevice& Fpga::insert(int dut, NandConfig cfg) {
    forget_stable();
    auto& slot = devices_.at(dut);
    slot = std::make_unique<NandDevice>(clock_, std::move(cfg));
    apply_write_protect();
    return *slot;
}

void Fpga::remove(int dut) {
    forget_stable();
    devices_.at(dut).reset();
}

void Fpga::apply_write_protect() {
    const u32 ctrl = value(R::SocketCtrl);
    for (int i = 0; i < 4; ++i)
        if (devices_[i]) devices_[i]->set_write_protect((ctrl >> i) & 1);
}

// ---- registers ----

u32 Fpga::value(FpgaReg r) const {
    if (r == R::Version) return (u32(cfg_.revision) << 24) | cfg_.version;
    return stuck_[size_t(r)].apply(regs_[size_t(r)]);
}

u32 Fpga::reg(FpgaReg r) const {
    flush_stream();
    const u32 v = value(r);
    return def_of(r).width == 16 ? (v & 0xFFFF) : v;
}

void Fpga::poke(FpgaReg r, u32 v) {
    forget_stable();
    if (r == R::Version) {
        set_version({u16(v), u8(v >> 24)});
        return;
    }
    regs_[size_t(r)] = def_of(r).width == 16 ? (v & 0xFFFF) : v;
}

void Fpga::stick_bits(FpgaReg r, u32 stuck_low, u32 stuck_high) {
    forget_stable();
    stuck_[size_t(r)] = {stuck_low, stuck_high};
}

void Fpga::stick_ram_bits(FpgaRam ram, u32 word, u32 stuck_low, u32 stuck_high) {
    forget_stable();
    rams_.at(size_t(ram)).faults.push_back({word, {stuck_low, stuck_high}});
}

void Fpga::clear_faults() {
    forget_stable();
    stuck_.fill({});
    for (Ram& r : rams_) r.faults.clear();
}

u32 Fpga::read_reg(FpgaReg r) {
    switch (r) {
    case R::GangPort: return gang_read();
    case R::SinglePort: return read_cycle((value(R::DutCtrl) >> 8) & 3);
    default: return reg(r);
    }
}

void Fpga::write_reg(FpgaReg r, u32 v) {
    if (def_of(r).width == 16) v &= 0xFFFF;
    if (observer_) observer_(r, v);
    switch (r) {
    case R::GangPort: write_cycle(active_duts(), u16(v)); break;
    case R::SinglePort: write_cycle(u8(1u << ((value(R::DutCtrl) >> 8) & 3)), u16(v)); break;
    case R::Version:
    case R::ReadBack0: case R::ReadBack1: case R::ReadBack2: case R::ReadBack3:
    case R::SmCompQ:
    case R::BitErrStatus: break;  // driven by the engine
    case R::Index9: regs_[size_t(r)] = v & 0xFF; break;
    case R::SocketCtrl:
        regs_[size_t(r)] = v;
        apply_write_protect();
        break;
    case R::SmControl: sm_control_write(v); break;
    default: regs_[size_t(r)] = v; break;
    }
}

// ---- data ports ----

void Fpga::write_cycle(u8 duts, u16 v) {
    const u32 ctrl = value(R::SocketCtrl);
    const bool cle = ctrl & kCleBits, ale = ctrl & kAleBits;
    if (cle && ale) fault("command and address latch raised together on a data port write", kGangPort);
    const bool precharge = value(R::Index8) & kPrechargeBit;
    const bool per_dut = u16(value(R::AddrOverride)) == kOverrideOn;
    if (precharge) ++precharges_;
    for (int i = 0; i < 4; ++i) {
        if (!((duts >> i) & 1)) continue;
        const u16 d = per_dut ? u16(value(FpgaReg(int(R::DutAddr0) + i))) : v;
        hold_[i] = d;
        NandDevice* dev = devices_[i].get();
        if (precharge || !dev) continue;
        if (cle)
            dev->command(u8(d));
        else if (ale)
            dev->address(u8(d));
        else
            dev->data_in_fast(u8(d));
    }
}

u16 Fpga::read_cycle(int dut) {
    NandDevice* dev = devices_[dut].get();
    if (dev) hold_[dut] = u16((hold_[dut] & 0xFF00) | dev->data_out_fast());
    return hold_[dut];
}

u16 Fpga::gang_read() {
    const u8 duts = active_duts();
    const u16 ignore = u16(value(R::CompareMask));
    const bool per_dut = value(R::NandMode) & kPerDutCompare;
    const u16 common = u16(value(R::CompareData));
    u16 result = 0;
    // A repeat of this read gives the same result, and leaves the same
    // registers, until the first of the DUTs' outputs can change.
    u64 stable = sm_ ? sm_->next_ns : ~u64(0);
    for (int i = 0; i < 4; ++i) {
        if (!((duts >> i) & 1)) continue;
        u16 d = hold_[i];
        if (NandDevice* dev = devices_[i].get()) {
            d = u16((d & 0xFF00) | dev->data_out_fast());
            hold_[i] = d;
            stable = std::min(stable, dev->output_stable_until());
        }
        regs_[size_t(R::ReadBack0) + i] = d;
        const u16 expected = per_dut ? u16(value(FpgaReg(int(R::DutAddr0) + i))) : common;
        if ((d ^ expected) & ~ignore) result |= u16(1u << i);
    }
    if (bus_ && stable) bus_->grant_stable(stable);
    open_read_stream();
    return result;
}

// ---- data-port streams ----

bool Fpga::stream_plain() const { return bus_ && !sm_ && !observer_ && bus_->answers_in_line(); }

void Fpga::open_read_stream() {
    const u8 duts = active_duts();
    const Stuck& compare = stuck_[size_t(R::CompareData)];
    if (!duts || !stream_plain() || compare.low || compare.high) return;
    hw::InlineBus::Stream st;
    st.left = ~0u;
    for (int i = 0; i < 4; ++i) {
        if (!((duts >> i) & 1)) continue;
        const NandDevice* dev = devices_[i].get();
        u32 n = 0;
        const u8* bytes = dev ? dev->data_out_run(n) : nullptr;
        if (!bytes) return;
        st.src[i] = bytes;
        st.left = std::min(st.left, n);
        st.high[i] = u16(hold_[i] & 0xFF00);
        st.fixed[i] = u16(value(FpgaReg(int(R::DutAddr0) + i)));
    }
    st.port = kFpgaBase + kGangPort;
    st.compare = kFpgaBase + kCompareData;
    st.reading = true;
    st.per_dut = value(R::NandMode) & kPerDutCompare;
    st.lanes = duts;
    st.care = u16(~value(R::CompareMask));
    st.expected = u16(value(R::CompareData));
    bus_->open_stream(this, st);
}

void Fpga::open_write_stream() {
    const u8 duts = active_duts();
    if (!duts || !stream_plain()) return;
    const u32 ctrl = value(R::SocketCtrl);
    if ((ctrl & (kCleBits | kAleBits)) || (value(R::Index8) & kPrechargeBit) ||
        u16(value(R::AddrOverride)) == kOverrideOn)
        return;
    for (int i = 0; i < 4; ++i)
        if (((duts >> i) & 1) && !(devices_[i] && devices_[i]->data_in_plain())) return;
    // Two pages' worth: a page and its spare bytes are written in one run.
    stream_bytes_.resize(2 * NandGeometry::kPageBytes);
    hw::InlineBus::Stream st;
    st.left = u32(stream_bytes_.size());
    st.port = kFpgaBase + kGangPort;
    st.lanes = duts;
    st.dst = stream_bytes_.data();
    bus_->open_stream(this, st);
}

void Fpga::take_stream(const hw::InlineBus::Stream& st) {
    for (int i = 0; i < 4; ++i) {
        if (!((st.lanes >> i) & 1)) continue;
        NandDevice* dev = devices_[i].get();
        if (st.reading) {
            if (!st.pos) continue;
            dev->data_out_skip(st.pos);
            const u16 d = u16(st.high[i] | st.src[i][st.pos - 1]);
            hold_[i] = d;
            regs_[size_t(R::ReadBack0) + i] = d;
        } else {
            dev->data_in(st.dst, st.pos);
            hold_[i] = st.last;
        }
    }
    if (st.reading && st.expected_written) regs_[size_t(R::CompareData)] = st.expected;
}

// ---- RAM windows ----

u32 Fpga::Ram::read(u32 word) const {
    u32 v = words[word];
    if (faults.empty()) return v;
    for (const auto& [w, s] : faults)
        if (w == word) v = s.apply(v);
    return v;
}

Fpga::Ram* Fpga::ram_at(u32 offset, u32& word, u32 width) {
    // 0x10000-0x17FFF: four 8 KB windows in FpgaRam order; 0x18000 on: the QS page RAM.
    if (offset < kPageRam || offset >= kQsPageRam + kQsPageRamBytes) return nullptr;
    const size_t i = offset < kQsPageRam ? (offset - kPageRam) >> 13 : size_t(FpgaRam::QsPage);
    if (!has_ram(FpgaRam(i))) return nullptr;
    const RamDef& d = kRams[i];
    if ((offset & (width - 1)) != 0 || offset + width > d.offset + d.bytes) fault("misaligned RAM access", offset);
    word = (offset - d.offset) / 4;
    return &rams_[i];
}

u32 Fpga::ram_word(FpgaRam ram, u32 word) const { return rams_.at(size_t(ram)).read(word); }
void Fpga::set_ram_word(FpgaRam ram, u32 word, u32 value) {
    forget_stable();
    rams_.at(size_t(ram)).words.at(word) = value;
}

// ---- bus accesses ----
// Each one first lets the page state machine catch up with the clock, so the
// access sees the engine as it stands at that moment.

u32 Fpga::read32(u32 offset) {
    sm_run();
    if (const RegDef* d = reg_at(offset)) {
        if (d->width != 32 || d->offset != offset) fault("32-bit access to a 16-bit register", offset);
        // The data ports run a cycle; any other register reads its value
        // (the status polls of a state-machine transfer come this way).
        if (d->reg == R::GangPort || d->reg == R::SinglePort) return read_reg(d->reg);
        grant_register_read();
        return value(d->reg);
    }
    u32 word;
    if (Ram* ram = ram_at(offset, word, 4)) return ram->read(word);
    fault("no register or RAM", offset);
}

void Fpga::write32(u32 offset, u32 value) {
    sm_run();
    if (const RegDef* d = reg_at(offset)) {
        if (d->width != 32 || d->offset != offset) fault("32-bit access to a 16-bit register", offset);
        write_reg(d->reg, value);
        return;
    }
    u32 word;
    if (Ram* ram = ram_at(offset, word, 4)) {
        ram->words[word] = value;
        return;
    }
    fault("no register or RAM", offset);
}

u16 Fpga::read16(u32 offset) {
    sm_run();
    if (offset == kGangPort) return gang_read();  // the data path: straight to the cycle
    if (const RegDef* d = reg_at(offset & ~3u)) {
        if (d->width == 16) {
            if (offset != d->offset) fault("no register", offset);
            if (d->reg != R::GangPort && d->reg != R::SinglePort) grant_register_read();
            return u16(read_reg(d->reg));
        }
        grant_register_read();
        const u32 v = read_reg(d->reg);
        return (offset & 2) ? u16(v) : u16(v >> 16);
    }
    u32 word;
    if (Ram* ram = ram_at(offset, word, 2)) return u16(ram->read(word) >> ((offset & 2) ? 0 : 16));
    fault("no register or RAM", offset);
}

void Fpga::write16(u32 offset, u16 value) {
    sm_run();
    // The data path (data cycles, the standard compare's expected byte):
    // straight to the cycle or the register when no observer watches.
    if (!observer_) {
        if (offset == kGangPort) {
            write_cycle(active_duts(), value);
            open_write_stream();
            return;
        }
        if (offset == kCompareData) {
            regs_[size_t(R::CompareData)] = value;
            return;
        }
    }
    if (const RegDef* d = reg_at(offset & ~3u)) {
        if (d->width == 16) {
            if (offset != d->offset) fault("no register", offset);
            write_reg(d->reg, value);
            return;
        }
        const u32 old = regs_[size_t(d->reg)];
        write_reg(d->reg, (offset & 2) ? ((old & 0xFFFF0000u) | value) : ((old & 0xFFFFu) | (u32(value) << 16)));
        return;
    }
    u32 word;
    if (Ram* ram = ram_at(offset, word, 2)) {
        const u32 shift = (offset & 2) ? 0 : 16;
        u32& w = ram->words[word];
        w = (w & ~(0xFFFFu << shift)) | (u32(value) << shift);
        return;
    }
    fault("no register or RAM", offset);
}

u8 Fpga::read8(u32 offset) {
    sm_run();
    u32 word;
    if (Ram* ram = ram_at(offset, word, 1)) return u8(ram->read(word) >> (8 * (3 - (offset & 3))));
    fault("no byte access", offset);
}

void Fpga::write8(u32 offset, u8 value) {
    sm_run();
    u32 word;
    if (Ram* ram = ram_at(offset, word, 1)) {
        const u32 shift = 8 * (3 - (offset & 3));
        u32& w = ram->words[word];
        w = (w & ~(0xFFu << shift)) | (u32(value) << shift);
        return;
    }
    fault("no byte access", offset);
}

}  // namespace sim
