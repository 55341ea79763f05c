// The QS FPGA's mass-storage engine with the host's stream: positioning and
// priming, loads into the ring at the ring address with and without wrap
// mode, the busy time, the error flags, and the stream's end. Driven through
// NANDHardwareAPI's mass-storage helpers and the host's MassStorageCtrl, and
// read back through the module's own ring copy.
#include "engine_fixture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using enginetest::expect_raise;
using enginetest::Rig;
using sim::FpgaConfig;
using sim::FpgaReg;
using Bytes = std::vector<u8>;

constexpr u32 kRing = sim::MassStorage::kRingBytes;
constexpr u64 kNone = ~u64(0);

Bytes stream_bytes(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = u8(i * 7 + i / 251);
    return b;
}

// The ring from byte offset at, n bytes, as the module reads it.
Bytes ring(NANDHardwareAPI& api, u32 at, u32 n) {
    Bytes out(n);
    api.QS_CopyBRAMBuffer(out.data(), n, at, false);
    return out;
}

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
    Bytes out(n, 0xFF);
    for (std::size_t i = 0; i < n && from + i < b.size(); ++i) out[i] = b[from + i];
    return out;
}

struct Query {
    u64 state, position;
};
Query query(sim::Host& host) {
    u64 s[2] = {7, 7};
    EXPECT_TRUE(host.MassStorageCtrl(MS_CMD_QUERY, s, 0, 0));
    return {s[0], s[1]};
}
bool position(sim::Host& host, u32 cmd, u64 at) {
    u64 s[2] = {1, 0};
    return host.MassStorageCtrl(cmd, s, at, 0);
}

struct MsRig : Rig {
    NANDHardwareAPI& api;
    sim::MassStorage& ms;
    explicit MsRig(const Bytes& stream) : Rig(FpgaConfig::qs()), api(make()), ms(fpga.mass_storage()) {
        host.set_stream(stream);
        host.attach_mass_storage(ms);
    }
    bool buffer1() { return api.QS_MassStorageGetCurrentBRAMBuffer() == 1; }
};

TEST(MsEngine, PositioningPrimesTheOtherBufferAndLoadsFollowOnInTheStream) {
    const Bytes s = stream_bytes(40000);
    MsRig r(s);
    EXPECT_EQ(query(r.host).state, 1u);
    EXPECT_EQ(query(r.host).position, kNone);  // never positioned

    // A seek primes buffer 1 (offset 0x2000) with the 8 KB at the position.
    const u64 t0 = r.board.clock().now_ns();
    ASSERT_TRUE(position(r.host, MS_CMD_SEEK, 1000));
    EXPECT_TRUE(r.buffer1());
    r.api.SD_MassStorageWaitDone();
    EXPECT_GE(r.board.clock().now_ns() - t0, 5'000u + 16 * 10'000u);
    EXPECT_EQ(ring(r.api, 0x2000, 0x2000), slice(s, 1000, 0x2000));
    EXPECT_EQ(query(r.host).position, 1000u);

    // Loads go on from the end of the priming, at the ring address, wrapping
    // at the ring's end; the address moves on with them.
    r.api.QS_MassStorageSetAddrWrapMode(true);
    r.api.QS_MassStorageSetBRAMAddr(0x4000);
    r.api.SD_MassStorageLoad(8);
    EXPECT_EQ(r.ms.control() & 0x00020400u, 0x00020400u);  // load and busy
    r.api.SD_MassStorageWaitDone();
    EXPECT_EQ(r.ms.control() & 0x00020400u, 0u);
    EXPECT_EQ(ring(r.api, 0x4000, 4096), slice(s, 1000 + 0x2000, 4096));
    EXPECT_EQ(r.reg(FpgaReg::MsRamAddr), (0x4000u + 4096 - kRing) * 2);
    r.api.SD_MassStorageLoad(1);
    r.api.SD_MassStorageWaitDone();
    EXPECT_EQ(ring(r.api, 0x4000 + 4096 - kRing, 512), slice(s, 1000 + 0x2000 + 4096, 512));
    EXPECT_EQ(r.ms.loads(), 2u);
    // The host no longer knows where the stream stands until it is told.
    EXPECT_EQ(query(r.host).position, kNone);

    // An advance primes the other buffer, 0, from where the pass says the stream goes on.
    ASSERT_TRUE(position(r.host, MS_CMD_ADVANCE, 1000 + 9 * 512));
    EXPECT_FALSE(r.buffer1());
    r.api.SD_MassStorageWaitDone();
    EXPECT_EQ(ring(r.api, 0, 0x2000), slice(s, 1000 + 9 * 512, 0x2000));
    EXPECT_EQ(query(r.host).position, 1000u + 9 * 512);
    EXPECT_EQ(r.ms.primings(), 2u);
}

