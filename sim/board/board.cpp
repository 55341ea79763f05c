#include "sim/board/board.h"

#include "sim/kernel/kernel.h"

namespace sim {
namespace {

// Chip-select registers: base register n at 0x100 + 8n of the internal
// register block, option register n four bytes after it; eight chip selects.
constexpr u32 kMemctlOffset = 0x100;
constexpr u32 kChipSelects = 8;
constexpr u32 kBrValid = 0x00000001;

// What the boot code leaves in the chip selects that are not the FPGA's.
constexpr u32 kBootFlashBase = 0xFE000000;
constexpr u32 kBootFlashOption = 0xFF000040;
constexpr u32 kOtherBase = 0xF0000000;
constexpr u32 kOtherOption = 0xFFF00020;
// A 4 MB window for the FPGA; the wait states go into bits 4-7.
constexpr u32 kFpgaOption = 0xFFC00000;
constexpr u32 kOrPatchBit = 0x8000;

// The plain register window that stands in for the FPGA until a model is attached.
constexpr u32 kPlainFpgaBytes = 0x10000;

}  // namespace

class Board::MemoryController : public BusMemory {
public:
    MemoryController() : BusMemory(kChipSelects * 8) {}
    void set(u32 cs, u32 base, u32 option) {
        write32(cs * 8, base);
        write32(cs * 8 + 4, option);
    }
};

// The controller's free-running 16-bit timer: one count per microsecond of
// the virtual clock. Every read is a bus access, so a loop that waits for it
// to move always sees it move.
class Board::Timer : public BusDevice {
public:
    explicit Timer(VirtualClock& clock) : clock_(clock) {}
    u16 read16(u32 offset) override { return offset == 0 ? u16(clock_.now_ns() / 1000) : 0; }
    u32 read32(u32 offset) override { return (u32(read16(offset)) << 16) | read16(offset + 2); }
    void write16(u32, u16) override {}
    void write32(u32, u32) override {}

private:
    VirtualClock& clock_;
};

Board::Board(BoardConfig cfg)
    : cfg_(cfg), memctl_(std::make_unique<MemoryController>()), timer_(std::make_unique<Timer>(clock_)),
      plain_fpga_(std::make_unique<BusMemory>(kPlainFpgaBytes)) {
    bus_.set_clock(&clock_, cfg_.bus_access_ns);
    bus_.set_processor(this);

    const u32 fpga_option =
        kFpgaOption | ((cfg_.fpga_wait_states & 0xF) << 4) | (cfg_.or3_patch_bit ? kOrPatchBit : 0);
    switch (cfg_.board_type) {
    case 1:
        memctl_->set(0, kBootFlashBase | kBrValid, kBootFlashOption);
        memctl_->set(3, kFpgaBase | kBrValid, fpga_option);
        break;
    case 2:
        memctl_->set(0, kFpgaBase | kBrValid, fpga_option & ~kOrPatchBit);
        memctl_->set(3, kOtherBase | kBrValid, kOtherOption | (cfg_.or3_patch_bit ? kOrPatchBit : 0));
        break;
    default:
        memctl_->set(0, kBootFlashBase | kBrValid, kBootFlashOption);
        memctl_->set(3, kOtherBase | kBrValid, kOtherOption | (cfg_.or3_patch_bit ? kOrPatchBit : 0));
        break;
    }
    bus_.attach((cfg_.immr & 0xFFFF0000u) + kMemctlOffset, kChipSelects * 8, memctl_.get(), "memory controller");
    bus_.attach(kTimerAddr, 4, timer_.get(), "timer");
    bus_.attach(kFpgaBase, kPlainFpgaBytes, plain_fpga_.get(), "fpga (plain registers)");

    // Register map of the plain window: 32-bit slots from 0x100 for the
    // hardware indexes, the ports and compare registers beside them. Offset
    // 0xC of the window is the scope register the module derives from index 6.
    for (u32 i = 0; i < addresses_.hw.size(); ++i) addresses_.hw[i] = kFpgaBase + 0x100 + 4 * i;
    addresses_.socket_base = kFpgaBase + 0x1000;
    addresses_.gang_port = kFpgaBase + 0x2000;
    addresses_.single_port = kFpgaBase + 0x2100;
    addresses_.compare_data = kFpgaBase + 0x80;
    addresses_.compare_mask = kFpgaBase + 0x84;

    Bus::install(&bus_);
    kernel::attach_clock(&clock_);
}

Board::~Board() {
    if (Bus::current() == &bus_) Bus::install(nullptr);
    if (kernel::attached_clock() == &clock_) kernel::attach_clock(nullptr);
}

u32 Board::option_register(int n) const { return memctl_->read32(u32(n) * 8 + 4); }
u32 Board::base_register(int n) const { return memctl_->read32(u32(n) * 8); }

void Board::remove_plain_fpga() {
    if (!plain_fpga_) return;
    bus_.detach(plain_fpga_.get());
    plain_fpga_.reset();
}

}  // namespace sim
