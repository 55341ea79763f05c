// Scheme "Tavin MultiPartition" (unique id 93): three partitions at fixed
// device blocks, boot code from block 0, tokens from block T, the OS image
// from block O to the device end. Logical and device block coincide at each
// partition start; inside a partition a logical block moves past the bad
// blocks counted from the partition start only, so each partition keeps its
// place whatever the bad blocks before it. The last Rb blocks of the boot code
// partition and the last Rt of the tokens partition carry no image data and
// absorb those moves; they leave the program map.
//
// Invariants: T < O <= m_dev_blocks, Rb <= T and Rt < O - T once
// Initialize has run; no map is kept, every translation recounts the lists.

#include "BadBlockMgr.h"

#include "dbg.h"

#include <algorithm>
#include <cstdio>

namespace {

const char* const kFile = "BBMgr_Tavin_MultiPartition";

enum : u16 {
    LINE_BOOT_MAXBB = 63,
    LINE_TOKENS_MAXBB = 66,
    LINE_TOKENS_START = 69,
    LINE_OS_START = 72,
    LINE_BOOT_RESERVE = 76,
    LINE_TOKENS_RESERVE = 79,
    LINE_PARTITION_ORDER = 82,
    LINE_PARTITION_END = 84,
    LINE_RESERVE_BLOCK = 131,
    LINE_TRANSLATE = 151,
};

class BBMgr_TavinMP : public BadBlockMgr {
public:
    explicit BBMgr_TavinMP(BB_SCHEME_CTOR_PARAMS)
        : BadBlockMgr(BB_SCHEME_CTOR_ARGS),
          m_dwBootCodeMaxBB(0),
          m_dwTokensMaxBB(0),
          m_dwTokensPhyStartBlock(0),
          m_dwOSImagePhyStartBlock(0) {
        dbgprintf("BBMgr_TavinMP: contruct\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_TavinMP>(params); }
    ~BBMgr_TavinMP() override { dbgprintf("BBMgr_TavinMP: dtor\n"); }

    void Initialize() override {
        BadBlockMgr::Initialize();
        Required("TVP: BootCode Parition MaxBB", m_dwBootCodeMaxBB, LINE_BOOT_MAXBB,
                 "Missed Special Feature 'TVP: BootCode Parition MaxBB'");
        Required("TVP: Tokens Parition MaxBB", m_dwTokensMaxBB, LINE_TOKENS_MAXBB,
                 "Missed Special Feature 'TVP: Tokens Parition MaxBB'");
        Required("TVP: Tokens Parition Physical Block starts", m_dwTokensPhyStartBlock, LINE_TOKENS_START,
                 "Missed TVP: Tokens Parition Physical Block starts'");
        Required("TVP: OS Image Parition Physical Block starts", m_dwOSImagePhyStartBlock, LINE_OS_START,
                 "Missed TVP: OS Image Parition Physical Block starts'");
        const u32 rb = m_dwBootCodeMaxBB, rt = m_dwTokensMaxBB;
        const u32 t = m_dwTokensPhyStartBlock, o = m_dwOSImagePhyStartBlock;
        if (rb > t) Raise(ERR_ALG_SETUP, LINE_BOOT_RESERVE, kFile, "ERROR: m_dwBootCodeMaxBB>m_dwTokensPhyStartBlock");
        if (rt >= o - t)
            Raise(ERR_ALG_SETUP, LINE_TOKENS_RESERVE, kFile,
                  "ERROR: m_dwTokensMaxBB>=m_dwOSImagePhyStartBlock-m_dwTokensPhyStartBlock");
        // The partitions must follow each other inside the device: with O at
        // or below T the test above wraps and passes.
        if (o <= t)
            Raise(ERR_ALG_SETUP, LINE_PARTITION_ORDER, kFile,
                  "ERROR: m_dwOSImagePhyStartBlock<=m_dwTokensPhyStartBlock");
        if (o > m_dev_blocks)
            Raise(ERR_ALG_SETUP, LINE_PARTITION_END, kFile, "ERROR: m_dwOSImagePhyStartBlock>m_dev_blocks");

        for (u32 k = t - rb; k < t; ++k) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, k, false);
        for (u32 k = o - rt; k < o; ++k) m_flashapi_p->BlockEnableSet(BLK_MAP_PROGRAM, k, false);
        m_flashapi_p->BlockEnableCommit();

        dbgprintf("BBMgr_TavinMP::Initialize ()\n");
        dbgprintf("BCPMAXBB=#%d, TPMAXBB=#%d,TPBS=#%d,OPBS=#%d\n", int(rb), int(rt), int(t), int(o));
    }

    // The device less the bad blocks it may hold, the reserves given back
    // (they are logical blocks too); never past the device.
    u32 NumBlocksProgGet() override {
        const u64 room = u64(m_dev_blocks) + m_dwTokensMaxBB + m_dwBootCodeMaxBB;
        const u64 usable = room > m_blk_bad_max ? room - m_blk_bad_max : 0;
        return u32(std::min<u64>({m_img_blocks, m_dev_blocks, usable}));
    }

    u32 NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void BlockNumTranslate(u32 a, u32* phys) override {
        const u32 t = m_dwTokensPhyStartBlock, o = m_dwOSImagePhyStartBlock;
        if ((a >= t - m_dwBootCodeMaxBB && a < t) || (a >= o - m_dwTokensMaxBB && a < o)) {
            // A reserve block stands for the highest block good on every
            // socket above the programmed blocks (it is reached only by
            // operations that do not consult the program map, such as erase).
            const u32 n = NumBlocksProgGet();
            u32 p = m_dev_blocks - 1;
            while (p >= n && p > 0 && BadOnAnySocket(p)) --p;
            if (n > p || BadOnAnySocket(p))
                Raise(ERR_ALG_SETUP, LINE_RESERVE_BLOCK, kFile,
                      "Too many BadBlocks ERROR: Please use another chip to load!");
            for (u32 d = 0; d < BB_NUM_DUTS; ++d) phys[d] = p;
            return;
        }
        const u32 lo = a < t ? 0 : (a < o ? t : o);
        SkipWalk(a, phys, lo);
        for (u32 d = 0; d < BB_NUM_DUTS; ++d)
            if (phys[d] >= m_dev_blocks) Raise(ERR_RANGE, LINE_TRANSLATE, kFile, nullptr);
    }

    bool BadBlocksReadNotify() override {
        if (BadBlockMgr::BadBlocksReadNotify()) return true;
        bool result = false;
        const u32 t = m_dwTokensPhyStartBlock, o = m_dwOSImagePhyStartBlock;
        for (u32 d = 0; d < BB_NUM_DUTS; ++d) {
            // The boot count takes block T in as a margin; the tokens count
            // runs from the partition's first block T (a bad block there moves
            // every tokens block) up to O.
            const u32 boot = ListedInRange(d, 0, t);
            const u32 tokens = ListedInRange(d, t, o);
            char line[96];
            if (boot > m_dwBootCodeMaxBB)
                std::snprintf(line, sizeof line, "There are too many bad blocks#%d in bootcode partition on DUT%d \n",
                              int(boot), int(d));
            else if (tokens > m_dwTokensMaxBB)
                std::snprintf(line, sizeof line, "There are too many bad blocks#%d in tokens partition on DUT%d \n",
                              int(m_dwTokensMaxBB), int(d));
            else
                continue;
            if (!SocketFail(d, line)) result = true;
        }
        return result;
    }

private:
    void Required(const char* name, u32& value, u16 line, const char* missing) {
        u32 v = 0;
        if (!m_flashapi_p->SFValueGet(name, &v)) Raise(ERR_ALG_SETUP, line, kFile, missing);
        value = v;
    }

    bool BadOnAnySocket(u32 block) const {
        for (u32 d = 0; d < BB_NUM_DUTS; ++d)
            if (ListedInRange(d, block, block)) return true;
        return false;
    }

    u32 m_dwBootCodeMaxBB;
    u32 m_dwTokensMaxBB;
    u32 m_dwTokensPhyStartBlock;
    u32 m_dwOSImagePhyStartBlock;
};

}  // namespace

BB_SCHEME_REGISTRATION("Tavin MultiPartition", kFile, 93, BBMgr_TavinMP::Construct);
