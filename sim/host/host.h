// The programmer's host object for one job: implements FlashProgAPI the way
// the programmer's firmware does, and records everything the module asks of
// it so tests and the job runner can read it back.
//
// Invariants: ExceptionThrow never returns (it throws HostException);
// SocketStateSet is the only thing that changes which DUTs are active (it
// rewrites bits 12-15 of the FPGA's DUT control register); every MemAlloc is
// tracked until MemFree.
#pragma once

#include "ProgAPI.h"
#include "sim/board/board.h"
#include "sim/nand/lent_image.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class MassStorage;

class Host final : public FlashProgAPI {
public:
    explicit Host(Board& board);
    ~Host();

    // ---- job set-up (tests, job runner) ----
    void set_feature(const std::string& name, u32 value);
    void set_feature_text(const std::string& name, const std::string& text);
    void clear_feature(const std::string& name);
    // The image, 2112 bytes per page; also sets JobParamStrGet(18) to its size.
    // file: the image file whose whole pages the bytes begin with (erased
    // padding may follow). The image is then lent to the devices (see
    // sim/nand/lent_image.h): their pages of its bytes refer to it instead
    // of holding copies. Without a file nothing is lent.
    void set_image(std::vector<u8> bytes, std::string file = {});
    const std::vector<u8>& image() const { return *image_; }
    // The host's image buffer, which the windows of program and verify calls
    // point into. Its size must not change (set_image replaces it).
    std::vector<u8>& image_buffer() { return *image_; }
    // The loan of the image to the devices (none without an image file).
    const ImageLoan& image_loan() const { return image_loan_; }
    void set_job_param(u32 index, std::string text);
    void set_job_type(u32 type) { job_type_ = type; }
    void set_current_operation(u32 op) { cur_op_[0] = op; }
    void set_option(u32 option, bool on) { options_[option] = on; }
    void set_block_enable(u32 map, u32 block, bool on);
    bool block_enable(u32 map, u32 block) const;
    // What DutFailSet answers: true = go on (the default), false = stop.
    void set_dut_fail_answer(bool go_on) { dut_fail_answer_ = go_on; }
    // SysEvtChk asks to abort from its n-th call on (0: never).
    void abort_after_polls(u64 n) { abort_after_ = n; }
    // MemAlloc fails (returns null) on its n-th call from now (1 = next call).
    void fail_alloc_on_call(u64 n);
    void set_pin_available(u32 pin, bool available) { pins_unavailable_[pin] = !available; }
    // The work space WorkSpaceGet hands out, zero-filled: kWorkSpaceLimit
    // bytes unless set otherwise. It is reserved as address space and takes
    // memory page by page as the scheme touches it, so a scheme gets what it
    // asks for up to the limit and a job pays for what it uses.
    static constexpr u32 kWorkSpaceLimit = 64u << 20;
    void set_work_space(u32 bytes);
    u32 work_space_size() const { return work_space_bytes_; }
    bool work_space_asked() const { return work_space_asked_; }
    // Bytes from the start of the work space to the end of the last page
    // touched since it was set up (0: untouched).
    std::size_t work_space_used() const;
    // Called with each event-log line as it is posted, and at each abort poll
    // (the module polls once per block it works on).
    void set_event_observer(std::function<void(const std::string&)> f) { on_event_ = std::move(f); }
    void set_poll_observer(std::function<void()> f) { on_poll_ = std::move(f); }

    // ---- the mass-storage stream (windows of source_kind 4 on a QS FPGA) ----
    // What the stream delivers: these bytes, or an image file read as the
    // engine pulls it (false: the file cannot be opened), followed by erased
    // bytes up to size when size is larger than the file. Either replaces the
    // stream before it; the stream has no position until it is positioned.
    void set_stream(std::vector<u8> bytes);
    bool open_stream(const std::string& path, u64 size = 0);
    // The engine the stream feeds (Fpga::mass_storage()). It must outlive the
    // host, which disconnects itself when it goes.
    void attach_mass_storage(MassStorage& engine);
    struct MassStorageCall {
        u32 cmd;
        u64 position;
        bool answer;
    };
    const std::vector<MassStorageCall>& mass_storage_calls() const { return ms_calls_; }

    // ---- what the module did ----
    struct DutFail {
        AlgorithmTypes::DEV_OP_E op;
        u8 mask;
        u32 address;
        u16 data;
    };
    const std::vector<DutFail>& dut_fails() const { return dut_fails_; }
    const std::vector<std::string>& event_log() const { return event_log_; }
    // Calls on supplies, pins, delays, phases, pin drivers and restores, in
    // order, as text: "SupplyLevelASet(330,0)", "PinSet(0xa9,0)", "DelayUs(1)", ...
    const std::vector<std::string>& calls() const { return calls_; }
    void clear_records();
    u32 commits() const { return commits_; }
    u64 sys_evt_polls() const { return polls_; }
    // True once SysEvtChk answered abort.
    bool aborted() const { return aborted_; }
    // The special features the module asked for, by name: kFeatureAskedValue
    // and/or kFeatureAskedText (whether or not the host had one).
    static constexpr unsigned kFeatureAskedValue = 1, kFeatureAskedText = 2;
    const std::map<std::string, unsigned>& features_asked() const { return features_asked_; }
    std::size_t live_allocations() const { return allocations_.size(); }
    std::size_t live_allocation_bytes() const;
    // One line per live allocation ("<bytes> bytes at call <n>"); empty when none.
    std::string leak_report() const;
    // MemFree calls with a pointer MemAlloc did not hand out (or already freed).
    std::size_t bad_frees() const { return bad_frees_; }
    SKT_STATE_E socket_state(u32 socket) const;

