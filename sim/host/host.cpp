/*
 * Answers the module's calls from values the set-up methods stored, and turns delays and socket
 * changes into clock advances and register writes on the board. Supply, pin, delay and phase calls
 * are logged as text; failures, events, allocations and stream commands go to containers of their
 * own. Mass-storage data takes another path: the engine pulls it from a Stream the host owns, so
 * it must be connected again whenever the stream is replaced. Stream::followed and
 * stream_position_ together decide whether the host can still tell where that data stands.
 */
#include "sim/host/host.h"

#include "hw.h"
#include "sim/fpga/mass_storage.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr u32 kBlocks = 2048;
// DUT control register (hardware index 6): bits 12-15 are the active DUTs.
constexpr u32 kDutCtrlIndex = 6;

// Text beyond 127 characters is cut off instead of overrunning buf. The attribute lets the
// compiler check the arguments against fmt.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::size_t page_size() { return std::size_t(sysconf(_SC_PAGESIZE)); }
std::size_t whole_pages(std::size_t bytes) { return (bytes + page_size() - 1) / page_size() * page_size(); }

}  // namespace

Host::Host(Board& board) : board_(board) {
    for (auto& map : block_maps_) map.assign(kBlocks, 1);
    job_params_.emplace(JOB_PARAM_IMAGE_SIZE, std::to_string(0));
    set_work_space(kWorkSpaceLimit);
}

