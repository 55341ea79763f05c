// "Skip MPF VNQQ" (237): the block 0 pages of every socket (bad block record
// in pages 0-2, status page in page 3, CRC-16 and BCH-8 spare parity), the
// partition maps and selection, and the refused settings.
#include "partition_schemes_fixture.h"
#include "partition_codes_reference.h"

namespace {

using namespace parttest;
using coderef::Bytes;

// Passed to expect_init_raise as the source name the raised error has to carry, together with a
// line number and the message.
constexpr const char* kFile = "BBMgr_MPF_VQNQ";

class Crc16BchVqnq : public PartitionSchemeTest {
protected:
    // The attribute of all 16 partitions is set even when fewer are laid out, because
    // initialization is refused when one is missing, as RefusedSettings shows with partition 3
    // while only two partitions are in use.
    void layout(const std::vector<Partition>& parts) {
        set_partitions(parts);
        for (u32 n = 1; n <= 16; ++n) {
            std::string name = "QMP Partition ";
            name.append(std::to_string(n)).append(" Attribute");
            host.set_feature(name, n);
        }
    }
    // P1 1-100 with 90 blocks of data, P2 101-2047 with 1000.
    void two_partitions() { layout({{1, 100, 90}, {101, 2047, 1000}}); }
};

// CRC-16 of the pages: polynomial 0x8005 from 0x4F4E, MSB first.
u32 PageCrc(const std::vector<u8>& page, std::size_t n) {
    return coderef::CrcMsbFirst(16, 0x8005, 0x4F4E, page.data(), n);
}

// The 13-byte BCH parity of each 512-byte part at spare 4 + 14k: GF(2^13)
// t = 8, generator x^104 + 15 F9 14 E0 7B 0C 13 87 41 C5 C4 FB 23.
void AddSpareParity(std::vector<u8>& page) {
    // Correcting 8 errors over GF(2^13) takes 8 * 13 = 104 parity bits, hence 13 bytes; the x^104
    // term is implied and not in this list.
    const std::vector<u8> g = coderef::GeneratorFromBytes(
        {0x15, 0xF9, 0x14, 0xE0, 0x7B, 0x0C, 0x13, 0x87, 0x41, 0xC5, 0xC4, 0xFB, 0x23});
    for (std::size_t k = 0; k < 4; ++k) {
        const std::vector<u8> parity =
            coderef::BchParity(g, std::vector<u8>(page.begin() + long(512 * k), page.begin() + long(512 * k + 512)));
        // The parities occupy spare bytes 4-16, 18-30, 32-44 and 46-58. The single bytes between
        // them keep the page's earlier value, 0xFF here.
        std::copy(parity.begin(), parity.end(), page.begin() + long(2048 + 4 + 14 * k));
    }
}

std::vector<u8> ExpectedRecord(const std::vector<u32>& bad) {
    std::vector<u8> page(kPageBytes, 0xFF);
    const u8 head[] = {0xBA, 0xDD, 0xB1, 0x0C, u8(bad.size() >> 8), u8(bad.size())};
    std::copy(head, head + 6, page.begin());
    for (std::size_t j = 0; j < bad.size(); ++j) {
        page[6 + 2 * j] = u8(bad[j] >> 8);
        page[7 + 2 * j] = u8(bad[j]);
    }
    // The CRC follows the last entry directly, so its place moves with the list: byte 6 for no bad
    // blocks, byte 10 for two. It covers the head and the entries, not the 0xFF filler.
    const std::size_t at = 6 + 2 * bad.size();
    const u32 crc = PageCrc(page, at);
    // Low byte first, unlike the count and the block numbers, which are stored high byte first.
    page[at] = u8(crc);
    page[at + 1] = u8(crc >> 8);
    // Has to come after the CRC is stored, since the parity also covers the CRC bytes.
    AddSpareParity(page);
    return page;
}

std::vector<u8> ExpectedStatus(u32 n) {
    std::vector<u8> page(kPageBytes, 0xFF);
    const u8 head[] = {0x53, 0x54, 0x41, 0x54, u8(n >> 8), u8(n), 0x00, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0};
    std::copy(head, head + 16, page.begin());
    std::fill(page.begin() + 1266, page.begin() + 1270, 0);
    // Here the CRC covers a fixed 2020 bytes, filler included, so the zeros at 1266-1269 must
    // already be in place.
    const u32 crc = PageCrc(page, 2020);
    page[2020] = u8(crc);
    page[2021] = u8(crc >> 8);
    AddSpareParity(page);
    return page;
}

TEST_F(Crc16BchVqnq, BlockZeroPages) {
    two_partitions();
    BadBlockMgr* s = build(237);
    report(*s, {{}, {5, 300}, {}, {7}});
    ASSERT_FALSE(s->BadBlocksReadNotify());
    make_image(2);

    // Both pages are fetched before either is compared, so building the status page must leave the
    // record buffers intact.
    Pages record = page_data(*s, 0, 0);
    Pages status = page_data(*s, 0, 3);
    EXPECT_EQ(record.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    EXPECT_EQ(status.mode, BadBlockMgr::DATA_MODE_PER_DUT);
    const std::vector<std::vector<u32>> bad{{}, {5, 300}, {}, {7}};
    for (u32 d = 0; d < 4; ++d) {
        SCOPED_TRACE(d);
        const std::vector<u8> got = Bytes(record.data[d], kPageBytes);
        EXPECT_EQ(got, ExpectedRecord(bad[d])) << coderef::Diff(got, ExpectedRecord(bad[d]));
        EXPECT_EQ(Bytes(status.data[d], kPageBytes), ExpectedStatus(u32(bad[d].size())));
        // These compare addresses, not contents: pages 1 and 2 hand out the same buffer as page 0,
        // while each socket has a buffer of its own.
        for (u32 page : {1u, 2u}) EXPECT_EQ(page_data(*s, 0, page).data[d], record.data[d]);
        EXPECT_EQ(page_data(*s, 0, 4).data[d], image_page(0, 4));
        for (u32 o = d + 1; o < 4; ++o) EXPECT_NE(record.data[o], record.data[d]);
    }
    // The record bytes themselves, CRCs included.
    EXPECT_EQ(Bytes(record.data[0], 8), (std::vector<u8>{0xBA, 0xDD, 0xB1, 0x0C, 0x00, 0x00, 0x34, 0xF7}));
    EXPECT_EQ(Bytes(record.data[1] + 4, 8), (std::vector<u8>{0x00, 0x02, 0x00, 0x05, 0x01, 0x2C, 0xE7, 0x29}));
    s->DeleteObj();
}

// Data blocks skip each socket's bad blocks inside their partition; block 0
// keeps its place; a socket short of good blocks is failed and mapped as far
// as its blocks go.
TEST_F(Crc16BchVqnq, SelectionAndMaps) {
    two_partitions();
    BadBlockMgr* s = build(237);
    // Block 0 joins P1's 90 data blocks 1-90 as one range; P2's 1000 blocks run from 101 to 1100.
    EXPECT_EQ(selected(), (Ranges{{0, 90}, {101, 1100}}));
    EXPECT_EQ(s->NumBlocksProgGet(), 2048u);
    std::vector<u32> short2;
    for (u32 b = 91; b <= 100; ++b) short2.push_back(b);
    // Eleven bad blocks leave 89 good ones in P1, one short of the 90 it needs.
    short2.insert(short2.begin(), 50);
    report(*s, {{}, {5, 300}, short2, {0}});
    host.clear_records();
    // The result is false here too, as it is with no socket failed, so failures have to be read
    // from the log and dut_fails.
    EXPECT_FALSE(s->BadBlocksReadNotify());
    EXPECT_EQ(host.event_log(), (std::vector<std::string>{"Block 0 is bad on Skt1",
                                                          "Not enough blocks in partition 0 on DUT2 \n"}));
    ASSERT_EQ(host.dut_fails().size(), 2u);
    EXPECT_EQ(host.dut_fails()[1].mask, 0x4);

    // Shifts do not carry across partitions: on socket 1 bad block 5 moves 90 to 91, yet 300 moves
    // only to 301, for its own bad block. Socket 2 still maps 89 to 90, its last good block in P1,
    // and has nothing for 90.
    expect_translations(*s, {
        {0, {0, 0, 0, kNone}},   {1, {1, 1, 1, 1}},           {5, {5, 6, 5, 5}},
        {50, {50, 51, 51, 50}},  {89, {89, 90, 90, 89}},      {90, {90, 91, kNone, 90}},
        {100, {100, kNone, kNone, 100}}, {300, {300, 301, 300, 300}}, {2047, {2047, kNone, 2047, 2047}},
    });
    make_image(2);
    EXPECT_EQ(page_data(*s, 0, 0).data[3], nullptr);
    s->DeleteObj();
}

TEST_F(Crc16BchVqnq, RefusedSettings) {
    // Ends are inclusive: 2048 is one past the last block, 0-9 holds ten blocks and not eleven,
    // and two partitions naming block 99 overlap. A length of 100 from block 2000 runs past the
    // device and gets the general length message.
    struct Case {
        std::vector<Partition> parts;
        u16 line;
        const char* message;
    } cases[] = {
        {{{0, 2048, 10}}, 137, "Partition End Address exceeds device size."},
        {{{2049, kNone, 0}}, 160, "Partition Start Address is invalid value."},
        {{{0x80000000u, 10, 0}}, 160, "Partition Start Address is invalid value."},
        {{{2000, 2047, 100}}, 164, "Partition Length is invalid value."},
        {{{0, 9, 11}}, 168, "QMP Partition 1 Length exceeds the partition size."},
        {{{0, 99, 50}, {99, 200, 10}}, 168, "QMP Partition 2 overlaps the previous partition."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        layout(c.parts);
        expect_init_raise(237, ERR_ALG_SETUP, c.line, kFile, c.message);
    }
    two_partitions();
    host.clear_feature("QMP Partition 3 Attribute");
    expect_init_raise(237, ERR_ALG_SETUP, 131, kFile, "Missing parameter: QMP Partition 3 Attribute");
    // Puts back the attribute cleared above, which the later build also needs.
    two_partitions();
    expect_init_raise(237, ERR_ALG_SETUP, 95, kFile, "Page Size is not supported",
                      Geometry{2048, 2048, 32, 40, 512, 16, 8});
    // Eight raw pages of work space, not one byte less.
    host.set_work_space(0x4200 - 1);
    expect_init_raise(237, ERR_WORK_SPACE, 178, kFile, "Work Space not large enough, check Database !!!");
    // 0x4200 is 8 * 2112 bytes, and exactly that much is accepted.
    host.set_work_space(0x4200);
    BadBlockMgr* s = build(237);
    EXPECT_EQ(host.live_allocations(), 4u);
    // A second Initialize has to keep the count at four, neither leaking nor adding buffers.
    s->Initialize();
    EXPECT_EQ(host.live_allocations(), 4u);
    report(*s, {});
    EXPECT_FALSE(s->BadBlocksReadNotify());
    s->DeleteObj();
    EXPECT_EQ(host.live_allocations(), 0u);
}

}  // namespace
