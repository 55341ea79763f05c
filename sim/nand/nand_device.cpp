// The MT29F2G08ABAEA as a bus-cycle state machine.
//
// A command cycle selects what the following address and data cycles mean; the
// second command byte (0x30, 0x10, 0xD0) acts. Array changes are applied when
// the confirm arrives; the device is then busy until the virtual clock passes
// the operation's deadline. The device never advances the clock itself.
//
// Where the hardware's behaviour is open, the model does this:
// - Busy: only READ STATUS (0x70) and RESET (0xFF) are taken; every other cycle
//   is dropped and counted (ignored_cycles). While busy the status byte shows
//   only the protection bit; FAIL is shown once the device is ready again.
//   Data output during busy gives the page register, which is loaded when the
//   read is confirmed (the OTP passes read without polling).
// - RESET mid-operation: the operation's array change stays done; FAIL is
//   cleared, the OTP mode is left, the device is busy for tRST from now on.
// - 0x00 always starts a read set-up and returns to data output at the current
//   column; a 0x30 without new address cycles re-reads the last full address,
//   so an unconfirmed read set-up interrupted by 0x70 is harmless.
// - Write protect: program and erase are refused (FAIL, nothing written, no
//   busy time). Status bit 7 is 1 while the device is not protected.
// - On-die ECC (feature 0x90, P1 bit 3): per sector (512 main bytes and their
//   16 spare bytes) up to kEccBitsPerSector injected flips are corrected; a
//   sector with more is handed back as read, all its flips in place, and the
//   read sets FAIL in the status byte, which the part shows for an
//   uncorrectable read. The next read confirm clears it again. No parity is
//   written into the spare area.
// - Injected flips: n distinct bits of the main area, the same ones on every
//   read of the page; the stored page is unchanged.
// - Factory marks: cfg.factory_bad_blocks are written into pages 0 and 1 of
//   the block when the device is made and again over a loaded dump, in the
//   style of cfg.bad_block_mark; cfg.factory_bad_pages mark one page each.
// - READ ID: address 0x00 gives the maker, device and extra ID bytes, address
//   0x20 "ONFI"; bytes beyond those read 0x00. Columns beyond 2111 read 0xFF
//   and ignore data in.
// - OTP: the command cycles of cfg.otp_entry in a row (or SET FEATURES 0x90
//   with P1 bit 0) switch page reads and programs to a separate OTP array; OTP
//   page = row % 64, valid below cfg.otp_pages (others read 0xFF and fail to
//   program). Erase is refused there. cfg.otp_exit, RESET and power off leave
//   the mode. Entry commands are processed as commands too, so they should be
//   bytes the device does not otherwise use.
// - Power off: every cycle is dropped, data output reads 0x00, ready() is
//   false; features, registers and OTP mode are lost, the arrays persist.
//
// Storage: programmed pages only. A page stored with the bytes of a page of
// an image lent to the devices refers to that page instead of holding a copy
// (lent_image.h); whatever happens to the image's buffer, it reads back the
// bytes it was stored with.
//
// Invariants: a stored page is never all 0xFF (an erased page costs nothing);
// programming only clears bits; erase drops a block's pages.
#include "sim/nand/nand_device.h"

#include "sim/nand/lent_image.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace sim {

namespace {

using Geo = NandGeometry;
using PageBuf = std::array<u8, Geo::kPageBytes>;

constexpr u8 kFeatureArrayMode = 0x90;
constexpr u8 kModeOtp = 0x01;
constexpr u8 kModeEcc = 0x08;

// True when a whole page is 0xFF.
bool all_erased(const u8* p) {
    static const PageBuf erased = [] {
        PageBuf e;
        e.fill(0xFF);
        return e;
    }();
    return std::memcmp(p, erased.data(), erased.size()) == 0;
}

void check_page(u32 block, u32 page) {
    if (block >= Geo::kBlocks || page >= Geo::kPagesPerBlock) throw std::out_of_range("NAND page address out of range");
}

// A stored page: bytes of its own, or a page of an image lent to the
// devices (see lent_image.h), which is checked on every read. Bytes of its
// own are shared: a page stored with the same bytes as one of the pages
// stored just before it (the same data programmed into every socket of a
// gang, one socket after the other) takes a reference to that page instead
// of a copy, so memory grows with distinct data, not with sockets. Contents
// never change once stored; a change stores new contents.
struct Page {
    std::shared_ptr<const void> hold;  // const PageBuf, or the const LentImage
    u32 image_page = LentImage::kNone;  // the lent image's page; kNone: bytes of its own