TEST(MsEngine, ErrorFlagsAndTheEndOfTheStream) {
    const Bytes s = stream_bytes(10000);
    MsRig r(s);

    // Past the stream's end the ring gets erased bytes; positions beyond it are refused.
    ASSERT_TRUE(position(r.host, MS_CMD_SEEK, 6000));
    r.api.SD_MassStorageWaitDone();
    EXPECT_EQ(ring(r.api, 0x2000, 0x2000), slice(s, 6000, 0x2000));
    EXPECT_FALSE(position(r.host, MS_CMD_SEEK, 10001));
    EXPECT_EQ(query(r.host).position, 6000u);  // a refused seek leaves the stream
    EXPECT_TRUE(position(r.host, MS_CMD_SEEK, 10000));
    r.api.SD_MassStorageWaitDone();

    // The engine busy: the host cannot position the stream.
    r.api.SD_MassStorageLoad(4);
    EXPECT_FALSE(position(r.host, MS_CMD_ADVANCE, 0));
    r.api.SD_MassStorageWaitDone();

    // Without wrap mode a load stops at the ring's end (overrun); a load
    // larger than the ring takes nothing. Both raise in the wait.
    r.api.QS_MassStorageSetAddrWrapMode(false);
    r.api.QS_MassStorageSetBRAMAddr(kRing - 512);
    r.api.SD_MassStorageLoad(2);
    expect_raise([&] { r.api.SD_MassStorageWaitDone(); }, ERR_ALG_SETUP, nullptr);
    EXPECT_EQ(r.ms.control() & 0x3800u, 0x0800u);
    r.api.QS_MassStorageSetAddrWrapMode(true);
    r.api.SD_MassStorageLoad(37);
    expect_raise([&] { r.api.SD_MassStorageWaitDone(); }, ERR_ALG_SETUP, nullptr);
    EXPECT_EQ(r.ms.control() & 0x3800u, 0x2000u);
    // The next load starts clean.
    r.api.SD_MassStorageLoad(1);
    r.api.SD_MassStorageWaitDone();

    // Without a stream or an engine the host reports no stream.
    sim::Host other(r.board);
    u64 st[2] = {1, 0};
    ASSERT_TRUE(other.MassStorageCtrl(MS_CMD_QUERY, st, 0, 0));
    EXPECT_EQ(st[0], 0u);
    EXPECT_FALSE(other.MassStorageCtrl(MS_CMD_SEEK, st, 0, 0));
    EXPECT_FALSE(r.host.MassStorageCtrl(0, st, 0, 0));
}

TEST(MsEngine, StreamsAnImageFileAndReportsAFileThatCannotBeRead) {
    const Bytes s = stream_bytes(12000);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("ms_engine_" + std::to_string(::getpid()) + ".bin")).string();
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
    }
    MsRig r({});
    EXPECT_FALSE(r.host.open_stream(path + ".missing"));
    ASSERT_TRUE(r.host.open_stream(path));
    ASSERT_TRUE(position(r.host, MS_CMD_SEEK, 3000));
    r.api.SD_MassStorageWaitDone();
    EXPECT_EQ(ring(r.api, 0x2000, 0x2000), slice(s, 3000, 0x2000));
    // Backwards, as a second pass over a window seeks.
    ASSERT_TRUE(position(r.host, MS_CMD_SEEK, 100));
    r.api.SD_MassStorageWaitDone();
    EXPECT_EQ(ring(r.api, 0, 0x2000), slice(s, 100, 0x2000));

    // The file shrinks under the stream: the next load cannot read it.
    std::filesystem::resize_file(path, 8200);
    r.api.QS_MassStorageSetAddrWrapMode(true);
    r.api.QS_MassStorageSetBRAMAddr(0x2000);
    r.api.SD_MassStorageLoad(1);
    expect_raise([&] { r.api.SD_MassStorageWaitDone(); }, ERR_ALG_SETUP, nullptr);
    EXPECT_EQ(r.ms.control() & 0x3800u, 0x1000u);

    // An image padded to whole blocks: erased bytes follow the file up to the stream's size.
    MsRig padded({});
    ASSERT_TRUE(padded.host.open_stream(path, 8200 + 0x2000));
    ASSERT_TRUE(position(padded.host, MS_CMD_SEEK, 8200 - 0x1000));
    padded.api.SD_MassStorageWaitDone();
    EXPECT_EQ(ring(padded.api, 0x2000, 0x2000), slice(slice(s, 0, 8200), 8200 - 0x1000, 0x2000));
    EXPECT_FALSE(position(padded.host, MS_CMD_SEEK, 8200 + 0x2001));  // beyond the stream's end
    std::filesystem::remove(path);
}

}  // namespace
