// Scheme "Skip bad blocks MLC3" (unique id 139): the skip translation, and a
// page whose image data is all 0xFF is left erased while the host runs a
// Program operation (programming 0xFF would only cost a program cycle on an
// MLC device). Under any other operation, auto-program included, the page is
// handed on unchanged, so a separate verify compares the erased page.
//
// The comparison spans the whole page, main and spare bytes, on either bus
// width: a page with any byte other than 0xFF is always programmed.

#include "schemes/skip/BBMgr_SkipOwn.h"

#include "dbg.h"

#include <cstring>
#include <new>

namespace {

const char* const kFile = "BBMgr_Skip_MLC3";
enum : u16 { LINE_BLANK_PAGE_ALLOC = 60 };

class BBMgr_Skip_MLC3 : public BBMgr_SkipBlankPages {
public:
    explicit BBMgr_Skip_MLC3(BB_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipBlankPages(kFile, BB_SCHEME_CTOR_ARGS),
          m_blank_page_p(new (std::nothrow) uchar[m_page_sz_bytes ? m_page_sz_bytes : 1]) {
        if (!m_blank_page_p) Raise(ERR_ALG_SETUP, LINE_BLANK_PAGE_ALLOC, kFile, "No enough memory for blank page");
        std::memset(m_blank_page_p, 0xFF, m_page_sz_bytes);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) { return ConstructScheme<BBMgr_Skip_MLC3>(params); }
    ~BBMgr_Skip_MLC3() override {
        dbgprintf("BBMgr_Skip_MLC3: dtor\n");
        delete[] m_blank_page_p;
    }

protected:
    bool PageStaysBlank(u32 block, u32 page, const uchar* data) override {
        const u32* op = m_flashapi_p->CurOperationGet();
        if (!op || op[0] != HOST_OP_PROGRAM || !data) return false;
        if (std::memcmp(data, m_blank_page_p, m_page_sz_bytes) != 0) return false;
        dbgprintf("Page Skip on Blk = %u, Page = %u\n", block, page);
        return true;
    }

private:
    uchar* const m_blank_page_p;  // the reference page: m_page_sz_bytes bytes of 0xFF
};

}  // namespace

BB_SCHEME_REGISTRATION("Skip bad blocks MLC3", kFile, 139, BBMgr_Skip_MLC3::Construct);
