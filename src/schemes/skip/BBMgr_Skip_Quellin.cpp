// Scheme "Skip Quellin" (unique id 267): skip bad blocks inside user
// partitions given in blocks ("QMP Partition n Start", "... End",
// "... Length", n = 1 to 16), with the blocks between one partition's data
// and the next partition left out of programming, and page 0 of logical
// block 0 replaced, per socket, by a header page that tells the target's
// loader where partitions 1 to 9 physically lie on that socket.
//
// Header (428 bytes, words little-endian):
//   0             0xB005F1AD
//   4             9, the number of entries
//   8 + 28 j      entry j (partition j + 1): start, length, span (u32
//                 bytes each), name (16 bytes, zero-terminated, zero-filled)
//   260-427       0
// Header page: the header, then 0xFF to the end of the main area; spare
// bytes 1-2 are 85 19, and the 13-byte BCH code of main-area quarter q
// (512 bytes at 512 q; GF(2^13), x^13 + x^4 + x^3 + x + 1, t = 8, bits most
// significant first, no inversion) sits at spare byte 3 + q x spare/4; the
// rest of the spare area is 0xFF.
//
// Invariants (kept by Initialize): partition 1 is used, the used partitions
// are 1 to k, each lies inside the device with its data inside it, and each
// starts on the block after the previous one's End; so every block range
// deselected lies inside the device.

#include "schemes/base/BBMgr_Skip.h"
#include "codec/bytes.h"

#include "codec/bch.h"
#include "dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

const char* const kFile = "BBMgr_Skip_Quellin";

enum : u16 {
    LINE_PAGE_SIZE = 300,
    LINE_PARTITION_MISSING = 380,
    LINE_PARTITION_SETTING = 390,
    LINE_NOT_CONTIGUOUS = 425,
    LINE_ALLOC = 440,
};

constexpr u32 kPartitions = 16;
constexpr u32 kNoValue = 0xFFFFFFFFu;

constexpr u32 kHeadMagic = 0xB005F1AD;
constexpr u32 kHeadEntries = 9;
constexpr u32 kHeadBytes = 428;
constexpr u32 kHeadAlloc = 1812;  // four headers and room after them
constexpr u32 kEntryOffset = 8;
constexpr u32 kEntryBytes = 28;
constexpr u32 kEntryNameOffset = 12;
constexpr u32 kEntryNameBytes = 16;
const char* const kEntryNames[kHeadEntries] = {"boot1", "boot2", "ctrl",  "nvdata",   "k0",
                                               "k1",    "root0", "root1", "QuellinFS"};

constexpr u32 kMainBytes = 2048;
constexpr u32 kQuarterBytes = 512;
constexpr u32 kQuarters = 4;
constexpr u32 kCodeOffset = 3;
constexpr u32 kMinSpareBytes = 64;  // the last quarter's code ends at spare byte 3 + 48 + 13
constexpr uchar kSpareMark[2] = {0x85, 0x19};
constexpr u32 kPageBufSlack = 100;

// Bits most significant first, the remainder highest degree first.
constexpr codec::BchFormat kCodeFormat{};

}  // namespace

class BBMgr_Skip_Quellin : public BBMgr_Skip {
public:
    explicit BBMgr_Skip_Quellin(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_Skip(BB_SCHEME_CTOR_ARGS), m_part_start{}, m_part_end{}, m_part_length{}, m_page_buf_p{},
          m_blocksize(0), m_gap_blocks{}, m_head_p(nullptr) {
        std::fill(std::begin(m_part_start), std::end(m_part_start), kNoValue);
        std::fill(std::begin(m_part_end), std::end(m_part_end), kNoValue);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_Quellin>(params); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        if (m_mainarea_sz_bytes != kMainBytes || m_spare_sz_bytes < kMinSpareBytes)
            Raise(ERR_ALG_SETUP, LINE_PAGE_SIZE, kFile, "Page Size is not supported");
        PartitionsRead();
        // Every check comes before the host's selection is changed.
        PartitionsCheck();
        DeselectGaps();
        m_blocksize = m_pages_per_block * m_mainarea_sz_bytes;
        dbgprintf("m_blocksize = 0x%X\n", m_blocksize);
        // The header page lies in block 0, whatever partition 1's Start.
        m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, 0, true);
        m_flashapi_p->BlockEnableCommit();
        if (!m_head_p) {
            if (!HostMemTake(m_head_p, kHeadAlloc, 0))
                Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for partition header");
        }
        for (uchar*& buf : m_page_buf_p)
            if (!HostMemTake(buf, m_raw_page_bytes + kPageBufSlack, 0xFF))
                Raise(ERR_ALG_SETUP, LINE_ALLOC, kFile, "No enough memory for header page");
    }