    explicit operator bool() const { return bool(hold); }
    // Copies the bytes into out. A page of the image that the image's buffer
    // no longer holds keeps the bytes as its own from now on.
    void read(u8* out);
};

// One pool serves every device of the process (a lock keeps it consistent).
class PagePool {
public:
    // The page for these bytes: an image page that holds them, or bytes of its own.
    static Page intern(const u8* bytes) {
        PagePool& p = pool();
        const std::lock_guard<std::mutex> lock(p.mutex_);
        if (Page own = p.recent(bytes)) return own;
        u32 k = 0;
        if (auto image = ImageLoan::lookup(bytes, k)) return Page{std::move(image), k};
        return p.add(bytes);
    }
    // The page for these bytes, always bytes of its own.
    static Page own(const u8* bytes) {
        PagePool& p = pool();
        const std::lock_guard<std::mutex> lock(p.mutex_);
        if (Page own = p.recent(bytes)) return own;
        return p.add(bytes);
    }

private:
    static PagePool& pool() {
        static PagePool p;
        return p;
    }
    static constexpr std::size_t kRecent = 16;
    Page recent(const u8* bytes) {
        for (std::size_t k = 0; k < kRecent; ++k) {
            // Newest first: the next socket's copy is usually the last one stored.
            std::shared_ptr<const PageBuf> p = recent_[(next_ + kRecent - 1 - k) % kRecent].lock();
            if (p && std::memcmp(p->data(), bytes, Geo::kPageBytes) == 0) return Page{std::move(p)};
        }
        return {};
    }
    Page add(const u8* bytes) {
        auto p = std::make_shared<PageBuf>();
        std::memcpy(p->data(), bytes, Geo::kPageBytes);
        recent_[next_] = p;
        next_ = (next_ + 1) % kRecent;
        return Page{std::move(p)};
    }
    std::mutex mutex_;
    std::array<std::weak_ptr<const PageBuf>, kRecent> recent_;
    std::size_t next_ = 0;
};

void Page::read(u8* out) {
    if (image_page == LentImage::kNone) {
        std::memcpy(out, static_cast<const PageBuf*>(hold.get())->data(), Geo::kPageBytes);
        return;
    }
    if (!static_cast<const LentImage*>(hold.get())->read(image_page, out)) *this = PagePool::own(out);
}

// Programmed pages only, in chunks of one block so that erase drops a chunk.
class SparseArray {
public:
    explicit SparseArray(u32 pages) : chunks_((pages + kChunk - 1) / kChunk) {}