// The mass-storage stream: bytes in memory or an image file (erased bytes
// after its end up to the stream's size), read in order from where it was
// last positioned. It tells the host when the engine read it other than to
// prime a buffer, since the host then no longer knows where the stream stands.
class Host::Stream final : public MassStorageSource {
public:
    explicit Stream(std::vector<u8> bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
    // The stream is never shorter than the file: a 100-byte file with size 150 gets 50 bytes of
    // 0xFF after its data, and with size 0 it delivers just its 100 bytes.
    Stream(const std::string& path, u64 size) : file_(path, std::ios::binary), in_file_(true) {
        if (file_) {
            file_.seekg(0, std::ios::end);
            file_size_ = u64(file_.tellg());
            size_ = std::max(file_size_, size);
            file_.seekg(0);
        }
    }
    bool good() const { return !in_file_ || bool(file_); }
    u64 size() const { return size_; }
    // Both kinds of stream go by pos_. clear() drops flags left by an earlier read; with failbit
    // still set, seekg would do nothing.
    bool seek(u64 position) {
        pos_ = position;
        if (!in_file_) return true;
        file_.clear();
        file_.seekg(std::streamoff(position));
        return bool(file_);
    }
    // With a 100-byte file and size 150, a pull of 20 at position 90 takes 10 bytes from the file,
    // adds 10 of 0xFF and sets got to 20; the same pull at 140 yields 10. At or past the end it
    // returns true with got 0; false means the file delivered fewer bytes than its length
    // promised.
    bool pull(u8* dst, u32 bytes, u32& got) override {
        if (!priming) followed = false;
        got = 0;
        if (pos_ < size_) {
            const u32 n = u32(std::min<u64>(bytes, size_ - pos_));
            if (in_file_) {
                const u32 from_file = pos_ < file_size_ ? u32(std::min<u64>(n, file_size_ - pos_)) : 0;
                if (from_file) {
                    file_.read(reinterpret_cast<char*>(dst), from_file);
                    got = u32(file_.gcount());
                    if (got != from_file) return false;
                }
                std::memset(dst + from_file, 0xFF, n - from_file);
                got = n;
            } else {
                std::memcpy(dst, bytes_.data() + pos_, n);
                got = n;
            }
        }
        // Moves by the amount asked for, not the amount delivered, so pos_ may pass size_; the
        // range test above then yields nothing.
        pos_ += bytes;
        return true;
    }
    bool priming = false;  // the engine is priming a buffer
    bool followed = false;  // every read since the stream was positioned primed a buffer

private:
    std::vector<u8> bytes_;
    std::ifstream file_;
    bool in_file_ = false;
    u64 file_size_ = 0;
    u64 size_ = 0;
    u64 pos_ = 0;
};

// Disconnects first, because stream_ is destroyed with the host and the engine would otherwise
// keep a pointer to it. Blocks the module did not free are released here.
Host::~Host() {
    if (ms_engine_) ms_engine_->connect(nullptr);
    for (auto& [p, a] : allocations_) std::free(p);
    release_work_space();
}

// ---- job set-up ----

void Host::set_feature(const std::string& name, u32 value) { values_[name] = value; }
void Host::set_feature_text(const std::string& name, const std::string& text) { texts_[name] = text; }
void Host::clear_feature(const std::string& name) {
    values_.erase(name);
    texts_.erase(name);
}

void Host::set_image(std::vector<u8> bytes, std::string file) {
    // A new buffer: pages that refer to the old one keep it.
    image_loan_ = ImageLoan();
    image_ = std::make_shared<std::vector<u8>>(std::move(bytes));
    if (!file.empty()) image_loan_ = ImageLoan(image_, std::move(file));
    job_params_[JOB_PARAM_IMAGE_SIZE] = std::to_string(image_->size());
}

void Host::set_job_param(u32 index, std::string text) { job_params_[index] = std::move(text); }

void Host::set_block_enable(u32 map, u32 block, bool on) {
    if (map < 2 && block < kBlocks) block_maps_[map][block] = on;
}
bool Host::block_enable(u32 map, u32 block) const { return map < 2 && block < kBlocks && block_maps_[map][block]; }

// Turns a count from now into an absolute call number: after 3 calls, n = 2 stores 5, so the
// second call from here fails. 0 cancels a pending failure.
void Host::fail_alloc_on_call(u64 n) { fail_alloc_at_ = n ? alloc_calls_ + n : 0; }

void Host::release_work_space() {
    if (work_space_) munmap(work_space_, work_space_mapped_);
    work_space_ = nullptr;
    work_space_mapped_ = 0;
    work_space_bytes_ = 0;
}

// Each call makes a new mapping, which is what keeps the space zero-filled. With 0 bytes nothing
// is reserved, and WorkSpaceGet then hands out null and a length of 0.
void Host::set_work_space(u32 bytes) {
    release_work_space();
    work_space_asked_ = false;
    if (!bytes) return;
    // A page past the end stays inaccessible: an overrun stops at once
    // instead of reaching other memory.
    const std::size_t usable = whole_pages(bytes);
    // The whole range is reserved without access and then opened up to usable, which leaves the
    // last page closed. For 5000 bytes and 4096-byte pages, usable is 8192 and the mapping 12288.
    void* p = mmap(nullptr, usable + page_size(), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("cannot reserve the host's work space");
    if (mprotect(p, usable, PROT_READ | PROT_WRITE) != 0) {
        munmap(p, usable + page_size());
        throw std::runtime_error("cannot reserve the host's work space");
    }
#ifdef MADV_NOHUGEPAGE
    // With huge pages a single touched byte could make a large stretch resident, and
    // work_space_used would report far more than was used.
    madvise(p, usable, MADV_NOHUGEPAGE);  // memory taken in small pages, as touched
#endif
    work_space_ = static_cast<u8*>(p);
    work_space_mapped_ = usable + page_size();
    work_space_bytes_ = bytes;
}

// Scans the residency flags back from the end for the last page in memory. With 4096-byte pages,
// touching pages 0 and 2 gives 12288, so the gap counts too. The result is capped at the size set,
// and that whole size is the answer if mincore fails.
std::size_t Host::work_space_used() const {
    if (!work_space_) return 0;
    const std::size_t pages = whole_pages(work_space_bytes_) / page_size();
    std::vector<unsigned char> resident(pages);
    if (mincore(work_space_, pages * page_size(), resident.data()) != 0) return work_space_bytes_;
    for (std::size_t i = pages; i > 0; --i)
        if (resident[i - 1] & 1) return std::min<std::size_t>(i * page_size(), work_space_bytes_);
    return 0;
}

// ---- records ----

void Host::record(std::string call) { calls_.push_back(std::move(call)); }

void Host::clear_records() {
    dut_fails_.clear();
    event_log_.clear();
    calls_.clear();
    commits_ = 0;
}

std::size_t Host::live_allocation_bytes() const {
    std::size_t n = 0;
    for (const auto& [p, a] : allocations_) n += a.bytes;
    return n;
}

std::string Host::leak_report() const {
    std::string out;
    for (const auto& [p, a] : allocations_)
        out += format("%u bytes at call %llu\n", a.bytes, static_cast<unsigned long long>(a.call));
    return out;
}

SKT_STATE_E Host::socket_state(u32 socket) const {
    return socket >= 1 && socket <= 4 ? socket_states_[socket] : SKT_STATE_SUSPENDED;
}

// ---- supplies, pins, delays ----

void Host::SupplyLevelASet(u16 level, bool settle) { record(format("SupplyLevelASet(%u,%d)", level, settle)); }
void Host::SupplyLevelBSet(u16 level, bool settle) { record(format("SupplyLevelBSet(%u,%d)", level, settle)); }
void Host::SupplyLevelCSet(u16 level, bool settle) { record(format("SupplyLevelCSet(%u,%d)", level, settle)); }

void Host::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u32, u32) { record(format("PinSet(0x%x,%u)", pin, level)); }

// The observer runs before the limit is tested, so a limit it sets applies to this same poll.
// aborted_ stays set once abort was answered.
int Host::SysEvtChk() {
    ++polls_;
    if (on_poll_) on_poll_();
    if (abort_after_ != 0 && polls_ >= abort_after_) aborted_ = true;
    return aborted_ ? 1 : 0;
}

void Host::PinModeSet(PIN_NAME_E pin, u32 mode, PIN_LEVEL_E idle) {
    record(format("PinModeSet(0x%x,%u,%u)", pin, mode, idle));
}

void Host::DelayNs(u32 ns) {
    record(format("DelayNs(%u)", ns));
    board_.clock().advance(ns);
}

void Host::DelayUs(u32 us) {
    record(format("DelayUs(%u)", us));
    // Widened before multiplying: 5,000,000 us is 5,000,000,000 ns, more than 32 bits hold.
    board_.clock().advance(u64(us) * 1000);
}

void Host::PinSetupBegin(u32 count) { record(format("PinSetupBegin(%u)", count)); }
void Host::HWRestoreSet(u32 arg) { record(format("HWRestoreSet(%u)", arg)); }
bool Host::PinAvailableGet(PIN_NAME_E pin) {
    auto it = pins_unavailable_.find(pin);
    return it == pins_unavailable_.end() || !it->second;
}
void Host::ReadPhaseSet(u32 phase) { record(format("ReadPhaseSet(%u)", phase)); }
void Host::BBScanPhaseSet(u32 phase) { record(format("BBScanPhaseSet(%u)", phase)); }
void Host::PinDriversEnable(bool enable) { record(format("PinDriversEnable(%d)", enable)); }

// ---- addresses ----

u32 Host::SktBaseAddrGet() { return board_.addresses().socket_base; }
volatile u16* Host::GangSktBaseAddrGet() { return hw::At<volatile u16>(board_.addresses().gang_port); }
volatile u16* Host::SingleSktBaseAddrGet() { return hw::At<volatile u16>(board_.addresses().single_port); }
volatile u16* Host::CompareDataAddrGet() { return hw::At<volatile u16>(board_.addresses().compare_data); }
volatile u16* Host::CompareMaskAddrGet() { return hw::At<volatile u16>(board_.addresses().compare_mask); }

volatile void* Host::HWAddrGet(u32 index) {
    const auto& hw_map = board_.addresses().hw;
    return index < hw_map.size() ? hw::At<volatile void>(hw_map[index]) : nullptr;
}

// ---- job values ----

const char* Host::JobParamStrGet(u32 index) {
    auto it = job_params_.find(index);
    // A parameter that was not set reads as an empty string, not null. The pointer refers to the
    // stored string and holds until that parameter is set again.
    return it == job_params_.end() ? "" : it->second.c_str();
}

bool Host::OptionFlagGet(u32 option) {
    auto it = options_.find(option);
    return it != options_.end() && it->second;
}

const u32* Host::CurOperationGet() { return cur_op_; }
u32 Host::JobTypeGet() { return job_type_; }

// ---- failures and block maps ----

bool Host::DutFailSet(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u32 address, u16 data) {
    dut_fails_.push_back(DutFail{op, dutMask, address, data});
    return dut_fail_answer_;
}

bool Host::BlockEnableGet(u32 map, u32 block) { return block_enable(map, block); }
void Host::BlockEnableSet(u32 map, u32 block, bool enable) { set_block_enable(map, block, enable); }
void Host::BlockEnableCommit() { ++commits_; }

// ---- memory ----

void* Host::MemAlloc(u32 bytes) {
    ++alloc_calls_;
    if (fail_alloc_at_ != 0 && alloc_calls_ == fail_alloc_at_) {
        fail_alloc_at_ = 0;
        return nullptr;
    }
    // malloc(0) may return null, which the module could not tell from a failure.
    void* p = std::malloc(bytes ? bytes : 1);
    if (p) allocations_[p] = Allocation{bytes, alloc_calls_};
    return p;
}

// A pointer missing from allocations_ is counted and left alone: passing it to free could corrupt
// the heap or release a block twice.
void Host::MemFree(void* p) {
    if (!p) return;
    auto it = allocations_.find(p);
    if (it == allocations_.end()) {
        ++bad_frees_;
        return;
    }
    allocations_.erase(it);
    std::free(p);
}

u32 Host::WorkSpaceGet(void** start) {
    work_space_asked_ = true;
    if (start) *start = work_space_;
    return work_space_bytes_;
}

// Copies at most what is left of the image: with 5000 bytes, offset 4224 and length 2112, 776
// bytes are copied and returned. The rest of the destination stays as it was.
u32 Host::ImageBufGet(u32 offset, ImagePageInfo& dest, u32 length) {
    const std::vector<u8>& image = *image_;
    if (!dest.beg_data_p || offset >= image.size()) return 0;
    const u32 n = u32(std::min<std::size_t>(length, image.size() - offset));
    std::memcpy(dest.beg_data_p, image.data() + offset, n);
    return n;
}

// ---- special features, event log, errors ----

bool Host::SFValueGet(const char* name, u32* value) {
    if (!name) return false;
    // Noted before the lookup so that features the host lacks are listed too; |= keeps an earlier
    // request for the text form.
    features_asked_[name] |= kFeatureAskedValue;
    auto it = values_.find(name);
    if (it == values_.end()) return false;
    if (value) *value = it->second;
    return true;
}

bool Host::SFStringGet(const char* name, char** text) {
    if (!name) return false;
    features_asked_[name] |= kFeatureAskedText;
    auto it = texts_.find(name);
    if (it == texts_.end()) return false;
    // The stored text itself: it stays valid until the feature changes.
    if (text) *text = it->second.data();
    return true;
}

void Host::EvtLogPost(const char* line) {
    event_log_.emplace_back(line ? line : "");
    if (on_event_) on_event_(event_log_.back());
}

void Host::ExceptionThrow(u32 code, u16 line, const char* file, const char* message) {
    throw HostException(code, line, file, message);
}

// ---- sockets ----

void Host::SocketStateSet(SKT_STATE_E state, u32 socket) {
    if (socket < 1 || socket > 4) return;
    socket_states_[socket] = state;
    // The FPGA's active-DUT bits follow: the algorithm reads them straight back.
    const u32 addr = board_.addresses().hw[kDutCtrlIndex];
    if (!addr) return;
    // Sockets map to bits in reverse: socket 1 is bit 15, socket 4 is bit 12. The register is read
    // first so that its other bits survive the write.
    const u16 bit = u16(1u << (12 + (4 - socket)));
    u16 ctrl = board_.bus().read16(addr);
    ctrl = state == SKT_STATE_ACTIVE ? u16(ctrl | bit) : u16(ctrl & ~bit);
    board_.bus().write16(addr, ctrl);
}

SKT_STATE_E Host::SocketStateGet(u32 socket) { return socket_state(socket); }

// ---- mass-storage stream ----

void Host::set_stream(std::vector<u8> bytes) {
    stream_ = std::make_unique<Stream>(std::move(bytes));
    stream_position_ = ~u64(0);
    if (ms_engine_) ms_engine_->connect(stream_.get());
}

bool Host::open_stream(const std::string& path, u64 size) {
    auto s = std::make_unique<Stream>(path, size);
    // A file that cannot be opened leaves the previous stream in place and connected.
    if (!s->good()) return false;
    stream_ = std::move(s);
    stream_position_ = ~u64(0);
    if (ms_engine_) ms_engine_->connect(stream_.get());
    return true;
}

void Host::attach_mass_storage(MassStorage& engine) {
    if (ms_engine_) ms_engine_->connect(nullptr);
    ms_engine_ = &engine;
    engine.connect(stream_.get());
}

// Each command is logged with its answer, also a refused or unknown one. A position beyond the end
// is refused before anything changes, so an earlier position stays known.
bool Host::MassStorageCtrl(u32 cmd, u64* state, u64 position, u64) {
    const bool ready = stream_ && ms_engine_;
    bool answer = false;
    switch (cmd) {
    case MS_CMD_QUERY:
        if (!state) break;
        state[0] = ready ? 1 : 0;
        // Once a read outside priming has cleared followed, the stored position is stale and is
        // not given out.
        state[1] = ready && stream_->followed ? stream_position_ : ~u64(0);
        answer = true;
        break;
    case MS_CMD_SEEK:
    case MS_CMD_ADVANCE: {
        if (!ready || position > stream_->size()) break;
        // Cleared before the seek so that a failed seek or priming leaves no position; it is set
        // again only after prime() succeeded.
        stream_->followed = false;
        if (!stream_->seek(position)) break;
        // Reads made during prime() must not count as the engine moving on, so the flag is up for
        // just that call.
        stream_->priming = true;
        const bool primed = ms_engine_->prime();
        stream_->priming = false;
        if (!primed) break;
        stream_->followed = true;
        stream_position_ = position;
        answer = true;
        break;
    }
    default: break;
    }
    ms_calls_.push_back(MassStorageCall{cmd, position, answer});
    return answer;
}

}  // namespace sim