    // Page 0 of logical block 0 is each socket's header page; every other
    // page comes from the image.
    void PageDataGet(u32 block, u32 page, DATA_MODE_E& mode, uchar* data[BB_NUM_DUTS], ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SAME;
        if (block != 0 || page != 0 || !m_head_p) return;
        mode = DATA_MODE_PER_DUT;
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            uchar* buf = m_page_buf_p[s];
            std::memset(buf, 0xFF, m_raw_page_bytes);
            std::memcpy(buf, m_head_p + kHeadBytes * s, kHeadBytes);
            uchar* spare = buf + m_mainarea_sz_bytes;
            spare[1] = kSpareMark[0];
            spare[2] = kSpareMark[1];
            for (u32 q = 0; q < kQuarters; ++q)
                bch_ecc(buf + kQuarterBytes * q, int(kQuarterBytes), spare + kCodeOffset + q * (m_spare_sz_bytes / 4),
                        13, 8);
            data[s] = buf;
        }
    }

    // The base checks; when they pass, the headers are rebuilt from the new
    // lists.
    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        GenerateHead();
        return false;
    }

    ~BBMgr_Skip_Quellin() override {
        for (uchar*& buf : m_page_buf_p) HostMemRelease(buf);
        HostMemRelease(m_head_p);
        dbgprintf("BBMgr_Skip: dtor\n");
    }

    // The four headers from the bad block lists; always 0.
    int GenerateHead() {
        if (!m_head_p) return 0;
        std::memset(m_head_p, 0, kHeadBytes * BB_NUM_DUTS);
        for (u32 s = 0; s < BB_NUM_DUTS; ++s) {
            uchar* head = m_head_p + kHeadBytes * s;
            codec::PutLe32(head, kHeadMagic);
            codec::PutLe32(head + 4, kHeadEntries);
            u32 start = 0, span = 0;
            for (u32 j = 0; j < kHeadEntries; ++j) {
                u32 length = 0;
                if (j == 0) {
                    const u32 p = PhysicalBlock(s, m_part_start[0]);
                    start = p * m_blocksize;
                    length = m_blocksize * m_part_length[0];
                    span = m_blocksize * (PhysicalBlock(s, m_part_end[0]) - p + 1);
                } else if (IsUsed(j)) {
                    start += span;
                    length = m_blocksize * m_part_length[j];
                    const u32 first = start / m_blocksize;
                    const u32 last = PhysicalBlock(s, m_part_end[j]);
                    span = last + 1 > first ? m_blocksize * (last + 1 - first) : 0;
                } else {
                    // An unused partition is an empty entry where the
                    // previous one ends.
                    start += span;
                    span = 0;
                }
                uchar* entry = head + kEntryOffset + kEntryBytes * j;
                codec::PutLe32(entry, start);
                codec::PutLe32(entry + 4, length);
                codec::PutLe32(entry + 8, span);
                std::memcpy(entry + kEntryNameOffset, kEntryNames[j],
                            std::min<std::size_t>(std::strlen(kEntryNames[j]), kEntryNameBytes - 1));
            }
        }
        return 0;
    }

    // The BCH code of len bytes over GF(2^m) correcting t errors, into code
    // (most significant bit first, no inversion). The code is built once.
    static void bch_ecc(const uchar* data, int len, uchar* code, int m, int t) {
        static std::optional<codec::BchCode> s_code;
        static int s_m = 0, s_t = 0;
        if (!s_code || s_m != m || s_t != t) {
            s_code = codec::BchCode::NarrowSense(BinaryGaloisField::PrimitivePolynomial(u32(m)), t);
            s_m = m;
            s_t = t;
        }
        if (!s_code) return;
        s_code->Encode({data, std::size_t(len)}, {code, s_code->ParityBytes(kCodeFormat)}, kCodeFormat);
    }