    bool holds(u32 i) const { return find(i) != nullptr; }
    // Stores bytes as page i; all 0xFF drops the page instead.
    void store(u32 i, const u8* bytes) {
        if (all_erased(bytes)) {
            drop(i);
            return;
        }
        set(i, PagePool::intern(bytes));
    }
    // ANDs data into page i; erased data leaves an erased page unstored.
    void program(u32 i, const PageBuf& data) {
        Page* old = find(i);
        if (!old && all_erased(data.data())) return;
        PageBuf p = data;
        if (old) {
            PageBuf was;
            old->read(was.data());
            for (std::size_t k = 0; k < p.size(); ++k) p[k] &= was[k];
            if (std::memcmp(p.data(), was.data(), p.size()) == 0) return;
        }
        set(i, PagePool::intern(p.data()));
    }
    void drop(u32 i) {
        auto& c = chunks_[i / kChunk];
        if (!c || !c->pages[i % kChunk]) return;
        c->pages[i % kChunk] = Page{};
        --stored_;
        if (--c->used == 0) c.reset();
    }
    void drop_chunk(u32 chunk) {
        auto& c = chunks_[chunk];
        if (!c) return;
        stored_ -= c->used;
        c.reset();
    }
    void clear() {
        for (auto& c : chunks_) c.reset();
        stored_ = 0;
    }
    std::size_t stored() const { return stored_; }
    // Copies page i (erased if unstored) into out.
    void read(u32 i, u8* out) {
        if (Page* p = find(i))
            p->read(out);
        else
            std::memset(out, 0xFF, Geo::kPageBytes);
    }

private:
    static constexpr u32 kChunk = Geo::kPagesPerBlock;
    struct Chunk {
        std::array<Page, kChunk> pages;
        u32 used = 0;
    };
    Page* find(u32 i) const {
        const auto& c = chunks_[i / kChunk];
        if (!c) return nullptr;
        Page& p = c->pages[i % kChunk];
        return p ? &p : nullptr;
    }
    void set(u32 i, Page page) {
        auto& c = chunks_[i / kChunk];
        if (!c) c = std::make_unique<Chunk>();
        Page& slot = c->pages[i % kChunk];
        if (!slot) {
            ++c->used;
            ++stored_;
        }
        slot = std::move(page);
    }
    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::size_t stored_ = 0;
};

// What address and data-in cycles mean after the last command.
enum class Pending : u8 { None, Read, Program, Erase, ReadId, SetFeature, GetFeature };
// What data-out cycles deliver.
enum class Output : u8 { Data, Status, Id, Feature };

// Runs f when the scope ends, on every return path.
template <typename F>
struct AtExit {
    F f;
    ~AtExit() { f(); }
};
template <typename F>
AtExit(F) -> AtExit<F>;

u32 column_of(const std::array<u8, 5>& a) { return (a[0] | u32(a[1]) << 8) & 0x0FFF; }
u32 row_of(const u8* a) { return (a[0] | u32(a[1]) << 8 | u32(a[2]) << 16) & (Geo::kPages - 1); }

}  // namespace

struct NandDevice::State {
    SparseArray array{Geo::kPages};
    SparseArray otp{Geo::kPagesPerBlock};
    PageBuf reg{};  // page register

    bool powered = true;
    bool wp = false;
    bool fail = false;
    bool stuck = false;
    u64 busy_until = 0;

    Pending pending = Pending::None;
    Output out = Output::Data;
    std::array<u8, 5> addr{};
    u32 naddr = 0;
    u32 col = 0;  // next column of data in or out
    bool read_latched = false;
    u32 read_row = 0;
    u32 read_col = 0;
    bool prog_addressed = false;
    u32 prog_row = 0;

    std::map<u8, std::array<u8, 4>> features;
    u8 feature_addr = 0;
    std::array<u8, 4> params{};
    u32 nparams = 0;
    u8 id_addr = 0;
    u32 out_index = 0;  // next ID or feature byte

    std::vector<u8> cmd_run;  // the command cycles since the last other cycle

    bool trace_on = false;
    std::vector<TraceEntry> trace;
    u64 ignored = 0;

    // Starts a busy period; a stuck device never leaves it.
    void busy_for(const VirtualClock& clock, const NandConfig& cfg, u64 ns) {
        busy_until = clock.now_ns() + ns;
        if (cfg.stuck_busy) stuck = true;
    }