    // ---- FlashProgAPI ----
    void SupplyLevelASet(u16 level, bool settle) override;
    void SupplyLevelBSet(u16 level, bool settle) override;
    void SupplyLevelCSet(u16 level, bool settle) override;
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level, u32 arg3, u32 arg4) override;
    int SysEvtChk() override;
    void PinModeSet(PIN_NAME_E pin, u32 mode, PIN_LEVEL_E idle) override;
    void DelayNs(u32 ns) override;
    void DelayUs(u32 us) override;
    u32 SktBaseAddrGet() override;
    volatile u16* GangSktBaseAddrGet() override;
    volatile u16* SingleSktBaseAddrGet() override;
    volatile u16* CompareDataAddrGet() override;
    volatile u16* CompareMaskAddrGet() override;
    const char* JobParamStrGet(u32 index) override;
    bool OptionFlagGet(u32 option) override;
    void PinSetupBegin(u32 count) override;
    bool DutFailSet(AlgorithmTypes::DEV_OP_E op, u8 dutMask, u32 address, u16 data) override;
    bool BlockEnableGet(u32 map, u32 block) override;
    void BlockEnableSet(u32 map, u32 block, bool enable) override;
    void HWRestoreSet(u32 arg) override;
    void* MemAlloc(u32 bytes) override;
    void MemFree(void* p) override;
    bool SFValueGet(const char* name, u32* value) override;
    bool SFStringGet(const char* name, char** text) override;
    void EvtLogPost(const char* line) override;
    bool PinAvailableGet(PIN_NAME_E pin) override;
    [[noreturn]] void ExceptionThrow(u32 code, u16 line, const char* file, const char* message) override;
    void SocketStateSet(SKT_STATE_E state, u32 socket) override;
    SKT_STATE_E SocketStateGet(u32 socket) override;
    const u32* CurOperationGet() override;
    u32 WorkSpaceGet(void** start) override;
    u32 ImageBufGet(u32 offset, ImagePageInfo& dest, u32 length) override;
    void ReadPhaseSet(u32 phase) override;
    void BBScanPhaseSet(u32 phase) override;
    volatile void* HWAddrGet(u32 index) override;
    void PinDriversEnable(bool enable) override;
    void BlockEnableCommit() override;
    u32 JobTypeGet() override;
    // The stream, for the mass-storage engine (positions in bytes):
    //   MS_CMD_QUERY: state points at two words: [0] := 1 when a stream and
    //     an engine are attached, else 0; [1] := the stream position, the
    //     stream offset of the data the engine's current buffer holds (all
    //     ones while there is none: before the stream was first positioned,
    //     and once the engine loaded beyond its priming without the host
    //     being told where the stream stands).
    //   MS_CMD_SEEK: the stream moves to position and the engine primes its
    //     next buffer from there.
    //   MS_CMD_ADVANCE: the same at the end of a pass: the stream continues
    //     at position.
    //   The other commands' state and every aux are not read. False: no
    //   stream or engine, a position beyond the stream's end, the engine busy
    //   or the stream failed (then there is no position), or another command.
    bool MassStorageCtrl(u32 cmd, u64* state, u64 position, u64 aux) override;

private:
    class Stream;
    std::unique_ptr<Stream> stream_;
    MassStorage* ms_engine_ = nullptr;
    u64 stream_position_ = ~u64(0);
    std::vector<MassStorageCall> ms_calls_;

    void record(std::string call);
    Board& board_;
    std::map<std::string, u32> values_;
    std::map<std::string, std::string> texts_;
    // Shared with the pages that refer to it, which may outlive the host.
    std::shared_ptr<std::vector<u8>> image_ = std::make_shared<std::vector<u8>>();
    ImageLoan image_loan_;
    std::map<u32, std::string> job_params_;
    u32 job_type_ = 1;
    u32 cur_op_[4] = {HOST_OP_PROGRAM, 0, 0, 0};
    std::map<u32, bool> options_;
    std::vector<u8> block_maps_[2];
    bool dut_fail_answer_ = true;
    u64 abort_after_ = 0;
    u64 polls_ = 0;
    bool aborted_ = false;
    std::map<std::string, unsigned> features_asked_;
    u64 alloc_calls_ = 0;
    u64 fail_alloc_at_ = 0;
    struct Allocation {
        u32 bytes;
        u64 call;
    };
    std::map<void*, Allocation> allocations_;
    std::size_t bad_frees_ = 0;
    std::map<u32, bool> pins_unavailable_;
    void release_work_space();
    u8* work_space_ = nullptr;  // the mapping, followed by one inaccessible guard page
    std::size_t work_space_mapped_ = 0;
    u32 work_space_bytes_ = 0;
    bool work_space_asked_ = false;
    std::vector<DutFail> dut_fails_;
    std::vector<std::string> event_log_;
    std::vector<std::string> calls_;
    u32 commits_ = 0;
    std::function<void(const std::string&)> on_event_;
    std::function<void()> on_poll_;
    SKT_STATE_E socket_states_[5] = {SKT_STATE_ACTIVE, SKT_STATE_ACTIVE, SKT_STATE_ACTIVE, SKT_STATE_ACTIVE,
                                     SKT_STATE_ACTIVE};
};

}  // namespace sim