private:
    bool IsUsed(u32 n) const { return n < kPartitions && m_part_start[n] != kNoValue; }

    void PartitionsRead() {
        for (u32 n = 0; n < kPartitions; ++n) {
            m_part_start[n] = SFValueGetOr(FeatureName(n, "Start").c_str(), kNoValue);
            m_part_end[n] = SFValueGetOr(FeatureName(n, "End").c_str(), kNoValue);
            m_part_length[n] = SFValueGetOr(FeatureName(n, "Length").c_str(), 0);
        }
    }

    static std::string FeatureName(u32 n, const char* what) {
        char name[40];
        std::snprintf(name, sizeof name, "QMP Partition %u %s", n + 1, what);
        return name;
    }

    void PartitionsCheck() {
        if (!IsUsed(0)) {
            const std::string msg = "Missing parameter: " + FeatureName(0, "Start");
            Raise(ERR_ALG_SETUP, LINE_PARTITION_MISSING, kFile, msg.c_str());
        }
        for (u32 i = 0; i + 1 < kPartitions; ++i) {
            if (!IsUsed(i) || !IsUsed(i + 1) || m_part_start[i + 1] == m_part_end[i] + 1) continue;
            m_flashapi_p->EvtLogPost("BBMgr_Skip_Quellin::Initialize===> Partition table check failed!");
            char msg[120];
            std::snprintf(msg, sizeof msg, "Partition %d start %d not contiguous with Parition %d end %d\n",
                          int(i + 1), int(m_part_start[i + 1]), int(i), int(m_part_end[i]));
            m_flashapi_p->EvtLogPost(msg);
            Raise(ERR_RANGE, LINE_NOT_CONTIGUOUS, kFile, nullptr);
        }
        // The gaps between partitions are counted from these values: a
        // partition after an unused one, one that leaves the device, or data
        // longer than the partition would wrap them.
        auto refuse = [this](u32 n, const char* what) {
            const std::string msg = "Invalid setting for \"" + FeatureName(n, what) + "\"";
            Raise(ERR_ALG_SETUP, LINE_PARTITION_SETTING, kFile, msg.c_str());
        };
        for (u32 n = 1; n < kPartitions; ++n)
            if (IsUsed(n) && !IsUsed(n - 1)) refuse(n, "Start");
        for (u32 n = 0; n < kPartitions; ++n) {
            if (!IsUsed(n)) continue;
            if (m_part_end[n] >= m_dev_blocks || m_part_end[n] < m_part_start[n]) refuse(n, "End");
            if (m_part_length[n] > m_part_end[n] - m_part_start[n] + 1) refuse(n, "Length");
        }
    }

    // Deselects blocks high down to low (inclusive) from the program map.
    void Deselect(u32 high, u32 low) {
        for (u32 b = high + 1; b-- > low;) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, b, false);
    }

    // From the last partition down: the blocks between the end of a
    // partition's data and the next partition (or the device end).
    void DeselectGaps() {
        for (u32 n = kPartitions; n-- > 0;) {
            u32 gap = 0;
            if (IsUsed(n)) {
                const u32 dataEnd = m_part_start[n] + m_part_length[n];
                if (n == kPartitions - 1 && dataEnd != m_dev_blocks) Deselect(m_dev_blocks - 1, dataEnd);
                gap = n == 0 ? m_part_start[0] : m_part_start[n] - m_part_start[n - 1] - m_part_length[n - 1];
                if (gap) Deselect(m_part_start[n] - 1, m_part_start[n] - gap);
            } else if (n > 0 && IsUsed(n - 1)) {
                gap = m_dev_blocks - m_part_start[n - 1] - m_part_length[n - 1];
                if (gap) Deselect(m_dev_blocks - 1, m_dev_blocks - gap);
            }
            m_gap_blocks[n] = gap;
            m_flashapi_p->BlockEnableCommit();
        }
    }

    // Where the skip rule puts the block on the socket; a block that bad
    // blocks push past the device end is taken as its last block, so the
    // span of a partition reaching the device end ends there.
    u32 PhysicalBlock(u32 dut, u32 logical) {
        u32 phys[BB_NUM_DUTS];
        SkipWalk(logical, phys, 0);
        return std::min(phys[dut], m_dev_blocks - 1);
    }

    u32 m_part_start[kPartitions];
    u32 m_part_end[kPartitions];
    u32 m_part_length[kPartitions];
    uchar* m_page_buf_p[BB_NUM_DUTS];
    u32 m_blocksize;
    u32 m_gap_blocks[kPartitions];
    uchar* m_head_p;
};

BB_SCHEME_REGISTRATION("Skip Quellin", kFile, 267, BBMgr_Skip_Quellin::Construct);