    // 0x30: loads the latched page into the register; true when on-die ECC
    // met a sector it could not correct.
    bool read_page(const NandConfig& cfg) {
        u32 block = read_row / Geo::kPagesPerBlock, page = read_row % Geo::kPagesPerBlock;
        if (mode() & kModeOtp) {
            if (page < cfg.otp_pages)
                otp.read(page, reg.data());
            else
                reg.fill(0xFF);
            return false;
        }
        array.read(read_row, reg.data());
        auto it = cfg.read_bit_flips.find({block, page});
        if (it == cfg.read_bit_flips.end()) return false;
        // Bit k x 131 mod (main bits): distinct bits for every k, spread over the page.
        constexpr u32 kBits = Geo::kMainBytes * 8;
        constexpr u32 kSectors = Geo::kMainBytes / kEccSectorMainBytes;
        const u32 n = std::min(it->second, kBits);
        auto flip_bit = [](u32 k) { return (k * 131) % kBits; };
        // A main-area bit's sector; the spare bytes of a sector would count with it.
        auto sector_of = [](u32 bit) { return bit / 8 / kEccSectorMainBytes; };
        std::array<u32, kSectors> flips{};
        for (u32 k = 0; k < n; ++k) ++flips[sector_of(flip_bit(k))];
        const bool ecc = (mode() & kModeEcc) != 0;
        for (u32 k = 0; k < n; ++k) {
            const u32 bit = flip_bit(k);
            if (ecc && flips[sector_of(bit)] <= kEccBitsPerSector) continue;  // corrected
            reg[bit / 8] ^= u8(1u << (bit % 8));
        }
        return ecc && std::any_of(flips.begin(), flips.end(), [](u32 f) { return f > kEccBitsPerSector; });
    }
    // 0x10: programs the register into the addressed page; false = FAIL.
    bool program_page(const NandConfig& cfg) {
        u32 block = prog_row / Geo::kPagesPerBlock, page = prog_row % Geo::kPagesPerBlock;
        if (mode() & kModeOtp) {
            if (page >= cfg.otp_pages) return false;
            otp.program(page, reg);
            return true;
        }
        if (cfg.program_fail_blocks.count(block) || cfg.program_fail_pages.count({block, page})) return false;
        array.program(prog_row, reg);
        return true;
    }
    // 0xD0: erases the addressed block; false = FAIL.
    bool erase_block(const NandConfig& cfg) {
        u32 block = row_of(addr.data()) / Geo::kPagesPerBlock;
        if (cfg.erase_fail_blocks.count(block)) return false;
        array.drop_chunk(block);
        return true;
    }

    u8 mode() const {
        auto it = features.find(kFeatureArrayMode);
        return it == features.end() ? 0 : it->second[0];
    }
    void set_mode_bit(u8 bit, bool on) {
        u8& p1 = features[kFeatureArrayMode][0];
        p1 = on ? (p1 | bit) : (p1 & ~bit);
    }
    void clear_volatile() {
        reg.fill(0xFF);
        fail = stuck = false;
        busy_until = 0;
        pending = Pending::None;
        out = Output::Data;
        naddr = col = nparams = out_index = 0;
        read_latched = prog_addressed = false;
        features.clear();
        cmd_run.clear();
    }
    void record(TraceEntry::Kind k, u8 v) {
        if (!trace_on) return;
        bool data = k == TraceEntry::DIN || k == TraceEntry::DOUT;
        if (data && !trace.empty() && trace.back().kind == k && trace.back().value == v)
            ++trace.back().count;
        else
            trace.push_back({k, v});
    }
};

NandDevice::NandDevice(VirtualClock& clock, NandConfig cfg)
    : clock_(clock), cfg_(std::move(cfg)), s_(std::make_unique<State>()) {
    reg_ = s_->reg.data();
    col_ = &s_->col;
    s_->clear_volatile();
    apply_factory_marks();
}

void NandDevice::apply_factory_marks() {
    auto mark_first_byte = [this](u32 block, u32 page) {
        std::vector<u8> bytes = this->page(block, page);
        bytes[Geo::kMainBytes] = cfg_.factory_mark;
        set_page(block, page, bytes);
    };
    for (u32 b : cfg_.factory_bad_blocks) {
        for (u32 p : {0u, 1u}) {
            if (cfg_.bad_block_mark == NandConfig::BadBlockMark::Maker)
                set_page(b, p, std::vector<u8>(Geo::kPageBytes, 0x00));
            else
                mark_first_byte(b, p);
        }
    }
    for (auto [b, p] : cfg_.factory_bad_pages) mark_first_byte(b, p);
    refresh_fast();
}

void NandDevice::refresh_fast() {
    const State& s = *s_;
    const bool plain = s.powered && !s.trace_on && s.cmd_run.empty();
    fast_out_ = plain && s.out == Output::Data;
    fast_status_ = plain && s.out == Output::Status;
    fast_in_ = plain && s.pending == Pending::Program && s.prog_addressed && ready();
}

NandDevice::~NandDevice() = default;

// ---- bus cycles ----

bool NandDevice::ready() const { return s_->powered && !s_->stuck && clock_.now_ns() >= s_->busy_until; }

