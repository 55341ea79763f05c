// Scheme "Boot Rom" (unique id 225): the Monahans relocation table in the
// last page of block 0, always protected by the boot ROM's 30-byte BCH
// parity; the reserved area comes from the "RBA area" features, with
// replacements counted downward from its end or upward from its start.

#include "schemes/formats/MonahansFamily.h"

#include "dbg.h"

namespace {

// next_over: "RBA area: Start block" outside the device.
constexpr MonahansRecord kRecord{"..\\BBMgr_BootRom", {168, 170, 172, 174, 173, 209, 214, 433, 554}};
constexpr u16 kLineWordSize = 382;

class BBMgr_BootRom : public BBMgr_MonahansFamily {
public:
    explicit BBMgr_BootRom(BB_SCHEME_CTOR_PARAMS) : BBMgr_MonahansFamily(kRecord, BB_SCHEME_CTOR_ARGS) {
        m_reserved_blocks = DefaultBlocks();
        m_reserved_end = m_dev_blocks;
        m_reserved_start = m_dev_blocks - DefaultBlocks();
        m_reserved_downward = 1;
        m_update_ecc = 1;
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_BootRom>(params); }
    ~BBMgr_BootRom() override { dbgprintf("BBMgr_BootRom: dtor\n"); }

    void Initialize() override {
        const MonahansLines& l = m_record.lines;
        BadBlockMgr::Initialize();
        LargePageCheck();

        u32 n = 0;
        if (!m_flashapi_p->SFValueGet(m_spec_func_RBA_size, &n))
            Raise(ERR_ALG_SETUP, l.missing, m_record.file, "Missed Special Feature 'RBA area: Number of blocks'");
        if (n > m_dev_blocks)
            Raise(ERR_ALG_SETUP, l.over, m_record.file, "the value of 'RBA area: Number of blocks' is over range!");
        m_reserved_blocks = n;
        // The table area must leave room in the main area, as in the rest of
        // the family.
        TableFitCheck(l.space);

        u32 direction = 1;
        m_reserved_downward = !m_flashapi_p->SFValueGet("Reserved block direction", &direction) || direction == 1;

        // Without a start block the area keeps the constructor's bounds.
        m_reserved_start = m_dev_blocks - DefaultBlocks();
        m_reserved_end = m_dev_blocks;
        u32 start = 0;
        if (m_flashapi_p->SFValueGet(m_spec_func_RBA_start, &start)) {
            if (start >= m_dev_blocks)
                Raise(ERR_ALG_SETUP, l.next_over, m_record.file, "the value of 'RBA area: Start block' is over range!");
            m_reserved_start = start;
            if (u64(start) + n < m_dev_blocks) m_reserved_end = start + n;
        }
        m_update_ecc = 1;
        m_force_ff = 0;
        PoolSetUp();
    }

protected:
    void WordSizeUnsupported() override { Raise(ERR_ALG_SETUP, kLineWordSize, m_record.file, "Not Supportted A\n"); }
    // The boot ROM checks the page as it lies in the image, x8 and x16 alike.
    void TablePageProtect(uchar* page) override { PlaceBootRomBch(page, false); }

private:
    // 2% of the device.
    u32 DefaultBlocks() const { return (2 * m_dev_blocks) / 100; }
};

}  // namespace

BB_SCHEME_REGISTRATION("Boot Rom", kRecord.file, 225, BBMgr_BootRom::Construct);