u8 NandDevice::status() const {
    if (!s_->powered) return 0x00;
    u8 st = s_->wp ? 0 : kStatusNotProtected;
    if (ready()) st |= kStatusReady | (s_->fail ? kStatusFail : 0);
    return st;
}

u64 NandDevice::output_stable_slow() const {
    const State& s = *s_;
    // The first status read after 0x70 ends the command run; repeats change nothing.
    if (!s.powered || s.trace_on || s.out != Output::Status || !s.cmd_run.empty()) return 0;
    if (s.stuck || ready()) return ~u64(0);
    return s.busy_until;
}

void NandDevice::command(u8 c) {
    const AtExit refresh{[this] { refresh_fast(); }};
    State& s = *s_;
    s.record(TraceEntry::CMD, c);
    if (!s.powered || (!ready() && c != 0x70 && c != 0xFF)) {
        ++s.ignored;
        return;
    }
    auto setup = [&](Pending p) {
        s.pending = p;
        s.naddr = 0;
    };
    switch (c) {
    case 0xFF:  // RESET
        setup(Pending::None);
        s.out = Output::Data;
        s.fail = false;
        s.set_mode_bit(kModeOtp, false);
        s.busy_for(clock_, cfg_, cfg_.t_reset_ns);
        break;
    case 0x70:  // READ STATUS
        s.pending = Pending::None;
        s.out = Output::Status;
        break;
    case 0x00:  // read set-up, or return to data output after a status read
        setup(Pending::Read);
        s.out = Output::Data;
        break;
    case 0x30:  // read confirm
        if (s.pending == Pending::Read && s.read_latched) {
            s.fail = s.read_page(cfg_);
            s.col = s.read_col;
            s.out = Output::Data;
            s.busy_for(clock_, cfg_, cfg_.t_read_ns);
        }
        s.pending = Pending::None;
        break;
    case 0x80:  // PROGRAM PAGE set-up
        setup(Pending::Program);
        s.prog_addressed = false;
        s.reg.fill(0xFF);
        break;
    case 0x10:  // program confirm
        if (s.pending == Pending::Program && s.prog_addressed) {
            // Refused while protected: FAIL, and no busy time.
            s.fail = s.wp || !s.program_page(cfg_);
            if (!s.wp) s.busy_for(clock_, cfg_, cfg_.t_prog_ns);
        }
        s.pending = Pending::None;
        break;
    case 0x60:  // BLOCK ERASE set-up
        setup(Pending::Erase);
        break;
    case 0xD0:  // erase confirm
        if (s.pending == Pending::Erase && s.naddr == 3) {
            // Refused while protected and in the OTP area: FAIL, and no busy time.
            bool refused = s.wp || otp_mode();
            s.fail = refused || !s.erase_block(cfg_);
            if (!refused) s.busy_for(clock_, cfg_, cfg_.t_erase_ns);
        }
        s.pending = Pending::None;
        break;
    case 0x90:  // READ ID
        setup(Pending::ReadId);
        break;
    case 0xEF:  // SET FEATURES
        setup(Pending::SetFeature);
        break;
    case 0xEE:  // GET FEATURES
        setup(Pending::GetFeature);
        break;
    default:  // not a command of this device
        s.pending = Pending::None;
        break;
    }

    // The OTP entry and exit sequences: consecutive command cycles (none to
    // keep when the device has neither).
    const std::size_t keep = std::max(cfg_.otp_entry.size(), cfg_.otp_exit.size());
    if (!keep) return;
    s.cmd_run.push_back(c);
    auto run_ends_with = [&](const std::vector<u8>& seq) {
        return !seq.empty() && s.cmd_run.size() >= seq.size() &&
               std::equal(seq.rbegin(), seq.rend(), s.cmd_run.rbegin());
    };
    if (run_ends_with(cfg_.otp_entry)) s.set_mode_bit(kModeOtp, true);
    if (run_ends_with(cfg_.otp_exit)) s.set_mode_bit(kModeOtp, false);
    if (s.cmd_run.size() > keep) s.cmd_run.erase(s.cmd_run.begin(), s.cmd_run.end() - keep);
}

void NandDevice::address(u8 a) {
    const AtExit refresh{[this] { refresh_fast(); }};
    State& s = *s_;
    s.record(TraceEntry::ADDR, a);
    s.cmd_run.clear();
    if (!s.powered || !ready()) {
        ++s.ignored;
        return;
    }
    switch (s.pending) {
    case Pending::Read:
    case Pending::Program:
        if (s.naddr < 5) s.addr[s.naddr++] = a;
        if (s.naddr == 5) {
            u32 col = column_of(s.addr), row = row_of(&s.addr[2]);
            if (s.pending == Pending::Read) {
                s.read_latched = true;
                s.read_col = col;
                s.read_row = row;
            } else {
                s.prog_addressed = true;
                s.prog_row = row;
                s.col = col;
            }
        }
        break;
    case Pending::Erase:
        if (s.naddr < 3) s.addr[s.naddr++] = a;
        break;
    case Pending::ReadId:
        s.id_addr = a;
        s.out_index = 0;
        s.out = Output::Id;
        s.pending = Pending::None;
        break;
    case Pending::SetFeature:
        s.feature_addr = a;
        s.nparams = 0;
        break;
    case Pending::GetFeature: {
        auto it = s.features.find(a);
        s.params = it == s.features.end() ? std::array<u8, 4>{} : it->second;
        s.out_index = 0;
        s.out = Output::Feature;
        s.pending = Pending::None;
        s.busy_for(clock_, cfg_, cfg_.t_feature_ns);
        break;
    }
    case Pending::None:
        break;
    }
}

void NandDevice::data_in(u8 d) { data_in_fast(d); }
u8 NandDevice::data_out() { return data_out_fast(); }

void NandDevice::data_in_cycle(u8 d) {
    const AtExit refresh{[this] { refresh_fast(); }};
    State& s = *s_;
    s.record(TraceEntry::DIN, d);
    s.cmd_run.clear();
    if (!s.powered || !ready()) {
        ++s.ignored;
        return;
    }
    if (s.pending == Pending::Program && s.prog_addressed) {
        if (s.col < Geo::kPageBytes) s.reg[s.col] = d;
        ++s.col;
    } else if (s.pending == Pending::SetFeature) {
        s.params[s.nparams++] = d;
        if (s.nparams == s.params.size()) {
            s.features[s.feature_addr] = s.params;
            s.pending = Pending::None;
            s.busy_for(clock_, cfg_, cfg_.t_feature_ns);
        }
    }
}

u8 NandDevice::data_out_cycle() {
    const AtExit refresh{[this] { refresh_fast(); }};
    State& s = *s_;
    u8 v = 0x00;
    if (!s.powered) {
        ++s.ignored;
    } else {
        switch (s.out) {
        case Output::Status:
            v = status();
            break;
        case Output::Data:
            v = s.col < Geo::kPageBytes ? s.reg[s.col] : 0xFF;
            if (s.col < Geo::kPageBytes) ++s.col;
            break;
        case Output::Id: {
            std::vector<u8> id;
            if (s.id_addr == 0x00) {
                id = {cfg_.maker_id, cfg_.device_id};
                id.insert(id.end(), cfg_.extra_id.begin(), cfg_.extra_id.end());
            } else if (s.id_addr == 0x20) {
                id = {'O', 'N', 'F', 'I'};
            }
            v = s.out_index < id.size() ? id[s.out_index] : 0x00;
            ++s.out_index;
            break;
        }
        case Output::Feature:
            v = s.out_index < s.params.size() ? s.params[s.out_index] : 0x00;
            ++s.out_index;
            break;
        }
    }
    s.record(TraceEntry::DOUT, v);
    s.cmd_run.clear();
    return v;
}

void NandDevice::data_in(const u8* src, u32 n) {
    const AtExit refresh{[this] { refresh_fast(); }};
    State& s = *s_;
    if (s.trace_on || !s.powered || !ready() || s.pending != Pending::Program || !s.prog_addressed) {
        for (u32 k = 0; k < n; ++k) data_in(src[k]);
        return;
    }
    s.cmd_run.clear();
    const u32 fit = s.col < Geo::kPageBytes ? std::min<u32>(n, Geo::kPageBytes - s.col) : 0;
    std::memcpy(&s.reg[s.col], src, fit);
    s.col += n;
}

void NandDevice::data_out(u8* dst, u32 n) {
    const AtExit refresh{[this] { refresh_fast(); }};
    State& s = *s_;
    if (s.trace_on || !s.powered || s.out != Output::Data) {
        for (u32 k = 0; k < n; ++k) dst[k] = data_out();
        return;
    }
    s.cmd_run.clear();
    const u32 fit = s.col < Geo::kPageBytes ? std::min<u32>(n, Geo::kPageBytes - s.col) : 0;
    std::memcpy(dst, &s.reg[s.col], fit);
    std::memset(dst + fit, 0xFF, n - fit);
    s.col += fit;
}

void NandDevice::set_write_protect(bool protect) { s_->wp = protect; }

void NandDevice::power(bool on) {
    const AtExit refresh{[this] { refresh_fast(); }};
    if (!on) s_->clear_volatile();
    s_->powered = on;
}

// ---- contents ----

std::vector<u8> NandDevice::page(u32 block, u32 page) const {
    check_page(block, page);
    std::vector<u8> out(Geo::kPageBytes);
    s_->array.read(block * Geo::kPagesPerBlock + page, out.data());
    return out;
}

void NandDevice::set_page(u32 block, u32 page, const std::vector<u8>& bytes) {
    check_page(block, page);
    if (bytes.size() > Geo::kPageBytes) throw std::invalid_argument("NAND page data longer than a page");
    PageBuf p;
    p.fill(0xFF);
    std::copy(bytes.begin(), bytes.end(), p.begin());
    s_->array.store(block * Geo::kPagesPerBlock + page, p.data());
}

bool NandDevice::page_erased(u32 block, u32 page) const {
    check_page(block, page);
    return !s_->array.holds(block * Geo::kPagesPerBlock + page);
}

std::size_t NandDevice::stored_pages() const { return s_->array.stored(); }

std::vector<u8> NandDevice::otp_page(u32 page) const {
    if (page >= Geo::kPagesPerBlock) throw std::out_of_range("OTP page out of range");
    std::vector<u8> out(Geo::kPageBytes);
    s_->otp.read(page, out.data());
    return out;
}

void NandDevice::save_dump(const std::string& path) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    // One block per write keeps the number of calls small.
    std::vector<u8> buf(Geo::kPagesPerBlock * Geo::kPageBytes);
    for (u32 b = 0; f && b < Geo::kBlocks; ++b) {
        for (u32 p = 0; p < Geo::kPagesPerBlock; ++p)
            s_->array.read(b * Geo::kPagesPerBlock + p, &buf[p * Geo::kPageBytes]);
        f.write(reinterpret_cast<const char*>(buf.data()), std::streamsize(buf.size()));
    }
    f.close();
    if (!f) throw std::runtime_error("cannot write NAND dump " + path);
}

void NandDevice::load_dump(const std::string& path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) throw std::runtime_error("cannot open NAND dump " + path);
    auto size = static_cast<u64>(f.tellg());
    if (size % Geo::kPageBytes != 0 || size / Geo::kPageBytes > Geo::kPages)
        throw std::runtime_error("NAND dump " + path + " is not a whole number of pages of this device");
    f.seekg(0);
    s_->array.clear();
    PageBuf p;
    for (u32 i = 0; i < size / Geo::kPageBytes; ++i) {
        if (!f.read(reinterpret_cast<char*>(p.data()), p.size())) throw std::runtime_error("cannot read NAND dump " + path);
        s_->array.store(i, p.data());
    }
    apply_factory_marks();
}

bool NandDevice::on_die_ecc() const { return (s_->mode() & kModeEcc) != 0; }
bool NandDevice::otp_mode() const { return (s_->mode() & kModeOtp) != 0; }
u64 NandDevice::ignored_cycles() const { return s_->ignored; }

// ---- trace ----

void NandDevice::set_trace(bool on) {
    s_->trace_on = on;
    refresh_fast();
}
const std::vector<NandDevice::TraceEntry>& NandDevice::trace() const { return s_->trace; }
void NandDevice::clear_trace() { s_->trace.clear(); }

}  // namespace sim
